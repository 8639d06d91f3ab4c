/*
 * Sends JSON commands over a WebSocket to this machine and hands each answer to the callback
 * stored under its id. send() puts the callback into m_pending and onMessage() takes it out;
 * messages without an id are emitted as event(). When the connection is lost, the waiting
 * callbacks get an error before failed() is emitted. After close() they are dropped without a
 * call.
 */
#include "processing/browser/json_rpc_socket.h"

#include <QJsonDocument>
#include <QMetaObject>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>

namespace mirevale::processing {

JsonRpcSocket::JsonRpcSocket(QObject *parent)
    // An empty origin keeps the Origin header out of the handshake.
    : QObject(parent)
    , m_socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this))
{
    m_socket->setProxy(QNetworkProxy::NoProxy);
    connect(m_socket, &QWebSocket::connected, this, [this] {
        m_open = true;
        Q_EMIT opened();
    });
    connect(m_socket, &QWebSocket::disconnected, this, &JsonRpcSocket::onDisconnected);
    // A refused connection or handshake never connects, so disconnected() alone misses it.
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            &JsonRpcSocket::onDisconnected);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &JsonRpcSocket::onMessage);
}

JsonRpcSocket::~JsonRpcSocket()
{
    // Keeps a disconnect during destruction from being reported as a failure.
    m_closing = true;
    m_pending.clear();
}

bool JsonRpcSocket::isLoopback(const QUrl &url)
{
    const QString host = url.host();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") ||
           host == QLatin1String("::1");
}

void JsonRpcSocket::open(const QUrl &url)
{
    if (!isLoopback(url) || (url.scheme() != QLatin1String("ws"))) {
        m_failed = true;
        // Queued, so the caller's open() has returned before failed() arrives, as with a real
        // connection.
        QMetaObject::invokeMethod(this, &JsonRpcSocket::failed, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(url);
    m_socket->open(request);
}

void JsonRpcSocket::send(const QString &method, const QJsonObject &params, Reply reply)
{
    const qint64 id = m_nextId++;
    const QJsonObject message{{QStringLiteral("id"), id},
                              {QStringLiteral("method"), method},
                              {QStringLiteral("params"), params}};
    // Without a callback nothing is stored, and onMessage() ignores the answer.
    if (reply)
        m_pending.insert(id, std::move(reply));
    m_socket->sendTextMessage(
        QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void JsonRpcSocket::flush()
{
    m_socket->flush();
}

void JsonRpcSocket::close()
{
    // Set before closing, so that the disconnect this causes emits no failed().
    m_closing = true;
    m_pending.clear();
    m_socket->flush();
    m_socket->close();
}

// The socket deletes itself after this call, on disconnection or after one second, whichever comes
// first. The timer also covers a socket that was already disconnected and gives no further signal.
void JsonRpcSocket::release()
{
    if (m_released)
        return;
    m_released = true;
    connect(m_socket, &QWebSocket::disconnected, this, &QObject::deleteLater);
    QTimer::singleShot(1000, this, &QObject::deleteLater);
    close();
}

void JsonRpcSocket::onMessage(const QString &text)
{
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QJsonValue id = message.value(QStringLiteral("id"));
    if (id.isUndefined() || id.isNull()) {
        Q_EMIT event(message.value(QStringLiteral("method")).toString(),
                     message.value(QStringLiteral("params")).toObject());
        return;
    }
    // Taken out before the call, so the callback may send again or close the socket. An unknown or
    // repeated id gives an empty callback.
    const Reply reply = m_pending.take(id.toInteger());
    if (!reply)
        return;
    const QJsonValue error = message.value(QStringLiteral("error"));
    if (error.isUndefined()) {
        reply(message.value(QStringLiteral("result")).toObject(), QString());
        return;
    }
    // The DevTools Protocol nests the text in an object; WebDriver BiDi puts an error code
    // in "error" and the text beside it.
    QString text2 = error.isObject() ? error.toObject().value(QStringLiteral("message")).toString()
                                     : message.value(QStringLiteral("message")).toString();
    // The text must not stay empty, because callers take an empty error for success.
    if (text2.isEmpty())
        text2 = error.isString() ? error.toString() : QStringLiteral("error");
    reply({}, text2);
}

void JsonRpcSocket::onDisconnected()
{
    m_open = false;
    if (m_closing || m_failed)
        return;
    m_failed = true;
    // Emptied before the calls: a callback may send again, which must not change the table being
    // walked.
    const QHash<qint64, Reply> pending = std::exchange(m_pending, {});
    for (const Reply &reply : pending)
        reply({}, QStringLiteral("connection lost"));
    // A reply may have closed the socket already.
    if (!m_closing)
        Q_EMIT failed();
}

} // namespace mirevale::processing
