#include "shell/watch_coordinator.h"

#include "model/project.h"
#include "processing/task_pool.h"
#include "processing/tools/warm_tools.h"
#include "threads/main_thread.h"

#include <malloc.h>

#include <QThreadPool>

#include <utility>

namespace mirevale::shell {

WatchCoordinator::WatchCoordinator(processing::TaskPool &pool, QObject *parent)
    : QObject(parent)
    , m_pool(pool)
{
    m_router.setTaskPool(&m_pool);
}

WatchCoordinator::~WatchCoordinator()
{
    stopAll();
}

watch::ProjectWatcher &WatchCoordinator::watcherFor(model::Project *project)
{
    std::unique_ptr<watch::ProjectWatcher> &slot = m_watchers[project];
    if (!slot) {
        slot = std::make_unique<watch::ProjectWatcher>(project);
        slot->setRescanStarter(
            [this](std::function<void(bool)> work) { startRescan(std::move(work)); });
        if (m_sourceFactory)
            slot->setSourceFactory(m_sourceFactory);
        connect(slot.get(), &watch::ProjectWatcher::rootGone, this,
                [this, project](const QString &path) { Q_EMIT rootGone(project, path); });
        connect(slot.get(), &watch::ProjectWatcher::watchLimitReached, this,
                [this, project](const QString &message) {
                    Q_EMIT watchLimitReached(project, message);
                });
        // After the first rescan the project's file types are known: the workers for their
        // tools start in the background, so that the first save does not wait for them.
        connect(slot.get(), &watch::ProjectWatcher::refreshFinished, this,
                [this, project, warmed = false]() mutable {
                    if (!std::exchange(warmed, true)) {
                        if (const auto tools = tools::WarmTools::installed()) {
                            if (const watch::ProjectWatcher *w = watcher(project))
                                tools->warmUp(tools::WarmTools::toolsFor(
                                    w->knownFiles().fileTypes, w->knownFiles().chosenTools));
                        }
                    }
                    Q_EMIT refreshFinished(project);
                });
        connect(slot.get(), &watch::ProjectWatcher::alreadyWatched, this,
                [this, project](const QString &holder) { Q_EMIT alreadyWatched(project, holder); });
        connect(slot.get(), &watch::ProjectWatcher::massChange, this,
                [this, project](int files) { Q_EMIT massChange(project, files); });
        connect(
            slot.get(), &watch::ProjectWatcher::settingsBroken, this,
            [this, project](const QString &problem) { Q_EMIT settingsBroken(project, problem); });
        connect(slot.get(), &watch::ProjectWatcher::settingsRepaired, this,
                [this, project](int held) { Q_EMIT settingsRepaired(project, held); });
    }
    return *slot;
}

void WatchCoordinator::startRescan(std::function<void(bool)> work)
{
    m_queuedRescans.push_back(std::move(work));
    startQueuedRescans();
}

void WatchCoordinator::startQueuedRescans()
{
    while (m_runningRescans < MaxParallelRescans && !m_queuedRescans.empty()) {
        std::function<void(bool)> work = std::move(m_queuedRescans.front());
        m_queuedRescans.pop_front();
        ++m_runningRescans;
        QPointer<WatchCoordinator> guard(this);
        m_pool.start([work = std::move(work), guard](const tools::CancellationToken &cancellation) {
            work(cancellation.isCancelled());
            // The settings of a big project leave the allocator's arenas full of free pages
            // that it would keep for good; give them back.
            ::malloc_trim(0);
            threads::postToMain(guard, [](WatchCoordinator *coordinator) {
                --coordinator->m_runningRescans;
                coordinator->startQueuedRescans();
            });
        });
    }
}

watch::ProjectWatcher *WatchCoordinator::watcher(model::Project *project) const
{
    // find() rather than operator[], so a lookup leaves no empty slot for the loops over
    // m_watchers to dereference.
    const auto it = m_watchers.find(project);
    return it == m_watchers.end() ? nullptr : it->second.get();
}

int WatchCoordinator::monitoredCount() const
{
    int count = 0;
    // refreshFiles() can make a watcher without starting its stream, so the map's size would not
    // do.
    for (const auto &[project, watcher] : m_watchers)
        count += watcher->isMonitoring() ? 1 : 0;
    return count;
}

void WatchCoordinator::startMonitoring(model::Project *project)
{
    if (!project)
        return;
    watch::ProjectWatcher &watcher = watcherFor(project);
    if (!watcher.isMonitoring())
        watcher.startMonitoring();
}

void WatchCoordinator::stopMonitoring(model::Project *project)
{
    const auto it = m_watchers.find(project);
    if (it != m_watchers.end()) {
        it->second->stopMonitoring();
        m_watchers.erase(it);
    }
    // Outside the if: the router forgets the project even when it has no watcher here.
    m_router.forgetProject(project);
}

void WatchCoordinator::refreshFiles(model::Project *project)
{
    if (project)
        watcherFor(project).refreshFiles();
}

void WatchCoordinator::stopAll()
{
    for (auto &[project, watcher] : m_watchers)
        watcher->stopMonitoring();
    // Runs waiting for their output are dropped, none starts any more; nor do rescans.
    m_router.stop();
    // Emptied before the wait: the steps posted by ending rescans call startQueuedRescans() and
    // must find nothing to start.
    m_queuedRescans.clear();
    // Rescans and routings hold no project, only snapshots. Cancelled tools die at once; a
    // rescan under way finishes its write.
    m_pool.cancelAll();
    m_pool.waitForDone();
    // The list's background steps and the store's queued work.
    QThreadPool::globalInstance()->waitForDone();
}

} // namespace mirevale::shell
