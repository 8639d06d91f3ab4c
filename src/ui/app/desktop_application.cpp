/*
 * Runs the windowed application from the display check to the end of the event loop.
 * runDesktopApplication installs the signal pipe, claims the instance and only then calls start,
 * which launches the core, makes the main window and attaches it to the interface the core talks
 * through. Requests from later starts reach handleRequest through the instance server and act on
 * the same objects. The Quit action, stop signals, the session's end and, without a tray icon,
 * closing the main window all meet in terminate, which asks the core first and then emits
 * terminated to end the loop.
 */
#include "ui/app/desktop_application.h"

#include "model/application_id.h"
#include "model/user_defaults.h"
#include "shell/app_delegate.h"
#include "shell/change_router.h"
#include "shell/headless_session.h"
#include "shell/update_manager.h"
#include "ui/app/desktop_interface.h"
#include "ui/app/main_window.h"
#include "ui/app/window_manager.h"
#include "ui/common/images.h"
#include "ui/preferences/preferences_window_controller.h"
#include "ui/project/project_window_controller.h"
#include "ui/projects/list_edits.h"
#include "ui/update/desktop_update_presenter.h"
#include "ui/update/update_window_controller.h"

#include <QApplication>
#include <QDebug>
#include <QMenu>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTextStream>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace mirevale::ui {

namespace {

// SIGTERM and SIGINT reach the event loop through a pipe: a handler may do almost nothing.
int s_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // write is async-signal-safe, unlike allocation or Qt calls. Its result is dropped because a
    // full pipe already holds enough bytes to wake the notifier.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(s_signalPipe[1], &byte, 1);
}

void watchStopSignals(const std::function<void()> &stop)
{
    // Both ends are non-blocking: the handler must not stall on a full pipe, and the drain loop
    // below needs read to fail once the pipe is empty. If no pipe can be made, the signals'
    // handling stays as it was.
    if (s_signalPipe[0] < 0 && ::pipe2(s_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    // System calls that a signal interrupts resume where they can, instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    auto *notifier = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [stop] {
        char buffer[16];
        // Bytes left in the pipe would fire the notifier again. Two signals before the loop turns
        // leave two bytes; one read takes both, the next fails, and stop runs once.
        while (::read(s_signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        stop();
    });
}

} // namespace

// handleRequest refuses a command that is not listed here, apart from "reopen", which it answers
// before it looks.
const QStringList &DesktopApplication::forwardedCommands()
{
    static const QStringList commands{QStringLiteral("add"), QStringLiteral("remove"),
                                      QStringLiteral("enable"), QStringLiteral("disable"),
                                      QStringLiteral("rename")};
    return commands;
}

// Members are initialised in the order the class declares them, so m_ui must stay ahead of m_app
// and m_app ahead of m_windows, each being handed to the next.
DesktopApplication::DesktopApplication(CommandRunner runner, QObject *parent)
    : QObject(parent)
    , m_runner(std::move(runner))
    , m_ui(std::make_unique<DesktopInterface>())
    , m_app(std::make_unique<shell::AppDelegate>(m_ui.get()))
    , m_windows(std::make_unique<WindowManager>(*m_app))
{
    // Set before claimInstance starts listening, so the first request already finds its handler.
    m_server.setHandler(
        [this](const shell::InstanceRequest &request) { return handleRequest(request); });
}

DesktopApplication::~DesktopApplication()
{
    shell::HeadlessSession::setSharedApplication(nullptr);
    // The manager is shared and outlives this object, so it must let go of the presenter before
    // the member is destroyed. The presenter exists only once start has run.
    if (m_updatePresenter)
        shell::UpdateManager::sharedManager().setPresenter(nullptr);
    m_preferences.reset();
    m_windows->closeAll();
    // From here on, calls from the core find null windows and do nothing or return a default,
    // while the window, the window manager and the core are destroyed in that order. The main
    // window holds references to the other two, so it goes first.
    m_ui->attach(nullptr, nullptr);
    m_window.reset();
    m_windows.reset();
    m_app.reset();
}

bool DesktopApplication::claimInstance()
{
    // Failing to listen is taken to mean that another instance is running, and that one is asked
    // to come forward.
    if (m_server.listen())
        return true;
    shell::InstanceClient::send({QStringLiteral("reopen"), {}});
    return false;
}

void DesktopApplication::start()
{
    m_app->applicationWillFinishLaunching();
    m_window = std::make_unique<MainWindow>(*m_app, *m_windows);
    m_window->setCloseHandler([this] { return mainWindowMayClose(); });
    m_windows->setMenuBuilder([this](QMenuBar *bar) { m_window->populateMenuBar(bar); });
    connect(m_windows.get(), &WindowManager::windowsChanged, m_window.get(),
            &MainWindow::validateActions);
    // Attached before applicationDidFinishLaunching, so that what the core asks of its interface
    // during launch reaches real windows.
    m_ui->attach(m_window.get(), m_windows.get());
    // Queued: quitting closes the project windows, and the Quit item may be in one of their
    // menus, still handling its click.
    connect(m_window->action("quit"), &QAction::triggered, this, &DesktopApplication::terminate,
            Qt::QueuedConnection);
    QAction *preferences = m_window->action("preferences");
    preferences->setEnabled(true);
    connect(preferences, &QAction::triggered, this, &DesktopApplication::showPreferences);
    startUpdateChecks();

    connect(&m_app->watch(), &shell::WatchCoordinator::alreadyWatched, this,
            [](model::Project *project, const QString &holder) {
                qWarning().noquote() << QStringLiteral("\"%1\" is already watched by %2")
                                            .arg(project->name(), holder);
            });
    // The alreadyWatched connection must be in place by now, to catch what is emitted during
    // launch. projectAdded is connected only afterwards, so nothing emitted during launch starts a
    // build.
    m_app->applicationDidFinishLaunching();
    // Added by the window or by `mirevale add`; not a project put back by Undo.
    connect(
        &m_app->projectList(), &shell::ProjectList::projectAdded, this,
        [this](store::Project *record) {
            if (model::UserDefaults().boolValue(QLatin1String(model::UserDefaults::BuildWhenAdded)))
                m_app->projectBuild(m_app->projectList().modelProject(record)).start();
        });
    QString liveReloadMessage;
    // A failure here is only logged; the application starts without live reload.
    if (!m_app->watch().router().browserRefresher().startLiveReload(&liveReloadMessage))
        qWarning("%s", qUtf8Printable(liveReloadMessage));

    // m_tray stays null without a system tray, and mainWindowMayClose then treats closing the
    // window as quitting.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(Images::applicationIcon(), this);
        m_tray->setToolTip(QStringLiteral("Mirevale"));
        // setContextMenu does not take ownership, so the main window is the menu's parent.
        auto *menu = new QMenu(m_window.get());
        menu->addAction(m_window->action("showProjects"));
        menu->addSeparator();
        menu->addAction(m_window->action("quit"));
        m_tray->setContextMenu(menu);
        connect(m_tray, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        m_window->showProjects();
                });
        m_tray->show();
    }
    m_window->show();
}

// True lets the close go ahead and false keeps the window open. Once m_terminating is set the quit
// is already agreed and is not asked for again.
bool DesktopApplication::mainWindowMayClose()
{
    // With a tray icon the application keeps watching; without one closing is quitting.
    if (m_tray || m_terminating)
        return true;
    return terminate();
}

bool DesktopApplication::applicationShouldHandleReopen()
{
    QWidget *visible = nullptr;
    // An active window wins; failing that, the last match in the list is taken. Only the main
    // window and project windows count: with the main window minimized and just the preferences
    // open, nothing matches and showProjects restores the main window.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->isWindow() && !window->isMinimized() &&
            (window == m_window.get() || qobject_cast<ProjectWindowController *>(window))) {
            visible = window;
            if (window->isActiveWindow())
                break;
        }
    }
    if (!visible) {
        m_window->showProjects();
        return true;
    }
    // No dock brings the application forward here; raise its front window instead.
    visible->raise();
    visible->activateWindow();
    return false;
}

bool DesktopApplication::terminate()
{
    // A repeated request, such as a second signal after the first was accepted, reports success
    // without running the sequence or emitting terminated again.
    if (m_terminating)
        return true;
    if (m_app->applicationShouldTerminate() != shell::AppDelegate::TerminateReply::TerminateNow) {
        // A refused quit leaves the application running, so watching has to resume. False tells
        // the close handler or the session manager of the refusal.
        watchAgain();
        return false;
    }
    // Set before the windows close, so that a call to terminate in the meantime returns at once.
    m_terminating = true;
    m_windows->closeAll();
    if (m_window)
        m_window->hide();
    if (m_tray)
        m_tray->hide();
    // The windows are only hidden by now; the destructor deletes them after the event loop has
    // ended.
    Q_EMIT terminated();
    return true;
}

void DesktopApplication::watchAgain()
{
    // The quit sequence stopped every stream before it was cancelled.
    shell::ProjectList &list = m_app->projectList();
    for (store::Project *record : list.projects())
        m_app->watch().startMonitoring(list.modelProject(record));
}

shell::InstanceReply DesktopApplication::handleRequest(const shell::InstanceRequest &request)
{
    if (request.command == QLatin1String("reopen")) {
        applicationShouldHandleReopen();
        return {};
    }
    // An unlisted command, or a listed one without a runner, is answered with status 2 and an
    // error text, and nothing is run.
    if (!forwardedCommands().contains(request.command) || !m_runner)
        return {
            2,
            {},
            QStringLiteral("mirevale: the application does not run \"%1\"\n").arg(request.command)};
    QString out;
    QString err;
    int status = 0;
    {
        // The streams live in their own block so that they are flushed into out and err before the
        // reply is built. m_ui borrows errStream and must drop the pointer before the block ends.
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        // While the runner works, the headless session is given this application, so the command
        // acts on the lists already loaded here.
        shell::HeadlessSession::setSharedApplication(m_app.get());
        m_ui->setCommandErrors(&errStream);
        status = m_runner(request.command, request.args, outStream, errStream);
        m_ui->setCommandErrors(nullptr);
        shell::HeadlessSession::setSharedApplication(nullptr);
    }
    // The list changed behind the window's undo stack, whose commands may no longer fit it.
    if (m_window)
        m_window->listEdits().clear();
    return {status, out, err};
}

int runDesktopApplication(int &argc, char **argv, CommandRunner runner)
{
    // Qt aborts when it finds no display; say what is wrong instead.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        QTextStream(stderr) << "mirevale: no display to open the windows on (neither DISPLAY nor "
                               "WAYLAND_DISPLAY is set).\nThe commands work without one: "
                               "mirevale --help\n";
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Mirevale"));
    QApplication::setDesktopFileName(QLatin1String(model::ApplicationId));
    // With a tray icon the application lives on without windows, so only terminate may end it.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(Images::applicationIcon());

    // Declared after the QApplication and so destroyed before it, as its widgets need the
    // application object to exist.
    DesktopApplication desktop(std::move(runner));
    // Queued, because quit has no effect before exec is running; the call then waits for the loop.
    QObject::connect(&desktop, &DesktopApplication::terminated, &application, &QApplication::quit,
                     Qt::QueuedConnection);
    // Before the instance socket answers: a SIGTERM sent as soon as it does must find the handler.
    watchStopSignals([&desktop] { desktop.terminate(); });
    if (!desktop.claimInstance())
        return 0;
    // The session is ending: quit as if asked, or tell the session manager we cannot.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &desktop,
                     [&desktop](QSessionManager &manager) {
                         if (!desktop.terminate())
                             manager.cancel();
                     });
    desktop.start();
    return QApplication::exec();
}

PreferencesWindowController *DesktopApplication::showPreferences()
{
    // Made once and kept, so that it reopens on the pane last shown.
    if (!m_preferences)
        m_preferences = std::make_unique<PreferencesWindowController>();
    // show alone would leave a window that is already open behind the others.
    m_preferences->show();
    m_preferences->raise();
    m_preferences->activateWindow();
    return m_preferences.get();
}

void DesktopApplication::startUpdateChecks()
{
    shell::UpdateManager &updates = shell::UpdateManager::sharedManager();
    m_updatePresenter = std::make_unique<DesktopUpdatePresenter>();
    // The presenter is set before the background check starts, so that its outcome can be shown.
    updates.setPresenter(m_updatePresenter.get());
    QAction *check = m_window->action("checkForUpdates");
    // The main window's constructor hides this item. It appears here with or without a feed, but
    // without one it is disabled and its text says why.
    check->setVisible(true);
    if (shell::UpdateManager::hasFeed()) {
        connect(check, &QAction::triggered, &updates, [&updates] { updates.checkForUpdates(); });
        updates.checkForUpdatesInBackground();
    } else {
        // Updates come with the system's packages.
        check->setText(QStringLiteral("No Update Feed in This Build"));
        check->setEnabled(false);
    }
}

} // namespace mirevale::ui
