/*
 * Creates, finds and destroys project windows, keeping a single list of those that are open. A
 * model project is turned into its stored record through the uuid, and the list is searched for
 * that record before a new window is made. A window leaves the list when it is destroyed, or
 * earlier when the manager itself closes it, and windowsChanged is emitted after such changes.
 */
#include "ui/app/window_manager.h"

#include "shell/app_delegate.h"
#include "ui/project/project_window_controller.h"

#include <QApplication>
#include <QMenuBar>

namespace mirevale::ui {

WindowManager::WindowManager(shell::AppDelegate &app, QObject *parent)
    : QObject(parent)
    , m_app(app)
{}

WindowManager::~WindowManager()
{
    // Done in the destructor body, while m_windows still exists: each deletion runs the destroyed
    // handler, which uses that list.
    closeAll();
}

ProjectWindowController *WindowManager::windowControllerForProject(model::Project *project,
                                                                   bool createIfNeeded)
{
    if (!project)
        return nullptr;
    return windowForRecord(m_app.projectList().projectWithUuid(project->uuid()), createIfNeeded);
}

ProjectWindowController *WindowManager::windowForRecord(store::Project *record, bool createIfNeeded)
{
    if (!record)
        return nullptr;
    for (ProjectWindowController *window : projectWindowControllers()) {
        if (window->projectRecord() == record)
            return window;
    }
    if (!createIfNeeded)
        return nullptr;
    auto *window = new ProjectWindowController(m_app, record);
    if (m_menuBuilder)
        m_menuBuilder(window->menuBar());
    m_windows.append(window);
    // windowWillClose: the window deletes itself on close and is forgotten with it.
    connect(window, &ProjectWindowController::buildChanged, this, &WindowManager::windowsChanged);
    // When destroyed is emitted the window's own part is already gone, so the pointer serves only
    // as a key here and must not be dereferenced.
    connect(window, &QObject::destroyed, this, [this, window] {
        m_windows.removeAll(window);
        Q_EMIT windowsChanged();
    });
    Q_EMIT windowsChanged();
    return window;
}

QList<ProjectWindowController *> WindowManager::projectWindowControllers() const
{
    return m_windows;
}

ProjectWindowController *WindowManager::projectWindowController() const
{
    return qobject_cast<ProjectWindowController *>(QApplication::activeWindow());
}

void WindowManager::closeProjectWindows(const QList<store::Project *> &projects)
{
    for (ProjectWindowController *window : projectWindowControllers()) {
        if (!projects.contains(window->projectRecord()))
            continue;
        window->hide();
        // Off the list at once: deleteLater keeps the window alive until the event loop runs, and
        // a lookup in between would still return it. The loop runs over a copy, so removing is
        // fine.
        m_windows.removeAll(window);
        window->forgetProject();
        window->deleteLater();
    }
    Q_EMIT windowsChanged();
}

void WindowManager::closeAll()
{
    const QList<ProjectWindowController *> windows = projectWindowControllers();
    // Emptied first, so that a listener to windowsChanged finds no half-deleted list while the
    // copies are deleted one by one.
    m_windows.clear();
    for (ProjectWindowController *window : windows)
        delete window;
}

void WindowManager::updateProjectWindowTitles()
{
    for (ProjectWindowController *window : projectWindowControllers())
        window->updateTitle();
}

} // namespace mirevale::ui
