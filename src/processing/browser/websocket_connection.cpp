/*
 * Runs the server end of a WebSocket over an accepted TCP socket. Incoming bytes pass from read()
 * into a buffer, takeFrame() cuts and unmasks one frame at a time, and message() hands on finished
 * messages: text as a string, binary only as a notice. Closing has two stages: m_closing stops
 * traffic and fires onClosed once, then m_ended marks the socket as gone and fires onEnded once.
 * Handlers run inside these methods, which use the members again afterwards, so a handler must put
 * off deleting the connection.
 */
#include "processing/browser/websocket_connection.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTimer>

namespace mirevale::processing {

namespace {

constexpr int Continuation = 0x0;
constexpr int Text = 0x1;
constexpr int Binary = 0x2;
constexpr int Close = 0x8;
constexpr int Ping = 0x9;
constexpr int Pong = 0xa;

} // namespace

WebSocketConnection::WebSocketConnection(QTcpSocket *socket, qint64 maxMessageBytes)
    : m_socket(socket)
    , m_max(maxMessageBytes)
{
    QObject::connect(m_socket, &QTcpSocket::readyRead, &m_context, [this] { read(); });
    QObject::connect(m_socket, &QTcpSocket::disconnected, &m_context, [this] { ended(); });
    // Bytes that arrived before the connects raise no new readyRead. The deferred read picks them
    // up once the caller has had a chance to set its handlers.
    if (m_socket->bytesAvailable() > 0)
        QTimer::singleShot(0, &m_context, [this] { read(); });
}

// The connection owns the socket. deleteLater() is used because this may run beneath one of the
// socket's own signals.
WebSocketConnection::~WebSocketConnection()
{
    m_socket->abort();
    m_socket->deleteLater();
}

// Builds the handshake reply of RFC 6455: the SHA-1 of the client's key joined to the protocol's
// fixed GUID, in base64.
QByteArray WebSocketConnection::acceptKey(const QByteArray &clientKey)
{
    return QCryptographicHash::hash(
               QByteArray(clientKey.trimmed() + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"),
               QCryptographicHash::Sha1)
        .toBase64();
}

void WebSocketConnection::read()
{
    if (m_closing) {
        // Whatever comes after the close is dropped, so that the client reads our close
        // frame rather than a reset.
        m_socket->skip(m_socket->bytesAvailable());
        return;
    }
    // A frame header announces at most m_max bytes before it is read whole, so the
    // buffer never holds much more than that.
    while (!m_closing && m_socket->bytesAvailable() > 0) {
        // 14 is the longest frame header: 2 bytes, 8 of extended length and 4 of mask.
        const qint64 wanted = qMax<qint64>(m_max + 14 - m_buffer.size(), 0);
        if (wanted == 0)
            break;
        m_buffer += m_socket->read(wanted);
        while (takeFrame()) {
        }
    }
    if (m_closing)
        m_socket->skip(m_socket->bytesAvailable());
}

// Returns true when a frame was consumed and another may follow, false when more bytes are needed
// or the connection is closing. An incomplete frame stays in the buffer and its header is parsed
// again on the next call.
bool WebSocketConnection::takeFrame()
{
    if (m_closing || m_buffer.size() < 2)
        return false;
    const auto byte = [this](qsizetype at) { return quint8(m_buffer.at(at)); };
    const bool fin = byte(0) & 0x80;
    const int opcode = byte(0) & 0x0f;
    if (byte(0) & 0x70) {
        close(ProtocolError, QStringLiteral("reserved bits set"));
        return false;
    }
    // RFC 6455 5.1: a client masks every frame.
    if (!(byte(1) & 0x80)) {
        close(ProtocolError, QStringLiteral("unmasked frame"));
        return false;
    }
    quint64 length = byte(1) & 0x7f;
    qsizetype header = 2;
    if (length == 126) {
        if (m_buffer.size() < 4)
            return false;
        // Big-endian: bytes 0x01 0x2C give 300.
        length = (quint64(byte(2)) << 8) | byte(3);
        header = 4;
    } else if (length == 127) {
        if (m_buffer.size() < 10)
            return false;
        length = 0;
        for (int i = 2; i < 10; ++i)
            length = (length << 8) | byte(i);
        header = 10;
    }
    const bool control = opcode >= 0x8;
    if (control && (!fin || length > 125)) {
        close(ProtocolError, QStringLiteral("bad control frame"));
        return false;
    }
    if (!control && length + quint64(m_message.size()) > quint64(m_max)) {
        close(TooLarge, QStringLiteral("message too large"));
        return false;
    }
    // The 4 is the mask key: a 5-byte text takes 2 + 4 + 5 = 11 bytes.
    const qsizetype total = header + 4 + qsizetype(length);
    if (m_buffer.size() < total)
        return false;
    const char *mask = m_buffer.constData() + header;
    QByteArray payload = m_buffer.mid(header + 4, qsizetype(length));
    for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = char(payload.at(i) ^ mask[i % 4]);
    // Must follow the unmasking, since mask points into m_buffer.
    m_buffer.remove(0, total);

    switch (opcode) {
    case Continuation:
        // Zero in m_messageOpcode means no message is open; Continuation is never stored there.
        if (m_messageOpcode == 0) {
            close(ProtocolError, QStringLiteral("continuation without a message"));
            return false;
        }
        m_message += payload;
        break;
    case Text:
    case Binary:
        if (m_messageOpcode != 0) {
            close(ProtocolError, QStringLiteral("message inside a message"));
            return false;
        }
        m_messageOpcode = opcode;
        m_message = payload;
        break;
    case Close: {
        // The client's code is echoed, so 0x03 0xE8 is answered with 1000; a close without a code
        // gets Normal.
        const quint16 code = payload.size() >= 2
                                 ? quint16((quint8(payload.at(0)) << 8) | quint8(payload.at(1)))
                                 : quint16(Normal);
        close(CloseCode(code), QString());
        return false;
    }
    case Ping:
        // Returning here leaves m_message alone, so a ping may arrive between the fragments of a
        // message.
        sendFrame(Pong, payload);
        return true;
    case Pong:
        return true;
    default:
        close(ProtocolError, QStringLiteral("unknown opcode"));
        return false;
    }
    if (fin) {
        const int kind = m_messageOpcode;
        // The message state is reset before the handler runs, ready for the next frame.
        const QByteArray whole = std::exchange(m_message, QByteArray());
        m_messageOpcode = 0;
        message(kind, whole);
    }
    return !m_closing;
}

void WebSocketConnection::message(int opcode, const QByteArray &payload)
{
    if (opcode == Binary) {
        if (onBinary)
            onBinary();
        return;
    }
    // Only whole messages are decoded, as a fragment may end inside a character. Stateless makes a
    // truncated sequence at the end an error, and hasError() is valid only after the conversion to
    // QString.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decode(payload);
    if (decode.hasError()) {
        close(InvalidText, QStringLiteral("text is not UTF-8"));
        return;
    }
    if (onText)
        onText(text);
}

// Sends the payload as one final, unmasked frame with the shortest length form: 300 bytes are
// announced as 126, 0x01, 0x2C.
void WebSocketConnection::sendFrame(int opcode, const QByteArray &payload)
{
    QByteArray frame;
    frame += char(0x80 | opcode);
    if (payload.size() < 126) {
        frame += char(payload.size());
    } else if (payload.size() < 65536) {
        frame += char(126);
        frame += char(payload.size() >> 8);
        frame += char(payload.size() & 0xff);
    } else {
        frame += char(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += char((quint64(payload.size()) >> shift) & 0xff);
    }
    m_socket->write(frame + payload);
}

void WebSocketConnection::sendText(const QString &text)
{
    if (!m_closing)
        sendFrame(Text, text.toUtf8());
}

void WebSocketConnection::close(CloseCode code, const QString &reason)
{
    if (m_closing)
        return;
    // Set first, so that a nested close() does nothing and sendText() adds nothing after the close
    // frame.
    m_closing = true;
    QByteArray payload;
    payload += char(code >> 8);
    payload += char(code & 0xff);
    // A control frame carries at most 125 bytes, two of them the code.
    payload += reason.toUtf8().left(123);
    sendFrame(Close, payload);
    m_socket->flush();
    // A peer that never answers the close is cut off all the same.
    QTimer::singleShot(1000, &m_context, [this] { abort(); });
    // Covers a flush() that already wrote everything, after which no bytesWritten would come; the
    // connection below covers the rest.
    QTimer::singleShot(0, &m_context, [this] {
        if (!m_ended && m_socket->bytesToWrite() == 0)
            m_socket->disconnectFromHost();
    });
    QObject::connect(m_socket, &QTcpSocket::bytesWritten, &m_context, [this] {
        if (!m_ended && m_socket->bytesToWrite() == 0)
            m_socket->disconnectFromHost();
    });
    if (onClosed)
        onClosed();
}

void WebSocketConnection::abort()
{
    m_socket->abort();
    // A socket that is already disconnected emits nothing on abort(), hence the direct call;
    // m_ended makes a repeat harmless.
    ended();
}

void WebSocketConnection::ended()
{
    if (m_ended)
        return;
    m_ended = true;
    // onClosed fires here only if the peer vanished without close() having run, and it comes
    // before onEnded.
    if (!std::exchange(m_closing, true) && onClosed)
        onClosed();
    if (onEnded)
        onEnded();
}

} // namespace mirevale::processing
