#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class SettingsOutputHelpController;
}

namespace mirevale::ui {

// The content of the output-pattern help popover.
class SettingsOutputHelpController : public QWidget {
    Q_OBJECT
public:
    explicit SettingsOutputHelpController(QWidget *parent = nullptr);
    ~SettingsOutputHelpController() override;

private:
    std::unique_ptr<Ui::SettingsOutputHelpController> m_ui;
};

} // namespace mirevale::ui
