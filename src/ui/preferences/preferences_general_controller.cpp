/*
 * Binds the check boxes of the General pane to the user defaults and turns the notifications box
 * off when the desktop offers none. Boxes are loaded and connected first, then availability is
 * asked once, during construction, from the hook if one is set and otherwise from the platform
 * notifier.
 */
#include "ui/preferences/preferences_general_controller.h"

#include "model/user_defaults.h"
#include "processing/notifier.h"
#include "ui_preferences_general_controller.h"

#include <QCheckBox>

namespace mirevale::ui {

namespace {

// Shared by all panes of the process; an empty function means the platform notifier decides.
PreferencesGeneralController::Availability &availabilityHook()
{
    static PreferencesGeneralController::Availability hook;
    return hook;
}

void bind(QCheckBox *box, const char *key)
{
    const QString name = QLatin1String(key);
    // Precedes the connection, because toggled also fires for changes made by code and would store
    // the loaded value.
    box->setChecked(model::UserDefaults().boolValue(name));
    QObject::connect(box, &QCheckBox::toggled, box, [name](bool on) {
        model::UserDefaults defaults;
        defaults.setValue(name, on);
        defaults.sync();
    });
}

} // namespace

PreferencesGeneralController::PreferencesGeneralController(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::PreferencesGeneralController>())
{
    m_ui->setupUi(this);
    bind(m_ui->btnShowNotifications, model::UserDefaults::ShowNotifications);
    bind(m_ui->btnShowLogs, model::UserDefaults::ShowLogs);
    bind(m_ui->btnBuildWhenAdded, model::UserDefaults::BuildWhenAdded);
    const Availability &hook = availabilityHook();
    const bool available = hook ? hook() : processing::platformNotifier().isAvailable();
    if (!available) {
        // Shown off without storing it: the preference comes back with the service.
        const QSignalBlocker blocker(m_ui->btnShowNotifications);
        m_ui->btnShowNotifications->setChecked(false);
        m_ui->btnShowNotifications->setEnabled(false);
        m_ui->btnShowNotifications->setToolTip(
            QStringLiteral("This desktop offers no notifications."));
    }
}

PreferencesGeneralController::~PreferencesGeneralController() = default;

void PreferencesGeneralController::setNotificationsAvailability(Availability availability)
{
    availabilityHook() = std::move(availability);
}

} // namespace mirevale::ui
