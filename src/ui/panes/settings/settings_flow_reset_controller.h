#pragma once

#include "ui/panes/settings/settings_flow_base_controller.h"

#include <memory>

namespace Ui {
class SettingsFlowResetController;
}

namespace mirevale::ui {

// The Reset tab of a file type: per processor "Keep current settings", "Do not process" or a
// profile, and what to do with output paths; reset() applies them to every record of the
// type (and the chosen profiles to the type's flow), writes once and confirms.
class SettingsFlowResetController : public SettingsFlowBaseController {
    Q_OBJECT
public:
    enum Entry { KeepEntry = 0, NoneEntry = 2, FirstProfileEntry = 4 };
    enum OutputEntry { KeepOutputs = 0, ResetAllOutputs = 2, ResetComputedOutputs = 3 };
    static constexpr char SuccessMessage[] = "Success !";
    static constexpr char SuccessInformation[] = "%1 settings have been successfully reset.";

    SettingsFlowResetController(shell::SettingsWriter &writer, const FlowType &type,
                                QWidget *parent = nullptr);
    ~SettingsFlowResetController() override;

    void reset();
    void compilerChanged();

protected:
    void setupButton(QComboBox *button) override;

private:
    std::unique_ptr<Ui::SettingsFlowResetController> m_ui;
};

} // namespace mirevale::ui
