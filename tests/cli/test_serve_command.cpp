// mirevale serve: a project watched, processed and served, its pages refreshed over the
// LiveReload client that the server puts into them.
#include "model/user_defaults.h"
#include "support/files.h"
#include "support/run_mirevale.h"
#include "support/unreachable_browsers.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <signal.h>

namespace {

using mirevale::model::UserDefaults;
using mirevale::testing::freePort;
using mirevale::testing::readUntil;
using mirevale::testing::startMirevale;
using mirevale::testing::writeFile;

// The whole answer to one request that asks to close.
QByteArray fetch(int port, const QByteArray &path)
{
    // Returns an empty array when no connection is made, so a caller's check on the contents
    // fails, or is tried again where the call sits in a waiting macro.
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(5000))
        return {};
    // Asking the server to close makes the end of the connection the end of the answer, so no
    // length has to be parsed.
    socket.write("GET " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    // Waiting this way keeps the event loop running. After 10 seconds it gives up, and whatever
    // has arrived is returned.
    [[maybe_unused]] const bool closed = QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        10000);
    return answer + socket.readAll();
}

// Serves `site` until stop(); the standard output read as it comes.
struct Serve {
    // Only starts the process; call waitReady() before sending any request.
    explicit Serve(const QStringList &args)
    {
        // Keeps error output out of `out`, so checks such as the one for the closing "Stopped."
        // see standard output alone.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        startMirevale(process, QStringList{QStringLiteral("serve")} + args);
    }
    // A failed check returns from the test at once; the destructor still ends the server then.
    ~Serve() { stop(); }
    bool waitReady() { return readUntil(process, out, "Press Ctrl-C to stop.", 60000); }
    // May be called more than once: after an explicit stop() the destructor finds the process
    // ended and just gets the exit code again.
    int stop()
    {
        if (process.state() == QProcess::NotRunning)
            return process.exitCode();
        ::kill(pid_t(process.processId()), SIGTERM);
        process.waitForFinished(30000);
        // Collects what was printed during shutdown, so `out` is complete only after stop().
        out += process.readAllStandardOutput();
        return process.exitCode();
    }

    QProcess process;
    QByteArray out;
};

} // namespace

// Preferences are the channel between the tests and the servers they start: a test sets a value
// and syncs it, and the server acts on it. A value left behind would carry over into the next
// test.
class TestServeCommand : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        mirevale::testing::makeBrowsersUnreachable();
        UserDefaults defaults;
        // Clears the preview preferences, so each test starts from the defaults, whatever an
        // earlier run left stored.
        for (const char *key : {UserDefaults::PreviewShowErrors, UserDefaults::PreviewPort,
                                UserDefaults::PreviewOpenBrowser, UserDefaults::PreviewHost})
            defaults.remove(QLatin1String(key));
        defaults.sync();
    }

    // A save is processed and its pages told: a stylesheet swapped in place, a script by a
    // reload; a template that fails to render shows its failure in place of the page.
    void servesProcessesAndRefreshes()
    {
        // Declared before the server, so it is destroyed after it: the folder outlives the process
        // that watches it.
        QTemporaryDir dir;
        const QString site = dir.filePath(QStringLiteral("site"));
        writeFile(site + "/index.html",
                  "<html><head><link rel=\"stylesheet\" href=\"css/main.css\"></head>"
                  "<body>home</body></html>");
        writeFile(site + "/css/main.scss", "a { color: red; }\n");
        writeFile(site + "/js/app.js", "window.a = 1;\n");
        writeFile(site + "/page.html.jinja", "<body>{{ 1 + 1 }}</body>\n");
        // Old output, told apart from a fresh rendering by its text. The only edit made to the
        // template below is a broken one, so this file should stay as it is.
        writeFile(site + "/page.html", "<body>stale</body>");
        const int port = freePort();
        Serve serve({site, QStringLiteral("--port"), QString::number(port)});
        QVERIFY(serve.waitReady());
        const QByteArray serving =
            "Serving \"site\" at http://localhost:" + QByteArray::number(port) + '/';
        QVERIFY2(serve.out.contains(serving), serve.out.constData());

        const QByteArray home = fetch(port, "/");
        QVERIFY2(home.startsWith("HTTP/1.1 200 OK"), home.constData());
        // The script goes in just before the closing body tag.
        QVERIFY(home.endsWith("<body>home<script src=\"/livereload.js\"></script></body></html>"));

        // The argument is the origin sent with the handshake, here the address the page itself is
        // served from.
        QWebSocket client(QStringLiteral("http://localhost:%1").arg(port));
        client.setProxy(QNetworkProxy::NoProxy);
        QList<QJsonObject> received;
        connect(&client, &QWebSocket::textMessageReceived, this, [&](const QString &text) {
            received << QJsonDocument::fromJson(text.toUtf8()).object();
        });
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/livereload").arg(port)));
        QTRY_VERIFY_WITH_TIMEOUT(client.isValid(), 10000);
        client.sendTextMessage(QStringLiteral("{\"command\":\"hello\",\"protocols\":[\"http://"
                                              "livereload.com/protocols/official-7\"]}"));
        // The server's reply to the hello is message 0, so refreshes start at index 1.
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 10000);
        mirevale::testing::waitForRest(serve.process, serve.out);

        writeFile(site + "/css/main.scss", "a { color: blue; }\n");
        QTRY_VERIFY_WITH_TIMEOUT(received.size() >= 2, 60000);
        // The path names the stylesheet the page links to, not the main.scss that was saved.
        QCOMPARE(received.at(1).value("path").toString(), QStringLiteral("css/main.css"));
        // Set for a stylesheet that can be swapped without reloading the page.
        QVERIFY(received.at(1).value("liveCSS").toBool());
        QVERIFY(readUntil(serve.process, serve.out, "through the preview server"));
        QVERIFY(fetch(port, "/css/main.css").contains("blue"));

        mirevale::testing::waitForRest(serve.process, serve.out);
        // One save may send more than one message, so the next refresh is awaited relative to this
        // count and not at a fixed index.
        const qsizetype before = received.size();
        writeFile(site + "/index.html", "<html><body>changed</body></html>");
        QTRY_VERIFY_WITH_TIMEOUT(received.size() > before, 60000);
        QCOMPARE(received.last().value("path").toString(), QStringLiteral("index.html"));

        mirevale::testing::waitForRest(serve.process, serve.out);
        // An if without a condition is a syntax error in Jinja, so the rendering must fail.
        writeFile(site + "/page.html.jinja", "<body>{% if %}</body>\n");
        QVERIFY(readUntil(serve.process, serve.out, "\u2718 Jinja page.html.jinja"));
        // The record is stored just after it is printed.
        QByteArray failed;
        // Fetches again until the failure is served. The assignment keeps the last answer, both
        // for the message and for the two checks that follow.
        QTRY_VERIFY2_WITH_TIMEOUT((failed = fetch(port, "/page.html")).startsWith("HTTP/1.1 500"),
                                  failed.constData(), 10000);
        QVERIFY(failed.contains("Jinja could not render page.html.jinja"));
        // The failure page carries the client as well, so a browser showing it can still be told
        // to refresh.
        QVERIFY(failed.contains("<script src=\"/livereload.js\"></script>"));
        // Opted out, the page is the file as it stands.
        UserDefaults().setValue(QLatin1String(UserDefaults::PreviewShowErrors), false);
        // Writes the preference out for the server, which is already running and has to take it up
        // without a restart.
        UserDefaults().sync();
        QTRY_VERIFY_WITH_TIMEOUT(fetch(port, "/page.html").contains("stale"), 5000);
        UserDefaults().remove(QLatin1String(UserDefaults::PreviewShowErrors));
        UserDefaults().sync();

        QCOMPARE(serve.stop(), 0);
        // Checked after stop(), which reads the last lines into `out`.
        QVERIFY(serve.out.endsWith("Stopped.\n"));
    }

    // The project keeps its port from one start to the next; a port in use is said in one
    // line and the next free one taken, and kept.
    void portIsKept()
    {
        QTemporaryDir dir;
        const QString site = dir.filePath(QStringLiteral("kept"));
        writeFile(site + "/index.html", "<body>kept</body>");
        // Three free ports in a row, the first as the preference's starting port.
        int first = 0;
        // The process id spreads the starting points of tests running side by side. Process 1234
        // begins at 21234 and tries 21234 to 21236, then 21237 to 21239, until three ports in a
        // row are free.
        for (int candidate = 20000 + int(QCoreApplication::applicationPid() % 20000); first == 0;
             candidate += 3) {
            // The probes live for one pass only, so their ports are released again before a server
            // needs them.
            QTcpServer probes[3];
            bool free = true;
            // Once one port is taken, `free` stays false and the remaining ones are not tried.
            for (int i = 0; i < 3; ++i)
                free = free && probes[i].listen(QHostAddress::LocalHost, quint16(candidate + i));
            if (free)
                first = candidate;
        }
        UserDefaults().setValue(QLatin1String(UserDefaults::PreviewPort), first);
        UserDefaults().sync();
        const QByteArray at = "Serving \"kept\" at http://localhost:";
        {
            // Each block ends its server before the next begins, so only what was stored can carry
            // the port over.
            Serve serve({site});
            QVERIFY(serve.waitReady());
            QVERIFY2(serve.out.contains(QByteArray(at + QByteArray::number(first) + '/')),
                     serve.out.constData());
        }
        {
            // Holds the port for the whole life of the server below, since it is declared first
            // and so destroyed last.
            QTcpServer other;
            QVERIFY(other.listen(QHostAddress::LocalHost, quint16(first)));
            Serve serve({site});
            QVERIFY(serve.waitReady());
            QVERIFY2(serve.out.contains(QByteArray("Port " + QByteArray::number(first) +
                                                   " is in use; the preview takes " +
                                                   QByteArray::number(first + 1) + '\n')),
                     serve.out.constData());
            // The server really answers on the port it announced.
            QVERIFY(fetch(first + 1, "/").contains("kept"));
        }
        {
            Serve serve({site});
            QVERIFY(serve.waitReady());
            // The first port is free again by now, yet the server stays on the one it moved to:
            // the move was stored, and it outranks the preference.
            QVERIFY2(serve.out.contains(QByteArray(at + QByteArray::number(first + 1) + '/')),
                     serve.out.constData());
        }
        UserDefaults().remove(QLatin1String(UserDefaults::PreviewPort));
    }

    void refusesBadUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        // Ports are 16-bit numbers, so 65535 is the highest.
        QTest::newRow("port out of range") << QStringList{"--port", "70000"} << 2 << "is no port";
        QTest::newRow("port missing") << QStringList{"--port"} << 2 << "--port needs a value";
        QTest::newRow("host not an address")
            << QStringList{"--host", "my laptop"} << 2 << "is no IP address";
        // The same folder twice still counts as two arguments.
        QTest::newRow("two folders") << QStringList{".", "."} << 2 << "serve takes one folder";
        QTest::newRow("no such folder")
            << QStringList{"/nonexistent/site"} << 1 << "no such folder";
    }
    void refusesBadUsage()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, said);
        const mirevale::testing::Run run =
            mirevale::testing::runMirevale(QStringList{QStringLiteral("serve")} + args);
        QCOMPARE(run.status, status);
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
    }
};

// As the servers are separate processes, the test needs only a QCoreApplication for its sockets
// and timers.
QTEST_GUILESS_MAIN(TestServeCommand)
#include "test_serve_command.moc"
