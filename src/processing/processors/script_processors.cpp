#include "processing/processors/script_processors.h"

#include "processing/processor.h"
#include "processing/processors/profiled_tool.h"
#include "processing/processors/script_options.h"
#include "processing/processors/tool_messages.h"

#include "model/file_record.h"
#include "model/profile.h"
#include "model/settings.h"
#include "processing/tools/temporary_run_file.h"
#include "processing/tools/tool_paths.h"
#include "processing/tools/tool_runner.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace mirevale::processing {

namespace p = model::processor;
using tools::ToolPaths;
using tools::ToolRequest;
using tools::ToolResult;
using tools::ToolRunner;

namespace {

QJsonArray uglifyCatalogue()
{
    QFile file(ToolPaths::uglifyOptions());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

} // namespace

QStringList coffeeArguments(const model::CoffeeProfile &profile, const QString &sourcePath)
{
    QStringList arguments{ToolPaths::coffee(), QStringLiteral("--print")};
    if (profile.bare())
        arguments << QStringLiteral("--bare");
    arguments << sourcePath;
    return arguments;
}

Severity Processor::concatenate()
{
    Severity result = SeverityNone;
    processWithBlock(QLatin1String(p::Imports),
                     [&](store::ManagedObjectContext &context, store::Project *project) {
                         const model::ProjectHandle &handle = m_file.settings()->project();
                         const QStringList pieces = m_file.recursiveImports();
                         QByteArray content;
                         for (qsizetype i = 0; i < pieces.size(); ++i) {
                             QFile piece(handle.absolutePath(pieces.at(i)));
                             // An unreadable piece contributes nothing but keeps its separator.
                             if (piece.open(QIODevice::ReadOnly))
                                 content += piece.readAll();
                             if (i + 1 < pieces.size())
                                 content += '\n';
                         }
                         const QString output = m_file.outputPath().value_or(QString());
                         if (const std::optional<QString> problem = writeOutput(content)) {
                             result = SeverityError;
                             addLog(context, project, QLatin1String(p::Imports), result, *problem);
                             return;
                         }
                         result = SeveritySuccess;
                         addLog(context, project, QLatin1String(p::Imports), result,
                                QStringLiteral("Successfully merged imports in %1 :\n%2")
                                    .arg(output, pieces.join(QLatin1Char('\n'))));
                     });
    return result;
}

Severity Processor::jshint()
{
    Severity result = SeverityNone;
    processWithBlock(QLatin1String(p::Jshint), [&](store::ManagedObjectContext &context,
                                                   store::Project *project) {
        const auto profile = m_file.profileForProcessor<model::JshintProfile>();
        if (!profile)
            return;
        const QString id = QLatin1String(p::Jshint);
        const QJsonObject configuration =
            jshintConfiguration(profile->options(), int(m_file.settings()->javascriptIndentation()),
                                profile->globalsDictionary());
        // One file per run: overlapping runs of a project never read each other's options.
        tools::TemporaryRunFile configurationFile(
            QStringLiteral("jshint-%1-").arg(m_file.settings()->project().uuid()),
            QStringLiteral(".json"));
        if (!configurationFile.write(QJsonDocument(configuration).toJson(QJsonDocument::Compact))) {
            result = SeverityError;
            addLog(context, project, id, result,
                   QStringLiteral("Cannot write the JSHint configuration: %1")
                       .arg(configurationFile.errorString()));
            return;
        }
        ToolRequest request;
        request.program = ToolPaths::node();
        request.arguments = {ToolPaths::jshint(), m_file.absolutePath(),
                             QStringLiteral("--config=%1").arg(configurationFile.path()),
                             QStringLiteral("--reporter=%1").arg(ToolPaths::jshintReporter())};
        const ToolResult run = ToolRunner::run(request);
        const std::optional<QList<JshintIssue>> issues =
            run.started ? parseJshintReport(run.standardOutput) : std::nullopt;
        if (!issues) {
            // No report at all is a failed run, not a clean file.
            result = SeverityError;
            QString message =
                run.message.isNull() ? QStringLiteral("JSHint gave no report.") : run.message;
            const QString printed = failureMessage(run.combinedOutput()).value_or(QString());
            if (!printed.isEmpty())
                message += QLatin1Char('\n') + printed;
            addLog(context, project, id, result, message);
            return;
        }
        if (issues->isEmpty()) {
            result = SeveritySuccess;
            addLog(context, project, id, result, QStringLiteral("No issues found."));
            return;
        }
        for (const JshintIssue &issue : *issues) {
            addLog(context, project, id, issue.severity, issue.message);
            result = combine(result, issue.severity);
        }
    });
    return result;
}

Severity Processor::uglifyjs()
{
    return runProfiledTool<model::UglifyProfile>(
        QLatin1String(p::Uglify),
        [&](const model::UglifyProfile &profile) {
            ToolRequest request;
            request.program = ToolPaths::node();
            request.arguments =
                QStringList{ToolPaths::uglifyjs(), m_file.absolutePath()} +
                uglifyOptionArguments(uglifyCatalogue(), profile.options(),
                                      int(m_file.settings()->javascriptIndentation()));
            return request;
        },
        QStringLiteral("File minified successfully to %1")
            .arg(m_file.outputPath().value_or(QString())),
        [](const ToolResult &run) { return uglifyFailureMessage(run.combinedOutput()); });
}

Severity Processor::coffee()
{
    return runProfiledTool<model::CoffeeProfile>(
        QLatin1String(p::Coffee),
        [&](const model::CoffeeProfile &profile) {
            ToolRequest request;
            request.program = ToolPaths::node();
            request.arguments = coffeeArguments(profile, m_file.absolutePath());
            return request;
        },
        QStringLiteral("File compiled successfully."),
        [](const ToolResult &run) { return failureMessage(run.combinedOutput()); });
}

} // namespace mirevale::processing
