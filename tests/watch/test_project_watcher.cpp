/*
 * Drives a project watcher over real folders on disk and checks which changed paths reach the
 * project's delegate, when a rescan runs and which signals are sent. A test fills a ProjectFolder,
 * usually records its files with writeScannedSettings, and only then starts watching, so that
 * setup raises no events. Watched uses a real event source and counts its batches, so those tests
 * wait with timeouts; Scripted replaces the source with one the test fires by hand, so results can
 * be checked straight after a delivery. In both, a RecordingDelegate collects what is routed. The
 * folder is declared before the watcher, so it is destroyed after it.
 */
#include "support/files.h"
#include "support/project_folder.h"
#include "support/watch_fixture.h"
#include "watch/project_watcher.h"

#include "model/contained_file.h"
#include "model/project.h"
#include "model/settings.h"
#include "model/settings_lock.h"
#include "watch/watch_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>

using namespace mirevale;
using mirevale::testing::ProjectFolder;

namespace {

// Keeps routed paths twice: flat in paths, for tests that care about content and order, and
// grouped in calls, for tests that care about what was routed together.
class RecordingDelegate : public model::ProjectDelegate {
public:
    void modifiedPathInProject(const QString &path, model::Project *) override
    {
        paths.append(path);
        // A single path is logged as a list of one, so calls has the same shape whichever of the
        // two methods the watcher used.
        calls.append(QStringList{path});
    }
    void modifiedPathsInProject(const QStringList &routed, model::Project *) override
    {
        paths.append(routed);
        calls.append(routed);
        if (!settingsFile.isEmpty()) {
            // The file is read at the moment of routing, because a later read could find a record
            // that was added only after the path was handed over. Only this method makes the
            // check, not the single-path one.
            const QByteArray settings = mirevale::testing::readFile(settingsFile);
            for (const QString &path : routed) {
                // The quotes make the match cover a whole JSON string: "js/a.js" is not found
                // inside "lib/js/a.js", which a search for the bare path would accept.
                if (!settings.contains(QByteArray("\"" + path.toUtf8() + "\"")))
                    unrecorded.append(path);
            }
        }
    }
    QStringList paths;
    // With a settings file set: the routed paths that had no record in it at the time.
    QString settingsFile;
    QStringList unrecorded;
    // One entry per call: the paths routed together.
    QList<QStringList> calls;
};

// An event source that the test drives by hand, for what real inotify cannot be made to do
// on demand (losing events).
class ScriptedSource : public watch::EventSource {
public:
    explicit ScriptedSource(const QString &root)
        : EventSource(root)
    {}
    // Succeeds without touching the file system, so files a test writes raise no events here; the
    // watcher hears only what deliver and overflow send.
    bool start() override
    {
        // The root is reported exactly as it was requested, so paths built from the folder's root
        // in a test lie under it.
        setRoot(requestedRoot());
        m_running = true;
        return true;
    }
    void stop() override { m_running = false; }
    bool isRunning() const override { return m_running; }
    // The signal is emitted directly from the test's own call. Tests depend on the watcher having
    // filtered the batch by the time this returns, since they compare the delegate's lists with no
    // wait.
    void deliver(const watch::WatchBatch &batch) { Q_EMIT eventsArrived(batch); }
    void overflow() { Q_EMIT needsRescan(); }

private:
    bool m_running = false;
};

// What filter() does to the folder once the watcher is ready. Most actions work on the row's
// target, but ModifyTwo ignores it and rewrites the row's whole file list, and Rename takes its
// new name from the first path in routedAfterRescan.
enum class Action {
    Modify,
    Create,
    Remove,
    RemoveTree,
    Rename,
    ModifyTwo,
    SaveWithWriteBacks,
    WriteBacks,
    CreateByRename,
    WriteOutput
};

} // namespace

// Lets an Action be stored in a test data column and fetched back. The macro has to stand at
// global scope, which is why it comes after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Action)

class TestProjectWatcher : public QObject {
    Q_OBJECT

    // The watcher of the folder, with a recording delegate and a count of batches handled.
    struct Watched {
        explicit Watched(ProjectFolder &folder)
            : watcher(&folder.project())
        {
            // The delegate and the source factory are set before monitoring starts, so the first
            // batch already finds the delegate and the stream is made by the test's factory.
            folder.project().setDelegate(&delegate);
            watcher.setSourceFactory(&mirevale::testing::quickSource);
            watcher.startMonitoring();
            QVERIFY(watcher.isMonitoring());
            // Connected after startMonitoring, because the stream exists only from then on. Qt
            // calls directly connected slots in the order they were connected, so the watcher has
            // already handled a batch when this runs, and the delegate and isRefreshing() show the
            // outcome for that batch.
            QObject::connect(
                watcher.stream(), &watch::EventSource::eventsArrived,
                [this](const watch::WatchBatch &batch) {
                    ++batches;
                    // A rescan's own write-back of the settings comes alone, right after.
                    if (!std::all_of(batch.begin(), batch.end(), [](const watch::WatchEvent &e) {
                            // A batch counts as settings-only when each event in it names the
                            // settings file or a temporary file. A batch with .weftwork and
                            // css/main.scss therefore still counts as one besides settings.
                            const QString name = QFileInfo(e.path).fileName();
                            return name == QLatin1String(".weftwork") ||
                                   model::isTemporaryFileName(name);
                        }))
                        ++batchesBesidesSettings;
                    refreshing.append(watcher.isRefreshing());
                    // A copy is taken on the first batch only, since delegate.paths goes on
                    // growing when a rescan routes new files or its settings file comes back.
                    if (batches == 1)
                        firstBatch = delegate.paths;
                });
            // Without this wait a test could change files before the watcher is ready to filter
            // them, and the counts of batches and rescans would depend on timing.
            QTRY_VERIFY_WITH_TIMEOUT(watcher.isReady(), 5000);
        }
        ~Watched()
        {
            // Stopping does not by itself mean that a running rescan has ended. Waiting for it
            // here keeps the rescan from working on while the watcher, the delegate and then the
            // folder are destroyed.
            watcher.stopMonitoring();
            QTRY_VERIFY(!watcher.isRefreshing());
        }
        // Declared before the watcher and so destroyed after it: the project is handed a plain
        // pointer to this object, which has to stay valid for as long as the watcher may route
        // paths.
        RecordingDelegate delegate;
        watch::ProjectWatcher watcher;
        int batches = 0;
        int batchesBesidesSettings = 0;
        // Whether a rescan was running right after each batch was filtered.
        QList<bool> refreshing;
        // What the first batch routed.
        QStringList firstBatch;
    };

    // The folder's project watched through a ScriptedSource the test drives.
    struct Scripted {
        explicit Scripted(ProjectFolder &folder)
            : watcher(&folder.project())
        {
            folder.project().setDelegate(&delegate);
            // The watcher calls this when it needs a source and takes ownership of the result. The
            // raw pointer is kept first, because the unique pointer is given away on return.
            watcher.setSourceFactory([this](const QString &root) {
                auto made = std::make_unique<ScriptedSource>(root);
                source = made.get();
                return made;
            });
            watcher.startMonitoring();
        }
        RecordingDelegate delegate;
        watch::ProjectWatcher watcher;
        // Not owned, and null until the factory has run, so tests check it or wait for readiness
        // before using it. It is valid only while the watcher keeps that source.
        ScriptedSource *source = nullptr;
    };

private Q_SLOTS:
    // Each row gives the files present at the start, the action and its target, and then the
    // expected outcome. The columns separate three things: what the first batch routes at once,
    // what is routed only after the rescan, and whether that rescan changed the settings file. A
    // saved stylesheet, for example, is routed and starts a rescan that writes nothing.
    void filter_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("routed");
        // Routed once the rescan has recorded them (new files).
        QTest::addColumn<QStringList>("routedAfterRescan");
        QTest::addColumn<bool>("refresh");
        // Whether the rescan found anything to write.
        QTest::addColumn<bool>("rewritten");

        const QStringList none;
        QTest::newRow("stylesheet saved")
            << QStringList{"css/a.scss"} << Action::Modify << "css/a.scss"
            << QStringList{"css/a.scss"} << none << true << false;
        QTest::newRow("template saved")
            << QStringList{"page.html.jinja"} << Action::Modify << "page.html.jinja"
            << QStringList{"page.html.jinja"} << none << true << false;
        // Unlike a stylesheet or a template, a saved script with a record starts no rescan: it is
        // routed and nothing more happens.
        QTest::newRow("script saved") << QStringList{"js/a.js"} << Action::Modify << "js/a.js"
                                      << QStringList{"js/a.js"} << none << false << false;
        // A new file is not in the first batch's routed list, because it has no record yet. It
        // follows once the rescan has written one, so its path stands in the second list.
        QTest::newRow("less file created") << none << Action::Create << "css/new.less" << none
                                           << QStringList{"css/new.less"} << true << true;
        QTest::newRow("less file created by a rename")
            << none << Action::CreateByRename << "css/new.less" << none
            << QStringList{"css/new.less"} << true << true;
        // A deleted file is never routed, but its record has to go, so the rescan runs and
        // rewrites the settings. The second script stays untouched and must not appear either.
        QTest::newRow("script deleted") << QStringList{"js/a.js", "js/b.js"} << Action::Remove
                                        << "js/a.js" << none << none << true << true;
        QTest::newRow("folder with known files deleted")
            << QStringList{"lib/x/a.js", "lib/x/b.coffee"} << Action::RemoveTree << "lib" << none
            << none << true << true;
        // The counterpart of the row above: text and Markdown files have no record in the
        // settings, so losing their folder leaves nothing to update and no rescan is started.
        QTest::newRow("folder without known files deleted")
            << QStringList{"docs/notes.txt", "docs/more/todo.md"} << Action::RemoveTree << "docs"
            << none << none << false << false;
        // A rename acts as a removal and a creation together: css/a.less is not routed, and
        // css/b.less is routed after the rescan has recorded it.
        QTest::newRow("stylesheet renamed")
            << QStringList{"css/a.less"} << Action::Rename << "css/a.less" << none
            << QStringList{"css/b.less"} << true << true;
        QTest::newRow("file of no type is routed")
            << QStringList{".git/index"} << Action::Modify << ".git/index"
            << QStringList{".git/index"} << none << false << false;
        QTest::newRow("two files in one batch are both routed")
            << QStringList{"js/a.js", "js/b.js"} << Action::ModifyTwo << "js"
            << QStringList{"js/a.js", "js/b.js"} << none << false << false;
        QTest::newRow("two stylesheets in one batch are both routed")
            << QStringList{"js/a.scss", "js/b.scss"} << Action::ModifyTwo << "js"
            << QStringList{"js/a.scss", "js/b.scss"} << none << true << false;
        // Both listed files are rewritten, so the temporary one does change on disk during the
        // test; only js/a.js may come out.
        QTest::newRow("a temporary file of an output is no save")
            << QStringList{"js/a.js", "js/.a.out.js.mirevale-tmp-Ab12Cd"} << Action::ModifyTwo
            << "js" << QStringList{"js/a.js"} << none << false << false;
        // A run's output and a rescan's settings file written in the same second as a save.
        QTest::newRow("save beside the application's own writes is routed")
            << QStringList{"css/main.scss"} << Action::SaveWithWriteBacks << "css/main.scss"
            << QStringList{"css/main.scss", ".weftwork"} << none << true << false;
        QTest::newRow("the application's own writes route the settings change")
            << QStringList{"css/main.scss"} << Action::WriteBacks << "css/main.scss"
            << QStringList{".weftwork"} << none << true << false;
        // Once the output has its record, rewriting it leaves the file list as it is.
        QTest::newRow("an output with a record rewritten")
            << QStringList{"css/main.scss", "css/main.css"} << Action::WriteOutput
            << "css/main.scss" << none << none << false << false;
    }

    void filter()
    {
        QFETCH(QStringList, files);
        QFETCH(Action, action);
        QFETCH(QString, target);
        QFETCH(QStringList, routed);
        QFETCH(QStringList, routedAfterRescan);
        QFETCH(bool, refresh);
        QFETCH(bool, rewritten);

        ProjectFolder folder;
        for (const QString &file : files)
            folder.write(file, "/* one */\n");
        // Records the files before watching starts. Otherwise the first rescan would find them
        // new, and rows that expect no rewrite would fail.
        folder.writeScannedSettings();
        Watched watched(folder);
        QSignalSpy refreshes(&watched.watcher, &watch::ProjectWatcher::refreshFinished);
        // Reads the settings afresh and dereferences both the record and its output path
        // unchecked, so it may be called only for a source that has both. The actions that use it
        // are given css/main.scss.
        const auto outputOf = [&folder](const QString &source) {
            return *model::Settings(folder.handle()).fileAtPath(source)->outputPath();
        };

        switch (action) {
        case Action::Modify:
            folder.write(target, "/* two */\n");
            break;
        case Action::Create:
            folder.write(target, "@a: 1;\n");
            break;
        case Action::CreateByRename:
            folder.write(target + QLatin1String(".tmp"), "@a: 1;\n");
            QVERIFY(
                QFile::rename(folder.path(target + QLatin1String(".tmp")), folder.path(target)));
            break;
        case Action::Remove:
            QVERIFY(QFile::remove(folder.path(target)));
            break;
        case Action::RemoveTree:
            QVERIFY(QDir(folder.path(target)).removeRecursively());
            break;
        case Action::Rename:
            // The new name comes from the expected result: css/a.less becomes css/b.less, the one
            // path the row expects after the rescan.
            QVERIFY(QFile::rename(folder.path(target), folder.path(routedAfterRescan.first())));
            break;
        case Action::ModifyTwo:
            for (const QString &file : files)
                folder.write(file, "/* two */\n");
            break;
        case Action::SaveWithWriteBacks:
            folder.write(target, "/* two */\n");
            // The save goes straight on to the write-backs so that all the changes fall into one
            // batch; a wait in between would split them and break the count checked below.
            [[fallthrough]];
        case Action::WriteBacks:
            folder.write(outputOf(target), "a{}\n");
            folder.writeScannedSettings();
            break;
        case Action::WriteOutput:
            folder.write(outputOf(target), "a{}\n");
            break;
        }

        QTRY_VERIFY_WITH_TIMEOUT(watched.batches >= 1, 5000);
        // The whole action must arrive as a single batch. If it were split, firstBatch would hold
        // only part of the expected paths and the comparison after this one would mislead.
        QCOMPARE(watched.batchesBesidesSettings, 1);
        QCOMPARE(watched.firstBatch, routed);
        QCOMPARE(watched.refreshing.first(), refresh);
        if (refresh)
            QTRY_VERIFY_WITH_TIMEOUT(!refreshes.isEmpty() && !watched.watcher.isRefreshing(), 5000);
        QTest::qWait(600); // what the rescan wrote comes back as a batch
        // Drops what the first batch routed and keeps the rest. For a created less file nothing
        // was routed at first, so later holds css/new.less and then .weftwork; removing the
        // settings file leaves exactly routedAfterRescan. value() gives an empty string for an
        // empty list, so a missing path fails the comparison instead of reading out of range.
        QStringList later = watched.delegate.paths.mid(routed.size());
        if (rewritten) {
            // The rescan rewrote the settings file, which comes back routed as a settings
            // change.
            QCOMPARE(later.value(later.size() - 1), QStringLiteral(".weftwork"));
            QVERIFY(model::Settings(folder.handle()).isExternal());
        } else {
            QVERIFY(!model::Settings(folder.handle()).isExternal());
        }
        later.removeAll(QStringLiteral(".weftwork"));
        QCOMPARE(later, routedAfterRescan);
        // Counted after the long wait above, so that a second rescan, set off by the rescan's own
        // write of the settings, would be caught.
        QCOMPARE(refreshes.size(), refresh ? 1 : 0);
    }

    void disabledProjectReadsNothing()
    {
        ProjectFolder folder;
        folder.write("css/a.scss", "a{}\n");
        folder.write("js/a.js", "var a;\n");
        folder.writeScannedSettings();
        Watched watched(folder);
        int reads = 0;
        // Wraps the standard reader, so filtering works as usual while reads counts how often the
        // known files are loaded again. It is set after the watcher is ready, so the initial load
        // is not counted.
        watched.watcher.setKnownFilesReader([&reads](const model::ProjectHandle &project) {
            ++reads;
            return watch::ProjectWatcher::readKnownFiles(project);
        });

        folder.project().setEnabled(false);
        folder.write("css/a.scss", "b{}\n");
        QTRY_VERIFY_WITH_TIMEOUT(watched.batches == 1, 5000);
        // While the project is disabled a batch still arrives but costs nothing: no read, no
        // routed path and no rescan.
        QCOMPARE(reads, 0);
        QVERIFY(watched.delegate.paths.isEmpty());
        QCOMPARE(watched.refreshing, QList<bool>{false});

        // Enabled again: batches are filtered with what the watcher keeps, however many
        // events they hold; only another writer's settings file is read again.
        folder.project().setEnabled(true);
        QTest::qWait(300); // let the latency run out, so the next save starts a new batch
        folder.write("css/a.scss", "c{}\n");
        folder.write("js/a.js", "var b;\n");
        QTRY_VERIFY_WITH_TIMEOUT(watched.batches == 2, 5000);
        QCOMPARE(watched.delegate.paths, (QStringList{"css/a.scss", "js/a.js"}));
        QTRY_VERIFY_WITH_TIMEOUT(!watched.watcher.isRefreshing(), 5000);
        QTest::qWait(300);
        // The stylesheet save has started a rescan by now, and even that did not go through the
        // reader. Since the rescan had nothing to write, no further batch came either, and the
        // settings edit below is batch 3.
        QCOMPARE(reads, 0);

        model::Settings edit(folder.handle());
        edit.setJavascriptIndentation(2);
        QVERIFY(edit.write());
        // This edit is made through a separate Settings object and not by the watcher, so what the
        // watcher keeps may be out of date and has to be read again, once.
        QTRY_VERIFY_WITH_TIMEOUT(watched.batches == 3, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(reads, 1, 5000);
    }

    // Editors save through a temporary file renamed over the original, or by writing the
    // file more than once; either way one save is one routed path.
    void editorSavesRouteOnePath_data()
    {
        QTest::addColumn<QString>("style");
        QTest::newRow("atomic replace") << "atomic";
        QTest::newRow("backup then write") << "backup";
        QTest::newRow("truncate then append") << "append";
        QTest::newRow("move aside, write anew") << "moveaside";
    }

    // Each style leaves js/app.js with new content but raises different events on the way. The
    // exact comparison at the end fails both when the path is routed twice and when the ~ copy or
    // a temporary file is routed.
    void editorSavesRouteOnePath()
    {
        QFETCH(QString, style);
        ProjectFolder folder;
        folder.write("js/app.js", "var a;\n");
        folder.writeScannedSettings();
        Watched watched(folder);
        const QString path = folder.path("js/app.js");

        if (style == QLatin1String("atomic")) {
            // QSaveFile writes to a temporary file beside the target and renames it over the
            // target in commit(), so the original is never opened for writing.
            QSaveFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("var b;\n");
            QVERIFY(file.commit());
        } else if (style == QLatin1String("backup")) {
            QVERIFY(QFile::copy(path, path + QLatin1Char('~')));
            folder.write("js/app.js", "var b;\n");
            QVERIFY(QFile::remove(path + QLatin1Char('~')));
        } else if (style == QLatin1String("moveaside")) {
            QVERIFY(QFile::rename(path, path + QLatin1Char('~')));
            folder.write("js/app.js", "var b;\n");
            QVERIFY(QFile::remove(path + QLatin1Char('~')));
        } else {
            // The first write empties the file and the second adds the text, giving two separate
            // changes. The text may stay buffered until the QFile is closed at the end of this
            // block, which is before the wait below.
            folder.write("js/app.js", "");
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            file.write("var b;\n");
        }

        QTRY_VERIFY_WITH_TIMEOUT(watched.batches >= 1, 5000);
        QCOMPARE(watched.delegate.paths, QStringList{"js/app.js"});
    }

    // A checkout rewrites thousands of files at once: the project is rescanned, and no file
    // is routed on its own.
    void storm()
    {
        // 50 folders of 100 files make 5000 recorded files, far above the number the watcher
        // routes one by one.
        constexpr int folders = 50, perFolder = 100;
        ProjectFolder folder;
        for (int f = 0; f < folders; ++f)
            for (int i = 0; i < perFolder; ++i)
                folder.write(QStringLiteral("src/m%1/f%2.js").arg(f).arg(i), "var a;\n");
        folder.writeScannedSettings();
        Watched watched(folder);
        QSignalSpy refreshes(&watched.watcher, &watch::ProjectWatcher::refreshFinished);
        QSignalSpy masses(&watched.watcher, &watch::ProjectWatcher::massChange);

        for (int f = 0; f < folders; ++f)
            for (int i = 0; i < perFolder; ++i)
                folder.write(QStringLiteral("src/m%1/f%2.js").arg(f).arg(i), "var b;\n");
        // New files in a new folder are part of the same change. Their records have to appear,
        // giving 5020 in all, but unlike a single new file they are not routed after the rescan.
        for (int i = 0; i < 20; ++i)
            folder.write(QStringLiteral("src/new/n%1.js").arg(i), "var c;\n");

        QTRY_VERIFY_WITH_TIMEOUT(
            watched.batches >= 1 && !watched.watcher.isRefreshing() && !refreshes.isEmpty(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(folder.knownFiles().size(), folders * perFolder + 20, 10000);
        // The rescan's rewrite of the settings file comes back as a change and is routed by
        // itself, so it is taken out before checking that no project file was.
        watched.delegate.paths.removeAll(QStringLiteral(".weftwork"));
        QCOMPARE(watched.delegate.paths, QStringList());
        // Said once, however many batches the change took.
        QCOMPARE(masses.size(), 1);
        QVERIFY(masses.first().first().toInt() > watch::ProjectWatcher::MaxRoutedFiles);
        // Rescans are coalesced: never more than the batches that asked for one.
        QVERIFY(refreshes.size() <= watched.batches);
        qInfo("%d batches, %d rescans", watched.batches, int(refreshes.size()));
    }

    // A folder created and filled straight away is seen whole, and watched from then on.
    void newFolderSeenWhole()
    {
        ProjectFolder folder;
        folder.writeScannedSettings();
        Watched watched(folder);
        QSignalSpy refreshes(&watched.watcher, &watch::ProjectWatcher::refreshFinished);

        folder.write("new/deep/er/a.scss", "a{}\n");
        folder.write("new/deep/er/b.less", "@b: 1;\n");
        folder.write("new/deep/c.js", "var c;\n");
        QTRY_VERIFY_WITH_TIMEOUT(!refreshes.isEmpty() && !watched.watcher.isRefreshing(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(
            folder.knownFiles(),
            (QStringList{"new/deep/c.js", "new/deep/er/a.scss", "new/deep/er/b.less"}), 5000);

        // Lets the batches left over from creating the folder pass before the list is cleared, so
        // that what arrives next comes from the save below.
        QTest::qWait(400);
        watched.delegate.paths.clear();
        folder.write("new/deep/er/a.scss", "b{}\n");
        // The folder new/deep/er did not exist when watching began, so this path can only arrive
        // if a watch was added for it later. value(0) gives an empty string until then, which
        // keeps the repeated comparison valid.
        QTRY_COMPARE_WITH_TIMEOUT(watched.delegate.paths.value(0),
                                  QStringLiteral("new/deep/er/a.scss"), 5000);
    }

    // What processing writes (outputs, their maps, temporary files) is no sign of the user at
    // work; the sources are.
    void ownFilesAreOutputsAndTheirMaps()
    {
        ProjectFolder folder;
        folder.write("less/site.less", ".a { color: red; }\n");
        folder.writeScannedSettings();
        // The output path is taken from the recorded settings, not written out by hand, so the
        // test does not depend on how outputs are named.
        const QString output = folder.readSettings()
                                   .value("files")
                                   .toObject()
                                   .value("less/site.less")
                                   .toObject()
                                   .value("output")
                                   .toString();
        QVERIFY(!output.isEmpty());
        Scripted scripted(folder);
        QVERIFY(scripted.source);
        // Asks the filter that the watcher has installed on its source, using an absolute path as
        // the source would.
        const auto own = [&](const QString &relative) {
            return scripted.source->ownFiles()(folder.path(relative));
        };
        // The first check waits, since the outputs may not be known at once after the start; the
        // ones after it can then be immediate.
        QTRY_VERIFY_WITH_TIMEOUT(own(output), 5000);
        QVERIFY(own(output + QLatin1String(".map")));
        QVERIFY(!own(QStringLiteral("less/site.less")));
        // A .map name is not enough. It counts only when the rest of the name is a recorded
        // output, so the map of a source and the map of an output without a record are both
        // refused.
        QVERIFY(!own(QStringLiteral("less/site.less.map")));
        QVERIFY(!own(QStringLiteral("less/other.css.map")));
    }

    // Lost events: the whole project is rescanned and nothing is routed, since the one
    // modified entry may stand for many.
    void lostEventsRescan()
    {
        ProjectFolder folder;
        folder.write("js/a.js", "var a;\n");
        folder.writeScannedSettings();
        Scripted scripted(folder);
        RecordingDelegate &delegate = scripted.delegate;
        watch::ProjectWatcher &watcher = scripted.watcher;
        ScriptedSource *source = scripted.source;
        QVERIFY(source);
        QSignalSpy refreshes(&watcher, &watch::ProjectWatcher::refreshFinished);

        source->deliver({{folder.root(), watch::EventFlag::MustScanSubDirs},
                         {folder.path("js/a.js"), watch::EventFlag::ItemModified}});
        // Asks for a rescan a second time, right after the batch that reported lost events. The
        // two requests may run as two rescans or as one, hence the upper limit below.
        source->overflow();
        QTRY_VERIFY_WITH_TIMEOUT(!refreshes.isEmpty() && !watcher.isRefreshing(), 5000);
        QVERIFY(refreshes.size() <= 2);
        QVERIFY(delegate.paths.isEmpty());

        // Paths outside the project are skipped.
        source->deliver(
            {{folder.root() + QLatin1String("2/js/a.js"), watch::EventFlag::ItemModified}});
        // The delivered path is the root with a 2 added, so it begins with the same characters as
        // the root but lies in a sibling folder: /tmp/p2/js/a.js beside /tmp/p. Comparing bare
        // prefixes would take it for a project file.
        QVERIFY(delegate.paths.isEmpty());
    }

    // Up to 20 modified project files are routed together, in one call; more are a mass
    // change: nothing is routed, the project is rescanned, and that is said once.
    void massChange_data()
    {
        QTest::addColumn<int>("saved");
        QTest::addColumn<bool>("routed");
        QTest::newRow("20 files are routed") << 20 << true;
        QTest::newRow("21 files are a mass change") << 21 << false;
    }

    void massChange()
    {
        QFETCH(int, saved);
        QFETCH(bool, routed);
        ProjectFolder folder;
        watch::WatchBatch batch;
        QStringList paths;
        for (int i = 0; i < saved; ++i) {
            // Numbers are padded to two digits, giving js/f00.js up to js/f20.js in the larger
            // row.
            paths.append(QStringLiteral("js/f%1.js").arg(i, 2, 10, QLatin1Char('0')));
            folder.write(paths.last(), "var a;\n");
            batch.append({folder.path(paths.last()), watch::EventFlag::ItemModified});
        }
        // Files of no type do not count.
        folder.write("notes.txt", "x\n");
        // With 20 scripts this makes 21 events, which are still routed because the text file does
        // not count towards the limit. It is nonetheless passed on, as the last path of the same
        // call.
        batch.append({folder.path("notes.txt"), watch::EventFlag::ItemModified});
        folder.writeScannedSettings();
        Scripted scripted(folder);
        RecordingDelegate &delegate = scripted.delegate;
        watch::ProjectWatcher &watcher = scripted.watcher;
        ScriptedSource *source = scripted.source;
        // The types of the files must be known before the batch is delivered, since the count
        // depends on them.
        QTRY_VERIFY(watcher.isReady());
        QSignalSpy masses(&watcher, &watch::ProjectWatcher::massChange);
        QSignalSpy refreshes(&watcher, &watch::ProjectWatcher::refreshFinished);

        source->deliver(batch);
        if (routed) {
            QCOMPARE(delegate.calls, QList<QStringList>{paths + QStringList{"notes.txt"}});
            QVERIFY(masses.isEmpty());
            QVERIFY(!watcher.isRefreshing());
            return;
        }
        QVERIFY(delegate.calls.isEmpty());
        QCOMPARE(masses.size(), 1);
        // The reported number leaves out the text file: the batch holds 22 events and 21 are
        // reported.
        QCOMPARE(masses.first().first().toInt(), saved);
        // Checked with no wait since the delivery, so the next batch arrives while the rescan
        // still counts as running. That batch holds a single file, far below the limit, and is
        // held back only because the mass change is going on.
        QVERIFY(watcher.isRefreshing());
        // The batch that follows at once is the same change going on: not said again.
        source->deliver({{folder.path("js/f00.js"), watch::EventFlag::ItemModified}});
        QVERIFY(delegate.calls.isEmpty());
        QCOMPARE(masses.size(), 1);
        QTRY_VERIFY(!refreshes.isEmpty() && !watcher.isRefreshing());
    }

    // A settings file broken while the project is watched is said at once, with where; the
    // saves made meanwhile wait and are routed once it parses again.
    void brokenSettingsHoldSaves()
    {
        ProjectFolder folder;
        folder.write("js/a.js", "var a;\n");
        folder.writeScannedSettings();
        Watched watched(folder);
        QSignalSpy broken(&watched.watcher, &watch::ProjectWatcher::settingsBroken);
        QSignalSpy repaired(&watched.watcher, &watch::ProjectWatcher::settingsRepaired);
        const QByteArray good = mirevale::testing::readFile(folder.path(".weftwork"));

        // The stray comma stands on the third line, where a key should be, which is the position
        // the message has to name.
        folder.write(".weftwork", "{\n    \"files\": {\n        ,\n");
        QTRY_COMPARE_WITH_TIMEOUT(broken.size(), 1, 5000);
        const QString problem = broken.first().first().toString();
        QVERIFY2(problem.contains(QLatin1String("at line 3, column ")), qPrintable(problem));
        QVERIFY(problem.contains(folder.path(".weftwork")));
        QCOMPARE(watched.watcher.settingsProblem(), problem);

        // Lets the batch of the broken settings file pass, so that clearing the list removes
        // anything it routed.
        QTest::qWait(300);
        watched.delegate.paths.clear();
        folder.write("js/a.js", "var b;\n");
        QTRY_VERIFY_WITH_TIMEOUT(watched.batches >= 2, 5000);
        QTest::qWait(300);
        folder.write("js/a.js", "var c;\n"); // a second save of it waits as one
        QTest::qWait(300);
        folder.write("js/new.js", "var n;\n"); // a file the broken settings cannot record
        QTest::qWait(600);
        // Three saves of two files have been made by now, each in its own batch, and none may get
        // through while the settings cannot be parsed.
        QCOMPARE(watched.delegate.paths, QStringList());
        watched.delegate.paths.clear();

        // Set before the repair, so that each list of paths routed from here on is checked against
        // the settings file as it is at that moment.
        watched.delegate.settingsFile = folder.path(".weftwork");
        folder.write(".weftwork", good);
        QTRY_COMPARE_WITH_TIMEOUT(repaired.size(), 1, 5000);
        // Two files were held: js/a.js, saved twice but counted once, and js/new.js.
        QCOMPARE(repaired.first().first().toInt(), 2);
        QCOMPARE(watched.delegate.paths.count(QStringLiteral("js/a.js")), 1);
        // The new file is routed once the rescan after the repair has recorded it.
        QTRY_COMPARE_WITH_TIMEOUT(watched.delegate.paths.count(QStringLiteral("js/new.js")), 1,
                                  5000);
        QCOMPARE(watched.delegate.unrecorded, QStringList());
        QVERIFY(watched.watcher.settingsProblem().isEmpty());
        QCOMPARE(broken.size(), 1);
    }

    // One project is watched by one process: a second watcher is refused, naming the
    // first, until the first stops.
    void secondWatcherIsRefused_data()
    {
        QTest::addColumn<bool>("otherProcess");
        QTest::newRow("watcher of this process") << false;
        QTest::newRow("lock held by another process") << true;
    }

    void secondWatcherIsRefused()
    {
        QFETCH(bool, otherProcess);
        ProjectFolder folder;
        folder.writeScannedSettings();
        // Held by pointer so that it can be destroyed in the middle of the test, which has to free
        // the project for the second watcher. In the row with another process it is never started.
        auto first = std::make_unique<watch::ProjectWatcher>(&folder.project());
        QProcess holder;
        if (otherProcess) {
            if (QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty())
                QSKIP("flock(1) is not installed");
            const QString lock = watch::WatchLock::lockFilePath(folder.root());
            QDir().mkpath(QFileInfo(lock).path());
            // flock takes the lock and runs a shell that writes its own name and process number
            // into the lock file, then blocks in read until its input is closed. The last argument
            // reaches the shell as $0, which is how the script knows the file.
            holder.start(QStringLiteral("flock"),
                         {QStringLiteral("-n"), lock, QStringLiteral("sh"), QStringLiteral("-c"),
                          QStringLiteral("echo \"another tool (process $$)\" > \"$0\"; read line"),
                          lock});
            QVERIFY(holder.waitForStarted());
            // The process having started does not mean that the lock is taken. The text is written
            // only by the shell, which runs under the lock, so seeing it proves that the lock is
            // held.
            QTRY_VERIFY(mirevale::testing::readFile(lock).startsWith("another tool"));
        } else {
            first->setSourceFactory(&mirevale::testing::quickSource);
            first->startMonitoring();
            QVERIFY(first->isMonitoring());
        }

        watch::ProjectWatcher second(&folder.project());
        second.setSourceFactory(&mirevale::testing::quickSource);
        QSignalSpy refused(&second, &watch::ProjectWatcher::alreadyWatched);
        second.startMonitoring();
        QVERIFY(!second.isMonitoring());
        QCOMPARE(refused.size(), 1);
        const QString named = refused.first().first().toString();
        if (otherProcess)
            QVERIFY2(named.startsWith(QLatin1String("another tool (process ")), qPrintable(named));
        else
            QCOMPARE(named, QStringLiteral("the Mirevale application (process %1)")
                                .arg(QCoreApplication::applicationPid()));

        if (otherProcess) {
            holder.closeWriteChannel(); // ends the holder, and its lock
            QVERIFY(holder.waitForFinished());
        } else {
            first.reset();
        }
        // The same watcher object is started again: being refused leaves it able to start as soon
        // as the project is free.
        second.startMonitoring();
        QVERIFY(second.isMonitoring());
        second.stopMonitoring();
    }

    void rootGoneStopsTheStream()
    {
        auto folder = std::make_unique<ProjectFolder>();
        folder->writeScannedSettings();
        Watched watched(*folder);
        QSignalSpy gone(&watched.watcher, &watch::ProjectWatcher::rootGone);
        QVERIFY(QDir(folder->root()).removeRecursively());
        QTRY_VERIFY_WITH_TIMEOUT(!gone.isEmpty(), 5000);
        // The folder is gone from disk, but the ProjectFolder object is still alive and root() can
        // be compared with the path in the signal.
        QCOMPARE(gone.first().first().toString(), folder->root());
        QVERIFY(!watched.watcher.isMonitoring());
    }

    // A writer that holds the settings file's lock (a window saving an edit) is never undone
    // by a rescan asked for meanwhile; the rescans asked for while one waits become one.
    void rescanWaitsForAnEditAndCoalesces()
    {
        ProjectFolder folder;
        folder.write("a.scss", "a{}\n");
        folder.writeScannedSettings();
        watch::ProjectWatcher watcher(&folder.project());
        QSignalSpy refreshes(&watcher, &watch::ProjectWatcher::refreshFinished);
        {
            // Taken before the rescans are asked for, so that none of them can write the settings
            // until this block ends.
            const model::SettingsLock lock(folder.path(model::Settings::settingsFileName()));
            model::Settings edit(folder.handle());
            // Monitoring is never started here; the rescans are requested directly. The first one
            // begins and waits for the lock, and the other four become one more, which is why five
            // requests give the two rescans counted below.
            for (int i = 0; i < 5; ++i)
                watcher.refreshFiles();
            // Written after the edit object was loaded, so the edit cannot know this file. Its
            // record in the final list has to come from a rescan.
            folder.write("b.scss", "b{}\n");
            // Gives the first rescan time to reach the lock, so that the edit is really written
            // while a rescan is waiting.
            QTest::qWait(100);
            edit.setJavascriptIndentation(7);
            QVERIFY(edit.write());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!watcher.isRefreshing(), 10000);
        QCOMPARE(refreshes.size(), 2);
        const model::Settings after(folder.handle());
        // The value 7 and the record of b.scss must both be there: a rescan that had read the
        // settings before getting the lock would write back the old indentation.
        QCOMPARE(after.javascriptIndentation(), 7u);
        QCOMPARE(after.files().keys(), (QStringList{"a.scss", "b.scss"}));
    }

    // Inserting a project starts monitoring, updating it leaves monitoring on and deleting it
    // stops it. No source factory is set, so the watcher's default source is used.
    void saveHooksStartAndStop()
    {
        ProjectFolder folder;
        watch::ProjectWatcher watcher(&folder.project());
        watcher.willSave(watch::ProjectWatcher::SaveKind::Inserted);
        QVERIFY(watcher.isMonitoring());
        watcher.willSave(watch::ProjectWatcher::SaveKind::Updated);
        QVERIFY(watcher.isMonitoring());
        watcher.willSave(watch::ProjectWatcher::SaveKind::Deleted);
        QVERIFY(!watcher.isMonitoring());
        watcher.stopMonitoring(); // stopping without a stream does nothing
    }
};

// Runs the tests with a QCoreApplication, which gives timers and signals an event loop without
// needing a display. The moc file is included after it because the class with Q_OBJECT is defined
// in a source file and not in a header.
QTEST_GUILESS_MAIN(TestProjectWatcher)
#include "test_project_watcher.moc"
