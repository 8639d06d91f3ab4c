#include "processing/tools/tool_runner.h"

#include "processing/tools/tool_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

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
        if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()) {
            *missingTool = ToolPaths::node();
            return QStringLiteral("Cannot run %1: node was not found on the PATH.")
                .arg(request.program);
        }
    }
    if (viaNode) {
        if (!request.arguments.isEmpty() && !QFileInfo::exists(request.arguments.first())) {
            *missingTool = request.arguments.first();
            return QStringLiteral("Cannot run %1: it does not exist.").arg(*missingTool);
        }
    }
    if (!request.workingDirectory.isNull() && !QFileInfo(request.workingDirectory).isDir()) {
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

QByteArray ToolResult::combinedOutput() const
{
    if (standardError.isEmpty())
        return standardOutput;
    if (standardOutput.isEmpty())
        return standardError;
    QByteArray joined = standardOutput;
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
    ToolResult result;
    QString missingTool;
    const QString reason = missingReason(request, &missingTool);
    if (!reason.isEmpty()) {
        result.message = withHint(reason, missingTool);
        return result;
    }

    QProcess process;
    process.setProgram(request.program);
    process.setArguments(request.arguments);
    if (!request.workingDirectory.isNull())
        process.setWorkingDirectory(request.workingDirectory);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(-1)) {
        result.message = withHint(
            QStringLiteral("Cannot run %1: %2.").arg(request.program, process.errorString()),
            request.program);
        return result;
    }
    result.started = true;

    // The whole input is queued at once; waitForFinished() then writes it while it drains
    // both output pipes, so neither side waits on a full pipe.
    if (request.standardInput && !request.standardInput->isEmpty())
        process.write(*request.standardInput);
    process.closeWriteChannel();

    const auto timeout = request.timeout.count() > 0 ? int(request.timeout.count()) : -1;
    if (!process.waitForFinished(timeout)) {
        result.timedOut = true;
        process.kill();
        process.waitForFinished(-1);
        result.message = QStringLiteral("%1 did not finish within %2 seconds and was stopped.")
                             .arg(request.program)
                             .arg(request.timeout.count() / 1000.0);
    }
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.crashed ? -1 : process.exitCode();
    if (result.crashed && !result.timedOut)
        result.message = QStringLiteral("%1 stopped unexpectedly.").arg(request.program);
    return result;
}

} // namespace mirevale::tools
