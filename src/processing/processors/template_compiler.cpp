#include "processing/processors/template_compiler.h"

#include "processing/processor.h"
#include "processing/processors/tool_messages.h"

#include "model/file_record.h"
#include "model/profile.h"
#include "model/settings.h"
#include "processing/tools/tool_paths.h"
#include "processing/tools/tool_runner.h"

namespace mirevale::processing {

QStringList jinjaArguments(const model::JinjaProfile &profile, const QString &projectPath,
                           const QString &templatePath)
{
    QStringList arguments{projectPath, templatePath};
    if (profile.autoescape())
        arguments << QStringLiteral("--autoescape");
    return arguments;
}

Severity Processor::jinja()
{
    const QString id = QLatin1String(model::processor::Jinja);
    Severity result = SeverityNone;
    processWithBlock(id, [&](store::ManagedObjectContext &context, store::Project *project) {
        const auto profile = m_file.profileForProcessor<model::JinjaProfile>();
        if (!profile)
            return;
        tools::ToolRequest request;
        request.program = tools::ToolPaths::jinja();
        request.arguments =
            jinjaArguments(*profile, m_file.settings()->project().path(), m_file.path());
        result = runAndRecord(
            context, project, id, request, QStringLiteral("Template compiled successfully."),
            [](const tools::ToolResult &run) { return failureMessage(run.combinedOutput()); });
    });
    return result;
}

} // namespace mirevale::processing
