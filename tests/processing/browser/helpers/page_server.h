#pragma once

#include <QHash>
#include <QTcpServer>
#include <QUrl>

// A tiny HTTP server on 127.0.0.1 for the browsers under test: every *.html path answers
// with the fixture page (one stylesheet link), /style.css with its stylesheet. Pages under
// /live- also load the LiveReload client from the port set.
class PageServer : public QObject {
    Q_OBJECT
public:
    bool listen();
    QUrl url(const QString &path) const;
    int requests(const QString &path) const { return m_requests.value(path); }
    void setLiveReloadPort(int port) { m_liveReloadPort = port; }

private:
    void onConnection();

    QTcpServer m_server;
    QHash<QString, int> m_requests;
    int m_liveReloadPort = 0;
};
