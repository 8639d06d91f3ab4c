/*
 * Accepts browser connections, serves the client script over plain HTTP and turns accepted
 * handshakes into WebSockets that get the reload commands. A socket starts in m_requests, where
 * onRequest() peeks at it until the head is whole; then respond() answers and closes it, or
 * upgrade() moves it to m_clients and m_connections. m_clients holds the open WebSockets that
 * start() goes through, while m_connections owns the objects until their sockets have ended. A
 * client has to say hello before start() sends it anything. Timeouts and caps keep silent peers
 * from holding a place.
 */
#include "processing/browser/live_reload_server.h"

#include "processing/browser/websocket_connection.h"

#include "model/user_defaults.h"
#include "processing/tools/tool_paths.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace mirevale::processing {

namespace {

// A request head larger than this is no request of a browser's.
constexpr qsizetype MaxHeadBytes = 16 * 1024;
// A connection that sends no whole request within this is closed.
constexpr int RequestTimeoutMs = 10000;
// Connections still sending their request; more are refused at once.
constexpr int MaxPendingRequests = 64;
// What a socket holds unread: a client sending more waits for TCP.
constexpr qint64 SocketBufferBytes = 64 * 1024;

// The length of the head up to and including its blank line; 0 while it is incomplete.
// *bareLf when a line ends in LF alone, which no browser sends.
qsizetype headLength(const QByteArray &head, bool *bareLf)
{
    *bareLf = false;
    // Goes from one LF to the next and stops at the first blank line, so WebSocket frames behind
    // the head are not looked at. In "A", CR LF, CR LF, the LF at index 2 ends an ordinary line;
    // the one at index 4 has another LF two places before it, and the result is 5.
    for (qsizetype i = head.indexOf('\n'); i >= 0; i = head.indexOf('\n', i + 1)) {
        if (i == 0 || head.at(i - 1) != '\r') {
            *bareLf = true;
            return i + 1;
        }
        if (i >= 3 && head.at(i - 2) == '\n')
            return i + 1;
    }
    return 0;
}

bool isPrivateAddress(const QHostAddress &address)
{
    static const QList<QPair<QHostAddress, int>> ranges{
        QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
        QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")),
    };
    for (const auto &range : ranges) {
        if (address.isInSubnet(range))
            return true;
    }
    return address.isLinkLocal() || address.isUniqueLocalUnicast();
}

// "scheme://host[:port]" in lower case with the scheme's default port left out; a bare
// host as it is.
QString normalOrigin(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.contains(QLatin1String("://")))
        return trimmed.toLower();
    const QUrl url(trimmed);
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    const int port = url.port(defaultPort);
    QString origin = scheme + QLatin1String("://") + url.host().toLower();
    if (port != defaultPort)
        origin += QLatin1Char(':') + QString::number(port);
    return origin;
}

// Expects the name in lower case and returns the first match. Trimming the value also removes the
// CR that splitting at LF leaves behind. A missing header and an empty one both give an empty
// array, so a caller that must tell them apart has to look at the lines.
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
    , m_scriptPath(defaultScriptPath())
{
    connect(&m_tcp, &QTcpServer::newConnection, this, &LiveReloadServer::onConnection);
}

LiveReloadServer::~LiveReloadServer()
{
    // The callbacks capture this and use the tables, so they are cleared before the members go. A
    // connection that closes while m_connections is being destroyed then has nothing to call.
    for (const auto &connection : m_connections) {
        connection->onClosed = nullptr;
        connection->onEnded = nullptr;
    }
    // Sockets still sending their request may belong to the TCP server, which goes after
    // the table of them.
    for (QTcpSocket *socket : m_requests.keys())
        socket->disconnect(this);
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
    for (const ClientState &client : m_clients)
        count += client.hello ? 1 : 0;
    return count;
}

void LiveReloadServer::addAllowedOrigin(const QString &origin)
{
    const QString normal = normalOrigin(origin);
    if (!normal.isEmpty() && !m_allowedOrigins.contains(normal))
        m_allowedOrigins << normal;
}

void LiveReloadServer::setAllowedOrigins(const QStringList &origins)
{
    m_allowedOrigins.clear();
    for (const QString &origin : origins)
        addAllowedOrigin(origin);
}

bool LiveReloadServer::isAllowedOrigin(const QByteArray &origin) const
{
    // A copy, so that the preference's entries count for this check only and do not pile up in
    // m_allowedOrigins. Spaces around its commas do not matter, as normalOrigin() trims each
    // entry.
    QStringList allowed = m_allowedOrigins;
    // Read at each handshake, so that a change applies at once.
    allowed << model::UserDefaults()
                   .stringValue(QLatin1String(model::UserDefaults::LiveReloadOrigins))
                   .split(QLatin1Char(','), Qt::SkipEmptyParts);
    return isAllowedOrigin(origin, !m_tcp.serverAddress().isLoopback(), allowed);
}

// Goes from the built-in cases to the given list, and the first match accepts. With beyondLoopback
// false, a page on a private-network address needs an entry in allowed. An entry with "://" must
// agree in scheme, host and port; the bare entry "dev.test" accepts that host under http or https
// on any port.
bool LiveReloadServer::isAllowedOrigin(const QByteArray &origin, bool beyondLoopback,
                                       const QStringList &allowed)
{
    const QString text = QString::fromLatin1(origin).trimmed();
    if (text == QLatin1String("null"))
        return true;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    // No web page has these; an extension may already reach any address.
    if (scheme == QLatin1String("chrome-extension") || scheme == QLatin1String("moz-extension"))
        return true;
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return true;
    // A host name gives a null address, so the two tests below apply to numeric hosts only and no
    // name is looked up.
    const QHostAddress address(host);
    if (!address.isNull() && address.isLoopback())
        return true;
    if (!address.isNull() && beyondLoopback && isPrivateAddress(address))
        return true;
    const QString normal = normalOrigin(text);
    for (const QString &given : allowed) {
        const QString entry = normalOrigin(given);
        if (!entry.isEmpty() &&
            (entry.contains(QLatin1String("://")) ? entry == normal : entry == host))
            return true;
    }
    return false;
}

void LiveReloadServer::onConnection()
{
    while (QTcpSocket *socket = m_tcp.nextPendingConnection())
        takeConnection(socket);
}

void LiveReloadServer::takeConnection(QTcpSocket *socket)
{
    // Beyond the cap the connection that has waited longest without a whole request goes,
    // so that idle ones cannot keep a page out.
    while (m_requests.size() >= MaxPendingRequests) {
        auto oldest = m_requests.cbegin();
        for (auto it = m_requests.cbegin(); it != m_requests.cend(); ++it) {
            if (it.value() < oldest.value())
                oldest = it;
        }
        QTcpSocket *idle = oldest.key();
        // Erased before abort(), which emits disconnected: the handler below then finds no entry
        // and leaves the socket alone.
        m_requests.erase(oldest);
        idle->abort();
        idle->deleteLater();
    }
    // A socket handed over by another server is still a child of that server's listener and would
    // be deleted with it.
    if (socket->parent() != &m_tcp)
        socket->setParent(this);
    // Has to be more than MaxHeadBytes + 1, which is 16385 bytes, or the peek in onRequest() could
    // never find a head too large. 65536 leaves room.
    socket->setReadBufferSize(SocketBufferBytes);
    m_requests.insert(socket, m_requestCount++);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRequest(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (m_requests.remove(socket))
            socket->deleteLater();
    });
    // The socket is the timer's context, so the timer does not outlive it. After an answer or an
    // upgrade it can still fire, but finds no entry in m_requests and does nothing.
    QTimer::singleShot(RequestTimeoutMs, socket, [this, socket] {
        if (m_requests.remove(socket)) {
            socket->abort();
            socket->deleteLater();
        }
    });
    // Bytes that came in before the connects above may cause no further readyRead; a handshake
    // handed over by another server is already waiting in the buffer.
    if (socket->bytesAvailable() > 0)
        onRequest(socket);
}

// Runs at each readyRead and starts again from the first byte, since nothing is consumed while the
// head is incomplete. How long that may go on is limited by the timer set in takeConnection().
void LiveReloadServer::onRequest(QTcpSocket *socket)
{
    if (!m_requests.contains(socket))
        return;
    // Peeked, not read: a WebSocket handshake goes on to the WebSocket server whole.
    const QByteArray head = socket->peek(MaxHeadBytes + 1);
    bool bareLf = false;
    const qsizetype length = headLength(head, &bareLf);
    if (bareLf) {
        socket->readAll();
        respond(socket, "400 Bad Request", "text/plain", "Lines must end in CR LF\n");
        return;
    }
    if (length == 0) {
        if (head.size() > MaxHeadBytes) {
            // Read first: closing on unread data would reset the connection, answer and all.
            socket->readAll();
            respond(socket, "431 Request Header Fields Too Large", "text/plain", "Too large\n");
        }
        return;
    }
    // The four bytes cut off are the CR LF of the last header and the blank line. value() gives an
    // empty array for a missing word, so a request line that is too short ends in an error answer
    // instead of an index out of range.
    const QList<QByteArray> lines = head.left(length - 4).split('\n');
    const QList<QByteArray> request = lines.first().trimmed().split(' ');
    const QByteArray method = request.value(0);
    const QByteArray path = request.value(1).split('?').first();
    if (path == "/livereload" &&
        headerValue(lines, "upgrade").toLower() == QByteArrayLiteral("websocket")) {
        // Browsers send an Origin with every WebSocket; other programs need none.
        const bool hasOrigin = std::any_of(lines.cbegin(), lines.cend(), [](const QByteArray &l) {
            return l.toLower().startsWith("origin:");
        });
        // Presence is tested apart from the value because headerValue() returns the same for a
        // missing and an empty Origin: without the header the handshake goes on, with an empty one
        // it is refused.
        if (hasOrigin && !isAllowedOrigin(headerValue(lines, "origin"))) {
            socket->readAll();
            respond(socket, "403 Forbidden", "text/plain", "Origin not allowed\n");
            return;
        }
        upgrade(socket, lines, length);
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
    // Opened at each request, so a script installed while the server runs is found without a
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

// The socket leaves m_requests and loses this object's handlers before the write, so neither the
// timeout nor a late readyRead acts on it again. From then on it deletes itself when disconnected.
// Content-Length gives the full size for HEAD too, where the body is left out, and
// disconnectFromHost() closes only after the queued bytes have gone.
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
    socket->disconnectFromHost();
}

// The order matters. Only the head is consumed, so that frames sent right behind it stay in the
// socket for the connection; the 101 answer is written before the connection exists and can send
// frames; and makeRoom() runs before the insert, so that the newcomer cannot be its own victim.
void LiveReloadServer::upgrade(QTcpSocket *socket, const QList<QByteArray> &lines,
                               qsizetype headLength)
{
    const QByteArray key = headerValue(lines, "sec-websocket-key");
    if (headerValue(lines, "sec-websocket-version") != "13" || key.isEmpty()) {
        socket->readAll();
        respond(socket, "426 Upgrade Required", "text/plain", "WebSocket version 13 only\n");
        return;
    }
    socket->read(headLength);
    m_requests.remove(socket);
    socket->disconnect(this);
    socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                  WebSocketConnection::acceptKey(key) + "\r\n\r\n");
    makeRoom();
    auto owned = std::make_unique<WebSocketConnection>(socket, MaxMessageBytes);
    WebSocketConnection *connection = owned.get();
    m_connections.push_back(std::move(owned));
    m_clients.insert(connection, {false, QDateTime::currentMSecsSinceEpoch()});
    connection->onText = [this, connection](const QString &text) { onMessage(connection, text); };
    connection->onBinary = [this, connection] {
        drop(connection, QStringLiteral("binary message"), WebSocketConnection::ProtocolError);
    };
    connection->onClosed = [this, connection] { forget(connection); };
    connection->onEnded = [this, connection] {
        // Not from within the connection's own call.
        QMetaObject::invokeMethod(
            this,
            [this, connection] {
                std::erase_if(m_connections,
                              [connection](const auto &c) { return c.get() == connection; });
            },
            Qt::QueuedConnection);
    };
    // The table is asked again when the timer fires, because by then the client may have said
    // hello or be closing already.
    QTimer::singleShot(m_helloTimeoutMs, connection->context(), [this, connection] {
        if (m_clients.contains(connection) && !m_clients.value(connection).hello)
            drop(connection, QStringLiteral("no hello"), WebSocketConnection::PolicyViolated);
    });
}

void LiveReloadServer::makeRoom()
{
    // qMax keeps the limit at one or more: with 0 the loop would go on over an empty table and use
    // an end iterator. Each pass relies on drop() leading to forget(), which shrinks m_clients;
    // without that the loop would not end.
    while (m_clients.size() >= qMax(1, m_maxClients)) {
        auto victim = m_clients.cbegin();
        for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it) {
            // Clients without hello go before those with it, and among equals the one idle longest
            // goes. Of A (hello, active at 100), B (no hello, 300) and C (no hello, 200), C is
            // dropped.
            const bool before =
                it->hello == victim->hello ? it->lastActive < victim->lastActive : !it->hello;
            if (before)
                victim = it;
        }
        drop(victim.key(), QStringLiteral("too many clients"), WebSocketConnection::GoingAway);
    }
}

void LiveReloadServer::onMessage(WebSocketConnection *socket, const QString &text)
{
    if (!m_clients.contains(socket))
        return;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        drop(socket, QStringLiteral("unparsable JSON"), WebSocketConnection::ProtocolError);
        return;
    }
    const QJsonObject message = document.object();
    const QString command = message.value(QStringLiteral("command")).toString();
    if (command.isEmpty()) {
        drop(socket, QStringLiteral("missing \"command\" key"), WebSocketConnection::ProtocolError);
        return;
    }
    m_clients[socket].lastActive = QDateTime::currentMSecsSinceEpoch();
    const bool hello = m_clients.value(socket).hello;
    if (command == QLatin1String("hello")) {
        if (hello) {
            drop(socket, QStringLiteral("second hello"), WebSocketConnection::ProtocolError);
            return;
        }
        const QJsonArray protocols = message.value(QStringLiteral("protocols")).toArray();
        if (!protocols.contains(QLatin1String(Protocol7))) {
            drop(socket, QStringLiteral("no supported protocols found"),
                 WebSocketConnection::ProtocolError);
            return;
        }
        // Set before the answer and the signal, so that a slot asking clientCount() finds this
        // client counted.
        m_clients[socket].hello = true;
        send(socket, {{QStringLiteral("command"), QStringLiteral("hello")},
                      {QStringLiteral("protocols"), QJsonArray{QLatin1String(Protocol7)}},
                      {QStringLiteral("serverName"), QStringLiteral("Mirevale")}});
        Q_EMIT clientsChanged();
        return;
    }
    if (!hello) {
        drop(socket, QStringLiteral("\"%1\" before hello").arg(command),
             WebSocketConnection::ProtocolError);
        return;
    }
    // "info" (the page's address and plugins) and commands of later versions: nothing to do.
}

void LiveReloadServer::drop(WebSocketConnection *socket, const QString &reason, int code)
{
    if (!m_clients.contains(socket))
        return;
    // Closing calls forget().
    socket->close(WebSocketConnection::CloseCode(code), reason);
}

// The one place where a client leaves m_clients, reached through onClosed. The entry is gone
// before the signal, so clientCount() is right inside a slot. A client that never said hello was
// never counted and leaves without a signal.
void LiveReloadServer::forget(WebSocketConnection *socket)
{
    if (!m_clients.contains(socket))
        return;
    const bool hello = m_clients.take(socket).hello;
    if (hello)
        Q_EMIT clientsChanged();
}

void LiveReloadServer::send(WebSocketConnection *socket, const QJsonObject &message)
{
    socket->sendText(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

// Sends and finishes within the call: no answer is awaited from the pages, which is why abort()
// has nothing to stop. A change is held back only when both sides are known; an empty
// m_projectFolder or an empty list of projects lets it through.
void LiveReloadServer::start(const BrowserRefresh &refresh)
{
    m_refreshed = 0;
    if (!m_projectFolder.isEmpty() && !refresh.projects.isEmpty() &&
        !refresh.projects.contains(m_projectFolder)) {
        Q_EMIT finished();
        return;
    }
    // The client swaps a stylesheet in place only for a path ending in ".css"; one that
    // matches no link of the page swaps them all.
    QStringList paths;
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
    // One command goes out for each path, but m_refreshed rises once for each client: two
    // stylesheets on three pages make six commands and a count of three.
    for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it) {
        if (!it->hello)
            continue;
        for (const QString &path : paths)
            send(it.key(), {{QStringLiteral("command"), QStringLiteral("reload")},
                            {QStringLiteral("path"), path},
                            {QStringLiteral("liveCSS"), refresh.stylesheets}});
        ++m_refreshed;
    }
    Q_EMIT finished();
}

} // namespace mirevale::processing
