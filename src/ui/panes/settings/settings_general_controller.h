#pragma once

#include "ui/panes/settings/settings_page.h"

#include <memory>

namespace Ui {
class SettingsGeneralController;
}

namespace mirevale::ui {

// The page of the project's own settings: the ignored paths (written when their editing
// ends) and the JavaScript indentation (written when chosen).
class SettingsGeneralController : public SettingsPage {
    Q_OBJECT
public:
    // The widths offered; another stored width is offered besides them.
    static constexpr unsigned MaxOfferedIndentation = 8;

    explicit SettingsGeneralController(const SettingsPageContext &context,
                                       QWidget *parent = nullptr);
    ~SettingsGeneralController() override;

    void controlTextDidEndEditing();
    void javascriptIndentationChanged();
    void commitEditing() override { controlTextDidEndEditing(); }

private:
    std::unique_ptr<Ui::SettingsGeneralController> m_ui;
};

} // namespace mirevale::ui
