#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests: each path answers with a canned response,
// sent whole or in slow pieces, with or without a length, or cut off part-way; a responder
// answers the paths without one.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

namespace mirevale::testing {

class HttpServer : public QObject {
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool sendLength = true;
        // Pieces of this size every pieceDelayMs; 0 sends the body at once.
        int pieceSize = 0;
        int pieceDelayMs = 0;
        // Closes the connection after this many body bytes (-1: never).
        qsizetype dropAfter = -1;
    };

    HttpServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    void route(const QByteArray &path, Response response) { m_routes.insert(path, response); }
    // Answers the paths without a route, given the path without its query.
    void setResponder(std::function<Response(const QByteArray &path)> responder)
    {
        m_responder = std::move(responder);
    }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    quint16 port() const { return m_server.serverPort(); }
    bool isListening() const { return m_server.isListening(); }
    int requests() const { return m_requests; }
    // The requests for the path, whatever their query.
    int requests(const QByteArray &path) const { return m_pathRequests.value(path); }

private:
    void serve(QTcpSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray path = buffer->left(buffer->indexOf("\r\n")).split(' ').value(1);
            buffer->clear();
            const qsizetype query = path.indexOf('?');
            const QByteArray bare = query < 0 ? path : path.left(query);
            ++m_requests;
            ++m_pathRequests[bare];
            if (m_routes.contains(path))
                respond(socket, m_routes.value(path));
            else if (m_responder)
                respond(socket, m_responder(bare));
            else
                respond(socket, Response{404, "not found"});
        });
    }

    void respond(QTcpSocket *socket, const Response &response)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\n";
        for (const auto &[name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        if (response.sendLength)
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        QByteArray body = response.body;
        if (response.dropAfter >= 0)
            body.truncate(response.dropAfter);
        if (response.pieceSize <= 0) {
            socket->write(body);
            finish(socket, response);
            return;
        }
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent, body, response] {
            socket->write(body.mid(*sent, response.pieceSize));
            *sent += response.pieceSize;
            if (*sent >= body.size()) {
                timer->stop();
                finish(socket, response);
            }
        });
        timer->start(response.pieceDelayMs);
    }

    void finish(QTcpSocket *socket, const Response &response)
    {
        Q_UNUSED(response);
        socket->flush();
        // Without a length the end of the body is the end of the connection.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QByteArray, Response> m_routes;
    std::function<Response(const QByteArray &)> m_responder;
    int m_requests = 0;
    QHash<QByteArray, int> m_pathRequests;
};

} // namespace mirevale::testing
