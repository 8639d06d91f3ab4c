#pragma once

#include "model/settings.h"

#include "shell/user_interface.h"

#include <QMainWindow>

#include <memory>

class QLineEdit;
class QStackedWidget;
class QToolBar;
class QWidgetAction;

namespace mirevale::model {
class Project;
}
namespace mirevale::shell {
class AppDelegate;
}
namespace mirevale::store {
class Project;
}
namespace Ui {
class ProjectWindowController;
}

namespace mirevale::ui {

class FilesController;
class LogsController;
class PanePlaceholder;
class SegmentedControl;
class SettingsController;

// The window of one project: a pane switch between Files, Logs and Settings, the pane's own
// toolbar item after the two fixed ones, and the project's settings, which it hands to the
// panes and reloads when someone else rewrote the file.
class ProjectWindowController : public QMainWindow, public shell::ProjectWindowHook {
    Q_OBJECT
public:
    enum Segment { FilesSegment = 0, LogsSegment = 1, SettingsSegment = 2 };

    // Reads the project's settings and shows the Files pane. The window deletes itself when
    // closed.
    ProjectWindowController(shell::AppDelegate &app, store::Project *record,
                            QWidget *parent = nullptr);
    ~ProjectWindowController() override;

    // nullptr once the project was removed.
    store::Project *projectRecord() const { return m_record; }
    model::Project *project() const { return m_project; }
    const model::SettingsPtr &settings() const { return m_settings; }

    void updateTitle();
    void menuChanged(int segment);
    void showFiles();
    void showLogs() override;
    void showSettings();
    void updateToolbar();
    void clearLogs();
    void controlTextDidChange(const QString &text);
    void didRefreshSettings() override;
    void showWindow() override;
    int selectedSegment() const override;

    // The project is being removed: the window touches it no more.
    void forgetProject();

    SegmentedControl *segMenu() const { return m_segMenu; }
    QLineEdit *searchField() const { return m_searchField; }
    QToolBar *toolbar() const;
    // The panes made so far (nullptr before their first show).
    FilesController *filesController() const { return m_filesController; }
    LogsController *logsController() const { return m_logsController; }
    SettingsController *settingsController() const { return m_settingsController; }

private:
    void putPane(QWidget *pane);
    // Settings newer than the ones held (a pane found them in the file after its edit).
    void replaceSettings(const model::SettingsPtr &settings);

    shell::AppDelegate &m_app;
    store::Project *m_record;
    model::Project *m_project;
    model::SettingsPtr m_settings;
    std::unique_ptr<Ui::ProjectWindowController> m_ui;
    SegmentedControl *m_segMenu;
    QLineEdit *m_searchField;
    QWidgetAction *m_searchItem;
    FilesController *m_filesController = nullptr;
    LogsController *m_logsController = nullptr;
    SettingsController *m_settingsController = nullptr;
};

} // namespace mirevale::ui
