/*
 * Runs real system programs through ToolRunner::run and checks the ToolResult for output, exit
 * status, timeout, cancellation and failure to start. A test fills a ToolRequest with program,
 * arguments, input, folder, time limit or cancellation token, and run blocks until the outcome is
 * known. The last tests cover what surrounds a run: finding the tools through ToolPaths and the
 * environment, and the temporary files made for them. Environment overrides have to be in place
 * before the path accessors are called, since the paths are taken at that moment.
 */
#include "helpers/tool_fixture.h"
#include "processing/tools/temporary_run_file.h"
#include "processing/tools/tool_paths.h"
#include "processing/tools/tool_runner.h"
#include "support/processes.h"
#include "support/project_folder.h"
#include "support/scoped_env.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <thread>
#include <vector>

using namespace mirevale::tools;
using namespace std::chrono_literals;

namespace {

// Fields not set here keep their defaults; a test that depends on input, time limit, folder or
// display name sets it afterwards.
ToolRequest request(const QString &program, const QStringList &arguments = {})
{
    ToolRequest r;
    r.program = program;
    r.arguments = arguments;
    return r;
}

using mirevale::testing::processEnds;
using mirevale::testing::ProjectFolder;
using mirevale::testing::ScopedEnvironment;

} // namespace

// A failing check returns from its slot at once, so threads are joined before the first check that
// could fail.
class TestToolRunner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keepsStreamsApartWithExitStatus_data();
    void keepsStreamsApartWithExitStatus();
    void passesArgumentsVerbatim();
    void largeInputAndOutputDoNotDeadlock();
    void toolThatStopsReadingEarly();
    void noInputMeansEmptyInput();
    void runsInWorkingDirectory();
    void runsOnThreadsWithoutEventLoop();
    void stopsHungTool();
    void stopsToolWithTheProcessesItStarted_data();
    void stopsToolWithTheProcessesItStarted();
    void cancelledRequestStartsNothing();
    void statusOfAFailure_data();
    void statusOfAFailure();
    void missingToolNamesItAndHowToInstall_data();
    void missingToolNamesItAndHowToInstall();
    void missingNodeNamesTheDebianPackage();
    void resourceFolderOverrideAndDefault();
    void temporaryRunFilesAreUniquePrivateAndRemoved();
    void temporaryRunFileReportsWhyItCannotBeWritten();
};

void TestToolRunner::keepsStreamsApartWithExitStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("success") << 0;
    QTest::newRow("failure") << 3;
}

void TestToolRunner::keepsStreamsApartWithExitStatus()
{
    QFETCH(int, status);
    // The script writes a different word to each stream and neither ends in a line break, so a
    // mix-up or an added character would show.
    const ToolResult result = ToolRunner::run(
        request(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("printf 'css'; printf 'warning' >&2; exit %1").arg(status)}));
    QVERIFY2(result.started, qPrintable(result.message));
    QCOMPARE(result.exitCode, status);
    QCOMPARE(result.succeeded(), status == 0);
    QCOMPARE(result.standardOutput, QByteArray("css"));
    QCOMPARE(result.standardError, QByteArray("warning"));
    // The line break between the two parts is added by combinedOutput, as the script printed none.
    QCOMPARE(result.combinedOutput(), QByteArray("css\nwarning"));
    QVERIFY(result.message.isNull());
}

void TestToolRunner::passesArgumentsVerbatim()
{
    // No shell between us and the tool: quotes, blanks and metacharacters arrive as given.
    const QStringList arguments{QStringLiteral("a b"), QStringLiteral("$HOME"),
                                QStringLiteral("x;rm -rf y"), QStringLiteral("\"q\""), QString()};
    // printf repeats its format for each argument, which gives one bracketed line apiece. The
    // final [] shows that even a null string is passed on as an empty argument and not dropped.
    const ToolResult result = ToolRunner::run(request(
        QStringLiteral("/usr/bin/printf"), QStringList{QStringLiteral("[%s]\n")} + arguments));
    QVERIFY2(result.succeeded(), test::describe(result).constData());
    QCOMPARE(result.standardOutput, QByteArray("[a b]\n[$HOME]\n[x;rm -rf y]\n[\"q\"]\n[]\n"));
}

void TestToolRunner::largeInputAndOutputDoNotDeadlock()
{
    // Far beyond a pipe's buffer in both directions at once.
    QByteArray input(12 * 1024 * 1024, Qt::Uninitialized);
    // The fixed seed makes the input the same in each run, so a failure can be repeated.
    QRandomGenerator generator(7);
    for (char &c : input)
        c = char('a' + generator.bounded(26));
    ToolRequest r = request(QStringLiteral("/bin/cat"));
    // cat writes while it reads. If the runner sent all the input before reading any output, cat
    // would block on its full output pipe and stop reading, and both sides would wait for each
    // other.
    r.standardInput = input;
    r.timeout = 60s;
    const ToolResult result = ToolRunner::run(r);
    QVERIFY2(result.succeeded(), qPrintable(result.message));
    QCOMPARE(result.standardOutput.size(), input.size());
    // A plain QVERIFY keeps 12 MiB of text out of the failure report; the size is compared first
    // to give a readable hint.
    QVERIFY(result.standardOutput == input);
}

void TestToolRunner::toolThatStopsReadingEarly()
{
    // The rest of the input meets a closed pipe; that must end the feeding, not this process.
    ToolRequest r =
        request(QStringLiteral("/usr/bin/head"), {QStringLiteral("-c"), QStringLiteral("5")});
    // head exits after five bytes, leaving almost 8 MiB unsent. Writing to a pipe without a reader
    // raises SIGPIPE, which by default ends the writing process.
    r.standardInput = QByteArray(8 * 1024 * 1024, 'x');
    r.timeout = 60s;
    const ToolResult result = ToolRunner::run(r);
    // Input the tool did not want is no failure: its exit status alone decides.
    QVERIFY2(result.succeeded(), qPrintable(result.message));
    QCOMPARE(result.standardOutput, QByteArray("xxxxx"));
}

void TestToolRunner::noInputMeansEmptyInput()
{
    // Without a file argument cat ends only at the end of its input. If standard input were left
    // open, the run would last until the time limit and succeeded() would be false.
    ToolRequest r = request(QStringLiteral("/bin/cat"));
    r.timeout = 10s;
    const ToolResult result = ToolRunner::run(r);
    QVERIFY2(result.succeeded(), qPrintable(result.message));
    QVERIFY(result.standardOutput.isEmpty());
}

void TestToolRunner::runsInWorkingDirectory()
{
    ProjectFolder folder;
    // With -P the path is printed with symbolic links resolved, hence the comparison with the
    // canonical path below.
    ToolRequest r = request(QStringLiteral("/bin/pwd"), {QStringLiteral("-P")});
    r.workingDirectory = folder.root();
    const ToolResult result = ToolRunner::run(r);
    QVERIFY2(result.succeeded(), qPrintable(result.message));
    QCOMPARE(test::text(result.standardOutput).trimmed(),
             QFileInfo(folder.root()).canonicalFilePath());

    // The same request now points to a folder that was never created. The run must not start, and
    // the message has to name the folder, since the program itself is fine.
    r.workingDirectory = folder.path(QStringLiteral("gone"));
    const ToolResult missing = ToolRunner::run(r);
    QVERIFY(!missing.started);
    QVERIFY2(missing.message.contains(folder.path(QStringLiteral("gone"))),
             qPrintable(missing.message));
}

void TestToolRunner::runsOnThreadsWithoutEventLoop()
{
    // The way processing uses it: several runs at once on plain threads of a pool.
    constexpr int runs = 6;
    // The vector gets its full size up front. Each thread then writes only its own element and
    // nothing is reallocated, so no lock is needed.
    std::vector<ToolResult> results(runs);
    std::vector<std::thread> threads;
    for (int i = 0; i < runs; ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([i, &results] {
            ToolRequest r = request(QStringLiteral("/bin/cat"));
            // Each run has its own letter, so output that ended up in another run's result would
            // be noticed.
            r.standardInput = QByteArray(512 * 1024, char('a' + i));
            results[i] = ToolRunner::run(r);
        });
    }
    // The results may be read only after all threads have ended. Joining also has to come before
    // the checks: destroying a thread that is still joinable terminates the program.
    for (std::thread &thread : threads)
        thread.join();
    for (int i = 0; i < runs; ++i) {
        QVERIFY2(results[i].succeeded(), qPrintable(results[i].message));
        QVERIFY(results[i].standardOutput == QByteArray(512 * 1024, char('a' + i)));
    }
}

void TestToolRunner::stopsHungTool()
{
    ToolRequest r = request(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    r.timeout = 300ms;
    QElapsedTimer clock;
    clock.start();
    const ToolResult result = ToolRunner::run(r);
    // The bound is generous for slow machines, yet far below the 30 seconds that sleep would take
    // if it were left alone.
    QVERIFY(clock.elapsed() < 10000);
    QVERIFY(result.started);
    QVERIFY(result.timedOut);
    QVERIFY(!result.succeeded());
    // The request has no display name, so the message falls back to the program's path.
    QVERIFY2(result.message.contains(QStringLiteral("/bin/sleep")), qPrintable(result.message));
    QVERIFY2(result.message.contains(QStringLiteral("stopped")), qPrintable(result.message));
}

void TestToolRunner::stopsToolWithTheProcessesItStarted_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("timeout") << false;
    QTest::newRow("cancel") << true;
}

void TestToolRunner::stopsToolWithTheProcessesItStarted()
{
    QFETCH(bool, cancel);
    // A tool that starts a child and waits for it: the child must not outlive the run.
    ProjectFolder folder;
    const QString pidFile = folder.path(QStringLiteral("child.pid"));
    // The argument after the script becomes $0, so the path needs no quoting inside the script
    // text. $! is the process id of the background sleep, and wait keeps the shell alive until the
    // runner stops it.
    ToolRequest r = request(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("sleep 300 & echo $! > \"$0\"; wait"), pidFile});
    r.name = QStringLiteral("Less (lessc)");
    // The cancel row gets a long limit so that the timeout cannot come first. In the other row 400
    // ms leave the shell time to write the pid file.
    r.timeout = cancel ? 60s : 400ms;
    std::thread canceller;
    if (cancel) {
        // The token is copied into the thread, and cancelling the copy must reach the running
        // request, so copies share one state.
        canceller = std::thread([token = r.cancellation] {
            std::this_thread::sleep_for(400ms);
            token.cancel();
        });
    }
    QElapsedTimer clock;
    clock.start();
    const ToolResult result = ToolRunner::run(r);
    const qint64 took = clock.elapsed();
    if (canceller.joinable())
        canceller.join();

    // Either way the stop comes after about 400 ms, which leaves some 1.6 seconds to end the
    // processes and return.
    QVERIFY2(took < 2000, qPrintable(QString::number(took)));
    QVERIFY(result.started);
    QVERIFY(!result.succeeded());
    // Exactly one of the two flags is set, so callers can tell a user's cancel from a tool that
    // hung.
    QCOMPARE(result.cancelled, cancel);
    QCOMPARE(result.timedOut, !cancel);
    QVERIFY2(result.message.startsWith(QStringLiteral("Less (lessc) ")),
             qPrintable(result.message));
    // The limit is given in seconds with its fraction: 400 ms reads as 0.4.
    if (!cancel)
        QVERIFY2(result.message.contains(QStringLiteral("did not finish within 0.4 seconds")),
                 qPrintable(result.message));
    QFile pid(pidFile);
    QVERIFY(pid.open(QIODevice::ReadOnly));
    // echo ends the number with a line break, which is trimmed first. Text that is no number
    // converts to 0, and the next check rejects that.
    const qint64 child = pid.readAll().trimmed().toLongLong();
    QVERIFY(child > 0);
    // Left alone the child would sleep for 300 seconds, so its end shows that stopping the shell
    // also reached its descendants.
    QVERIFY2(processEnds(child), "the tool's child outlived it");
}

void TestToolRunner::cancelledRequestStartsNothing()
{
    ProjectFolder folder;
    ToolRequest r = request(QStringLiteral("/usr/bin/touch"), {folder.path(QStringLiteral("ran"))});
    // The token is cancelled before the run, so the request must be turned down without creating a
    // process.
    r.cancellation.cancel();
    const ToolResult result = ToolRunner::run(r);
    QVERIFY(!result.started);
    QVERIFY(result.cancelled);
    QVERIFY(!result.message.isEmpty());
    // touch would have created this file, so its absence proves that the program did not run.
    QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("ran"))));
}

void TestToolRunner::statusOfAFailure_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("crashed");
    QTest::newRow("exit status") << "exit 3"
                                 << "exited with status 3" << false;
    // $$ is the shell's own process id. SIGKILL cannot be caught, so the shell ends by the signal
    // and has no exit status to report.
    QTest::newRow("signal") << "kill -9 $$"
                            << "was ended by signal 9 (SIGKILL)" << true;
}

void TestToolRunner::statusOfAFailure()
{
    QFETCH(QString, script);
    QFETCH(QString, status);
    QFETCH(bool, crashed);
    ToolRequest r = request(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    r.name = QStringLiteral("Coffee (coffee)");
    const ToolResult result = ToolRunner::run(r);
    QVERIFY(result.started);
    QCOMPARE(result.crashed, crashed);
    QCOMPARE(result.statusText(), status);
    // A signal is news in itself; a plain exit status is left to the caller's wording.
    if (crashed)
        QCOMPARE(result.message, QStringLiteral("Coffee (coffee) ") + status + QLatin1Char('.'));
    else
        QVERIFY(result.message.isNull());
}

void TestToolRunner::missingToolNamesItAndHowToInstall_data()
{
    QTest::addColumn<QString>("resources");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("installedHint"); // for users of an installed application

    const QString fixtures = QStringLiteral(MIREVALE_FIXTURES "/tools/resources");
    // A resource folder whose node_modules were never installed: the tool entries dangle.
    QTest::newRow("node tool not installed")
        << fixtures << QStringLiteral("node") << QStringList{QStringLiteral("lessc")}
        << fixtures + QStringLiteral("/scripts/less/bin/lessc") << QStringLiteral("npm ci")
        << QStringLiteral("Reinstall Mirevale: its resource folder ") + fixtures;
    QTest::newRow("direct tool missing")
        << fixtures << QStringLiteral("scss") << QStringList{}
        << fixtures + QStringLiteral("/scripts/sass/bin/scss") << QStringLiteral("make deps")
        << QStringLiteral("Reinstall Mirevale");
    // The empty resource folder leaves the environment alone. This file is present but lacks the
    // execute permission, so the advice is about that and not about installing packages.
    QTest::newRow("not executable")
        << QString() << QStringLiteral(MIREVALE_FIXTURES "/tools/not-executable") << QStringList{}
        << QStringLiteral(MIREVALE_FIXTURES "/tools/not-executable") << QStringLiteral("executable")
        << QStringLiteral("installed and executable");
}

void TestToolRunner::missingToolNamesItAndHowToInstall()
{
    QFETCH(QString, resources);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    QFETCH(QString, hint);
    QFETCH(QString, installedHint);

    // The optional lets a row do without an override, and when there is one it lasts to the end of
    // the test, beyond the if statement that sets it.
    std::optional<ScopedEnvironment> env;
    if (!resources.isEmpty())
        env.emplace("MIREVALE_RESOURCES", resources.toUtf8());
    // Symbolic names stand for the accessors, so that they are taken under the fixture folder.
    ToolRequest r;
    if (program == QLatin1String("node"))
        r = ToolRunner::nodeRequest(ToolPaths::lessc(), {QStringLiteral("x.less")});
    else if (program == QLatin1String("scss"))
        r = request(ToolPaths::scss());
    else
        r = request(program, arguments);

    const ToolResult result = ToolRunner::run(r);
    QVERIFY(!result.started);
    QVERIFY(!result.succeeded());
    // One message has to carry all three parts: the missing path, the advice for a source checkout
    // and the advice for an installed application.
    QVERIFY2(result.message.contains(named), qPrintable(result.message));
    QVERIFY2(result.message.contains(hint), qPrintable(result.message));
    QVERIFY2(result.message.contains(installedHint), qPrintable(result.message));
}

void TestToolRunner::missingNodeNamesTheDebianPackage()
{
    ProjectFolder empty;
    // The search path consists of one empty folder, so no node program can be found through it.
    const ScopedEnvironment path("PATH", empty.root().toUtf8());
    // Node is needed in two ways here: started explicitly with a script, and behind a tool that is
    // requested by its own path. Both must lead to the same advice.
    for (const ToolRequest &r :
         {ToolRunner::nodeRequest(ToolPaths::lessc(), {}), request(ToolPaths::sass())}) {
        const ToolResult result = ToolRunner::run(r);
        QVERIFY(!result.started);
        QVERIFY2(result.message.contains(QStringLiteral("node")), qPrintable(result.message));
        QVERIFY2(result.message.contains(QStringLiteral("nodejs")), qPrintable(result.message));
    }
}

void TestToolRunner::resourceFolderOverrideAndDefault()
{
    {
        // The slash at the end must be dropped, or the paths built from the folder would contain a
        // double slash.
        const ScopedEnvironment env("MIREVALE_RESOURCES", "/opt/elsewhere/res/");
        QCOMPARE(ToolPaths::resourceFolder(), QStringLiteral("/opt/elsewhere/res"));
        QCOMPARE(ToolPaths::lessc(), QStringLiteral("/opt/elsewhere/res/scripts/less/bin/lessc"));
        QCOMPARE(ToolPaths::uglifyOptions(), QStringLiteral("/opt/elsewhere/res/uglify.json"));
    }
    {
        // An empty override does not count as a folder; the default lies beside the executable.
        const ScopedEnvironment env("MIREVALE_RESOURCES", QByteArray());
        QCOMPARE(ToolPaths::resourceFolder(),
                 QCoreApplication::applicationDirPath() + QStringLiteral("/resources"));
    }
}

void TestToolRunner::temporaryRunFilesAreUniquePrivateAndRemoved()
{
    // Both files below share this prefix and the suffix, so what makes their names differ has to
    // come from TemporaryRunFile itself.
    const QString prefix = QStringLiteral("jshint-00000000-0000-0000-0000-000000000000-");
    QString firstPath;
    {
        TemporaryRunFile first(prefix, QStringLiteral(".json"));
        TemporaryRunFile second(prefix, QStringLiteral(".json"));
        // There is no path until write has succeeded, so callers must write first and ask for the
        // path afterwards.
        QVERIFY(first.path().isNull());
        QVERIFY2(first.write("{\"a\":true}"), qPrintable(first.errorString()));
        QVERIFY2(second.write("{\"b\":true}"), qPrintable(second.errorString()));
        // The path is copied out because the object is gone when the removal is checked.
        firstPath = first.path();
        QVERIFY(firstPath != second.path());
        QVERIFY(QFileInfo(firstPath).fileName().startsWith(prefix));
        QVERIFY(firstPath.endsWith(QStringLiteral(".json")));
        QCOMPARE(QFileInfo(firstPath).absolutePath(),
                 QFileInfo(QDir::tempPath()).absoluteFilePath());
        // The mask keeps only the read rights of group and others; an empty result means that
        // neither can read the file.
        QCOMPARE(QFileInfo(firstPath).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());

        QFile check(firstPath);
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), QByteArray("{\"a\":true}"));
    }
    // Leaving the block destroyed both objects, and that removes the file. A TemporaryRunFile must
    // therefore outlive the tool run that reads it.
    QVERIFY(!QFileInfo::exists(firstPath));
}

void TestToolRunner::temporaryRunFileReportsWhyItCannotBeWritten()
{
    ProjectFolder folder;
    // On Unix, Qt takes the temporary folder from TMPDIR. This one is never created, so the file
    // cannot be opened.
    const ScopedEnvironment tmp("TMPDIR", folder.path(QStringLiteral("missing")).toUtf8());
    TemporaryRunFile file(QStringLiteral("jshint-"), QStringLiteral(".json"));
    QVERIFY(!file.write("{}"));
    // The path stays null after a failed write, so no tool can be handed the name of a file that
    // is not there.
    QVERIFY(file.path().isNull());
    QVERIFY(!file.errorString().isEmpty());
}

// This main creates a QCoreApplication, which applicationDirPath needs, and does without a
// display.
QTEST_GUILESS_MAIN(TestToolRunner)
#include "test_tool_runner.moc"
