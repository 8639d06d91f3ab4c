/*
 * Forgets a project given by folder or name, in the running application when forwarding gives a
 * status and otherwise in the store opened here.
 */
#include "cli/application_forwarding.h"
#include "cli/command.h"
#include "cli/project_command.h"
#include "shell/console_text.h"
#include "shell/headless_session.h"
#include "store/project_record.h"

#include <QFileInfo>

namespace mirevale::cli {

namespace {

int run(const QStringList &args, CommandContext &context)
{
    // Asked before the arguments are checked, so the checks below apply just when no status comes
    // back.
    if (const std::optional<int> status =
            forwardToApplication(QStringLiteral("remove"), args, context))
        return *status;
    for (const QString &arg : args) {
        if (isUnknownOption(arg, context))
            return ExitUsage;
    }
    if (args.size() != 1)
        return ExitUsage;
    shell::HeadlessSession session(context.err);
    if (!session.open())
        return ExitFailed;
    shell::ProjectList &list = session.list();

    // A folder: every project of it, as an older store may hold one folder twice.
    QList<store::Project *> projects;
    // A registered folder wins over a name: with a folder `site` here, `remove site` takes its
    // projects, and only when none is registered there is "site" looked up by findProject.
    if (QFileInfo(args.first()).isDir())
        projects = list.projectsAtPath(args.first());
    if (projects.isEmpty()) {
        store::Project *named = session.findProject(args.first());
        if (!named)
            return ExitFailed;
        projects.append(named);
    }
    // Read before the loop, as the closing message needs them after the records are removed.
    const QString name = projects.first()->name();
    const QString folder = projects.first()->path();
    for (store::Project *project : std::as_const(projects)) {
        const QString projectName = project->name();
        // The first failure ends the command; projects removed earlier in the loop stay removed.
        if (!list.removeProject(project)) {
            context.err << "mirevale: could not remove \"" << shell::terminalText(projectName)
                        << "\"\n";
            return ExitFailed;
        }
    }
    // The folder and its settings file stay as they are.
    if (projects.size() == 1)
        context.out << "Removed \"" << shell::terminalText(name) << "\"\n";
    else
        context.out << "Removed " << projects.size() << " projects of "
                    << shell::terminalText(folder) << '\n';
    return ExitOk;
}

const Registration registration{{QStringLiteral("remove"), QStringLiteral("remove DIR|NAME"),
                                 QStringLiteral("forget a project (its folder stays)"), &run}};

} // namespace

} // namespace mirevale::cli
