/*
 * Holds the steps that commands share: checking arguments, opening the store, finding or
 * registering a project, and reporting what went wrong. runOnProject owns the session for the
 * length of the action, so neither the session nor the project may be kept after it returns.
 * isFolder, isUnknownOption and projectOfFolder print their own message and return a plain failure
 * value, so a caller has only to pass on an exit status.
 */
#include "cli/project_command.h"

#include "shell/console_text.h"
#include "shell/headless_session.h"
#include "store/group.h"
#include "store/project_record.h"

#include <QFileInfo>

namespace mirevale::cli {

// argumentCount must be at least 1, since args.first() is read once the count matches. Options are
// checked first, so `enable site --x` names --x instead of just failing the count.
int runOnProject(const QStringList &args, qsizetype argumentCount, CommandContext &context,
                 const ProjectAction &action)
{
    for (const QString &arg : args) {
        if (isUnknownOption(arg, context))
            return ExitUsage;
    }
    if (args.size() != argumentCount)
        return ExitUsage;
    shell::HeadlessSession session(context.err);
    if (!session.open())
        return ExitFailed;
    store::Project *project = session.findProject(args.first());
    if (!project)
        return ExitFailed;
    return action(session, *project);
}

store::Project *projectOfFolder(shell::HeadlessSession &session, const QString &folder,
                                CommandContext &context, shell::ProjectList::SettingsWriter writer)
{
    shell::ProjectList &list = session.list();
    if (store::Project *project = list.projectAtPath(folder))
        return project;
    if (writer)
        list.setSettingsWriter(std::move(writer));
    store::Group *group = list.groupNamed(QLatin1String(shell::ProjectList::DefaultGroupName));
    // One past the last project of the group, so the new one goes to its end: with 3 projects
    // there the index is 3, and it is 0 when the group does not exist yet.
    const int index = group ? int(list.projectsOfGroup(group).size()) : 0;
    store::Project *project = list.addProjectAtUrl(folder, group, index);
    if (!project) {
        context.err << "mirevale: could not register the project " << shell::terminalText(folder)
                    << '\n';
        return nullptr;
    }
    // Registering has a background step; waiting here lets it finish before the project is
    // announced and handed to the caller.
    session.app().waitForBackgroundWork();
    context.out << "Registered the project \"" << shell::terminalText(project->name()) << "\" ("
                << shell::terminalText(project->path()) << ")\n";
    context.out.flush();
    return project;
}

bool isFolder(const QString &path, CommandContext &context)
{
    if (QFileInfo(path).isDir())
        return true;
    context.err << "mirevale: no such folder: " << shell::terminalText(path) << '\n';
    return false;
}

bool isUnknownOption(const QString &argument, CommandContext &context)
{
    // A lone "-" passes as a plain argument, but "--" counts as an unknown option. Callers take
    // out the options they know before asking.
    if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-"))
        return false;
    context.err << "mirevale: unknown option " << shell::terminalText(argument) << '\n';
    return true;
}

int setProjectEnabled(const QStringList &args, CommandContext &context, bool enabled)
{
    return runOnProject(args, 1, context,
                        [&](shell::HeadlessSession &session, store::Project &project) {
                            if (!session.list().setProjectEnabled(&project, enabled)) {
                                context.err << "mirevale: could not save \""
                                            << shell::terminalText(project.name()) << "\"\n";
                                return int(ExitFailed);
                            }
                            context.out << (enabled ? "Enabled \"" : "Disabled \"")
                                        << shell::terminalText(project.name()) << "\"\n";
                            return int(ExitOk);
                        });
}

} // namespace mirevale::cli
