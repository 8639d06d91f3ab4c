#pragma once

#include "store/store_error.h"

#include <QList>
#include <QString>
#include <QTextStream>

namespace mirevale::model {
class Project;
}

namespace mirevale::store {
class Group;
class ManagedObject;
class Project;
} // namespace mirevale::store

namespace mirevale::shell {

// What change routing needs of a project window. The windows implement it; the command
// line implements it by printing.
class ProjectWindowHook {
public:
    virtual ~ProjectWindowHook() = default;
    // The settings file changed on disk: reload it when it was written by someone else.
    virtual void didRefreshSettings() = 0;
    virtual void showLogs() = 0;
    virtual void showWindow() = 0;
};

// How the logs of a project are asked for after a run.
enum class ShowLogs {
    BringForward, // the run had warnings or errors: its logs are brought before the user
    IfShown,      // new records: refreshed where they are on show already
};

// The one port through which the core reaches the windows. The defaults answer as if there
// were none: errors go to the log, nothing is selected or shown, no project window is ever
// open, and pending edits always commit. Main thread only.
class UserInterface : public store::ErrorPresenter {
public:
    // Logs the error; answers false (not dealt with).
    bool presentError(const store::StoreError &error) override;
    // Pushes pending edits of bound controls; false when a control refuses.
    virtual bool commitEditing() { return true; }
    // After a failed save at quit: true for "Quit anyway", false for "Cancel".
    virtual bool confirmQuitAfterFailedSave() { return true; }

    // The project list (its changes arrive as ProjectList's signals).
    virtual void selectItem(store::ManagedObject *item) { (void)item; }
    virtual void beginEditingName(store::Group *group) { (void)group; }
    virtual void beginProgress() {}
    virtual void endProgress() {}
    virtual void beep() {}

    // Project windows.
    virtual void closeProjectWindows(const QList<store::Project *> &projects) { (void)projects; }
    virtual void updateProjectWindowTitles() {}
    // The open window of the project, or nullptr; with createIfNeeded a window is made when
    // none is open (and may still be nullptr where there are no windows).
    virtual ProjectWindowHook *windowControllerForProject(model::Project *project,
                                                          bool createIfNeeded)
    {
        (void)project;
        (void)createIfNeeded;
        return nullptr;
    }
    // Brings the application to the front, ahead of other applications.
    virtual void activateApplication() {}
    // The logs of the project after a run; the windows decide how they show them.
    virtual void showLogsOfProject(model::Project *project, ShowLogs how)
    {
        (void)project;
        (void)how;
    }
};

// The command line: errors are printed on the given stream.
class ConsoleInterface : public UserInterface {
public:
    explicit ConsoleInterface(QTextStream &err)
        : m_err(err)
    {}
    bool presentError(const store::StoreError &error) override;

private:
    QTextStream &m_err;
};

} // namespace mirevale::shell
