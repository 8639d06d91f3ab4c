/*
 * Registers a project folder in a group of the project list. The arguments first go to a running
 * desktop application, whose status is returned if it answers; otherwise they are parsed here and
 * the list is changed through a headless session. The group is found or created before the
 * project, which is added into it, and background work is waited for before the outcome of the
 * settings file is judged.
 */
#include "cli/application_forwarding.h"
#include "cli/command.h"
#include "cli/project_command.h"
#include "shell/console_text.h"
#include "shell/headless_session.h"
#include "store/group.h"
#include "store/project_record.h"

#include <optional>

namespace mirevale::cli {

namespace {

struct AddRequest {
    QString folder;
    std::optional<QString> group;
};

std::optional<AddRequest> parse(const QStringList &args, CommandContext &context)
{
    AddRequest request;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--group")) {
            // A --group at the end has no value to take, and a second one would replace the first;
            // both are bad usage.
            if (i + 1 >= args.size() || request.group)
                return std::nullopt;
            // Advancing i here consumes the value, so it is never tested as an option: in `add
            // site --group --x` the group is named "--x".
            request.group = args.at(++i);
        } else if (isUnknownOption(args.at(i), context)) {
            return std::nullopt;
        } else if (request.folder.isEmpty()) {
            request.folder = args.at(i);
        } else {
            return std::nullopt;
        }
    }
    // An empty argument leaves the folder empty, so `add ""` ends here too.
    if (request.folder.isEmpty())
        return std::nullopt;
    return request;
}

int run(const QStringList &args, CommandContext &context)
{
    if (const std::optional<int> status =
            forwardToApplication(QStringLiteral("add"), args, context))
        return *status;
    const std::optional<AddRequest> request = parse(args, context);
    if (!request)
        return ExitUsage;
    if (!isFolder(request->folder, context))
        return ExitFailed;

    shell::HeadlessSession session(context.err);
    if (!session.open())
        return ExitFailed;
    shell::ProjectList &list = session.list();
    // A folder is registered once.
    if (store::Project *existing = list.projectAtPath(request->folder)) {
        const store::Group *group = list.groupOfProject(existing);
        context.out << shell::terminalText(existing->path()) << " is already registered as \""
                    << shell::terminalText(existing->name()) << "\" in group \""
                    << (group ? shell::terminalText(group->name()) : QString()) << "\"\n";
        // Adding twice counts as success and changes nothing: a --group naming another group does
        // not move the project.
        return ExitOk;
    }

    const QString groupName =
        request->group.value_or(QLatin1String(shell::ProjectList::DefaultGroupName));
    store::Group *group = list.groupNamed(groupName);
    if (!group && !(group = list.addGroup(groupName))) {
        context.err << "mirevale: could not save the group \"" << shell::terminalText(groupName)
                    << "\"\n";
        return ExitFailed;
    }
    // Filled by the callback below through a reference, so it must outlive the wait. If the
    // callback never ran it stays empty, which is not treated as a failure.
    std::optional<shell::SettingsEditor::Result> settings;
    store::Project *project = list.addProjectAtUrl(
        request->folder, group, int(list.projectsOfGroup(group).size()),
        [&settings](const shell::SettingsEditor::Result &result) { settings = result; });
    if (!project) {
        context.err << "mirevale: could not save the project "
                    << shell::terminalText(request->folder) << '\n';
        return ExitFailed;
    }
    session.app().waitForBackgroundWork();
    // Only a change that was needed but not written is an error. The project stays registered even
    // though the exit status is ExitFailed.
    if (settings && settings->changed && !settings->written) {
        context.err << "mirevale: \"" << shell::terminalText(project->name())
                    << "\" is registered, but its settings "
                    << "file could not be written: " << settings->problem << '\n';
        return ExitFailed;
    }
    context.out << "Added \"" << shell::terminalText(project->name()) << "\" to group \""
                << shell::terminalText(group->name()) << "\"\n";
    return ExitOk;
}

const Registration registration{
    {QStringLiteral("add"), QStringLiteral("add DIR [--group NAME]"),
     QStringLiteral("register a project folder and write its settings file"), &run}};

} // namespace

} // namespace mirevale::cli
