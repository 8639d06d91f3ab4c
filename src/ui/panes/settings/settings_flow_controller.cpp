/*
 * Shows the flow page that fits the selected file type and tab, replacing the earlier page of that
 * tab. Both a type change and a tab change end in tabViewDidSelectTabViewItem(), which reads the
 * two selections and builds the page. A Default page may hold output text that is not yet written,
 * so it is asked to finish editing before it is deleted.
 */
#include "ui/panes/settings/settings_flow_controller.h"

#include "ui_settings_flow_controller.h"

#include "ui/panes/settings/settings_flow_default_controller.h"
#include "ui/panes/settings/settings_flow_reset_controller.h"

namespace mirevale::ui {

SettingsFlowController::SettingsFlowController(const SettingsPageContext &context, QWidget *parent)
    : SettingsPage(context, parent)
    , m_ui(std::make_unique<Ui::SettingsFlowController>())
{
    m_ui->setupUi(this);
    m_ui->btnType->setCurrentIndex(0);
    // activated is emitted for a user's choice only; code that sets the index itself has to call
    // fileTypeChanged() afterwards.
    connect(m_ui->btnType, &QComboBox::activated, this, &SettingsFlowController::fileTypeChanged);
    connect(m_ui->tabView, &QTabWidget::currentChanged, this,
            &SettingsFlowController::tabViewDidSelectTabViewItem);
    fileTypeChanged();
}

SettingsFlowController::~SettingsFlowController() = default;

QComboBox *SettingsFlowController::btnType() const
{
    return m_ui->btnType;
}

QTabWidget *SettingsFlowController::tabView() const
{
    return m_ui->tabView;
}

void SettingsFlowController::commitEditing()
{
    // The Default page outlives a switch to the Reset tab, so its text can be committed from there
    // too.
    if (m_defaultController)
        m_defaultController->controlTextDidEndEditing();
}

void SettingsFlowController::fileTypeChanged()
{
    tabViewDidSelectTabViewItem();
}

void SettingsFlowController::tabViewDidSelectTabViewItem()
{
    const int index = m_ui->btnType->currentIndex();
    if (index < 0 || index >= FlowType::all().size())
        return;
    const FlowType &type = FlowType::all().at(index);
    // Only the visible tab's page is rebuilt. After a type change on the Reset tab, the hidden
    // Default page keeps the former type until its tab is selected again.
    if (m_ui->tabView->currentIndex() == DefaultTab) {
        if (m_defaultController) {
            m_defaultController->controlTextDidEndEditing();
            delete m_defaultController;
        }
        m_defaultController = new SettingsFlowDefaultController(writer(), type, m_ui->defaultTab);
        m_ui->defaultLayout->addWidget(m_defaultController);
    } else {
        delete m_resetController;
        m_resetController = new SettingsFlowResetController(writer(), type, m_ui->resetTab);
        m_ui->resetLayout->addWidget(m_resetController);
    }
}

} // namespace mirevale::ui
