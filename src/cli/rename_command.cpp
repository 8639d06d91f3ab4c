#include "cli/command.h"
#include "shell/headless_session.h"

namespace mirevale::cli {

namespace {

int run(const QStringList &args, CommandContext &context)
{
    if (args.size() != 2)
        return ExitUsage;
    shell::HeadlessSession session(context.err);
    if (!session.open())
        return ExitFailed;
    store::Project *project = session.findProject(args.first());
    if (!project)
        return ExitFailed;
    const QString old = project->name();
    if (!session.list().renameProject(project, args.at(1))) {
        context.err << "mirevale: could not rename \"" << old << "\"\n";
        return ExitFailed;
    }
    context.out << "Renamed \"" << old << "\" to \"" << project->name() << "\"\n";
    return ExitOk;
}

const Registration registration{{QStringLiteral("rename"),
                                 QStringLiteral("rename DIR|NAME NEWNAME"),
                                 QStringLiteral("change a project's display name"), &run}};

} // namespace

} // namespace mirevale::cli
