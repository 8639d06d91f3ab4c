/*
 * Shows the content of the generated form and nothing more: it connects no signals and reads or
 * writes no settings.
 */
#include "ui/panes/settings/settings_output_help_controller.h"

#include "ui_settings_output_help_controller.h"

namespace mirevale::ui {

SettingsOutputHelpController::SettingsOutputHelpController(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::SettingsOutputHelpController>())
{
    m_ui->setupUi(this);
}

SettingsOutputHelpController::~SettingsOutputHelpController() = default;

} // namespace mirevale::ui
