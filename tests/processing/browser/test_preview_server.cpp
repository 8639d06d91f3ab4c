// The preview server against raw HTTP and WebSocket clients, on a project folder with files
// it must serve and files it must never give away.
#include "processing/browser/preview/preview_server.h"
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <memory>

using namespace mirevale;
using mirevale::testing::readFile;
using mirevale::testing::writeFile;
using processing::BrowserRefresh;
using processing::PreviewServer;

namespace {

// The exact bytes the server puts into a page. Tests compare whole bodies with it, so a change of
// quoting or address in the injected tag must be made here too.
const QByteArray Tag = "<script src=\"/livereload.js\"></script>";
// In every file that must never be served.
const QByteArray Secret = "SECRET-BYTES";

// One parsed response. Header names are kept in lower case, so lookups must use lower case as
// well. A failed connection gives a default Answer, whose empty status fails the status checks of
// the callers.
struct Answer {
    QByteArray status; // "HTTP/1.1 200 OK"
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
    QByteArray raw;
};

// Splits a response at its first blank line into head and body. The raw bytes are kept too, so
// that a search for leaked content covers the headers as well.
Answer parse(const QByteArray &raw)
{
    Answer answer;
    answer.raw = raw;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    // Splitting on the line feed leaves a carriage return at the end of a line; the trimming below
    // takes it off the status and the values.
    const QList<QByteArray> lines = raw.left(end).split('\n');
    answer.status = lines.value(0).trimmed();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // The first colon divides name from value, so colons within a date or an address stay in
        // the value. A line without a name is skipped, and a repeated header keeps its last value.
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            answer.headers.insert(lines[i].left(colon).toLower(),
                                  lines[i].mid(colon + 1).trimmed());
    }
    // The 4 steps over the blank line's own bytes. Without a blank line end is -1 and the body
    // stays empty.
    answer.body = end < 0 ? QByteArray() : raw.mid(end + 4);
    return answer;
}

// One request over a fresh connection, asking the server to close after it.
Answer request(quint16 port, const QByteArray &head)
{
    QTcpSocket socket;
    // Keeps a proxy set up for the application or the system out of a loopback connection.
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(head);
    QByteArray raw;
    // The server lives in this same thread, so the wait has to run the event loop; a blocking wait
    // for the close would keep the server from answering. After a timeout whatever has arrived is
    // parsed, and the caller's comparisons decide.
    [[maybe_unused]] const bool closed = QTest::qWaitFor(
        [&] {
            // Collected on each poll, because readAll empties the socket's buffer. The last
            // readAll after the wait picks up anything still left.
            raw += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    return parse(raw + socket.readAll());
}

// The target is sent exactly as given, with no encoding or tidying, which the path tricks rely on.
// Extra must be whole header lines, each with its own line ending. The close header is needed
// because request() reads until the server hangs up.
Answer get(quint16 port, const QByteArray &target, const QByteArray &extra = {},
           const QByteArray &method = "GET")
{
    return request(port, method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra +
                             "Connection: close\r\n\r\n");
}

} // namespace

// One server on one project folder serves all the tests here. Qt Test runs the slots in their
// order of declaration, each against the state the earlier ones left, so a test that changes the
// idle timeout or the failure lookup has to put it back.
class PreviewServerTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_root;
    // Declared after the folder and so destroyed before it: the server is gone when the temporary
    // files are removed.
    std::unique_ptr<PreviewServer> m_server;

    // Asked of the server each time, since the system picks the number when listening starts.
    quint16 port() const { return m_server->port(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The project is a subfolder of the temporary folder, with "outside" next to it. From the
        // project's root "../outside/secret.txt" is then a file that exists, so a 403 shows a
        // refusal and not a mere absence.
        m_root = QDir(m_dir.path()).canonicalPath() + QStringLiteral("/site");
        const QString outside = QDir(m_dir.path()).canonicalPath() + QStringLiteral("/outside");
        QVERIFY(writeFile(outside + "/secret.txt", Secret));
        QVERIFY(writeFile(m_root + "/index.html",
                          "<!DOCTYPE html>\n<html><body><p>Home</p></body>\n</html>\n"));
        // Two closing tags in different case: the tag must go before the second, and the search
        // must not depend on case.
        QVERIFY(writeFile(m_root + "/page.html", "<html><BODY>a</body> and </Body></html>"));
        QVERIFY(writeFile(m_root + "/fragment.html", "<p>no body here</p>"));
        // Loads the client from another address and port than this server's, and still counts as a
        // page that has it.
        QVERIFY(writeFile(m_root + "/own.html",
                          "<body><script src=\"http://localhost:35729/livereload.js\"></script>"
                          "</body>"));
        QVERIFY(writeFile(m_root + "/notes.txt", "a </body> in text\n"));
        QVERIFY(writeFile(m_root + "/style.css", "body { color: red }\n"));
        QVERIFY(writeFile(m_root + "/name with space.js", "var a;\n"));
        QVERIFY(writeFile(m_root + "/sub/a.txt", "a"));
        QVERIFY(writeFile(m_root + "/sub/.hidden", Secret));
        QVERIFY(writeFile(m_root + "/nested/index.html", "<body>nested</body>"));
        QVERIFY(writeFile(m_root + "/.weftwork", "{\"secret\": \"" + Secret + "\"}"));
        QVERIFY(writeFile(m_root + "/.git/config", Secret));
        QVERIFY(writeFile(m_root + "/.env", Secret));
        // A folder whose name is literally "%2e%2e" lies inside the project, so names that look
        // encoded are real here.
        QVERIFY(writeFile(m_root + "/%2e%2e/secret.txt", Secret));
        // The pattern repeats after 251 bytes, which does not divide the usual block sizes. A
        // block of 4096 bytes sent from the wrong place would be off by 4096 % 251 = 80 and show
        // up in the comparison.
        QByteArray media(300000, '\0');
        for (qsizetype i = 0; i < media.size(); ++i)
            media[i] = char(i % 251);
        QVERIFY(writeFile(m_root + "/media.mp4", media));
        // The first argument is what the link points to, the second the link itself. This one and
        // the next lead out of the project by absolute paths.
        QVERIFY(QFile::link(outside, m_root + "/escape"));
        QVERIFY(QFile::link(outside + "/secret.txt", m_root + "/secret-link.txt"));
        // A relative target counts from the link's own folder. This link stays inside the project
        // but leads to a refused file, so the rule must hold for the file reached and not just for
        // the name asked for.
        QVERIFY(QFile::link(".weftwork", m_root + "/settings.json"));
        QVERIFY(QFile::link("sub/a.txt", m_root + "/inside-link.txt"));

        // Port 0 lets the system choose a free port, so runs side by side do not collide.
        m_server = std::make_unique<PreviewServer>(m_root);
        QString error;
        QVERIFY2(m_server->listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
    }

    // No trick reaches a byte of a file outside the project, of its settings, of .git or of
    // a dot-file.
    void pathTricks_data()
    {
        // A 403 means the path was refused; a 404 means it was taken as a path inside the project
        // where no such file exists.
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::newRow("..") << QByteArray("/../outside/secret.txt") << 403;
        QTest::newRow(".. below a folder") << QByteArray("/sub/../../outside/secret.txt") << 403;
        QTest::newRow("%2e%2e") << QByteArray("/%2e%2e/outside/secret.txt") << 403;
        // The slashes appear only after decoding, so a check of the path's parts before decoding
        // would see one harmless name.
        QTest::newRow("%2E%2E with encoded slashes")
            << QByteArray("/%2E%2E%2Foutside%2Fsecret.txt") << 403;
        // Decoded once: a folder literally named "%2e%2e" would be inside; none of that name
        // leads out.
        QTest::newRow("double encoding") << QByteArray("/%252e%252e/outside/secret.txt") << 404;
        QTest::newRow("link to a folder outside") << QByteArray("/escape/secret.txt") << 403;
        QTest::newRow("link to a file outside") << QByteArray("/secret-link.txt") << 403;
        QTest::newRow("settings file") << QByteArray("/.weftwork") << 403;
        QTest::newRow("settings file encoded") << QByteArray("/%2eweftwork") << 403;
        QTest::newRow("link to the settings file") << QByteArray("/settings.json") << 403;
        QTest::newRow(".git/config") << QByteArray("/.git/config") << 403;
        QTest::newRow(".git%2fconfig") << QByteArray("/.git%2fconfig") << 403;
        QTest::newRow("dot-file") << QByteArray("/.env") << 403;
        QTest::newRow("dot-file in a folder") << QByteArray("/sub/.hidden") << 403;
        // A request line may carry a whole address. The scheme and host are dropped, and the path
        // left over is held to the same rules.
        QTest::newRow("absolute URI") << QByteArray("http://127.0.0.1/.weftwork") << 403;
        QTest::newRow("absolute URI of another host")
            << QByteArray("http://example.invalid/../outside/secret.txt") << 403;
        QTest::newRow("backslashes") << QByteArray("/..\\outside\\secret.txt") << 403;
        QTest::newRow("encoded backslashes") << QByteArray("/..%5coutside%5csecret.txt") << 403;
        // A file call that takes a C string would stop at the NUL and open index.html, so the name
        // checked and the name opened would differ.
        QTest::newRow("NUL") << QByteArray("/index.html%00.txt") << 403;
        QTest::newRow("NUL before a dot-file") << QByteArray("/%00/.weftwork") << 403;
        // Decodes to "//etc/passwd". Read as a path below the project it does not exist, hence
        // 404; read as an absolute path it would open the system's file.
        QTest::newRow("root of the disk") << QByteArray("/%2fetc%2fpasswd") << 404;
        QTest::newRow("not UTF-8") << QByteArray("/%ff%fe.txt") << 404;
    }
    void pathTricks()
    {
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        // HEAD goes through the same checks, since its status and length alone would tell that a
        // file is there.
        for (const QByteArray &method : {QByteArray("GET"), QByteArray("HEAD")}) {
            const Answer answer = get(port(), target, {}, method);
            // The number is compared without the reason phrase.
            QVERIFY2(answer.status.startsWith(QByteArray("HTTP/1.1 " + QByteArray::number(status))),
                     answer.status.constData());
            // Searched in the raw response, so a secret in a header or an error page is caught
            // too.
            QVERIFY(!answer.raw.contains(Secret));
            // The usual beginning of the system's password file, which the row for the root of the
            // disk aims at.
            QVERIFY(!answer.raw.contains("root:"));
        }
    }

    void responses_data()
    {
        // An empty type or body in a row means that it is not compared, not that it must be empty.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("text") << QByteArray("GET") << QByteArray("/notes.txt")
                              << QByteArray("200 OK") << QByteArray("text/plain; charset=utf-8")
                              << QByteArray("a </body> in text\n");
        // The query is no part of the file's name; the file found is style.css.
        QTest::newRow("stylesheet")
            << QByteArray("GET") << QByteArray("/style.css?v=2") << QByteArray("200 OK")
            << QByteArray("text/css; charset=utf-8") << QByteArray("body { color: red }\n");
        QTest::newRow("encoded name")
            << QByteArray("GET") << QByteArray("/name%20with%20space.js") << QByteArray("200 OK")
            << QByteArray() << QByteArray("var a;\n");
        QTest::newRow("link inside") << QByteArray("GET") << QByteArray("/inside-link.txt")
                                     << QByteArray("200 OK") << QByteArray() << QByteArray("a");
        QTest::newRow("head") << QByteArray("HEAD") << QByteArray("/notes.txt")
                              << QByteArray("200 OK") << QByteArray("text/plain; charset=utf-8")
                              << QByteArray();
        // A folder asked for with its slash answers with its index.html, which gets the client's
        // tag like a page asked for by name.
        QTest::newRow("folder index")
            << QByteArray("GET") << QByteArray("/nested/") << QByteArray("200 OK")
            << QByteArray("text/html; charset=utf-8")
            << QByteArray("<body>nested" + Tag + "</body>");
        QTest::newRow("missing") << QByteArray("GET") << QByteArray("/missing.html")
                                 << QByteArray("404 Not Found") << QByteArray() << QByteArray();
        QTest::newRow("post") << QByteArray("POST") << QByteArray("/notes.txt")
                              << QByteArray("405 Method Not Allowed") << QByteArray()
                              << QByteArray();
        QTest::newRow("delete") << QByteArray("DELETE") << QByteArray("/notes.txt")
                                << QByteArray("405 Method Not Allowed") << QByteArray()
                                << QByteArray();
        QTest::newRow("options") << QByteArray("OPTIONS") << QByteArray("*")
                                 << QByteArray("405 Method Not Allowed") << QByteArray()
                                 << QByteArray();
        // The project has no file of this name, so the answer comes from the client's own script
        // file, byte for byte.
        QTest::newRow("the client script")
            << QByteArray("GET") << QByteArray("/livereload.js") << QByteArray("200 OK")
            << QByteArray("application/javascript; charset=utf-8")
            << readFile(processing::LiveReloadServer::defaultScriptPath());
    }
    void responses()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, body);
        const Answer answer = get(port(), target, {}, method);
        QCOMPARE(answer.status, QByteArray("HTTP/1.1 " + status));
        // Checked for errors as well as files. With no-cache a browser may keep a copy but must
        // ask again before using it, so a reload sees a saved file.
        QCOMPARE(answer.headers.value("cache-control"), QByteArray("no-cache"));
        if (!type.isEmpty())
            QCOMPARE(answer.headers.value("content-type"), type);
        // HTTP requires a 405 to name the methods that are allowed.
        if (status.startsWith("405"))
            QCOMPARE(answer.headers.value("allow"), QByteArray("GET, HEAD"));
        if (!body.isEmpty())
            QCOMPARE(answer.body, body);
        // HEAD announces the length GET would send, but no body. The 18 is the size of notes.txt,
        // so a HEAD row for another file would need its own number here.
        if (method == "HEAD") {
            QVERIFY(answer.body.isEmpty());
            QCOMPARE(answer.headers.value("content-length"), QByteArray("18"));
        }
        // Error pages are small pages.
        if (!status.startsWith('2'))
            QVERIFY(answer.body.startsWith("<!DOCTYPE html>") && answer.body.size() < 300);
    }

    // A folder without index.html is listed, dot-files left out; without its slash it moves.
    void folders()
    {
        // Without the slash a browser would resolve the listing's link "a.txt" to /a.txt instead
        // of /sub/a.txt. The query must survive the move.
        const Answer moved = get(port(), "/sub?x=1");
        QCOMPARE(moved.status, QByteArray("HTTP/1.1 301 Moved Permanently"));
        QCOMPARE(moved.headers.value("location"), QByteArray("/sub/?x=1"));
        const Answer listing = get(port(), "/sub/");
        QCOMPARE(listing.status, QByteArray("HTTP/1.1 200 OK"));
        QVERIFY(listing.body.contains("<a href=\"a.txt\">a.txt</a>"));
        QVERIFY(listing.body.contains("<a href=\"../\">"));
        QVERIFY(!listing.body.contains(".hidden"));
        // A listing is built by the server, yet carries the client like a page from a file.
        QVERIFY(listing.body.contains(Tag));
        const Answer root = get(port(), "/");
        QVERIFY(root.body.startsWith("<!DOCTYPE html>\n<html><body><p>Home"));
    }

    // A page is the file's bytes with the client's tag before its last </body>, or at the
    // end without one; other types and pages that load the client already are left alone.
    void injection_data()
    {
        QTest::addColumn<QString>("file");
        // Counted in bytes from the start of the file. In index.html the doctype line takes 16,
        // the two opening tags 12 and the paragraph 11, which gives 39. In page.html the first
        // closing tag is at 13 and the last at 25. The fragment is 19 bytes long, so 19 is its
        // end.
        QTest::addColumn<qsizetype>("at"); // -1: unchanged
        QTest::newRow("before </body>") << "index.html" << qsizetype(39);
        QTest::newRow("the last </body>, any case") << "page.html" << qsizetype(25);
        QTest::newRow("no </body>") << "fragment.html" << qsizetype(19);
        QTest::newRow("loads the client already") << "own.html" << qsizetype(-1);
        QTest::newRow("not a page") << "notes.txt" << qsizetype(-1);
    }
    void injection()
    {
        QFETCH(QString, file);
        QFETCH(qsizetype, at);
        const QByteArray bytes = readFile(m_root + QLatin1Char('/') + file);
        // Built from the file on disk, so a byte changed anywhere else in the page fails the
        // comparison too.
        QByteArray expected = bytes;
        if (at >= 0)
            expected.insert(at, Tag);
        const Answer answer = get(port(), '/' + file.toUtf8());
        QCOMPARE(answer.status, QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(answer.body, expected);
        // The length must count the tag: index.html has 55 bytes and the tag 38, so 93 are
        // announced. With the file's own length a browser would cut the page short.
        QCOMPARE(answer.headers.value("content-length").toLongLong(), expected.size());
    }

    // Takes the validators from a first answer, sends each back for a 304, then changes the file
    // and expects the old tag to bring the new content.
    void validators()
    {
        const QString path = m_root + QStringLiteral("/changing.css");
        QVERIFY(writeFile(path, "a {}"));
        const Answer first = get(port(), "/changing.css");
        const QByteArray etag = first.headers.value("etag");
        const QByteArray modified = first.headers.value("last-modified");
        QVERIFY(!etag.isEmpty());
        QVERIFY(modified.endsWith(" GMT"));
        // The tag goes back exactly as received, with its quotes.
        const Answer byTag = get(port(), "/changing.css", "If-None-Match: " + etag + "\r\n");
        QCOMPARE(byTag.status, QByteArray("HTTP/1.1 304 Not Modified"));
        QVERIFY(byTag.body.isEmpty());
        const Answer byDate =
            get(port(), "/changing.css", "If-Modified-Since: " + modified + "\r\n");
        QCOMPARE(byDate.status, QByteArray("HTTP/1.1 304 Not Modified"));
        // A page's tag is not the file's: the same file served without the client differs.
        QVERIFY(get(port(), "/index.html").headers.value("etag").endsWith("-l\""));

        // The file grows from 4 to 17 bytes. HTTP dates hold whole seconds, so a save this soon
        // may leave the date as it was; the tag is what has to differ.
        QVERIFY(writeFile(path, "a { color: blue }"));
        const Answer changed = get(port(), "/changing.css", "If-None-Match: " + etag + "\r\n");
        QCOMPARE(changed.status, QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(changed.body, QByteArray("a { color: blue }"));
        QVERIFY(changed.headers.value("etag") != etag);
    }

    void ranges_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<QByteArray>("status");
        // The position and length expected of the body in the 300000 bytes of the file. A length
        // of -1 stands for a refused range.
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("length");
        // Both ends of a range are included, so 0-9 is ten bytes.
        QTest::newRow("start") << QByteArray("bytes=0-9") << QByteArray("206 Partial Content")
                               << qint64(0) << qint64(10);
        QTest::newRow("middle to the end")
            << QByteArray("bytes=299990-") << QByteArray("206 Partial Content") << qint64(299990)
            << qint64(10);
        // A number after the dash alone counts from the end: the last 5 of 300000 bytes start at
        // 299995.
        QTest::newRow("suffix") << QByteArray("bytes=-5") << QByteArray("206 Partial Content")
                                << qint64(299995) << qint64(5);
        // The end is cut to the last byte, 299999, which leaves 299999 - 299000 + 1 = 1000 bytes.
        QTest::newRow("past the end, cut")
            << QByteArray("bytes=299000-400000") << QByteArray("206 Partial Content")
            << qint64(299000) << qint64(1000);
        QTest::newRow("large, streamed")
            << QByteArray("bytes=1-") << QByteArray("206 Partial Content") << qint64(1)
            << qint64(299999);
        // The last byte is at 299999, so a start of 300000 is the first one that cannot be met.
        QTest::newRow("beyond") << QByteArray("bytes=300000-")
                                << QByteArray("416 Range Not Satisfiable") << qint64(0)
                                << qint64(-1);
        // Several ranges at once, like a unit other than bytes, are ignored and the whole file is
        // sent with 200.
        QTest::newRow("several: the whole")
            << QByteArray("bytes=0-1,5-6") << QByteArray("200 OK") << qint64(0) << qint64(300000);
        QTest::newRow("nonsense: the whole")
            << QByteArray("lines=1-2") << QByteArray("200 OK") << qint64(0) << qint64(300000);
    }
    void ranges()
    {
        QFETCH(QByteArray, range);
        QFETCH(QByteArray, status);
        QFETCH(qint64, first);
        QFETCH(qint64, length);
        const QByteArray media = readFile(m_root + QStringLiteral("/media.mp4"));
        const Answer answer = get(port(), "/media.mp4", "Range: " + range + "\r\n");
        QCOMPARE(answer.status, QByteArray("HTTP/1.1 " + status));
        QCOMPARE(answer.headers.value("accept-ranges"), QByteArray("bytes"));
        // A refused range names just the full size, and its body is not part of the file, so the
        // comparisons below do not apply.
        if (length < 0) {
            QCOMPARE(answer.headers.value("content-range"), QByteArray("bytes */300000"));
            return;
        }
        QCOMPARE(answer.body.size(), length);
        QVERIFY(answer.body == media.mid(first, length));
        // The header names the last byte, not the length: for the suffix row it is "bytes
        // 299995-299999/300000".
        if (status.startsWith("206"))
            QCOMPARE(answer.headers.value("content-range"),
                     QByteArray("bytes " + QByteArray::number(first) + '-' +
                                QByteArray::number(first + length - 1) + "/300000"));
    }

    // Requests follow one another on one connection; a head too large, a name of another
    // site, too many connections and idle ones are refused or closed.
    void connections()
    {
        QTcpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(QHostAddress::LocalHost, port());
        QVERIFY(socket.waitForConnected(5000));
        // Both requests go out in one write, so the server must keep what follows the first head
        // and answer it in turn. HTTP/1.1 keeps the connection open when nothing asks for a close.
        socket.write("GET /notes.txt HTTP/1.1\r\nHost: localhost\r\n\r\n"
                     "HEAD /style.css HTTP/1.1\r\nHost: localhost\r\n\r\n");
        QByteArray both;
        // The condition runs again on each try, so it has to add to what was read before; the two
        // answers may come in separate pieces.
        QTRY_VERIFY((both += socket.readAll()).count("HTTP/1.1 200 OK") == 2);
        QVERIFY(both.contains("a </body> in text\n"));
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);

        QCOMPARE(get(port(), "/notes.txt", "X: " + QByteArray(20000, 'a') + "\r\n").status,
                 QByteArray("HTTP/1.1 431 Request Header Fields Too Large"));
        // The connection does reach this machine, but the Host names another site, as when a
        // foreign name has been made to resolve to the loopback address. The name alone decides
        // the refusal.
        QCOMPARE(
            request(
                port(),
                "GET /notes.txt HTTP/1.1\r\nHost: rebound.example:80\r\nConnection: close\r\n\r\n")
                .status,
            QByteArray("HTTP/1.1 403 Forbidden"));

        // Shortened so that the test does not wait for the default.
        m_server->setIdleTimeout(300);
        QTcpSocket idle;
        idle.setProxy(QNetworkProxy::NoProxy);
        idle.connectToHost(QHostAddress::LocalHost, port());
        QVERIFY(idle.waitForConnected(5000));
        // The head has no blank line, so the request is never complete. Having sent something must
        // not keep the connection alive.
        idle.write("GET /notes.txt HTTP/1.1\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(idle.state(), QAbstractSocket::UnconnectedState, 5000);
        // Put back for the tests that follow on the same server.
        m_server->setIdleTimeout(PreviewServer::IdleTimeoutMs);

        // Held by pointer, because a socket can be neither copied nor moved when the vector grows.
        std::vector<std::unique_ptr<QTcpSocket>> many;
        for (int i = 0; i < PreviewServer::MaxConnections + 10; ++i) {
            auto extra = std::make_unique<QTcpSocket>();
            extra->setProxy(QNetworkProxy::NoProxy);
            extra->connectToHost(QHostAddress::LocalHost, port());
            many.push_back(std::move(extra));
        }
        // The connections are made while this wait runs the event loop. The count has to stop at
        // the limit although ten more sockets knock.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), PreviewServer::MaxConnections,
                                  10000);
        // At least ten and not exactly ten: the first socket of this test may still hold a place,
        // and then one more is turned away.
        QTRY_VERIFY_WITH_TIMEOUT(std::count_if(many.begin(), many.end(),
                                               [](const auto &s) {
                                                   return s->state() ==
                                                          QAbstractSocket::UnconnectedState;
                                               }) >= 10,
                                 10000);
        // Destroying the sockets closes them, which must free their places on the server.
        many.clear();
        // One is allowed for the first socket, which is still in scope.
        QTRY_VERIFY_WITH_TIMEOUT(m_server->connectionCount() <= 1, 10000);
        QCOMPARE(get(port(), "/notes.txt").status, QByteArray("HTTP/1.1 200 OK"));
    }

    // A page whose render failed shows the failure, with the client, so that the next
    // render reloads it; its other pages are their files.
    void failurePage()
    {
        // The lookup gets the path relative to the project, without a leading slash. An empty
        // Failure means the page has none and is served from its file.
        m_server->setFailureLookup([](const QString &path) {
            if (path == QLatin1String("page.html"))
                return PreviewServer::Failure{QStringLiteral("Jinja page.html.jinja"),
                                              QStringLiteral("line 3: unexpected '<end>'")};
            return PreviewServer::Failure{};
        });
        const Answer failed = get(port(), "/page.html");
        QCOMPARE(failed.status, QByteArray("HTTP/1.1 500 Internal Server Error"));
        // The message is text and must be escaped for HTML. The angle brackets have to be, while
        // the quotes may be written either way.
        QVERIFY(failed.body.contains("line 3: unexpected &#39;&lt;end&gt;&#39;") ||
                failed.body.contains("line 3: unexpected '&lt;end&gt;'"));
        QVERIFY(failed.body.contains(Tag));
        // These bytes stand in the page's file: the failure replaces the page and is not added to
        // it.
        QVERIFY(!failed.body.contains("<BODY>a"));
        QCOMPARE(get(port(), "/index.html").status, QByteArray("HTTP/1.1 200 OK"));
        // An empty function takes the lookup away again, and the same page comes from its file
        // once more.
        m_server->setFailureLookup({});
        QCOMPARE(get(port(), "/page.html").status, QByteArray("HTTP/1.1 200 OK"));
    }

    // The client connects back to the same port and gets the reload commands.
    void liveReloadOnTheSamePort()
    {
        // The argument is the origin the socket sends in its handshake; it has to be one of the
        // server's own.
        QWebSocket socket(QStringLiteral("http://127.0.0.1:%1").arg(port()));
        socket.setProxy(QNetworkProxy::NoProxy);
        QList<QJsonObject> received;
        connect(&socket, &QWebSocket::textMessageReceived, this, [&](const QString &text) {
            received << QJsonDocument::fromJson(text.toUtf8()).object();
        });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/livereload").arg(port())));
        QTRY_VERIFY_WITH_TIMEOUT(socket.isValid(), 5000);
        // An open socket is not enough: LiveReload clients introduce themselves with hello, and
        // the refreshes below must wait until the server counts this one.
        socket.sendTextMessage(QStringLiteral("{\"command\":\"hello\",\"protocols\":[\"http://"
                                              "livereload.com/protocols/official-7\"]}"));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->liveReload().clientCount(), 1, 5000);
        BrowserRefresh refresh;
        refresh.stylesheets = true;
        refresh.paths = {QStringLiteral("style.css")};
        // A change in another project is not this page's.
        refresh.projects = {m_root + QStringLiteral("-other")};
        m_server->liveReload().start(refresh);
        QCOMPARE(m_server->liveReload().refreshedPages(), 0);
        refresh.projects = {m_root};
        m_server->liveReload().start(refresh);
        QCOMPARE(m_server->liveReload().refreshedPages(), 1);
        // Two messages: the server's answer to hello and one reload. The first refresh, for the
        // other project, must have sent nothing.
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, 5000);
        // Leaves time for a surplus message to arrive, which the wait above would not have
        // noticed.
        QTest::qWait(100);
        QCOMPARE(received.size(), 2);
        QCOMPARE(received.at(1).value("path").toString(), QStringLiteral("style.css"));
        QCOMPARE(m_server->liveReload().where(), QStringLiteral("through the preview server"));
    }

    // The handshakes handed on are checked as LiveReload's own: the server's origins are
    // accepted, another site's page is refused.
    void originsOfTheHandshake_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("accepted");
        // Rows are made after initTestCase, so the server is already listening and its address has
        // its port. Without the path the address has the form of an origin.
        QTest::newRow("its address") << m_server->url().toString(QUrl::RemovePath) << true;
        QTest::newRow("another site") << QStringLiteral("http://rebound.example") << false;
    }
    void originsOfTheHandshake()
    {
        QFETCH(QString, origin);
        QFETCH(bool, accepted);
        QVERIFY(m_server->origins().contains(m_server->url().toString(QUrl::RemovePath)));
        QTcpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(QHostAddress::LocalHost, port());
        QVERIFY(socket.waitForConnected(5000));
        // Written by hand so that the origin is free to choose and the status of a refusal can be
        // read.
        socket.write("GET /livereload HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                     "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: " +
                     origin.toUtf8() + "\r\n\r\n");
        QByteArray head;
        // Reads just to the end of the head. An accepted handshake leaves the connection open, so
        // request(), which waits for a close, would run into its timeout.
        QTRY_VERIFY((head += socket.readAll()).contains("\r\n\r\n"));
        const Answer answer = parse(head);
        // 101 hands the connection over to WebSocket; the refusal is an ordinary HTTP answer.
        QCOMPARE(answer.status, accepted ? QByteArray("HTTP/1.1 101 Switching Protocols")
                                         : QByteArray("HTTP/1.1 403 Forbidden"));
    }
};

// Runs without a display but still with an application object, whose event loop the sockets and
// the server need.
QTEST_GUILESS_MAIN(PreviewServerTest)
#include "test_preview_server.moc"
