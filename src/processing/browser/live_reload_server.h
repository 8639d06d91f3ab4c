#pragma once

#include "processing/browser/browser_channel.h"

#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QTcpServer>

#include <memory>

class QTcpSocket;

namespace mirevale::processing {

class WebSocketConnection;

// The LiveReload protocol (version 7) for any browser or device: pages that include
// <script src="http://localhost:35729/livereload.js"></script>, or a browser's LiveReload
// extension, connect to ws://HOST:PORT/livereload and refresh on its reload commands. One
// port serves the WebSocket and, over plain HTTP, the client script at /livereload.js;
// every other path is 404. A refresh goes to every client that has said hello, each
// counting as one page; tab selection and bringing forward do not apply.
//
// Any page open in a browser may try the port, so a handshake is refused (403) unless its
// Origin is one of a developer's pages: none (no browser page), "null" (file pages), a
// browser extension, loopback hosts on any port, private-network addresses when the server
// listens beyond loopback, the origins added here and those of the "liveReloadOrigins"
// preference. Client messages are tiny: larger ones close the connection (1009).
class LiveReloadServer : public BrowserChannel {
    Q_OBJECT
public:
    static constexpr char Protocol7[] = "http://livereload.com/protocols/official-7";
    static constexpr quint16 DefaultPort = 35729;
    // The largest frame and message a client may send.
    static constexpr qint64 MaxMessageBytes = 16 * 1024;
    static constexpr int DefaultHelloTimeoutMs = 10000;
    static constexpr int DefaultMaxClients = 256;

    explicit LiveReloadServer(QObject *parent = nullptr);
    ~LiveReloadServer() override;

    // Port 0 takes a free one. false with *error a sentence for the user (the port in
    // use, an address that is not this machine's).
    bool listen(const QHostAddress &address, quint16 port, QString *error);
    bool isListening() const { return m_tcp.isListening(); }
    quint16 port() const { return m_tcp.serverPort(); }
    // Clients that have said hello.
    int clientCount() const;

    // Origins accepted besides the built-in ones, as "scheme://host[:port]", or a bare host
    // for any scheme and port.
    void addAllowedOrigin(const QString &origin);
    void setAllowedOrigins(const QStringList &origins);
    QStringList allowedOrigins() const { return m_allowedOrigins; }
    bool isAllowedOrigin(const QByteArray &origin) const;
    // The rule itself: `beyondLoopback` when the server listens on other addresses too.
    static bool isAllowedOrigin(const QByteArray &origin, bool beyondLoopback,
                                const QStringList &allowed);

    // A WebSocket that says no hello within this is closed.
    void setHelloTimeout(int ms) { m_helloTimeoutMs = ms; }
    // Beyond this many WebSockets the one idle longest goes, those without hello first.
    void setMaxClients(int count) { m_maxClients = count; }

    // The client script served at /livereload.js; the npm package's in the resource
    // folder by default.
    static QString defaultScriptPath();
    // The tag to paste into a page.
    static QString scriptTag(quint16 port = DefaultPort);

    // Takes a connection that another server accepted and whose request it has not read (a
    // handshake for /livereload), as one of this server's own: checked, then owned.
    void takeConnection(QTcpSocket *socket);

    QString name() const override { return QStringLiteral("LiveReload"); }
    QString where() const override { return m_where; }
    // How a refresh report names this server's pages.
    void setWhere(const QString &where) { m_where = where; }
    // The project folder whose pages these are: changes known to be in other projects are
    // not sent. Empty (the default): every change.
    void setProjectFolder(const QString &folder) { m_projectFolder = folder; }
    void start(const BrowserRefresh &refresh) override;
    void abort() override {}

Q_SIGNALS:
    // A client said hello or went away.
    void clientsChanged();

private:
    void onConnection();
    void onRequest(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const QByteArray &status, const QByteArray &type,
                 const QByteArray &body, bool withBody = true);
    void upgrade(QTcpSocket *socket, const QList<QByteArray> &lines, qsizetype headLength);
    void onMessage(WebSocketConnection *socket, const QString &text);
    void drop(WebSocketConnection *socket, const QString &reason, int code);
    void makeRoom();
    void forget(WebSocketConnection *socket);
    void send(WebSocketConnection *socket, const QJsonObject &message);

    QTcpServer m_tcp;
    QString m_scriptPath;
    QString m_where = QStringLiteral("over LiveReload");
    QString m_projectFolder;
    // Connections still sending their HTTP request, each with the order it came in.
    QHash<QTcpSocket *, quint64> m_requests;
    quint64 m_requestCount = 0;
    struct ClientState {
        bool hello = false;
        qint64 lastActive = 0; // msecs since the epoch
    };
    // Open WebSockets.
    QHash<WebSocketConnection *, ClientState> m_clients;
    // Every WebSocket until its socket is gone, open or closing.
    std::vector<std::unique_ptr<WebSocketConnection>> m_connections;
    QStringList m_allowedOrigins;
    int m_helloTimeoutMs = DefaultHelloTimeoutMs;
    int m_maxClients = DefaultMaxClients;
};

} // namespace mirevale::processing
