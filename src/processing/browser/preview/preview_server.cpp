/*
 * Serves a project folder over HTTP for preview, adding the LiveReload client to its HTML pages.
 * Each socket has a Connection in m_connections: onReadable() waits for a whole head, handle()
 * parses it, answer() builds a Response and send() writes it, with pump() feeding large files as
 * the socket drains. finishResponse() then closes the connection or goes back to waiting for the
 * next request. A handshake for /livereload leaves this path and is given unread to m_liveReload.
 * The responding flag keeps a connection to one request at a time, and its single timer limits
 * both idle and stalled peers.
 */
#include "processing/browser/preview/preview_server.h"

#include "model/contained_file.h"

#include <QDateTime>
#include <QFile>
#include <QHostInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirevale::processing {

namespace {

// Pages larger than this are served as they are, without the client.
constexpr qint64 MaxInjectedBytes = 8 * 1024 * 1024;
// Bodies up to this are sent in one piece; larger ones are read as the socket drains.
constexpr qint64 ChunkBytes = 256 * 1024;
// A response that the peer stops reading for this long is given up.
constexpr int StallTimeoutMs = 30000;

QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

QByteArray smallPage(const QByteArray &title, const QByteArray &text)
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head>\n<body><h1>" + title + "</h1>\n<p>" + text + "</p></body></html>\n";
}

QByteArray httpDate(const QDateTime &date)
{
    return QLocale::c()
        .toString(date.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

QDateTime parseHttpDate(const QByteArray &text)
{
    QDateTime date = QLocale::c().toDateTime(QString::fromLatin1(text).trimmed(),
                                             QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    // The text was read as local time. Setting the spec relabels the same clock reading as UTC
    // instead of shifting it. Text that did not parse stays invalid, which the caller tests for.
    date.setTimeSpec(Qt::UTC);
    return date;
}

// Goes by the extension alone, so a file that does not exist gets a type too, which failurePage()
// needs for a page that was never written. An unknown extension gives application/octet-stream.
// Because a charset may follow the name, callers test with startsWith().
QByteArray contentType(const QString &path)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    QByteArray name =
        type.isDefault() ? QByteArrayLiteral("application/octet-stream") : type.name().toLatin1();
    if (name.startsWith("text/") || name == "application/javascript" ||
        name == "application/json" || name == "image/svg+xml")
        name += "; charset=utf-8";
    return name;
}

// "bytes=A-B", "bytes=A-" or "bytes=-N" against a size: [first, last], or {-1, -1} when
// unsatisfiable, or std::nullopt when the header is not one range (the whole is served).
std::optional<std::pair<qint64, qint64>> byteRange(const QByteArray &header, qint64 size)
{
    // For a size of 1000, "bytes=0-499" gives {0, 499}, "bytes=900-2000" is cut to {900, 999},
    // "bytes=-200" gives {800, 999} and "bytes=1000-" gives {-1, -1}. A reversed range such as
    // "bytes=5-2", a list of ranges and a number too large for 64 bits give nullopt.
    static const QRegularExpression pattern(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
    const QRegularExpressionMatch match =
        pattern.match(QString::fromLatin1(header).remove(QLatin1Char(' ')));
    if (!match.hasMatch() || (match.capturedLength(1) == 0 && match.capturedLength(2) == 0))
        return std::nullopt;
    bool ok = true;
    if (match.capturedLength(1) == 0) {
        const qint64 suffix = match.captured(2).toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        if (suffix == 0 || size == 0)
            return std::pair<qint64, qint64>{-1, -1};
        return std::pair<qint64, qint64>{std::max<qint64>(0, size - suffix), size - 1};
    }
    const qint64 first = match.captured(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    qint64 last = size - 1;
    if (match.capturedLength(2) > 0) {
        last = match.captured(2).toLongLong(&ok);
        if (!ok || last < first)
            return std::nullopt;
        last = std::min(last, size - 1);
    }
    if (first >= size)
        return std::pair<qint64, qint64>{-1, -1};
    return std::pair<qint64, qint64>{first, last};
}

// The link of a listing entry: every byte but the unreserved ones percent-encoded.
QByteArray entryHref(const QString &name)
{
    // The slash is left as it is because folder entries end in one. A colon is encoded, so the
    // name "a:b" becomes "a%3Ab" and is not taken for a scheme.
    return QUrl::toPercentEncoding(name, "/");
}

} // namespace

using Header = std::pair<QByteArray, QByteArray>;

// What answer() and its helpers hand to send(). The payload is body or, when file is set, the next
// length bytes from the file's current position. A default Response has an empty body, which is
// how failurePage() says that there is no failure.
struct PreviewServer::Response {
    QByteArray status = "200 OK";
    QList<Header> headers;
    QByteArray body;
    // A body read from a file as it is sent, instead of `body`.
    std::unique_ptr<QFile> file;
    qint64 length = 0;
    bool close = false;

    static Response page(const QByteArray &status, const QByteArray &text)
    {
        Response response;
        response.status = status;
        response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        response.body = smallPage(status, text);
        return response;
    }
};

// A QObject so that a connection dropped from its own timer's signal goes later.
struct PreviewServer::Connection : QObject {
    QTcpSocket *socket = nullptr;
    QTimer timer;
    // The body still to read and send.
    std::unique_ptr<QFile> file;
    qint64 remaining = 0;
    // Set by send() and cleared by finishResponse(). Meanwhile onReadable() leaves further
    // requests in the socket's buffer, so answers go out one at a time and in order.
    bool responding = false;
    bool closeAfter = false;
};

PreviewServer::PreviewServer(const QString &root, QObject *parent)
    : QObject(parent)
    , m_root(root)
    , m_scriptPath(LiveReloadServer::defaultScriptPath())
{
    m_liveReload.setWhere(QStringLiteral("through the preview server"));
    m_liveReload.setProjectFolder(root);
    // A page with many assets opens connections in a burst.
    m_tcp.setListenBacklogSize(MaxConnections);
    connect(&m_tcp, &QTcpServer::newConnection, this, &PreviewServer::onConnection);
}

PreviewServer::~PreviewServer()
{
    close();
}

bool PreviewServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    if (m_tcp.listen(address, port)) {
        // Done after the bind because only then is port() final: for port 0 the system picks the
        // number, and the allowed origins have to carry it.
        m_liveReload.setAllowedOrigins(origins());
        return true;
    }
    const QString where = QStringLiteral("%1:%2").arg(address.toString()).arg(port);
    if (m_tcp.serverError() == QAbstractSocket::AddressInUseError)
        *error = QStringLiteral("%1 is in use").arg(where);
    else
        *error = QStringLiteral("cannot listen on %1 (%2)").arg(where, m_tcp.errorString());
    return false;
}

void PreviewServer::close()
{
    m_tcp.close();
    const QList<Connection *> open = m_connections.values();
    for (Connection *connection : open)
        drop(connection);
}

QUrl PreviewServer::url() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    const QHostAddress listened = address();
    QString host = QStringLiteral("localhost");
    // A wildcard address cannot be opened in a browser, so the first IPv4 address that is neither
    // loopback nor link-local stands in for it. With none found, and for a loopback address, the
    // host stays localhost.
    if (listened == QHostAddress::Any || listened == QHostAddress::AnyIPv4 ||
        listened == QHostAddress::AnyIPv6) {
        for (const QHostAddress &candidate : QNetworkInterface::allAddresses()) {
            if (!candidate.isLoopback() && candidate.protocol() == QAbstractSocket::IPv4Protocol &&
                !candidate.isLinkLocal()) {
                host = candidate.toString();
                break;
            }
        }
    } else if (!listened.isLoopback()) {
        host = listened.toString();
    }
    url.setHost(host);
    url.setPort(port());
    url.setPath(QStringLiteral("/"));
    return url;
}

QStringList PreviewServer::origins() const
{
    const QString port = QString::number(this->port());
    QStringList origins{QStringLiteral("http://localhost:") + port};
    QList<QHostAddress> addresses{address()};
    const QHostAddress listened = address();
    if (listened == QHostAddress::Any || listened == QHostAddress::AnyIPv4 ||
        listened == QHostAddress::AnyIPv6) {
        addresses = QNetworkInterface::allAddresses();
        origins.append(QStringLiteral("http://%1:%2").arg(QHostInfo::localHostName(), port));
        origins.append(QStringLiteral("http://%1.local:%2").arg(QHostInfo::localHostName(), port));
    }
    for (const QHostAddress &candidate : std::as_const(addresses)) {
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setHost(candidate.toString());
        url.setPort(this->port());
        if (!candidate.isLinkLocal() || candidate.protocol() == QAbstractSocket::IPv4Protocol)
            origins.append(url.toString());
    }
    origins.removeDuplicates();
    return origins;
}

bool PreviewServer::hostAllowed(const QByteArray &hostHeader) const
{
    // A name that is no address of this machine is how a page of another site, its name
    // pointed here, would read the project: only addresses and this machine's names answer.
    QString host = QString::fromLatin1(hostHeader).trimmed().toLower();
    // Takes the port off: "[::1]:8080" gives "::1" and "localhost:8080" gives "localhost". The
    // brackets are handled first so that the colons of an IPv6 address are not taken for the
    // port's. A bracket that is never closed leaves an empty host, refused below like a missing
    // header.
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype end = host.indexOf(QLatin1Char(']'));
        host = end > 0 ? host.mid(1, end - 1) : QString();
    } else if (const qsizetype colon = host.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        host.truncate(colon);
    }
    if (host.isEmpty())
        return false;
    if (QHostAddress(host).protocol() != QAbstractSocket::UnknownNetworkLayerProtocol)
        return true;
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return true;
    if (address().isLoopback())
        return false;
    const QString own = QHostInfo::localHostName().toLower();
    return host == own || host == own + QLatin1String(".local");
}

void PreviewServer::onConnection()
{
    while (QTcpSocket *socket = m_tcp.nextPendingConnection()) {
        if (m_connections.size() >= MaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *connection = new Connection;
        connection->socket = socket;
        m_connections.insert(socket, connection);
        connection->timer.setSingleShot(true);
        connect(&connection->timer, &QTimer::timeout, this,
                [this, connection] { drop(connection); });
        connect(socket, &QTcpSocket::readyRead, this,
                [this, connection] { onReadable(connection); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, connection] { pump(connection); });
        connect(socket, &QTcpSocket::disconnected, this, [this, connection] { drop(connection); });
        // The whole request head has to arrive within this time, as onReadable() does not restart
        // the timer. From send() on, the same timer measures stalls instead.
        connection->timer.start(m_idleTimeoutMs);
        if (socket->bytesAvailable() > 0)
            onReadable(connection);
    }
}

// May be reached more than once for a connection; only the call that removes the table entry goes
// on. The handlers are disconnected before abort(), whose disconnected signal would otherwise lead
// back here. Deletion is deferred because this can run inside a signal of the socket or the timer.
void PreviewServer::drop(Connection *connection)
{
    if (!m_connections.remove(connection->socket))
        return;
    connection->timer.stop();
    connection->socket->disconnect(this);
    connection->socket->abort();
    connection->socket->deleteLater();
    connection->deleteLater();
}

void PreviewServer::onReadable(Connection *connection)
{
    if (connection->responding)
        return;
    QTcpSocket *socket = connection->socket;
    // Peeked, not read: a WebSocket handshake goes on to the LiveReload server whole.
    const QByteArray head = socket->peek(MaxHeadBytes + 1);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() > MaxHeadBytes) {
            // Read first: closing on unread data would reset the connection, answer and all.
            socket->readAll();
            Response response =
                Response::page("431 Request Header Fields Too Large", "The request is too large.");
            response.close = true;
            send(connection, std::move(response), false);
        }
        return;
    }
    handle(connection, head.left(end));
}

void PreviewServer::handle(Connection *connection, const QByteArray &head)
{
    QTcpSocket *socket = connection->socket;
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> request = lines.first().trimmed().split(' ');
    QHash<QByteArray, QByteArray> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            headers.insert(lines[i].left(colon).trimmed().toLower(),
                           lines[i].mid(colon + 1).trimmed());
    }
    const QByteArray method = request.value(0);
    const QByteArray target = request.value(1);
    const QByteArray version = request.value(2);
    // Decided before the head is consumed, since the LiveReload server parses the request again.
    // This server's entry, handlers and timer go first, or both servers would react to the same
    // readyRead. A GET handshake with a refused Host is not handed over and gets a 403 from
    // answer().
    if (target.split('?').first() == "/livereload" &&
        headers.value("upgrade").toLower() == "websocket" && hostAllowed(headers.value("host"))) {
        m_connections.remove(socket);
        socket->disconnect(this);
        connection->timer.stop();
        connection->deleteLater();
        m_liveReload.takeConnection(socket);
        return;
    }
    // The head and the four bytes of its blank line. What follows stays in the buffer as the start
    // of the next request, for finishResponse() to pick up.
    socket->read(head.size() + 4);

    const bool headOnly = method == "HEAD";
    bool injectable = false;
    Response response = answer(method, target, headers, &injectable);
    const QByteArray connectionHeader = headers.value("connection").toLower();
    // A request body is not read, so its bytes would be taken for the head of the next request;
    // closing after the answer prevents that. Connections persist by default only from HTTP/1.1
    // on, so other versions close as well.
    if (version != "HTTP/1.1" || connectionHeader.contains("close") ||
        headers.contains("content-length") || headers.contains("transfer-encoding"))
        response.close = true;
    send(connection, std::move(response), headOnly);
}

// The checks go from the request towards the disk: method, host, form of the path, hidden names,
// recorded failures, then the file system. Each refusal returns at once, so later steps rely on
// the earlier ones, for instance on relative having no "." or ".." step. Keep that order when
// adding a case.
PreviewServer::Response PreviewServer::answer(const QByteArray &method, const QByteArray &target,
                                              const QHash<QByteArray, QByteArray> &headers,
                                              bool *injectable)
{
    if (method != "GET" && method != "HEAD") {
        Response response = Response::page("405 Method Not Allowed", "Only GET and HEAD.");
        response.headers.append(Header{"Allow", "GET, HEAD"});
        response.close = true;
        return response;
    }
    if (!hostAllowed(headers.value("host")))
        return Response::page("403 Forbidden", "Not a name of this server.");
    // Origin form only: an absolute address names another server.
    if (!target.startsWith('/'))
        return Response::page("403 Forbidden", "Not a path.");
    QByteArray rawPath = target;
    const qsizetype query = rawPath.indexOf('?');
    if (query >= 0)
        rawPath.truncate(query);
    if (rawPath.contains('\\') || rawPath.contains('#'))
        return Response::page("403 Forbidden", "Not a path.");
    // Decoded once: "%252e" is a name with a percent sign, not a dot.
    const QByteArray decoded = QByteArray::fromPercentEncoding(rawPath);
    if (decoded.contains('\0') || decoded.contains('\\'))
        return Response::page("403 Forbidden", "Not a path.");
    const QString path = QString::fromUtf8(decoded);
    // Bytes that are not valid UTF-8 turn into replacement characters and do not convert back to
    // the same bytes, so "%FF" names no file rather than a different one.
    if (path.toUtf8() != decoded)
        return Response::page("404 Not Found", "No such file.");
    QStringList components;
    // Split after decoding, so an encoded slash separates steps like a plain one: "/a%2F..%2Fb"
    // gives "a", ".." and "b" and is refused. Empty steps vanish, so "/a//b" is "a/b".
    for (const QString &component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Dot-files (the settings file, .git, .env) and every "." or ".." step.
        if (component.startsWith(QLatin1Char('.')))
            return Response::page("403 Forbidden", "Hidden files are not served.");
        components.append(component);
    }
    const QString relative = components.join(QLatin1Char('/'));

    if (relative == QLatin1String("livereload.js")) {
        // This path gives the client even if the project has a file of that name at its root,
        // because the injected tag depends on it.
        QFile script(m_scriptPath);
        if (!script.open(QIODevice::ReadOnly))
            return Response::page("404 Not Found", "livereload.js is not installed.");
        Response response;
        response.headers = {{"Content-Type", "application/javascript; charset=utf-8"}};
        response.body = script.readAll();
        return response;
    }

    // A page whose render failed shows the failure, whether or not an older page is there.
    if (Response failed = failurePage(relative); !failed.body.isEmpty())
        return failed;

    const model::ContainedFile place(m_root, relative.isEmpty() ? QStringLiteral(".") : relative,
                                     false);
    if (!place.isValid() && !place.isFolder()) {
        const std::optional<model::FileIdentity> exists =
            model::fileIdentity(m_root + QLatin1Char('/') + relative);
        return exists ? Response::page("403 Forbidden", "This file is not served.")
                      : Response::page("404 Not Found", "No such file.");
    }
    // The requested names have passed this test already; the resolved path is tested too, because
    // it may have other components.
    for (const QString &component :
         place.resolvedPath().split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (component.startsWith(QLatin1Char('.')))
            return Response::page("403 Forbidden", "Hidden files are not served.");
    }
    *injectable = true;
    if (place.isFolder()) {
        // Relative links in an index page or a listing would resolve against the parent folder if
        // the final slash were missing. The query is kept: "/docs?x=1" goes to "/docs/?x=1".
        if (!rawPath.endsWith('/')) {
            Response response = Response::page("301 Moved Permanently", "Moved.");
            response.headers.append(Header{
                "Location", rawPath + '/' + (query >= 0 ? target.mid(query) : QByteArray())});
            return response;
        }
        const QString indexPath = (relative.isEmpty() ? QString() : relative + QLatin1Char('/')) +
                                  QLatin1String("index.html");
        // Asked again for the index, as the request named only the folder. This comes before the
        // file is looked for, so a failure shows even when no index.html was ever written.
        if (Response failed = failurePage(indexPath); !failed.body.isEmpty())
            return failed;
        const model::ContainedFile index(m_root, indexPath, false);
        if (index.isValid()) {
            const int fd = index.openForReading();
            if (fd >= 0)
                return fileResponse(fd, index.resolvedPath(), headers, true);
        }
        return listing(relative, place.folderEntries(), true);
    }
    const int fd = place.openForReading();
    // errno still comes from the failed open, so no other call may be put in between. A file
    // removed since the check above gives 404, any other cause 403.
    if (fd < 0)
        return errno == ENOENT ? Response::page("404 Not Found", "No such file.")
                               : Response::page("403 Forbidden", "This file cannot be read.");
    return fileResponse(fd, place.resolvedPath(), headers, true);
}

// Gives a Response with an empty body when there is nothing to show, and callers test for that. A
// null title means no failure; an empty title that is not null still counts as one. The page
// passes through injected() so that it too refreshes on a reload command, and the texts are
// escaped because they are placed in HTML.
PreviewServer::Response PreviewServer::failurePage(const QString &path) const
{
    if (!m_failures || !contentType(path).startsWith("text/html"))
        return {};
    const Failure failure = m_failures(path);
    if (failure.title.isNull())
        return {};
    Response response;
    response.status = "500 Internal Server Error";
    response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    response.body = injected(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + escaped(failure.title) +
        "</title></head>\n<body style=\"font-family:sans-serif;margin:2em\">"
        "<h1 style=\"color:#b00020;font-size:1.3em\">" +
        escaped(failure.title) + "</h1>\n<pre style=\"white-space:pre-wrap\">" +
        escaped(failure.message) + "</pre></body></html>\n");
    return response;
}

// Takes over fd, which the QFile closes once it has opened it. Kind, size and time come from the
// open descriptor and not from the path, so they describe the file that is read even if the name
// is replaced meanwhile.
PreviewServer::Response PreviewServer::fileResponse(int fd, const QString &path,
                                                    const QHash<QByteArray, QByteArray> &headers,
                                                    bool inject)
{
    auto file = std::make_unique<QFile>();
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        !file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Response::page("403 Forbidden", "Not a file.");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const QByteArray type = contentType(path);
    const bool page = type.startsWith("text/html");

    const qint64 size = qint64(info.st_size);
    const qint64 nanoseconds = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    const bool withClient = inject && page && size <= MaxInjectedBytes;
    // Changes with the time, the size and the added client, since the same file gives different
    // bytes with it. A time of exactly one second and a size of 255 give "3b9aca00-ff", with "-l"
    // at the end for an injected page.
    const QByteArray etag = '"' + QByteArray::number(nanoseconds, 16) + '-' +
                            QByteArray::number(size, 16) + (withClient ? "-l" : "") + '"';
    // Whole seconds, as an HTTP date has nothing finer. With the nanoseconds kept, an unchanged
    // file would look newer than the date the browser sends back.
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec, Qt::UTC);

    Response response;
    response.headers = {
        {"Content-Type", type}, {"ETag", etag}, {"Last-Modified", httpDate(modified)}};
    // A range counts bytes of the file, which no longer match those of an injected page. So none
    // is offered for such a page, and it is returned before the Range header is looked at.
    if (!withClient)
        response.headers.append(Header{"Accept-Ranges", "bytes"});
    bool fresh = false;
    if (headers.contains("if-none-match")) {
        for (const QByteArray &candidate : headers.value("if-none-match").split(','))
            fresh = fresh || candidate.trimmed() == etag || candidate.trimmed() == "*";
    } else if (headers.contains("if-modified-since")) {
        const QDateTime since = parseHttpDate(headers.value("if-modified-since"));
        fresh = since.isValid() && modified <= since;
    }
    if (fresh) {
        response.status = "304 Not Modified";
        return response;
    }

    if (withClient) {
        response.body = injected(file->readAll());
        return response;
    }
    qint64 first = 0;
    qint64 length = size;
    // If-Range asks for the part only while the file is still the one the browser knows. A value
    // other than the current ETag, a date included, gets the whole file.
    const bool rangeApplies = headers.contains("range") &&
                              (!headers.contains("if-range") || headers.value("if-range") == etag);
    if (rangeApplies) {
        if (const auto range = byteRange(headers.value("range"), size)) {
            if (range->first < 0) {
                Response refused = Response::page("416 Range Not Satisfiable", "Out of range.");
                refused.headers.append(Header{"Accept-Ranges", "bytes"});
                refused.headers.append(
                    Header{"Content-Range", "bytes */" + QByteArray::number(size)});
                return refused;
            }
            first = range->first;
            length = range->second - range->first + 1;
            response.status = "206 Partial Content";
            response.headers.append(Header{"Content-Range", "bytes " + QByteArray::number(first) +
                                                                '-' +
                                                                QByteArray::number(range->second) +
                                                                '/' + QByteArray::number(size)});
        }
    }
    if (first > 0 && !file->seek(first))
        return Response::page("403 Forbidden", "This file cannot be read.");
    if (length <= ChunkBytes) {
        response.body = file->read(length);
        // A file that shrank meanwhile is sent as it is now.
        return response;
    }
    response.file = std::move(file);
    response.length = length;
    return response;
}

PreviewServer::Response PreviewServer::listing(const QString &path, QStringList entries,
                                               bool inject)
{
    // Hidden entries would be answered with 403, so they are not listed. The sort puts folders,
    // known by their final slash, before files and ignores case within each group: "b/", "A.txt",
    // "c.txt".
    entries.removeIf([](const QString &name) { return name.startsWith(QLatin1Char('.')); });
    std::sort(entries.begin(), entries.end(), [](const QString &a, const QString &b) {
        const bool folderA = a.endsWith(QLatin1Char('/'));
        const bool folderB = b.endsWith(QLatin1Char('/'));
        if (folderA != folderB)
            return folderA;
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    const QByteArray title = escaped(QLatin1Char('/') + path + (path.isEmpty() ? "" : "/"));
    QByteArray body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                      "</title></head>\n<body><h1>" + title + "</h1>\n<ul>\n";
    if (!path.isEmpty())
        body += "<li><a href=\"../\">../</a></li>\n";
    for (const QString &entry : std::as_const(entries))
        body += "<li><a href=\"" + entryHref(entry) + "\">" + escaped(entry) + "</a></li>\n";
    body += "</ul></body></html>\n";
    Response response;
    response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    response.body = inject ? injected(body) : body;
    return response;
}

// Puts the client's tag before the last closing body tag, or at the end of a page without one. A
// page that loads the client itself is returned unchanged, so that it does not load it twice.
// Latin-1 gives one character for each byte, which is enough to search for an ASCII pattern.
QByteArray PreviewServer::injected(const QByteArray &page) const
{
    static const QRegularExpression loadsClient(
        QStringLiteral("<script[^>]*livereload(\\.min)?\\.js"),
        QRegularExpression::CaseInsensitiveOption);
    if (loadsClient.match(QString::fromLatin1(page)).hasMatch())
        return page;
    // The client takes the port of its own address; on port 80 it would take its default.
    const QByteArray tag = port() == 80 ? "<script src=\"/livereload.js?port=80\"></script>"
                                        : "<script src=\"/livereload.js\"></script>";
    // The last </body>, whatever its case.
    const QByteArray lower = page.toLower();
    // toLower() changes ASCII letters only and keeps the length, so a position found in lower is
    // also the position in page.
    const qsizetype at = lower.lastIndexOf("</body>");
    if (at < 0)
        return page + tag;
    QByteArray result = page;
    result.insert(at, tag);
    return result;
}

void PreviewServer::send(Connection *connection, Response response, bool headOnly)
{
    QTcpSocket *socket = connection->socket;
    const qint64 length = response.file ? response.length : response.body.size();
    QByteArray head = "HTTP/1.1 " + response.status + "\r\n";
    for (const auto &[name, value] : std::as_const(response.headers))
        head += name + ": " + value + "\r\n";
    const bool noBody = response.status.startsWith("304");
    if (!noBody)
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += "Cache-Control: no-cache\r\nX-Content-Type-Options: nosniff\r\n";
    head += response.close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    head += "\r\n";
    connection->responding = true;
    connection->closeAfter = response.close;
    socket->write(head);
    if (!headOnly && !noBody) {
        if (response.file) {
            connection->file = std::move(response.file);
            connection->remaining = response.length;
        } else {
            socket->write(response.body);
        }
    }
    connection->timer.start(StallTimeoutMs);
    pump(connection);
}

// Called by send() and at each bytesWritten. During a response each call restarts the stall timer,
// so a slow reader may take long in total as long as some bytes go out every 30 seconds.
void PreviewServer::pump(Connection *connection)
{
    if (!connection->responding)
        return;
    QTcpSocket *socket = connection->socket;
    connection->timer.start(StallTimeoutMs);
    // Refills while less than 256 KiB is queued and adds at most that much at a time, so a large
    // file never has 512 KiB waiting in the socket.
    while (connection->file && connection->remaining > 0 && socket->bytesToWrite() < ChunkBytes) {
        const QByteArray chunk =
            connection->file->read(std::min(connection->remaining, ChunkBytes));
        if (chunk.isEmpty()) {
            // The file shrank: the promised length cannot be kept.
            drop(connection);
            return;
        }
        connection->remaining -= chunk.size();
        socket->write(chunk);
    }
    if (connection->remaining > 0 || socket->bytesToWrite() > 0)
        return;
    finishResponse(connection);
}

// Runs once the socket's queue is empty. On the closing path the handlers go before the
// disconnect, so that its signal does not reach drop() with a Connection about to be deleted; the
// socket then deletes itself.
void PreviewServer::finishResponse(Connection *connection)
{
    connection->file.reset();
    connection->responding = false;
    if (connection->closeAfter) {
        QTcpSocket *socket = connection->socket;
        m_connections.remove(socket);
        socket->disconnect(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        connection->timer.stop();
        connection->deleteLater();
        return;
    }
    connection->timer.start(m_idleTimeoutMs);
    // A request that came in behind this one.
    if (connection->socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, [this, socket = connection->socket] {
            // Looked up by socket because the connection may be dropped before the timer runs; the
            // pointer serves only as a key. Going through the event loop also keeps a run of
            // waiting requests from nesting send(), pump() and this method ever deeper.
            if (Connection *waiting = m_connections.value(socket))
                onReadable(waiting);
        });
}

} // namespace mirevale::processing
