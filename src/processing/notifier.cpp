#include "processing/notifier.h"

#include "model/application_id.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace mirevale::processing {

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

bool DBusNotifier::isAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    return bus.interface()->isServiceRegistered(Service).value();
}

void DBusNotifier::deliver(const QString &title, const QString &body)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(Service, Path, Service, QStringLiteral("Notify"));
    // The icon by its theme name, and the desktop entry, as the package installs them.
    const QString id = QLatin1String(model::ApplicationId);
    message << QStringLiteral("Mirevale") << quint32(0) << id << title << body << QStringList()
            << QVariantMap{{QStringLiteral("desktop-entry"), id}} << qint32(-1);
    // Waiting for the reply keeps a short-lived command from exiting before the message left.
    QDBusConnection::sessionBus().call(message, QDBus::Block, 2000);
}

Notifier &platformNotifier()
{
    static DBusNotifier notifier;
    return notifier;
}

} // namespace mirevale::processing
