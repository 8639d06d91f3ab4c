// mirevale watch [DIR...]: watches projects and processes their changes, as the application
// does, until Ctrl-C or SIGTERM. mirevale serve [DIR]: the same for one project, serving it.
#include "cli/command.h"

#include "cli/console_windows.h"
#include "cli/printer.h"
#include "cli/project_command.h"
#include "cli/stop_signals.h"
#include "cli/unrecorded_runs.h"
#include "model/user_defaults.h"
#include "processing/browser/browser_refresher.h"
#include "processing/browser/live_reload_server.h"
#include "processing/browser/preview/preview_server.h"
#include "processing/log_text.h"
#include "shell/console_text.h"
#include "shell/headless_session.h"
#include "shell/instance_channel.h"
#include "shell/preview_manager.h"
#include "shell/project_list.h"
#include "shell/watch_coordinator.h"
#include "store/project_record.h"
#include "watch/watch_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSet>

#include <optional>

#include <unistd.h>

namespace mirevale::cli {

namespace {

// What the command line asks for. parse fills in the folders and quiet; serve adds port, host and
// open from its own options, so for `watch` these stay at their defaults.
struct WatchRequest {
    QStringList folders; // empty: every registered project
    bool quiet = false;  // errors only
    // serve only
    std::optional<quint16> port;
    std::optional<QString> host;
    bool open = false;
};

// Parsing: std::nullopt for bad usage, or with `status` set when a folder is missing.
std::optional<WatchRequest> parse(const QStringList &args, CommandContext &context, int &status)
{
    WatchRequest request;
    for (const QString &arg : args) {
        if (arg == QLatin1String("--quiet")) {
            request.quiet = true;
            continue;
        }
        // Anything else with a leading dash is refused here, so parseServeOptions must have taken
        // out serve's own options before.
        if (isUnknownOption(arg, context)) {
            status = ExitUsage;
            return std::nullopt;
        }
        // One missing folder ends the parse, before any project is looked up or registered.
        if (!isFolder(arg, context)) {
            status = ExitFailed;
            return std::nullopt;
        }
        request.folders.append(arg);
    }
    return request;
}

// The projects to watch: every registered one, or those of the folders given (registered
// when they are not yet). std::nullopt after printing why not.
std::optional<QList<store::Project *>> projectsToWatch(shell::HeadlessSession &session,
                                                       const WatchRequest &request,
                                                       CommandContext &context)
{
    if (request.folders.isEmpty()) {
        // Disabled projects are in this list too, and startWatching marks them in its line. A
        // folder named on the command line has to be enabled, as checked below.
        const QList<store::Project *> all = session.list().projects();
        if (all.isEmpty()) {
            context.err << "mirevale: no projects are registered; name the folders to watch\n";
            return std::nullopt;
        }
        return all;
    }
    QList<store::Project *> records;
    for (const QString &folder : request.folders) {
        store::Project *record = projectOfFolder(session, folder, context);
        if (!record)
            return std::nullopt;
        if (!record->enabled()) {
            context.err << "mirevale: \"" << shell::terminalText(record->name()) << "\" ("
                        << shell::terminalText(record->path())
                        << ") is disabled; enable it with `mirevale enable "
                        << shell::terminalText(record->path()) << "`\n";
            return std::nullopt;
        }
        // Two arguments can lead to one record, and a second entry would start and count the same
        // project twice.
        if (!records.contains(record))
            records.append(record);
    }
    return records;
}

// Wiring: the terminal as every project's window, and what the passes print.
void wireRouting(shell::AppDelegate &app, ConsoleWindows &windows, Printer &printer, bool quiet,
                 const QString &folder)
{
    // Has to run before startWatching, so that the first change already finds its windows and its
    // printer. The handlers hold printer by reference, so it must live as long as they can be
    // called; style is a local and is copied.
    shell::WatchCoordinator &coordinator = app.watch();
    shell::ChangeRouter &router = coordinator.router();
    router.setUserInterface(&windows);
    processing::ProcessingEnvironment environment;
    environment.mainContext = app.managedObjectContext();
    shell::ConsoleStyle style;
    style.colour = shell::ConsoleStyle::wantsColour(STDOUT_FILENO);
    style.folder = folder;
    // quiet drops the records below SeverityError here and the refresh reports below; the
    // coordinator's notices further down are printed either way.
    environment.logWritten = [&printer, style, quiet](const processing::LogEntry &entry) {
        if (!quiet || entry.severity >= processing::SeverityError)
            printer.line(style.recordText(entry));
    };
    router.setProcessingEnvironment(environment);
    if (!quiet)
        QObject::connect(
            &router.browserRefresher(), &processing::BrowserRefresher::refreshed, &coordinator,
            [&printer](const processing::RefreshReport &report) { printer.line(report.text()); });
    QObject::connect(&coordinator, &shell::WatchCoordinator::watchLimitReached, &coordinator,
                     [&printer](model::Project *, const QString &message) {
                         printer.line(QStringLiteral("mirevale: ") + message);
                     });
    QObject::connect(&coordinator, &shell::WatchCoordinator::massChange, &coordinator,
                     [&printer](model::Project *project, int files) {
                         printer.line(QStringLiteral("%1 files changed at once; not processed. "
                                                     "Run `mirevale build %2` to process them.")
                                          .arg(files)
                                          .arg(project->path()));
                     });
    QObject::connect(&coordinator, &shell::WatchCoordinator::settingsBroken, &coordinator,
                     [&printer](model::Project *, const QString &problem) {
                         printer.line(QStringLiteral("mirevale: %1; saves wait until it parses "
                                                     "again")
                                          .arg(problem));
                     });
    QObject::connect(&coordinator, &shell::WatchCoordinator::settingsRepaired, &coordinator,
                     [&printer](model::Project *project, int held) {
                         // One held save reads "1 waiting save is processed now", three read "3
                         // waiting saves are processed now".
                         printer.line(QStringLiteral("The settings file of \"%1\" parses again; "
                                                     "%2 waiting %3 processed now")
                                          .arg(project->name())
                                          .arg(held)
                                          .arg(held == 1 ? QStringLiteral("save is")
                                                         : QStringLiteral("saves are")));
                     });
}

// Starts the streams; returns how many projects are watched.
int startWatching(shell::HeadlessSession &session, const QList<store::Project *> &records,
                  Printer &printer)
{
    // A project counts when its watcher is monitoring after startMonitoring: with three records,
    // one held elsewhere and one whose watcher does not start, the result is 1.
    shell::AppDelegate &app = session.app();
    shell::WatchCoordinator &coordinator = app.watch();
    coordinator.setWatching(true);
    // Another `watch` or the desktop application may watch a project already.
    watch::WatchLock::setProcessDescription(QStringLiteral("`mirevale watch`"));
    // Filled by the connection below while startMonitoring runs, which is how the loop learns that
    // a project was refused.
    QSet<model::Project *> refused;
    const QMetaObject::Connection refusals = QObject::connect(
        &coordinator, &shell::WatchCoordinator::alreadyWatched, &coordinator,
        [&printer, &refused](model::Project *project, const QString &holder) {
            refused.insert(project);
            printer.line(QStringLiteral("mirevale: \"%1\" (%2) is already watched by %3; not "
                                        "watching it here")
                             .arg(project->name(), project->path(), holder));
        });
    int watching = 0;
    for (store::Project *record : records) {
        model::Project *project = session.list().modelProject(record);
        // Set before the monitoring starts, so no change comes in while the project has no
        // delegate.
        project->setDelegate(&app);
        coordinator.startMonitoring(project);
        watch::ProjectWatcher *watcher = coordinator.watcher(project);
        if (refused.contains(project))
            continue;
        if (!watcher || !watcher->isMonitoring()) {
            printer.line(QStringLiteral("mirevale: cannot watch \"%1\" (%2)")
                             .arg(record->name(), record->path()));
            continue;
        }
        ++watching;
        coordinator.refreshFiles(project);
        printer.line(QStringLiteral("Watching \"%1\" in %2%3")
                         .arg(record->name(), record->path(),
                              record->enabled() ? QString() : QStringLiteral(" (disabled)")));
    }
    // The lambda writes to the local set, so the connection must end before the function returns.
    QObject::disconnect(refusals);
    return watching;
}

// The loop, until a stop signal, the last folder gone or a store that cannot be written.
int loop(shell::AppDelegate &app, int watching, const QStringList &uuids, Printer &printer,
         CommandContext &context)
{
    // Of the endings set up here, a signal leaves exec with ExitOk, and the last folder gone or a
    // failed save with ExitFailed. The steps after exec can still turn ExitOk into ExitFailed.
    shell::WatchCoordinator &coordinator = app.watch();
    QObject::connect(&coordinator, &shell::WatchCoordinator::rootGone, &coordinator,
                     [&printer, &watching](model::Project *project, const QString &path) {
                         printer.line(QStringLiteral("mirevale: the folder of \"%1\" is gone (%2); "
                                                     "no longer watching it")
                                          .arg(project->name(), path));
                         // With two projects watched, the first folder gone leaves 1 and the loop
                         // goes on; the second brings 0 and ends it.
                         if (--watching == 0)
                             QCoreApplication::exit(ExitFailed);
                     });
    // Made before exec to observe the saves of the whole run, and alive until the return, so it
    // also covers the last ones.
    UnrecordedRuns unrecorded(*app.managedObjectContext(), uuids, context.err);
    // Watching on while the records are lost would say nothing of the runs: stop at once.
    unrecorded.setFailureHandler([] { QCoreApplication::exit(ExitFailed); });

    processing::BrowserRefresher &browsers = app.watch().router().browserRefresher();
    QString liveReloadMessage;
    // A LiveReload server that cannot start is reported but ends nothing; the projects are still
    // watched.
    if (!browsers.startLiveReload(&liveReloadMessage))
        printer.line(QStringLiteral("mirevale: ") + liveReloadMessage);
    else if (const processing::LiveReloadServer *server = browsers.liveReload())
        printer.line(QStringLiteral("LiveReload on port %1; pages refresh that include %2")
                         .arg(server->port())
                         .arg(processing::LiveReloadServer::scriptTag(server->port())));
    printer.line(QStringLiteral("Press Ctrl-C to stop."));
    // The notifier behind it needs the event loop, so the first Ctrl-C takes effect inside exec.
    // It lives until loop returns, so a second Ctrl-C during the stopping below kills the tools
    // and exits at once, with 128 + 2 = 130 for SIGINT.
    const StopSignals stopSignals([] { QCoreApplication::exit(ExitOk); });
    int status = QCoreApplication::exec();

    // The order counts: the watching stops first, then the queued work is delivered by hand
    // because exec no longer runs, and only then is the application asked whether it may end.
    coordinator.stopAll();
    // Completions and the log records' saves queued by the last passes.
    QCoreApplication::sendPostedEvents();
    if (app.applicationShouldTerminate() != shell::AppDelegate::TerminateReply::TerminateNow) {
        context.err << "mirevale: could not save the store\n";
        return ExitFailed;
    }
    // Asked after the last saves, as one that goes through takes in the records still pending and
    // one that fails leaves them out.
    if (unrecorded.failed())
        status = ExitFailed;
    printer.line(QStringLiteral("Stopped."));
    return status;
}

// serve's own options taken out of args; false after printing why.
bool parseServeOptions(QStringList &args, WatchRequest &request, CommandContext &context)
{
    // Each option found is taken out and i stepped back, so the loop next looks at what moved into
    // its place. From `--port 8080 site` two entries go at 0, i becomes -1 and then 0, which is
    // now `site`; i is signed for that reason.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--open")) {
            request.open = true;
            args.removeAt(i--);
            continue;
        }
        // Folders, --quiet and unknown options stay in the list for parse.
        if (arg != QLatin1String("--port") && arg != QLatin1String("--host"))
            continue;
        if (i + 1 >= args.size()) {
            context.err << "mirevale: " << shell::terminalText(arg) << " needs a value\n";
            return false;
        }
        // The next argument is the value whatever it looks like: in `--port --open` it is
        // "--open", which then fails as a number. An option given twice keeps its last value.
        const QString value = args.at(i + 1);
        if (arg == QLatin1String("--port")) {
            bool ok = false;
            const int port = value.toInt(&ok);
            // Checked as an int, before the narrowing: 70000 would otherwise become 4464 as a
            // quint16.
            if (!ok || port < 1 || port > 65535) {
                context.err << "mirevale: --port " << value << " is no port (1 to 65535)\n";
                return false;
            }
            request.port = quint16(port);
        } else {
            QHostAddress address;
            if (!shell::PreviewManager::parseHost(value, &address)) {
                context.err << "mirevale: --host " << value
                            << " is no IP address (127.0.0.1, or 0.0.0.0 for every network)\n";
                return false;
            }
            request.host = value;
        }
        args.remove(i, 2);
        --i;
    }
    return true;
}

// Refuses to run beside the desktop application, which watches the projects already.
bool applicationAbsent(CommandContext &context, const char *command)
{
    // Both commands ask this before they open the store, so a refusal registers no folder.
    if (!shell::InstanceClient::isRunning())
        return true;
    context.err << "mirevale: the desktop application is running and already watches the "
                   "projects; quit it before running "
                << command << '\n';
    return false;
}

// What serve and watch share: the store open, the projects found, the terminal standing in
// for their windows and the streams started.
struct WatchedSession {
    explicit WatchedSession(CommandContext &context)
        : session(context.err)
        , printer(context.out)
        , windows(printer, context.err)
    {}

    // False after printing why (nothing is watched then).
    bool start(const WatchRequest &request, CommandContext &context)
    {
        if (!session.open())
            return false;
        std::optional<QList<store::Project *>> found = projectsToWatch(session, request, context);
        if (!found)
            return false;
        records = *found;
        // A cut message names the folder whose logs show it whole, when there is one.
        wireRouting(session.app(), windows, printer, request.quiet,
                    records.size() == 1 ? records.first()->path() : QString());
        // One started project is enough: of three, two may fail and the command goes on with the
        // third. A true result also means that records is not empty, which serve relies on for
        // records.first().
        watching = startWatching(session, records, printer);
        return watching > 0;
    }

    // Members are built in the order declared and windows is built from printer, so printer must
    // stay above it.
    shell::HeadlessSession session;
    Printer printer;
    ConsoleWindows windows;
    QList<store::Project *> records;
    int watching = 0;
};

int serve(const QStringList &arguments, CommandContext &context)
{
    // The arguments are read twice: parseServeOptions takes serve's own options out into options,
    // then parse reads the folder and --quiet from what is left, and the two results are joined
    // below.
    QStringList args = arguments;
    WatchRequest options;
    if (!parseServeOptions(args, options, context))
        return ExitUsage;
    int status = ExitOk;
    std::optional<WatchRequest> request = parse(args, context, status);
    if (!request)
        return status;
    if (request->folders.size() > 1) {
        context.err << "mirevale: serve takes one folder\n";
        return ExitUsage;
    }
    // For projectsToWatch no folder means every project; serve means the current one instead,
    // which is registered when needed.
    if (request->folders.isEmpty())
        request->folders = {QDir::currentPath()};
    request->port = options.port;
    request->host = options.host;
    request->open = options.open || model::UserDefaults().boolValue(
                                        QLatin1String(model::UserDefaults::PreviewOpenBrowser));
    if (!applicationAbsent(context, "serve"))
        return ExitFailed;
    WatchedSession watched(context);
    if (!watched.start(*request, context))
        return ExitFailed;
    shell::HeadlessSession &session = watched.session;
    Printer &printer = watched.printer;
    store::Project *record = watched.records.first();

    // Declared after watched, so it is destroyed first, while the store and the refresher it was
    // given still exist. It stays alive through loop, which runs inside the return statement.
    shell::PreviewManager previews(*session.app().managedObjectContext(),
                                   session.app().watch().router().browserRefresher());
    QString notice;
    QString error;
    const processing::PreviewServer *server =
        previews.start(record, {request->port, request->host}, &notice, &error);
    if (!server) {
        context.err << "mirevale: cannot serve \"" << shell::terminalText(record->name())
                    << "\": " << error << '\n';
        // The projects are being watched by now, and loop, which would stop that, is not reached
        // on this path.
        session.app().watch().stopAll();
        return ExitFailed;
    }
    if (!notice.isEmpty())
        printer.line(notice);
    const QString url = server->url().toString();
    printer.line(QStringLiteral("Serving \"%1\" at %2").arg(record->name(), url));
    // The address is passed as one argument, with no shell between. When the browser cannot be
    // started, serving goes on and the line gives the address to open by hand.
    if (request->open && !QProcess::startDetached(QStringLiteral("xdg-open"), {url}))
        printer.line(
            QStringLiteral("mirevale: cannot open a browser (xdg-open); open %1").arg(url));
    // The count is 1 because serve has one folder and start succeeded; when that folder goes, loop
    // ends.
    return loop(session.app(), 1, {record->uuid()}, printer, context);
}

int run(const QStringList &args, CommandContext &context)
{
    int status = ExitOk;
    const std::optional<WatchRequest> request = parse(args, context, status);
    if (!request)
        return status;
    // Each save would be processed twice.
    if (!applicationAbsent(context, "watch"))
        return ExitFailed;
    WatchedSession watched(context);
    if (!watched.start(*request, context))
        return ExitFailed;
    // Each record adds its uuid, also one that was refused, while the count passed on holds just
    // the started ones: three records with one refused give 3 uuids and 2 watched.
    QStringList uuids;
    for (const store::Project *record : watched.records)
        uuids.append(record->uuid());
    return loop(watched.session.app(), watched.watching, uuids, watched.printer, context);
}

// main prints this usage when serve returns ExitUsage, so it has to list the options that
// parseServeOptions and parse accept.
const Registration serveRegistration{
    {QStringLiteral("serve"),
     QStringLiteral("serve [DIR] [--port N] [--open] [--host ADDRESS] [--quiet]"),
     QStringLiteral("watch a project (the current folder unless named, registering it), process "
                    "its changes and serve it to browsers, refreshed as it changes, until Ctrl-C"),
     &serve,
     QStringLiteral("Pages get the LiveReload client, so they refresh in any browser. The\n"
                    "project keeps its port (the first free from 8000 up, the \"previewPort\"\n"
                    "preference); --port asks for another. --host 0.0.0.0 serves every network\n"
                    "of this computer (only on a network you trust), --open opens the browser.")}};

const Registration registration{
    {QStringLiteral("watch"), QStringLiteral("watch [DIR...] [--quiet]"),
     QStringLiteral("watch the projects (or the folders, registering them) and process their "
                    "changes until Ctrl-C"),
     &run,
     QStringLiteral("--quiet prints errors only. A disabled project is not watched (enable it\n"
                    "with `mirevale enable DIR`). Exit status 1 when nothing can be watched,\n"
                    "the last folder is gone or the store could not be written.")}};

} // namespace

} // namespace mirevale::cli
