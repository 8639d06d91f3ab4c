#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QTcpSocket;

namespace mirevale::processing {

// The server side of one WebSocket (RFC 6455) over a socket whose handshake has been
// answered. Strict where a client is: frames must be masked, messages are held only up to
// a cap (beyond it the connection closes with 1009), text must be UTF-8. Owns the socket.
class WebSocketConnection {
public:
    enum CloseCode : quint16 {
        Normal = 1000,
        GoingAway = 1001,
        ProtocolError = 1002,
        InvalidText = 1007,
        PolicyViolated = 1008,
        TooLarge = 1009,
    };

    WebSocketConnection(QTcpSocket *socket, qint64 maxMessageBytes);
    ~WebSocketConnection();
    WebSocketConnection(const WebSocketConnection &) = delete;
    WebSocketConnection &operator=(const WebSocketConnection &) = delete;

    // The value of Sec-WebSocket-Accept for a client's Sec-WebSocket-Key.
    static QByteArray acceptKey(const QByteArray &clientKey);

    // Each whole message of the client, in order.
    std::function<void(const QString &text)> onText;
    std::function<void()> onBinary;
    // Once, when the connection is no longer open: closed by either side, or cut.
    std::function<void()> onClosed;
    // Once, after onClosed, when the socket is gone: the connection may be deleted (not
    // from within this call).
    std::function<void()> onEnded;

    bool isOpen() const { return !m_closing; }
    // Lives as long as the connection: a context for timers about it.
    QObject *context() { return &m_context; }
    void sendText(const QString &text);
    // Sends the close frame; the socket goes when the client answers, or a second later.
    void close(CloseCode code, const QString &reason);
    void abort();

private:
    void read();
    // false once the connection closes.
    bool takeFrame();
    void message(int opcode, const QByteArray &payload);
    void sendFrame(int opcode, const QByteArray &payload);
    void ended();

    // The context of every connection and timer, so that none outlives this.
    QObject m_context;
    QTcpSocket *m_socket;
    qint64 m_max;
    QByteArray m_buffer;
    QByteArray m_message;
    int m_messageOpcode = 0;
    bool m_closing = false;
    bool m_ended = false;
};

} // namespace mirevale::processing
