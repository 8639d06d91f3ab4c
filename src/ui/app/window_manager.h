#pragma once

#include <QList>
#include <QObject>

#include <functional>

class QMenuBar;

namespace mirevale::model {
class Project;
}
namespace mirevale::shell {
class AppDelegate;
}
namespace mirevale::store {
class Project;
}

namespace mirevale::ui {

class ProjectWindowController;

// The open project windows: at most one per project, made on request, forgotten when their
// window closes or their project goes away.
class WindowManager : public QObject {
    Q_OBJECT
public:
    explicit WindowManager(shell::AppDelegate &app, QObject *parent = nullptr);
    ~WindowManager() override;

    ProjectWindowController *windowControllerForProject(model::Project *project,
                                                        bool createIfNeeded);
    ProjectWindowController *windowForRecord(store::Project *record, bool createIfNeeded);
    QList<ProjectWindowController *> projectWindowControllers() const;
    // The project window in front, or nullptr.
    ProjectWindowController *projectWindowController() const;

    void closeProjectWindows(const QList<store::Project *> &projects);
    void closeAll();
    void updateProjectWindowTitles();

    // Gives each new window the application's menus.
    void setMenuBuilder(std::function<void(QMenuBar *)> builder)
    {
        m_menuBuilder = std::move(builder);
    }

Q_SIGNALS:
    void windowsChanged();

private:
    shell::AppDelegate &m_app;
    // Removed when destroyed, so every entry is alive.
    QList<ProjectWindowController *> m_windows;
    std::function<void(QMenuBar *)> m_menuBuilder;
};

} // namespace mirevale::ui
