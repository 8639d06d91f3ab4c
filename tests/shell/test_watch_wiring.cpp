#include "shell/helpers/data_folder.h"

#include "model/identity.h"
#include "model/settings.h"
#include "shell/app_delegate.h"
#include "shell/watch_coordinator.h"
#include "store/group.h"
#include "store/log.h"
#include "store/project_record.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace mirevale;
using shell::AppDelegate;

namespace {

void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
}

QString writerId(const QString &folder)
{
    QFile file(folder + QLatin1String("/.weftwork"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("id")).toString();
}

} // namespace

class TestWatchWiring : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_folders;

    QString folder(const QString &name)
    {
        const QString path =
            QFileInfo(m_folders->path()).canonicalFilePath() + QLatin1Char('/') + name;
        writeFile(path + QLatin1String("/css/main.scss"), "a { color: red; }\n");
        return path;
    }

    static bool monitored(AppDelegate &app, store::Project *record)
    {
        watch::ProjectWatcher *watcher =
            app.watch().watcher(app.projectList().modelProject(record));
        return watcher && watcher->isMonitoring();
    }

private Q_SLOTS:
    void init()
    {
        shell::testing::resetApplicationState();
        m_folders = std::make_unique<QTemporaryDir>();
    }

    // At launch every project is watched, enabled or not, and every one is rescanned.
    void launchWatchesAndRescansEveryProject()
    {
        const QString one = folder(QStringLiteral("one"));
        const QString two = folder(QStringLiteral("two"));
        {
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
            QThreadPool::globalInstance()->waitForDone();
        }
        QCOMPARE(writerId(two), model::appId());

        AppDelegate app;
        app.applicationWillFinishLaunching();
        QSignalSpy rescans(&app.watch(), &shell::WatchCoordinator::refreshFinished);
        app.applicationDidFinishLaunching();
        QCOMPARE(app.watch().monitoredCount(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(rescans.size(), 2, 10000);
        // A rescan writes as the external writer.
        QCOMPARE(writerId(one), QLatin1String(model::ZeroId));
        QCOMPARE(writerId(two), QLatin1String(model::ZeroId));

        // Enabling a project rescans it.
        store::Project *disabled = nullptr;
        for (store::Project *record : app.projectList().projects()) {
            if (!record->enabled())
                disabled = record;
        }
        QVERIFY(disabled);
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
        store::Group *group = list.groupOfProject(first);
        store::Project *second = list.addProjectAtUrl(folder(QStringLiteral("b")), group, 1);
        store::Project *third = list.addProjectAtUrl(folder(QStringLiteral("c")), group, 2);
        QTRY_COMPARE(app.watch().monitoredCount(), 3);
        app.waitForBackgroundWork();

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
        app.watch().router().setBrowserRefresher([](int) {});
        store::Project *record = app.projectList().addProjectAtUrl(site, nullptr, 0);
        QVERIFY(record);
        app.waitForBackgroundWork();
        QTRY_VERIFY(monitored(app, record));
        QTest::qWait(1200); // the settings write of the add passes first

        writeFile(site + QLatin1String("/css/main.scss"), "a { color: blue; }\n");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(site + QLatin1String("/css/main.css")), 60000);
        store::ManagedObjectContext *context = app.managedObjectContext();
        QTRY_COMPARE_WITH_TIMEOUT(store::Log::logsForProject(*context, record).size(), 1, 10000);
        QCOMPARE(store::Log::logsForProject(*context, record).first()->path(),
                 QStringLiteral("css/main.scss"));
        QCOMPARE(app.applicationShouldTerminate(), AppDelegate::TerminateReply::TerminateNow);
    }
};

QTEST_GUILESS_MAIN(TestWatchWiring)
#include "test_watch_wiring.moc"
