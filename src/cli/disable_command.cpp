/*
 * Turns a project off, in the running application if one replies, else here through
 * setProjectEnabled(); it parses nothing itself, so both routes get the same arguments.
 */
#include "cli/application_forwarding.h"
#include "cli/command.h"
#include "cli/project_command.h"

namespace mirevale::cli {

namespace {

int run(const QStringList &args, CommandContext &context)
{
    if (const std::optional<int> status =
            forwardToApplication(QStringLiteral("disable"), args, context))
        return *status;
    return setProjectEnabled(args, context, false);
}

const Registration registration{{QStringLiteral("disable"), QStringLiteral("disable DIR|NAME"),
                                 QStringLiteral("stop processing changes in a project"), &run}};

} // namespace

} // namespace mirevale::cli
