// mirevale build DIR [PATH...]: runs the processors of a project now, as saving would.
#include "cli/command.h"
#include "processing/notifier.h"
#include "processing/tools/warm_tools.h"

#include "cli/printer.h"
#include "cli/project_command.h"
#include "cli/unrecorded_runs.h"
#include "model/processor_registry.h"
#include "model/settings.h"
#include "processing/log_text.h"
#include "processing/processor.h"
#include "processing/undecodable_names.h"
#include "shell/build_runner.h"
#include "shell/console_text.h"
#include "shell/headless_session.h"
#include "shell/project_list.h"
#include "store/managed_object_context.h"
#include "store/project_record.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QTimer>

#include <unistd.h>

#include <optional>

namespace mirevale::cli {

namespace {

struct BuildRequest {
    QString folder;
    QStringList paths; // as given
    bool includeDependencies = false;
    bool json = false;  // one JSON object per record, nothing else on standard output
    bool quiet = false; // errors and the summary only
};

// Parsing: std::nullopt for bad usage (said on standard error where it needs saying).
std::optional<BuildRequest> parse(const QStringList &args, CommandContext &context)
{
    BuildRequest request;
    bool options = true;
    for (const QString &arg : args) {
        if (options && arg == QLatin1String("--")) {
            options = false;
        } else if (options && arg == QLatin1String("--include-dependencies")) {
            request.includeDependencies = true;
        } else if (options && arg == QLatin1String("--json")) {
            request.json = true;
        } else if (options && arg == QLatin1String("--quiet")) {
            request.quiet = true;
        } else if (options && isUnknownOption(arg, context)) {
            return std::nullopt;
        } else if (request.folder.isNull()) {
            request.folder = arg;
        } else {
            request.paths.append(arg);
        }
    }
    if (request.folder.isNull())
        return std::nullopt;
    return request;
}

// A path of the command line as a project-relative path: absolute, relative to the current
// folder when it names something there, else relative to the project.
std::optional<QString> projectPath(const model::ProjectHandle &project, const QString &argument)
{
    if (QDir::isAbsolutePath(argument))
        return project.relativePath(QDir::cleanPath(QFileInfo(argument).absoluteFilePath()));
    const QFileInfo here(argument);
    if (here.exists()) {
        const QString canonical = QFileInfo(here.absolutePath()).canonicalFilePath();
        if (const auto relative =
                project.relativePath(canonical + QLatin1Char('/') + here.fileName()))
            return relative;
    }
    const QString clean = QDir::cleanPath(argument);
    if (clean == QLatin1String("..") || clean.startsWith(QStringLiteral("../")))
        return std::nullopt;
    return clean == QLatin1String(".") ? QString() : clean;
}

// The records to build, or an exit status when there is nothing to build.
struct Plan {
    QStringList targets;
    std::optional<int> status;
    bool reportNames = false; // files whose names are not UTF-8, which have no record
};

Plan plan(const model::ProjectHandle &project, const BuildRequest &request, CommandContext &context)
{
    // The folder is scanned so that new files are built too; the settings file stays as it
    // is (it may be the user's own, written by hand).
    model::Settings settings(project);
    if (settings.isBroken()) {
        context.err << "mirevale: " << settings.readProblem() << '\n';
        return {{}, ExitFailed};
    }
    shell::BuildRunner::prepareSettings(settings);

    if (request.paths.isEmpty())
        return {shell::BuildRunner::targetsOfProject(settings, request.includeDependencies),
                {},
                !settings.undecodableFiles().isEmpty()};

    Plan result;
    for (const QString &argument : request.paths) {
        const std::optional<QString> relative = projectPath(project, argument);
        if (!relative) {
            context.err << "mirevale: " << shell::terminalText(argument)
                        << " is not inside the project " << shell::terminalText(project.path())
                        << '\n';
            return {{}, ExitUsage};
        }
        const shell::BuildRunner::PathTargets targets =
            shell::BuildRunner::targetsOfPath(settings, *relative);
        if (!targets.isRecord) {
            context.err << "mirevale: " << shell::terminalText(argument)
                        << " is not a file of the project\n";
            return {{}, ExitUsage};
        }
        if (!targets.problem.isEmpty())
            context.err << "mirevale: " << targets.problem << '\n';
        for (const QString &target : targets.targets) {
            if (!result.targets.contains(target))
                result.targets.append(target);
        }
    }
    return result;
}

// Wiring: the project of the folder, registered when it is not yet. Registering writes a
// settings file only where there is none.
store::Project *projectToBuild(shell::HeadlessSession &session, const QString &folder,
                               CommandContext &notes)
{
    return projectOfFolder(session, folder, notes, [](const model::ProjectHandle &project) {
        return shell::SettingsEditor::apply(project, [](model::Settings &settings) {
            const bool none = !QFileInfo::exists(settings.settingsUrl());
            return none && shell::SettingsEditor::rescan(settings);
        });
    });
}

// The loop: every pass, side by side, the main thread saving the store meanwhile; each record
// printed as it is written. A build that takes longer than two seconds shows its progress on
// a terminal.
shell::BuildRunner::Outcome runPasses(shell::HeadlessSession &session,
                                      const model::ProjectHandle &project, const Plan &planned,
                                      const BuildRequest &request, CommandContext &context)
{
    shell::ConsoleStyle style;
    style.colour = !request.json && shell::ConsoleStyle::wantsColour(STDOUT_FILENO);
    style.folder = project.path();
    Printer printer(context.out, !request.json && shell::ConsoleStyle::isTerminal(STDOUT_FILENO));
    processing::SilentNotifier silent;
    processing::ProcessingEnvironment environment;
    environment.mainContext = session.app().managedObjectContext();
    environment.notifier = &silent;
    environment.logWritten = [&printer, &style, &request](const processing::LogEntry &entry) {
        if (request.json)
            printer.line(
                QString::fromUtf8(shell::recordJsonLine(entry, QDateTime::currentDateTimeUtc())));
        else if (!request.quiet || entry.severity >= processing::SeverityError)
            printer.line(style.recordText(entry));
    };

    shell::BuildRunner runner(session.app().taskPool(), environment);
    // A file whose name is not UTF-8 has no record: a whole build gives it an error record.
    if (planned.reportNames)
        runner.setProjectPass(&processing::reportUndecodableNames);
    QElapsedTimer clock;
    clock.start();
    const int total = int(planned.targets.size());
    int done = 0;
    const auto showProgress = [&] {
        if (clock.elapsed() >= 2000 && done < total)
            printer.setStatus(QStringLiteral("Building… %1 of %2 files done").arg(done).arg(total));
    };
    runner.setProgress([&](int count, int) {
        done = count;
        showProgress();
    });
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, showProgress);
    progress.start(500);
    const shell::BuildRunner::Outcome outcome = runner.run(project, planned.targets, false);
    progress.stop();
    printer.setStatus({});
    session.app().taskPool().waitForDone();
    QCoreApplication::sendPostedEvents();
    session.app().managedObjectContext()->save();
    return outcome;
}

int run(const QStringList &args, CommandContext &context)
{
    const std::optional<BuildRequest> request = parse(args, context);
    if (!request)
        return ExitUsage;
    if (!isFolder(request->folder, context))
        return ExitFailed;

    // With --json, standard output carries the records alone; --quiet says nothing but the
    // errors and the summary, not even that the folder was registered.
    CommandContext notes{request->json ? context.err : context.out, context.err};
    QString unsaid;
    QTextStream nowhere(&unsaid);
    CommandContext registering{request->quiet ? nowhere : notes.out, context.err};
    shell::HeadlessSession session(context.err);
    if (!session.open())
        return ExitFailed;
    store::Project *record = projectToBuild(session, request->folder, registering);
    if (!record)
        return ExitFailed;
    const model::ProjectHandle project = record->handle();
    UnrecordedRuns unrecorded(*session.app().managedObjectContext(), {project.uuid()}, context.err);

    const Plan planned = plan(project, *request, context);
    context.err.flush();
    if (planned.status)
        return *planned.status;
    if (planned.targets.isEmpty() && !planned.reportNames) {
        notes.out << "Nothing to build.\n";
        return ExitOk;
    }

    QElapsedTimer clock;
    clock.start();
    const shell::BuildRunner::Outcome outcome =
        runPasses(session, project, planned, *request, context);
    notes.out << shell::BuildRunner::summaryLine(outcome, clock.elapsed()) << '\n';
    notes.out.flush();

    if (unrecorded.failed())
        return ExitFailed;
    return outcome.worst >= processing::SeverityError ? ExitFailed : ExitOk;
}

// The profile options that have help texts, from the registry, as .weftwork names them: each
// once, with the processors that have it.
QString profileOptionsHelp()
{
    QStringList keys;
    QHash<QString, QStringList> processors;
    QHash<QString, const mirevale::model::OptionDescriptor *> first;
    for (const mirevale::model::ProcessorKind &kind : mirevale::model::processorKinds()) {
        for (const mirevale::model::OptionDescriptor &option : kind.options) {
            if (option.help.isEmpty() || option.label.isEmpty())
                continue;
            if (!first.contains(option.key)) {
                keys.append(option.key);
                first.insert(option.key, &option);
            }
            processors[option.key].append(kind.id);
        }
    }
    QStringList lines{
        QString(), QString(),
        QStringLiteral(
            "Profile options, as keys of a profile in .weftwork and on each processor's"),
        QStringLiteral("Settings page (a key left out keeps the behaviour it had before; profiles"),
        QStringLiteral("made now add vendor prefixes and keep Sass's dependencies quiet):")};
    for (const QString &key : std::as_const(keys)) {
        const mirevale::model::OptionDescriptor &option = *first.value(key);
        QString line =
            QStringLiteral("  %1 (%2): %3.")
                .arg(key, processors.value(key).join(QStringLiteral(", ")), option.label);
        for (const QString &word : option.help.split(QLatin1Char(' '))) {
            if (line.size() + word.size() + 1 > 90) {
                lines.append(line);
                line = QStringLiteral("      ") + word;
            } else {
                line += QLatin1Char(' ') + word;
            }
        }
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

const Registration registration{
    {QStringLiteral("build"),
     QStringLiteral("build DIR [PATH...] [--include-dependencies] [--quiet] [--json]"),
     QStringLiteral("run the processors of a project, or of what changing PATH rebuilds"), &run,
     QStringLiteral("Files inside node_modules and bower_components are built only when named\n"
                    "as PATH or with --include-dependencies. --quiet prints errors and the\n"
                    "summary only; --json prints one JSON object per record (date, processor,\n"
                    "path, severity, message). Exit status: 0 when every run succeeded, 1 when\n"
                    "one failed or the store could not be written, 2 for bad usage.\n\n"
                    "Plain .css files are left as they are (saving one refreshes the browsers)\n"
                    "until the css type's flow names a PostCSS profile (Settings > Defaults, or\n"
                    "\"postcss\" in the \"css\" flow of .weftwork): each is then written where\n"
                    "the css output pattern says (NAME.out.css beside it), never onto itself\n"
                    "nor onto another source. Outputs of other stylesheets are never its\n"
                    "sources.") +
         profileOptionsHelp()}};

} // namespace

} // namespace mirevale::cli
