// mirevale watch [DIR...]: watches projects and processes their changes, as the application
// does, until Ctrl-C or SIGTERM.
#include "cli/command.h"

#include "model/identity.h"
#include "model/settings.h"
#include "processing/browser/browser_refresher.h"
#include "processing/browser/live_reload_server.h"
#include "processing/log_text.h"
#include "processing/tools/tool_runner.h"
#include "shell/headless_session.h"
#include "shell/instance_channel.h"
#include "shell/project_list.h"
#include "shell/watch_coordinator.h"
#include "store/group.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSocketNotifier>

#include <atomic>
#include <fcntl.h>
#include <map>
#include <memory>
#include <signal.h>
#include <unistd.h>

namespace mirevale::cli {

namespace {

// Lines from the passes' threads and the main thread, one whole line at a time.
class Printer {
public:
    explicit Printer(QTextStream &out)
        : m_out(out)
    {}
    void line(const QString &text)
    {
        const QMutexLocker lock(&m_mutex);
        m_out << text << '\n';
        m_out.flush();
    }

private:
    QTextStream &m_out;
    QMutex m_mutex;
};

// SIGINT and SIGTERM written to a pipe that the event loop reads, since almost nothing may
// be done inside a signal handler.
class StopSignals {
public:
    explicit StopSignals(std::function<void()> stop)
    {
        if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        struct sigaction action {};
        action.sa_handler = &StopSignals::handle;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, &m_oldInt);
        ::sigaction(SIGTERM, &action, &m_oldTerm);
        m_notifier = std::make_unique<QSocketNotifier>(s_pipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [stop] {
            char buffer[16];
            while (::read(s_pipe[0], buffer, sizeof buffer) > 0) {
            }
            stop();
        });
    }
    ~StopSignals()
    {
        if (!m_notifier)
            return;
        m_notifier.reset();
        ::sigaction(SIGINT, &m_oldInt, nullptr);
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
        ::close(s_pipe[0]);
        ::close(s_pipe[1]);
    }
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

private:
    static void handle(int number)
    {
        // A second Ctrl-C does not wait for the orderly stop: the tools, which the terminal
        // does not reach in their own process groups, die with us at once.
        if (s_received.fetch_add(1) > 0) {
            tools::ToolRunner::killAllRunning();
            ::_exit(128 + number);
        }
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
    }

    static inline std::atomic<int> s_received{0};

    static inline int s_pipe[2] = {-1, -1};
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// The terminal stands in for every project window: it is always "open", on no particular
// pane, and prints what a window would show.
class ConsoleWindow : public shell::ProjectWindowHook {
public:
    ConsoleWindow(Printer &printer, model::Project *project)
        : m_printer(printer)
        , m_project(project)
    {}

    void didRefreshSettings() override
    {
        // Background rescans rewrite the file under the zero id after nearly every save;
        // only a writer's own edit is news.
        QFile file(m_project->absolutePath(model::Settings::settingsFileName()));
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        if (root.value(QLatin1String("id")).toString() == QLatin1String(model::ZeroId))
            return;
        m_printer.line(QStringLiteral("Settings changed: %1").arg(file.fileName()));
    }
    void showLogs() override
    {
        m_printer.line(
            QStringLiteral("Warnings or errors: see `mirevale logs %1`").arg(m_project->path()));
    }
    void showWindow() override {}
    int selectedSegment() const override { return 0; }

private:
    Printer &m_printer;
    model::Project *m_project;
};

class ConsoleWindows : public shell::ConsoleInterface {
public:
    ConsoleWindows(Printer &printer, QTextStream &err)
        : shell::ConsoleInterface(err)
        , m_printer(printer)
    {}
    shell::ProjectWindowHook *windowControllerForProject(model::Project *project, bool) override
    {
        std::unique_ptr<ConsoleWindow> &window = m_windows[project];
        if (!window)
            window = std::make_unique<ConsoleWindow>(m_printer, project);
        return window.get();
    }
    void activateApplication() override {}

private:
    Printer &m_printer;
    std::map<model::Project *, std::unique_ptr<ConsoleWindow>> m_windows;
};

store::Project *registeredProject(shell::ProjectList &list, const QString &canonical)
{
    for (store::Project *project : list.projects()) {
        if (project->path() == canonical)
            return project;
    }
    return nullptr;
}

// Registers a folder as adding it in the list would, into the group "Projects" when there
// is one.
store::Project *registerFolder(shell::HeadlessSession &session, const QString &folder)
{
    shell::ProjectList &list = session.list();
    store::Group *group = nullptr;
    for (store::Group *candidate : list.groups()) {
        if (candidate->name() == QLatin1String(shell::ProjectList::DefaultGroupName))
            group = candidate;
    }
    const int index = group ? int(list.projectsOfGroup(group).size()) : 0;
    store::Project *project = list.addProjectAtUrl(folder, group, index);
    if (project)
        session.app().waitForBackgroundWork();
    return project;
}

int run(const QStringList &args, CommandContext &context)
{
    for (const QString &arg : args) {
        if (arg.startsWith(QLatin1Char('-')))
            return ExitUsage;
        if (!QFileInfo(arg).isDir()) {
            context.err << "mirevale: no such folder: " << arg << '\n';
            return ExitFailed;
        }
    }

    // Each save would be processed twice.
    if (shell::InstanceClient::isRunning()) {
        context.err << "mirevale: the desktop application is running and already watches the "
                       "projects; quit it before running watch\n";
        return ExitFailed;
    }

    shell::HeadlessSession session(context.err);
    if (!session.open())
        return ExitFailed;
    shell::AppDelegate &app = session.app();
    shell::WatchCoordinator &coordinator = app.watch();
    Printer printer(context.out);

    QList<store::Project *> records;
    if (args.isEmpty()) {
        records = session.list().projects();
        if (records.isEmpty()) {
            context.err << "mirevale: no projects are registered; name the folders to watch\n";
            return ExitFailed;
        }
    }
    for (const QString &arg : args) {
        const QString canonical = QFileInfo(arg).canonicalFilePath();
        store::Project *record = registeredProject(session.list(), canonical);
        if (!record) {
            record = registerFolder(session, canonical);
            if (!record) {
                context.err << "mirevale: could not register " << arg << '\n';
                return ExitFailed;
            }
            printer.line(QStringLiteral("Registered \"%1\"").arg(record->name()));
        }
        if (!records.contains(record))
            records.append(record);
    }

    ConsoleWindows windows(printer, context.err);
    shell::ChangeRouter &router = coordinator.router();
    router.setUserInterface(&windows);
    processing::ProcessingEnvironment environment;
    environment.mainContext = app.managedObjectContext();
    environment.logWritten = [&printer](const processing::LogEntry &entry) {
        printer.line(processing::logText(entry));
    };
    router.setProcessingEnvironment(environment);
    QObject::connect(
        &router.browserRefresher(), &processing::BrowserRefresher::refreshed, &coordinator,
        [&printer](const processing::RefreshReport &report) { printer.line(report.text()); });

    int watching = 0;
    QObject::connect(&coordinator, &shell::WatchCoordinator::rootGone, &coordinator,
                     [&](model::Project *project, const QString &path) {
                         printer.line(QStringLiteral("mirevale: the folder of \"%1\" is gone (%2); "
                                                     "no longer watching it")
                                          .arg(project->name(), path));
                         if (--watching == 0)
                             QCoreApplication::exit(ExitFailed);
                     });
    QObject::connect(&coordinator, &shell::WatchCoordinator::watchLimitReached, &coordinator,
                     [&](model::Project *, const QString &message) {
                         printer.line(QStringLiteral("mirevale: ") + message);
                     });

    coordinator.setWatching(true);
    for (store::Project *record : records) {
        model::Project *project = session.list().modelProject(record);
        project->setDelegate(&app);
        coordinator.startMonitoring(project);
        watch::ProjectWatcher *watcher = coordinator.watcher(project);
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
    if (watching == 0)
        return ExitFailed;
    processing::BrowserRefresher &browsers = router.browserRefresher();
    QString liveReloadMessage;
    if (!browsers.startLiveReload(&liveReloadMessage))
        printer.line(QStringLiteral("mirevale: ") + liveReloadMessage);
    else if (const processing::LiveReloadServer *server = browsers.liveReload())
        printer.line(QStringLiteral("LiveReload on port %1; pages refresh that include %2")
                         .arg(server->port())
                         .arg(processing::LiveReloadServer::scriptTag(server->port())));
    printer.line(QStringLiteral("Press Ctrl-C to stop."));

    const StopSignals stopSignals([] { QCoreApplication::exit(ExitOk); });
    const int status = QCoreApplication::exec();

    coordinator.stopAll();
    // Completions and the log records' saves queued by the last passes.
    QCoreApplication::sendPostedEvents();
    if (app.applicationShouldTerminate() != shell::AppDelegate::TerminateReply::TerminateNow) {
        context.err << "mirevale: could not save the store\n";
        return ExitFailed;
    }
    printer.line(QStringLiteral("Stopped."));
    return status;
}

const Registration registration{
    {QStringLiteral("watch"), QStringLiteral("watch [DIR...]"),
     QStringLiteral("watch the projects (or the folders, registering them) and process their "
                    "changes until Ctrl-C"),
     &run}};

} // namespace

} // namespace mirevale::cli
