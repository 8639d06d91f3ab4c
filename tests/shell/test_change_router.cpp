/*
 * Runs the change router against real project folders and checks which files it processes, what it
 * reports and what it asks of the windows. The usual test builds a Routed from a map of file
 * contents, hands the router changed paths and reads routingFinished, whose arguments are project,
 * paths, mode and severity. Mode 1 is a stylesheet refresh, 0 a page reload, -1 neither; severity
 * is 0 for success, 1 for a warning, 2 for an error, -1 when nothing ran. Processing happens on
 * pool threads, so what they append to is guarded by a mutex and its results are awaited or
 * polled.
 */
#include "shell/change_router.h"
#include "support/files.h"
#include "support/project_folder.h"
#include "support/store_fixture.h"
#include "support/stub_tools.h"
#include "support/watch_fixture.h"
#include "watch/project_watcher.h"

#include "model/settings.h"
#include "model/user_defaults.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThread>

using namespace mirevale;
using mirevale::testing::ProjectFolder;
using mirevale::testing::TestStore;

namespace {

// Window double that only counts what the router asks of it, so that a test can tell a refresh of
// the Logs pane from a window being raised.
class FakeWindow : public shell::ProjectWindowHook {
public:
    void didRefreshSettings() override { ++refreshed; }
    void showLogs() override { ++logsShown; }
    void showWindow() override { ++shown; }
    // The first three are tallies; segment is input. A test sets it to 1 to make the Logs pane the
    // one showing, and 0 stands for another pane.
    int refreshed = 0, logsShown = 0, shown = 0, segment = 0;
};

// Stands in for the whole desktop with a single window. The project argument is ignored, so a test
// with two projects would see them share that window and its counters.
class FakeWindows : public shell::UserInterface {
public:
    shell::ProjectWindowHook *windowControllerForProject(model::Project *, bool create) override
    {
        // created counts the step from closed to open, not the calls: a second call with create
        // set finds the window open, returns the same one and leaves the count at 1. Without
        // create a closed window yields null, which callers must check.
        if (!open && create) {
            open = true;
            ++created;
        }
        return open ? &window : nullptr;
    }
    void activateApplication() override { ++activated; }
    // As the desktop's windows do it.
    void showLogsOfProject(model::Project *project, shell::ShowLogs how) override
    {
        // Bringing forward may open a window and takes the focus. The other way never opens one
        // and updates the logs only if their pane is already showing, so an open window with
        // segment 0 is left untouched.
        if (how == shell::ShowLogs::BringForward) {
            activateApplication();
            if (shell::ProjectWindowHook *shown = windowControllerForProject(project, true)) {
                shown->showLogs();
                shown->showWindow();
            }
        } else if (windowControllerForProject(project, false) && window.segment == 1) {
            window.showLogs();
        }
    }
    FakeWindow window;
    // Tests set this directly to start with a window that already exists; created then stays 0,
    // which separates a reused window from a new one.
    bool open = false;
    int created = 0, activated = 0;
};

using Files = QMap<QString, QByteArray>;

} // namespace

// Qt Test runs each private slot as a test, feeds it the rows of the slot with the same name plus
// _data, and calls init() before each row.
class TestChangeRouter : public QObject {
    Q_OBJECT

    // A project with a stored record, a router with a window double, and what the passes
    // logged as they ran.
    struct Routed {
        // The files must be on disk before the scanned settings are written and the project is
        // added to the store. The router gets its environment, windows and refresher last, before
        // any path is routed.
        explicit Routed(const Files &files)
        {
            for (auto it = files.cbegin(); it != files.cend(); ++it)
                folder.write(it.key(), it.value());
            folder.writeScannedSettings();
            store.add(folder.project());
            processing::ProcessingEnvironment environment = store.environment();
            // Called from the pool threads while targets run side by side, hence the lock. An
            // entry reads like "main.scss sass": the path, a space, the processor. The hook
            // captures this, so a Routed must not be moved.
            environment.logWritten = [this](const processing::LogEntry &entry) {
                const QMutexLocker locker(&mutex);
                written.append(entry.path + QLatin1Char(' ') + entry.processor);
            };
            router.setProcessingEnvironment(environment);
            router.setUserInterface(&windows);
            // Replaces the real browsers with a list of the modes asked for, so a test can check
            // both the mode and the number of refreshes.
            router.setBrowserRefresher([this](int mode) { refreshes.append(mode); });
        }

        // Routes the path and waits for its completion: (mode, severity).
        std::pair<int, int> route(const QString &path)
        {
            // The spy is connected before the path is handed over so that the completion can't
            // slip past. wait() only counts signals emitted after it starts, so this relies on the
            // router finishing through the event loop and not inside the call.
            QSignalSpy finished(&router, &shell::ChangeRouter::routingFinished);
            router.modifiedPathInProject(path, &folder.project());
            // A timeout gives a pair that no test expects as a result, so the comparison in the
            // caller fails with values that can be recognised.
            if (!finished.wait(60000))
                return {-99, -99};
            return {finished.first().at(2).toInt(), finished.first().at(3).toInt()};
        }

        // Returns a copy made under the lock, because a pool thread may still be appending. The
        // order is that of the entries' arrival, so tests with several targets sort it first.
        QStringList writtenLogs()
        {
            const QMutexLocker locker(&mutex);
            return written;
        }

        ProjectFolder folder;
        TestStore store;
        // Declared before the router, which holds a pointer to it, and therefore destroyed after
        // it.
        FakeWindows windows;
        shell::ChangeRouter router;
        QList<int> refreshes;
        QMutex mutex;
        QStringList written;
    };

private Q_SLOTS:
    // Rows of logsPane() store their own value for this key. Removing it gives the next test the
    // built-in default, which is on: partialRebuildsEveryMainFile() depends on that when it
    // expects a window to open.
    void init() { model::UserDefaults().remove(QLatin1String(model::UserDefaults::ShowLogs)); }

    void partialRebuildsEveryMainFile()
    {
        // Both main files import the partial, but b.scss also uses a variable that nobody defines,
        // so one target succeeds and the other fails in the same routing.
        Routed routed({{"css/_vars.scss", "$c: red;\n"},
                       {"css/a.scss", "@import \"vars\";\na { color: $c; }\n"},
                       {"css/b.scss", "@import \"vars\";\nb { color: $missing; }\n"}});
        const auto [mode, severity] = routed.route(QStringLiteral("css/_vars.scss"));
        QCOMPARE(severity, 2); // the larger of the two results
        QCOMPARE(mode, 1);
        QCOMPARE(routed.refreshes, QList<int>{1});
        // The failure of one target neither stops the other nor leaves an output file of its own.
        QVERIFY(mirevale::testing::readFile(routed.folder.path("css/a.css")).contains("red"));
        QVERIFY(!QFileInfo::exists(routed.folder.path("css/b.css")));
        // Polled because the records may reach the store later than the completion signal reaches
        // the test.
        QTRY_COMPARE(routed.store.logs(routed.folder.project()),
                     (QStringList{"css/a.scss sass 0", "css/b.scss sass 2"}));
        // An error with "showLogs" on brings the project's Logs pane forward.
        QCOMPARE(routed.windows.created, 1);
        QCOMPARE(routed.windows.window.logsShown, 1);
        QCOMPARE(routed.windows.window.shown, 1);
        QCOMPARE(routed.windows.activated, 1);
    }

    // A target is processed once per routing, however many of its partials changed and
    // however many chains lead to it.
    void eachTargetIsProcessedOnce_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("logs");
        // main.scss imports _a.scss directly and again by way of _b.scss, so following the imports
        // from _a.scss meets it twice.
        QTest::newRow("main reached through two chains")
            << QStringList{"_a.scss"} << QStringList{"main.scss sass"};
        QTest::newRow("two partials of one main and another file")
            << QStringList{"_a.scss", "_b.scss", "other.scss"}
            << QStringList{"main.scss sass", "other.scss sass"};
    }

    void eachTargetIsProcessedOnce()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, logs);
        Routed routed({{"_a.scss", "$a: 1px;\n"},
                       {"_b.scss", "@import \"a\";\n$b: $a;\n"},
                       {"main.scss", "@import \"a\";\n@import \"b\";\nm { margin: $b; }\n"},
                       {"other.scss", "o { margin: 0; }\n"}});
        QSignalSpy finished(&routed.router, &shell::ChangeRouter::routingFinished);
        // The paths go in as one batch, which must give one completion carrying the whole list,
        // and not one for each path.
        routed.router.modifiedPathsInProject(paths, &routed.folder.project());
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(1).toStringList(), paths);
        QCOMPARE(finished.first().at(2).toInt(), 1);
        QCOMPARE(finished.first().at(3).toInt(), 0);
        QStringList written = routed.writtenLogs();
        // Targets run in parallel, so the order in which they log is not fixed.
        written.sort();
        QCOMPARE(written, logs);
        // One refresh for the batch, even in the row where two targets were built.
        QCOMPARE(routed.refreshes, QList<int>{1});
    }

    // The targets of one change run side by side on the pool.
    void targetsRunInParallel()
    {
        Routed routed({{"_v.scss", "$v: 1;\n"},
                       {"a.scss", "@import \"v\";\n"},
                       {"b.scss", "@import \"v\";\n"},
                       {"c.scss", "@import \"v\";\n"}});
        QMutex mutex;
        int running = 0, most = 0;
        QStringList processed;
        // Takes the place of the real tools. Each call counts itself in, holds its thread for a
        // while and counts itself out, and most keeps the highest number seen inside at once.
        routed.router.setProcessFunction(
            [&](model::File &file, const processing::ProcessingEnvironment &) {
                {
                    const QMutexLocker locker(&mutex);
                    most = std::max(most, ++running);
                    processed.append(file.path());
                }
                // The sleep is outside the lock on purpose: holding the mutex here would make the
                // calls take turns, and most would never pass 1. The 400 ms give all three time to
                // start before the first one ends.
                QThread::msleep(400);
                const QMutexLocker locker(&mutex);
                --running;
                return processing::SeveritySuccess;
            });
        QCOMPARE(routed.route(QStringLiteral("_v.scss")), std::make_pair(1, 0));
        processed.sort();
        QCOMPARE(processed, (QStringList{"a.scss", "b.scss", "c.scss"}));
        // Needs a pool that can run three threads at the same time; with two, the third target
        // would start only after another had ended.
        QCOMPARE(most, 3);
    }

    // A tool that hangs on one file holds one thread: the saves of that file queued behind
    // it wait as one pending run, without a thread, and other files are processed at once.
    void hangingToolStarvesNothing()
    {
        const testing::StubResources resources(testing::StubResources::Empty);
        const QString calls = resources.folder() + QLatin1String("/calls");
        const QString hold = resources.folder() + QLatin1String("/hold");
        // The stub records its arguments as one line per call, then loops for the hanging file
        // until the hold file is gone. Other files get their output at once. The space put before
        // the arguments lets the pattern match even if the name comes first.
        resources.replace(QStringLiteral("jinja/jinja.py"),
                          "#!/bin/sh\n"
                          "echo \"$*\" >> \"$MIREVALE_RESOURCES/calls\"\n"
                          "case \" $*\" in *\" hang.html.jinja\"*)\n"
                          "    while [ -e \"$MIREVALE_RESOURCES/hold\" ]; do sleep 0.05; done ;;\n"
                          "esac\n"
                          "echo '<p>rendered</p>'\n");
        // The hold file must exist before the first save, or the first run would end at once and
        // nothing would queue up behind it.
        testing::writeFile(hold);
        // A failed check returns from the test early; the guard removes the hold file on that path
        // too, so that the stub's loop can end.
        const auto release = qScopeGuard([&hold] { QFile::remove(hold); });

        Routed routed({{"hang.html.jinja", "<p>a</p>\n"}, {"other.html.jinja", "<p>b</p>\n"}});
        QSignalSpy finished(&routed.router, &shell::ChangeRouter::routingFinished);
        // Counts the name with a space before it, which relies on the name not being the first
        // argument of the stub.
        const auto callsOf = [&calls](const char *name) {
            return mirevale::testing::readFile(calls).count(QByteArray(" ").append(name));
        };
        // The first save starts a run that hangs. The other 16 cannot start while it lasts and
        // collapse into one waiting run.
        for (int save = 0; save < 17; ++save)
            routed.router.modifiedPathInProject(QStringLiteral("hang.html.jinja"),
                                                &routed.folder.project());
        // The stub has to be inside its loop, and the later saves merged, before the other file is
        // saved; otherwise the test would not show that a busy file leaves room for others.
        QTRY_COMPARE_WITH_TIMEOUT(callsOf("hang.html.jinja"), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(routed.router.waitingRuns(), 1, 10000);

        QElapsedTimer clock;
        clock.start();
        routed.router.modifiedPathInProject(QStringLiteral("other.html.jinja"),
                                            &routed.folder.project());
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 20000);
        // Of 18 routings this one was asked for last and finishes first, as the 17 before it are
        // still held up.
        QCOMPARE(finished.first().at(1).toStringList(), QStringList{"other.html.jinja"});
        QCOMPARE(finished.first().at(3).toInt(), 0);
        qInfo("the other file was processed after %lld ms", clock.elapsed());
        QCOMPARE(routed.router.runningRuns(), 1);
        QCOMPARE(routed.router.waitingRuns(), 1);
        QCOMPARE(callsOf("hang.html.jinja"), 1);

        QFile::remove(hold);
        // Each routing still gets its own completion: 17 for the hanging file and 1 for the other,
        // although far fewer runs took place.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 18, 20000);
        // The 17 saves made two runs: the one that hung and one after it for the rest.
        QCOMPARE(callsOf("hang.html.jinja"), 2);
        QCOMPARE(routed.router.runningRuns(), 0);
        QCOMPARE(routed.router.pendingRoutings(), 0);
    }

    void templatePartialRebuildsThePage()
    {
        Routed routed({{"part.jinja", "<p>part two</p>\n"},
                       {"page.html.jinja", "<main>{% include \"part.jinja\" %}</main>\n"}});
        const auto [mode, severity] = routed.route(QStringLiteral("part.jinja"));
        QCOMPARE(severity, 0);
        QCOMPARE(mode, 0); // a template is no stylesheet: the page is reloaded
        QVERIFY(mirevale::testing::readFile(routed.folder.path("page.html")).contains("part two"));
        // The included file gets no entry of its own; only the page that includes it is rendered.
        QCOMPARE(routed.writtenLogs(), QStringList{"page.html.jinja jinja"});
    }

    // Changes that process nothing and only decide the reload.
    void reloadOnly_data()
    {
        QTest::addColumn<Files>("files");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("mode");

        QTest::newRow("plain stylesheet without a Sass profile")
            << Files{{"style.css", "a{}\n"}} << "style.css" << 1;
        // main.css lies beside the main.less it is compiled from. The routing of the source
        // refreshes for that output, so its own change asks for nothing.
        QTest::newRow("output of a Less file")
            << Files{{"main.less", "a{}\n"}, {"main.css", "a{}\n"}} << "main.css" << -1;
        QTest::newRow("page that is no record")
            << Files{{"index.html", "<p>\n"}} << "index.html" << 0;
        QTest::newRow("page that a template writes")
            << Files{{"page.html.jinja", "<p>\n"}, {"page.html", "<p>\n"}} << "page.html" << -1;
        QTest::newRow("file of no type") << Files{{"notes.txt", "x\n"}} << "notes.txt" << -1;
        // Built elsewhere: never processed, but what the pages load.
        QTest::newRow("vendored minified script")
            << Files{{"vendor/lib.min.js", "window.a=1;\n"}} << "vendor/lib.min.js" << 0;
        QTest::newRow("vendored minified stylesheet")
            << Files{{"lib.min.css", "a{}\n"}} << "lib.min.css" << 1;
    }

    void reloadOnly()
    {
        QFETCH(Files, files);
        QFETCH(QString, path);
        QFETCH(int, mode);
        Routed routed(files);
        // An open window on the Logs pane is the one setup in which even a successful run updates
        // the logs, as a row of logsPane_data() shows. A count of 0 below therefore means that
        // nothing ran.
        routed.windows.open = true;
        routed.windows.window.segment = 1;

        QCOMPARE(routed.route(path), std::make_pair(mode, -1));
        QCOMPARE(routed.refreshes, QList<int>{mode}); // called even for -1
        QVERIFY(routed.writtenLogs().isEmpty());
        // Nothing ran, so even a Logs pane that is showing is left alone.
        QCOMPARE(routed.windows.window.logsShown, 0);
    }

    // What the pages load of a change, for the refreshes that match stylesheets by address.
    void refreshPaths_data()
    {
        QTest::addColumn<Files>("files");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("partial: the outputs of its main files")
            << Files{{"css/_vars.scss", "$c: red;\n"},
                     {"css/a.scss", "@import \"vars\";\na { color: $c; }\n"},
                     {"css/b.scss", "@import \"vars\";\nb { color: $c; }\n"}}
            << "css/_vars.scss" << QStringList{"css/a.css", "css/b.css"};
        QTest::newRow("compiled file: its output")
            << Files{{"main.less", "a{}\n"}} << "main.less" << QStringList{"main.css"};
        QTest::newRow("plain stylesheet")
            << Files{{"style.css", "a{}\n"}} << "style.css" << QStringList{"style.css"};
        QTest::newRow("page that is no record")
            << Files{{"index.html", "<p>\n"}} << "index.html" << QStringList{"index.html"};
        // An empty list goes with the mode -1 that reloadOnly_data() expects for the same files:
        // there is nothing to refresh.
        QTest::newRow("output of a Less file")
            << Files{{"main.less", "a{}\n"}, {"main.css", "a{}\n"}} << "main.css" << QStringList{};
        QTest::newRow("vendored minified script")
            << Files{{"vendor/lib.min.js", "window.a=1;\n"}} << "vendor/lib.min.js"
            << QStringList{"vendor/lib.min.js"};
    }
    // Files of installed packages are not built; what imports them from the project is.
    void dependencyFoldersAreNotBuilt_data()
    {
        QTest::addColumn<Files>("files");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("targets");
        QTest::newRow("a package's script")
            << Files{{"node_modules/tiny/index.js", "module.exports = 1;\n"}}
            << "node_modules/tiny/index.js" << QStringList{};
        QTest::newRow("a bower package's stylesheet")
            << Files{{"bower_components/x/x.less", "a{}\n"}} << "bower_components/x/x.less"
            << QStringList{};
        // The package's partial is not built, yet the import has to be followed out of the package
        // folder to reach app.scss, which is.
        QTest::newRow("a package's partial imported by the project")
            << Files{{"node_modules/theme/_colors.scss", "$c: red;\n"},
                     {"css/app.scss", "@import \"../node_modules/theme/colors\";\na{color:$c}\n"}}
            << "node_modules/theme/_colors.scss" << QStringList{"css/app.scss"};
        // The import names shapes.js while the file on disk is shapes.ts, so the lookup must map
        // the one to the other. The changed module comes first in the list, then the file that
        // imports it.
        QTest::newRow("a module and what imports it")
            << Files{{"src/shapes.ts", "export const s = 1;\n"},
                     {"src/app.ts", "import { s } from './shapes.js';\nwindow.s = s;\n"}}
            << "src/shapes.ts" << QStringList{"src/shapes.ts", "src/app.ts"};
        // The folder must match as a whole path component: here node_modules is only the start of
        // a file name, so the script is built as usual.
        QTest::newRow("a folder merely named like one")
            << Files{{"lib/node_modules.js", "window.a = 1;\n"}} << "lib/node_modules.js"
            << QStringList{"lib/node_modules.js"};
    }
    void dependencyFoldersAreNotBuilt()
    {
        QFETCH(Files, files);
        QFETCH(QString, path);
        QFETCH(QStringList, targets);
        Routed routed(files);
        // plan() only works out the targets and the served paths and runs no tool, so its result
        // can be compared without waiting for a completion.
        const shell::ChangeRouter::Plan plan =
            shell::ChangeRouter::plan(routed.folder.project().handle(), QStringList{path});
        QCOMPARE(plan.targets, targets);
    }

    void refreshPaths()
    {
        QFETCH(Files, files);
        QFETCH(QString, path);
        QFETCH(QStringList, paths);
        Routed routed(files);
        const shell::ChangeRouter::Plan plan =
            shell::ChangeRouter::plan(routed.folder.project().handle(), QStringList{path});
        QCOMPARE(plan.served, paths);
    }

    // JSHint's warning is the one real warning the tools give.
    void logsPane_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("showLogs");
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("segment");
        QTest::addColumn<int>("severity");
        QTest::addColumn<int>("created");
        QTest::addColumn<int>("logsShown");
        QTest::addColumn<int>("activated");

        // The missing semicolon is what JSHint warns about, which gives severity 1; the other
        // script has one and gives 0.
        const QByteArray warns = "var a = 1\n";
        const QByteArray clean = "window.a = 1;\n";
        QTest::newRow("warning, showLogs on, no window")
            << warns << true << false << 0 << 1 << 1 << 1 << 1;
        // The pane is updated in place: logsShown rises to 1, but no window is created and the
        // application is not activated.
        QTest::newRow("warning, showLogs off, Logs pane showing")
            << warns << false << true << 1 << 1 << 0 << 1 << 0;
        QTest::newRow("warning, showLogs off, other pane")
            << warns << false << true << 0 << 1 << 0 << 0 << 0;
        QTest::newRow("success, no window") << clean << true << false << 0 << 0 << 0 << 0 << 0;
        // A success never brings a window forward, even with showLogs on, but a pane that is
        // already showing still gets the new entry.
        QTest::newRow("success, Logs pane showing")
            << clean << true << true << 1 << 0 << 0 << 1 << 0;
    }

    void logsPane()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, showLogs);
        QFETCH(bool, open);
        QFETCH(int, segment);
        QFETCH(int, severity);
        QFETCH(int, created);
        QFETCH(int, logsShown);
        QFETCH(int, activated);

        model::UserDefaults().setValue(QLatin1String(model::UserDefaults::ShowLogs), showLogs);
        Routed routed({{"js/app.js", script}});
        routed.windows.open = open;
        routed.windows.window.segment = segment;

        const auto [mode, result] = routed.route(QStringLiteral("js/app.js"));
        QCOMPARE(result, severity);
        // The mode depends on the kind of file and not on the result: a script needs a reload even
        // when it has warnings.
        QCOMPARE(mode, 0);
        QCOMPARE(routed.windows.created, created);
        QCOMPARE(routed.windows.window.logsShown, logsShown);
        QCOMPARE(routed.windows.activated, activated);
    }

    void settingsFileGoesToTheWindow()
    {
        Routed routed({{"a.less", "a{}\n"}});
        QSignalSpy finished(&routed.router, &shell::ChangeRouter::routingFinished);
        QSignalSpy changed(&routed.router, &shell::ChangeRouter::settingsFileChanged);

        routed.router.modifiedPathInProject(QStringLiteral(".weftwork"), &routed.folder.project());
        // Checked without waiting, since a change of the settings file is handled inside the call.
        // With no window open, the signal is sent but no window is created to be refreshed.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(routed.windows.window.refreshed, 0);

        routed.windows.open = true;
        routed.router.modifiedPathInProject(QStringLiteral(".weftwork"), &routed.folder.project());
        QCOMPARE(routed.windows.window.refreshed, 1);

        // Only the settings file at the root counts.
        routed.router.modifiedPathInProject(QStringLiteral("sub/.weftwork"),
                                            &routed.folder.project());
        // The file in the subfolder goes through an ordinary routing, so unlike the two changes
        // above it has a completion to wait for. The window's count stays at 1.
        QVERIFY(finished.wait(10000));
        QCOMPARE(routed.windows.window.refreshed, 1);
        QCOMPARE(routed.router.pendingRoutings(), 0);
        QVERIFY(routed.writtenLogs().isEmpty());
    }

    void forgottenProjectIsLeftAlone()
    {
        Routed routed({{"js/app.js", "var a = 1\n"}});
        QSignalSpy finished(&routed.router, &shell::ChangeRouter::routingFinished);
        routed.router.modifiedPathInProject(QStringLiteral("js/app.js"), &routed.folder.project());
        // The project is forgotten while its routing is under way. The routing still completes and
        // the pages still reload, but the signal carries a null project, and the warning that
        // would have opened a window by default opens none.
        routed.router.forgetProject(&routed.folder.project());
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.first().first().value<model::Project *>(), nullptr);
        QCOMPARE(routed.refreshes, QList<int>{0});
        QCOMPARE(routed.windows.created, 0);
    }

    // Completions never wait for the browsers: refreshes asked for while one runs are merged
    // into one pass after it, a reload winning over a stylesheet refresh.
    void overlappingRefreshesAreMerged()
    {
        // Connections succeed because the system accepts them for a listening socket, but no reply
        // follows, so a refresh stays busy until it gives up.
        QTcpServer silent; // takes the connection and never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        model::UserDefaults defaults;
        defaults.setValue(QLatin1String(model::UserDefaults::ChromePort), silent.serverPort());
        defaults.setValue(QLatin1String(model::UserDefaults::ChromeReload), 1);
        defaults.setValue(QLatin1String(model::UserDefaults::FirefoxReload), 0);
        Routed routed({{"style.css", "a{}\n"}, {"index.html", "<p>\n"}});
        // An empty function takes away the recorder that Routed installed, so that the router uses
        // its real refresher.
        routed.router.setBrowserRefresher({});
        processing::BrowserRefresher &browsers = routed.router.browserRefresher();
        QSignalSpy refreshed(&browsers, &processing::BrowserRefresher::refreshed);
        QSignalSpy idle(&browsers, &processing::BrowserRefresher::idle);

        QCOMPARE(routed.route(QStringLiteral("style.css")).first, 1);
        QVERIFY(browsers.isBusy());
        QSignalSpy finished(&routed.router, &shell::ChangeRouter::routingFinished);
        routed.router.modifiedPathInProject(QStringLiteral("index.html"), &routed.folder.project());
        // While the first pass (mode 1) hangs, modes 0 and 1 are asked for. They merge into a
        // single pass with mode 0, so three routings make two passes.
        routed.router.modifiedPathInProject(QStringLiteral("style.css"), &routed.folder.project());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 60000);
        // Both routings have completed while the first pass is still waiting for its answer, which
        // shows that completions don't depend on the browsers.
        QVERIFY(browsers.isBusy());
        QVERIFY(refreshed.isEmpty());

        QVERIFY(idle.wait(10000));
        QCOMPARE(refreshed.size(), 2);
        QCOMPARE(refreshed.at(0).at(0).value<processing::RefreshReport>().mode, 1);
        QCOMPARE(refreshed.at(1).at(0).value<processing::RefreshReport>().mode, 0);
    }

    // The whole road of a change with real inotify: the partial is saved, its main file is
    // rebuilt, and the output that the rebuild writes comes back without being processed.
    void savedPartialThroughTheWatch()
    {
        Routed routed({{"css/_vars.scss", "$c: red;\n"},
                       {"css/main.scss", "@import \"vars\";\na { color: $c; }\n"}});
        // The watcher reports changes to the project's delegate, so this links the watch to the
        // router.
        routed.folder.project().setDelegate(&routed.router);
        watch::ProjectWatcher watcher(&routed.folder.project());
        watcher.setSourceFactory(&mirevale::testing::quickSource);
        watcher.startMonitoring();
        QSignalSpy finished(&routed.router, &shell::ChangeRouter::routingFinished);
        QSignalSpy settingsChanged(&routed.router, &shell::ChangeRouter::settingsFileChanged);

        routed.folder.write("css/_vars.scss", "$c: blue;\n");
        QTRY_VERIFY_WITH_TIMEOUT(
            mirevale::testing::readFile(routed.folder.path("css/main.css")).contains("blue"),
            60000);
        // The rescan's settings write arrives as a settings change.
        QTRY_VERIFY_WITH_TIMEOUT(!settingsChanged.isEmpty(), 10000);
        // Leaves time for the event of the freshly written main.css to come in. Checking at once
        // could pass simply because that event had not arrived yet.
        QTest::qWait(1000);
        QTRY_COMPARE_WITH_TIMEOUT(routed.router.pendingRoutings(), 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!watcher.isRefreshing(), 10000);
        // Exactly one entry: if the output were processed as well, or the main file built again
        // because of it, there would be more.
        QCOMPARE(routed.writtenLogs(), QStringList{"css/main.scss sass"});
        // How the events are batched is not fixed, so each routing that mentions the output is
        // checked, and it must ask for no refresh.
        for (const QList<QVariant> &routing : finished) {
            if (routing.at(1).toStringList().contains(QLatin1String("css/main.css")))
                QCOMPARE(routing.at(2).toInt(), -1);
        }
        watcher.stopMonitoring();
    }

    // Two files saved within 100 ms are both rebuilt, through the real watch; saved at once,
    // they share a batch and one routing.
    void twoQuickSavesThroughTheWatch_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::newRow("at once") << 0;
        QTest::newRow("60 ms apart") << 60;
    }

    void twoQuickSavesThroughTheWatch()
    {
        QFETCH(int, gapMs);
        Routed routed({{"css/_a.scss", "$a: red;\n"},
                       {"css/one.scss", "@import \"a\";\na { color: $a; }\n"},
                       {"js/app.js", "window.a = 1;\n"}});
        routed.folder.project().setDelegate(&routed.router);
        watch::ProjectWatcher watcher(&routed.folder.project());
        watcher.setSourceFactory(&mirevale::testing::quickSource);
        watcher.startMonitoring();
        // Both saves have to fall after the watch is ready, so that they are seen as changes.
        QTRY_VERIFY_WITH_TIMEOUT(watcher.isReady(), 10000);
        QSignalSpy finished(&routed.router, &shell::ChangeRouter::routingFinished);

        routed.folder.write("css/_a.scss", "$a: blue;\n");
        // With no gap the event loop does not run between the two writes, which lets them land in
        // the same batch.
        if (gapMs > 0)
            QTest::qWait(gapMs);
        routed.folder.write("js/app.js", "window.a = 2;\n");
        QTRY_VERIFY_WITH_TIMEOUT(
            mirevale::testing::readFile(routed.folder.path("css/one.css")).contains("blue"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(
            mirevale::testing::readFile(routed.folder.path("js/app.out.js")).contains("2"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(routed.router.pendingRoutings(), 0, 10000);
        // Only saves made at once are sure to share a routing. At 60 ms apart they may come as one
        // or two, so that row checks just the rebuilt files.
        if (gapMs == 0)
            QCOMPARE(finished.first().at(1).toStringList(),
                     (QStringList{"css/_a.scss", "js/app.js"}));
        watcher.stopMonitoring();
    }
};

// Gives the tests a core application with an event loop, which the signals and timers need, but no
// display. The moc output is included below because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestChangeRouter)
#include "test_change_router.moc"
