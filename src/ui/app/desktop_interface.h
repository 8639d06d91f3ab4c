#pragma once

#include "shell/user_interface.h"

namespace mirevale::ui {

class MainWindow;
class WindowManager;

// The windows' side of the core's one port: alerts for errors and for quitting after a
// failed save, the list's selection, editing and progress sheet, and the project windows.
class DesktopInterface : public shell::UserInterface {
public:
    void attach(MainWindow *window, WindowManager *windows);
    // While a command forwarded from the command line runs: its errors are printed back to
    // it instead of being shown, and a group it makes is not opened for renaming.
    void setCommandErrors(QTextStream *err) { m_commandErrors = err; }

    bool presentError(const store::StoreError &error) override;
    bool commitEditing() override;
    bool confirmQuitAfterFailedSave() override;
    void selectItem(store::ManagedObject *item) override;
    void beginEditingName(store::Group *group) override;
    void beginProgress() override;
    void endProgress() override;
    void beep() override;
    void closeProjectWindows(const QList<store::Project *> &projects) override;
    void updateProjectWindowTitles() override;
    shell::ProjectWindowHook *windowControllerForProject(model::Project *project,
                                                         bool createIfNeeded) override;
    void activateApplication() override;
    void showLogsOfProject(model::Project *project, shell::ShowLogs how) override;

private:
    MainWindow *m_window = nullptr;
    WindowManager *m_windows = nullptr;
    QTextStream *m_commandErrors = nullptr;
};

} // namespace mirevale::ui
