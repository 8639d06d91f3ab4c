#pragma once

// The argument builders of the processors that the registry runs the standard way: the tool
// prints the output file on standard output. Each turns a profile into one tool call.

#include <QString>
#include <QStringList>

namespace mirevale::model {

class Profile;

// What a builder knows of the run.
struct ToolInput {
    QString tool;          // the descriptor's adapter, absolute
    QString source;        // the file processed, absolute
    QString path;          // the same, project-relative
    QString projectFolder; // absolute
    // Where Sass and Less look for a name that is not beside the importing file.
    QStringList loadPaths;
};

struct ToolCall {
    // Empty: node runs the adapter, which is then the first argument.
    QString program;
    QStringList arguments;
    // The source is fed on standard input, and the tool runs in the source's folder.
    bool sourceOnStandardInput = false;
};

ToolCall lessCall(const Profile &profile, const ToolInput &input);
// "scss" beside the adapter for .scss and .css sources, the adapter ("sass") otherwise.
ToolCall sassCall(const Profile &profile, const ToolInput &input);
ToolCall stylusCall(const Profile &profile, const ToolInput &input);
ToolCall coffeeCall(const Profile &profile, const ToolInput &input);
ToolCall jinjaCall(const Profile &profile, const ToolInput &input);

} // namespace mirevale::model
