/*
 * Ties the store, the project list, the file watcher and the builds to the life of the
 * application. Launching loads the projects, turns watching on, then monitors and rescans each
 * project, while changed paths reported by a project go on to the watcher's router. The store is
 * opened lazily: the list asks for the context, which asks for the coordinator, which makes the
 * data folder if needed. Each save passes through a hook that starts or stops monitoring as
 * projects are added or deleted. Quitting stops the watcher before it decides about unsaved
 * changes.
 */
#include "shell/app_delegate.h"

#include "model/identity.h"
#include "model/user_defaults.h"
#include "store/project_record.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace mirevale::shell {

using model::UserDefaults;

// The list gets a function rather than a context, so constructing the delegate does not by itself
// open the store or show an error about it. Without a user interface, m_ui points at the member
// m_noWindows, so the rest of the code can call it without a null check.
AppDelegate::AppDelegate(UserInterface *ui)
    : m_ui(ui ? ui : &m_noWindows)
    , m_pool(std::make_unique<processing::TaskPool>())
    , m_list(std::make_unique<ProjectList>([this] { return managedObjectContext(); }, m_ui, this))
    , m_watch(std::make_unique<WatchCoordinator>(*m_pool))
{
    m_watch->router().setUserInterface(m_ui);
    // Set here and not in the initializer list because the watcher is constructed after the list.
    // The call goes through m_watch at the time of each refresh.
    m_list->setRefresher([this](model::Project *project) { m_watch->refreshFiles(project); });
}

PreviewManager &AppDelegate::previews()
{
    // The manager is handed a refresher that belongs to the router inside m_watch, which is why
    // the destructor drops the previews before the watcher.
    if (!m_previews)
        m_previews = std::make_unique<PreviewManager>(*managedObjectContext(),
                                                      m_watch->router().browserRefresher());
    return *m_previews;
}

AppDelegate::~AppDelegate()
{
    // Users go before what they use: builds hold the pool and the context, previews hold the
    // context and the router's refresher, and the watcher holds the pool. Changing this order
    // would leave references to destroyed objects.
    m_builds.clear();
    m_previews.reset();
    m_watch.reset(); // waits for routings that write through the context
    m_list.reset();
    m_pool.reset();
    // The main context is a static pointer, so it is cleared only while it still names this
    // delegate's context; one set by someone else stays.
    if (store::ManagedObjectContext::mainContext() == m_context.get())
        store::ManagedObjectContext::setMainContext(nullptr);
    // The context was built on the coordinator and so must go first.
    m_context.reset();
    m_coordinator.reset();
}

QString AppDelegate::applicationFilesDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/com.ondrik.mirevale");
}

void AppDelegate::applicationWillFinishLaunching()
{
    UserDefaults defaults;
    // An existing id is kept, so it stays the same from one launch to the next.
    if (defaults.value(QLatin1String(UserDefaults::AppId)).toString().isEmpty()) {
        defaults.setValue(QLatin1String(UserDefaults::AppId), model::newUuidString());
        defaults.sync();
    }
}

void AppDelegate::applicationDidFinishLaunching()
{
    // The defaults are registered by UserDefaults itself and need no writing.
    migrateData();
    loadProjects();
    m_watch->setWatching(true);
    for (store::Project *record : m_list->projects()) {
        model::Project *project = m_list->modelProject(record);
        project->setDelegate(this);
        m_watch->startMonitoring(project);
        m_list->refreshFiles(project);
    }
}

void AppDelegate::migrateData(int runningBuild)
{
    UserDefaults defaults;
    const QVariant stored = defaults.value(QLatin1String(UserDefaults::Version));
    // With build 1 running, a missing value or a stored 0 becomes 1, while a stored 1 or 3 is left
    // alone. Text that is not a number reads as 0 and is replaced.
    if (!stored.isValid() || stored.toInt() < runningBuild)
        defaults.setValue(QLatin1String(UserDefaults::Version), runningBuild);
    defaults.sync();
}

store::PersistentStoreCoordinator *AppDelegate::persistentStoreCoordinator()
{
    // The flag tells "not tried yet" from "tried and failed": after a failure, later calls return
    // nullptr without showing the error again.
    if (m_coordinator || m_coordinatorTried)
        return m_coordinator.get();
    m_coordinatorTried = true;

    const QString folder = applicationFilesDirectory();
    const QByteArray native = QFile::encodeName(folder);
    struct stat status {};
    if (::stat(native.constData(), &status) != 0) {
        // Copied at once, since later calls may overwrite errno. Only ENOENT leads on to creating
        // the folder; a permission error, for instance, is reported instead.
        const int problem = errno;
        if (problem != ENOENT) {
            m_ui->presentError(
                {QLatin1String(store::FileErrorDomain), store::FileReadUnknown,
                 QStringLiteral("The folder \"%1\" could not be examined.").arg(folder),
                 QString::fromLocal8Bit(std::strerror(problem))});
            return nullptr;
        }
        std::error_code failure;
        // Creates missing parent folders too, and reports failure through the error code instead
        // of throwing.
        std::filesystem::create_directories(std::filesystem::path(native.toStdString()), failure);
        if (failure) {
            m_ui->presentError(
                {QLatin1String(store::FileErrorDomain), store::FileWriteUnknown,
                 QStringLiteral("The folder \"%1\" could not be created.").arg(folder),
                 QString::fromStdString(failure.message())});
            return nullptr;
        }
    } else if (!S_ISDIR(status.st_mode)) {
        m_ui->presentError(
            {QLatin1String(store::AppErrorDomain),
             store::ExpectedFolderFoundFile,
             QStringLiteral("Expected a folder to store application data, found a file (%1).")
                 .arg(folder),
             {}});
        return nullptr;
    }

    // Kept in a local until the store has been added, so m_coordinator never holds a coordinator
    // whose store failed to open.
    auto coordinator = std::make_unique<store::PersistentStoreCoordinator>();
    store::StoreOptions options;
    options.migrateAutomatically = true;
    options.migrationPolicy = &m_migrationPolicy;
    store::StoreError error;
    if (!coordinator->addPersistentStore(QDir(folder).filePath(QLatin1String(StoreFileName)),
                                         options, &error)) {
        m_ui->presentError(error);
        return nullptr;
    }
    m_coordinator = std::move(coordinator);
    return m_coordinator.get();
}

store::ManagedObjectContext *AppDelegate::managedObjectContext()
{
    if (m_context || m_contextTried)
        return m_context.get();
    // Set before the attempt, so that a call arriving while an error is being shown gets nullptr
    // instead of starting a second attempt.
    m_contextTried = true;
    store::PersistentStoreCoordinator *coordinator = persistentStoreCoordinator();
    if (!coordinator) {
        m_ui->presentError({QLatin1String(store::AppErrorDomain), store::FailedToInitializeStore,
                            QStringLiteral("Failed to initialize the store"),
                            QStringLiteral("There was an error building up the data file.")});
        return nullptr;
    }
    m_context = std::make_unique<store::ManagedObjectContext>(coordinator);
    m_context->setWillSaveHook([this](store::ManagedObject &object) { willSave(object); });
    store::ManagedObjectContext::setMainContext(m_context.get());
    return m_context.get();
}

void AppDelegate::loadProjects()
{
    m_list->load();
}

// Runs for each object the context is about to save; anything but a project record is ignored.
// Projects inserted before watching is on are skipped, as applicationDidFinishLaunching starts
// those in the list itself.
void AppDelegate::willSave(store::ManagedObject &object)
{
    auto *record = dynamic_cast<store::Project *>(&object);
    if (!record)
        return;
    if (record->isDeleted()) {
        if (m_previews)
            m_previews->stop(record);
        m_watch->stopMonitoring(m_list->modelProject(record));
    } else if (record->isInserted() && m_watch->isWatching()) {
        // Started once the save went through: a failed save leaves no project to watch.
        const QString uuid = record->uuid();
        // Captures the uuid and looks the record up again, since the record may be gone by the
        // time the event loop gets here. With m_watch as the timer's context, the call is dropped
        // if the watcher is destroyed first.
        QTimer::singleShot(0, m_watch.get(), [this, uuid] {
            if (store::Project *saved = m_list->projectWithUuid(uuid))
                m_watch->startMonitoring(m_list->modelProject(saved));
        });
    }
}

bool AppDelegate::saveAction()
{
    // A failed commit is only logged here and the save goes on; applicationShouldTerminate cancels
    // quitting in the same case.
    if (!m_ui->commitEditing())
        qWarning().noquote() << "AppDelegate:saveAction: unable to commit editing before saving";
    store::ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return false;
    store::StoreError error;
    if (!context->save(&error)) {
        m_ui->presentError(error);
        return false;
    }
    return true;
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    m_watch->stopAll();
    // Reads the member instead of calling managedObjectContext(), so quitting never opens a store
    // just to find nothing to save.
    if (!m_context)
        return TerminateReply::TerminateNow;
    if (!m_ui->commitEditing()) {
        qWarning().noquote()
            << "AppDelegate:applicationShouldTerminate: unable to commit editing to terminate";
        return TerminateReply::TerminateCancel;
    }
    if (!m_context->hasChanges())
        return TerminateReply::TerminateNow;
    store::StoreError error;
    if (m_context->save(&error))
        return TerminateReply::TerminateNow;
    // A true result from presentError cancels quitting; only on false is the user asked whether to
    // quit without saving.
    if (m_ui->presentError(error))
        return TerminateReply::TerminateCancel;
    return m_ui->confirmQuitAfterFailedSave() ? TerminateReply::TerminateNow
                                              : TerminateReply::TerminateCancel;
}

SettingsEditor &AppDelegate::settingsEditor(model::Project *project)
{
    // The lookup inserts an empty entry for a new uuid, which is then filled through the
    // reference. A kept editor is pointed at the handle of the project passed now, so callers may
    // come with a different model object of the same uuid.
    std::unique_ptr<SettingsEditor> &editor = m_editors[project->uuid()];
    if (!editor)
        editor = std::make_unique<SettingsEditor>(project->handle(), m_pool.get());
    else
        editor->setProject(project->handle());
    return *editor;
}

ProjectBuild &AppDelegate::projectBuild(model::Project *project)
{
    std::unique_ptr<ProjectBuild> &build = m_builds[project->uuid()];
    if (!build)
        build = std::make_unique<ProjectBuild>(*m_pool, managedObjectContext(), project->handle());
    else
        build->setProject(project->handle());
    return *build;
}

// Polls every 10 ms in a nested event loop, so events are still delivered while waiting. Work that
// ends after 23 ms is noticed at about the 30 ms tick.
void AppDelegate::waitForBackgroundWork()
{
    const auto busy = [this] {
        if (m_list->pendingBackgroundWork() > 0)
            return true;
        for (const auto &entry : m_editors) {
            if (entry.second->pendingEdits() > 0)
                return true;
        }
        for (const auto &entry : m_builds) {
            if (entry.second->isRunning())
                return true;
        }
        return false;
    };
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&busy, &loop] {
        if (!busy())
            loop.quit();
    });
    poll.start(10);
    // Checked once up front, so that the loop is not entered when nothing is pending.
    if (busy())
        loop.exec();
}

void AppDelegate::modifiedPathInProject(const QString &path, model::Project *project)
{
    m_watch->router().modifiedPathInProject(path, project);
}

void AppDelegate::modifiedPathsInProject(const QStringList &paths, model::Project *project)
{
    m_watch->router().modifiedPathsInProject(paths, project);
}

} // namespace mirevale::shell
