#pragma once

#include "watch/event_source.h"
#include "watch/path_set.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace mirevale::model {
class Project;
class ProjectHandle;
} // namespace mirevale::model

namespace mirevale::watch {

class WatchLock;

// The watch stream of one project and the filter over its batches: the modified files go to
// the project's delegate, and a rescan of the project's file list runs in the background
// when files appeared, vanished or were renamed, or a stylesheet or template changed. Main
// thread only; the project must outlive the watcher.
//
// The filter keeps what it needs from the settings file (the records' paths and outputs)
// between batches, taken from each rescan and re-read in the background when another writer
// replaces the file. Until the first of those has arrived, batches wait; so do saves while
// the settings file cannot be parsed, until it parses again.
class ProjectWatcher : public QObject {
    Q_OBJECT
public:
    // Identifies one state of the settings file on disk.
    struct FileStamp {
        bool exists = false;
        quint64 device = 0, inode = 0;
        qint64 size = 0, modifiedNs = 0, changedNs = 0;
        static FileStamp of(const QString &path);
        friend bool operator==(const FileStamp &, const FileStamp &) = default;
    };
    // What the filter learns from the settings file.
    struct KnownFiles {
        PathSet paths;           // the records
        PathSet outputs;         // the paths that processing writes
        QStringList fileTypes;   // of the records, each once
        QStringList chosenTools; // the steps the profiles run (model::chosenTool), each once
        QString problem;         // why the settings file could not be read; empty when it was
        FileStamp stamp;         // the file as read (or as the rescan wrote it)
    };
    using KnownFilesReader = std::function<KnownFiles(const model::ProjectHandle &)>;
    // Makes the event source for a root folder.
    using SourceFactory = std::function<std::unique_ptr<EventSource>(const QString &root)>;

    // Above this many modified project files a batch is a mass change (a checkout, a package
    // install): nothing is routed, the project is rescanned.
    static constexpr int MaxRoutedFiles = 20;
    // Batches within this long of a mass change belong to it.
    static constexpr int MassChangeQuietMs = 2000;

    explicit ProjectWatcher(model::Project *project, QObject *parent = nullptr);
    ~ProjectWatcher() override;

    model::Project *project() const { return m_project; }

    // Creates and starts the stream on the project's folder. A folder that cannot be watched
    // leaves the project unwatched (the source logs why); so does a folder that another
    // process watches (alreadyWatched() says who). Restarts a running stream.
    void startMonitoring();
    // Stops and drops the stream; nothing when there is none.
    void stopMonitoring();
    // Whether the project has a stream.
    bool isMonitoring() const { return m_stream != nullptr; }
    EventSource *stream() const { return m_stream.get(); }

    // Rescans the project's files and rewrites its settings file as an external writer
    // (unless nothing changed), on the shared thread pool; returns at once. Requests are
    // coalesced: while a rescan runs, further requests make one more rescan after it, since
    // that one reads the latest state.
    void refreshFiles();
    // Whether a rescan runs or is asked for.
    bool isRefreshing() const { return m_running == Job::Rescan || m_pending == Job::Rescan; }
    // Rescans finished since construction.
    int refreshCount() const { return m_refreshCount; }
    // Whether the filter has what it needs from the settings file.
    bool isReady() const { return m_ready; }
    // Why the settings file cannot be read; empty when it can.
    const QString &settingsProblem() const { return m_known.problem; }
    const KnownFiles &knownFiles() const { return m_known; }

    // Store life-cycle hook: a project record about to be saved for the first time starts
    // its stream; one about to be deleted stops it.
    enum class SaveKind { Inserted, Updated, Deleted };
    void willSave(SaveKind kind);

    // The filter over one batch of events.
    void handleBatch(const WatchBatch &batch);

    // Replaces how the known files are re-read when the settings file changed (tests count
    // reads with it).
    void setKnownFilesReader(KnownFilesReader reader) { m_reader = std::move(reader); }
    // Replaces how streams are made (the platform's event source by default).
    void setSourceFactory(SourceFactory factory) { m_sourceFactory = std::move(factory); }
    // Runs a rescan or a read of the known files off the main thread (on the global pool by
    // default). The starter calls `work` once, telling it whether the work was cancelled
    // before it began; cancelled work is skipped.
    using RescanStarter = std::function<void(std::function<void(bool cancelled)> work)>;
    void setRescanStarter(RescanStarter starter) { m_rescanStarter = std::move(starter); }

    // The rescan that refreshFiles runs, for one project, on the calling thread: read,
    // rescan and, when that changed anything, write through model::SettingsTransaction.
    static KnownFiles refreshProject(const model::ProjectHandle &project);
    static KnownFiles readKnownFiles(const model::ProjectHandle &project);

Q_SIGNALS:
    void refreshFinished();
    // The project's folder went away; the stream has stopped.
    void rootGone(const QString &path);
    void watchLimitReached(const QString &message);
    // Another process watches the project; this one does not.
    void alreadyWatched(const QString &holder);
    // A batch held more modified files than are routed; the project is rescanned instead.
    void massChange(int files);
    // The settings file cannot be read or parsed (said once per new problem); saves wait.
    void settingsBroken(const QString &problem);
    // It parses again; the saves that waited are routed now.
    void settingsRepaired(int heldSaves);

private:
    enum class Job { None, Load, Rescan };
    // A save routed once the rescan that records its new file is done.
    struct AwaitedSave {
        QString path;
        int rescan; // the number of the rescan that must finish first
    };

    void filter(const WatchBatch &batch);
    void routeSaves(const QStringList &paths);
    void deliver(const QStringList &paths);
    void request(Job job);
    void startJob(Job job);
    void jobDone(Job job, KnownFiles known);
    void onRootGone();

    model::Project *m_project;
    std::unique_ptr<EventSource> m_stream;
    std::unique_ptr<WatchLock> m_lock;
    KnownFilesReader m_reader;
    SourceFactory m_sourceFactory;
    RescanStarter m_rescanStarter;

    KnownFiles m_known;
    bool m_ready = false;
    std::vector<WatchBatch> m_waitingBatches; // until the first known files arrive
    QStringList m_heldSaves;                  // while the settings file is broken
    std::vector<AwaitedSave> m_awaited;

    Job m_running = Job::None;
    Job m_pending = Job::None;
    int m_rescansStarted = 0;
    QElapsedTimer m_massChange; // since the last batch of a mass change
    int m_refreshCount = 0;
};

} // namespace mirevale::watch
