#pragma once

#include "processing/tools/cancellation.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <optional>

namespace mirevale::tools {

struct ToolRequest {
    QString program; // launch path; started directly, never through a shell
    QStringList arguments;
    QString workingDirectory;                // null: the caller's
    std::optional<QByteArray> standardInput; // absent: the tool reads an empty input
    std::chrono::milliseconds timeout = std::chrono::minutes(5);
    // How messages name the tool ("Less (lessc)"). Empty: its path (the script's for a node
    // tool).
    QString name;
    // Cancelled before the start: nothing starts. Cancelled while running: the tool's process
    // group is killed within about 50 ms and the result says `cancelled`.
    CancellationToken cancellation;
    // The project the run is for (its folder; empty: none). A long-lived worker serves runs
    // of every project, so a run that loads code of its project into the tool (a Less
    // @plugin, a Stylus use(), a project's own configuration or plugins) runs only in a
    // worker that serves this project alone, or in a process of its own when there is no key.
    QString projectKey;
    // Set when the caller knows the run loads project code. Runs that do without saying so
    // are told apart by the shared workers, which refuse to load it.
    bool loadsProjectCode = false;
};

struct ToolResult {
    bool started = false;   // false: nothing ran, see message
    bool timedOut = false;  // the tool was killed after the request's timeout
    bool cancelled = false; // the request was cancelled: not started, or killed
    bool crashed = false;   // ended by a signal (including the kill after a timeout)
    int exitCode = -1;      // meaningful when started and neither crashed nor timed out
    int exitSignal = 0;     // the signal that ended it, when crashed
    QByteArray standardOutput;
    QByteArray standardError;
    // Set when the tool could not be started, was stopped or was ended by a signal: a sentence
    // for a log record that names the tool (and how to install it when missing). Null
    // otherwise, also for a plain non-zero exit status.
    QString message;

    bool succeeded() const
    {
        return started && !timedOut && !cancelled && !crashed && exitCode == 0;
    }
    // What the tool printed on both streams (output first), for failure messages.
    QByteArray combinedOutput() const;
    // "exited with status 3" or "was ended by signal 9 (SIGKILL)", for a tool that failed
    // without saying why.
    QString statusText() const;
};

// Runs one outside tool to its end on the calling thread; needs no event loop, so it suits
// the background pool. Standard input is fed while the output streams are drained, so large
// inputs and outputs never block each other. Standard output and error are kept apart.
// Each tool runs in a process group of its own, so that on timeout or cancellation the tool
// and every process it started die together.
class ToolRunner {
public:
    // Through a long-lived worker when the application installed them (WarmTools) and one
    // hosts the tool; the result is the same either way.
    static ToolResult run(const ToolRequest &request);
    // Always in a process of its own.
    static ToolResult runOnce(const ToolRequest &request);

    // Kills the process group of every tool running now. Safe inside a signal handler: for
    // a process that must exit at once, since the tools, in groups of their own, do not get
    // the terminal's Ctrl-C.
    static void killAllRunning();

    // Convenience for the common case of a node tool: scripts/node/node <script> <arguments>.
    static ToolRequest nodeRequest(const QString &script, const QStringList &arguments);

    // How messages name the tool of a request: its name, else its script or program.
    static QString toolName(const ToolRequest &request);

    // A process group that killAllRunning() kills while this lives (runs served elsewhere,
    // such as by a long-lived worker, register theirs too).
    class RunningGroup {
    public:
        explicit RunningGroup(qint64 pid);
        ~RunningGroup();
        RunningGroup(const RunningGroup &) = delete;
        RunningGroup &operator=(const RunningGroup &) = delete;

    private:
        std::atomic<pid_t> *m_slot = nullptr;
    };
};

} // namespace mirevale::tools
