#include "cli/command.h"
#include "shell/headless_session.h"

namespace mirevale::cli {

namespace {

int run(const QStringList &args, CommandContext &context)
{
    if (args.size() != 1)
        return ExitUsage;
    shell::HeadlessSession session(context.err);
    if (!session.open())
        return ExitFailed;
    store::Project *project = session.findProject(args.first());
    if (!project)
        return ExitFailed;
    const QString name = project->name();
    if (!session.list().removeProject(project)) {
        context.err << "mirevale: could not remove \"" << name << "\"\n";
        return ExitFailed;
    }
    // The folder and its settings file stay as they are.
    context.out << "Removed \"" << name << "\"\n";
    return ExitOk;
}

const Registration registration{{QStringLiteral("remove"), QStringLiteral("remove DIR|NAME"),
                                 QStringLiteral("forget a project (its folder stays)"), &run}};

} // namespace

} // namespace mirevale::cli
