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
    if (!session.list().setProjectEnabled(project, true)) {
        context.err << "mirevale: could not save \"" << project->name() << "\"\n";
        return ExitFailed;
    }
    context.out << "Enabled \"" << project->name() << "\"\n";
    return ExitOk;
}

const Registration registration{{QStringLiteral("enable"), QStringLiteral("enable DIR|NAME"),
                                 QStringLiteral("process changes in a project again"), &run}};

} // namespace

} // namespace mirevale::cli
