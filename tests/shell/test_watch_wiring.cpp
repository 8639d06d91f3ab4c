/*
 * Checks that file watching follows the stored projects from launch to quit, using an AppDelegate
 * on temporary folders. A test finishes the launch, adds or changes projects through the project
 * list, and then looks at the watch coordinator, its signals, or the files written to disk. Much
 * of this happens in the background, so results that may arrive late are polled with a timeout,
 * while those compared directly must hold as soon as the call returns. The last test runs the
 * command itself in two processes.
 */
#include "support/app_data.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/run_mirevale.h"
#include "support/stub_tools.h"

#include "model/identity.h"
#include "model/settings.h"
#include "shell/app_delegate.h"
#include "shell/watch_coordinator.h"
#include "store/group.h"
#include "store/log.h"
#include "store/project_record.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

using namespace mirevale;
using shell::AppDelegate;

namespace {

using testing::pidInFile;
using testing::processGone;
using testing::readFile;
using testing::writeFile;

// Content that is not a JSON object, or that has no string under "id", gives an empty string,
// because each Qt step falls back to an empty value. A comparison then fails in the calling test
// instead of crashing here.
QString writerId(const QString &folder)
{
    return QJsonDocument::fromJson(readFile(folder + QLatin1String("/.weftwork")))
        .object()
        .value(QLatin1String("id"))
        .toString();
}

} // namespace

class TestWatchWiring : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TemporaryFolders> m_folders;

    QString folder(const QString &name)
    {
        m_folders->file(name + QLatin1String("/css/main.scss"), "a { color: red; }\n");
        return m_folders->folder(name);
    }

    // Goes from the stored record to its model project and from there to the watcher. A null
    // watcher counts as not monitored, so callers can poll this before the watcher exists.
    static bool monitored(AppDelegate &app, store::Project *record)
    {
        watch::ProjectWatcher *watcher =
            app.watch().watcher(app.projectList().modelProject(record));
        return watcher && watcher->isMonitoring();
    }

private Q_SLOTS:
    void init()
    {
        mirevale::testing::resetApplicationState();
        // The new folders are built before the assignment destroys those of the previous test.
        m_folders = std::make_unique<testing::TemporaryFolders>();
    }

    // At launch every project is watched, enabled or not, and every one is rescanned.
    void launchWatchesAndRescansEveryProject()
    {
        const QString one = folder(QStringLiteral("one"));
        const QString two = folder(QStringLiteral("two"));
        {
            // This delegate only fills the store; the scope destroys it before a second one
            // launches on the same data. It calls loadProjects but not
            // applicationDidFinishLaunching, which is why the monitored count below stays 0.
            AppDelegate registering;
            registering.applicationWillFinishLaunching();
            QVERIFY(registering.managedObjectContext());
            registering.loadProjects();
            shell::ProjectList &list = registering.projectList();
            QVERIFY(list.addProjectAtUrl(one, nullptr, 0));
            store::Project *disabled = list.addProjectAtUrl(two, nullptr, 0);
            QVERIFY(disabled);
            registering.waitForBackgroundWork();
            QVERIFY(list.setProjectEnabled(disabled, false));
            // Commands that do not watch start no streams.
            QCOMPARE(registering.watch().monitoredCount(), 0);
            // Pooled work has to end before the delegate goes out of scope and the writer ids are
            // read.
            QThreadPool::globalInstance()->waitForDone();
        }
        QCOMPARE(writerId(two), model::appId());
        // Added while no delegate exists, so only the rescan at launch can find it. The folder
        // "two" stays as it was and serves as the unchanged case.
        writeFile(one + QLatin1String("/css/new.scss"), "b { color: blue; }\n");

        AppDelegate app;
        app.applicationWillFinishLaunching();
        // The spy must be connected before the launch finishes, or an early refreshFinished would
        // be missed and the count would not reach 2.
        QSignalSpy rescans(&app.watch(), &shell::WatchCoordinator::refreshFinished);
        app.applicationDidFinishLaunching();
        QCOMPARE(app.watch().monitoredCount(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(rescans.size(), 2, 10000);
        // A rescan that found something writes as the external writer; one that found
        // nothing new writes nothing.
        QCOMPARE(writerId(one), QLatin1String(model::ZeroId));
        QCOMPARE(writerId(two), model::appId());

        // Enabling a project rescans it.
        store::Project *disabled = nullptr;
        // The record has to be looked up again, since the earlier pointer came from the first
        // delegate. The stored enabled flag is enough to find it: exactly one project was
        // disabled.
        for (store::Project *record : app.projectList().projects()) {
            if (!record->enabled())
                disabled = record;
        }
        QVERIFY(disabled);
        // Drops the two launch signals, so that a size of 1 below counts the rescan caused by
        // enabling.
        rescans.clear();
        QVERIFY(app.projectList().setProjectEnabled(disabled, true));
        QTRY_COMPARE_WITH_TIMEOUT(rescans.size(), 1, 10000);
        QCOMPARE(rescans.first().first().value<model::Project *>(),
                 app.projectList().modelProject(disabled));

        // Quitting stops every stream.
        QCOMPARE(app.applicationShouldTerminate(), AppDelegate::TerminateReply::TerminateNow);
        QCOMPARE(app.watch().monitoredCount(), 0);
    }

    // A project's first save starts its stream, its deletion stops it, a group's deletion
    // stops those of all its projects.
    void streamsFollowTheStore()
    {
        AppDelegate app;
        app.applicationWillFinishLaunching();
        app.applicationDidFinishLaunching();
        shell::ProjectList &list = app.projectList();

        store::Project *first = list.addProjectAtUrl(folder(QStringLiteral("a")), nullptr, 0);
        QVERIFY(first);
        QTRY_VERIFY(monitored(app, first));
        // The first project was added with a null group, yet it has one afterwards. The other two
        // join it, so that one group deletion can cover several projects.
        store::Group *group = list.groupOfProject(first);
        store::Project *second = list.addProjectAtUrl(folder(QStringLiteral("b")), group, 1);
        store::Project *third = list.addProjectAtUrl(folder(QStringLiteral("c")), group, 2);
        QTRY_COMPARE(app.watch().monitoredCount(), 3);
        app.waitForBackgroundWork();

        // The counts go from 3 to 2 to 0 and are compared without polling: a removal must have
        // stopped its streams by the time it returns.
        QVERIFY(list.removeProject(first));
        QCOMPARE(app.watch().monitoredCount(), 2);
        QVERIFY(monitored(app, second) && monitored(app, third));
        QVERIFY(list.removeGroup(group));
        QCOMPARE(app.watch().monitoredCount(), 0);
    }

    // The road of one change through the application core: the save is routed, processed,
    // and its log record reaches the store.
    void savedStylesheetIsProcessed()
    {
        const QString site = folder(QStringLiteral("site"));
        AppDelegate app;
        app.applicationWillFinishLaunching();
        app.applicationDidFinishLaunching();
        // A refresher that does nothing keeps the processed save from reaching a real browser.
        app.watch().router().setBrowserRefresher([](int) {});
        store::Project *record = app.projectList().addProjectAtUrl(site, nullptr, 0);
        QVERIFY(record);
        app.waitForBackgroundWork();
        QTRY_VERIFY(monitored(app, record));
        QTest::qWait(1200); // the settings write of the add passes first

        // The file already exists with other content, so this is a modification. The main.css
        // awaited next can only come from compiling it.
        writeFile(site + QLatin1String("/css/main.scss"), "a { color: blue; }\n");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(site + QLatin1String("/css/main.css")), 60000);
        store::ManagedObjectContext *context = app.managedObjectContext();
        // The log record is polled separately, because it may reach the store later than the CSS
        // file reaches the disk. Its path is relative to the project folder.
        QTRY_COMPARE_WITH_TIMEOUT(store::Log::logsForProject(*context, record).size(), 1, 10000);
        QCOMPARE(store::Log::logsForProject(*context, record).first()->path(),
                 QStringLiteral("css/main.scss"));
        QCOMPARE(app.applicationShouldTerminate(), AppDelegate::TerminateReply::TerminateNow);
    }

    // Quitting while a tool hangs: the tool and its child are killed, nothing is written,
    // no record is left, and quitting takes moments, not the tool's timeout.
    void quitCancelsAHungTool()
    {
        const testing::StubResources resources;
        const QString pidFile = resources.folder() + QLatin1String("/child.pid");
        // Set before the delegate exists and, being declared earlier, undone after it is
        // destroyed. The tool therefore sees the variable for the delegate's whole life.
        const testing::ScopedEnvironment hang("MIREVALE_STUB_HANG", pidFile.toUtf8());

        const QString site = folder(QStringLiteral("site"));
        writeFile(site + QLatin1String("/main.less"), "a { b: c; }\n");
        AppDelegate app;
        app.applicationWillFinishLaunching();
        app.applicationDidFinishLaunching();
        app.watch().router().setBrowserRefresher([](int) {});
        store::Project *record = app.projectList().addProjectAtUrl(site, nullptr, 0);
        QVERIFY(record);
        app.waitForBackgroundWork();
        // The router is called directly, so this test does not depend on a file event arriving.
        app.watch().router().modifiedPathInProject(QStringLiteral("main.less"),
                                                   app.projectList().modelProject(record));
        // A pid in the file shows that the tool's child is running. Quitting before that would
        // leave nothing to cancel.
        QTRY_VERIFY(pidInFile(pidFile) > 0);

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(app.applicationShouldTerminate(), AppDelegate::TerminateReply::TerminateNow);
        // The limit of 2000 ms covers the quit call alone. The child then gets up to 2000 ms more
        // to disappear, as a killed process may linger briefly.
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pidInFile(pidFile)), 2000);
        QVERIFY(!QFile::exists(site + QLatin1String("/main.css")));
        QVERIFY(store::Log::logsForProject(*app.managedObjectContext(), record).isEmpty());
    }

    // Two `watch` of one project would process each save twice: the second refuses, naming
    // the first, and exits 1.
    void secondWatchOfAProjectRefuses()
    {
        const QString site = folder(QStringLiteral("site"));
        QProcess first;
        testing::startMirevale(first, {QStringLiteral("watch"), site});
        QVERIFY(first.waitForStarted());
        // Declared after the process, so the guard runs first and ends it while the QProcess
        // object is still alive.
        const auto stop = qScopeGuard([&first] {
            first.terminate();
            first.waitForFinished(10000);
        });
        QByteArray out;
        // Waiting for the prompt lets the first watch settle before the second starts; otherwise
        // the two would race over who is refused.
        QVERIFY2(testing::readUntil(first, out, "Press Ctrl-C"), out.constData());

        testing::RunOptions options;
        // The second run should exit by itself; the timeout bounds the test if it keeps watching
        // instead.
        options.timeoutMs = 60000;
        const testing::Run second = testing::runMirevale({QStringLiteral("watch"), site}, options);
        QCOMPARE(second.status, 1);
        QVERIFY2(second.out.contains(
                     QStringLiteral("is already watched by `mirevale watch` (process %1)")
                         .arg(first.processId())),
                 qPrintable(second.out));
        // Once: a terminal shows both streams.
        QCOMPARE(QString(second.out + second.err).count(QStringLiteral("is already watched by")),
                 1);
        QCOMPARE(first.state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestWatchWiring)
#include "test_watch_wiring.moc"
