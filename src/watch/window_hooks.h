#pragma once

namespace mirevale::model {
class Project;
}

namespace mirevale::watch {

// What change routing needs of a project window. The windows implement it; the command
// line implements it by printing.
class ProjectWindowHook {
public:
    virtual ~ProjectWindowHook() = default;
    // The settings file changed on disk: reload it when it was written by someone else.
    virtual void didRefreshSettings() = 0;
    virtual void showLogs() = 0;
    virtual void showWindow() = 0;
    // The selected segment of the window's pane switcher; 1 is the Logs pane.
    virtual int selectedSegment() const = 0;
};

// The window side of the application as routing sees it. Main thread only.
class WindowHooks {
public:
    virtual ~WindowHooks() = default;
    // The open window of the project, or nullptr; with createIfNeeded a window is made when
    // none is open (and may still be nullptr where there are no windows).
    virtual ProjectWindowHook *windowControllerForProject(model::Project *project,
                                                          bool createIfNeeded) = 0;
    // Brings the application to the front, ahead of other applications.
    virtual void activateApplication() = 0;
};

// Until the main window exists: no project window is ever open.
class NoWindows : public WindowHooks {
public:
    ProjectWindowHook *windowControllerForProject(model::Project *, bool) override
    {
        return nullptr;
    }
    void activateApplication() override {}
};

} // namespace mirevale::watch
