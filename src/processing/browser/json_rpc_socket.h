#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QUrl>

#include <functional>

class QWebSocket;

namespace mirevale::processing {

// Commands as JSON objects {"id", "method", "params"} over a WebSocket, answered by objects
// with the same "id" holding "result" or "error". Both remote-debugging protocols speak it.
// Connects to loopback only and sends no Origin header: browsers refuse a WebSocket whose
// Origin they do not allow.
class JsonRpcSocket : public QObject {
    Q_OBJECT
public:
    // error is empty on success, the browser's message otherwise.
    using Reply = std::function<void(const QJsonObject &result, const QString &error)>;

    explicit JsonRpcSocket(QObject *parent = nullptr);
    ~JsonRpcSocket() override;

    // A URL not on 127.0.0.1 or localhost fails at once (failed() is queued).
    void open(const QUrl &url);
    bool isOpen() const { return m_open; }

    // Replies arrive in any order. When the connection is lost, every pending reply gets an
    // error; after close() none is called.
    void send(const QString &method, const QJsonObject &params = {}, Reply reply = {});
    // Pushes queued messages out to the socket now (before a close that must not lose them).
    void flush();
    void close();
    // Forgets the pending replies: their callbacks are never called.
    void dropPending() { m_pending.clear(); }
    // Closes with the closing handshake and deletes itself once closed (or after a second).
    // For a socket without a parent that must finish on its own.
    void release();

    static bool isLoopback(const QUrl &url);

Q_SIGNALS:
    void opened();
    // Could not connect, or the connection was lost.
    void failed();
    // A message without an id (an event).
    void event(const QString &method, const QJsonObject &params);

private:
    void onMessage(const QString &text);
    void onDisconnected();

    QWebSocket *m_socket = nullptr;
    QHash<qint64, Reply> m_pending;
    qint64 m_nextId = 1;
    bool m_open = false;
    bool m_closing = false;
    bool m_failed = false;
    bool m_released = false;
};

} // namespace mirevale::processing
