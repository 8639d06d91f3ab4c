// mirevale logs DIR: the log records of a project, newest first.
#include "cli/command.h"

#include "cli/project_command.h"
#include "cli/unrecorded_runs.h"
#include "processing/log_text.h"
#include "shell/console_text.h"
#include "shell/headless_session.h"
#include "store/log.h"
#include "store/managed_object_context.h"
#include "store/persistent_store_coordinator.h"

namespace mirevale::cli {

namespace {

// Prints records only after the fetch and the integrity check have both passed, so a store that
// cannot be read gives an error and no partial list.
int run(const QStringList &args, CommandContext &context)
{
    QStringList rest = args;
    // Taken out wherever it stands and however often, before runOnProject sees the rest and
    // refuses it as an unknown option: `DIR --json` leaves the one argument asked for.
    const bool json = rest.removeAll(QStringLiteral("--json")) > 0;
    return runOnProject(
        rest, 1, context, [&](shell::HeadlessSession &session, store::Project &project) {
            store::ManagedObjectContext &store = *session.app().managedObjectContext();
            store::StoreError error;
            // The false beside "date" makes the order descending; the loop below prints in that
            // order without sorting again.
            const QList<store::Log *> logs = store.fetch<store::Log>(
                store::Predicate::equal(QStringLiteral("project"), &project),
                {{QStringLiteral("date"), false}}, &error);
            // A damaged page may hide records without the fetch failing.
            if (!error.description.isEmpty() ||
                !store.persistentStoreCoordinator()->checkIntegrity(&error)) {
                context.err << "mirevale: the log records cannot be read: " << error.text() << '\n';
                return int(ExitFailed);
            }
            for (const store::Log *log : logs) {
                const processing::LogEntry entry{log->processor(), log->path(),
                                                 log->severity().value_or(0), log->message()};
                if (json) {
                    // The date goes into the JSON line as the record gives it, while the text form
                    // below turns it into local time.
                    context.out << QString::fromUtf8(shell::recordJsonLine(entry, log->date()))
                                << '\n';
                    continue;
                }
                context.out << log->date().toLocalTime().toString(
                                   QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                            << ' ' << shell::terminalText(processing::logText(entry), true) << '\n';
            }
            // Never an older success as if it were the last word.
            if (const std::optional<QDateTime> since = UnrecordedRuns::since(project.uuid())) {
                // The records are already printed by now. The warning goes to standard error, so
                // JSON output stays one object a line, and a script learns of it from the exit
                // status.
                context.err << "mirevale: the last runs of \""
                            << shell::terminalText(project.name()) << "\" (since "
                            << since->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                            << ") could not be recorded; these records are not up to date\n";
                return int(ExitFailed);
            }
            // With --json an empty result is no output at all; either way, having no records
            // counts as success.
            if (logs.isEmpty() && !json)
                context.err << "No log records for \"" << shell::terminalText(project.name())
                            << "\".\n";
            return int(ExitOk);
        });
}

const Registration registration{
    {QStringLiteral("logs"), QStringLiteral("logs DIR [--json]"),
     QStringLiteral("show the log records of a project, newest first"), &run,
     QStringLiteral("--json prints one JSON object per record (date, processor, path, severity,\n"
                    "message). Exit status 1 when the store cannot be read or when the last runs\n"
                    "could not be recorded.")}};

} // namespace

} // namespace mirevale::cli
