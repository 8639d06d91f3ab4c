#include "cli/command.h"
#include "cli/project_command.h"

namespace mirevale::cli {

namespace {

int run(const QStringList &args, CommandContext &context)
{
    return setProjectEnabled(args, context, true);
}

const Registration registration{{QStringLiteral("enable"), QStringLiteral("enable DIR|NAME"),
                                 QStringLiteral("process changes in a project again"), &run}};

} // namespace

} // namespace mirevale::cli
