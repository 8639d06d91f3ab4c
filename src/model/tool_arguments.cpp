/*
 * Turns a profile's stored choices and one input file into the command line of a tool, with one
 * function for each compiler or checker. The Less, Sass, Stylus, PostCSS, CoffeeScript and
 * TypeScript calls all take in sharedArguments, which holds the source map and autoprefix options,
 * so a change there reaches every one of them. Less and Stylus also share pluginArguments. A call
 * whose program is empty carries input.tool as its first argument instead; Sass and Jinja name the
 * program to run.
 */
#include "model/tool_arguments.h"

#include "model/profile.h"

#include <QFileInfo>
#include <QJsonDocument>

namespace mirevale::model {

namespace {

// Package names only: a plugin is looked up in the project's node_modules and nowhere else.
QStringList pluginArguments(const Profile &profile, const ToolInput &input)
{
    const QStringList plugins = profile.listValue(QStringLiteral("plugins"));
    QStringList arguments;
    for (const QString &plugin : plugins) {
        // Blank entries are skipped: a list of " nib " and "" gives the single option --use=nib.
        const QString name = plugin.trimmed();
        if (!name.isEmpty())
            arguments << QStringLiteral("--use=%1").arg(name);
    }
    // The root goes in only when a name is left, so an empty result means no plugins. lessCall and
    // stylusCall rely on that for the last field of their ToolCall.
    if (!arguments.isEmpty())
        arguments.prepend(QStringLiteral("--plugins-root=%1").arg(input.projectFolder));
    return arguments;
}

// The adapters' --import-as (lib/import-paths.js).
QStringList renamedImportArguments(const ToolInput &input)
{
    QStringList arguments;
    // Each import takes three separate arguments, the option, the name and the path, so neither
    // value needs splitting from the other.
    for (const auto &[name, path] : input.renamedImports)
        arguments << QStringLiteral("--import-as") << name << path;
    return arguments;
}

} // namespace

int sourceMapChoice(const Profile &profile)
{
    // Sass's older debugging choice gives its own inline map (see sassCall).
    const int row = profile.intValue(QStringLiteral("sourceMap"));
    // A stored number outside 0 to 2, such as 3 or -1, counts as 0, no map.
    return row >= 0 && row <= 2 ? row : 0;
}

QStringList sharedArguments(const Profile &profile, const ToolInput &input)
{
    QStringList arguments;
    const int map = sourceMapChoice(profile);
    // A map needs both its own file and an output to refer to it; if either is empty, the whole
    // group is left out, even when the profile asks for a map.
    if (map != 0 && !input.mapFile.isEmpty() && !input.output.isEmpty()) {
        // Only 1 and 2 get this far, so whatever is not 2 is inline. For an output "css/a.css" the
        // map's URL is "a.css.map", the bare file name without its folder.
        arguments << (map == 2 ? QStringLiteral("--source-map=file")
                               : QStringLiteral("--source-map=inline"))
                  << QStringLiteral("--source-map-file=%1").arg(input.mapFile)
                  << QStringLiteral("--source-map-url=%1")
                         .arg(QFileInfo(input.output).fileName() + QStringLiteral(".map"))
                  << QStringLiteral("--output=%1").arg(input.output);
        if (profile.boolValue(QStringLiteral("sourceMapContents")))
            arguments << QStringLiteral("--source-map-contents");
        // A map from an earlier step is passed on only together with a new map.
        if (!input.previousMap.isEmpty())
            arguments << QStringLiteral("--source-map-in=%1").arg(input.previousMap);
    }
    if (profile.boolValue(QStringLiteral("autoprefix"))) {
        arguments << QStringLiteral("--autoprefix")
                  << QStringLiteral("--browsers-root=%1").arg(input.projectFolder);
        // With a map chosen, --output is already in the list and must not come twice; without one,
        // it is added here unless the output is empty.
        if (!arguments.contains(QStringLiteral("--output=%1").arg(input.output)) &&
            !input.output.isEmpty())
            arguments << QStringLiteral("--output=%1").arg(input.output);
    }
    return arguments;
}

QStringList minifierMapArguments(const Profile &profile, const ToolInput &input)
{
    // Passes on the whole shared list, so the autoprefix options come along with those for the
    // map.
    return sharedArguments(profile, input);
}

ToolCall lessCall(const Profile &profile, const ToolInput &input)
{
    const int format = profile.intValue(QStringLiteral("format"));
    const bool comments = profile.boolValue(QStringLiteral("comments"));
    const bool mediaquery = profile.boolValue(QStringLiteral("mediaquery"));
    QStringList arguments{input.tool, QStringLiteral("--no-color")};
    // Any format other than 1 or 2 adds no option.
    if (format == 2)
        arguments << QStringLiteral("--clean-css");
    else if (format == 1)
        arguments << QStringLiteral("--compress");
    if (profile.boolValue(QStringLiteral("imports")))
        arguments << QStringLiteral("--strict-imports");
    // The tool takes one value for this option, so both choices together become "all" rather than
    // two options.
    if (comments && mediaquery)
        arguments << QStringLiteral("--line-numbers=all");
    else if (comments)
        arguments << QStringLiteral("--line-numbers=comments");
    else if (mediaquery)
        arguments << QStringLiteral("--line-numbers=mediaquery");
    // Less splits its one list at ":", so a folder whose name holds one cannot be given.
    QStringList includePaths;
    // Folders "/a", "/b:c" and "/d" give --include-path=/a:/d; the middle one is left out and the
    // order of the rest is kept.
    for (const QString &path : input.loadPaths) {
        if (!path.contains(QLatin1Char(':')))
            includePaths.append(path);
    }
    if (!includePaths.isEmpty())
        arguments << QStringLiteral("--include-path=%1").arg(includePaths.join(QLatin1Char(':')));
    const QString math = profile.stringValue(QStringLiteral("math"));
    if (!math.isEmpty())
        arguments << QStringLiteral("--math=%1").arg(math);
    if (profile.boolValue(QStringLiteral("strictUnits")))
        arguments << QStringLiteral("--strict-units=on");
    // Kept in a variable because it is needed twice: as arguments and to tell the caller whether
    // plugins are in use.
    const QStringList plugins = pluginArguments(profile, input);
    arguments << plugins << sharedArguments(profile, input);
    arguments << input.source;
    return {QString(), arguments, false, !plugins.isEmpty()};
}

ToolCall sassCall(const Profile &profile, const ToolInput &input)
{
    // Taken from input.path, not input.source, and in lower case, so "A.SCSS" counts as scss.
    // Plain css goes the same way.
    const QString extension = QFileInfo(input.path).suffix().toLower();
    const bool scss = extension == QLatin1String("scss") || extension == QLatin1String("css");
    // The scss program is looked for beside the given tool: "/opt/bin/sass" becomes
    // "/opt/bin/scss". Other extensions run input.tool itself.
    const QString program =
        scss ? QFileInfo(input.tool).path() + QStringLiteral("/scss") : input.tool;
    // The adapter reads UTF-8 whatever it is told; the encoding stays for older adapters.
    QStringList arguments{
        QStringLiteral("--style=%1").arg(profile.stringValue(QStringLiteral("style"))),
        QStringLiteral("-E"), QStringLiteral("utf-8")};
    // A stored debugging choice keeps its inline map until a source map is chosen.
    const int debug = profile.intValue(QStringLiteral("debug"));
    // Asks whether a choice is stored, not what it is: a stored sourceMap of 0 also turns the
    // debugging options off.
    if (!profile.hasValue(QStringLiteral("sourceMap"))) {
        if (debug == 2)
            arguments << QStringLiteral("--debug-info");
        else if (debug == 1)
            arguments << QStringLiteral("--line-numbers");
    }
    // One option for each folder, so unlike in lessCall a ":" in a name does no harm.
    for (const QString &path : input.loadPaths)
        arguments << QStringLiteral("--load-path=%1").arg(path);
    if (profile.boolValue(QStringLiteral("quietDeps")))
        arguments << QStringLiteral("--quiet-deps");
    for (const QString &id : profile.listValue(QStringLiteral("silenceDeprecations"))) {
        if (!id.trimmed().isEmpty())
            arguments << QStringLiteral("--silence-deprecation=%1").arg(id.trimmed());
    }
    arguments << sharedArguments(profile, input);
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
    // Named, so that its messages and its map name the file.
    arguments << QStringLiteral("--filename=%1").arg(input.source)
              << QStringLiteral("--display-name=%1").arg(input.path);
    // The folders are given one by one here too, in the order of input.loadPaths.
    for (const QString &path : input.loadPaths)
        arguments << QStringLiteral("--include-path=%1").arg(path);
    const QStringList plugins = pluginArguments(profile, input);
    arguments << plugins << sharedArguments(profile, input);
    // From standard input, so that its imports are found from its own folder.
    return {QString(), arguments, true, !plugins.isEmpty()};
}

ToolCall postcssCall(const Profile &profile, const ToolInput &input)
{
    QStringList arguments{input.tool};
    // PostCSS has no options of its own here; whatever the profile adds comes through
    // sharedArguments.
    arguments << sharedArguments(profile, input) << input.source;
    return {QString(), arguments};
}

ToolCall coffeeCall(const Profile &profile, const ToolInput &input)
{
    QStringList arguments{input.tool, QStringLiteral("--print")};
    if (profile.boolValue(QStringLiteral("bare")))
        arguments << QStringLiteral("--bare");
    // The source comes before the renamed imports and the shared options, not last as in the Less
    // and Sass calls.
    arguments << input.source << renamedImportArguments(input) << sharedArguments(profile, input);
    return {QString(), arguments};
}

ToolCall jinjaCall(const Profile &profile, const ToolInput &input)
{
    // Options first, then "--": a template named "--help.html.jinja" is a path, not an option.
    QStringList arguments;
    if (profile.boolValue(QStringLiteral("autoescape")))
        arguments << QStringLiteral("--autoescape");
    // Trimmed first, so a value of spaces counts as unset and adds no option.
    const QString templates = profile.stringValue(QStringLiteral("templateFolder")).trimmed();
    if (!templates.isEmpty())
        arguments << QStringLiteral("--template-folder=%1").arg(templates);
    const QString data = profile.stringValue(QStringLiteral("dataFile")).trimmed();
    if (!data.isEmpty())
        arguments << QStringLiteral("--data=%1").arg(data);
    // The template is given as the project folder and its path, in that order; input.source and
    // the shared options play no part in this call.
    arguments << QStringLiteral("--") << input.projectFolder << input.path;
    return {input.tool, arguments};
}

ToolCall typescriptCall(const Profile &profile, const ToolInput &input)
{
    // Messages name the source by its path in the project.
    QStringList arguments{input.tool, input.source, QStringLiteral("--name"), input.path};
    // The target and jsx values are passed as stored, each as an argument of its own after its
    // option; an empty one drops the option too.
    const QString target = profile.stringValue(QStringLiteral("target"));
    if (!target.isEmpty())
        arguments << QStringLiteral("--target") << target;
    const QString jsx = profile.stringValue(QStringLiteral("jsx"));
    if (!jsx.isEmpty())
        arguments << QStringLiteral("--jsx") << jsx;
    arguments << renamedImportArguments(input);
    arguments << sharedArguments(profile, input);
    return {QString(), arguments};
}

ToolCall eslintCall(const Profile &profile, const ToolInput &input)
{
    // A configuration found for the project wins outright: the call returns here, and the
    // profile's options and globals are not used.
    if (const std::optional<QString> own =
            projectEslintConfiguration(input.source, input.projectFolder))
        return {QString(), {input.tool, input.source, QStringLiteral("--config"), *own}};
    QMap<QString, bool> globals;
    // Only a JshintProfile brings globals; with another kind of profile the map stays empty and
    // the options are built without them.
    if (const auto *jshint = dynamic_cast<const JshintProfile *>(&profile))
        globals = jshint->globalsDictionary();
    const QJsonObject options =
        eslintOptions(profile.listValue(QStringLiteral("options")), globals, input.script);
    // The options travel as one argument of compact JSON, which has no line breaks or indentation.
    return {QString(),
            {input.tool, input.source, QStringLiteral("--options"),
             QString::fromUtf8(QJsonDocument(options).toJson(QJsonDocument::Compact))}};
}

} // namespace mirevale::model
