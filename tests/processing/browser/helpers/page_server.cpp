/*
 * Maps each requested path to a fixture, a generated stylesheet or a 404. The constructor makes
 * page() the server's responder, and page() derives names from the path and uses the server's
 * request counts to tell a first load from later ones. A fixture that cannot be read ends as a 404
 * too.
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
    // The first load of a /slow-*.css is quick; later ones bring a new colour, slowly.
    if (path.startsWith("/slow-") && path.endsWith(".css")) {
        if (m_server.requests(path) <= 1)
            return {200, "p { color: rgb(1, 2, 3); }\n", {{"Content-Type", "text/css"}}};
        HttpServer::Response slow{
            200, "p { color: rgb(4, 5, 6); }\n", {{"Content-Type", "text/css"}}};
        // The body is 27 bytes, so one byte every 40 ms takes about 1080 ms.
        slow.pieceSize = 1;
        slow.pieceDelayMs = 40; // about a second
        return slow;
    }
    QByteArray body;
    if (!file.isEmpty())
        body = mirevale::testing::readFile(QStringLiteral(MIREVALE_FIXTURES "/browser/") +
                                           QString::fromLatin1(file));
    if (body.isEmpty())
        return {404, {}, {{"Cache-Control", "no-store"}}};
    // /slow-1.html without its five last characters is /slow-1, which gives the link /slow-1.css.
    if (path.startsWith("/slow-"))
        body.replace("/style.css", QByteArray(path.chopped(int(qstrlen(".html"))) + ".css"));
    if (path.startsWith("/live-") && m_liveReloadPort > 0)
        body.replace(
            QByteArrayLiteral("</head>"),
            QByteArray("<script src=\"http://127.0.0.1:" + QByteArray::number(m_liveReloadPort) +
                       "/livereload.js\"></script>\n</head>"));
    return {200, body, {{"Content-Type", type}, {"Cache-Control", "no-store"}}};
}
