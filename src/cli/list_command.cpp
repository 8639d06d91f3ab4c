/*
 * Prints the groups in the list's order, each with its projects below it as "[x] name  path", or
 * "[ ]" for a disabled one, once the arguments are known to be empty and the store is open.
 */
#include "cli/command.h"
#include "cli/project_command.h"
#include "shell/console_text.h"
#include "shell/headless_session.h"

namespace mirevale::cli {

namespace {

int run(const QStringList &args, CommandContext &context)
{
    if (!args.isEmpty()) {
        // Called for its message alone: `list --all` is told of the unknown option, while `list
        // site` gets just the usage line that main adds on ExitUsage.
        isUnknownOption(args.first(), context);
        return ExitUsage;
    }
    shell::HeadlessSession session(context.err);
    if (!session.open())
        return ExitFailed;
    shell::ProjectList &list = session.list();
    if (list.groups().isEmpty()) {
        context.out << "No projects.\n";
        return ExitOk;
    }
    for (store::Group *group : list.groups()) {
        context.out << shell::terminalText(group->name()) << '\n';
        const QList<store::Project *> projects = list.projectsOfGroup(group);
        if (projects.isEmpty())
            context.out << "  (empty)\n";
        for (store::Project *project : projects) {
            context.out << "  [" << (project->enabled() ? 'x' : ' ') << "] "
                        << shell::terminalText(project->name()) << "  "
                        << shell::terminalText(project->path()) << '\n';
        }
    }
    return ExitOk;
}

const Registration registration{{QStringLiteral("list"), QStringLiteral("list"),
                                 QStringLiteral("show the groups and their projects"), &run}};

} // namespace

} // namespace mirevale::cli
