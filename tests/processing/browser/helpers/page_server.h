#pragma once

#include "support/http_server.h"

#include <QUrl>

// The pages for the browsers under test, on 127.0.0.1: every *.html path answers with the
// fixture page (one stylesheet link), /style.css with its stylesheet. Pages under /live- also
// load the LiveReload client from the port set; /slow-NAME.html links /slow-NAME.css, which
// comes slowly and in a new colour after its first load.
class PageServer {
public:
    PageServer();
    bool listen() const { return m_server.isListening(); }
    QUrl url(const QString &path) const { return QUrl(m_server.url(path)); }
    int requests(const QString &path) const { return m_server.requests(path.toUtf8()); }
    void setLiveReloadPort(int port) { m_liveReloadPort = port; }

private:
    mirevale::testing::HttpServer::Response page(const QByteArray &path) const;

    mirevale::testing::HttpServer m_server;
    int m_liveReloadPort = 0;
};
