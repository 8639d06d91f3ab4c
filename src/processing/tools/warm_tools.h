#pragma once

#include "processing/tools/tool_runner.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace mirevale::model {
class Settings;
}

namespace mirevale::tools {

class WarmWorker;

// Long-lived workers (WarmWorker) for the node tools of the resource folder: Less, Sass,
// Stylus, JSHint, UglifyJS, CoffeeScript, ESLint (with a profile's configuration), terser and
// esbuild. A run through a worker gives what a process of
// its own gives, byte for byte, without starting node and loading the tool each time. Any
// thread may call run(); a worker serves one run at a time, or as many as its tool compiles at
// once (the Sass compiler: the targets of a save or a build share it).
class WarmTools {
public:
    struct Limits {
        // The most shared workers of one tool. The first starts at need; another only while
        // more runs wait than the runs in progress will make room for, since each holds a
        // tool (a Sass compiler pair is about 130 MB) that one file at a time never needs twice.
        int workersPerTool = 1;
        int compilesPerWorker = 500;             // then the worker is replaced
        qint64 residentBytesLimit = 400LL << 20; // above this after a run, likewise
        // How long a tool's first worker stays without work; those beyond it, and the workers
        // of one project, leave sooner.
        std::chrono::milliseconds idleExit = std::chrono::minutes(5);
        std::chrono::milliseconds extraIdleExit = std::chrono::minutes(1);
        // The most workers that each serve one project's runs that load its code, at once
        // (their number does not grow with the projects: the idle one of another project
        // makes room, and without one such a run runs on its own).
        int projectWorkers = 2;
        // How long a run waits for a busy worker before it runs in a process of its own, so
        // that a runaway compile never holds up the other files.
        std::chrono::milliseconds patience = std::chrono::seconds(2);
        // A new worker that has not said it is ready by then counts as one that cannot start.
        std::chrono::milliseconds startTimeout = std::chrono::seconds(10);
    };
    // At most one worker per tool for every 4 threads of the application's pool (at least one).
    static Limits defaultLimits();

    explicit WarmTools(Limits limits = defaultLimits());
    ~WarmTools(); // stops every worker
    WarmTools(const WarmTools &) = delete;
    WarmTools &operator=(const WarmTools &) = delete;

    // nullopt when no worker hosts this tool, or when the run should report why it cannot start
    // (missing tool, node or folder): ToolRunner::runOnce then runs it and says so. Otherwise
    // the result of the run, served by a worker or, when none can serve it, by runOnce.
    std::optional<ToolResult> run(const ToolRequest &request);

    // Starts, in the background, a worker for each of these tools (folders under scripts,
    // e.g. "sass") that has none, and has it load its tool: for a build or watch that knows
    // what its projects will compile. Runs that come meanwhile wait for these workers.
    void warmUp(const QStringList &tools);
    // The tools (folders under scripts) that compile or check files of these types ("less",
    // "sass", "js", as the file records name them), as the registry gives them; `chosen` names
    // the steps the profiles chose (chosenTools()), so that ESLint warms in place of JSHint.
    static QStringList toolsFor(const QStringList &fileTypes, const QStringList &chosen = {});
    // What the profiles of a project's settings run (model::chosenTool of each).
    static QStringList chosenTools(const model::Settings &settings);

    struct WorkerState {
        QString tool;    // the tool's folder under scripts, e.g. "less"
        QString project; // the project it serves alone; empty for a shared one
        pid_t pid = -1;
        int compiles = 0;
        qint64 residentBytes = 0;
    };
    // The idle workers (serving no run).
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
    // A tool's shared workers (empty project), or the worker of one project.
    using PoolKey = std::pair<QString, QString>;
    struct Held {
        std::shared_ptr<WarmWorker> worker;
        int inFlight = 0; // runs it serves now
    };
    struct Pool {
        std::vector<Held> workers;
        int starting = 0; // workers on their way (not yet in `workers`)
        int waiting = 0;  // runs waiting for a slot
        std::chrono::steady_clock::time_point brokenUntil;
    };
    std::optional<ToolResult> serveIn(const PoolKey &key, const ToolRequest &request,
                                      const QString &script, const QStringList &arguments);
    std::shared_ptr<WarmWorker> checkOut(const PoolKey &key, bool *fresh);
    // Gives back a run's slot; a worker not to be kept leaves the pool (it stops once the
    // runs it still serves have ended).
    void checkIn(const PoolKey &key, const std::shared_ptr<WarmWorker> &worker, bool keep);
    // Under the lock: whether another project worker may start, making room by taking the
    // idle one of another project into *evicted.
    bool roomForProjectWorker(const PoolKey &key,
                              std::vector<std::shared_ptr<WarmWorker>> *evicted);
    std::shared_ptr<WarmWorker> startWorker(const PoolKey &key, bool first);
    ToolResult runOnce(const ToolRequest &request);

    const Limits m_limits;
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    std::map<PoolKey, Pool> m_pools;
    // Tools and projects whose runs were found to load project code.
    std::set<PoolKey> m_loadsProjectCode;
    std::vector<std::thread> m_warming;
    CancellationToken m_stopping; // ends the warm-ups
    int m_started = 0;
    int m_oneShot = 0;
};

} // namespace mirevale::tools
