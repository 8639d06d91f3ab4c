/*
 * Turns a project back on, first by asking the running application and, without a reply, here
 * through setProjectEnabled() with the same arguments and true.
 */
#include "cli/application_forwarding.h"
#include "cli/command.h"
#include "cli/project_command.h"

namespace mirevale::cli {

namespace {

int run(const QStringList &args, CommandContext &context)
{
    if (const std::optional<int> status =
            forwardToApplication(QStringLiteral("enable"), args, context))
        return *status;
    return setProjectEnabled(args, context, true);
}

const Registration registration{{QStringLiteral("enable"), QStringLiteral("enable DIR|NAME"),
                                 QStringLiteral("process changes in a project again"), &run}};

} // namespace

} // namespace mirevale::cli
