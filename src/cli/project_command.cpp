#include "cli/project_command.h"

#include "shell/headless_session.h"
#include "store/project_record.h"

namespace mirevale::cli {

int runOnProject(const QStringList &args, qsizetype argumentCount, CommandContext &context,
                 const ProjectAction &action)
{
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

int setProjectEnabled(const QStringList &args, CommandContext &context, bool enabled)
{
    return runOnProject(
        args, 1, context, [&](shell::HeadlessSession &session, store::Project &project) {
            if (!session.list().setProjectEnabled(&project, enabled)) {
                context.err << "mirevale: could not save \"" << project.name() << "\"\n";
                return int(ExitFailed);
            }
            context.out << (enabled ? "Enabled \"" : "Disabled \"") << project.name() << "\"\n";
            return int(ExitOk);
        });
}

} // namespace mirevale::cli
