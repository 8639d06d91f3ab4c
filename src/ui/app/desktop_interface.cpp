/*
 * Carries the core's requests to the windows. Each call goes on to the main window or the window
 * manager set by attach; while these are null, before start attaches them and again during
 * destruction, it does nothing or returns a harmless default. While a command error stream is set,
 * errors are printed to it instead of opening an alert.
 */
#include "ui/app/desktop_interface.h"

#include "shell/app_delegate.h"
#include "ui/app/main_window.h"
#include "ui/app/window_manager.h"
#include "ui/common/message_box.h"
#include "ui/project/project_window_controller.h"

#include <QApplication>

namespace mirevale::ui {

void DesktopInterface::attach(MainWindow *window, WindowManager *windows)
{
    m_window = window;
    m_windows = windows;
}

bool DesktopInterface::presentError(const store::StoreError &error)
{
    // An alert would hold up the forwarded command until someone at the desktop answered it, so
    // the error goes to its stream.
    if (m_commandErrors)
        return shell::ConsoleInterface(*m_commandErrors).presentError(error);
    shell::UserInterface::presentError(error); // and into the log
    // The alert belongs to the window in use, or else to the main window; before attach it may
    // have no parent at all.
    QWidget *parent = QApplication::activeWindow();
    if (!parent)
        parent = m_window;
    MessageBox::ask(parent, QMessageBox::Critical, error.description, error.failureReason,
                    {QStringLiteral("OK")});
    return false;
}

bool DesktopInterface::commitEditing()
{
    // Without a window no edit can be pending, so the caller may go on.
    return m_window ? m_window->commitEditing() : true;
}

bool DesktopInterface::confirmQuitAfterFailedSave()
{
    const int answer = MessageBox::ask(nullptr, QMessageBox::Warning,
                                       QLatin1String(shell::AppDelegate::QuitAnywayMessage),
                                       QLatin1String(shell::AppDelegate::QuitAnywayInformation),
                                       {QLatin1String(shell::AppDelegate::QuitAnywayButton),
                                        QLatin1String(shell::AppDelegate::CancelButton)});
    // ask returns the index of the button: 0 is the quit button listed first, and any other answer
    // cancels the quit.
    return answer == 0;
}

void DesktopInterface::selectItem(store::ManagedObject *item)
{
    if (m_window)
        m_window->selectItem(item);
}

void DesktopInterface::beginEditingName(store::Group *group)
{
    if (m_window && !m_commandErrors)
        m_window->beginEditingName(group);
}

void DesktopInterface::beginProgress()
{
    if (m_window)
        m_window->beginProgress();
}

void DesktopInterface::endProgress()
{
    if (m_window)
        m_window->endProgress();
}

void DesktopInterface::beep()
{
    QApplication::beep();
}

void DesktopInterface::closeProjectWindows(const QList<store::Project *> &projects)
{
    if (m_windows)
        m_windows->closeProjectWindows(projects);
}

void DesktopInterface::updateProjectWindowTitles()
{
    if (m_windows)
        m_windows->updateProjectWindowTitles();
}

shell::ProjectWindowHook *DesktopInterface::windowControllerForProject(model::Project *project,
                                                                       bool createIfNeeded)
{
    return m_windows ? m_windows->windowControllerForProject(project, createIfNeeded) : nullptr;
}

void DesktopInterface::showLogsOfProject(model::Project *project, shell::ShowLogs how)
{
    if (!m_windows)
        return;
    // BringForward makes the project's window if it has none. Any other value only refreshes a
    // window that already exists, so fresh logs never open one.
    if (how == shell::ShowLogs::BringForward) {
        // The application first, then the window with the logs, which must end in front.
        activateApplication();
        if (ProjectWindowController *window =
                m_windows->windowControllerForProject(project, true)) {
            window->showLogs();
            window->showWindow();
        }
    } else if (ProjectWindowController *window =
                   m_windows->windowControllerForProject(project, false)) {
        window->refreshLogsIfShown();
    }
}

void DesktopInterface::activateApplication()
{
    // The application's active window keeps its place in front; the main window is used only when
    // none is active.
    QWidget *window = QApplication::activeWindow();
    if (!window)
        window = m_window;
    if (window) {
        window->raise();
        window->activateWindow();
    }
}

} // namespace mirevale::ui
