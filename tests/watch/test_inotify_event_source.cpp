/*
 * Runs an InotifyEventSource on a real temporary folder, changes files in it as editors, builds
 * and version control do, and checks which paths and flags come out, in how many batches and how
 * soon. In most tests startSource builds the source, connects a Recorder to it and starts it; the
 * test then changes the disk and spins the event loop until the Recorder holds what it expects. To
 * prove that nothing more follows, or to begin a second phase, a test lets the source settle and
 * clears the batches. Two hooks of the source stand in for conditions that are hard to bring
 * about: raw bytes for a queue overflow and a fault function for watches that cannot be added.
 */
#include "support/files.h"
#include "watch/inotify_event_source.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <sys/inotify.h>

using namespace mirevale::watch;
using namespace std::chrono_literals;

namespace {

// Collects what a source delivers, in order.
struct Recorder {
    // The lambdas capture this, so a Recorder has to stay where it was built; its QObject member
    // already rules out copying. With context as the receiver, the connections end when the
    // Recorder is destroyed, even if the source lives on.
    explicit Recorder(EventSource &source)
    {
        QObject::connect(&source, &EventSource::eventsArrived, &context,
                         [this](const WatchBatch &batch) { batches.append(batch); });
        QObject::connect(&source, &EventSource::needsRescan, &context, [this] { ++rescans; });
        QObject::connect(&source, &EventSource::rootGone, &context, [this] {
            rootGone = true;
            // Keeps the number of batches at the moment of the signal, so that a test can tell
            // what was delivered ahead of it from what came after.
            batchesBeforeRootGone = batches.size();
        });
        QObject::connect(&source, &EventSource::watchLimitReached, &context,
                         [this](const QString &message) { limitMessages.append(message); });
    }

    // Flags of `path` OR-ed over every batch; 0 when never reported.
    quint32 flagsOf(const QString &path) const
    {
        quint32 flags = 0;
        for (const WatchBatch &batch : batches) {
            for (const WatchEvent &event : batch) {
                if (event.path == path)
                    flags |= event.flags;
            }
        }
        return flags;
    }
    // Relies on a reported entry carrying at least one flag, since flagsOf uses 0 for a path that
    // was not reported.
    bool seen(const QString &path) const { return flagsOf(path) != 0; }
    // A path found in several batches appears several times, so callers that count files put the
    // list into a set first.
    QStringList paths() const
    {
        QStringList all;
        for (const WatchBatch &batch : batches) {
            for (const WatchEvent &event : batch)
                all.append(event.path);
        }
        return all;
    }

    QObject context;
    QList<WatchBatch> batches;
    int rescans = 0;
    bool rootGone = false;
    qsizetype batchesBeforeRootGone = 0;
    QStringList limitMessages;
};

using mirevale::testing::writeFile;

const QByteArray SomeSource = "a { }\n";

// A failing QVERIFY2 returns from this helper, not from the test that called it: the test is
// marked as failed but carries on with its next line.
void makeFolder(const QString &path)
{
    QVERIFY2(QDir().mkpath(path), qPrintable(path));
}

// The system call is used because it replaces an existing target in one step, which the save by
// temporary file needs and QFile::rename refuses to do. Both paths must be on the same file
// system.
void renamePath(const QString &from, const QString &to)
{
    QVERIFY2(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0,
             std::strerror(errno));
}

// Builds one record as the kernel would write it. The braces set cookie and len to zero, and a len
// of zero means that no name follows, so the bare structure is a complete record.
QByteArray rawEvent(int wd, quint32 mask)
{
    inotify_event event{};
    event.wd = wd;
    event.mask = mask;
    return QByteArray(reinterpret_cast<const char *>(&event), sizeof event);
}

} // namespace

namespace mirevale::watch {
// Lets QCOMPARE print a path with its flags in hexadecimal when events differ. It has to stand in
// the namespace of WatchEvent to be found by argument lookup, and Qt Test frees the returned
// string.
char *toString(const WatchEvent &event)
{
    return QTest::toString(event.path + QStringLiteral(" 0x") + QString::number(event.flags, 16));
}
} // namespace mirevale::watch

namespace {

// The ways of saving a file that saveGivesOneModifiedEntry plays through, one data row for each.
enum class SaveStyle {
    InPlace,
    NewFile,
    TempThenRename,
    VimBackup,
    RenameBackup,
    NumberedBackup,
    CopyBackup
};

} // namespace

// Needed to carry the enum through the test data table. The macro must stand at global scope,
// which is why the unnamed namespace is closed before it.
Q_DECLARE_METATYPE(SaveStyle)

class TestInotifyEventSource : public QObject {
    Q_OBJECT

private:
    // One folder serves the whole run, since Qt Test uses a single object for all test functions.
    // The watched root inside it is made and removed for each test, while things placed beside the
    // root are up to the test itself.
    QTemporaryDir m_dir;
    QString m_root;
    std::unique_ptr<InotifyEventSource> m_source;

    QString path(const QString &relative) const { return m_root + u'/' + relative; }

    // Latency shortened where the test is not about its length.
    Recorder *startSource(std::chrono::milliseconds latency = 400ms)
    {
        // The Recorder is connected before start(), because the source may already emit signals
        // while starting, as unwatchableFolders checks for the watch limit. A source that does not
        // start gives null, so callers verify the pointer before using it.
        m_source = std::make_unique<InotifyEventSource>(m_root);
        m_source->setLatency(latency);
        m_recorder = std::make_unique<Recorder>(*m_source);
        if (!m_source->start())
            return nullptr;
        return m_recorder.get();
    }
    // Long enough for any straggler of the last change to have been delivered.
    void settleDown() { QTest::qWait(int(m_source->latency().count()) + 300); }

    // Declared after m_source, so it is destroyed first, in the same order as in cleanup.
    std::unique_ptr<Recorder> m_recorder;

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // The source reports paths below the resolved root. Without canonicalFilePath, a temporary
        // folder reached through a symbolic link would make the paths built by path() differ from
        // the reported ones.
        m_root = QFileInfo(m_dir.path()).canonicalFilePath() + QStringLiteral("/site");
        makeFolder(m_root);
    }
    void cleanup()
    {
        // The source goes before the folder is deleted, so that the deletion is not watched, and
        // the Recorder goes before the source it listens to.
        m_recorder.reset();
        m_source.reset();
        QDir(m_root).removeRecursively();
    }

    void saveGivesOneModifiedEntry_data()
    {
        QTest::addColumn<SaveStyle>("style");
        QTest::newRow("write in place") << SaveStyle::InPlace;
        QTest::newRow("new file") << SaveStyle::NewFile;
        QTest::newRow("temporary file renamed over") << SaveStyle::TempThenRename;
        QTest::newRow("backup renamed away, removed") << SaveStyle::VimBackup;
        QTest::newRow("backup renamed away, kept") << SaveStyle::RenameBackup;
        QTest::newRow("numbered backup") << SaveStyle::NumberedBackup;
        QTest::newRow("backup copied over an old one") << SaveStyle::CopyBackup;
    }
    // However the editor goes about it, one save must come out as one batch in which the source
    // file is the sole entry marked as renamed or modified.
    void saveGivesOneModifiedEntry()
    {
        QFETCH(SaveStyle, style);
        makeFolder(path(QStringLiteral("css")));
        const QString source = path(QStringLiteral("css/main.less"));
        // The new file style needs the name to be free, so that its write creates the file.
        if (style != SaveStyle::NewFile)
            writeFile(source, "old\n");
        // An older backup already exists here, so the save overwrites it instead of creating it.
        if (style == SaveStyle::CopyBackup)
            writeFile(source + QStringLiteral(".bak"), "older\n");
        Recorder *recorder = startSource();
        QVERIFY(recorder);

        switch (style) {
        case SaveStyle::InPlace:
        case SaveStyle::NewFile:
            writeFile(source, "new\n");
            break;
        // The rename puts the new content under a name that already exists. The temporary name
        // must not show up as a second changed file.
        case SaveStyle::TempThenRename: {
            const QString temp = path(QStringLiteral("css/.goutputstream-X2Q7Z1"));
            writeFile(temp, "new\n");
            renamePath(temp, source);
            break;
        }
        // Plays the whole sequence: a probe file is made and removed, the old file moves to
        // main.less~, the new one is written under the original name, and the backup is deleted.
        // Four names and removals are involved, yet main.less alone may count as modified.
        case SaveStyle::VimBackup: {
            const QString probe = path(QStringLiteral("css/4913"));
            writeFile(probe, {});
            QVERIFY(QFile::remove(probe));
            renamePath(source, source + u'~');
            writeFile(source, "new\n");
            QVERIFY(QFile::remove(source + u'~'));
            break;
        }
        // As in the previous case, but the backup stays on disk, so the source cannot rely on its
        // removal to recognise it.
        case SaveStyle::RenameBackup:
            renamePath(source, source + u'~');
            writeFile(source, "new\n");
            break;
        case SaveStyle::NumberedBackup:
            renamePath(source, source + QStringLiteral(".~1~"));
            writeFile(source, "new\n");
            break;
        // Two existing files are written in a row, and the .bak file must not be counted as a save
        // of its own.
        case SaveStyle::CopyBackup:
            writeFile(source + QStringLiteral(".bak"), "old\n");
            writeFile(source, "new\n");
            break;
        }

        QTRY_VERIFY_WITH_TIMEOUT(!recorder->batches.isEmpty(), 5000);
        // Waiting beyond the first batch is what gives the count below its meaning: a straggling
        // second batch would have arrived by now.
        settleDown();
        QCOMPARE(recorder->batches.size(), 1);
        QStringList modified;
        // Entries for other names are tolerated as long as they carry neither a rename nor a
        // modification, so just those marked that way are gathered.
        for (const WatchEvent &event : recorder->batches.first()) {
            if (event.flags & EventFlag::RenamedOrModified)
                modified.append(event.path);
        }
        QCOMPARE(modified, QStringList{source});
        QVERIFY(recorder->flagsOf(source) & EventFlag::ItemModified);
        QVERIFY(recorder->flagsOf(source) & EventFlag::ItemIsFile);
    }

    // Files saved together that only look alike are not taken for one another's backups.
    void separateSavesStaySeparate()
    {
        const QStringList names{QStringLiteral("base.scss"), QStringLiteral("_base.scss"),
                                QStringLiteral("base.scss.map"),
                                QStringLiteral("base.scss.bak.css")};
        for (const QString &name : names)
            writeFile(path(name), "old\n");
        Recorder *recorder = startSource();
        QVERIFY(recorder);
        for (const QString &name : names)
            writeFile(path(name), "new\n");
        QTRY_VERIFY_WITH_TIMEOUT(!recorder->batches.isEmpty(), 5000);
        // The four files must come in the first batch, one entry each, so a name taken for a
        // backup and dropped would show as a smaller size.
        QCOMPARE(recorder->batches.first().size(), names.size());
        // The comparison is exact: the files existed before the start, so a created or renamed
        // flag would be wrong here.
        for (const QString &name : names)
            QCOMPARE(recorder->flagsOf(path(name)),
                     EventFlag::ItemModified | EventFlag::ItemIsFile);
    }

    // An inotify watch covers a single folder, not the tree below it. By the time a watch on a is
    // in place, b, c and the files may already exist without an event, so the source has to look
    // inside new folders and report what it finds.
    void newFoldersAreSeenWhole()
    {
        Recorder *recorder = startSource();
        QVERIFY(recorder);
        makeFolder(path(QStringLiteral("a/b/c")));
        writeFile(path(QStringLiteral("a/x.less")), SomeSource);
        writeFile(path(QStringLiteral("a/b/c/y.js")), SomeSource);

        const QStringList expected{QStringLiteral("a"), QStringLiteral("a/b"),
                                   QStringLiteral("a/b/c"), QStringLiteral("a/x.less"),
                                   QStringLiteral("a/b/c/y.js")};
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(expected.cbegin(), expected.cend(),
                        [&](const QString &p) { return recorder->seen(path(p)); }),
            5000);
        QVERIFY(recorder->flagsOf(path(QStringLiteral("a/b/c"))) & EventFlag::ItemCreated);
        QVERIFY(recorder->flagsOf(path(QStringLiteral("a/b/c"))) & EventFlag::ItemIsDir);
        const quint32 file = recorder->flagsOf(path(QStringLiteral("a/b/c/y.js")));
        QVERIFY(file & EventFlag::ItemCreated);
        QVERIFY(file & EventFlag::ItemModified);
        // Folders are watched and files are not: the root, a, a/b and a/b/c make four.
        QCOMPARE(m_source->watchCount(), 4);

        // The new deepest folder is watched itself.
        settleDown();
        // Cleared after settling, because a late batch from the first phase would otherwise land
        // in the emptied list and be mistaken for a new change.
        recorder->batches.clear();
        writeFile(path(QStringLiteral("a/b/c/z.css")), SomeSource);
        QTRY_VERIFY_WITH_TIMEOUT(
            recorder->flagsOf(path(QStringLiteral("a/b/c/z.css"))) & EventFlag::ItemModified, 5000);
    }

    void folderMovedInIsScannedAndWatched()
    {
        // Placed beside the watched root and not in it, but under the same temporary folder, so
        // that a plain rename can move things across.
        QTemporaryDir outside(m_dir.path() + QStringLiteral("/outside-XXXXXX"));
        makeFolder(outside.path() + QStringLiteral("/lib/deep"));
        writeFile(outside.path() + QStringLiteral("/lib/deep/util.js"), SomeSource);
        Recorder *recorder = startSource();
        QVERIFY(recorder);

        renamePath(outside.path() + QStringLiteral("/lib"), path(QStringLiteral("lib")));
        QTRY_VERIFY_WITH_TIMEOUT(recorder->seen(path(QStringLiteral("lib/deep/util.js"))), 5000);
        // The moved folder has an event of its own and is marked as renamed. What lies inside has
        // none, so it is found by looking and marked as created.
        QVERIFY(recorder->flagsOf(path(QStringLiteral("lib"))) & EventFlag::ItemRenamed);
        QVERIFY(recorder->flagsOf(path(QStringLiteral("lib/deep"))) & EventFlag::ItemCreated);
        // The root, lib and lib/deep.
        QCOMPARE(m_source->watchCount(), 3);

        settleDown();
        recorder->batches.clear();
        writeFile(path(QStringLiteral("lib/deep/more.js")), SomeSource);
        QTRY_VERIFY_WITH_TIMEOUT(recorder->seen(path(QStringLiteral("lib/deep/more.js"))), 5000);
    }

    // An inotify watch belongs to the folder itself and not to its path, so it would go on
    // reporting after the move. The source must remove the watches of the whole moved subtree,
    // which leaves the root's.
    void folderMovedOutIsDropped()
    {
        makeFolder(path(QStringLiteral("lib/deep")));
        QTemporaryDir outside(m_dir.path() + QStringLiteral("/outside-XXXXXX"));
        Recorder *recorder = startSource();
        QVERIFY(recorder);
        QCOMPARE(m_source->watchCount(), 3);

        renamePath(path(QStringLiteral("lib")), outside.path() + QStringLiteral("/lib"));
        QTRY_VERIFY_WITH_TIMEOUT(!recorder->batches.isEmpty(), 5000);
        const quint32 flags = recorder->flagsOf(path(QStringLiteral("lib")));
        // The mask checks that both flags are set and leaves room for others.
        QCOMPARE(flags & (EventFlag::ItemRenamed | EventFlag::ItemIsDir),
                 EventFlag::ItemRenamed | EventFlag::ItemIsDir);
        QCOMPARE(m_source->watchCount(), 1);

        settleDown();
        recorder->batches.clear();
        writeFile(outside.path() + QStringLiteral("/lib/deep/gone.js"), SomeSource);
        // Silence is the expected result, so the test waits out the full settling time and does
        // not poll.
        settleDown();
        QVERIFY(recorder->batches.isEmpty());
    }

    // The watches stay valid when a folder is renamed inside the root, but the path stored for
    // each one becomes stale, including those of folders further down. A write in new/deep must
    // therefore be reported under the new name and not under the old one.
    void folderMovedWithinKeepsWatching()
    {
        makeFolder(path(QStringLiteral("old/deep")));
        Recorder *recorder = startSource();
        QVERIFY(recorder);

        renamePath(path(QStringLiteral("old")), path(QStringLiteral("new")));
        QTRY_VERIFY_WITH_TIMEOUT(recorder->seen(path(QStringLiteral("new"))), 5000);
        QVERIFY(recorder->flagsOf(path(QStringLiteral("old"))) & EventFlag::ItemRenamed);
        QCOMPARE(m_source->watchCount(), 3);

        settleDown();
        recorder->batches.clear();
        writeFile(path(QStringLiteral("new/deep/a.js")), SomeSource);
        QTRY_VERIFY_WITH_TIMEOUT(recorder->seen(path(QStringLiteral("new/deep/a.js"))), 5000);
        QVERIFY(!recorder->seen(path(QStringLiteral("old/deep/a.js"))));
    }

    // Created and renamed before its watch could be added (a tool staging a folder).
    void folderRenamedAtOnceIsWatched()
    {
        Recorder *recorder = startSource();
        QVERIFY(recorder);
        makeFolder(path(QStringLiteral("stage.tmp")));
        writeFile(path(QStringLiteral("stage.tmp/a.js")), SomeSource);
        renamePath(path(QStringLiteral("stage.tmp")), path(QStringLiteral("final")));
        QTRY_VERIFY_WITH_TIMEOUT(recorder->seen(path(QStringLiteral("final/a.js"))), 5000);
        // The staging name has come and gone, so it leaves no entry behind.
        QVERIFY(!recorder->seen(path(QStringLiteral("stage.tmp"))));
        // The root and the folder under its final name.
        QCOMPARE(m_source->watchCount(), 2);

        settleDown();
        recorder->batches.clear();
        writeFile(path(QStringLiteral("final/b.js")), SomeSource);
        QTRY_VERIFY_WITH_TIMEOUT(recorder->seen(path(QStringLiteral("final/b.js"))), 5000);
    }

    // The old name is marked as renamed and nothing else. The new name is also marked as modified,
    // so that a consumer looking for changed content picks it up.
    void renameIsReportedOnBothSides()
    {
        writeFile(path(QStringLiteral("a.less")), SomeSource);
        Recorder *recorder = startSource();
        QVERIFY(recorder);
        renamePath(path(QStringLiteral("a.less")), path(QStringLiteral("b.less")));
        QTRY_VERIFY_WITH_TIMEOUT(!recorder->batches.isEmpty(), 5000);
        QCOMPARE(recorder->batches.first().size(), 2);
        QCOMPARE(recorder->flagsOf(path(QStringLiteral("a.less"))),
                 EventFlag::ItemRenamed | EventFlag::ItemIsFile);
        QCOMPARE(recorder->flagsOf(path(QStringLiteral("b.less"))),
                 EventFlag::ItemRenamed | EventFlag::ItemModified | EventFlag::ItemIsFile);
    }

    void removalsAreReported()
    {
        makeFolder(path(QStringLiteral("img/icons")));
        writeFile(path(QStringLiteral("img/icons/a.svg")), SomeSource);
        writeFile(path(QStringLiteral("main.js")), SomeSource);
        Recorder *recorder = startSource();
        QVERIFY(recorder);
        // The root, img and img/icons.
        QCOMPARE(m_source->watchCount(), 3);

        QVERIFY(QFile::remove(path(QStringLiteral("main.js"))));
        QVERIFY(QDir(path(QStringLiteral("img"))).removeRecursively());
        // A recursive removal deletes the contents before the folder, and main.js went earlier
        // still, so img is the last entry to wait for.
        QTRY_VERIFY_WITH_TIMEOUT(recorder->seen(path(QStringLiteral("img"))), 5000);
        QCOMPARE(recorder->flagsOf(path(QStringLiteral("main.js"))),
                 EventFlag::ItemRemoved | EventFlag::ItemIsFile);
        QCOMPARE(recorder->flagsOf(path(QStringLiteral("img"))),
                 EventFlag::ItemRemoved | EventFlag::ItemIsDir);
        QCOMPARE(recorder->flagsOf(path(QStringLiteral("img/icons/a.svg"))),
                 EventFlag::ItemRemoved | EventFlag::ItemIsFile);
        // Polled, since the watch count may drop a little later than the batch arrives.
        QTRY_COMPARE(m_source->watchCount(), 1);
    }

    // A file replaced by a rename and then removed, all in one batch, is gone: the consumer
    // must learn that, though the name came and went.
    void replacedThenRemovedIsReportedRemoved()
    {
        writeFile(path(QStringLiteral("a.js")), SomeSource);
        Recorder *recorder = startSource();
        QVERIFY(recorder);
        writeFile(path(QStringLiteral("a.js.tmp")), SomeSource);
        renamePath(path(QStringLiteral("a.js.tmp")), path(QStringLiteral("a.js")));
        QVERIFY(QFile::remove(path(QStringLiteral("a.js"))));
        QTRY_VERIFY_WITH_TIMEOUT(!recorder->batches.isEmpty(), 5000);
        // The batch is compared as a whole, which also proves that the temporary name left no
        // entry of its own.
        QCOMPARE(recorder->batches.first(),
                 (WatchBatch{{path(QStringLiteral("a.js")),
                              EventFlag::ItemRemoved | EventFlag::ItemIsFile}}));
    }

    // A save after a quiet spell of the settle time is delivered after the settle time,
    // however soon after the last batch it comes, and while a build writes its outputs.
    void quickSavesAreDeliveredAtOnce_data()
    {
        QTest::addColumn<bool>("amidOutputs");
        QTest::newRow("saves 0.3 s apart") << false;
        QTest::newRow("amid a stream of our own outputs") << true;
    }
    void quickSavesAreDeliveredAtOnce()
    {
        QFETCH(bool, amidOutputs);
        // The latency is set to a full second so that the 500 ms limit at the end means something:
        // a save held back for the whole latency would exceed it.
        Recorder *recorder = startSource(1000ms);
        QVERIFY(recorder);
        // Marks the .css files as the program's own outputs, which must not delay the delivery of
        // the .js save.
        m_source->setOwnFiles([](const QString &p) { return p.endsWith(u".css"); });
        QElapsedTimer sinceSave;
        QList<qint64> delays;
        QObject::connect(m_source.get(), &EventSource::eventsArrived, &recorder->context,
                         [&](const WatchBatch &batch) {
                             for (const WatchEvent &event : batch) {
                                 // A batch may carry outputs along with the save, so just the .js
                                 // entries are timed.
                                 if (event.path.endsWith(u".js"))
                                     delays.append(sinceSave.elapsed());
                             }
                         });
        // Set by the test thread and read by the writer, hence atomic.
        std::atomic<bool> done = false;
        std::unique_ptr<QThread> writer(QThread::create([&] {
            for (int i = 0; !done; ++i) {
                // Fifty names are used in turn, so i = 50 writes out0.css again: the stream goes
                // on without the folder growing.
                QFile file(path(QStringLiteral("out%1.css").arg(i % 50)));
                if (file.open(QIODevice::WriteOnly))
                    file.write("x");
                file.close();
                QThread::usleep(2000);
            }
        }));
        if (amidOutputs) {
            writer->start();
            // Longer than the latency of one second, so the first save falls into a stream that is
            // well under way.
            QTest::qWait(1500);
        }
        for (int i = 0; i < 4; ++i) {
            QTest::qWait(300);
            // The clock starts before the write, so the measured delay includes the write itself.
            sinceSave.start();
            writeFile(path(QStringLiteral("main.js")), SomeSource);
            // Waits for this save's own batch before the next save, so that each delay belongs to
            // one save. More than one entry for a save would break the count.
            QTRY_COMPARE_WITH_TIMEOUT(delays.size(), i + 1, 5000);
        }
        // The flag has to be set before the wait, or a running writer would not end. In the row
        // without outputs the thread was not started, and wait() returns at once.
        done = true;
        writer->wait();
        for (const qint64 delay : std::as_const(delays))
            QVERIFY2(delay < 500, QByteArray::number(delay).constData());
    }

    // Changes that keep coming are gathered, a latency at a time, never one batch each.
    void streamIsGatheredUpToTheLatency()
    {
        Recorder *recorder = startSource(400ms);
        QVERIFY(recorder);
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<QThread> writer(QThread::create([this] {
            for (int i = 0; i < 500; ++i) {
                // Each of the 500 files has its own name, so the distinct paths can be counted at
                // the end to show that none was lost.
                QFile file(path(QStringLiteral("s%1.js").arg(i)));
                if (file.open(QIODevice::WriteOnly))
                    file.write("x");
                file.close();
                QThread::usleep(2000);
            }
        }));
        writer->start();
        // The loop keeps the event loop running while the writer works. A plain wait() would block
        // this thread, and batches could not be received as they come.
        while (!writer->isFinished())
            QTest::qWait(10);
        const qint64 took = clock.elapsed();
        settleDown();
        // A file's creation and its close may fall into two batches.
        const QStringList paths = recorder->paths();
        QCOMPARE(QSet<QString>(paths.begin(), paths.end()).size(), 500);
        // At most one batch a latency (a stall of the writer may begin another one early).
        QVERIFY2(recorder->batches.size() >= 2 && recorder->batches.size() <= took / 400 + 4,
                 QByteArray::number(recorder->batches.size()).constData());
    }

    void stormGivesFewBatches()
    {
        makeFolder(path(QStringLiteral("out")));
        Recorder *recorder = startSource(1000ms);
        QVERIFY(recorder);
        constexpr int count = 5000;
        // Written from another thread, as a build would, so that reading and writing overlap.
        // A pause of the writer as long as the settle time (a loaded machine, a slow disk) is
        // a pause: it may end a batch, so each such pause allows one more.
        std::atomic<int> pauses{0};
        // The pause counter is shared between the two threads, hence atomic.
        std::unique_ptr<QThread> writer(QThread::create([this, &pauses] {
            QElapsedTimer sinceLast;
            sinceLast.start();
            for (int i = 0; i < count; ++i) {
                QFile file(path(QStringLiteral("out/f%1.js").arg(i)));
                if (file.open(QIODevice::WriteOnly))
                    file.write("x");
                // restart() returns the time since the previous file and begins the next
                // measurement in one call.
                if (sinceLast.restart() >= 15)
                    ++pauses;
            }
        }));
        writer->start();

        // Collects the distinct paths over all batches, because a file's creation and its closing
        // may be reported in different ones.
        const auto reported = [&] {
            QSet<QString> all;
            for (const WatchBatch &batch : recorder->batches) {
                for (const WatchEvent &event : batch)
                    all.insert(event.path);
            }
            return all;
        };
        // A rescan ends the wait as well: if the kernel's event queue overflows, events are lost
        // and the full count may not be reached.
        QTRY_VERIFY_WITH_TIMEOUT(reported().size() >= count || recorder->rescans > 0, 9000);
        QVERIFY(writer->wait(5000));
        settleDown();
        // With three pauses of the writer, for instance, up to 13 batches are accepted for the
        // 5,000 files.
        QVERIFY2(recorder->batches.size() <= 10 + pauses.load(),
                 qPrintable(QStringLiteral("%1 batches, %2 pauses of the writer")
                                .arg(recorder->batches.size())
                                .arg(pauses.load())));
        // Within one batch a path may appear once, its flags merged into that entry. The same path
        // in another batch is fine.
        for (const WatchBatch &batch : recorder->batches) {
            QSet<QString> once;
            for (const WatchEvent &event : batch) {
                QVERIFY2(!once.contains(event.path), qPrintable(event.path));
                once.insert(event.path);
            }
        }
        // After an overflow the number of reported files depends on what was lost, so it is
        // checked only when no rescan was asked for.
        if (recorder->rescans == 0)
            QCOMPARE(reported().size(), count);
    }

    void rootGoneStopsTheSource_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::newRow("removed") << true;
        QTest::newRow("renamed") << false;
    }
    void rootGoneStopsTheSource()
    {
        QFETCH(bool, removed);
        makeFolder(path(QStringLiteral("css")));
        writeFile(path(QStringLiteral("css/a.css")), SomeSource);
        Recorder *recorder = startSource();
        QVERIFY(recorder);
        // The Recorder keeps a mere yes or no, so the spy is there to count that the signal comes
        // exactly once.
        QSignalSpy gone(m_source.get(), &EventSource::rootGone);

        if (removed)
            QVERIFY(QDir(m_root).removeRecursively());
        else
            renamePath(m_root, m_root + QStringLiteral("-moved"));
        QTRY_VERIFY_WITH_TIMEOUT(recorder->rootGone, 5000);
        QCOMPARE(gone.size(), 1);
        // The source has stopped by itself and given up its watches; the test did not ask it to.
        QVERIFY(!m_source->isRunning());
        QCOMPARE(m_source->watchCount(), 0);
        // Only a removal changes entries inside the root. When the root is renamed its contents
        // stay as they are, so no batch is demanded.
        if (removed) {
            // What happened before the end is still delivered, ahead of the signal.
            QVERIFY(recorder->batchesBeforeRootGone >= 1);
            QVERIFY(recorder->flagsOf(path(QStringLiteral("css/a.css"))) & EventFlag::ItemRemoved);
        }
        // cleanup removes the root under its usual name alone, so the renamed folder is deleted
        // here. After the removed row there is nothing under this name and the call has no effect.
        QDir(m_root + QStringLiteral("-moved")).removeRecursively();
    }

    // Covers a link that exists before the start and one made later. Following them would watch
    // folders outside the root, and could go round in circles if a link pointed back up.
    void symbolicLinksToFoldersAreNotEntered()
    {
        QTemporaryDir outside(m_dir.path() + QStringLiteral("/outside-XXXXXX"));
        makeFolder(outside.path() + QStringLiteral("/pkg"));
        QVERIFY(QFile::link(outside.path(), path(QStringLiteral("linked"))));
        Recorder *recorder = startSource();
        QVERIFY(recorder);
        QCOMPARE(m_source->watchCount(), 1);

        QVERIFY(QFile::link(outside.path(), path(QStringLiteral("linked-later"))));
        QTRY_VERIFY_WITH_TIMEOUT(recorder->seen(path(QStringLiteral("linked-later"))), 5000);
        // The link is reported as an entry of type file, although it points to a folder.
        QCOMPARE(recorder->flagsOf(path(QStringLiteral("linked-later"))),
                 EventFlag::ItemCreated | EventFlag::ItemIsFile);
        QCOMPARE(m_source->watchCount(), 1);

        settleDown();
        recorder->batches.clear();
        // Written in the target of both links, where a watch added through either one would notice
        // it.
        writeFile(outside.path() + QStringLiteral("/pkg/index.js"), SomeSource);
        settleDown();
        QVERIFY(recorder->batches.isEmpty());
    }

    void pathsUseTheResolvedRoot()
    {
        const QString alias = m_dir.path() + QStringLiteral("/alias");
        QVERIFY(QFile::link(m_root, alias));
        // Built by hand, since startSource uses the resolved root and this test needs to pass the
        // alias.
        m_source = std::make_unique<InotifyEventSource>(alias);
        m_source->setLatency(400ms);
        Recorder recorder(*m_source);
        QVERIFY(m_source->start());
        QCOMPARE(m_source->root(), m_root);
        // The write goes through the alias, but the entry is expected under the resolved root.
        writeFile(alias + QStringLiteral("/a.css"), SomeSource);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.seen(path(QStringLiteral("a.css"))), 5000);
        // The alias lies beside the root, where cleanup does not reach.
        QVERIFY(QFile::remove(alias));
    }

    void missingFolderDoesNotStart()
    {
        InotifyEventSource source(m_root + QStringLiteral("/nowhere"));
        // Besides keeping the output quiet, this demands the warning: Qt Test fails the test if an
        // announced message does not appear. It must therefore come before start().
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no such folder")));
        QVERIFY(!source.start());
        QVERIFY(!source.isRunning());
        QVERIFY(source.root().isEmpty());
    }

    // Version control folders are watched like any other: a change there may be the only
    // entry of a batch and is passed on.
    void versionControlFoldersAreWatched()
    {
        makeFolder(path(QStringLiteral(".git/refs")));
        Recorder *recorder = startSource();
        QVERIFY(recorder);
        writeFile(path(QStringLiteral(".git/refs/HEAD")), SomeSource);
        QTRY_VERIFY_WITH_TIMEOUT(recorder->flagsOf(path(QStringLiteral(".git/refs/HEAD"))) &
                                     EventFlag::ItemModified,
                                 5000);
    }

    void overflowAsksForRescanAndKeepsWatching()
    {
        makeFolder(path(QStringLiteral("js")));
        Recorder *recorder = startSource();
        QVERIFY(recorder);
        // The kernel reports an overflow with a watch descriptor of -1, as it belongs to no single
        // folder. Feeding the record in directly avoids having to fill the real queue.
        m_source->decodeRawEvents(rawEvent(-1, IN_Q_OVERFLOW));
        QTRY_COMPARE_WITH_TIMEOUT(recorder->rescans, 1, 5000);
        QCOMPARE(recorder->batches.size(), 1);
        // A lost event could have been anywhere, so the one entry names the root and asks for its
        // subfolders to be scanned too.
        QCOMPARE(recorder->batches.first(),
                 (WatchBatch{{m_root, EventFlag::MustScanSubDirs | EventFlag::ItemIsDir}}));
        // The root and js: an overflow must not cost any watches.
        QCOMPARE(m_source->watchCount(), 2);

        settleDown();
        recorder->batches.clear();
        writeFile(path(QStringLiteral("js/a.js")), SomeSource);
        QTRY_VERIFY_WITH_TIMEOUT(recorder->seen(path(QStringLiteral("js/a.js"))), 5000);
        // The ordinary change that followed did not ask for another rescan.
        QCOMPARE(recorder->rescans, 1);
    }

    void unwatchableFolders_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("messages");
        // ENOSPC is what inotify_add_watch returns when the user's watch limit is used up, and
        // that calls for one message. A folder without read permission gives EACCES and is passed
        // over without one.
        QTest::newRow("watch limit reached") << ENOSPC << 1;
        QTest::newRow("no permission") << EACCES << 0;
    }
    void unwatchableFolders()
    {
        QFETCH(int, error);
        QFETCH(int, messages);
        makeFolder(path(QStringLiteral("full1/inner")));
        makeFolder(path(QStringLiteral("full2")));
        makeFolder(path(QStringLiteral("open")));
        m_source = std::make_unique<InotifyEventSource>(m_root);
        m_source->setLatency(400ms);
        // Returns the error for a path containing "/full" and 0 to let the watch be added. That
        // covers full1, full1/inner and full2 now, and open/full3 later.
        m_source->setAddWatchFault(
            [error](const QByteArray &dir) { return dir.contains("/full") ? error : 0; });
        Recorder recorder(*m_source);
        // Announced for the limit row alone, since the other row gives no such warning and an
        // announced one that stays away fails the test.
        if (messages) {
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("max_user_watches")));
        }
        QVERIFY(m_source->start());

        // Three folders match the fault, yet one message is expected, and it must have been
        // emitted by the time start() returns.
        QCOMPARE(recorder.limitMessages.size(), messages);
        if (messages) {
            QVERIFY(recorder.limitMessages.first().contains(
                QLatin1String("fs.inotify.max_user_watches")));
            QVERIFY(recorder.limitMessages.first().contains(QLatin1String("sudo sysctl")));
        }
        // The root and open; a folder that cannot be watched does not stop the others or the
        // start.
        QCOMPARE(m_source->watchCount(), 2);

        // A new folder that cannot be watched either: still no second message.
        makeFolder(path(QStringLiteral("open/full3")));
        writeFile(path(QStringLiteral("open/a.js")), SomeSource);
        writeFile(path(QStringLiteral("full2/b.js")), SomeSource);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.seen(path(QStringLiteral("open/a.js"))), 5000);
        settleDown();
        // The new folder is still reported, because that event comes from the watch on open. The
        // file in full2 stays unseen, as nothing watches its folder.
        QVERIFY(recorder.seen(path(QStringLiteral("open/full3"))));
        QVERIFY(!recorder.seen(path(QStringLiteral("full2/b.js"))));
        QCOMPARE(recorder.limitMessages.size(), messages);
    }
};

// A QCoreApplication gives the event loop that signals and timers need, without requiring a
// display.
QTEST_GUILESS_MAIN(TestInotifyEventSource)
#include "test_inotify_event_source.moc"
