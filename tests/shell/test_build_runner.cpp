// What a build picks and how it runs: real records, the real Less tool, a real store.
#include "support/files.h"
#include "support/project_folder.h"
#include "support/store_fixture.h"

#include "model/settings.h"
#include "processing/task_pool.h"
#include "shell/build_runner.h"

#include <QFileInfo>
#include <QTest>

using namespace mirevale;
using shell::BuildRunner;
using testing::ProjectFolder;

// The first two tests ask only which records a build would take. The last two run a BuildRunner on
// a task pool and look at the files and logs it leaves.
class TestBuildRunner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void targetsOfProject_data()
    {
        QTest::addColumn<bool>("includeDependencies");
        QTest::addColumn<QStringList>("targets");
        // The name node_modulesque.less merely starts like a dependency folder, so it is a target
        // in both rows. The file css/_partial.scss is written too but expected in neither, since a
        // partial is not built by itself.
        QTest::newRow("own files")
            << false << QStringList{"css/site.less", "js/app.js", "node_modulesque.less"};
        QTest::newRow("with dependencies")
            << true
            << QStringList{"bower_components/lib/b.less",
                           "css/site.less",
                           "js/app.js",
                           "node_modules/pkg/a.less",
                           "node_modules/pkg/deep/node_modules/c.less",
                           "node_modulesque.less"};
    }
    void targetsOfProject()
    {
        QFETCH(bool, includeDependencies);
        QFETCH(QStringList, targets);
        ProjectFolder folder;
        for (const char *path :
             {"css/site.less", "css/_partial.scss", "js/app.js", "node_modulesque.less",
              "node_modules/pkg/a.less", "node_modules/pkg/deep/node_modules/c.less",
              "bower_components/lib/b.less"})
            folder.write(QString::fromLatin1(path), "a { b: c; }\n");
        // The scan records the files it finds on disk, so it has to come after the writes and
        // before Settings reads the result.
        folder.writeScannedSettings();
        const model::Settings settings(folder.handle());
        // The comparison includes the order: targets come sorted by path, although the files were
        // written in another order.
        QCOMPARE(BuildRunner::targetsOfProject(settings, includeDependencies), targets);
    }

    void targetsOfPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("targets");
        QTest::addColumn<bool>("isRecord");
        // A partial stands for the main files that import it, so one path gives two targets here.
        QTest::newRow("partial") << "css/_vars.less" << QStringList{"css/a.less", "css/b.less"}
                                 << true;
        QTest::newRow("top file") << "css/a.less" << QStringList{"css/a.less"} << true;
        // A path that is named outright is built even inside a dependency folder, which
        // targetsOfProject() leaves out unless asked.
        QTest::newRow("in a dependency folder, named")
            << "node_modules/x/y.less" << QStringList{"node_modules/x/y.less"} << true;
        QTest::newRow("no record") << "css/none.less" << QStringList{} << false;
    }
    void targetsOfPath()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, targets);
        QFETCH(bool, isRecord);
        ProjectFolder folder;
        folder.write(QStringLiteral("css/_vars.less"), "@c: red;\n");
        folder.write(QStringLiteral("css/a.less"), "@import '_vars.less';\na { b: @c; }\n");
        folder.write(QStringLiteral("css/b.less"), "@import '_vars.less';\nb { b: @c; }\n");
        folder.write(QStringLiteral("node_modules/x/y.less"), "y { b: c; }\n");
        folder.writeScannedSettings();
        const model::Settings settings(folder.handle());
        const BuildRunner::PathTargets found = BuildRunner::targetsOfPath(settings, path);
        QCOMPARE(found.targets, targets);
        QCOMPARE(found.isRecord, isRecord);
        // A problem is reported exactly when there is nothing to build, as for css/none.less,
        // which is never written.
        QCOMPARE(found.problem.isEmpty(), !targets.isEmpty());
    }

    // More records than tasks, one of them broken: every record is built once, by tasks that
    // each read their own settings, and the worst outcome comes back.
    void runsEveryRecordOnce()
    {
        testing::TestStore store;
        ProjectFolder folder;
        QStringList paths;
        for (int i = 0; i < 7; ++i) {
            paths.append(QStringLiteral("f%1.less").arg(i));
            // Only f3.less lacks its closing brace, which gives six good records and one that
            // fails to compile.
            folder.write(paths.last(), i == 3 ? "a { b: c\n" : "a { b: c; }\n");
        }
        folder.writeScannedSettings();
        store.add(folder.project());

        // Three tasks for seven records, so at least one task has to take several, and a record
        // taken twice would show in the counts below.
        processing::TaskPool pool(3);
        BuildRunner runner(pool, store.environment());
        runner.setTaskCount(3);
        QList<int> progress;
        runner.setProgress([&progress](int done, int total) {
            // The total stays 7 throughout, and done counts the broken record as well, so it
            // climbs from 1 to 7.
            QCOMPARE(total, 7);
            progress.append(done);
        });
        const BuildRunner::Outcome outcome = runner.run(folder.handle(), paths, true);
        // One error outweighs the six successes.
        QCOMPARE(outcome.worst, processing::SeverityError);
        QCOMPARE(outcome.compiled, 6);
        QCOMPARE(outcome.failed, 1);
        QCOMPARE(outcome.warned, 0);
        QCOMPARE(progress, (QList<int>{1, 2, 3, 4, 5, 6, 7}));
        // The record that fails must leave no output file behind.
        for (int i = 0; i < 7; ++i)
            QCOMPARE(QFileInfo::exists(folder.path(QStringLiteral("f%1.css").arg(i))), i != 3);
        // No event loop is running here, so events posted to this thread by the tasks are
        // delivered by hand before the stored logs are counted.
        QCoreApplication::sendPostedEvents();
        // The failed record is logged like the others, hence 7 and not 6.
        QCOMPARE(store.logs(folder.project()).size(), 7);
    }

    // A record that the settings file does not hold yet is found by each task's own scan.
    void newFileIsBuiltWithoutAWrite()
    {
        testing::TestStore store;
        ProjectFolder folder;
        folder.writeScannedSettings();
        // Written after the scan, so the settings file on disk knows nothing of it when the run
        // starts.
        folder.write(QStringLiteral("new.less"), "a { b: c; }\n");
        store.add(folder.project());
        processing::TaskPool pool(2);
        BuildRunner runner(pool, store.environment());
        QCOMPARE(runner.run(folder.handle(), {QStringLiteral("new.less")}, false).worst,
                 processing::SeveritySuccess);
        QVERIFY(QFileInfo::exists(folder.path(QStringLiteral("new.css"))));
    }
};

// The pool and the posted events need an application object, which this main function provides
// without a display.
QTEST_GUILESS_MAIN(TestBuildRunner)
#include "test_build_runner.moc"
