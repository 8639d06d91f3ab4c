#pragma once

#include "processing/tools/tool_runner.h"

#include <QString>

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace mirevale::tools {

class WarmWorker;

// Long-lived workers (WarmWorker) for the node tools of the resource folder: Less, Sass,
// Stylus, JSHint, UglifyJS, CoffeeScript, ESLint (with a profile's configuration), terser and
// esbuild. A run through a worker gives what a process of
// its own gives, byte for byte, without starting node and loading the tool each time. Any
// thread may call run(); each worker serves one run at a time.
class WarmTools {
public:
    struct Limits {
        int workersPerTool = 1;
        int compilesPerWorker = 500;             // then the worker is replaced
        qint64 residentBytesLimit = 400LL << 20; // above this after a run, likewise
        std::chrono::milliseconds idleExit = std::chrono::minutes(5);
        // How long a run waits for a busy worker before it runs in a process of its own, so
        // that a runaway compile never holds up the other files.
        std::chrono::milliseconds patience = std::chrono::seconds(2);
        // A new worker that has not said it is ready by then counts as one that cannot start.
        std::chrono::milliseconds startTimeout = std::chrono::seconds(10);
    };
    // One worker per tool for every 4 threads of the application's pool (at least one).
    static Limits defaultLimits();

    explicit WarmTools(Limits limits = defaultLimits());
    ~WarmTools(); // stops every worker
    WarmTools(const WarmTools &) = delete;
    WarmTools &operator=(const WarmTools &) = delete;

    // nullopt when no worker hosts this tool, or when the run should report why it cannot start
    // (missing tool, node or folder): ToolRunner::runOnce then runs it and says so. Otherwise
    // the result of the run, served by a worker or, when none can serve it, by runOnce.
    std::optional<ToolResult> run(const ToolRequest &request);

    struct WorkerState {
        QString tool; // the tool's folder under scripts, e.g. "less"
        pid_t pid = -1;
        int compiles = 0;
        qint64 residentBytes = 0;
    };
    // The idle workers.
    std::vector<WorkerState> workers();
    int workersStarted() const;
    // Runs of hosted tools that ran in a process of their own instead.
    int oneShotRuns() const;

    // The set that ToolRunner::run consults; nullptr when none is installed.
    static std::shared_ptr<WarmTools> installed();
    static void install(std::shared_ptr<WarmTools> tools);
    // False when $MIREVALE_WARM_TOOLS is "0": every run then starts a process of its own.
    static bool enabledByEnvironment();

    // Installs a set for its lifetime (when enabled and none is installed yet): what the
    // application, `watch` and `build` hold while they run.
    class Installation {
    public:
        explicit Installation(Limits limits = defaultLimits());
        ~Installation();
        Installation(const Installation &) = delete;
        Installation &operator=(const Installation &) = delete;

    private:
        bool m_counted;
    };

private:
    struct Pool {
        std::vector<std::unique_ptr<WarmWorker>> idle;
        int busy = 0;
        std::chrono::steady_clock::time_point brokenUntil;
    };
    std::unique_ptr<WarmWorker> checkOut(const QString &tool, bool *fresh);
    void checkIn(const QString &tool, std::unique_ptr<WarmWorker> worker);
    ToolResult runOnce(const ToolRequest &request);

    const Limits m_limits;
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    std::map<QString, Pool> m_pools;
    int m_started = 0;
    int m_oneShot = 0;
};

} // namespace mirevale::tools
