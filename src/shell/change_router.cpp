#include "shell/change_router.h"

#include "model/file_record.h"
#include "model/identifiers.h"
#include "model/settings.h"
#include "model/user_defaults.h"
#include "processing/browser/browser_reload.h"
#include "processing/task_pool.h"
#include "store/managed_object_context.h"
#include "watch/main_thread.h"

#include <QDebug>

namespace mirevale::shell {

using watch::postToMain;

namespace {

using processing::BrowserReload;

// Types whose records are rebuilt through the files that import them.
bool rebuildsThroughImporters(const QString &type)
{
    return type != QLatin1String(model::filetype::Css) && model::fileTypes().contains(type);
}

// What the page loads for a record: its output when it has one.
QString servedPath(const model::File &file)
{
    return file.outputPath().value_or(file.path());
}

} // namespace

ChangeRouter::ChangeRouter(QObject *parent)
    : QObject(parent)
{}

ChangeRouter::~ChangeRouter() = default;

void ChangeRouter::setUserInterface(UserInterface *ui)
{
    m_windows = ui ? ui : &m_noWindows;
}

void ChangeRouter::setProcessingEnvironment(const processing::ProcessingEnvironment &environment)
{
    m_environment = environment;
}

void ChangeRouter::forgetProject(model::Project *project)
{
    m_epochs.remove(project);
}

bool ChangeRouter::isKnown(model::Project *project, quint64 epoch) const
{
    return m_epochs.value(project) == epoch;
}

void ChangeRouter::modifiedPathInProject(const QString &path, model::Project *project)
{
    if (!project)
        return;
    if (path == model::Settings::settingsFileName()) {
        Q_EMIT settingsFileChanged(project);
        if (ProjectWindowHook *window = m_windows->windowControllerForProject(project, false))
            window->didRefreshSettings();
        return;
    }

    const model::ProjectHandle handle = project->handle();
    if (!handle.isValid())
        return;
    auto epoch = m_epochs.value(project);
    if (epoch == 0) {
        epoch = m_nextEpoch++;
        m_epochs.insert(project, epoch);
    }
    ++m_pending;
    const ProcessFunction process = m_process;
    processing::ProcessingEnvironment environment = m_environment;
    if (!environment.mainContext)
        environment.mainContext = store::ManagedObjectContext::mainContext();
    QPointer<ChangeRouter> guard(this);
    if (!m_pool) {
        m_ownPool = std::make_unique<processing::TaskPool>();
        m_pool = m_ownPool.get();
    }
    m_pool->start([=](const tools::CancellationToken &cancellation) {
        processing::ProcessingEnvironment cancellable = environment;
        cancellable.cancellation = cancellation;
        const Outcome outcome = route(handle, path, process, cancellable);
        postToMain(guard,
                   [=](ChangeRouter *router) { router->complete(project, epoch, path, outcome); });
    });
}

ChangeRouter::Outcome ChangeRouter::route(const model::ProjectHandle &project, const QString &path,
                                          const ProcessFunction &process,
                                          const processing::ProcessingEnvironment &environment)
{
    const auto run = [&](model::File &file) {
        if (process)
            return process(file, environment);
        // Without a store there is nowhere to keep the run's records.
        if (!environment.mainContext) {
            qWarning("No store: %s is not processed", qUtf8Printable(file.path()));
            return processing::SeverityNone;
        }
        return processing::process(file, environment);
    };

    const model::Settings settings(project);
    const model::FilePtr file = settings.fileAtPath(path);
    const std::optional<QString> type = model::File::fileTypeForPath(path);
    // The stylesheet-or-page decision is made on the changed file's type, not the target's.
    const int reload = type && model::isStylesheetType(*type) ? processing::ReloadStylesheets
                                                              : processing::ReloadPages;
    Outcome outcome;

    if (file) {
        if (type && rebuildsThroughImporters(*type) && !file->imported().isEmpty()) {
            for (const model::FilePtr &target : file->targetFiles()) {
                if (target->isIgnored())
                    continue;
                outcome.severity = processing::combine(outcome.severity, run(*target));
                if (BrowserReload::canRefreshBrowser(*target)) {
                    if (outcome.mode != processing::ReloadPages)
                        outcome.mode = reload;
                    outcome.paths << servedPath(*target);
                }
            }
        } else if (file->isIgnored()) {
            if (!file->isOutput() && BrowserReload::canRefreshBrowser(*file)) {
                outcome.mode = reload;
                outcome.paths << file->path();
            }
        } else {
            outcome.severity = run(*file);
            if (BrowserReload::canRefreshBrowser(*file)) {
                outcome.mode = reload;
                outcome.paths << servedPath(*file);
            }
        }
        return outcome;
    }

    if (!BrowserReload::canRefreshBrowserForExtension(BrowserReload::pathExtension(path)))
        return outcome;
    for (const model::FilePtr &record : settings.files()) {
        if (record->outputPath() == path)
            return outcome;
    }
    outcome.mode = reload;
    outcome.paths << path;
    return outcome;
}

void ChangeRouter::complete(model::Project *project, quint64 epoch, const QString &path,
                            const Outcome &outcome)
{
    --m_pending;
    // Starts the refresh and returns at once.
    if (m_refreshBrowser)
        m_refreshBrowser(outcome.mode);
    else
        m_browsers.refresh(outcome.mode, outcome.paths);

    // The project may have been forgotten while the pass ran on the pool.
    if (!isKnown(project, epoch)) {
        Q_EMIT routingFinished(nullptr, path, outcome.mode, outcome.severity);
        return;
    }
    if (outcome.severity != processing::SeverityNone) {
        if (outcome.severity > processing::SeveritySuccess &&
            model::UserDefaults().boolValue(QLatin1String(model::UserDefaults::ShowLogs))) {
            if (ProjectWindowHook *window = m_windows->windowControllerForProject(project, true)) {
                window->showLogs();
                window->showWindow();
            }
            m_windows->activateApplication();
        } else if (ProjectWindowHook *window =
                       m_windows->windowControllerForProject(project, false)) {
            if (window->selectedSegment() == 1)
                window->showLogs();
        }
    }
    Q_EMIT routingFinished(project, path, outcome.mode, outcome.severity);
}

} // namespace mirevale::shell
