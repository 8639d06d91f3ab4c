#pragma once

#include "cli/command.h"
#include "shell/project_list.h"

#include <functional>

namespace mirevale::shell {
class HeadlessSession;
}
namespace mirevale::store {
class Project;
}

namespace mirevale::cli {

using ProjectAction = std::function<int(shell::HeadlessSession &, store::Project &)>;

// The frame of the commands that act on one registered project named by their first argument
// (a folder or a name): checks the argument count, opens the store and finds the project,
// printing why when it cannot, then runs the action.
int runOnProject(const QStringList &args, qsizetype argumentCount, CommandContext &context,
                 const ProjectAction &action);

// The registered project of a folder (an existing folder; the first, should an older store
// hold it twice), or else the folder registered now, into the group "Projects" (made when
// missing), which is said on standard output. `writer` is the background step of registering
// (the rescan-and-write when empty). nullptr after printing why.
store::Project *projectOfFolder(shell::HeadlessSession &session, const QString &folder,
                                CommandContext &context,
                                shell::ProjectList::SettingsWriter writer = {});

// "mirevale: unknown option --x" for an argument that looks like an option; false otherwise.
bool isUnknownOption(const QString &argument, CommandContext &context);

// Whether path is a folder; false after printing "mirevale: no such folder: path".
bool isFolder(const QString &path, CommandContext &context);

// enable and disable: one change, saved at once.
int setProjectEnabled(const QStringList &args, CommandContext &context, bool enabled);

} // namespace mirevale::cli
