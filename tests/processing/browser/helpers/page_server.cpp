#include "page_server.h"

#include <QFile>
#include <QTcpSocket>

bool PageServer::listen()
{
    connect(&m_server, &QTcpServer::newConnection, this, &PageServer::onConnection);
    return m_server.listen(QHostAddress::LocalHost);
}

QUrl PageServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void PageServer::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            const QList<QByteArray> request = socket->readLine().split(' ');
            const QString path =
                request.size() > 1 ? QString::fromLatin1(request[1]).section(QLatin1Char('?'), 0, 0)
                                   : QString();
            ++m_requests[path];
            QString file;
            QByteArray type;
            if (path.endsWith(QLatin1String(".html"))) {
                file = QStringLiteral("page.html");
                type = "text/html; charset=utf-8";
            } else if (path == QLatin1String("/style.css")) {
                file = QStringLiteral("style.css");
                type = "text/css";
            }
            QFile fixture(QStringLiteral(MIREVALE_FIXTURES "/browser/") + file);
            QByteArray head;
            QByteArray body;
            if (!file.isEmpty() && fixture.open(QIODevice::ReadOnly)) {
                body = fixture.readAll();
                if (path.startsWith(QLatin1String("/live-")) && m_liveReloadPort > 0)
                    body.replace(QByteArrayLiteral("</head>"),
                                 QByteArray("<script src=\"http://127.0.0.1:" +
                                            QByteArray::number(m_liveReloadPort) +
                                            "/livereload.js\"></script>\n</head>"));
                head = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\n";
            } else {
                head = "HTTP/1.1 404 Not Found\r\n";
            }
            head += "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n";
            socket->write(head + body);
            socket->disconnectFromHost();
        });
    }
}
