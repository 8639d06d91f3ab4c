#pragma once

#include "processing/browser/live_reload_server.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <memory>

class QTcpSocket;

namespace mirevale::processing {

// A static file server for one project folder, the page side of working on it: every file
// below the folder that the output writer could reach (links only within it, never .git,
// .svn or a name starting with "."), a folder's index.html or else a plain listing, with
// validators, ranges and HEAD. Pages (text/html) get the LiveReload client before </body>;
// the client is served at /livereload.js and connects back to /livereload on the same port,
// so the page refreshes in any browser without a debugging port. liveReload() is the refresh
// channel of those pages. GET and HEAD only; heads over 16 KB, more than MaxConnections
// connections and idle connections are refused or closed.
class PreviewServer : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxConnections = 256;
    static constexpr qsizetype MaxHeadBytes = 16 * 1024;
    // A connection that sends no whole request within this is closed.
    static constexpr int IdleTimeoutMs = 15000;

    // What a page shows instead of its file: a null title for none.
    struct Failure {
        QString title;
        QString message;
    };
    // The failure of the render that writes a project-relative path.
    using FailureLookup = std::function<Failure(const QString &path)>;

    explicit PreviewServer(const QString &root, QObject *parent = nullptr);
    ~PreviewServer() override;

    // false with *error a sentence for the user (the port in use, an address that is not
    // this machine's). Port 0 takes a free one.
    bool listen(const QHostAddress &address, quint16 port, QString *error);
    bool isListening() const { return m_tcp.isListening(); }
    void close();
    quint16 port() const { return m_tcp.serverPort(); }
    QHostAddress address() const { return m_tcp.serverAddress(); }
    // The address to open: http://localhost:PORT/ on loopback, else the address listened on
    // (this machine's first non-loopback address for "every network").
    QUrl url() const;
    const QString &root() const { return m_root; }

    LiveReloadServer &liveReload() { return m_liveReload; }
    // The origins of this server's pages, which its LiveReload accepts.
    QStringList origins() const;

    // Consulted for every page served; none by default.
    void setFailureLookup(FailureLookup lookup) { m_failures = std::move(lookup); }
    // The client script; the pinned livereload-js by default.
    void setScriptPath(const QString &path) { m_scriptPath = path; }

    int connectionCount() const { return int(m_connections.size()); }
    // Test hook: how long a connection may wait between requests.
    void setIdleTimeout(int milliseconds) { m_idleTimeoutMs = milliseconds; }

private:
    struct Connection;
    struct Response;

    void onConnection();
    void onReadable(Connection *connection);
    void handle(Connection *connection, const QByteArray &head);
    Response answer(const QByteArray &method, const QByteArray &target,
                    const QHash<QByteArray, QByteArray> &headers, bool *injectable);
    Response fileResponse(int fd, const QString &path, const QHash<QByteArray, QByteArray> &headers,
                          bool inject);
    Response listing(const QString &path, QStringList entries, bool inject);
    Response failurePage(const QString &path) const;
    QByteArray injected(const QByteArray &page) const;
    void send(Connection *connection, Response response, bool headOnly);
    void pump(Connection *connection);
    void finishResponse(Connection *connection);
    void drop(Connection *connection);
    bool hostAllowed(const QByteArray &host) const;

    QString m_root;
    QTcpServer m_tcp;
    LiveReloadServer m_liveReload;
    QString m_scriptPath;
    FailureLookup m_failures;
    QHash<QTcpSocket *, Connection *> m_connections;
    int m_idleTimeoutMs = IdleTimeoutMs;
};

} // namespace mirevale::processing
