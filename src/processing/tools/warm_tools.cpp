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
    // A project's own ESLint configuration is project code: never in a shared worker.
    if (hosted.tool == QLatin1String("eslint") &&
        hosted.arguments.contains(QLatin1String("--config")))
        return std::nullopt;
    // Nor are its stylesheet plugins (those a stylesheet loads itself the worker hands back).
    if ((hosted.tool == QLatin1String("less") || hosted.tool == QLatin1String("stylus")) &&
        std::any_of(hosted.arguments.cbegin(), hosted.arguments.cend(),
                    [](const QString &argument) { return argument.startsWith(u"--use="); }))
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

WarmTools::~WarmTools() = default;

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

    bool fresh = false;
    std::unique_ptr<WarmWorker> worker = checkOut(hosted->tool, &fresh);
    if (!worker)
        return runOnce(request);
    const QString folder =
        request.workingDirectory.isNull() ? QDir::currentPath() : request.workingDirectory;
    WarmWorker::Answer answer = worker->serve(request, hosted->script, hosted->arguments, folder);
    switch (answer.outcome) {
    case WarmWorker::Outcome::Served:
        if (worker->compiles() >= m_limits.compilesPerWorker ||
            worker->residentBytes() > m_limits.residentBytesLimit)
            worker.reset();
        checkIn(hosted->tool, std::move(worker));
        return std::move(answer.result);
    case WarmWorker::Outcome::Stopped:
        checkIn(hosted->tool, nullptr);
        return std::move(answer.result);
    case WarmWorker::Outcome::Fallback:
        // Its state may be off after whatever it could not vouch for.
        checkIn(hosted->tool, nullptr);
        return runOnce(request);
    case WarmWorker::Outcome::Lost:
        break;
    }
    if (fresh) {
        std::lock_guard lock(m_mutex);
        m_pools[hosted->tool].brokenUntil = Clock::now() + BrokenPause;
    }
    checkIn(hosted->tool, nullptr);
    return runOnce(request);
}

std::unique_ptr<WarmWorker> WarmTools::checkOut(const QString &tool, bool *fresh)
{
    *fresh = false;
    const auto deadline = Clock::now() + m_limits.patience;
    std::unique_lock lock(m_mutex);
    Pool &pool = m_pools[tool];
    for (;;) {
        while (!pool.idle.empty()) {
            std::unique_ptr<WarmWorker> worker = std::move(pool.idle.back());
            pool.idle.pop_back();
            if (worker->isRunning()) {
                ++pool.busy;
                return worker;
            }
        }
        if (Clock::now() < pool.brokenUntil)
            return nullptr;
        if (pool.busy < m_limits.workersPerTool)
            break;
        if (Clock::now() >= deadline)
            return nullptr;
        m_freed.wait_until(lock, deadline);
    }
    ++pool.busy;
    ++m_started;
    lock.unlock();
    QString error;
    std::unique_ptr<WarmWorker> worker = WarmWorker::start(
        ToolPaths::node(), workerScript(), m_limits.idleExit, m_limits.startTimeout, &error);
    if (!worker) {
        lock.lock();
        --pool.busy;
        pool.brokenUntil = Clock::now() + BrokenPause;
        m_freed.notify_all();
        return nullptr;
    }
    *fresh = true;
    return worker;
}

void WarmTools::checkIn(const QString &tool, std::unique_ptr<WarmWorker> worker)
{
    std::lock_guard lock(m_mutex);
    Pool &pool = m_pools[tool];
    --pool.busy;
    if (worker)
        pool.idle.push_back(std::move(worker));
    m_freed.notify_all();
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
    for (auto &[tool, pool] : m_pools) {
        for (const std::unique_ptr<WarmWorker> &worker : pool.idle) {
            if (worker->isRunning())
                states.push_back(
                    {tool, worker->pid(), worker->compiles(), worker->residentBytes()});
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
