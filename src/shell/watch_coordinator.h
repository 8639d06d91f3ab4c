#pragma once

#include "shell/change_router.h"
#include "watch/project_watcher.h"

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace mirevale::model {
class Project;
}

namespace mirevale::processing {
class TaskPool;
}

namespace mirevale::shell {

// The watch half of the application core: one stream per project, the coalesced rescans of
// each project, and the change router that every project's delegate hands its changes to.
// Main thread only. The projects must outlive their entries here: a project about to be
// deleted is stopped with stopMonitoring() first.
class WatchCoordinator : public QObject {
    Q_OBJECT
public:
    // Rescans (and reads of the known files) running at once, across projects: each holds a
    // project's whole settings, so that many at once would multiply the peak.
    static constexpr int MaxParallelRescans = 3;

    // Rescans and routings run on `pool`, which must outlive the coordinator.
    explicit WatchCoordinator(processing::TaskPool &pool, QObject *parent = nullptr);
    // Stops every stream and waits for the background work still running.
    ~WatchCoordinator() override;

    ChangeRouter &router() { return m_router; }

    // Whether a project's first save starts its stream. Off until the application watches
    // at all, so that one-shot commands watch nothing.
    bool isWatching() const { return m_watching; }
    void setWatching(bool watching) { m_watching = watching; }

    // Starts the project's stream unless it has one.
    void startMonitoring(model::Project *project);
    // Stops the stream and forgets the project, its pending rescan and its routings.
    void stopMonitoring(model::Project *project);
    // Coalesced background rescan of the project (see ProjectWatcher::refreshFiles).
    void refreshFiles(model::Project *project);

    // Quit: every stream stopped, the pool's work cancelled (running tools killed, their
    // outputs untouched) and finished; returns within moments even while a tool hangs.
    void stopAll();

    watch::ProjectWatcher *watcher(model::Project *project) const;
    int monitoredCount() const;

    void setSourceFactory(watch::ProjectWatcher::SourceFactory factory)
    {
        m_sourceFactory = std::move(factory);
    }

Q_SIGNALS:
    void rootGone(model::Project *project, const QString &path);
    void watchLimitReached(model::Project *project, const QString &message);
    void refreshFinished(model::Project *project);
    // Another process watches the project (holder says which); it is not watched here.
    void alreadyWatched(model::Project *project, const QString &holder);
    // A batch changed more files than are processed on their own; the project is rescanned.
    void massChange(model::Project *project, int files);
    // The settings file cannot be parsed (problem says where); saves wait until it can.
    void settingsBroken(model::Project *project, const QString &problem);
    void settingsRepaired(model::Project *project, int heldSaves);

private:
    watch::ProjectWatcher &watcherFor(model::Project *project);
    void startRescan(std::function<void(bool cancelled)> work);
    void startQueuedRescans();

    processing::TaskPool &m_pool;
    ChangeRouter m_router;
    std::map<model::Project *, std::unique_ptr<watch::ProjectWatcher>> m_watchers;
    watch::ProjectWatcher::SourceFactory m_sourceFactory;
    bool m_watching = false;
    std::deque<std::function<void(bool cancelled)>> m_queuedRescans;
    int m_runningRescans = 0;
};

} // namespace mirevale::shell
