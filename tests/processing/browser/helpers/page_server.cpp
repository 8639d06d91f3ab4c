/*
 * Maps a request path to at most one fixture file, reads it per request, and adds a script tag to
 * /live- pages once a port is set.
 */
#include "page_server.h"

#include "support/files.h"

using mirevale::testing::HttpServer;

PageServer::PageServer()
{
    m_server.setResponder([this](const QByteArray &path) { return page(path); });
}

HttpServer::Response PageServer::page(const QByteArray &path) const
{
    QByteArray file;
    QByteArray type;
    if (path.endsWith(".html")) {
        file = "page.html";
        type = "text/html; charset=utf-8";
    } else if (path == "/style.css") {
        file = "style.css";
        type = "text/css";
    }
    QByteArray body;
    if (!file.isEmpty())
        body = mirevale::testing::readFile(QStringLiteral(MIREVALE_FIXTURES "/browser/") +
                                           QString::fromLatin1(file));
    // An unmapped path and a fixture that reads as empty both end as 404.
    if (body.isEmpty())
        return {404, {}, {{"Cache-Control", "no-store"}}};
    if (path.startsWith("/live-") && m_liveReloadPort > 0)
        body.replace(
            QByteArrayLiteral("</head>"),
            QByteArray("<script src=\"http://127.0.0.1:" + QByteArray::number(m_liveReloadPort) +
                       "/livereload.js\"></script>\n</head>"));
    // Without caching, a reload fetches again and shows up in requests().
    return {200, body, {{"Content-Type", type}, {"Cache-Control", "no-store"}}};
}
