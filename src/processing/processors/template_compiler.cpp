/*
 * Builds the command line for the Jinja renderer and runs it through the shared profile-driven
 * tool path. The request made here names the program and its arguments; a failing run's message
 * comes from what the tool printed on both output streams.
 */
#include "processing/processors/template_compiler.h"

#include "processing/processor.h"
#include "processing/processors/profiled_tool.h"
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
    // Options first, then "--": a template named "--help.html.jinja" is a path, not an option.
    QStringList arguments;
    if (profile.autoescape())
        arguments << QStringLiteral("--autoescape");
    // With autoescape on, folder /p and template a.html, the list is --autoescape, --, /p, a.html.
    arguments << QStringLiteral("--") << projectPath << templatePath;
    return arguments;
}

Severity Processor::jinja()
{
    return runProfiledTool<model::JinjaProfile>(
        QLatin1String(model::processor::Jinja),
        [&](const model::JinjaProfile &profile) {
            // The script is started directly, so its own path is not the first argument, unlike in
            // ToolRunner::nodeRequest().
            tools::ToolRequest request;
            request.program = tools::ToolPaths::jinja();
            request.arguments =
                jinjaArguments(profile, m_file.settings()->project().path(), m_file.path());
            return request;
        },
        QStringLiteral("Template compiled successfully."),
        [](const tools::ToolResult &run) { return failureMessage(run.combinedOutput()); });
}

} // namespace mirevale::processing
