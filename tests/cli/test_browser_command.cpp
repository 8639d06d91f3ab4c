// `mirevale browser` as a process, with a wrapper in place of the browser that records its
// command line and runs the real one headless.
#include "model/user_defaults.h"
#include "support/files.h"
#include "support/run_mirevale.h"
#include "support/unreachable_browsers.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

using mirevale::model::UserDefaults;

namespace {

using mirevale::testing::Run;

// Runs the command to its end with "browser" put before the arguments, so that {"chrome", url}
// becomes `browser chrome url`. The limit is 60 seconds.
Run runCommand(const QStringList &args)
{
    mirevale::testing::RunOptions options;
    options.timeoutMs = 60000;
    return mirevale::testing::runMirevale(QStringList{QStringLiteral("browser")} + args, options);
}

using mirevale::testing::freePort;

// Asks with SIGTERM, then probes with signal 0, which delivers nothing and fails once the process
// is gone. If it still exists after 10 seconds, SIGKILL ends it.
void stopProcess(qint64 pid)
{
    ::kill(pid_t(pid), SIGTERM);
    if (!QTest::qWaitFor([pid] { return ::kill(pid_t(pid), 0) != 0; }, 10000))
        ::kill(pid_t(pid), SIGKILL);
}

} // namespace

// The tests talk to the wrapper through one file, "args" in the temporary folder: the script
// writes it, recordedArguments() reads it, and init() deletes it so that no test sees what an
// earlier one recorded.
class BrowserCommandTest : public QObject {
    Q_OBJECT

private:
    // A wrapper script standing in for the browser; an empty real path gives one that
    // only records its arguments.
    QString writeWrapper(const QString &real, const QStringList &extra)
    {
        const QString path = m_dir.filePath(QStringLiteral("browser.sh"));
        // Recording comes first because exec replaces the shell and nothing after it would run.
        // exec also keeps the process id, so stopping the process that was started as the script
        // stops the browser. Only "$@" is recorded, not the extra options: with --headless as
        // extra and a URL as argument, the browser gets both and the file holds the URL alone. The
        // extra options go in unquoted, so each has to be a single shell word.
        QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" +
                            m_dir.filePath(QStringLiteral("args")).toUtf8() + "'\n";
        if (!real.isEmpty())
            script += "exec '" + real.toUtf8() + "' " + extra.join(QLatin1Char(' ')).toUtf8() +
                      " \"$@\"\n";
        // An empty path tells the caller that the script could not be written.
        return mirevale::testing::writeExecutable(path, script) ? path : QString();
    }
    QStringList recordedArguments()
    {
        // One argument per line. Started without arguments, printf still writes one empty line,
        // which is skipped, so that case gives an empty list, as does a missing file.
        return QString::fromUtf8(
                   mirevale::testing::readFile(m_dir.filePath(QStringLiteral("args"))))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir m_dir;

private Q_SLOTS:
    // Runs before every test function and every data row. The command is a process of its own, so
    // the settings are synced before it starts; the tests do the same after setting theirs.
    void init()
    {
        QFile::remove(m_dir.filePath(QStringLiteral("args")));
        UserDefaults defaults;
        defaults.remove(QLatin1String(UserDefaults::ChromePath));
        defaults.remove(QLatin1String(UserDefaults::FirefoxPath));
        defaults.sync();
    }

    // Each row has to be refused from its arguments alone: too few, an unknown name, an option
    // where the URL belongs, and one argument too many.
    void badUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no browser") << QStringList{};
        QTest::newRow("unknown browser") << QStringList{"opera"};
        QTest::newRow("url as an option") << QStringList{"chrome", "--headless"};
        QTest::newRow("too many") << QStringList{"chrome", "a", "b"};
    }
    void badUsage()
    {
        QFETCH(QStringList, args);
        const Run run = runCommand(args);
        // Status 2 stands for wrong usage; the tests below expect 1 when the arguments are right
        // but the browser cannot be started.
        QCOMPARE(run.status, 2);
        QVERIFY(!run.err.isEmpty());
    }

    void pathSettingNotExecutable()
    {
        UserDefaults defaults;
        // Nothing creates this file, so the setting points at a path that does not exist. The
        // error has to name the setting, which is what a user would correct.
        defaults.setValue(QLatin1String(UserDefaults::ChromePath),
                          m_dir.filePath(QStringLiteral("missing")));
        defaults.sync();
        const Run run = runCommand({QStringLiteral("chrome")});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains(QLatin1String("chromePath")), qPrintable(run.err));
    }

    void portTaken()
    {
        QTcpServer server;
        // Without a port given, the system picks a free one. The server lives until the test
        // returns, so the port is taken for the whole run of the command.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        UserDefaults defaults;
        defaults.setValue(QLatin1String(UserDefaults::FirefoxPort), server.serverPort());
        defaults.setValue(QLatin1String(UserDefaults::FirefoxPath), writeWrapper({}, {}));
        defaults.sync();
        const Run run = runCommand({QStringLiteral("firefox")});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains(QLatin1String("already listens")), qPrintable(run.err));
        // The wrapper would have recorded its arguments had it been started, even with none of
        // them matching; an empty list shows that the command gave up before starting it.
        QVERIFY(recordedArguments().isEmpty());
    }

    // The first column is the name given to the command, the second the program looked up on PATH;
    // a row whose program is not installed is skipped.
    void startsBrowser_data()
    {
        QTest::addColumn<QString>("browser");
        QTest::addColumn<QString>("executable");
        QTest::newRow("chrome") << "chrome"
                                << "chromium";
        QTest::newRow("firefox") << "firefox"
                                 << "firefox-esr";
    }
    void startsBrowser()
    {
        QFETCH(QString, browser);
        QFETCH(QString, executable);
        const QString real = QStandardPaths::findExecutable(executable);
        if (real.isEmpty())
            QSKIP(qPrintable(executable + QLatin1String(" is not installed")));
        const bool chrome = browser == QLatin1String("chrome");
        const int port = freePort();
        UserDefaults defaults;
        defaults.setValue(
            QLatin1String(chrome ? UserDefaults::ChromePort : UserDefaults::FirefoxPort), port);
        // The headless options go into the wrapper rather than the command line under test, so the
        // browser needs no display and the recorded arguments stay those of the command.
        defaults.setValue(
            QLatin1String(chrome ? UserDefaults::ChromePath : UserDefaults::FirefoxPath),
            writeWrapper(real, chrome ? QStringList{"--headless", "--disable-gpu"}
                                      : QStringList{"--headless"}));
        defaults.sync();
        const QString url =
            QUrl::fromLocalFile(QStringLiteral(MIREVALE_FIXTURES "/browser/page.html")).toString();

        const Run run = runCommand({browser, url});
        const QRegularExpressionMatch pid =
            QRegularExpression(QStringLiteral("process (\\d+)")).match(run.out + run.err);
        // Set up before the first check, because a failing QVERIFY returns from the function at
        // once and the browser, which outlives the command, would be left running.
        const auto cleanup = qScopeGuard([&] {
            if (pid.hasMatch())
                stopProcess(pid.captured(1).toLongLong());
        });
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QVERIFY(pid.hasMatch());

        const QString profile =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
            QLatin1String("/com.ondrik.mirevale/browser-profiles/") + browser;
        QVERIFY(QFileInfo(profile).isDir());
        const QStringList args = recordedArguments();
        // The URL comes last. value() gives an empty string for an index out of range, so an empty
        // recording fails the comparison instead of stopping on an assertion.
        QCOMPARE(args.value(args.size() - 1), url);
        if (chrome) {
            QVERIFY(args.contains(QStringLiteral("--remote-debugging-port=%1").arg(port)));
            QVERIFY(args.contains(QStringLiteral("--user-data-dir=") + profile));
            // Checked both ways: Chromium refuses to run as root with its sandbox, so the option
            // has to be there for root and absent for everyone else.
            QCOMPARE(args.contains(QStringLiteral("--no-sandbox")), geteuid() == 0);
            // The page asked for is open, seen through the debugging port.
            QNetworkAccessManager network;
            // The request goes to this machine, and a proxy set in the environment must not catch
            // it.
            network.setProxy(QNetworkProxy::NoProxy);
            QString list;
            // The browser may not listen yet, so the whole lambda is repeated until the list names
            // the page or 10 seconds pass. A request without an answer is aborted after 5 seconds;
            // what it had read so far is tested like any other reply.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    QNetworkReply *reply = network.get(QNetworkRequest(
                        QUrl(QStringLiteral("http://127.0.0.1:%1/json/list").arg(port))));
                    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 5000))
                        reply->abort();
                    list = QString::fromUtf8(reply->readAll());
                    delete reply;
                    return list.contains(url);
                }(),
                10000);
        } else {
            // Here the option and its value are two arguments, unlike the joined form above, so
            // the value is looked up one place after the option. The index is checked first, since
            // -1 + 1 would silently read the first argument.
            const qsizetype at = args.indexOf(QStringLiteral("--remote-debugging-port"));
            QVERIFY(at >= 0);
            QCOMPARE(args.value(at + 1), QString::number(port));
            QCOMPARE(args.value(args.indexOf(QStringLiteral("--profile")) + 1), profile);
            QVERIFY(QFileInfo::exists(profile + QLatin1String("/user.js")));
        }
    }
};

// A core application without a GUI is enough: its event loop serves the waits and the network
// request, and no display is needed.
QTEST_GUILESS_MAIN(BrowserCommandTest)
#include "test_browser_command.moc"
