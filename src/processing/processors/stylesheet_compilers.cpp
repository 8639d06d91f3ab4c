/*
 * Compiles Less, Sass and Stylus sources with external tools, Less and Stylus under node and Sass
 * through its own programs. Free functions turn a profile into an argument list, and the Processor
 * methods put that list into a request for runAndRecord. Less and Sass get there through
 * runProfiledTool; Stylus opens the frame itself, because it must read the source first and may
 * fail before there is a request. Each Sass run first asks for the Ruby version, which decides
 * whether an encoding is passed.
 */
#include "processing/processors/stylesheet_compilers.h"

#include "processing/processor.h"
#include "processing/processors/profiled_tool.h"
#include "processing/processors/tool_messages.h"

#include "model/file_record.h"
#include "model/profile.h"
#include "processing/tools/tool_paths.h"
#include "processing/tools/tool_runner.h"

#include <QFile>
#include <QFileInfo>

namespace mirevale::processing {

namespace p = model::processor;
using tools::ToolPaths;
using tools::ToolRequest;
using tools::ToolResult;
using tools::ToolRunner;

namespace {

const QString CompiledMessage = QStringLiteral("File compiled successfully.");

std::optional<QString> plainFailure(const ToolResult &run)
{
    return failureMessage(run.combinedOutput());
}

} // namespace

QStringList lessArguments(const model::LessProfile &profile, const QStringList &loadPaths,
                          const QString &sourcePath)
{
    QStringList arguments{ToolPaths::lessc(), QStringLiteral("--no-color")};
    // Any format other than 1 and 2 adds no flag, and the output is not minified.
    if (profile.format() == 2)
        arguments << QStringLiteral("--clean-css");
    else if (profile.format() == 1)
        arguments << QStringLiteral("--compress");
    if (profile.imports())
        arguments << QStringLiteral("--strict-imports");
    // One option carries both settings, so the case of both must be tested first. Otherwise
    // comments alone would match and the media query setting would be lost.
    if (profile.comments() && profile.mediaquery())
        arguments << QStringLiteral("--line-numbers=all");
    else if (profile.comments())
        arguments << QStringLiteral("--line-numbers=comments");
    else if (profile.mediaquery())
        arguments << QStringLiteral("--line-numbers=mediaquery");
    // Less splits its one list at ":", so a folder whose name holds one cannot be given.
    QStringList includePaths;
    // Of /a, /b:c and /d, the argument keeps --include-path=/a:/d. When no folder is left, the
    // option is omitted instead of being given an empty list.
    for (const QString &path : loadPaths) {
        if (!path.contains(QLatin1Char(':')))
            includePaths.append(path);
    }
    if (!includePaths.isEmpty())
        arguments << QStringLiteral("--include-path=%1").arg(includePaths.join(QLatin1Char(':')));
    arguments << sourcePath;
    return arguments;
}

QString sassProgram(const QString &sourcePath)
{
    // Plain CSS goes to scss because it is valid in that syntax but not in the indented one. The
    // suffix is compared in lower case, so A.SCSS counts too, and any other suffix, or none,
    // selects sass.
    const QString extension = QFileInfo(sourcePath).suffix().toLower();
    return extension == QLatin1String("scss") || extension == QLatin1String("css")
               ? ToolPaths::scss()
               : ToolPaths::sass();
}

QStringList sassArguments(const model::SassProfile &profile, bool withEncoding,
                          const QStringList &loadPaths, const QString &sourcePath)
{
    QStringList arguments{QStringLiteral("--style=%1").arg(profile.style())};
    if (withEncoding)
        arguments << QStringLiteral("-E") << QStringLiteral("utf-8");
    // The two debug flags exclude each other; a value other than 1 or 2 adds neither.
    if (profile.debug() == 2)
        arguments << QStringLiteral("--debug-info");
    else if (profile.debug() == 1)
        arguments << QStringLiteral("--line-numbers");
    // Each folder has an option of its own, so unlike with Less a ":" in its name needs no special
    // care. The order of loadPaths is kept.
    for (const QString &path : loadPaths)
        arguments << QStringLiteral("--load-path=%1").arg(path);
    arguments << sourcePath;
    return arguments;
}

QStringList stylusArguments(const model::StylusProfile &profile)
{
    // There is no source path in this list: without a file argument Stylus reads standard input
    // and writes the CSS to standard output, which suits runAndRecord.
    QStringList arguments{ToolPaths::stylus()};
    if (profile.format() == 1)
        arguments << QStringLiteral("--compress");
    if (profile.comments())
        arguments << QStringLiteral("--line-numbers");
    if (profile.mediaquery())
        arguments << QStringLiteral("--firebug");
    return arguments;
}

Severity Processor::lessc()
{
    return runProfiledTool<model::LessProfile>(
        QLatin1String(p::Less),
        [&](const model::LessProfile &profile) {
            ToolRequest request;
            request.program = ToolPaths::node();
            request.arguments = lessArguments(profile, m_file.loadPaths(), m_file.absolutePath());
            return request;
        },
        CompiledMessage, plainFailure);
}

std::optional<QString> Processor::rubyVersion()
{
    // As a static method this has no file or environment to draw on, so the request goes straight
    // to ToolRunner.
    ToolRequest request;
    request.program = ToolPaths::rubyVersion();
    const ToolResult run = ToolRunner::run(request);
    if (!run.succeeded())
        return std::nullopt;
    return decodeUtf8(run.standardOutput);
}

Severity Processor::sass()
{
    return runProfiledTool<model::SassProfile>(
        QLatin1String(p::Sass),
        [&](const model::SassProfile &profile) {
            const std::optional<QString> ruby = rubyVersion();
            // A failed probe counts as a recent Ruby, so the encoding is passed. Version 1.8.7 is
            // below 1.9 and leaves it out, as Ruby strings carry an encoding only from 1.9 on.
            const bool withEncoding = !ruby || !versionIsBelow(*ruby, QStringLiteral("1.9"));
            ToolRequest request;
            // Only the suffix of this path matters; the tool itself is given the absolute path.
            request.program = sassProgram(m_file.path());
            request.arguments =
                sassArguments(profile, withEncoding, m_file.loadPaths(), m_file.absolutePath());
            return request;
        },
        CompiledMessage,
        [](const ToolResult &run) { return sassFailureMessage(run.combinedOutput()); });
}

Severity Processor::stylus()
{
    Severity result = SeverityNone;
    processWithBlock(QLatin1String(p::Stylus), [&](store::ManagedObjectContext &context,
                                                   store::Project *project) {
        const auto profile = m_file.profileForProcessor<model::StylusProfile>();
        if (!profile)
            return;
        // Node never sees the path of the source, so an unreadable file has to be caught and
        // logged here. The tool is then not started, and no output is written.
        QFile source(m_file.absolutePath());
        if (!source.open(QIODevice::ReadOnly)) {
            result = SeverityError;
            addLog(context, project, QLatin1String(p::Stylus), result,
                   QStringLiteral("Cannot read %1: %2").arg(m_file.path(), source.errorString()));
            return;
        }
        ToolRequest request;
        request.program = ToolPaths::node();
        request.arguments = stylusArguments(*profile);
        request.standardInput = source.readAll();
        // The source comes on standard input, so its imports are found from its own folder.
        request.workingDirectory = QFileInfo(m_file.absolutePath()).absolutePath();
        result = runAndRecord(context, project, QLatin1String(p::Stylus), request, CompiledMessage,
                              plainFailure);
    });
    return result;
}

} // namespace mirevale::processing
