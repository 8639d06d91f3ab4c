#pragma once

#include "processing/tools/tool_runner.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace mirevale::tools {

// One long-lived node process running scripts/worker/worker.js: it serves tool runs over a pipe
// of JSON lines, each answer naming its request. It runs in a process group of its own, so that
// killing it also ends what it started (the Sass compiler of the VM build). Thread-safe: a tool
// that compiles several files at once (slots()) takes runs from several threads; the others
// take them one after another.
class WarmWorker {
public:
    enum class Outcome {
        Served,   // result holds the run, as a process of its own would have given it
        Fallback, // the worker cannot vouch for this run; run it on its own
        Stopped,  // killed after the timeout or on cancellation; result says which
        Lost,     // the worker died or spoke nonsense; it is gone
        // The run would load code of the project into a worker that may not run it (see
        // start()); refused before that code ran, and the worker is fine.
        ProjectCode,
    };
    struct Answer {
        Outcome outcome = Outcome::Lost;
        ToolResult result;
        QString reason; // for Fallback and Lost
    };

    struct Options {
        std::chrono::milliseconds idleExit = std::chrono::minutes(5);
        std::chrono::milliseconds startTimeout = std::chrono::seconds(10);
        // Where the tools' own code lives besides the worker's folder: anything else a run
        // loads is a project's code.
        QString scriptsFolder;
        // A worker that serves one project alone may run its code (plugins, configurations);
        // one that serves every project refuses it (Outcome::ProjectCode).
        bool runsProjectCode = false;
        int initialSlots = 1;
    };
    // Starts `node workerScript`; nullptr with *error set when it cannot be started. Its first
    // serve() first waits up to `startTimeout` for the worker to say it is ready.
    static std::unique_ptr<WarmWorker> start(const QString &node, const QString &workerScript,
                                             const Options &options, QString *error);
    ~WarmWorker(); // kills the process group
    WarmWorker(const WarmWorker &) = delete;
    WarmWorker &operator=(const WarmWorker &) = delete;

    // Runs `script` with `arguments` in `workingDirectory` (which must exist), with the
    // standard input, timeout and cancellation of `request` (whose name the messages use).
    Answer serve(const ToolRequest &request, const QString &script, const QStringList &arguments,
                 const QString &workingDirectory);

    // Loads the tool of `script` (its libraries, a compiler it keeps running) ahead of the
    // first run. False when the worker failed or the wait was cancelled; it is then stopped.
    bool preload(const QString &script, const CancellationToken &cancellation);

    // False once the process has ended (killed, crashed, or idle long enough to leave).
    bool isRunning();
    pid_t pid() const { return m_pid; }
    int compiles() const { return m_compiles; }
    // How many runs it takes at once, as its last answer said (before any: `initialSlots`).
    int slots() const { return m_slots; }
    // Whether a run's timeout or cancellation ended it, rather than a crash.
    bool wasStopped() const { return m_stopped; }
    // Resident memory of the worker and the processes it started, in bytes.
    qint64 residentBytes() const;
    // Kills the process group and reaps the worker.
    void stop();

private:
    WarmWorker() = default;
    enum class Wait { Done, TimedOut, Cancelled };
    bool waitUntilReady(std::chrono::steady_clock::time_point deadline,
                        const CancellationToken *cancellation);
    bool send(const QByteArray &line, std::chrono::steady_clock::time_point deadline);
    // The answer to request `id` (0: the ready line); nullopt on timeout, cancellation (both
    // in *wait) or when the worker ended or spoke nonsense. Whichever waiting thread finds
    // nobody reading reads for all of them.
    std::optional<QByteArray> awaitLine(qint64 id, std::chrono::steady_clock::time_point deadline,
                                        const CancellationToken *cancellation, Wait *wait);
    // Under m_mutex: files the complete lines of m_buffer by the ids they answer.
    void fileLines();
    qint64 nextId();

    std::atomic<pid_t> m_pid{-1};
    int m_requests = -1; // our end of the worker's standard input
    int m_answers = -1;  // our end of the worker's fd 3
    std::mutex m_mutex;  // guards what follows
    std::condition_variable m_arrived;
    bool m_reading = false; // a thread reads the answers
    bool m_ended = false;   // end of the answers, or nonsense in them
    QByteArray m_buffer;
    std::map<qint64, QByteArray> m_lines;
    bool m_ready = false;
    qint64 m_nextId = 1;
    std::mutex m_sending; // one request written at a time
    std::atomic<int> m_compiles{0};
    std::atomic<int> m_slots{1};
    std::atomic<bool> m_stopped{false};
    std::chrono::milliseconds m_startTimeout{0};
};

} // namespace mirevale::tools
