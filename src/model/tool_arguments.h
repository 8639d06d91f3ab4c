#pragma once

// The argument builders of the processors that the registry runs the standard way: the tool
// prints the output file on standard output. Each turns a profile into one tool call.

#include "model/script_languages.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace mirevale::model {

class Profile;

// What a builder knows of the run.
struct ToolInput {
    QString tool;          // the descriptor's adapter, absolute
    QString source;        // the file processed, absolute
    QString path;          // the same, project-relative
    QString projectFolder; // absolute
    // Where the compilers look for a name that is not beside the importing file: the
    // project folder, its node_modules and the profile's load paths, absolute.
    QStringList loadPaths;
    // What the linters need to know of a script's language.
    ScriptLanguage script = {};
    // The output, absolute (the sources of a map are named from its folder).
    QString output = {};
    // Where the tool writes the map it makes, whether the output carries it inline or names a
    // file; empty when none is wanted.
    QString mapFile = {};
    // The map of the step before, which the new one leads through; empty: none.
    QString previousMap = {};
    // A module's imports that the load paths resolve, each with the path the compiled import
    // names instead (see File::modulesThroughLoadPaths).
    QList<std::pair<QString, QString>> renamedImports = {};
};

// The map the profile asks for: 0 none (also while it is not set), 1 inline, 2 a file beside
// the output.
int sourceMapChoice(const Profile &profile);
// The arguments of lib/source-maps.js for the profile and run (map, prefixes).
QStringList sharedArguments(const Profile &profile, const ToolInput &input);

struct ToolCall {
    // Empty: node runs the adapter, which is then the first argument.
    QString program;
    QStringList arguments;
    // The source is fed on standard input, and the tool runs in the source's folder.
    bool sourceOnStandardInput = false;
    // The run loads the project's own code (plugins named by the profile): it goes to a worker
    // that serves this project alone.
    bool loadsProjectCode = false;
};

ToolCall lessCall(const Profile &profile, const ToolInput &input);
// "scss" beside the adapter for .scss and .css sources, the adapter ("sass") otherwise.
ToolCall sassCall(const Profile &profile, const ToolInput &input);
ToolCall stylusCall(const Profile &profile, const ToolInput &input);
// PostCSS on a plain stylesheet (or in place on a compiled one).
ToolCall postcssCall(const Profile &profile, const ToolInput &input);
ToolCall coffeeCall(const Profile &profile, const ToolInput &input);
// UglifyJS's and terser's map arguments (their options come from the option catalogue).
QStringList minifierMapArguments(const Profile &profile, const ToolInput &input);
ToolCall jinjaCall(const Profile &profile, const ToolInput &input);
// esbuild's transform with the profile's target and JSX handling.
ToolCall typescriptCall(const Profile &profile, const ToolInput &input);
// ESLint with the JSHint profile: the project's own configuration (eslint.config.js, .mjs or
// .cjs from the source's folder up to the project root) when there is one, else one made from
// the profile's options (see eslintOptions).
ToolCall eslintCall(const Profile &profile, const ToolInput &input);

} // namespace mirevale::model
