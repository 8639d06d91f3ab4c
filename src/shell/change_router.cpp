/*
 * Turns changed paths into rebuilds and one browser refresh per routing. modifiedPathsInProject()
 * records a routing on the main thread and has plan() run on the pool; planned() then submits one
 * run per target, and each run reports back through runDone() and targetDone() until the routing's
 * count reaches zero and complete() refreshes the browsers and emits the result. The maps of
 * routings and outputs are touched on the main thread only, without locks; pool work carries
 * copies and an id or key to find its entry again. Epochs tell complete() whether the project
 * pointer may still be used.
 */
#include "shell/change_router.h"

#include "shell/build_runner.h"

#include "model/file_record.h"
#include "model/identifiers.h"
#include "model/processor_registry.h"
#include "model/settings.h"
#include "model/user_defaults.h"
#include "processing/browser/browser_reload.h"
#include "processing/task_pool.h"
#include "store/managed_object_context.h"
#include "threads/main_thread.h"

#include <malloc.h>

#include <QDebug>
#include <QSet>

namespace mirevale::shell {

using threads::postToMain;

namespace {

using processing::BrowserReload;

// Types whose records are rebuilt through the files that import them.
bool rebuildsThroughImporters(const QString &type)
{
    // A type without a registered kind answers false, so its record is planned as a file of its
    // own.
    const model::FileKind *kind = model::fileKind(type);
    return kind && !kind->perFileCompiler;
}

// A page reload wins over a stylesheet refresh, which wins over none.
processing::ReloadMode strongerReload(processing::ReloadMode current, processing::ReloadMode wanted)
{
    if (current == processing::ReloadPages || wanted == processing::ReloadPages)
        return processing::ReloadPages;
    return std::max(current, wanted);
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
    // Falling back to the built-in object keeps the pointer non-null, so callers use it unchecked.
    m_windows = ui ? ui : &m_noWindows;
}

void ChangeRouter::setProcessingEnvironment(const processing::ProcessingEnvironment &environment)
{
    m_environment = environment;
}

void ChangeRouter::forgetProject(model::Project *project)
{
    // Dropping the epoch is enough: routings under way keep their old number, which isKnown() no
    // longer matches.
    m_epochs.remove(project);
}

void ChangeRouter::stop()
{
    // Only a flag, read by planned() and runDone(). Runs already handed to the pool are not
    // cancelled here, and their routings still complete.
    m_stopped = true;
}

processing::TaskPool &ChangeRouter::pool()
{
    // Created on first use, so a pool set before the first change means none is made here.
    if (!m_pool) {
        m_ownPool = std::make_unique<processing::TaskPool>();
        m_pool = m_ownPool.get();
    }
    return *m_pool;
}

bool ChangeRouter::isKnown(model::Project *project, quint64 epoch) const
{
    // A missing project yields 0, which no routing carries because epochs start at 1. If project 1
    // is forgotten and a new one at the same address gets epoch 2, a late routing with epoch 1
    // does not match.
    return m_epochs.value(project) == epoch;
}

int ChangeRouter::runningRuns() const
{
    // An entry exists exactly while its output has a run handed to the pool and not yet reported,
    // so the size is the count.
    return int(m_outputs.size());
}

int ChangeRouter::waitingRuns() const
{
    int waiting = 0;
    for (const Output &output : m_outputs)
        waiting += output.waiting ? 1 : 0;
    return waiting;
}

void ChangeRouter::modifiedPathInProject(const QString &path, model::Project *project)
{
    modifiedPathsInProject(QStringList{path}, project);
}

void ChangeRouter::modifiedPathsInProject(const QStringList &paths, model::Project *project)
{
    if (!project)
        return;
    QStringList changed;
    for (const QString &path : paths) {
        // The settings file is handled on the spot and starts no routing; if it is the only
        // change, routingFinished is not emitted.
        if (path != model::Settings::settingsFileName()) {
            if (!changed.contains(path))
                changed.append(path);
            continue;
        }
        Q_EMIT settingsFileChanged(project);
        if (ProjectWindowHook *window = m_windows->windowControllerForProject(project, false))
            window->didRefreshSettings();
    }
    if (changed.isEmpty())
        return;

    // The pool gets this handle instead of the project pointer, which may be gone by the time the
    // plan is made.
    const model::ProjectHandle handle = project->handle();
    if (!handle.isValid())
        return;
    auto epoch = m_epochs.value(project);
    if (epoch == 0) {
        epoch = m_nextEpoch++;
        m_epochs.insert(project, epoch);
    }
    ++m_pending;
    const quint64 id = m_nextRouting++;
    // Stored before the pool work starts, since planned() finds the routing by this id and drops a
    // plan without one.
    m_routings[id] = Routing{project, handle, epoch, changed, {}, 0};
    QPointer<ChangeRouter> guard(this);
    pool().start([handle, changed, guard, id](const tools::CancellationToken &) {
        Plan decided = plan(handle, changed);
        // With nothing to run, the records read for the plan go now, and the pages they
        // took go back to the system: a big project's are tens of megabytes.
        if (decided.targets.isEmpty()) {
            decided.settings.reset();
            ::malloc_trim(0);
        }
        postToMain(guard, [id, decided = std::move(decided)](ChangeRouter *router) mutable {
            router->planned(id, std::move(decided));
        });
    });
}

ChangeRouter::Plan ChangeRouter::plan(const model::ProjectHandle &project, const QStringList &paths)
{
    Plan plan;
    plan.settings = model::Settings::create(project);
    const model::Settings &settings = *plan.settings;
    QSet<QString> planned;
    const auto add = [&](const model::FilePtr &target) {
        // A package installed or updated beside the project is not built, as `build` leaves
        // it alone; a project file that imports from it still is.
        if (planned.contains(target->path()) || BuildRunner::isInDependencyFolder(target->path()))
            return;
        planned.insert(target->path());
        plan.targets.append(target->path());
        // The key is absolute because the map of outputs covers all projects, and two of them may
        // use the same relative path. A record without an output is serialised on its own path.
        plan.keys.append(
            project.absolutePath(target->hasOutput() ? *target->outputPath() : target->path()));
    };
    // Filled at most once per plan, and only when a changed path without a record needs it.
    std::optional<QSet<QString>> outputs;

    for (const QString &path : paths) {
        const model::FilePtr file = settings.fileAtPath(path);
        const std::optional<QString> type = model::File::fileTypeForPath(path);
        // The stylesheet-or-page decision is made on the changed file's type, not the
        // target's.
        const processing::ReloadMode reload = type && model::isStylesheetType(*type)
                                                  ? processing::ReloadStylesheets
                                                  : processing::ReloadPages;
        if (file) {
            if (type && rebuildsThroughImporters(*type) && !file->imported().isEmpty()) {
                // A module is built on its own too, before what imports it.
                const model::FileKind *kind = model::fileKind(*type);
                QList<model::FilePtr> targets = file->targetFiles();
                if (kind && kind->importsModules)
                    targets.prepend(settings.fileAtPath(path));
                for (const model::FilePtr &target : std::as_const(targets)) {
                    if (target->isIgnored())
                        continue;
                    add(target);
                    // Checked even when add() declined the target: one inside a dependency folder
                    // is not built, yet its page is still refreshed.
                    if (BrowserReload::canRefreshBrowser(*target)) {
                        plan.mode = strongerReload(plan.mode, reload);
                        plan.served.append(servedPath(*target));
                    }
                }
            } else if (file->isIgnored()) {
                // A record's output refreshes with the run that writes it; a file built
                // elsewhere (a vendored library) refreshes when it is saved.
                if ((!file->isOutput() || file->isBuilt()) &&
                    BrowserReload::canRefreshBrowser(*file)) {
                    plan.mode = strongerReload(plan.mode, reload);
                    plan.served.append(file->path());
                }
            } else {
                add(file);
                if (BrowserReload::canRefreshBrowser(*file)) {
                    plan.mode = strongerReload(plan.mode, reload);
                    plan.served.append(servedPath(*file));
                }
            }
            continue;
        }

        if (!BrowserReload::canRefreshBrowserForExtension(BrowserReload::pathExtension(path)))
            continue;
        if (!outputs) {
            outputs.emplace();
            for (const model::FilePtr &record : settings.files()) {
                if (record->hasOutput())
                    outputs->insert(*record->outputPath());
            }
        }
        // A file that some record writes is skipped, because the routing of its source already
        // refreshes for it; otherwise one save would refresh the pages twice.
        if (!outputs->contains(path)) {
            plan.mode = strongerReload(plan.mode, reload);
            plan.served.append(path);
        }
    }
    return plan;
}

void ChangeRouter::planned(quint64 id, Plan plan)
{
    const auto found = m_routings.find(id);
    if (found == m_routings.end())
        return;
    Routing &routing = found->second;
    routing.outcome.mode = plan.mode;
    // Several changed files can lead to the same target, each adding its served path.
    plan.served.removeDuplicates();
    routing.outcome.paths = plan.served;
    // With its targets gone the routing completes at the end of this method, still with its
    // browser refresh.
    if (m_stopped)
        plan.targets.clear();
    // Set before the first submit(), so that the count covers all targets before any run can take
    // one off.
    routing.outstanding = int(plan.targets.size());

    processing::ProcessingEnvironment environment = m_environment;
    if (!environment.mainContext)
        environment.mainContext = store::ManagedObjectContext::mainContext();
    const model::ProjectHandle handle = routing.handle;
    // Goes to the first run that starts, so no two runs share a Settings. If the output of target
    // A is busy, A waits without it, B starts with it, and C finds it empty and reads its own.
    std::shared_ptr<model::Settings> lent = std::move(plan.settings);
    for (qsizetype i = 0; i < plan.targets.size(); ++i) {
        Run run{handle, plan.targets.at(i), m_process, environment, lent};
        if (submit(plan.keys.at(i), std::move(run), id))
            lent.reset();
    }
    // Without targets no run will ever call targetDone(), so the routing has to be completed here.
    if (routing.outstanding == 0)
        complete(id);
}

bool ChangeRouter::submit(const QString &key, Run run, quint64 routing)
{
    const auto found = m_outputs.find(key);
    if (found == m_outputs.end()) {
        // One entry per key is what keeps runs of an output apart: it goes in before the start and
        // stays until runDone() finds nothing waiting.
        m_outputs.insert(key, Output{{routing}, std::nullopt, {}});
        start(key, std::move(run));
        return true;
    }
    // The run under way may have read the sources before this change: one more run follows
    // it, shared by every routing that asks meanwhile, and reads the settings afresh.
    run.settings.reset();
    found->waiting = std::move(run);
    // While routing 1's run is under way, requests from routings 2 and 3 leave {2, 3} here and one
    // waiting run that answers both.
    found->waitingFor.append(routing);
    return false;
}

void ChangeRouter::start(const QString &key, Run run)
{
    QPointer<ChangeRouter> guard(this);
    pool().start(
        [key, guard, run = std::move(run)](const tools::CancellationToken &cancellation) mutable {
            const processing::Severity severity = runTarget(run, cancellation);
            // Released before the trim, which can only give back memory that is already free.
            run.settings.reset();
            ::malloc_trim(0);
            postToMain(guard,
                       [key, severity](ChangeRouter *router) { router->runDone(key, severity); });
        });
}

processing::Severity ChangeRouter::runTarget(Run &run, const tools::CancellationToken &cancellation)
{
    // Quitting: nothing starts any more.
    if (cancellation.isCancelled())
        return processing::SeverityNone;
    run.environment.cancellation = cancellation;
    // Empty for a run that waited or was not lent the plan's settings; reading now picks up the
    // sources and records as they are at this moment.
    if (!run.settings)
        run.settings = model::Settings::create(run.project);
    const model::FilePtr file = run.settings->fileAtPath(run.target);
    // Gone or ignored since the plan was made.
    if (!file || file->isIgnored())
        return processing::SeverityNone;
    // Comes before the store check, so a replaced process function also works without a store.
    if (run.process)
        return run.process(*file, run.environment);
    // Without a store there is nowhere to keep the run's records.
    if (!run.environment.mainContext) {
        qWarning("No store: %s is not processed", qUtf8Printable(run.target));
        return processing::SeverityNone;
    }
    return processing::process(*file, run.environment);
}

void ChangeRouter::runDone(const QString &key, processing::Severity severity)
{
    const auto found = m_outputs.find(key);
    if (found == m_outputs.end())
        return;
    // Only these routings are answered by the run that just ended. With {1} running and {2, 3}
    // waiting, 1 is told now, while 2 and 3 become the running list and are told after the next
    // run.
    const QList<quint64> served = std::exchange(found->running, {});
    QList<quint64> dropped;
    if (found->waiting && !m_stopped) {
        Run next = std::move(*found->waiting);
        found->waiting.reset();
        found->running = std::exchange(found->waitingFor, {});
        start(key, std::move(next));
    } else {
        // Empty unless the router is stopping; then the waiting routings are answered without a
        // run, so that they still complete.
        dropped = found->waitingFor;
        m_outputs.erase(found);
    }
    // Told only once the map is settled, because completing a routing calls windows and signal
    // handlers that may bring in new changes.
    for (const quint64 routing : served)
        targetDone(routing, severity);
    for (const quint64 routing : dropped)
        targetDone(routing, processing::SeverityNone);
}

void ChangeRouter::targetDone(quint64 id, processing::Severity severity)
{
    const auto found = m_routings.find(id);
    if (found == m_routings.end())
        return;
    Routing &routing = found->second;
    routing.outcome.severity = processing::combine(routing.outcome.severity, severity);
    // Three targets take three calls, in whatever order the runs end; the last one completes the
    // routing.
    if (--routing.outstanding == 0)
        complete(id);
}

void ChangeRouter::complete(quint64 id)
{
    const auto found = m_routings.find(id);
    if (found == m_routings.end())
        return;
    // Moved out and erased before anything outside is called, so a handler that routes new changes
    // finds neither this entry nor its pending count.
    const Routing routing = std::move(found->second);
    m_routings.erase(found);
    --m_pending;
    const Outcome &outcome = routing.outcome;
    // Starts the refresh and returns at once.
    if (m_refreshBrowser)
        m_refreshBrowser(outcome.mode);
    else
        m_browsers.refresh(outcome.mode, outcome.paths, routing.handle.path());

    // The project may have been forgotten while the passes ran on the pool.
    model::Project *project = routing.project;
    // Until this check passes, the pointer serves only as a lookup key and is not dereferenced;
    // listeners get nullptr for a forgotten project.
    if (!isKnown(project, routing.epoch)) {
        Q_EMIT routingFinished(nullptr, routing.paths, outcome.mode, outcome.severity);
        return;
    }
    // When nothing was processed the logs are left alone. They come to the front only for a result
    // worse than success and with the user's setting on; otherwise they are refreshed only if
    // shown.
    if (outcome.severity != processing::SeverityNone) {
        const bool forward =
            outcome.severity > processing::SeveritySuccess &&
            model::UserDefaults().boolValue(QLatin1String(model::UserDefaults::ShowLogs));
        m_windows->showLogsOfProject(project, forward ? ShowLogs::BringForward : ShowLogs::IfShown);
    }
    Q_EMIT routingFinished(project, routing.paths, outcome.mode, outcome.severity);
}

} // namespace mirevale::shell
