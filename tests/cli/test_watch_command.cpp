/*
 * Runs the watch command as a child process on temporary projects and checks what it prints, its
 * exit status and what it leaves behind. The tests of a running watch lay out a folder, start the
 * process and read its output until the "Press Ctrl-C" line; only then do they save files, remove
 * the folder or send signals, and wait for the exit. Text read on the way is kept in a buffer that
 * later checks search. Cases that must be refused go through runMirevale instead, which returns
 * status and output together.
 */
#include "support/app_data.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/run_mirevale.h"
#include "support/stub_tools.h"
#include "support/unreachable_browsers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/resource.h>

namespace {

using mirevale::testing::pidInFile;
using mirevale::testing::processGone;
using mirevale::testing::readFile;
using mirevale::testing::Run;
using mirevale::testing::runMirevale;
using mirevale::testing::RunOptions;
using mirevale::testing::startMirevale;
using mirevale::testing::writeFile;

// Sets the time limit alone; a caller that also needs an environment adds it to the returned
// options.
RunOptions within(int timeoutMs)
{
    RunOptions options;
    options.timeoutMs = timeoutMs;
    return options;
}

} // namespace

// Qt Test runs the slots in the order they are declared. The command keeps its records in one
// store between tests, except where XDG_DATA_HOME names another, so a test that alters the store
// has to put it back.
class TestWatchCommand : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test. The check for "No browser answered" below
    // depends on it.
    void initTestCase() { mirevale::testing::makeBrowsersUnreachable(); }

    void savedFileIsBuiltUntilTerminated()
    {
        QTemporaryDir dir;
        const QString site = dir.filePath(QStringLiteral("site"));
        writeFile(site + QLatin1String("/css/_colors.scss"), "$c: red;\n");
        writeFile(site + QLatin1String("/css/main.scss"),
                  "@import \"colors\";\na { color: $c; }\n");
        writeFile(site + QLatin1String("/js/app.js"), "window.a = 1;\n");

        QProcess watch;
        // The two channels are checked separately: printed records are looked for in `out`, the
        // filter's diagnostics in `err`.
        watch.setProcessChannelMode(QProcess::SeparateChannels);
        // --verbose: the filter's diagnostics tell when the folder has come to rest.
        startMirevale(watch, {QStringLiteral("watch"), site, QStringLiteral("--verbose")});
        QVERIFY(watch.waitForStarted());
        QByteArray out;
        QByteArray err;
        const auto readUntil = [&](const QByteArray &text) {
            return mirevale::testing::readUntil(watch, out, text);
        };
        // Only this call fills `err`, so a check on `err` sees the diagnostics gathered up to the
        // last rest and nothing later.
        const auto waitForRest = [&] { mirevale::testing::waitForRest(watch, out, &err); };
        QVERIFY(readUntil("Press Ctrl-C to stop."));
        QVERIFY(out.contains("Registered the project \"site\""));
        waitForRest();

        // The saved file is a partial, which Sass does not compile by itself. The build has to
        // reach main.scss, which imports it, and "blue" in main.css shows that the new value was
        // used.
        writeFile(site + QLatin1String("/css/_colors.scss"), "$c: blue;\n");
        QVERIFY(readUntil("Sass css/main.scss: "));
        QVERIFY(readFile(site + QLatin1String("/css/main.css")).contains("blue"));
        // No browser listens here; what the refresh did is said all the same.
        QVERIFY(readUntil("No browser answered"));
        QVERIFY(!out.contains("Refreshing browsers"));

        // A failure is printed too, with where to look.
        waitForRest();
        // A variable without a value is a Sass syntax error, so the build of main.scss fails while
        // the watch goes on.
        writeFile(site + QLatin1String("/css/_colors.scss"), "$c: ;\n");
        QVERIFY(readUntil("\u2718 Sass css/main.scss"));
        // This line stems from the earlier save of "blue": `err` was last filled by the wait
        // before the failing save.
        QVERIFY2(err.contains("Modified path : css/_colors.scss"), err.constData());
        QVERIFY(readUntil("Warnings or errors: see `mirevale logs"));

        ::kill(pid_t(watch.processId()), SIGTERM);
        QVERIFY(watch.waitForFinished(30000));
        // Takes what was still in the pipe when the process ended. Without it the check for
        // "Stopped." would look at text read before the signal.
        out += watch.readAllStandardOutput();
        // A process killed by SIGTERM itself would give CrashExit; NormalExit with 0 shows that
        // the command handled the signal.
        QCOMPARE(watch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(watch.exitCode(), 0);
        QVERIFY(out.endsWith("Stopped.\n"));

        // The records were saved: the logs command finds the error.
        QVERIFY(runMirevale({QStringLiteral("logs"), site}, within(30000))
                    .out.contains(QStringLiteral("css/main.scss")));
    }

    // Started with a low soft limit of open files, it raises it to the hard limit.
    void raisesTheOpenFileLimit()
    {
        struct rlimit own {};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &own), 0);
        // The child starts with a soft limit of 64. With a hard limit no higher than that there
        // would be nothing left to raise.
        if (own.rlim_max <= 64)
            QSKIP("the hard limit of open files is too low to lower");
        QTemporaryDir dir;
        const QString site = dir.filePath(QStringLiteral("site"));
        writeFile(site + QLatin1String("/a.js"), "window.a = 1;\n");
        QProcess watch;
        // Runs in the child between fork and exec, so this test's own limit stays as it was. The
        // hard limit is read first and written back unchanged, since only the soft one is to be
        // low.
        watch.setChildProcessModifier([] {
            struct rlimit low {};
            ::getrlimit(RLIMIT_NOFILE, &low);
            low.rlim_cur = 64;
            ::setrlimit(RLIMIT_NOFILE, &low);
        });
        startMirevale(watch, {QStringLiteral("watch"), site});
        QByteArray out;
        QVERIFY(mirevale::testing::readUntil(watch, out, "Press Ctrl-C to stop."));
        // Read before the signal, because the /proc entry goes away with the process.
        const QByteArray limits =
            readFile(QStringLiteral("/proc/%1/limits").arg(watch.processId()));
        ::kill(pid_t(watch.processId()), SIGTERM);
        QVERIFY(watch.waitForFinished(30000));
        // The line has the form "Max open files 4096 4096 files". After simplified() and split,
        // words 0 to 2 are the name, word 3 is the soft limit and word 4 the hard one. 80 bytes
        // reach past both numbers.
        const QByteArray line = limits.mid(limits.indexOf("Max open files"), 80);
        const QList<QByteArray> words = line.simplified().split(' ');
        QCOMPARE(words.value(3).toULongLong(), quint64(own.rlim_max));
        QCOMPARE(words.value(4).toULongLong(), quint64(own.rlim_max));
    }

    void disabledProjectIsNotWatched()
    {
        QTemporaryDir dir;
        // The message is compared with the path letter by letter, so symbolic links in the
        // temporary folder's path are resolved first.
        const QString site = QFileInfo(dir.path()).canonicalFilePath() + QLatin1String("/off");
        writeFile(site + QLatin1String("/a.less"), "@a: 1;\n");
        for (const QString &step : {QStringLiteral("add"), QStringLiteral("disable")})
            QCOMPARE(runMirevale({step, site}, within(30000)).status, 0);
        const Run run = runMirevale({QStringLiteral("watch"), site}, within(30000));
        QCOMPARE(run.status, 1);
        const QString err = run.err;
        QVERIFY2(err.contains(QStringLiteral("\"off\" (%1) is disabled; enable it with "
                                             "`mirevale enable %1`")
                                  .arg(site)),
                 qPrintable(err));
    }

    // A store that takes no more records ends the watch at the first failed save.
    void storeThatCannotBeWrittenEndsTheWatch()
    {
        QTemporaryDir dir;
        const QString site = dir.filePath(QStringLiteral("unrecorded"));
        writeFile(site + QLatin1String("/a.less"), "@a: 1;\nb { c: @a; }\n");
        QProcess watch;
        startMirevale(watch, {QStringLiteral("watch"), site});
        QByteArray out;
        QVERIFY(mirevale::testing::readUntil(watch, out, "Press Ctrl-C", 30000));
        QTest::qWait(1500); // the first rescan's batch is over
        // The trigger makes each later insert into logs fail with "disk is full". It goes in after
        // the start is over, so that the save below is what meets it and not the first rescan.
        const QString store = mirevale::testing::storeFilePath();
        QVERIFY(mirevale::testing::runSql(
            store, {QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON logs BEGIN "
                                   "SELECT RAISE(ABORT, 'disk is full'); END")}));

        writeFile(site + QLatin1String("/a.less"), "@a: 2;\nb { c: @a; }\n");
        // No signal is sent: the command has to end by itself.
        QVERIFY(watch.waitForFinished(60000));
        QCOMPARE(watch.exitCode(), 1);
        const QByteArray err = watch.readAllStandardError();
        QVERIFY2(err.contains("the store could not be written"), err.constData());
        QVERIFY(err.contains("disk is full"));
        // The system log's diagnostics only with --verbose.
        QVERIFY(!err.contains("Modified path"));
        QVERIFY(!err.contains("Needs Refresh project"));

        // The store outlives this test, and later ones start the command on it again.
        QVERIFY(mirevale::testing::runSql(store, {QStringLiteral("DROP TRIGGER refuse")}));
    }

    // The folder of the only watched project goes away: the command says so and ends.
    void goneFolderEndsTheWatch()
    {
        QTemporaryDir dir;
        const QString site = dir.filePath(QStringLiteral("gone"));
        writeFile(site + QLatin1String("/a.less"), "@a: 1;\n");
        QProcess watch;
        startMirevale(watch, {QStringLiteral("watch"), site});
        QByteArray out;
        QVERIFY(mirevale::testing::readUntil(watch, out, "Press Ctrl-C", 30000));
        // The first rescan may be replacing the settings file right now; its temporary file
        // then stands in the way of the removal once.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(site).removeRecursively(), 10000);
        // Again no signal; the exit status is 1 here, where an ordered stop gives 0.
        QVERIFY(watch.waitForFinished(30000));
        out += watch.readAllStandardOutput();
        QCOMPARE(watch.exitCode(), 1);
        QVERIFY(out.contains("the folder of \"gone\" is gone"));
    }

    // A tool that hangs does not hold the command: a stop signal ends it within moments, the
    // tool and its child killed; a second signal does not even wait for the orderly stop.
    void stopsWhileAToolHangs_data()
    {
        QTest::addColumn<QList<int>>("signals");
        QTest::addColumn<bool>("atOnce"); // exit status 128 + the later signal's number
        QTest::newRow("Ctrl-C") << QList<int>{SIGINT} << false;
        QTest::newRow("SIGTERM") << QList<int>{SIGTERM} << false;
        // Both are sent back to back, and 130 (128 + 2) or 143 (128 + 15) passes.
        QTest::newRow("two in a row") << QList<int>{SIGINT, SIGTERM} << true;
    }

    void stopsWhileAToolHangs()
    {
        QFETCH(QList<int>, signals);
        QFETCH(bool, atOnce);
        const mirevale::testing::StubResources stubs(
            mirevale::testing::StubResources::RecordingStubs,
            mirevale::testing::StubResources::NotCurrent);
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("child.pid"));
        const QString site = dir.filePath(QStringLiteral("site"));
        writeFile(site + QLatin1String("/main.less"), "a { b: c; }\n");
        RunOptions options;
        options.environment = {QStringLiteral("MIREVALE_RESOURCES=") + stubs.folder(),
                               QStringLiteral("MIREVALE_STUB_HANG=") + pidFile};
        QProcess watch;
        startMirevale(watch, {QStringLiteral("watch"), site}, options);
        QByteArray out;
        QVERIFY(mirevale::testing::readUntil(watch, out, "Press Ctrl-C", 30000));
        // Saves until one is routed past the project's own first writes.
        QDeadlineTimer deadline(30000);
        // A pid of 0 means that no tool has started yet. With 1.5 seconds a pass, the deadline
        // allows about 20 saves.
        while (pidInFile(pidFile) == 0 && !deadline.hasExpired()) {
            writeFile(site + QLatin1String("/main.less"), "a { b: d; }\n");
            QTest::qWait(1500);
        }
        const qint64 child = pidInFile(pidFile);
        QVERIFY(child > 0);

        QElapsedTimer clock;
        clock.start();
        for (int signal : signals)
            ::kill(pid_t(watch.processId()), signal);
        // The wait is far longer than the 2 seconds allowed, so a slow stop fails with its
        // measured time.
        QVERIFY(watch.waitForFinished(30000));
        QVERIFY2(clock.elapsed() < 2000, QByteArray::number(clock.elapsed()).constData());
        QCOMPARE(watch.exitStatus(), QProcess::NormalExit);
        // The two may arrive in either order.
        if (atOnce)
            QVERIFY2(watch.exitCode() == 128 + SIGINT || watch.exitCode() == 128 + SIGTERM,
                     QByteArray::number(watch.exitCode()).constData());
        else
            QCOMPARE(watch.exitCode(), 0);
        // The tool's child is not a child of this process and cannot be waited for, so its end is
        // polled.
        QTRY_VERIFY_WITH_TIMEOUT(processGone(child), 2000);
        QVERIFY(!QFile::exists(site + QLatin1String("/main.css")));
    }

    void refusesWhatItCannotWatch_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("missing folder")
            << QStringList{"/nonexistent/site"} << 1 << QByteArray("no such folder");
        // No message is given for this row, so the status decides: 2 for an unknown option,
        // against 1 in the other rows.
        QTest::newRow("option") << QStringList{"--fast"} << 2 << QByteArray();
        QTest::newRow("nothing registered") << QStringList() << 1 << QByteArray("no projects");
    }

    void refusesWhatItCannotWatch()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QByteArray, message);
        const QTemporaryDir data; // a store of its own, with nothing registered
        RunOptions options = within(30000);
        // With the usual store, projects registered by earlier tests would be found and the row
        // without arguments would not be refused.
        options.environment = {QStringLiteral("XDG_DATA_HOME=") + data.path()};
        const Run run = runMirevale(QStringList{"watch"} + args, options);
        QCOMPARE(run.status, status);
        QVERIFY(run.err.contains(QString::fromUtf8(message)));
    }
};

QTEST_GUILESS_MAIN(TestWatchCommand)
#include "test_watch_command.moc"
