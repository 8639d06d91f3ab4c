// The LiveReload server against raw WebSocket and HTTP clients.
#include "model/user_defaults.h"
#include "processing/browser/browser_refresher.h"
#include "processing/browser/live_reload_server.h"
#include "support/unreachable_browsers.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <memory>

using namespace mirevale;
using model::UserDefaults;
using processing::BrowserRefresh;
using processing::BrowserRefresher;
using processing::LiveReloadServer;
using processing::RefreshReport;

namespace {

// Exercises a LiveReload server running in the test's own process, through a well-behaved
// WebSocket client, a raw one that builds its frames by hand, and single HTTP requests. Most tests
// get a fresh server from listening(), connect to its port and compare messages, close codes and
// the server's client count. Server and in-process clients share one thread, so waiting for an
// answer has to run the event loop; a blocking read would stop the server too. The last tests go
// through BrowserRefresher instead and steer it with user defaults, which outlive a single test
// and are therefore cleared or set before use.
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm is the number of resident pages, counted here as 4096 bytes each:
    // 5000 pages give 20,480,000 bytes. If the file cannot be opened the result is 0.
    return status.readAll().split(' ').value(1).toLongLong() * 4096;
}

// Offers two protocol versions, of which the server is expected to answer with official-7 alone.
// It also serves as a valid payload for the unmasked frame in hostileFrames_data().
const QString Hello = QString::fromUtf8(
    "{\"command\":\"hello\",\"protocols\":[\"http://livereload.com/protocols/official-6\","
    "\"http://livereload.com/protocols/official-7\"],\"ver\":\"4.0.3\"}");

// A client as the page script is one: it connects to /livereload and keeps what it gets.
struct Client {
    // The signals are connected before open(), so no message or close is missed. The lambdas hold
    // this object's address, so a Client has to stay where it was built.
    explicit Client(quint16 port)
        : socket(QString(), QWebSocketProtocol::VersionLatest)
    {
        socket.setProxy(QNetworkProxy::NoProxy);
        // Text that is no JSON object is kept as an empty object, so received.size() still counts
        // every text message that came.
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
            received << QJsonDocument::fromJson(text.toUtf8()).object();
        });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/livereload").arg(port)));
    }
    bool waitOpen()
    {
        return QTest::qWaitFor([this] { return socket.isValid(); }, 5000);
    }
    // Says hello and waits for both sides: an answer here, and the server's count at `clients`.
    // That number is the expected total including this client, so a second client passes 2.
    // Sockets that have not said hello are not part of it.
    bool hello(LiveReloadServer &server, int clients)
    {
        socket.sendTextMessage(Hello);
        return QTest::qWaitFor(
            [&] { return !received.isEmpty() && server.clientCount() == clients; }, 5000);
    }

    QWebSocket socket;
    QList<QJsonObject> received;
    bool closed = false;
};

// One HTTP request over a plain socket; the whole answer.
QByteArray httpGet(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return QByteArray();
    socket.write(request);
    QByteArray answer;
    // Relies on the server closing the connection after its answer. The wait runs the event loop
    // in which the server works. After five seconds whatever has arrived is returned, and the
    // caller's comparison decides.
    [[maybe_unused]] const bool closed = QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    return answer + socket.readAll();
}

// A null origin leaves the header out altogether, which differs from sending the text "null" as
// file pages do. The key can be fixed because no caller checks the accept value derived from it.
QByteArray upgradeRequest(const QByteArray &origin = QByteArray())
{
    QByteArray request = "GET /livereload HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                         "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                         "Sec-WebSocket-Version: 13\r\n";
    if (!origin.isNull())
        request += "Origin: " + origin + "\r\n";
    return request + "\r\n";
}

// One client frame: FIN when `last`, masked unless `unmasked`.
QByteArray frame(int opcode, const QByteArray &payload, bool last = true, bool unmasked = false)
{
    QByteArray data;
    // The first byte is the FIN bit and the opcode: a text frame with more to follow is 0x01, and
    // the final continuation frame is 0x80.
    data += char((last ? 0x80 : 0) | opcode);
    const char mask = unmasked ? 0 : char(0x80);
    // Lengths below 126 fit in the second byte. Up to 65535 the marker 126 is followed by two
    // bytes, high byte first, and beyond that 127 is followed by eight. A masked payload of 300
    // bytes has the length bytes FE 01 2C.
    if (payload.size() < 126) {
        data += char(mask | payload.size());
    } else if (payload.size() < 65536) {
        data += char(mask | 126);
        data += char(payload.size() >> 8);
        data += char(payload.size() & 0xff);
    } else {
        data += char(mask | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            data += char((quint64(payload.size()) >> shift) & 0xff);
    }
    if (unmasked)
        return data + payload;
    // The protocol asks for a fresh masking key for each client frame. The key goes out in front
    // of the payload, and payload byte i is XORed with key byte i % 4, so byte 5 uses key byte 1.
    const quint32 key = QRandomGenerator::global()->generate();
    const char keyBytes[4] = {char(key >> 24), char(key >> 16), char(key >> 8), char(key)};
    data.append(keyBytes, 4);
    for (qsizetype i = 0; i < payload.size(); ++i)
        data += char(payload.at(i) ^ keyBytes[i % 4]);
    return data;
}

// A WebSocket client over a plain socket, for frames no well-behaved client sends.
struct RawClient {
    // Only starts the connection; open() waits for it and sends the handshake.
    explicit RawClient(quint16 port)
    {
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool open()
    {
        if (!socket.waitForConnected(5000))
            return false;
        socket.write(upgradeRequest());
        // Splits the answer at the blank line. The head goes to `handshake`, and bytes that came
        // after it stay in `received`, where closeCode() looks for frames. True means that a
        // complete head arrived, whatever its status, so callers check for the 101 themselves.
        return QTest::qWaitFor(
            [this] {
                received += socket.readAll();
                const qsizetype end = received.indexOf("\r\n\r\n");
                if (end < 0)
                    return false;
                handshake = received.left(end);
                received.remove(0, end + 4);
                return true;
            },
            5000);
    }
    // The close code of the server's close frame (0 for none) once the connection ends.
    int closeCode(int timeoutMs = 5000)
    {
        [[maybe_unused]] const bool ended = QTest::qWaitFor(
            [this] {
                received += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
        received += socket.readAll();
        // Walks the frames from the first byte after the handshake. Server frames are unmasked, so
        // each one is a two-byte header and its payload, and the next begins 2 + length bytes on.
        for (qsizetype at = 0; at + 2 <= received.size();) {
            const int opcode = received.at(at) & 0x0f;
            const int length = received.at(at + 1) & 0x7f; // the server's frames here are small
            // 126 and 127 announce a longer length field, which this walk does not read.
            if (length > 125)
                return -1;
            // A close frame's payload begins with the code, high byte first: 03 EA is 1002 and 03
            // F1 is 1009. The uchar casts keep a byte such as F1 from turning negative.
            if (opcode == 8 && length >= 2)
                return (uchar(received.at(at + 2)) << 8) | uchar(received.at(at + 3));
            at += 2 + length;
        }
        // Tells an end without a close frame (0) from a connection still open after the time-out
        // (-1).
        return socket.state() == QAbstractSocket::UnconnectedState ? 0 : -1;
    }

    QTcpSocket socket;
    QByteArray handshake;
    QByteArray received;
};

BrowserRefresh stylesheets(const QStringList &paths)
{
    BrowserRefresh refresh;
    refresh.stylesheets = true;
    refresh.paths = paths;
    return refresh;
}

} // namespace

// The tests share no server; what can leak from one to the next is the stored user defaults.
class LiveReloadTest : public QObject {
    Q_OBJECT

private:
    // Port 0 lets the system pick a free port, which callers read from port(). A failure is only a
    // warning here, since QVERIFY cannot be used in a function that returns a value; the caller's
    // first connection then fails.
    std::unique_ptr<LiveReloadServer> listening()
    {
        auto server = std::make_unique<LiveReloadServer>();
        QString error;
        if (!server->listen(QHostAddress::LocalHost, 0, &error))
            qWarning("%s", qPrintable(error));
        return server;
    }

private Q_SLOTS:
    // Qt Test runs this before every test and every data row. It clears the address and port that
    // the refresher tests store; the origins preference is removed by handshakeOrigins() itself.
    void init()
    {
        UserDefaults defaults;
        defaults.remove(QLatin1String(UserDefaults::LiveReloadAddress));
        defaults.remove(QLatin1String(UserDefaults::LiveReloadPort));
    }

    void protocol_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("answers");
        QTest::addColumn<bool>("closed");
        const QString info = QString::fromUtf8(
            "{\"command\":\"info\",\"plugins\":{},\"url\":\"http://127.0.0.1/a.html\"}");
        // `answers` counts the messages the client gets back. An info command is accepted in
        // silence, so the one answer is the server's hello.
        QTest::newRow("hello, then info") << QStringList{Hello, info} << 1 << false;
        QTest::newRow("unknown command after hello")
            << QStringList{Hello, "{\"command\":\"later\"}"} << 1 << false;
        // The first hello has been answered by the time the second closes the connection, hence
        // one answer together with a close.
        QTest::newRow("second hello") << QStringList{Hello, Hello} << 1 << true;
        QTest::newRow("bad JSON") << QStringList{"{\"command\":"} << 0 << true;
        QTest::newRow("bad JSON after hello") << QStringList{Hello, "nonsense"} << 1 << true;
        QTest::newRow("not an object") << QStringList{"[\"hello\"]"} << 0 << true;
        QTest::newRow("missing command")
            << QStringList{"{\"protocols\":[\"http://livereload.com/protocols/official-7\"]}"} << 0
            << true;
        QTest::newRow("command before hello") << QStringList{info} << 0 << true;
        QTest::newRow("protocol 6 only")
            << QStringList{"{\"command\":\"hello\",\"protocols\":"
                           "[\"http://livereload.com/protocols/official-6\"]}"}
            << 0 << true;
    }
    void protocol()
    {
        QFETCH(QStringList, messages);
        QFETCH(int, answers);
        QFETCH(bool, closed);
        const auto server = listening();
        Client client(server->port());
        QVERIFY(client.waitOpen());
        // The pause runs the event loop, so the server handles each message before the next is
        // sent.
        for (const QString &message : messages) {
            client.socket.sendTextMessage(message);
            QTest::qWait(50);
        }
        // A close can be waited for, but its absence cannot. The rows that stay open are given 200
        // ms in which a wrong close would show.
        if (closed)
            QTRY_VERIFY_WITH_TIMEOUT(client.closed, 5000);
        else
            QTest::qWait(200);
        QCOMPARE(client.closed, closed);
        QCOMPARE(client.received.size(), answers);
        if (answers > 0) {
            const QJsonObject hello = client.received.first();
            QCOMPARE(hello.value("command").toString(), QStringLiteral("hello"));
            QCOMPARE(hello.value("protocols").toArray(),
                     QJsonArray{QStringLiteral("http://livereload.com/protocols/official-7")});
            QCOMPARE(hello.value("serverName").toString(), QStringLiteral("Mirevale"));
        }
        // Every row that stays open begins with a hello and so counts as one client. A closed
        // client no longer counts, even if it had been greeted.
        QCOMPARE(server->clientCount(), closed ? 0 : 1);
    }

    void http_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("script");
        QTest::newRow("the script") << QByteArray("GET /livereload.js HTTP/1.1\r\nHost: x\r\n\r\n")
                                    << QByteArray("HTTP/1.1 200 OK") << true;
        QTest::newRow("the script with a query")
            << QByteArray("GET /livereload.js?snipver=1&port=35729 HTTP/1.1\r\n\r\n")
            << QByteArray("HTTP/1.1 200 OK") << true;
        // Status 200 with `script` false: the answer to HEAD must not carry the script as its
        // body.
        QTest::newRow("head") << QByteArray("HEAD /livereload.js HTTP/1.1\r\n\r\n")
                              << QByteArray("HTTP/1.1 200 OK") << false;
        QTest::newRow("root") << QByteArray("GET / HTTP/1.1\r\n\r\n")
                              << QByteArray("HTTP/1.1 404 Not Found") << false;
        QTest::newRow("socket path without upgrade")
            << QByteArray("GET /livereload HTTP/1.1\r\n\r\n")
            << QByteArray("HTTP/1.1 404 Not Found") << false;
        QTest::newRow("beside the script")
            << QByteArray("GET /node_modules/livereload-js/package.json HTTP/1.1\r\n\r\n")
            << QByteArray("HTTP/1.1 404 Not Found") << false;
        // The request goes over a plain socket, so the ".." reaches the server unchanged; a
        // browser would have resolved it first.
        QTest::newRow("climbing") << QByteArray("GET /../livereload.js HTTP/1.1\r\n\r\n")
                                  << QByteArray("HTTP/1.1 404 Not Found") << false;
        QTest::newRow("post") << QByteArray("POST /livereload.js HTTP/1.1\r\n\r\n")
                              << QByteArray("HTTP/1.1 405 Method Not Allowed") << false;
        QTest::newRow("lines ending in LF alone")
            << QByteArray("GET /livereload.js HTTP/1.1\nHost: x\n\n")
            << QByteArray("HTTP/1.1 400 Bad Request") << false;
        // The head never reaches its blank line, so the server can only answer on account of the
        // size it has received.
        QTest::newRow("endless head")
            << QByteArray("GET /livereload.js HTTP/1.1\r\nX: " + QByteArray(20000, 'a'))
            << QByteArray("HTTP/1.1 431 Request Header Fields Too Large") << false;
    }
    void http()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        QFETCH(bool, script);
        // The installed script is the reference the served body is compared with byte for byte, so
        // this test needs the npm package in place.
        QFile installed(LiveReloadServer::defaultScriptPath());
        QVERIFY2(installed.open(QIODevice::ReadOnly),
                 "livereload-js is missing: run npm ci in resources/scripts");
        const QByteArray expected = installed.readAll();
        const auto server = listening();

        const QByteArray answer = httpGet(server->port(), request);
        // The line end is part of the comparison, so the whole status line has to match and not
        // just its beginning.
        QVERIFY2(answer.startsWith(QByteArray(status + "\r\n")), answer.left(200).constData());
        const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
        if (script) {
            QVERIFY(answer.contains("Content-Type: application/javascript"));
            QCOMPARE(body, expected);
        } else {
            QVERIFY(!body.contains("LiveReload"));
        }
    }

    // The origins of a developer's pages, and no others.
    void origins_data()
    {
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<bool>("beyondLoopback");
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<bool>("accepted");
        const QStringList none;
        // Browsers send the text "null" as the origin of a page opened from a file.
        QTest::newRow("file page") << QByteArray("null") << false << none << true;
        QTest::newRow("localhost, any port")
            << QByteArray("http://localhost:8080") << false << none << true;
        QTest::newRow("a .localhost name")
            << QByteArray("http://app.localhost:3000") << false << none << true;
        QTest::newRow("loopback address")
            << QByteArray("https://127.0.0.1:4443") << false << none << true;
        QTest::newRow("IPv6 loopback") << QByteArray("http://[::1]:8000") << false << none << true;
        QTest::newRow("extension")
            << QByteArray("chrome-extension://jnihajbhpnppcggbcgedagnkighmdlei") << false << none
            << true;
        QTest::newRow("another site")
            << QByteArray("https://example.com") << false << none << false;
        QTest::newRow("a look-alike of loopback")
            << QByteArray("http://127.0.0.1.example.com") << false << none << false;
        QTest::newRow("a look-alike of localhost")
            << QByteArray("http://localhost.example.com") << false << none << false;
        QTest::newRow("private address on loopback only")
            << QByteArray("http://192.168.1.20:8000") << false << none << false;
        // The same origin as in the row above with only `beyondLoopback` changed, which turns the
        // refusal into acceptance.
        QTest::newRow("private address beyond loopback")
            << QByteArray("http://192.168.1.20:8000") << true << none << true;
        QTest::newRow("10/8 beyond loopback")
            << QByteArray("http://10.2.3.4") << true << none << true;
        QTest::newRow("public address beyond loopback")
            << QByteArray("http://203.0.113.9") << true << none << false;
        // The trailing slash of the listed entry does not matter. A listed origin does stand for
        // its own port only, as the next row shows with 8443.
        QTest::newRow("listed origin") << QByteArray("https://dev.example.com") << false
                                       << QStringList{"https://dev.example.com/"} << true;
        QTest::newRow("listed origin, other port")
            << QByteArray("https://dev.example.com:8443") << false
            << QStringList{"https://dev.example.com"} << false;
        // An entry without a scheme is a host name and matches on any port. The spaces around it
        // are ignored, as they may occur in a list typed by hand.
        QTest::newRow("listed host, any port")
            << QByteArray("http://box.lan:9000") << false << QStringList{" box.lan "} << true;
        QTest::newRow("javascript") << QByteArray("javascript:alert(1)") << false << none << false;
        QTest::newRow("garbage") << QByteArray("\x01\x02") << false << none << false;
    }
    void origins()
    {
        QFETCH(QByteArray, origin);
        QFETCH(bool, beyondLoopback);
        QFETCH(QStringList, allowed);
        QFETCH(bool, accepted);
        QCOMPARE(LiveReloadServer::isAllowedOrigin(origin, beyondLoopback, allowed), accepted);
    }

    // The handshake of a page from elsewhere is refused; the server's list and the
    // preference let others in.
    void handshakeOrigins_data()
    {
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("preference");
        QTest::addColumn<QByteArray>("status");
        // Only the beginning of the status line, since the check uses startsWith(); the wording
        // after 101 is left open.
        const QByteArray open = "HTTP/1.1 101";
        const QByteArray refused = "HTTP/1.1 403 Forbidden";
        QTest::newRow("no origin") << QByteArray() << QString() << QString() << open;
        QTest::newRow("file page") << QByteArray("null") << QString() << QString() << open;
        QTest::newRow("loopback page")
            << QByteArray("http://127.0.0.1:5500") << QString() << QString() << open;
        QTest::newRow("other site")
            << QByteArray("https://example.com") << QString() << QString() << refused;
        QTest::newRow("added origin")
            << QByteArray("http://192.168.1.10:8080") << QStringLiteral("http://192.168.1.10:8080")
            << QString() << open;
        QTest::newRow("preference")
            << QByteArray("https://dev.example.com") << QString()
            << QStringLiteral("http://a.test, https://dev.example.com") << open;
    }
    void handshakeOrigins()
    {
        QFETCH(QByteArray, origin);
        QFETCH(QString, added);
        QFETCH(QString, preference);
        QFETCH(QByteArray, status);
        UserDefaults defaults;
        // Stored before the server is made, so the preference is in place whenever the server
        // comes to read it.
        defaults.setValue(QLatin1String(UserDefaults::LiveReloadOrigins), preference);
        const auto server = listening();
        if (!added.isEmpty())
            server->addAllowedOrigin(added);
        QTcpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(QHostAddress::LocalHost, server->port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(upgradeRequest(origin));
        QByteArray answer;
        QVERIFY(QTest::qWaitFor(
            [&] {
                answer += socket.readAll();
                return answer.contains("\r\n\r\n");
            },
            5000));
        // Removed before the status is checked, because a failing check returns at once and init()
        // does not clear this key.
        defaults.remove(QLatin1String(UserDefaults::LiveReloadOrigins));
        QVERIFY2(answer.startsWith(status), answer.constData());
    }

    // Frames no client of the protocol sends close the connection with their code.
    void hostileFrames_data()
    {
        QTest::addColumn<QByteArray>("frames");
        QTest::addColumn<int>("code");
        // One byte over the limit, the smallest message that has to be refused.
        const QByteArray big(LiveReloadServer::MaxMessageBytes + 1, 'a');
        const QByteArray piece(LiveReloadServer::MaxMessageBytes / 2, 'a');
        // The payload is a valid hello, so the missing mask is all that can cause the 1002, the
        // code for a protocol error.
        QTest::newRow("unmasked") << frame(1, Hello.toUtf8(), true, true) << 1002;
        QTest::newRow("frame too large") << frame(1, big) << 1009;
        // No single frame exceeds the limit; only the sum does. With a limit of 1000 the pieces
        // would add up to 500, 1000 and 1500, so the server has to count across continuation
        // frames to answer 1009.
        QTest::newRow("message too large in pieces")
            << frame(1, piece, false) + frame(0, piece, false) + frame(0, piece) << 1009;
    }
    void hostileFrames()
    {
        QFETCH(QByteArray, frames);
        QFETCH(int, code);
        const auto server = listening();
        RawClient client(server->port());
        QVERIFY(client.open());
        QVERIFY2(client.handshake.startsWith("HTTP/1.1 101"), client.handshake.constData());
        client.socket.write(frames);
        // closeCode() returns once the connection has ended, so the server's count is read after
        // the close.
        QCOMPARE(client.closeCode(), code);
        QCOMPARE(server->clientCount(), 0);
    }

    // A client sending a frame of 1 GB: it is cut off at the frame's header and memory stays
    // where it was.
    void gigabyteFrame()
    {
        const auto server = listening();
        QProcess flood;
        // The sender is a process of its own, so the memory it uses for its data does not count
        // towards this process, whose resident size is being measured. The last argument is the
        // frame size, 1,073,741,824 bytes.
        flood.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(MIREVALE_FIXTURES "/browser/websocket_flood.py"),
                     QString::number(server->port()), QString::number(1LL << 30)});
        QVERIFY(flood.waitForStarted(5000));
        const qint64 before = residentBytes();
        qint64 peak = before;
        // Waiting runs the server's event loop as well, and each check of the condition takes
        // another memory sample.
        QVERIFY(QTest::qWaitFor(
            [&] {
                peak = qMax(peak, residentBytes());
                return flood.state() == QProcess::NotRunning;
            },
            120000));
        const QByteArray said = flood.readAllStandardOutput() + flood.readAllStandardError();
        QVERIFY2(said.contains("close 1009"), said.constData());
        qInfo("resident memory grew by %.1f MB", double(peak - before) / 1e6);
        // The allowed growth is less than a tenth of the announced frame, so a server that
        // buffered the payload would exceed it.
        QVERIFY(peak - before < 100 * 1000 * 1000);
    }

    // Beyond the cap the socket idle longest goes, those without hello first.
    void excessClientsGoOldestIdleFirst()
    {
        const auto server = listening();
        // Four sockets will be opened, so exactly one has to go. The greeted one is the oldest of
        // all, yet `older` is expected to be dropped.
        server->setMaxClients(3);
        Client greeted(server->port());
        QVERIFY(greeted.waitOpen());
        QVERIFY(greeted.hello(*server, 1));
        Client older(server->port());
        QVERIFY(older.waitOpen());
        // Puts a clear gap between the two sockets, so that `older` has been idle measurably
        // longer than `newer`.
        QTest::qWait(20);
        Client newer(server->port());
        QVERIFY(newer.waitOpen());
        Client latest(server->port());
        QVERIFY(latest.waitOpen());
        QTRY_VERIFY_WITH_TIMEOUT(older.closed, 5000);
        // Leaves time for a second, unwanted close to show before the others are checked.
        QTest::qWait(200);
        QVERIFY(!newer.closed && !latest.closed && !greeted.closed);
        QCOMPARE(server->clientCount(), 1);
    }

    // Connections that never send a request: beyond the cap the oldest go, and a page still
    // gets in.
    void idleConnectionsDoNotKeepPagesOut()
    {
        const auto server = listening();
        // Sockets can be neither copied nor moved, so the vector holds pointers to them.
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < 100; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->setProxy(QNetworkProxy::NoProxy);
            idle.back()->connectToHost(QHostAddress::LocalHost, server->port());
            // The server takes them as the event loop runs.
            QTRY_COMPARE_WITH_TIMEOUT(idle.back()->state(), QAbstractSocket::ConnectedState, 5000);
        }
        Client page(server->port());
        QVERIFY(page.waitOpen());
        QVERIFY(page.hello(*server, 1));
        // The first connection has gone while the last is still open, so the server drops the
        // oldest ones and does not clear out all idle connections at once. The cap is left at its
        // default, which has to lie below the number of connections made here.
        QTRY_VERIFY_WITH_TIMEOUT(idle.front()->state() == QAbstractSocket::UnconnectedState, 5000);
        QCOMPARE(idle.back()->state(), QAbstractSocket::ConnectedState);
    }

    // A socket that says no hello goes after the time-out; one that did stays.
    void silentClientsGo()
    {
        const auto server = listening();
        // Set before any client connects, and short enough that the test need not sit through the
        // default time-out.
        server->setHelloTimeout(300);
        Client greeted(server->port());
        QVERIFY(greeted.waitOpen());
        QVERIFY(greeted.hello(*server, 1));
        Client silent(server->port());
        QVERIFY(silent.waitOpen());
        QTRY_VERIFY_WITH_TIMEOUT(silent.closed, 5000);
        // Longer than the 300 ms time-out, so a greeted client wrongly subject to it would be
        // closed by now.
        QTest::qWait(500);
        QVERIFY(!greeted.closed);
        QCOMPARE(server->clientCount(), 1);
    }

    // Every client that said hello is refreshed; one that vanished is dropped and holds
    // up nobody.
    void severalClients()
    {
        const auto server = listening();
        Client first(server->port());
        Client second(server->port());
        Client vanishing(server->port());
        Client silent(server->port()); // never says hello
        for (Client *client : {&first, &second, &vanishing, &silent})
            QVERIFY(client->waitOpen());
        QVERIFY(first.hello(*server, 1));
        QVERIFY(second.hello(*server, 2));
        QVERIFY(vanishing.hello(*server, 3));
        // Created after the three hellos, so the change it waits for is the loss of a client.
        QSignalSpy changed(server.get(), &LiveReloadServer::clientsChanged);
        // abort() drops the connection without a closing handshake, as a page does when its
        // browser dies.
        vanishing.socket.abort();
        QVERIFY(changed.wait(5000));
        QCOMPARE(server->clientCount(), 2);

        QSignalSpy finished(server.get(), &LiveReloadServer::finished);
        server->start(stylesheets({QStringLiteral("css/a.css"), QStringLiteral("css/b.css")}));
        // There is no wait in between: start() has to emit finished() before it returns, without
        // waiting for any page.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(server->refreshedPages(), 2);
        for (Client *client : {&first, &second}) {
            // Three messages: the hello, then one reload for each path in the order given.
            QTRY_COMPARE(client->received.size(), 3);
            QCOMPARE(
                client->received.at(1),
                (QJsonObject{{"command", "reload"}, {"path", "css/a.css"}, {"liveCSS", true}}));
            QCOMPARE(client->received.at(2).value("path").toString(), QStringLiteral("css/b.css"));
        }
        // Gives a stray reload time to reach the client that never said hello.
        QTest::qWait(100);
        QVERIFY(silent.received.isEmpty());
    }

    void reloadCommands_data()
    {
        QTest::addColumn<bool>("stylesheets");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("page") << false << QStringList{"index.html"} << QStringList{"index.html"};
        // One command already reloads the whole page, so only the first path is sent.
        QTest::newRow("page, several paths")
            << false << QStringList{"js/app.js", "js/b.js"} << QStringList{"js/app.js"};
        QTest::newRow("page without path") << false << QStringList{} << QStringList{""};
        // A path that is no stylesheet would reload the page.
        QTest::newRow("stylesheets of no known output")
            << true << QStringList{"css/_vars.scss"} << QStringList{"*.css"};
        QTest::newRow("stylesheets without path") << true << QStringList{} << QStringList{"*.css"};
    }
    void reloadCommands()
    {
        QFETCH(bool, stylesheets);
        QFETCH(QStringList, paths);
        QFETCH(QStringList, sent);
        const auto server = listening();
        Client client(server->port());
        QVERIFY(client.waitOpen());
        QVERIFY(client.hello(*server, 1));
        // The leading :: is needed because the fetched column `stylesheets` hides the helper of
        // the same name. The helper sets the flag to true, so the row's own value is put in
        // afterwards.
        BrowserRefresh refresh = ::stylesheets(paths);
        refresh.stylesheets = stylesheets;
        server->start(refresh);
        // The hello takes the first place in `received`, so reload i is found at i + 1.
        QTRY_COMPARE(client.received.size(), 1 + sent.size());
        for (qsizetype i = 0; i < sent.size(); ++i) {
            const QJsonObject reload = client.received.at(i + 1);
            QCOMPARE(reload.value("path").toString(), sent.at(i));
            QCOMPARE(reload.value("liveCSS").toBool(), stylesheets);
        }
    }

    // The refresher starts the server of the settings; a port in use says so once and
    // leaves the other channels as they were.
    void refresherStartsTheServer()
    {
        UserDefaults defaults;
        // With both browser channels at 0, the report further down names LiveReload alone.
        defaults.setValue(QLatin1String(UserDefaults::ChromeReload), 0);
        defaults.setValue(QLatin1String(UserDefaults::FirefoxReload), 0);
        const quint16 port = quint16(mirevale::testing::freePort());
        // A port of 0 would turn LiveReload off, as the end of this test shows, so a failed search
        // for a free port must not get further.
        QVERIFY(port != 0);
        defaults.setValue(QLatin1String(UserDefaults::LiveReloadPort), port);

        BrowserRefresher refresher;
        QString message;
        QVERIFY2(refresher.startLiveReload(&message), qPrintable(message));
        QVERIFY(refresher.liveReload());
        QCOMPARE(refresher.liveReload()->port(), port);
        Client client(port);
        QVERIFY(client.waitOpen());
        QVERIFY(client.hello(*refresher.liveReload(), 1));

        QSignalSpy refreshed(&refresher, &BrowserRefresher::refreshed);
        refresher.refresh(processing::ReloadStylesheets, {QStringLiteral("a.css")});
        // wait() notices only what is emitted after it is called, so refresh() has to report from
        // the event loop and not before it returns.
        QVERIFY(refreshed.wait(5000));
        QCOMPARE(refreshed.first().first().value<RefreshReport>().text(),
                 QStringLiteral("Refreshed 1 page over LiveReload"));
        QTRY_COMPARE(client.received.size(), 2);

        // 0 turns it off.
        defaults.setValue(QLatin1String(UserDefaults::LiveReloadPort), 0);
        // Turning the server off counts as success. The running server is taken down with it, and
        // its client sees the connection close.
        QVERIFY(refresher.startLiveReload(&message));
        QVERIFY(!refresher.liveReload());
        QTRY_VERIFY(client.closed);
    }

    void startFailures_data()
    {
        QTest::addColumn<QVariant>("address");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("message");
        // The invalid variant means that no address is stored, so the message names the default,
        // 127.0.0.1. The %1 is filled in by the test, as the port is known only then.
        QTest::newRow("port in use")
            << QVariant() << true
            << "LiveReload is off: 127.0.0.1:%1 is in use. Set \"liveReloadPort\" to another "
               "port, or to 0 to turn LiveReload off.";
        QTest::newRow("no address") << QVariant("my laptop") << false
                                    << "LiveReload is off: \"liveReloadAddress\" is my laptop, "
                                       "which is no IP address (127.0.0.1, or 0.0.0.0 for every "
                                       "network).";
        QTest::newRow("not this machine's") << QVariant("192.0.2.1") << false
                                            << "LiveReload is off: cannot listen on 192.0.2.1:%1 (";
    }
    void startFailures()
    {
        QFETCH(QVariant, address);
        QFETCH(bool, taken);
        QFETCH(QString, message);
        UserDefaults defaults;
        defaults.setValue(QLatin1String(UserDefaults::ChromeReload), 0);
        defaults.setValue(QLatin1String(UserDefaults::FirefoxReload), 0);
        if (address.isValid())
            defaults.setValue(QLatin1String(UserDefaults::LiveReloadAddress), address);
        else
            defaults.remove(QLatin1String(UserDefaults::LiveReloadAddress));
        // The second server finds a port and, while it listens, keeps it occupied. For the other
        // rows it is closed again, so the address is left as the reason for the failure.
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost));
        const quint16 port = other.serverPort();
        if (!taken)
            other.close();
        defaults.setValue(QLatin1String(UserDefaults::LiveReloadPort), port);

        BrowserRefresher refresher;
        QString said;
        QVERIFY(!refresher.startLiveReload(&said));
        // arg() is applied only where there is a %1, since QString warns about an argument without
        // a place marker.
        QVERIFY2(
            said.startsWith(message.contains(QLatin1String("%1")) ? message.arg(port) : message),
            qPrintable(said));
        QVERIFY(!refresher.liveReload());
        // The refresh goes on without it.
        QSignalSpy refreshed(&refresher, &BrowserRefresher::refreshed);
        refresher.refresh(processing::ReloadPages);
        QVERIFY(refreshed.wait(5000));
        // Both browser channels are at 0 and LiveReload did not start, so the report still arrives
        // but lists no channels.
        QVERIFY(refreshed.first().first().value<RefreshReport>().channels.isEmpty());
    }
};

QTEST_GUILESS_MAIN(LiveReloadTest)
#include "test_live_reload.moc"
