#include "model/tool_arguments.h"

#include "model/profile.h"

#include <QFileInfo>
#include <QJsonDocument>

namespace mirevale::model {

ToolCall lessCall(const Profile &profile, const ToolInput &input)
{
    const int format = profile.intValue(QStringLiteral("format"));
    const bool comments = profile.boolValue(QStringLiteral("comments"));
    const bool mediaquery = profile.boolValue(QStringLiteral("mediaquery"));
    QStringList arguments{input.tool, QStringLiteral("--no-color")};
    if (format == 2)
        arguments << QStringLiteral("--clean-css");
    else if (format == 1)
        arguments << QStringLiteral("--compress");
    if (profile.boolValue(QStringLiteral("imports")))
        arguments << QStringLiteral("--strict-imports");
    if (comments && mediaquery)
        arguments << QStringLiteral("--line-numbers=all");
    else if (comments)
        arguments << QStringLiteral("--line-numbers=comments");
    else if (mediaquery)
        arguments << QStringLiteral("--line-numbers=mediaquery");
    // Less splits its one list at ":", so a folder whose name holds one cannot be given.
    QStringList includePaths;
    for (const QString &path : input.loadPaths) {
        if (!path.contains(QLatin1Char(':')))
            includePaths.append(path);
    }
    if (!includePaths.isEmpty())
        arguments << QStringLiteral("--include-path=%1").arg(includePaths.join(QLatin1Char(':')));
    arguments << input.source;
    return {QString(), arguments};
}

ToolCall sassCall(const Profile &profile, const ToolInput &input)
{
    const QString extension = QFileInfo(input.path).suffix().toLower();
    const bool scss = extension == QLatin1String("scss") || extension == QLatin1String("css");
    const QString program =
        scss ? QFileInfo(input.tool).path() + QStringLiteral("/scss") : input.tool;
    // The adapter reads UTF-8 whatever it is told; the encoding stays for older adapters.
    QStringList arguments{
        QStringLiteral("--style=%1").arg(profile.stringValue(QStringLiteral("style"))),
        QStringLiteral("-E"), QStringLiteral("utf-8")};
    const int debug = profile.intValue(QStringLiteral("debug"));
    if (debug == 2)
        arguments << QStringLiteral("--debug-info");
    else if (debug == 1)
        arguments << QStringLiteral("--line-numbers");
    for (const QString &path : input.loadPaths)
        arguments << QStringLiteral("--load-path=%1").arg(path);
    arguments << input.source;
    return {program, arguments};
}

ToolCall stylusCall(const Profile &profile, const ToolInput &input)
{
    QStringList arguments{input.tool};
    if (profile.intValue(QStringLiteral("format")) == 1)
        arguments << QStringLiteral("--compress");
    if (profile.boolValue(QStringLiteral("comments")))
        arguments << QStringLiteral("--line-numbers");
    if (profile.boolValue(QStringLiteral("mediaquery")))
        arguments << QStringLiteral("--firebug");
    // From standard input, so that its imports are found from its own folder.
    return {QString(), arguments, true};
}

ToolCall coffeeCall(const Profile &profile, const ToolInput &input)
{
    QStringList arguments{input.tool, QStringLiteral("--print")};
    if (profile.boolValue(QStringLiteral("bare")))
        arguments << QStringLiteral("--bare");
    arguments << input.source;
    return {QString(), arguments};
}

ToolCall jinjaCall(const Profile &profile, const ToolInput &input)
{
    // Options first, then "--": a template named "--help.html.jinja" is a path, not an option.
    QStringList arguments;
    if (profile.boolValue(QStringLiteral("autoescape")))
        arguments << QStringLiteral("--autoescape");
    arguments << QStringLiteral("--") << input.projectFolder << input.path;
    return {input.tool, arguments};
}

ToolCall typescriptCall(const Profile &profile, const ToolInput &input)
{
    // Messages name the source by its path in the project.
    QStringList arguments{input.tool, input.source, QStringLiteral("--name"), input.path};
    const QString target = profile.stringValue(QStringLiteral("target"));
    if (!target.isEmpty())
        arguments << QStringLiteral("--target") << target;
    const QString jsx = profile.stringValue(QStringLiteral("jsx"));
    if (!jsx.isEmpty())
        arguments << QStringLiteral("--jsx") << jsx;
    return {QString(), arguments};
}

ToolCall eslintCall(const Profile &profile, const ToolInput &input)
{
    if (const std::optional<QString> own =
            projectEslintConfiguration(input.source, input.projectFolder))
        return {QString(), {input.tool, input.source, QStringLiteral("--config"), *own}};
    QMap<QString, bool> globals;
    if (const auto *jshint = dynamic_cast<const JshintProfile *>(&profile))
        globals = jshint->globalsDictionary();
    const QJsonObject options =
        eslintOptions(profile.listValue(QStringLiteral("options")), globals, input.script);
    return {QString(),
            {input.tool, input.source, QStringLiteral("--options"),
             QString::fromUtf8(QJsonDocument(options).toJson(QJsonDocument::Compact))}};
}

} // namespace mirevale::model
