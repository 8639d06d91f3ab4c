#include "shell/instance_channel.h"

#include "shell/app_delegate.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>

#include <sys/stat.h>
#include <unistd.h>

namespace mirevale::shell {

namespace {

bool s_serving = false;

QString runtimeFolder()
{
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    // No runtime folder: a folder of our own that only this user can enter. Another user
    // may have made one of that name first (the temporary folder is shared): it is used only
    // when it is a real folder that this user owns and nobody else may enter.
    const QString folder = QDir::tempPath() + QStringLiteral("/mirevale-%1").arg(::getuid());
    const QByteArray path = QFile::encodeName(folder);
    ::mkdir(path.constData(), 0700);
    struct stat info {};
    if (::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::getuid() && (info.st_mode & 077) == 0)
        return folder;
    qWarning("%s is not a private folder of this user; the instance socket goes elsewhere",
             path.constData());
    const QString own = QDir::homePath() + QStringLiteral("/.cache/com.ondrik.mirevale/run");
    QDir().mkpath(own);
    QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return own;
}

QByteArray encodeRequest(const InstanceRequest &request)
{
    QJsonObject object{{QStringLiteral("command"), request.command},
                       {QStringLiteral("args"), QJsonArray::fromStringList(request.args)}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray encodeReply(const InstanceReply &reply)
{
    QJsonObject object{{QStringLiteral("status"), reply.status},
                       {QStringLiteral("out"), reply.out},
                       {QStringLiteral("err"), reply.err}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// Readers give up on a peer that sends more than any request could be.
constexpr qint64 MaximumLine = 1 << 20;

} // namespace

QString instanceSocketPath()
{
    const QByteArray key =
        QCryptographicHash::hash(QFile::encodeName(AppDelegate::applicationFilesDirectory()),
                                 QCryptographicHash::Sha1)
            .toHex()
            .left(16);
    return runtimeFolder() + QStringLiteral("/mirevale-") + QString::fromLatin1(key) +
           QStringLiteral(".socket");
}

InstanceServer::InstanceServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QLocalServer::newConnection, this, &InstanceServer::accept);
}

InstanceServer::~InstanceServer()
{
    if (m_server.isListening()) {
        m_server.close();
        s_serving = false;
    }
}

bool InstanceServer::isServingInThisProcess()
{
    return s_serving;
}

bool InstanceServer::listen()
{
    if (m_server.isListening())
        return true;
    const QString path = instanceSocketPath();
    // Two starts at the same moment: the lock lets one of them decide at a time.
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(5000))
        return false;
    {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(1000))
            return false;
    }
    // Nobody answers: whatever socket file is there was left by a run that ended badly.
    QLocalServer::removeServer(path);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(path)) {
        qWarning().noquote() << "Cannot listen on" << path << ':' << m_server.errorString();
        return false;
    }
    s_serving = true;
    return true;
}

void InstanceServer::accept()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > MaximumLine)
                    socket->abort();
                return;
            }
            const QJsonObject object = QJsonDocument::fromJson(socket->readLine()).object();
            InstanceRequest request;
            request.command = object.value(QStringLiteral("command")).toString();
            for (const QJsonValue &arg : object.value(QStringLiteral("args")).toArray())
                request.args.append(arg.toString());
            // One request a connection.
            socket->disconnect(this);
            m_queue.append({socket, request});
            serve();
        });
    }
}

void InstanceServer::serve()
{
    // A command may run the event loop (an added project's rescan): requests that come
    // meanwhile wait their turn instead of running inside it.
    if (m_serving)
        return;
    m_serving = true;
    while (!m_queue.isEmpty()) {
        const Pending next = m_queue.takeFirst();
        // The peer may be gone by the time its turn comes, or once it is done.
        if (!next.socket)
            continue;
        const InstanceReply reply = m_handler ? m_handler(next.request) : InstanceReply{};
        if (!next.socket)
            continue;
        next.socket->write(encodeReply(reply));
        next.socket->disconnectFromServer();
    }
    m_serving = false;
}

namespace InstanceClient {

bool isRunning()
{
    QLocalSocket socket;
    socket.connectToServer(instanceSocketPath());
    return socket.waitForConnected(1000);
}

std::optional<InstanceReply> send(const InstanceRequest &request, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(instanceSocketPath());
    if (!socket.waitForConnected(1000))
        return std::nullopt;
    socket.write(encodeRequest(request));
    if (!socket.waitForBytesWritten(timeoutMs))
        return std::nullopt;
    const QDeadlineTimer deadline(timeoutMs);
    while (!socket.canReadLine()) {
        if (socket.state() != QLocalSocket::ConnectedState || deadline.hasExpired())
            return std::nullopt;
        socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        if (socket.bytesAvailable() > MaximumLine)
            return std::nullopt;
    }
    const QJsonObject object = QJsonDocument::fromJson(socket.readLine()).object();
    InstanceReply reply;
    reply.status = object.value(QStringLiteral("status")).toInt();
    reply.out = object.value(QStringLiteral("out")).toString();
    reply.err = object.value(QStringLiteral("err")).toString();
    return reply;
}

} // namespace InstanceClient

} // namespace mirevale::shell
