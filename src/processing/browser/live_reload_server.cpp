/*
 * Answers browsers on one TCP port, by plain HTTP or as WebSocket clients, and tells the greeted
 * ones to reload. A new connection waits in m_requests until its request head is whole;
 * onRequest() then either answers and closes it, or hands it to m_webSockets, which announces it
 * again to onWebSocket(). From there it lives in m_clients, marked false until its hello is
 * accepted. Whoever takes a socket out of one of these containers settles what becomes of it, so
 * handlers check membership before acting. start() sends to the clients marked true.
 */
#include "processing/browser/live_reload_server.h"

#include "processing/tools/tool_paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

namespace mirevale::processing {

namespace {

// A request head larger than this is no request of a browser's.
constexpr qsizetype MaxHeadBytes = 16 * 1024;
// A connection that sends no whole request within this is closed.
constexpr int RequestTimeoutMs = 10000;

// The name has to be given in lower case, as only the line's own name is lowered. Lines were split
// at the line feed, so trimming also takes off the carriage return. The first match wins; a
// missing header gives an empty value.
QByteArray headerValue(const QList<QByteArray> &lines, const QByteArray &name)
{
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name)
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

} // namespace

LiveReloadServer::LiveReloadServer(QObject *parent)
    : BrowserChannel(parent)
    , m_webSockets(QStringLiteral("Mirevale"), QWebSocketServer::NonSecureMode)
    , m_scriptPath(defaultScriptPath())
{
    connect(&m_tcp, &QTcpServer::newConnection, this, &LiveReloadServer::onConnection);
    connect(&m_webSockets, &QWebSocketServer::newConnection, this, &LiveReloadServer::onWebSocket);
}

LiveReloadServer::~LiveReloadServer()
{
    // keys() is a copy of the list. Disconnecting comes before abort(), whose disconnected signal
    // would otherwise run forget() and emit clientsChanged() from within the destructor.
    for (QWebSocket *socket : m_clients.keys()) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

QString LiveReloadServer::defaultScriptPath()
{
    return tools::ToolPaths::scriptsFolder() +
           QLatin1String("/node_modules/livereload-js/dist/livereload.js");
}

QString LiveReloadServer::scriptTag(quint16 port)
{
    return QStringLiteral("<script src=\"http://localhost:%1/livereload.js\"></script>").arg(port);
}

bool LiveReloadServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    if (m_tcp.listen(address, port))
        return true;
    const QString where = QStringLiteral("%1:%2").arg(address.toString()).arg(port);
    if (m_tcp.serverError() == QAbstractSocket::AddressInUseError)
        *error = QStringLiteral("LiveReload is off: %1 is in use. Set \"liveReloadPort\" to "
                                "another port, or to 0 to turn LiveReload off.")
                     .arg(where);
    else
        *error = QStringLiteral("LiveReload is off: cannot listen on %1 (%2). Check "
                                "\"liveReloadAddress\".")
                     .arg(where, m_tcp.errorString());
    return false;
}

int LiveReloadServer::clientCount() const
{
    int count = 0;
    for (const bool hello : m_clients)
        count += hello ? 1 : 0;
    return count;
}

void LiveReloadServer::onConnection()
{
    while (QTcpSocket *socket = m_tcp.nextPendingConnection()) {
        m_requests.insert(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRequest(socket); });
        // remove() tells whether the socket was still waiting, so only the handler that takes it
        // out deletes it.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (m_requests.remove(socket))
                socket->deleteLater();
        });
        // The socket is the timer's context, so the timer goes with it. Membership matters here: a
        // page that became a WebSocket client is still connected after ten seconds and must not be
        // cut off.
        QTimer::singleShot(RequestTimeoutMs, socket, [this, socket] {
            if (m_requests.remove(socket)) {
                socket->abort();
                socket->deleteLater();
            }
        });
        // Bytes that arrived before readyRead was connected are handled now; no further signal
        // might come for them.
        if (socket->bytesAvailable() > 0)
            onRequest(socket);
    }
}

void LiveReloadServer::onRequest(QTcpSocket *socket)
{
    if (!m_requests.contains(socket))
        return;
    // Peeked, not read: a WebSocket handshake goes on to the WebSocket server whole.
    const QByteArray head = socket->peek(MaxHeadBytes + 1);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        // The peek takes one byte more than the limit: 16384 bytes without a blank line are waited
        // on, 16385 are refused.
        if (head.size() > MaxHeadBytes) {
            // Read first: closing on unread data would reset the connection, answer and all.
            socket->readAll();
            respond(socket, "431 Request Header Fields Too Large", "text/plain", "Too large\n");
        }
        return;
    }
    const QList<QByteArray> lines = head.left(end).split('\n');
    const QList<QByteArray> request = lines.first().trimmed().split(' ');
    // value() gives an empty part for a malformed line, and such a request ends at the 405 or 404
    // below. "GET /livereload.js?ext=x HTTP/1.1" gives GET and /livereload.js.
    const QByteArray method = request.value(0);
    const QByteArray path = request.value(1).split('?').first();
    if (path == "/livereload" &&
        headerValue(lines, "upgrade").toLower() == QByteArrayLiteral("websocket")) {
        // The socket leaves the set and loses this object's handlers before the handover, because
        // m_webSockets then owns it and reads the still unread handshake itself.
        m_requests.remove(socket);
        socket->disconnect(this);
        m_webSockets.handleConnection(socket);
        return;
    }
    socket->readAll();
    const bool headOnly = method == "HEAD";
    if (method != "GET" && !headOnly) {
        respond(socket, "405 Method Not Allowed", "text/plain", "Method not allowed\n");
        return;
    }
    if (path != "/livereload.js") {
        respond(socket, "404 Not Found", "text/plain", "Not found\n", !headOnly);
        return;
    }
    // Opened anew for every request, so a script installed or a path set later is served without a
    // restart.
    QFile script(m_scriptPath);
    if (!script.open(QIODevice::ReadOnly)) {
        qWarning("LiveReload: cannot read %s. %s", qUtf8Printable(m_scriptPath),
                 qUtf8Printable(tools::ToolPaths::installHint(m_scriptPath)));
        respond(socket, "404 Not Found", "text/plain", "livereload.js is not installed\n",
                !headOnly);
        return;
    }
    respond(socket, "200 OK", "application/javascript; charset=utf-8", script.readAll(), !headOnly);
}

// Ends a request for good: the socket is answered, closed and then deletes itself. Without
// withBody the length is still that of the body: a HEAD for an unknown path announces 10 bytes and
// sends none.
void LiveReloadServer::respond(QTcpSocket *socket, const QByteArray &status, const QByteArray &type,
                               const QByteArray &body, bool withBody)
{
    m_requests.remove(socket);
    socket->disconnect(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                  "\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n" +
                  (withBody ? body : QByteArray()));
    // Buffered bytes are still sent before the connection closes; abort() would throw them away.
    socket->disconnectFromHost();
}

void LiveReloadServer::onWebSocket()
{
    while (QWebSocket *socket = m_webSockets.nextPendingConnection()) {
        socket->setParent(this);
        m_clients.insert(socket, false);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString &text) { onMessage(socket, text); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, socket] { drop(socket, QStringLiteral("binary message")); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { forget(socket); });
    }
}

void LiveReloadServer::onMessage(QWebSocket *socket, const QString &text)
{
    // Without this check, m_clients[socket] below could put back a socket that drop() or forget()
    // had taken out.
    if (!m_clients.contains(socket))
        return;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        drop(socket, QStringLiteral("unparsable JSON"));
        return;
    }
    const QJsonObject message = document.object();
    const QString command = message.value(QStringLiteral("command")).toString();
    if (command.isEmpty()) {
        drop(socket, QStringLiteral("missing \"command\" key"));
        return;
    }
    const bool hello = m_clients.value(socket);
    if (command == QLatin1String("hello")) {
        if (hello) {
            drop(socket, QStringLiteral("second hello"));
            return;
        }
        const QJsonArray protocols = message.value(QStringLiteral("protocols")).toArray();
        if (!protocols.contains(QLatin1String(Protocol7))) {
            drop(socket, QStringLiteral("no supported protocols found"));
            return;
        }
        // Marked before the reply and the signal, so a slot of clientsChanged() that asks
        // clientCount() finds this client counted.
        m_clients[socket] = true;
        send(socket, {{QStringLiteral("command"), QStringLiteral("hello")},
                      {QStringLiteral("protocols"), QJsonArray{QLatin1String(Protocol7)}},
                      {QStringLiteral("serverName"), QStringLiteral("Mirevale")}});
        Q_EMIT clientsChanged();
        return;
    }
    if (!hello) {
        drop(socket, QStringLiteral("\"%1\" before hello").arg(command));
        return;
    }
    // "info" (the page's address and plugins) and commands of later versions: nothing to do.
}

void LiveReloadServer::drop(QWebSocket *socket, const QString &reason)
{
    if (!m_clients.contains(socket))
        return;
    // Taken out and disconnected first, so that the close does not come back through forget().
    const bool hello = m_clients.take(socket);
    socket->disconnect(this);
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that never answers the close is cut off all the same.
    QTimer::singleShot(1000, socket, &QObject::deleteLater);
    socket->close(QWebSocketProtocol::CloseCodeProtocolError, reason);
    if (hello)
        Q_EMIT clientsChanged();
}

void LiveReloadServer::forget(QWebSocket *socket)
{
    if (!m_clients.contains(socket))
        return;
    const bool hello = m_clients.take(socket);
    socket->disconnect(this);
    socket->deleteLater();
    if (hello)
        Q_EMIT clientsChanged();
}

void LiveReloadServer::send(QWebSocket *socket, const QJsonObject &message)
{
    socket->sendTextMessage(
        QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void LiveReloadServer::start(const BrowserRefresh &refresh)
{
    m_refreshed = 0;
    // The client swaps a stylesheet in place only for a path ending in ".css"; one that
    // matches no link of the page swaps them all.
    QStringList paths;
    // With stylesheets set, css/a.css and js/b.js send css/a.css alone, and main.less by itself
    // sends *.css.
    if (refresh.stylesheets) {
        for (const QString &path : refresh.paths) {
            if (path.endsWith(QLatin1String(".css"), Qt::CaseInsensitive))
                paths << path;
        }
        if (paths.isEmpty())
            paths << QStringLiteral("*.css");
    } else {
        // Any path reloads the page.
        paths << refresh.paths.value(0);
    }
    for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it) {
        if (!it.value())
            continue;
        for (const QString &path : paths)
            send(it.key(), {{QStringLiteral("command"), QStringLiteral("reload")},
                            {QStringLiteral("path"), path},
                            {QStringLiteral("liveCSS"), refresh.stylesheets}});
        // Counts clients, not messages: two stylesheets sent to three clients make six messages
        // and a count of three.
        ++m_refreshed;
    }
    // Emitted before start() returns, even with no client, so a caller has to be connected
    // beforehand.
    Q_EMIT finished();
}

} // namespace mirevale::processing
