#include "processing/processor.h"
#include "processing/processors/script_options.h"
#include "processing/processors/tool_messages.h"

#include "model/file_record.h"
#include "model/profile.h"
#include "model/settings.h"
#include "processing/tools/temporary_run_file.h"
#include "processing/tools/tool_paths.h"
#include "processing/tools/tool_runner.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace mirevale::processing {

namespace p = model::processor;
using tools::ToolPaths;
using tools::ToolRequest;
using tools::ToolResult;

namespace {

// An option list of the resource folder; std::nullopt, with why in *problem, when it cannot
// be had. Running without it would silently drop the profile's options.
std::optional<QJsonArray> optionList(const QString &path, QString *problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem =
            QStringLiteral("Cannot read the option list %1: %2.").arg(path, file.errorString());
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        *problem = QStringLiteral("The option list %1 is not a JSON array.").arg(path);
        return std::nullopt;
    }
    return document.array();
}

} // namespace

Severity Processor::concatenate()
{
    Severity result = SeverityNone;
    processWithBlock(QLatin1String(p::Imports),
                     [&](store::ManagedObjectContext &context, store::Project *project) {
                         const QString id = QLatin1String(p::Imports);
                         const model::ProjectHandle &handle = m_file.settings()->project();
                         const QStringList pieces = m_file.recursiveImports();
                         QByteArray content;
                         for (qsizetype i = 0; i < pieces.size(); ++i) {
                             QFile piece(handle.absolutePath(pieces.at(i)));
                             // A joined file without one of its pieces would be reported as merged
                             // but broken.
                             if (!piece.open(QIODevice::ReadOnly)) {
                                 result = SeverityError;
                                 addLog(context, project, id, result,
                                        QStringLiteral("Cannot read %1: %2. Nothing was written.")
                                            .arg(pieces.at(i), piece.errorString()));
                                 return;
                             }
                             content += piece.readAll();
                             if (i + 1 < pieces.size())
                                 content += '\n';
                         }
                         const QString output = m_file.outputPath().value_or(QString());
                         if (const std::optional<QString> problem = writeOutput(content)) {
                             result = SeverityError;
                             addLog(context, project, id, result, *problem);
                             return;
                         }
                         result = SeveritySuccess;
                         addLog(context, project, id, result,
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
        // Without the option list or the reporter the run would report nothing, or a clean
        // file that was never checked.
        QString problem;
        const QFileInfo reporter(ToolPaths::jshintReporter());
        if (optionList(ToolPaths::jshintOptions(), &problem) &&
            (!reporter.isFile() || !reporter.isReadable()))
            problem =
                QStringLiteral("Cannot read the JSHint reporter %1.").arg(reporter.filePath());
        if (!problem.isEmpty()) {
            result = SeverityError;
            addLog(context, project, id, result, problem + QStringLiteral(" JSHint did not run."));
            return;
        }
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
        const ToolResult run = runTool(id, request);
        if (run.cancelled)
            return;
        const std::optional<QList<JshintIssue>> issues =
            run.started ? parseJshintReport(run.standardOutput) : std::nullopt;
        if (!issues) {
            // No report at all is a failed run, not a clean file.
            result = SeverityError;
            QString message = run.message;
            if (message.isNull() && run.combinedOutput().trimmed().isEmpty())
                message = QStringLiteral("JSHint gave no report: %1 %2 and printed nothing.")
                              .arg(prepared(id, request).name, run.statusText());
            else if (message.isNull())
                message = QStringLiteral("JSHint gave no report.");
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
    Severity result = SeverityNone;
    processWithBlock(QLatin1String(p::Uglify), [&](store::ManagedObjectContext &context,
                                                   store::Project *project) {
        const auto profile = m_file.profileForProcessor<model::UglifyProfile>();
        if (!profile)
            return;
        const QString id = QLatin1String(p::Uglify);
        QString problem;
        const std::optional<QJsonArray> catalogue =
            optionList(ToolPaths::uglifyOptions(), &problem);
        if (!catalogue) {
            result = SeverityError;
            addLog(context, project, id, result,
                   problem + QStringLiteral(" UglifyJS did not run."));
            return;
        }
        ToolRequest request;
        request.program = ToolPaths::node();
        request.arguments = QStringList{ToolPaths::uglifyjs(), m_file.absolutePath()} +
                            uglifyOptionArguments(*catalogue, profile->options(),
                                                  int(m_file.settings()->javascriptIndentation()));
        result = runAndRecord(
            context, project, id, request,
            QStringLiteral("File minified successfully to %1")
                .arg(m_file.outputPath().value_or(QString())),
            [](const ToolResult &run) { return uglifyFailureMessage(run.combinedOutput()); });
    });
    return result;
}

} // namespace mirevale::processing
