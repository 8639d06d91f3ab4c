// mirevale logs DIR: the log records of a project, newest first.
#include "cli/command.h"

#include "cli/project_command.h"
#include "processing/log_text.h"
#include "shell/headless_session.h"
#include "store/log.h"

namespace mirevale::cli {

namespace {

int run(const QStringList &args, CommandContext &context)
{
    return runOnProject(
        args, 1, context, [&](shell::HeadlessSession &session, store::Project &project) {
            const QList<store::Log *> logs =
                store::Log::logsForProject(*session.app().managedObjectContext(), &project);
            if (logs.isEmpty())
                context.err << "No log records for \"" << project.name() << "\".\n";
            for (const store::Log *log : logs) {
                const processing::LogEntry entry{log->processor(), log->path(),
                                                 log->severity().value_or(0), log->message()};
                context.out << log->date().toLocalTime().toString(
                                   QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                            << ' ' << processing::logText(entry) << '\n';
            }
            return int(ExitOk);
        });
}

const Registration registration{{QStringLiteral("logs"), QStringLiteral("logs DIR"),
                                 QStringLiteral("show the log records of a project, newest first"),
                                 &run}};

} // namespace

} // namespace mirevale::cli
