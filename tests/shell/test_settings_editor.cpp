// The settings editor against real settings files: edits racing rescans, and hand edits
// made by other programs while a rescan runs.
#include "support/files.h"
#include "support/project_folder.h"

#include "model/file_record.h"
#include "model/settings.h"
#include "shell/settings_editor.h"
#include "watch/project_watcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace mirevale;
using shell::SettingsEditor;
using testing::ProjectFolder;

namespace {

// Reads the file again on every call, so an assertion built on it sees what is on disk and not a
// settings object in memory. Content that is no JSON object gives an empty object, in which each
// lookup then yields an undefined value.
QJsonObject stored(ProjectFolder &folder)
{
    return QJsonDocument::fromJson(testing::readFile(folder.path(QStringLiteral(".weftwork"))))
        .object();
}

// What a text editor does when it saves: the file written aside, then renamed over (or, for
// some editors, rewritten in place).
void handEdit(ProjectFolder &folder, const QString &key, const QJsonValue &value, bool renameOver)
{
    // Starting from the present content keeps every other key. A test that runs this during a
    // rescan therefore changes one value and leaves the "files" records as they were.
    QJsonObject root = stored(folder);
    root.insert(key, value);
    const QByteArray bytes = QJsonDocument(root).toJson();
    const QString path = folder.path(QStringLiteral(".weftwork"));
    if (renameOver) {
        const QString aside = folder.path(QStringLiteral(".weftwork.swp"));
        folder.write(QStringLiteral(".weftwork.swp"), bytes);
        // The C function is needed here because QFile::rename() refuses a target that exists. On
        // POSIX the swap is one step: a reader of the path gets the old file or the new one, never
        // a part of either.
        QVERIFY(::rename(QFile::encodeName(aside).constData(),
                         QFile::encodeName(path).constData()) == 0);
    } else {
        folder.write(QStringLiteral(".weftwork"), bytes);
    }
}

// Returns true so that it can serve directly as the result of an edit callback, where false means
// there is nothing to store.
bool setIndentation(model::Settings &settings, unsigned width)
{
    settings.setJavascriptIndentation(width);
    return true;
}

} // namespace

// Each test builds its own project folder and reaches the settings in one of two ways.
// SettingsEditor::apply() blocks and returns the result, while edit() returns at once and hands
// the result to a callback, so those tests must run the event loop before they look at it.
class TestSettingsEditor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after every test function and every data row. Waiting without a time
    // limit means that no pool task of one test is still running when the next one starts.
    void cleanup() { QThreadPool::globalInstance()->waitForDone(); }

    // A window edit asked for while a rescan holds the file is applied to what the rescan
    // wrote, not to the window's older copy, and the rescan's records survive it.
    void editWaitsForARunningRescanAndKeepsIt()
    {
        ProjectFolder folder;
        folder.write(QStringLiteral("css/a.less"), "a { b: c; }\n");
        folder.writeScannedSettings();
        // Loaded before css/new.less is created, so this copy stays out of date for the whole
        // test. It stands for what an open window still holds.
        const model::SettingsPtr window = model::Settings::create(folder.handle());
        folder.write(QStringLiteral("css/new.less"), "n { b: c; }\n");

        // Both start at zero. The first tells the main thread that the rescan's callback is
        // running, the second holds the callback there until the main thread lets it go on.
        QSemaphore entered;
        QSemaphore proceed;
        std::thread rescan([&] {
            SettingsEditor::apply(
                folder.handle(),
                [&](model::Settings &settings) {
                    // The refresh comes before the signal, so css/new.less is already in the
                    // rescan's settings, though not yet written, when the window's edit is asked
                    // for.
                    settings.refreshFiles();
                    entered.release();
                    proceed.acquire();
                    return true;
                },
                SettingsEditor::Writer::Rescan);
        });
        entered.acquire();

        SettingsEditor editor(folder.handle());
        std::optional<SettingsEditor::Result> result;
        editor.edit(
            [](model::Settings &settings) {
                // The record is looked up in the settings passed in, not taken from `window`,
                // whose records belong to the older copy.
                const model::FilePtr file = settings.fileAtPath(QStringLiteral("css/a.less"));
                if (!file)
                    return false;
                file->setOutputPath(QStringLiteral("out/a.css"));
                file->setOutputUserPath(QStringLiteral("out/a.css"));
                return true;
            },
            this, [&](const SettingsEditor::Result &done) { result = done; });
        // Waiting here runs the event loop, so an edit that had not been held back could deliver
        // its result. Without the wait, the next check would pass whatever the editor did.
        QTest::qWait(100);
        QVERIFY(!result); // waits for the lock
        // The release has to come before the join: the rescan thread is blocked in its callback,
        // and joining it first would never return.
        proceed.release();
        rescan.join();
        QTRY_VERIFY(result.has_value());

        QVERIFY(result->written);
        // An edit applied to the window's older copy would have dropped this file, so finding it
        // shows that the edit was made on top of the rescan.
        QVERIFY(result->settings->fileAtPath(QStringLiteral("css/new.less")));
        const QJsonObject files = stored(folder).value(QLatin1String("files")).toObject();
        QVERIFY(files.contains(QLatin1String("css/new.less")));
        QCOMPARE(files.value(QLatin1String("css/a.less")).toObject().value("output"),
                 QJsonValue(QStringLiteral("out/a.css")));
        // The edit hands back another settings object and leaves the loaded one as it was. Whoever
        // holds the old one has to take over the result to see the change.
        QVERIFY(!window->fileAtPath(QStringLiteral("css/new.less")));
        QCOMPARE(editor.pendingEdits(), 0);
    }

    void editsRunInTheOrderAsked()
    {
        ProjectFolder folder;
        folder.writeScannedSettings();
        SettingsEditor editor(folder.handle());
        QSignalSpy edited(&editor, &SettingsEditor::edited);
        QList<unsigned> seen;
        for (unsigned width : {1u, 2u, 3u, 8u}) {
            editor.edit(
                [width](model::Settings &settings) { return setIndentation(settings, width); },
                this,
                [&seen](const SettingsEditor::Result &result) {
                    seen.append(result.settings->javascriptIndentation());
                });
        }
        // The event loop has not run since the first edit() call, so no completion has reached
        // this thread and all four still count.
        QCOMPARE(editor.pendingEdits(), 4);
        QTRY_COMPARE(seen.size(), 4);
        QCOMPARE(seen, (QList<unsigned>{1, 2, 3, 8}));
        QCOMPARE(edited.size(), 4);
        QCOMPARE(stored(folder).value("javascriptIndentation").toInt(), 8);
    }

    // A closed window gets no late call; its edit is still made.
    void goneContextGetsNoCall()
    {
        ProjectFolder folder;
        folder.writeScannedSettings();
        SettingsEditor editor(folder.handle());
        auto window = std::make_unique<QObject>();
        bool called = false;
        editor.edit([](model::Settings &settings) { return setIndentation(settings, 6); },
                    window.get(), [&called](const SettingsEditor::Result &) { called = true; });
        // The context goes before the event loop gets a turn, so the completion cannot have been
        // delivered earlier. With no callback to wait for, the pending count is what shows that
        // the edit is over.
        window.reset();
        QTRY_COMPARE(editor.pendingEdits(), 0);
        QVERIFY(!called);
        QCOMPARE(stored(folder).value("javascriptIndentation").toInt(), 6);
    }

    // A pane that still holds a record of the settings its window replaced keeps a usable
    // record: it no longer reaches the old settings, and nothing dangles.
    void recordOutlivesItsSettings()
    {
        ProjectFolder folder;
        folder.write(QStringLiteral("css/a.less"), "a { b: c; }\n");
        folder.writeScannedSettings();
        model::SettingsPtr window = model::Settings::create(folder.handle());
        const model::FilePtr pane = window->fileAtPath(QStringLiteral("css/a.less"));
        QCOMPARE(pane->settings(), window.get());

        // Assigning the result lets go of the old settings while `pane` still holds one of their
        // records. The record's way back to its settings must then read as null, where it gave
        // window.get() before.
        window = SettingsEditor::apply(folder.handle(), [](model::Settings &settings) {
                     return setIndentation(settings, 2);
                 }).settings;
        QVERIFY(!pane->settings());
        QCOMPARE(pane->path(), QStringLiteral("css/a.less"));
        QVERIFY(pane->isIgnored()); // without settings it has no profile to run
        QVERIFY(pane->imported().isEmpty());
        // The path is the link between the two: the replaced record still knows it, and the new
        // settings find their own record by it.
        QVERIFY(window->fileAtPath(pane->path()));
    }

    // A hand edit that lands while a rescan runs is kept, and so are the rescan's records.
    void handEditDuringRescanIsKept_data()
    {
        QTest::addColumn<bool>("renameOver");
        QTest::newRow("renamed over") << true;
        QTest::newRow("rewritten in place") << false;
    }
    void handEditDuringRescanIsKept()
    {
        QFETCH(bool, renameOver);
        ProjectFolder folder;
        folder.write(QStringLiteral("css/a.less"), "a { b: c; }\n");
        folder.writeScannedSettings();
        folder.write(QStringLiteral("css/new.less"), "n { b: c; }\n");

        // The callback runs again when the file changed under it. The first run reads the file,
        // then "vendor" is written behind its back; the second run starts from the file with
        // "vendor", adds css/new.less and can store both. Without the flag every run would be
        // disturbed.
        bool once = false;
        const SettingsEditor::Result result = SettingsEditor::apply(
            folder.handle(),
            [&](model::Settings &settings) {
                settings.refreshFiles();
                if (!once) {
                    once = true;
                    handEdit(folder, QStringLiteral("ignored"), QStringLiteral("vendor"),
                             renameOver);
                }
                return true;
            },
            SettingsEditor::Writer::Rescan);

        QVERIFY(result.written);
        const QJsonObject root = stored(folder);
        QCOMPARE(root.value("ignored"), QJsonValue(QStringLiteral("vendor")));
        QVERIFY(root.value("files").toObject().contains(QLatin1String("css/new.less")));
        QCOMPARE(result.settings->ignoredPaths(), std::optional<QString>(QStringLiteral("vendor")));
    }

    // A file that changes under every attempt is left to its last writer.
    void givesWayToAFileThatKeepsChanging()
    {
        ProjectFolder folder;
        folder.writeScannedSettings();
        int round = 0;
        const SettingsEditor::Result result =
            SettingsEditor::apply(folder.handle(), [&](model::Settings &settings) {
                // Each attempt spoils itself by changing the file after the settings were read.
                // The number makes every round's content differ from the one before, and `round`
                // ends up counting the attempts.
                handEdit(folder, QStringLiteral("ignored"), QStringLiteral("edit-%1").arg(++round),
                         true);
                return setIndentation(settings, 7);
            });
        QVERIFY(!result.written);
        QVERIFY(result.gaveWay);
        QVERIFY(!result.problem.isEmpty());
        QCOMPARE(round, model::SettingsTransaction::MaxAttempts);
        const QJsonObject root = stored(folder);
        QCOMPARE(root.value("ignored"), QJsonValue(QStringLiteral("edit-%1").arg(round)));
        QVERIFY(root.value("javascriptIndentation").toInt() != 7);
    }

    // Real timing: rescans run back to back while an editor saves the file 16 times, each
    // save 40-120 ms after the previous one. No save is ever undone.
    void noHandEditIsUndoneByRunningRescans()
    {
        ProjectFolder folder;
        for (int i = 0; i < 40; ++i)
            folder.write(QStringLiteral("css/f%1.less").arg(i), "a { b: c; }\n");
        folder.writeScannedSettings();

        std::atomic<bool> stop{false};
        std::atomic<int> rescans{0};
        const model::ProjectHandle handle = folder.handle();
        std::thread rescanner([&] {
            while (!stop) {
                watch::ProjectWatcher::refreshProject(handle);
                ++rescans;
            }
        });
        // Losses are collected and checked after the join. A failing QVERIFY returns from the
        // function, and destroying a std::thread that is still joinable ends the whole program.
        QStringList lost;
        for (int edit = 1; edit <= 16; ++edit) {
            const QString value = QStringLiteral("edit-%1").arg(edit);
            handEdit(folder, QStringLiteral("ignored"), value, true);
            // Gives a varied wait within 40 to 120 ms, the same on each run: edit 1 waits 40 + 37
            // = 77 ms, edit 2 waits 114 ms, and edit 3 waits 40 + 111 % 81 = 70 ms.
            QTest::qWait(40 + (edit * 37) % 81);
            if (stored(folder).value("ignored").toString() != value)
                lost.append(value + QLatin1String(" became ") +
                            stored(folder).value("ignored").toString());
        }
        stop = true;
        rescanner.join();
        QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QLatin1String(", "))));
        // Without enough rescans during the saves, an empty list of losses would prove nothing.
        QVERIFY(rescans >= 4); // they did run meanwhile
        QCOMPARE(stored(folder).value("files").toObject().size(), 40);
    }
};

// Runs the tests under a QCoreApplication, which gives them an event loop without a display. The
// moc include after it is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSettingsEditor)
#include "test_settings_editor.moc"
