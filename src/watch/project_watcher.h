#pragma once

#include "watch/event_source.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace mirevale::model {
class Project;
class ProjectHandle;
} // namespace mirevale::model

namespace mirevale::watch {

// The watch stream of one project and the filter over its batches: a single modified file
// goes to the project's delegate, and a rescan of the project's file list runs in the
// background when files appeared, vanished or were renamed, or a stylesheet or template
// changed. Main thread only; the project must outlive the watcher.
class ProjectWatcher : public QObject {
    Q_OBJECT
public:
    // What the filter learns from the settings file: the project-relative paths of the
    // records, sorted, and the outputs that processing writes.
    struct KnownFiles {
        QStringList paths;
        QSet<QString> outputs;
    };
    using KnownFilesReader = std::function<KnownFiles(const model::ProjectHandle &)>;
    // Makes the event source for a root folder.
    using SourceFactory = std::function<std::unique_ptr<EventSource>(const QString &root)>;

    explicit ProjectWatcher(model::Project *project, QObject *parent = nullptr);
    ~ProjectWatcher() override;

    model::Project *project() const { return m_project; }

    // Creates and starts the stream on the project's folder. A folder that cannot be watched
    // leaves the project unwatched (the source logs why). Restarts a running stream.
    void startMonitoring();
    // Stops and drops the stream; nothing when there is none.
    void stopMonitoring();
    // Whether the project has a stream.
    bool isMonitoring() const { return m_stream != nullptr; }
    EventSource *stream() const { return m_stream.get(); }

    // Rescans the project's files and rewrites its settings file as an external writer, on
    // the shared thread pool; returns at once. Requests are coalesced: while a rescan runs,
    // further requests make one more rescan after it, since that one reads the latest state.
    void refreshFiles();
    bool isRefreshing() const { return m_refreshRunning; }
    // Rescans finished since construction.
    int refreshCount() const { return m_refreshCount; }

    // Store life-cycle hook: a project record about to be saved for the first time starts
    // its stream; one about to be deleted stops it.
    enum class SaveKind { Inserted, Updated, Deleted };
    void willSave(SaveKind kind);

    // The filter over one batch of events.
    void handleBatch(const WatchBatch &batch);

    // Replaces how the filter learns the known files (tests count reads with it).
    void setKnownFilesReader(KnownFilesReader reader) { m_knownFiles = std::move(reader); }
    // Replaces how streams are made (the platform's event source by default).
    void setSourceFactory(SourceFactory factory) { m_sourceFactory = std::move(factory); }
    // Runs a rescan off the main thread (on the global pool by default). The starter calls
    // `work` once, telling it whether the rescan was cancelled before it began; a cancelled
    // rescan is skipped but still reports that it is done.
    using RescanStarter = std::function<void(std::function<void(bool cancelled)> work)>;
    void setRescanStarter(RescanStarter starter) { m_rescanStarter = std::move(starter); }

    // The rescan that refreshFiles runs, for one project, on the calling thread: read,
    // rescan and write through model::SettingsTransaction.
    static void refreshProject(const model::ProjectHandle &project);
    static KnownFiles readKnownFiles(const model::ProjectHandle &project);

Q_SIGNALS:
    void refreshFinished();
    // The project's folder went away; the stream has stopped.
    void rootGone(const QString &path);
    void watchLimitReached(const QString &message);

private:
    // Which of a batch's modified paths go to the delegate.
    static QStringList routedPaths(const QStringList &modified, const QSet<QString> &outputs);
    void route(const QString &path);
    void startRefresh();
    void refreshDone();
    void onRootGone();

    model::Project *m_project;
    std::unique_ptr<EventSource> m_stream;
    KnownFilesReader m_knownFiles;
    SourceFactory m_sourceFactory;
    RescanStarter m_rescanStarter;
    bool m_refreshRunning = false;
    bool m_refreshPending = false;
    int m_refreshCount = 0;
};

} // namespace mirevale::watch
