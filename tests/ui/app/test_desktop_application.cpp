/*
 * Checks how the desktop application claims its single instance, carries out commands sent to it
 * from the command line, and quits. Several tests run the application inside the test process
 * through DesktopFixture and start the real executable beside it; others start only executables
 * and watch them from outside. An in-process application must have claimed the instance before a
 * child is started, or the child would find nobody to hand its request to. Message box answers are
 * queued before the step that asks, and the questions are read back afterwards.
 */
#include "support/run_mirevale.h"
#include "ui/desktop_fixture.h"

#include "cli/command.h"

#include "shell/headless_session.h"
#include "shell/instance_channel.h"
#include "store/group.h"
#include "store/project_record.h"
#include "ui/project/project_window_controller.h"

#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace mirevale;
using ui::MessageBox;
using ui::testing::DesktopFixture;

namespace {

// The command line as the user runs it: the real executable, in this test's folders.
using mirevale::testing::Run;

// Runs the executable beside an application living in this process. A wait that blocked would
// leave both sides stuck: the child waiting for its answer, the application unable to give one
// until this call returned.
Run runMirevale(const QStringList &args)
{
    mirevale::testing::RunOptions options;
    // The application answers from this test's event loop, so wait by spinning it.
    options.spinEventLoop = true;
    options.timeoutMs = 60000;
    return mirevale::testing::runMirevale(args, options);
}

// What the executable hands the application: the command line's own commands.
ui::CommandRunner commandLine()
{
    // Output goes to the streams the caller passes in, so a forwarded command's text can travel
    // back to the process that asked. The cast on the unknown-name path gives both returns the
    // type int, which the lambda's deduced return type needs.
    return [](const QString &name, const QStringList &args, QTextStream &out, QTextStream &err) {
        const cli::Command *command = cli::CommandRegistry::find(name);
        if (!command)
            return int(cli::ExitUsage);
        cli::CommandContext context{out, err};
        return command->run(args, context);
    };
}

// Accepts whatever it is given, writes nothing and reports success; for tests that forward no
// command.
ui::CommandRunner noCommands()
{
    return [](const QString &, const QStringList &, QTextStream &, QTextStream &) { return 0; };
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table, and the slot of
// the same name without the suffix then runs once per row. The class holds no members, so nothing
// passes between tests through it.
class TestDesktopApplication : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutADisplayItSaysSo()
    {
        mirevale::testing::RunOptions options;
        // The platform variable belongs with the two display variables: a platform such as
        // offscreen named there would let Qt start without a display.
        options.environment = {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("DISPLAY"),
                               QStringLiteral("WAYLAND_DISPLAY")};
        options.timeoutMs = 30000;
        const Run run = mirevale::testing::runMirevale({}, options);
        QCOMPARE(run.status, 1);
        QVERIFY(run.err.contains(QStringLiteral("no display to open the windows on")));
    }

    void aSecondStartBringsTheWindowBack()
    {
        DesktopFixture f;
        QVERIFY(f.app().claimInstance());
        f.start();
        f.window()->hide();
        const Run second = runMirevale({});
        QCOMPARE(second.status, 0);
        // The child can end before this process has shown the window, so the state is polled, not
        // read once.
        QTRY_VERIFY(f.window()->isVisible());
        // With a window visible it only raises it.
        QVERIFY(!f.app().applicationShouldHandleReopen());
        QVERIFY(f.window()->isVisible());
    }

    void oneInstancePerStore()
    {
        DesktopFixture f;
        QVERIFY(f.app().claimInstance());
        shell::InstanceServer other;
        // The refused attempt must also leave the first server reachable, which the next check
        // confirms.
        QVERIFY(!other.listen());
        QVERIFY(shell::InstanceClient::isRunning());
    }

    void aStaleSocketIsTakenOver()
    {
        mirevale::testing::resetApplicationState();
        const QString path = shell::instanceSocketPath();
        // bind() fails when the path already exists, so a leftover file has to go first.
        QFile::remove(path);
        // What a crashed run leaves: a bound socket file nobody listens on.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        qstrncpy(address.sun_path, native.constData(), sizeof address.sun_path);
        // Binding creates the file and closing the descriptor does not delete it. As listen() is
        // never called, a later connection is refused although the file exists; that is the state
        // the two checks below establish.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(fd);
        QVERIFY(QFile::exists(path));
        QVERIFY(!shell::InstanceClient::isRunning());

        DesktopFixture f;
        QVERIFY(f.app().claimInstance());
        QVERIFY(shell::InstanceClient::isRunning());
    }

    void listCommandsAreCarriedOutByTheRunningApplication()
    {
        // With the real command table behind it, the application does the work in this process
        // while the child only prints the result. That lets the test compare the child's output
        // with the live objects here.
        DesktopFixture f(commandLine());
        QVERIFY(f.app().claimInstance());
        f.start();
        const QString site = f.folder(QStringLiteral("site"));

        Run run = runMirevale(
            {QStringLiteral("add"), site, QStringLiteral("--group"), QStringLiteral("Work")});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.out, QStringLiteral("Added \"site\" to group \"Work\"\n"));
        QCOMPARE(run.status, 0);
        // The window's list follows at once, and the project is watched; the group the
        // command made is not opened for renaming.
        QCOMPARE(f.model()->rowCount(), 1);
        QVERIFY(!f.view()->findChild<QLineEdit *>());
        store::Project *record = f.list().projects().value(0);
        QVERIFY(record);
        QVERIFY(f.delegate().watch().watcher(f.list().modelProject(record)));

        // Fetched before the rename, so the title check below shows that an existing window
        // follows a change made from the command line.
        ui::ProjectWindowController *window = f.app().windows().windowForRecord(record, true);
        run = runMirevale({QStringLiteral("rename"), site, QStringLiteral("Shop")});
        QCOMPARE(run.out, QStringLiteral("Renamed \"site\" to \"Shop\"\n"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Shop (Work)"));

        // The project is now addressed by its new name, where the rename above used the folder
        // path.
        run = runMirevale({QStringLiteral("disable"), QStringLiteral("Shop")});
        QCOMPARE(run.status, 0);
        QVERIFY(!record->enabled());

        // Errors and usage come back as the command line prints them.
        run = runMirevale({QStringLiteral("enable"), QStringLiteral("nothing")});
        // Status 1 means the command was understood but failed; leaving out the arguments, as in
        // the next run, gives 2 and the usage text.
        QCOMPARE(run.status, 1);
        QCOMPARE(run.err, QStringLiteral("mirevale: no project \"nothing\"\n"));
        run = runMirevale({QStringLiteral("rename")});
        QCOMPARE(run.status, 2);
        QVERIFY(run.err.startsWith(QStringLiteral("Usage: mirevale rename")));

        // Watching beside the application would process each save twice.
        run = runMirevale({QStringLiteral("watch")});
        QCOMPARE(run.status, 1);
        QVERIFY(run.err.contains(QStringLiteral("desktop application is running")));

        // A QPointer turns null when its object is destroyed. The final check polls it because the
        // window may be deleted only after the command has returned.
        QPointer<ui::ProjectWindowController> guard(window);
        run = runMirevale({QStringLiteral("remove"), QStringLiteral("Shop")});
        QCOMPARE(run.status, 0);
        QVERIFY(f.list().projects().isEmpty());
        QTRY_VERIFY(!guard);
    }

    // The application started without its store (the data folder is a file): each list
    // command handed to it says so and changes nothing.
    void forwardedCommandsWithoutAStoreSaySo_data()
    {
        // SITE is a placeholder: the rows are built before the test's fixture exists, so the real
        // folder is filled in by the test itself.
        QTest::addColumn<QStringList>("args");
        QTest::newRow("add") << QStringList{"add", "SITE"};
        QTest::newRow("remove") << QStringList{"remove", "SITE"};
        QTest::newRow("enable") << QStringList{"enable", "SITE"};
        QTest::newRow("rename") << QStringList{"rename", "SITE", "Shop"};
    }

    void forwardedCommandsWithoutAStoreSaySo()
    {
        QFETCH(QStringList, args);
        DesktopFixture f(commandLine());
        // Must come before start(): with a plain file where the data folder belongs, the store
        // cannot be opened, and the null context below confirms it.
        QVERIFY(mirevale::testing::writeFile(shell::AppDelegate::applicationFilesDirectory()));
        QVERIFY(f.app().claimInstance());
        f.start();
        QVERIFY(!f.delegate().managedObjectContext());
        // Discards whatever was asked during the start, so the last check counts only questions
        // raised by the forwarded command.
        MessageBox::takeQuestions();
        args.replaceInStrings(QStringLiteral("SITE"), f.folder(QStringLiteral("site")));

        const Run run = runMirevale(args);
        QCOMPARE(run.status, 1);
        QCOMPARE(run.err, QStringLiteral("mirevale: the running application has no store open "
                                         "(its data file could not be opened); nothing was "
                                         "changed\n"));
        QCOMPARE(run.out, QString());
        QVERIFY(f.list().projects().isEmpty());
        // Said once, on the command line: no alert comes up in the application for it.
        QVERIFY(MessageBox::takeQuestions().isEmpty());
    }

    void quitAfterAFailedSave_data()
    {
        // The answer is a button's position in the second question: 0 is "Quit anyway", 1 is
        // "Cancel".
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("quits");
        QTest::newRow("Quit anyway") << 0 << true;
        QTest::newRow("Cancel") << 1 << false;
    }

    void quitAfterAFailedSave()
    {
        QFETCH(int, answer);
        QFETCH(bool, quits);
        DesktopFixture f(noCommands());
        f.start();
        store::Group *work = f.list().addGroup(QStringLiteral("Work"));
        f.view()->commitPendingEdit();
        store::Project *site = f.addProject(QStringLiteral("site"), work);
        model::Project *project = f.list().modelProject(site);
        QSignalSpy terminated(&f.app(), &ui::DesktopApplication::terminated);

        // An unsaved change the store will refuse.
        site->setName(QStringLiteral("renamed"));
        // Dropped only after the project has been added and renamed, so that the save made while
        // quitting is the one that fails.
        QVERIFY(mirevale::testing::dropTable(QStringLiteral("projects")));
        MessageBox::answerNext(0); // the error itself
        // Answers are used up in the order they are queued, so this one goes to the question about
        // quitting.
        MessageBox::answerNext(answer);
        f.window()->action("quit")->trigger();
        // The quit runs once the menu's click is done: it deletes the project windows, and
        // the item may be in one of their menus.
        QCOMPARE(terminated.size(), 0);
        QCoreApplication::processEvents();
        const QList<MessageBox::Question> asked = MessageBox::takeQuestions();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(1).text, QLatin1String(shell::AppDelegate::QuitAnywayMessage));
        QCOMPARE(asked.at(1).informativeText,
                 QLatin1String(shell::AppDelegate::QuitAnywayInformation));
        QCOMPARE(asked.at(1).buttons, (QStringList{"Quit anyway", "Cancel"}));
        // Answer 0 must give exactly one signal, answer 1 none.
        QCOMPARE(terminated.size(), quits ? 1 : 0);
        if (!quits) {
            // Still running, and still watching.
            QVERIFY(f.window()->isVisible());
            QVERIFY(f.delegate().watch().watcher(project)->isMonitoring());
        }
    }

    void quittingWithNothingUnsavedAsksNothing()
    {
        DesktopFixture f(noCommands());
        f.start();
        QSignalSpy terminated(&f.app(), &ui::DesktopApplication::terminated);
        // Called directly, terminate() has emitted its signal by the time it returns; no events
        // need processing as they do after the menu item.
        QVERIFY(f.app().terminate());
        QCOMPARE(terminated.size(), 1);
        QVERIFY(MessageBox::takeQuestions().isEmpty());
    }

    void sigtermRunsTheQuitSequence()
    {
        mirevale::testing::resetApplicationState();
        QProcess application;
        mirevale::testing::startMirevale(application, {});
        QVERIFY(application.waitForStarted());
        // A signal sent sooner could arrive before the application is ready to handle it.
        QTRY_VERIFY_WITH_TIMEOUT(shell::InstanceClient::isRunning(), 30000);
        application.terminate();
        QVERIFY(application.waitForFinished(30000));
        // A process killed by the signal itself would be reported as CrashExit, so a normal exit
        // with code 0 shows that the application handled it and ended on its own.
        QCOMPARE(application.exitStatus(), QProcess::NormalExit);
        QCOMPARE(application.exitCode(), 0);
        QVERIFY(!shell::InstanceClient::isRunning());
    }

    // Two starts at the same instant: one becomes the application, the other hands over
    // and ends.
    void twoStartsAtOnceMakeOneApplication()
    {
        mirevale::testing::resetApplicationState();
        QProcess first;
        QProcess second;
        mirevale::testing::startMirevale(first, {});
        // Started without waiting for the first, so that the two really overlap.
        mirevale::testing::startMirevale(second, {});
        QVERIFY(first.waitForStarted() && second.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            first.state() == QProcess::NotRunning || second.state() == QProcess::NotRunning, 60000);
        // Either process may win, so the roles are assigned from the outcome. Had both ended,
        // `first` would count as the ended one and the check that the other still runs would fail.
        QProcess &ended = first.state() == QProcess::NotRunning ? first : second;
        QProcess &running = &ended == &first ? second : first;
        QCOMPARE(ended.exitStatus(), QProcess::NormalExit);
        QCOMPARE(ended.exitCode(), 0);
        // Gives the survivor time to exit too, should it wrongly do so, and lets QProcess notice.
        QTest::qWait(500);
        QCOMPARE(running.state(), QProcess::Running);
        QVERIFY(shell::InstanceClient::isRunning());
        running.terminate();
        QVERIFY(running.waitForFinished(30000));
        QCOMPARE(running.exitCode(), 0);
    }

    void closingTheWindowWithoutATrayQuits()
    {
        DesktopFixture f(noCommands());
        f.start();
        // The expectation holds only where no tray icon exists, which depends on the desktop
        // running the test.
        if (f.app().hasTrayIcon())
            QSKIP("this desktop has a system tray");
        QSignalSpy terminated(&f.app(), &ui::DesktopApplication::terminated);
        f.window()->close();
        QCOMPARE(terminated.size(), 1);
    }
};

// Supplies main() with an application object. The include after it is needed because a Q_OBJECT
// class is defined in a source file.
QTEST_MAIN(TestDesktopApplication)
#include "test_desktop_application.moc"
