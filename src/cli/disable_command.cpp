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
    if (!session.list().setProjectEnabled(project, false)) {
        context.err << "mirevale: could not save \"" << project->name() << "\"\n";
        return ExitFailed;
    }
    context.out << "Disabled \"" << project->name() << "\"\n";
    return ExitOk;
}

const Registration registration{{QStringLiteral("disable"), QStringLiteral("disable DIR|NAME"),
                                 QStringLiteral("stop processing changes in a project"), &run}};

} // namespace

} // namespace mirevale::cli
