#pragma once

#include "processing/browser/browser_channel.h"

#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QTcpServer>
#include <QWebSocketServer>

class QTcpSocket;
class QWebSocket;

namespace mirevale::processing {

// The LiveReload protocol (version 7) for any browser or device: pages that include
// <script src="http://localhost:35729/livereload.js"></script>, or a browser's LiveReload
// extension, connect to ws://HOST:PORT/livereload and refresh on its reload commands. One
// port serves the WebSocket and, over plain HTTP, the client script at /livereload.js;
// every other path is 404. A refresh goes to every client that has said hello, each
// counting as one page; tab selection and bringing forward do not apply.
class LiveReloadServer : public BrowserChannel {
    Q_OBJECT
public:
    static constexpr char Protocol7[] = "http://livereload.com/protocols/official-7";
    static constexpr quint16 DefaultPort = 35729;

    explicit LiveReloadServer(QObject *parent = nullptr);
    ~LiveReloadServer() override;

    // Port 0 takes a free one. false with *error a sentence for the user (the port in
    // use, an address that is not this machine's).
    bool listen(const QHostAddress &address, quint16 port, QString *error);
    bool isListening() const { return m_tcp.isListening(); }
    quint16 port() const { return m_tcp.serverPort(); }
    // Clients that have said hello.
    int clientCount() const;

    // The client script served at /livereload.js; the npm package's in the resource
    // folder by default.
    void setScriptPath(const QString &path) { m_scriptPath = path; }
    static QString defaultScriptPath();
    // The tag to paste into a page.
    static QString scriptTag(quint16 port = DefaultPort);

    QString name() const override { return QStringLiteral("LiveReload"); }
    QString where() const override { return QStringLiteral("over LiveReload"); }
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
    void onWebSocket();
    void onMessage(QWebSocket *socket, const QString &text);
    void drop(QWebSocket *socket, const QString &reason);
    void forget(QWebSocket *socket);
    void send(QWebSocket *socket, const QJsonObject &message);

    QTcpServer m_tcp;
    QWebSocketServer m_webSockets;
    QString m_scriptPath;
    // Connections still sending their HTTP request.
    QSet<QTcpSocket *> m_requests;
    // Open WebSockets: whether each has said hello.
    QHash<QWebSocket *, bool> m_clients;
};

} // namespace mirevale::processing
