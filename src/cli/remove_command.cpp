#include "cli/application_forwarding.h"
#include "cli/command.h"
#include "cli/project_command.h"
#include "shell/headless_session.h"
#include "store/project_record.h"

namespace mirevale::cli {

namespace {

int run(const QStringList &args, CommandContext &context)
{
    if (const std::optional<int> status =
            forwardToApplication(QStringLiteral("remove"), args, context))
        return *status;
    return runOnProject(args, 1, context,
                        [&](shell::HeadlessSession &session, store::Project &project) {
                            const QString name = project.name();
                            if (!session.list().removeProject(&project)) {
                                context.err << "mirevale: could not remove \"" << name << "\"\n";
                                return int(ExitFailed);
                            }
                            // The folder and its settings file stay as they are.
                            context.out << "Removed \"" << name << "\"\n";
                            return int(ExitOk);
                        });
}

const Registration registration{{QStringLiteral("remove"), QStringLiteral("remove DIR|NAME"),
                                 QStringLiteral("forget a project (its folder stays)"), &run}};

} // namespace

} // namespace mirevale::cli
