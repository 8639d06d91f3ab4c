#pragma once

#include "model/project.h"
#include "processing/task_pool.h"
#include "processing/tools/warm_tools.h"
#include "shell/preview_manager.h"
#include "shell/project_build.h"
#include "shell/project_list.h"
#include "shell/settings_editor.h"
#include "shell/user_interface.h"
#include "shell/watch_coordinator.h"
#include "store/managed_object_context.h"
#include "store/migration_policy.h"
#include "store/persistent_store_coordinator.h"

#include <QString>

#include <map>
#include <memory>

namespace mirevale::shell {

// The hub of the running application: the data folder and the store, the user defaults it
// owns, the project list, and quitting. Main thread only.
class AppDelegate : public model::ProjectDelegate {
public:
    // The build number this executable reports; "version" is raised to it.
    static constexpr int BuildNumber = 1;

    static constexpr char StoreFileName[] = "Mirevale.storedata";
    static constexpr char QuitAnywayMessage[] =
        "Could not save changes while quitting. Quit anyway?";
    static constexpr char QuitAnywayInformation[] =
        "Quitting now will lose any changes you have made since the last successful save";
    static constexpr char QuitAnywayButton[] = "Quit anyway";
    static constexpr char CancelButton[] = "Cancel";

    // `ui` answers for the windows; nullptr: none (errors are logged).
    explicit AppDelegate(UserInterface *ui = nullptr);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate &) = delete;
    AppDelegate &operator=(const AppDelegate &) = delete;

    // $XDG_DATA_HOME/com.ondrik.mirevale
    static QString applicationFilesDirectory();

    // Makes "appId" when absent and flushes it.
    void applicationWillFinishLaunching();
    // Defaults, data migration, the list, and a rescan of every project.
    void applicationDidFinishLaunching();
    // Raises "version" to the running build, never lowers it, and flushes.
    void migrateData() { migrateData(BuildNumber); }
    void migrateData(int runningBuild);

    // Created on first use; nullptr (after showing why) when the store cannot be had. A
    // failure is not retried.
    store::PersistentStoreCoordinator *persistentStoreCoordinator();
    store::ManagedObjectContext *managedObjectContext();
    // Whether a context was ever made.
    bool hasContext() const { return m_context != nullptr; }

    ProjectList &projectList() { return *m_list; }
    // Streams, rescans and change routing.
    WatchCoordinator &watch() { return *m_watch; }
    // The projects' preview servers, made on first use.
    PreviewManager &previews();
    // The pool of the background work that quitting cancels.
    processing::TaskPool &taskPool() { return *m_pool; }
    // Loads groups and projects from the store in their order (start-up, and headless use).
    void loadProjects();

    // The editor of the project's settings file, made on first use and kept; every edit of
    // that file from the windows goes through it.
    SettingsEditor &settingsEditor(model::Project *project);

    // The project's build (Build Project), made on first use and kept, running or not.
    ProjectBuild &projectBuild(model::Project *project);

    // The save command: commit pending edits, save, show a failure.
    bool saveAction();

    enum class TerminateReply { TerminateNow, TerminateCancel };
    TerminateReply applicationShouldTerminate();

    // Runs the event loop until the background steps of added projects and the settings
    // edits are done.
    void waitForBackgroundWork();

    void modifiedPathInProject(const QString &path, model::Project *project) override;
    void modifiedPathsInProject(const QStringList &paths, model::Project *project) override;

private:
    void willSave(store::ManagedObject &object);

    // Declared first so that the tool workers outlive every run that may use them.
    tools::WarmTools::Installation m_warmTools;
    UserInterface *m_ui;
    UserInterface m_noWindows;
    store::ProjectMigrationPolicy m_migrationPolicy;
    std::unique_ptr<store::PersistentStoreCoordinator> m_coordinator;
    std::unique_ptr<store::ManagedObjectContext> m_context;
    std::unique_ptr<processing::TaskPool> m_pool;
    std::unique_ptr<ProjectList> m_list;
    std::unique_ptr<WatchCoordinator> m_watch;
    std::unique_ptr<PreviewManager> m_previews;
    std::map<QString, std::unique_ptr<SettingsEditor>> m_editors; // by project uuid
    std::map<QString, std::unique_ptr<ProjectBuild>> m_builds;    // by project uuid
    bool m_coordinatorTried = false;
    bool m_contextTried = false;
};

} // namespace mirevale::shell
