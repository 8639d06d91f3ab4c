/*
 * Holds the one command table, filled by the Registration objects during static initialisation and
 * read by name or as a sorted copy.
 */
#include "cli/command.h"

#include <algorithm>

namespace mirevale::cli {

namespace {
// Built on first use, so registrations work in whatever order the source files are initialised.
std::vector<Command> &commands()
{
    static std::vector<Command> list;
    return list;
}
} // namespace

void CommandRegistry::add(Command command)
{
    commands().push_back(std::move(command));
}

// The pointer leads into the vector, so a later add() can invalidate it.
const Command *CommandRegistry::find(const QString &name)
{
    for (const Command &command : commands()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

std::vector<Command> CommandRegistry::all()
{
    std::vector<Command> list = commands();
    std::sort(list.begin(), list.end(),
              [](const Command &a, const Command &b) { return a.name < b.name; });
    return list;
}

} // namespace mirevale::cli
