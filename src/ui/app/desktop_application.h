#pragma once

#include "shell/instance_channel.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <memory>

class QSystemTrayIcon;

namespace mirevale::shell {
class AppDelegate;
}

namespace mirevale::ui {

class DesktopInterface;
class DesktopUpdatePresenter;
class MainWindow;
class PreferencesWindowController;
class WindowManager;

// Runs a command of the command line with the given streams; its exit status.
using CommandRunner = std::function<int(const QString &name, const QStringList &args,
                                        QTextStream &out, QTextStream &err)>;

// The desktop application: one per store, its main window, project windows, tray icon and
// quit sequence, and the commands forwarded to it by later starts.
class DesktopApplication : public QObject {
    Q_OBJECT
public:
    // The commands of the command line that the running application carries out.
    static const QStringList &forwardedCommands();

    explicit DesktopApplication(CommandRunner runner = {}, QObject *parent = nullptr);
    ~DesktopApplication() override;

    // Becomes the running instance; false when another one runs (it was asked to bring its
    // window forward).
    bool claimInstance();
    // Opens the store, loads and watches the projects, shows the main window.
    void start();

    shell::AppDelegate &appDelegate() { return *m_app; }
    MainWindow *mainWindow() const { return m_window.get(); }
    WindowManager &windows() { return *m_windows; }
    shell::InstanceServer &server() { return m_server; }
    bool hasTrayIcon() const { return m_tray != nullptr; }

    // A later start while running: with no window visible, the main window comes back
    // (true); otherwise the window in front is raised (false).
    bool applicationShouldHandleReopen();
    // The quit sequence; true when the application is quitting (terminated() follows).
    bool terminate();
    // What a forwarded request does.
    shell::InstanceReply handleRequest(const shell::InstanceRequest &request);

    // The preferences window, made on first use and kept.
    PreferencesWindowController *showPreferences();
    PreferencesWindowController *preferencesWindow() const { return m_preferences.get(); }
    DesktopUpdatePresenter *updatePresenter() const { return m_updatePresenter.get(); }

Q_SIGNALS:
    void terminated();

private:
    bool mainWindowMayClose();
    void watchAgain();
    void startUpdateChecks();

    CommandRunner m_runner;
    std::unique_ptr<DesktopInterface> m_ui;
    std::unique_ptr<shell::AppDelegate> m_app;
    std::unique_ptr<WindowManager> m_windows;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<PreferencesWindowController> m_preferences;
    std::unique_ptr<DesktopUpdatePresenter> m_updatePresenter;
    shell::InstanceServer m_server;
    QSystemTrayIcon *m_tray = nullptr;
    bool m_terminating = false;
};

// Runs the desktop application until it quits; the exit status. A second start hands over
// to the running one and returns 0.
int runDesktopApplication(int &argc, char **argv, CommandRunner runner = {});

} // namespace mirevale::ui
