/*
 * Runs an outside tool to its end and reports what happened as a ToolResult. run() offers the
 * request to the installed WarmTools first and falls back to runOnce(), which checks that the
 * parts exist, starts the process in a group of its own, feeds it and polls until it ends, times
 * out or is cancelled. A RunningGroup records the group in a fixed table while the tool runs, so
 * that killAllRunning() can end the recorded groups from a signal handler. Failures come back in
 * the result's message and flags.
 */
#include "processing/tools/tool_runner.h"

#include "processing/tools/tool_paths.h"
#include "processing/tools/warm_tools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <signal.h>
#include <unistd.h>

namespace mirevale::tools {

namespace {

// A node tool fails inside the node wrapper when node or the script is missing, which would
// only show as an exit status; checking first lets the message name what is missing.
QString missingReason(const ToolRequest &request, QString *missingTool)
{
    *missingTool = request.program;
    const QFileInfo program(request.program);
    if (!program.exists())
        return QStringLiteral("Cannot run %1: it does not exist.").arg(request.program);
    if (!program.isFile() || !program.isExecutable())
        return QStringLiteral("Cannot run %1: it is not an executable file.").arg(request.program);
    // The node wrapper and the Sass adapters run on the system's node.
    const bool viaNode = request.program == ToolPaths::node();
    if (viaNode || request.program == ToolPaths::sass() || request.program == ToolPaths::scss()) {
        // Looked up on this process's PATH, which toolEnvironment() passes on unchanged to the
        // tool.
        if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()) {
            *missingTool = ToolPaths::node();
            return QStringLiteral("Cannot run %1: node was not found on the PATH.")
                .arg(request.program);
        }
    }
    if (viaNode) {
        // For the node wrapper the first argument is the script to run, so a missing script is
        // blamed instead of the wrapper.
        if (!request.arguments.isEmpty() && !QFileInfo::exists(request.arguments.first())) {
            *missingTool = request.arguments.first();
            return QStringLiteral("Cannot run %1: it does not exist.").arg(*missingTool);
        }
    }
    if (!request.workingDirectory.isNull() && !QFileInfo(request.workingDirectory).isDir()) {
        // The tool is not at fault here; an empty name makes withHint() leave out the install
        // advice.
        missingTool->clear();
        return QStringLiteral("Cannot run %1: the folder %2 does not exist.")
            .arg(request.program, request.workingDirectory);
    }
    return {};
}

QString withHint(const QString &reason, const QString &tool)
{
    if (tool.isEmpty())
        return reason;
    return reason + QLatin1Char(' ') + ToolPaths::installHint(tool);
}

} // namespace

QString ToolRunner::toolName(const ToolRequest &request)
{
    // An explicit name wins. Otherwise a node tool is named by its script, since the program would
    // be the same wrapper for each of them.
    if (!request.name.isEmpty())
        return request.name;
    if (request.program == ToolPaths::node() && !request.arguments.isEmpty())
        return request.arguments.first();
    return request.program;
}

namespace {

// How often a running tool is checked for cancellation.
constexpr int PollMilliseconds = 50;

// The tool leads a group of its own; the group outlives the tool while any process it
// started lives. Called only before the tool is reaped, so the id cannot have been reused.
void killGroup(QProcess &process)
{
    const qint64 pid = process.processId();
    // The id is 0 when no process runs, and kill() with 0 would signal this application's own
    // group.
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    process.kill();
}

// The process groups of the tools running now, readable from a signal handler.
std::atomic<pid_t> runningGroups[256];
// A signal handler may interrupt a thread in the middle of an access; a lock inside the atomic
// could then deadlock.
static_assert(std::atomic<pid_t>::is_always_lock_free);

} // namespace

// Claims the first free slot, where 0 means free. With all 256 slots taken the tool still runs,
// but killAllRunning() does not reach its group.
ToolRunner::RunningGroup::RunningGroup(qint64 pid)
{
    for (std::atomic<pid_t> &slot : runningGroups) {
        // Must be set afresh for each slot, because a failed exchange overwrites it with the id
        // found there.
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, pid_t(pid))) {
            m_slot = &slot;
            return;
        }
    }
}

ToolRunner::RunningGroup::~RunningGroup()
{
    if (m_slot)
        m_slot->store(0);
}

// Uses just atomic loads and kill(), so it can be called from a signal handler. It does not wait
// for the groups to end.
void ToolRunner::killAllRunning()
{
    for (std::atomic<pid_t> &slot : runningGroups) {
        const pid_t group = slot.load();
        if (group > 0)
            ::kill(-group, SIGKILL);
    }
}

QString ToolResult::statusText() const
{
    if (!crashed)
        return QStringLiteral("exited with status %1").arg(exitCode);
    // sigabbrev_np() gives null for an unknown signal, which leads to the general text. Signal 9
    // gives "was ended by signal 9 (SIGKILL)".
    const char *abbreviation = exitSignal > 0 ? ::sigabbrev_np(exitSignal) : nullptr;
    if (!abbreviation)
        return QStringLiteral("was ended by a signal");
    return QStringLiteral("was ended by signal %1 (SIG%2)")
        .arg(exitSignal)
        .arg(QLatin1String(abbreviation));
}

QByteArray ToolResult::combinedOutput() const
{
    if (standardError.isEmpty())
        return standardOutput;
    if (standardOutput.isEmpty())
        return standardError;
    QByteArray joined = standardOutput;
    // Keeps the first error line from running on from the last output line: "a" and "b" become
    // "a", a line feed and "b".
    if (!joined.endsWith('\n'))
        joined.append('\n');
    return joined + standardError;
}

ToolRequest ToolRunner::nodeRequest(const QString &script, const QStringList &arguments)
{
    ToolRequest request;
    request.program = ToolPaths::node();
    request.arguments = QStringList{script} + arguments;
    return request;
}

ToolResult ToolRunner::run(const ToolRequest &request)
{
    // The shared pointer is held for the length of the call, so the object stays alive even if it
    // is uninstalled meanwhile.
    if (const std::shared_ptr<WarmTools> warm = WarmTools::installed()) {
        if (std::optional<ToolResult> result = warm->run(request))
            return std::move(*result);
    }
    return runOnce(request);
}

ToolResult ToolRunner::runOnce(const ToolRequest &request)
{
    ToolResult result;
    const QString name = toolName(request);
    // Checked before anything is started, so a queued run whose token is already cancelled costs
    // no process.
    if (request.cancellation.isCancelled()) {
        result.cancelled = true;
        result.message = QStringLiteral("%1 was not started: the run was cancelled.").arg(name);
        return result;
    }
    QString missingTool;
    const QString reason = missingReason(request, &missingTool);
    if (!reason.isEmpty()) {
        result.message = withHint(reason, missingTool);
        return result;
    }

    QProcess process;
    process.setProgram(request.program);
    process.setArguments(request.arguments);
    process.setProcessEnvironment(ToolPaths::toolEnvironment());
    if (!request.workingDirectory.isNull())
        process.setWorkingDirectory(request.workingDirectory);
    // Runs in the child before the tool's program is loaded. It makes the group id equal to the
    // process id, which killGroup() and RunningGroup depend on.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(-1)) {
        result.message = withHint(
            QStringLiteral("Cannot run %1: %2.").arg(request.program, process.errorString()),
            request.program);
        return result;
    }
    result.started = true;
    std::optional<RunningGroup> running;
    running.emplace(process.processId());

    // The whole input is queued at once; waitForFinished() then writes it while it drains
    // both output pipes, so neither side waits on a full pipe.
    if (request.standardInput && !request.standardInput->isEmpty())
        process.write(*request.standardInput);
    // Takes effect after the queued input is written. A tool that reads standard input then sees
    // its end, even when there was no input.
    process.closeWriteChannel();

    // In milliseconds; zero or less means no time limit.
    const qint64 timeout = request.timeout.count();
    QElapsedTimer clock;
    clock.start();
    bool stop = false;
    while (process.state() != QProcess::NotRunning) {
        if (request.cancellation.isCancelled()) {
            result.cancelled = stop = true;
            break;
        }
        qint64 step = PollMilliseconds;
        if (timeout > 0) {
            const qint64 left = timeout - clock.elapsed();
            if (left <= 0) {
                result.timedOut = stop = true;
                break;
            }
            // The last wait is shortened to end at the limit: with 120 ms allowed, the waits are
            // about 50, 50 and 20 ms. Cancellation is looked at between waits.
            step = std::min(step, left);
        }
        if (process.waitForFinished(int(step)))
            break;
    }
    if (stop) {
        // The group must be signalled before the wait below reaps the tool, while its id still
        // belongs to it.
        killGroup(process);
        process.waitForFinished(-1);
    }
    running.reset();
    if (stop) {
        if (result.timedOut) {
            result.message = QStringLiteral("%1 did not finish within %2 seconds and was stopped.")
                                 .arg(name)
                                 .arg(double(timeout) / 1000.0);
        } else {
            result.message = QStringLiteral("%1 was stopped: the run was cancelled.").arg(name);
        }
    }
    // Read for a stopped tool as well, so what it printed before the kill is kept.
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    // For a crash, Qt keeps the signal number where the exit status would be.
    result.exitSignal = result.crashed ? process.exitCode() : 0;
    result.exitCode = result.crashed ? -1 : process.exitCode();
    // A tool killed above also counts as crashed; the test on stop keeps its timeout or
    // cancellation message. A plain nonzero exit sets no message and shows only in exitCode.
    if (result.crashed && !stop)
        result.message = QStringLiteral("%1 %2.").arg(name, result.statusText());
    return result;
}

} // namespace mirevale::tools
