#include "processing/tools/warm_tools.h"

#include "model/processor_registry.h"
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

struct Hosted {
    QString tool;
    QString script;
    QStringList arguments;
};

// The tools whose adapters worker.js hosts, by their folder under scripts.
std::optional<Hosted> hostedRun(const ToolRequest &request)
{
    Hosted hosted;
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

std::mutex installationMutex;
std::shared_ptr<WarmTools> installedTools;
int installations = 0;

} // namespace

WarmTools::Limits WarmTools::defaultLimits()
{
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
    m_stopping.cancel();
    std::vector<std::thread> warming;
    {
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

    const PoolKey ofProject{hosted->tool, request.projectKey};
    bool projectCode = request.loadsProjectCode;
    if (!projectCode) {
        std::lock_guard lock(m_mutex);
        projectCode = m_loadsProjectCode.count(ofProject) > 0;
    }
    if (!projectCode) {
        std::optional<ToolResult> shared =
            serveIn({hosted->tool, QString()}, request, hosted->script, hosted->arguments);
        if (shared)
            return shared;
        std::lock_guard lock(m_mutex);
        m_loadsProjectCode.insert(ofProject);
    }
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
    std::unique_ptr<WarmWorker> worker = checkOut(key, &fresh);
    if (!worker)
        return runOnce(request);
    const QString folder =
        request.workingDirectory.isNull() ? QDir::currentPath() : request.workingDirectory;
    WarmWorker::Answer answer = worker->serve(request, script, arguments, folder);
    switch (answer.outcome) {
    case WarmWorker::Outcome::Served:
        if (worker->compiles() >= m_limits.compilesPerWorker ||
            worker->residentBytes() > m_limits.residentBytesLimit)
            worker.reset();
        checkIn(key, std::move(worker));
        return std::move(answer.result);
    case WarmWorker::Outcome::ProjectCode:
        checkIn(key, std::move(worker));
        if (!key.second.isEmpty()) // a project's worker never refuses; be safe all the same
            return runOnce(request);
        return std::nullopt;
    case WarmWorker::Outcome::Stopped:
        checkIn(key, nullptr);
        return std::move(answer.result);
    case WarmWorker::Outcome::Fallback:
        // Its state may be off after whatever it could not vouch for.
        checkIn(key, nullptr);
        return runOnce(request);
    case WarmWorker::Outcome::Lost:
        break;
    }
    if (fresh) {
        std::lock_guard lock(m_mutex);
        m_pools[key].brokenUntil = Clock::now() + BrokenPause;
    }
    checkIn(key, nullptr);
    return runOnce(request);
}

bool WarmTools::roomForProjectWorker(const PoolKey &key,
                                     std::vector<std::unique_ptr<WarmWorker>> *evicted)
{
    int running = 0;
    Pool *spare = nullptr;
    for (auto it = m_pools.begin(); it != m_pools.end();) {
        auto &[other, pool] = *it;
        if (other.second.isEmpty()) {
            ++it;
            continue;
        }
        std::erase_if(pool.idle,
                      [](const std::unique_ptr<WarmWorker> &w) { return !w->isRunning(); });
        if (other != key && pool.busy == 0 && pool.waiting == 0 && pool.idle.empty() &&
            Clock::now() >= pool.brokenUntil) {
            it = m_pools.erase(it);
            continue;
        }
        running += pool.busy + int(pool.idle.size());
        if (other != key && !pool.idle.empty())
            spare = &pool;
        ++it;
    }
    if (running < m_limits.projectWorkers)
        return true;
    if (!spare)
        return false;
    evicted->push_back(std::move(spare->idle.back()));
    spare->idle.pop_back();
    return true;
}

std::unique_ptr<WarmWorker> WarmTools::checkOut(const PoolKey &key, bool *fresh)
{
    *fresh = false;
    const bool forProject = !key.second.isEmpty();
    const int most = forProject ? 1 : m_limits.workersPerTool;
    const auto deadline = Clock::now() + m_limits.patience;
    std::vector<std::unique_ptr<WarmWorker>> evicted;
    std::unique_lock lock(m_mutex);
    Pool &pool = m_pools[key];
    ++pool.waiting;
    bool first = false;
    for (;;) {
        while (!pool.idle.empty()) {
            std::unique_ptr<WarmWorker> worker = std::move(pool.idle.back());
            pool.idle.pop_back();
            if (worker->isRunning()) {
                --pool.waiting;
                ++pool.busy;
                return worker;
            }
        }
        if (Clock::now() < pool.brokenUntil) {
            --pool.waiting;
            return nullptr;
        }
        // Another worker only while more runs wait than there are workers to serve them.
        if (pool.busy < most && (pool.busy == 0 || pool.waiting > pool.busy)) {
            if (!forProject || roomForProjectWorker(key, &evicted)) {
                first = pool.busy == 0;
                break;
            }
            --pool.waiting;
            lock.unlock();
            return nullptr; // every project worker is busy: this run goes on its own
        }
        if (Clock::now() >= deadline) {
            --pool.waiting;
            return nullptr;
        }
        m_freed.wait_until(lock, deadline);
    }
    --pool.waiting;
    ++pool.busy;
    ++m_started;
    lock.unlock();
    evicted.clear();
    std::unique_ptr<WarmWorker> worker = startWorker(key, first);
    if (!worker) {
        lock.lock();
        --m_pools[key].busy;
        m_pools[key].brokenUntil = Clock::now() + BrokenPause;
        m_freed.notify_all();
        return nullptr;
    }
    *fresh = true;
    return worker;
}

std::unique_ptr<WarmWorker> WarmTools::startWorker(const PoolKey &key, bool first)
{
    WarmWorker::Options options;
    options.idleExit = first && key.second.isEmpty() ? m_limits.idleExit : m_limits.extraIdleExit;
    options.startTimeout = m_limits.startTimeout;
    options.scriptsFolder = ToolPaths::scriptsFolder();
    options.runsProjectCode = !key.second.isEmpty();
    QString error;
    return WarmWorker::start(ToolPaths::node(), workerScript(), options, &error);
}

void WarmTools::checkIn(const PoolKey &key, std::unique_ptr<WarmWorker> worker)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_pools.find(key);
    Pool &pool = found->second;
    --pool.busy;
    if (worker)
        pool.idle.push_back(std::move(worker));
    // A project's pool goes with its last worker, so that they do not pile up by project.
    if (!key.second.isEmpty() && pool.busy == 0 && pool.waiting == 0 && pool.idle.empty() &&
        Clock::now() >= pool.brokenUntil)
        m_pools.erase(found);
    m_freed.notify_all();
}

void WarmTools::warmUp(const QStringList &tools)
{
    std::lock_guard lock(m_mutex);
    for (const QString &tool : tools) {
        Pool &pool = m_pools[{tool, QString()}];
        if (pool.busy > 0 || !pool.idle.empty() || Clock::now() < pool.brokenUntil)
            continue;
        ++pool.busy;
        ++m_started;
        m_warming.emplace_back([this, tool] {
            const PoolKey key{tool, QString()};
            std::unique_ptr<WarmWorker> worker = startWorker(key, true);
            if (worker &&
                !worker->preload(ToolPaths::scriptsFolder() + QLatin1Char('/') + tool, m_stopping))
                worker.reset();
            if (!worker) {
                std::lock_guard lock(m_mutex);
                m_pools[key].brokenUntil = Clock::now() + BrokenPause;
            }
            checkIn(key, std::move(worker));
        });
    }
}

QStringList WarmTools::toolsFor(const QStringList &fileTypes)
{
    static const std::pair<QLatin1String, QStringList> toolsOfType[] = {
        {QLatin1String("less"), {QStringLiteral("less")}},
        {QLatin1String("sass"), {QStringLiteral("sass")}},
        {QLatin1String("stylus"), {QStringLiteral("stylus")}},
        {QLatin1String("js"), {QStringLiteral("jshint"), QStringLiteral("uglify-js")}},
        {QLatin1String("coffee"),
         {QStringLiteral("coffee-script"), QStringLiteral("jshint"), QStringLiteral("uglify-js")}},
    };
    QStringList tools;
    for (const auto &[type, ofType] : toolsOfType) {
        if (!fileTypes.contains(type))
            continue;
        for (const QString &tool : ofType) {
            if (!tools.contains(tool))
                tools << tool;
        }
    }
    return tools;
}

ToolResult WarmTools::runOnce(const ToolRequest &request)
{
    {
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
        for (const std::unique_ptr<WarmWorker> &worker : pool.idle) {
            if (worker->isRunning())
                states.push_back({key.first, key.second, worker->pid(), worker->compiles(),
                                  worker->residentBytes()});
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
    if (!m_counted)
        return;
    std::lock_guard lock(installationMutex);
    if (installations++ == 0)
        installedTools = std::make_shared<WarmTools>(limits);
}

WarmTools::Installation::~Installation()
{
    if (!m_counted)
        return;
    std::shared_ptr<WarmTools> last;
    {
        std::lock_guard lock(installationMutex);
        if (--installations == 0)
            last = std::exchange(installedTools, nullptr);
    }
    // Runs still in progress hold their own reference; the workers stop with the last one.
}

} // namespace mirevale::tools
