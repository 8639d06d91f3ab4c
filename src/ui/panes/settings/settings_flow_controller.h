#pragma once

#include "ui/panes/settings/settings_page.h"

#include <memory>

class QComboBox;
class QTabWidget;

namespace Ui {
class SettingsFlowController;
}

namespace mirevale::ui {

class SettingsFlowDefaultController;
class SettingsFlowResetController;

// The "Defaults" page: a file type popup and two tabs, Default (what new files of the type
// get) and Reset (apply choices to the existing files). The page of the selected tab is made
// anew on every change of type or tab, so it always shows the current settings.
class SettingsFlowController : public SettingsPage {
    Q_OBJECT
public:
    enum Tab { DefaultTab = 0, ResetTab = 1 };

    explicit SettingsFlowController(const SettingsPageContext &context, QWidget *parent = nullptr);
    ~SettingsFlowController() override;

    void fileTypeChanged();
    void tabViewDidSelectTabViewItem();
    void commitEditing() override;

    QComboBox *btnType() const;
    QTabWidget *tabView() const;
    SettingsFlowDefaultController *defaultController() const { return m_defaultController; }
    SettingsFlowResetController *resetController() const { return m_resetController; }

private:
    std::unique_ptr<Ui::SettingsFlowController> m_ui;
    SettingsFlowDefaultController *m_defaultController = nullptr;
    SettingsFlowResetController *m_resetController = nullptr;
};

} // namespace mirevale::ui
