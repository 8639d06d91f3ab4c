#pragma once

#include "model/settings.h"

#include "shell/user_interface.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QUrl;
class QStackedWidget;
class QToolBar;
class QWidgetAction;

namespace mirevale::model {
class Project;
}
namespace mirevale::shell {
class AppDelegate;
class ProjectBuild;
} // namespace mirevale::shell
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
// panes and reloads when someone else rewrote the file. The file is read off the main thread:
// on a large project a read takes long enough to freeze the window after every save.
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
    // Starts the project's preview server when it is not running, shows its address and
    // opens it in the default browser.
    void preview();
    // Builds the whole project in the background, as `mirevale build DIR` does; its progress
    // and then its summary show at the foot of the window. Nothing while a build runs.
    void build();
    bool isBuilding() const;
    // The foot of the window: "3 of 12: less/site.less", then the summary; the bar and
    // Cancel while the build runs.
    QLabel *buildStatus() const { return m_buildStatus; }
    QProgressBar *buildProgress() const { return m_buildProgress; }
    QPushButton *buildCancel() const { return m_buildCancel; }
    // The address field of the toolbar, hidden until a preview runs.
    QLineEdit *previewAddress() const { return m_previewAddress; }
    // Test hook: the browser is not opened, the address goes to the hook instead (empty:
    // the desktop's browser again).
    static void setOpenUrlHook(std::function<void(const QUrl &)> hook);
    void controlTextDidChange(const QString &text);
    // Starts a background read of the settings file; when it was written elsewhere, its
    // settings replace the window's (settingsReloaded() follows either way). Reads asked for
    // while one runs make a single one more after it.
    void didRefreshSettings() override;
    // A read is running or asked for.
    bool isReloading() const { return m_reading; }
    void showWindow() override;
    int selectedSegment() const;
    // Shows the logs anew when the Logs pane is the one shown.
    void refreshLogsIfShown();

    // The project is being removed: the window touches it no more.
    void forgetProject();

    SegmentedControl *segMenu() const { return m_segMenu; }
    QLineEdit *searchField() const { return m_searchField; }
    QToolBar *toolbar() const;
    // The panes made so far (nullptr before their first show).
    FilesController *filesController() const { return m_filesController; }
    LogsController *logsController() const { return m_logsController; }
    SettingsController *settingsController() const { return m_settingsController; }

Q_SIGNALS:
    // The reads asked for are done and their outcome is in the window's settings.
    void settingsReloaded();
    // A build of the project started or ended.
    void buildChanged();

private:
    void putPane(QWidget *pane);
    void showBuild();
    void buildFinished();
    void startReload();
    // `fresh` is nullptr when the read was cancelled.
    void reloadFinished(quint64 serial, const model::SettingsPtr &fresh);
    // Settings newer than the ones held (a pane found them in the file after its edit, or a
    // read found them written elsewhere); handed to both panes.
    void replaceSettings(const model::SettingsPtr &settings);

    shell::AppDelegate &m_app;
    store::Project *m_record;
    model::Project *m_project;
    model::SettingsPtr m_settings;
    std::unique_ptr<Ui::ProjectWindowController> m_ui;
    SegmentedControl *m_segMenu;
    QLineEdit *m_searchField;
    QWidgetAction *m_searchItem;
    shell::ProjectBuild *m_build;
    QLabel *m_buildStatus;
    QProgressBar *m_buildProgress;
    QPushButton *m_buildCancel;
    bool m_showsRunningBuild = false;
    QLineEdit *m_previewAddress;
    QAction *m_previewAddressItem;
    // The toolbar items before the pane's own.
    int m_fixedItems = 0;
    FilesController *m_filesController = nullptr;
    LogsController *m_logsController = nullptr;
    SettingsController *m_settingsController = nullptr;
    // Bumped whenever the held settings are replaced: a read started before that is older
    // than them (a local edit) and its result is dropped.
    quint64 m_settingsGeneration = 0;
    quint64 m_readsStarted = 0;
    quint64 m_readGeneration = 0; // m_settingsGeneration when the running read started
    bool m_reading = false;
    bool m_readPending = false;
};

} // namespace mirevale::ui
