/*
 * Changes the display name of one project, through the running application when forwarding gives a
 * status and otherwise through runOnProject, which finds the project from the first argument.
 */
#include "cli/application_forwarding.h"
#include "cli/command.h"
#include "cli/project_command.h"
#include "shell/console_text.h"
#include "shell/headless_session.h"
#include "store/project_record.h"

namespace mirevale::cli {

namespace {

int run(const QStringList &args, CommandContext &context)
{
    if (const std::optional<int> status =
            forwardToApplication(QStringLiteral("rename"), args, context))
        return *status;
    return runOnProject(args, 2, context,
                        [&](shell::HeadlessSession &session, store::Project &project) {
                            // Kept as a copy, since the message shows both names and
                            // project.name() is read again for the new one after renameProject.
                            const QString old = project.name();
                            // args.at(1) exists because runOnProject has checked for two
                            // arguments; it has also refused a new name that starts with "-",
                            // unless it is "-" alone.
                            if (!session.list().renameProject(&project, args.at(1))) {
                                context.err << "mirevale: could not rename \""
                                            << shell::terminalText(old) << "\"\n";
                                return int(ExitFailed);
                            }
                            context.out << "Renamed \"" << shell::terminalText(old) << "\" to \""
                                        << shell::terminalText(project.name()) << "\"\n";
                            return int(ExitOk);
                        });
}

const Registration registration{{QStringLiteral("rename"),
                                 QStringLiteral("rename DIR|NAME NEWNAME"),
                                 QStringLiteral("change a project's display name"), &run}};

} // namespace

} // namespace mirevale::cli
