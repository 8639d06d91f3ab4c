/*
 * Asks the session bus for a file manager offering the FileManager1 interface and has it show the
 * given path, answering false when the bus, the service or the call fails.
 */
#include "shell/file_manager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUrl>

namespace mirevale::shell {

bool revealInFileManager(const QString &path)
{
    static const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // Activatable services count too: the file manager may start on demand.
    const QStringList activatable = bus.interface()
                                        ->call(QStringLiteral("ListActivatableNames"))
                                        .arguments()
                                        .value(0)
                                        .toStringList();
    if (!bus.interface()->isServiceRegistered(service).value() && !activatable.contains(service))
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                       service, QStringLiteral("ShowItems"));
    // ShowItems takes URIs rather than paths, so the local path is converted first; the second
    // argument is the startup id.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Blocks the caller for up to five seconds; an error or a timeout is not a ReplyMessage and
    // gives false.
    return bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

} // namespace mirevale::shell
