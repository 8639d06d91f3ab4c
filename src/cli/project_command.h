#pragma once

#include "cli/command.h"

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

// enable and disable: one change, saved at once.
int setProjectEnabled(const QStringList &args, CommandContext &context, bool enabled);

} // namespace mirevale::cli
