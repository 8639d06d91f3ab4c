/*
 * Decides for each tool run whether a long-lived worker, shared or a project's own, or a fresh
 * process serves it, and keeps the pools of those workers. run() recognises the tool and picks a
 * pool; serveIn() borrows a slot with checkOut(), lets the worker serve and gives the slot back
 * with checkIn(). Pools, counters and the record of which runs load project code are guarded by
 * m_mutex, which is not held while a worker starts or serves. Waiting runs sleep on m_freed until
 * a slot or a start changes something. The installed set has a mutex and a use count of its own.
 */
#include "processing/tools/warm_tools.h"

#include "model/processor_registry.h"
#include "model/profile.h"
#include "model/settings.h"
#include "processing/tools/tool_paths.h"
#include "processing/tools/warm_worker.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace mirevale::tools {

namespace {

using Clock = std::chrono::steady_clock;

// A worker that died before its first answer is not started again for this long.
constexpr auto BrokenPause = std::chrono::minutes(1);

// A request taken apart: tool becomes the first half of a PoolKey, script and arguments go to the
// worker.
struct Hosted {
    QString tool;
    QString script;
    QStringList arguments;
};

// The tools whose adapters worker.js hosts, by their folder under scripts.
std::optional<Hosted> hostedRun(const ToolRequest &request)
{
    Hosted hosted;
    // Two shapes of request qualify: node with the script as its first argument, or the sass or
    // scss program started directly, which then stands as the script itself.
    if (request.program == ToolPaths::node()) {
        if (request.arguments.isEmpty())
            return std::nullopt;
        hosted.script = request.arguments.first();
        hosted.arguments = request.arguments.mid(1);
    } else if (request.program == ToolPaths::sass() || request.program == ToolPaths::scss()) {
        hosted.script = request.program;
        hosted.arguments = request.arguments;
    } else {
        return std::nullopt;
    }
    static const QStringList tools = model::warmToolFolders();
    // The first component below scripts names the tool: less/bin/run.js gives less. A script
    // outside the folder comes out with a leading .. and is not hosted.
    const QString relative = QDir(ToolPaths::scriptsFolder()).relativeFilePath(hosted.script);
    hosted.tool = relative.section(QLatin1Char('/'), 0, 0);
    if (relative.startsWith(QLatin1String("..")) || !tools.contains(hosted.tool))
        return std::nullopt;
    return hosted;
}

QString workerScript()
{
    return ToolPaths::scriptsFolder() + QStringLiteral("/worker/worker.js");
}

// Guards the two variables below. installations counts the live Installation objects that were
// enabled when made; install() changes the pointer without touching the count.
std::mutex installationMutex;
std::shared_ptr<WarmTools> installedTools;
int installations = 0;

} // namespace

WarmTools::Limits WarmTools::defaultLimits()
{
    // The division is on integers: 16 threads give 4 workers, 6 give 1, and 2 give 0, which max()
    // raises to 1.
    Limits limits;
    // The application's pool has a thread per core.
    limits.workersPerTool = std::max(1, QThread::idealThreadCount() / 4);
    return limits;
}

WarmTools::WarmTools(Limits limits)
    : m_limits(limits)
{}

WarmTools::~WarmTools()
{
    // Cancelling first lets a warm-up that waits in preload() give up early instead of sitting out
    // its start timeout. The warm-up threads use this object's pools and mutex, so they must be
    // joined before the members go.
    m_stopping.cancel();
    std::vector<std::thread> warming;
    {
        // The threads are swapped out and joined without the lock: each warm-up takes m_mutex as
        // its last step, so joining under it would deadlock.
        std::lock_guard lock(m_mutex);
        warming.swap(m_warming);
    }
    for (std::thread &thread : warming)
        thread.join();
}

std::optional<ToolResult> WarmTools::run(const ToolRequest &request)
{
    const std::optional<Hosted> hosted = hostedRun(request);
    if (!hosted || request.cancellation.isCancelled())
        return std::nullopt;
    // What a run of its own would refuse with a message is left to it, and so is everything
    // in a resource folder without the worker.
    if (!QFileInfo(workerScript()).isFile() || !QFileInfo(hosted->script).isFile() ||
        !QFileInfo(request.program).isExecutable() ||
        (!request.workingDirectory.isNull() && !QFileInfo(request.workingDirectory).isDir()))
        return std::nullopt;

    // Remembered per tool and project: after a shared worker refused one run, later runs of that
    // tool for that project skip the shared pool even when the caller does not flag them. Runs
    // without a key share one entry per tool.
    const PoolKey ofProject{hosted->tool, request.projectKey};
    bool projectCode = request.loadsProjectCode;
    if (!projectCode) {
        std::lock_guard lock(m_mutex);
        projectCode = m_loadsProjectCode.count(ofProject) > 0;
    }
    if (!projectCode) {
        // Without a value the shared worker refused the run for its project code; in the other
        // cases serveIn() gives a result, if need be from runOnce().
        std::optional<ToolResult> shared =
            serveIn({hosted->tool, QString()}, request, hosted->script, hosted->arguments);
        if (shared)
            return shared;
        std::lock_guard lock(m_mutex);
        m_loadsProjectCode.insert(ofProject);
    }
    // Without a key, ofProject is the very key of the shared pool, so the run must not go on to
    // serveIn() below.
    if (request.projectKey.isEmpty())
        return runOnce(request);
    std::optional<ToolResult> own = serveIn(ofProject, request, hosted->script, hosted->arguments);
    return own ? std::move(own) : runOnce(request);
}

// nullopt when the run loads project code and this is a shared pool.
std::optional<ToolResult> WarmTools::serveIn(const PoolKey &key, const ToolRequest &request,
                                             const QString &script, const QStringList &arguments)
{
    bool fresh = false;
    const std::shared_ptr<WarmWorker> worker = checkOut(key, &fresh);
    // There is no worker when the pool is paused, a start failed, patience ran out or no project
    // worker may start. The run still goes ahead, in its own process.
    if (!worker)
        return runOnce(request);
    const QString folder =
        request.workingDirectory.isNull() ? QDir::currentPath() : request.workingDirectory;
    WarmWorker::Answer answer = worker->serve(request, script, arguments, folder);
    switch (answer.outcome) {
    case WarmWorker::Outcome::Served:
        // By default the 500th compile is a worker's last, as 500 < 500 fails. A worker that
        // leaves the pool still finishes the runs it serves, since each holds a reference.
        checkIn(key, worker,
                worker->compiles() < m_limits.compilesPerWorker &&
                    worker->residentBytes() <= m_limits.residentBytesLimit);
        return std::move(answer.result);
    case WarmWorker::Outcome::ProjectCode:
        checkIn(key, worker, true);
        if (!key.second.isEmpty()) // a project's worker never refuses; be safe all the same
            return runOnce(request);
        return std::nullopt;
    case WarmWorker::Outcome::Stopped:
        // The tool was stopped on purpose and the result says so; a second run would only repeat
        // the time-out or ignore the cancellation.
        checkIn(key, worker, false);
        return std::move(answer.result);
    case WarmWorker::Outcome::Fallback:
        // Its state may be off after whatever it could not vouch for.
        checkIn(key, worker, false);
        return runOnce(request);
    case WarmWorker::Outcome::Lost:
        break;
    }
    // A worker that dies before its first answer is broken; one stopped for another run's
    // time-out or cancellation is not.
    if (fresh && !worker->wasStopped()) {
        // Set before checkIn(), which keeps a project's empty pool only while a pause is in force;
        // in the other order the pause could be lost with the pool.
        std::lock_guard lock(m_mutex);
        m_pools[key].brokenUntil = Clock::now() + BrokenPause;
    }
    checkIn(key, worker, false);
    return runOnce(request);
}

bool WarmTools::roomForProjectWorker(const PoolKey &key,
                                     std::vector<std::shared_ptr<WarmWorker>> *evicted)
{
    // Project workers of all tools count together, those still starting included. Dead idle ones
    // are dropped on the way so that they take up no place.
    int running = 0;
    Pool *spare = nullptr;
    for (auto it = m_pools.begin(); it != m_pools.end();) {
        auto &[other, pool] = *it;
        if (other.second.isEmpty()) {
            ++it;
            continue;
        }
        std::erase_if(pool.workers, [](const Held &held) {
            return held.inFlight == 0 && !held.worker->isRunning();
        });
        if (other != key && pool.starting == 0 && pool.waiting == 0 && pool.workers.empty() &&
            Clock::now() >= pool.brokenUntil) {
            it = m_pools.erase(it);
            continue;
        }
        running += pool.starting + int(pool.workers.size());
        // A std::map leaves its other entries in place when one is erased, so this pointer stays
        // good for the rest of the loop.
        if (other != key && std::any_of(pool.workers.cbegin(), pool.workers.cend(),
                                        [](const Held &held) { return held.inFlight == 0; }))
            spare = &pool;
        ++it;
    }
    // With a limit of 2 and one running there is room. With two running, an idle one of another
    // pool must go first, so the number stays at 2.
    if (running < m_limits.projectWorkers)
        return true;
    if (!spare)
        return false;
    const auto idle = std::find_if(spare->workers.begin(), spare->workers.end(),
                                   [](const Held &held) { return held.inFlight == 0; });
    // Handed to the caller rather than released here, because a worker's destructor kills its
    // process and waits for it, which would hold up other runs under the lock.
    evicted->push_back(std::move(idle->worker));
    spare->workers.erase(idle);
    return true;
}

// Looks for a slot, a pause or a reason to start a worker, and sleeps in between until patience
// runs out. Each wake-up examines the pool afresh, since another run may have been quicker.
std::shared_ptr<WarmWorker> WarmTools::checkOut(const PoolKey &key, bool *fresh)
{
    *fresh = false;
    const bool forProject = !key.second.isEmpty();
    const int most = forProject ? 1 : m_limits.workersPerTool;
    const int slotsOfNew = model::warmToolSlots(key.first);
    const auto deadline = Clock::now() + m_limits.patience;
    std::vector<std::shared_ptr<WarmWorker>> evicted;
    std::unique_lock lock(m_mutex);
    // Counted from here on so that the sums below include this run, and so that a project's pool
    // is not erased while it waits. Each way out of the loop takes the count back.
    ++m_pools[key].waiting;
    bool first = false;
    for (;;) {
        Pool &pool = m_pools[key];
        std::erase_if(pool.workers, [](const Held &held) {
            return held.inFlight == 0 && !held.worker->isRunning();
        });
        // The busiest worker with a free slot: runs share a compiler before another starts.
        Held *chosen = nullptr;
        int inFlight = 0;
        // Of two workers with four slots each that serve one and three runs, the one with three is
        // taken.
        for (Held &held : pool.workers) {
            inFlight += held.inFlight;
            if (held.inFlight < held.worker->slots() &&
                (!chosen || held.inFlight > chosen->inFlight) && held.worker->isRunning())
                chosen = &held;
        }
        if (chosen) {
            --pool.waiting;
            ++chosen->inFlight;
            return chosen->worker;
        }
        // Asked only after the search, so a worker that still runs is used even in a paused pool.
        if (Clock::now() < pool.brokenUntil) {
            --pool.waiting;
            return nullptr;
        }
        // Another worker only while more runs wait than those in progress and the workers on
        // their way will make room for.
        const int count = int(pool.workers.size()) + pool.starting;
        // With one-slot workers, one run in progress and one waiting give 1 > 1, so the run waits;
        // a second waiting run gives 2 > 1 and starts another worker if the limit allows. A worker
        // on its way counts with its expected slots.
        if (count < most && (count == 0 || pool.waiting > inFlight + pool.starting * slotsOfNew)) {
            if (!forProject || roomForProjectWorker(key, &evicted)) {
                first = count == 0;
                break;
            }
            --m_pools[key].waiting;
            lock.unlock();
            return nullptr; // every project worker is busy: this run goes on its own
        }
        // Checked last, so a run that wakes at its deadline still takes a slot that has just come
        // free.
        if (Clock::now() >= deadline) {
            --pool.waiting;
            return nullptr;
        }
        m_freed.wait_until(lock, deadline);
    }
    {
        // Waiting turns into starting under one lock, so other runs see this worker as on its way
        // and do not start one too many.
        Pool &pool = m_pools[key];
        --pool.waiting;
        ++pool.starting;
    }
    ++m_started;
    // The lock is off while the evicted worker is stopped, which waits for its process, and while
    // the new one is spawned.
    lock.unlock();
    evicted.clear();
    // This only spawns the process; whether it becomes ready shows later, in serve().
    std::shared_ptr<WarmWorker> worker = startWorker(key, first);
    lock.lock();
    Pool &pool = m_pools[key];
    --pool.starting;
    if (!worker)
        pool.brokenUntil = Clock::now() + BrokenPause;
    else
        pool.workers.push_back({worker, 1});
    m_freed.notify_all(); // its other slots, or the news that there is none
    *fresh = worker != nullptr;
    return worker;
}

std::shared_ptr<WarmWorker> WarmTools::startWorker(const PoolKey &key, bool first)
{
    WarmWorker::Options options;
    options.idleExit = first && key.second.isEmpty() ? m_limits.idleExit : m_limits.extraIdleExit;
    options.startTimeout = m_limits.startTimeout;
    options.scriptsFolder = ToolPaths::scriptsFolder();
    options.runsProjectCode = !key.second.isEmpty();
    // Holds until the worker names its own number of slots in an answer.
    options.initialSlots = model::warmToolSlots(key.first);
    QString error;
    return WarmWorker::start(ToolPaths::node(), workerScript(), options, &error);
}

void WarmTools::checkIn(const PoolKey &key, const std::shared_ptr<WarmWorker> &worker, bool keep)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_pools.find(key);
    Pool &pool = found->second;
    const auto held = std::find_if(pool.workers.begin(), pool.workers.end(),
                                   [&](const Held &h) { return h.worker == worker; });
    // Another run of the same worker may have taken it out of the pool already; then there is no
    // count left to lower.
    if (held != pool.workers.end()) {
        --held->inFlight;
        if (!keep)
            pool.workers.erase(held);
    }
    // A project's pool goes with its last worker, so that they do not pile up by project.
    if (!key.second.isEmpty() && pool.starting == 0 && pool.waiting == 0 && pool.workers.empty() &&
        Clock::now() >= pool.brokenUntil)
        m_pools.erase(found);
    // Wakes all waiters, because the pools share m_freed and a single wake-up could reach a run of
    // another tool.
    m_freed.notify_all();
}

void WarmTools::warmUp(const QStringList &tools)
{
    std::lock_guard lock(m_mutex);
    for (const QString &tool : tools) {
        Pool &pool = m_pools[{tool, QString()}];
        if (pool.starting > 0 || !pool.workers.empty() || Clock::now() < pool.brokenUntil)
            continue;
        // Raised before the thread begins, so runs that come meanwhile see a worker on its way and
        // a second warmUp() passes this tool over.
        ++pool.starting;
        ++m_started;
        m_warming.emplace_back([this, tool] {
            const PoolKey key{tool, QString()};
            std::shared_ptr<WarmWorker> worker = startWorker(key, true);
            // The worker joins the pool only after its tool has loaded, so its first run need not
            // wait for that. It joins with no run in flight, while one from checkOut() already
            // belongs to its caller.
            if (worker &&
                !worker->preload(ToolPaths::scriptsFolder() + QLatin1Char('/') + tool, m_stopping))
                worker.reset();
            std::lock_guard lock(m_mutex);
            Pool &pool = m_pools[key];
            --pool.starting;
            if (worker)
                pool.workers.push_back({std::move(worker), 0});
            else
                pool.brokenUntil = Clock::now() + BrokenPause;
            m_freed.notify_all();
        });
    }
}

QStringList WarmTools::toolsFor(const QStringList &fileTypes, const QStringList &chosen)
{
    return model::warmToolsOf(fileTypes, chosen);
}

QStringList WarmTools::chosenTools(const model::Settings &settings)
{
    QStringList chosen;
    for (const model::ProfileMap &profiles : settings.profiles()) {
        for (const model::ProfilePtr &profile : profiles) {
            if (const QString tool = model::chosenTool(*profile); !chosen.contains(tool))
                chosen.append(tool);
        }
    }
    return chosen;
}

ToolResult WarmTools::runOnce(const ToolRequest &request)
{
    {
        // Counts only runs passed on from inside this class; those that run() declines are not
        // included. The lock is released before the tool runs.
        std::lock_guard lock(m_mutex);
        ++m_oneShot;
    }
    return ToolRunner::runOnce(request);
}

std::vector<WarmTools::WorkerState> WarmTools::workers()
{
    std::lock_guard lock(m_mutex);
    std::vector<WorkerState> states;
    for (auto &[key, pool] : m_pools) {
        for (const Held &held : pool.workers) {
            // isRunning() also reaps a worker that has ended by itself. Such a one is not listed,
            // but its entry stays until a later look at the pool drops it.
            if (held.inFlight == 0 && held.worker->isRunning())
                states.push_back({key.first, key.second, held.worker->pid(),
                                  held.worker->compiles(), held.worker->residentBytes()});
        }
    }
    return states;
}

int WarmTools::workersStarted() const
{
    std::lock_guard lock(m_mutex);
    return m_started;
}

int WarmTools::oneShotRuns() const
{
    std::lock_guard lock(m_mutex);
    return m_oneShot;
}

std::shared_ptr<WarmTools> WarmTools::installed()
{
    // The copy made under the lock keeps the set alive for its user even if another is installed
    // meanwhile.
    std::lock_guard lock(installationMutex);
    return installedTools;
}

void WarmTools::install(std::shared_ptr<WarmTools> tools)
{
    std::lock_guard lock(installationMutex);
    installedTools = std::move(tools);
}

bool WarmTools::enabledByEnvironment()
{
    return qEnvironmentVariable("MIREVALE_WARM_TOOLS") != QLatin1String("0");
}

WarmTools::Installation::Installation(Limits limits)
    : m_counted(enabledByEnvironment())
{
    // The answer is kept from construction, so a later change of the environment cannot unbalance
    // the count in the destructor.
    if (!m_counted)
        return;
    std::lock_guard lock(installationMutex);
    // Nested installations share the set of the first; the limits of the later ones have no
    // effect.
    if (installations++ == 0)
        installedTools = std::make_shared<WarmTools>(limits);
}

WarmTools::Installation::~Installation()
{
    if (!m_counted)
        return;
    // Declared outside the block, so that the set's destructor, which joins the warm-ups, runs
    // after the mutex is released.
    std::shared_ptr<WarmTools> last;
    {
        std::lock_guard lock(installationMutex);
        if (--installations == 0)
            last = std::exchange(installedTools, nullptr);
    }
    // Runs still in progress hold their own reference; the workers stop with the last one.
}

} // namespace mirevale::tools
