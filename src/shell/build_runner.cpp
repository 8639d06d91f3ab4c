/*
 * Plans which records of a project a build processes and runs their processors as tasks on a pool,
 * ending in one Outcome. The static planners read a Settings and yield project-relative paths;
 * start() hands such paths to tasks that claim them one by one through an atomic index, and run()
 * is start() plus an event loop that waits for the callback. The tasks meet only in a
 * reference-counted State, and progress and the final result travel back as queued calls on the
 * runner's guard object. The planners scan nothing themselves, so prepareSettings() belongs before
 * them.
 */
#include "shell/build_runner.h"

#include "model/file_record.h"
#include "model/identifiers.h"
#include "model/processor_registry.h"
#include "processing/task_pool.h"
#include "processing/tools/warm_tools.h"

#include <QEventLoop>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <memory>

namespace mirevale::shell {

namespace {

// A type without a registered kind answers true as well; only a kind with a per-file compiler
// answers false.
bool isRebuiltThroughImporters(const QString &type)
{
    const model::FileKind *kind = model::fileKind(type);
    return !(kind && kind->perFileCompiler);
}

} // namespace

const QStringList &BuildRunner::dependencyFolders()
{
    static const QStringList folders{QStringLiteral("node_modules"),
                                     QStringLiteral("bower_components")};
    return folders;
}

// Whole folder names are compared and the last component, the file's own name, is left out:
// "a/node_modules/b.js" matches on its second component, while "my_node_modules/b.js" does not.
bool BuildRunner::isInDependencyFolder(const QString &path)
{
    const QStringList components = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i + 1 < components.size(); ++i) {
        if (dependencyFolders().contains(components.at(i)))
            return true;
    }
    return false;
}

QStringList BuildRunner::targetsOfProject(const model::Settings &settings, bool includeDependencies)
{
    QStringList targets;
    for (const model::FilePtr &file : settings.files()) {
        if (file->isIgnored())
            continue;
        if (!includeDependencies && isInDependencyFolder(file->path()))
            continue;
        targets.append(file->path());
    }
    return targets;
}

// A file of an importer-built type that nothing imports falls through and is built directly.
// Dependency folders are not consulted here, so naming a file inside one still builds it.
BuildRunner::PathTargets BuildRunner::targetsOfPath(const model::Settings &settings,
                                                    const QString &path)
{
    PathTargets result;
    const model::FilePtr file = settings.fileAtPath(path);
    if (!file) {
        result.problem = QStringLiteral("%1 is not a file of the project").arg(path);
        return result;
    }
    result.isRecord = true;
    const QString type = file->fileType().value_or(QString());
    if (isRebuiltThroughImporters(type) && file->isImported()) {
        for (const model::FilePtr &target : file->targetFiles()) {
            // Import chains can meet at one top file; listing it twice would process it twice,
            // since the tasks take the entries as given.
            if (!target->isIgnored() && !result.targets.contains(target->path()))
                result.targets.append(target->path());
        }
        if (result.targets.isEmpty())
            result.problem =
                QStringLiteral("%1 is imported, but no file at the top of its imports is built")
                    .arg(path);
        return result;
    }
    if (file->isIgnored()) {
        result.problem = QStringLiteral("%1 is ignored; nothing to build").arg(path);
        return result;
    }
    result.targets.append(path);
    return result;
}

BuildRunner::BuildRunner(processing::TaskPool &pool, processing::ProcessingEnvironment environment)
    : m_pool(pool)
    , m_environment(std::move(environment))
{}

BuildRunner::Outcome BuildRunner::run(const model::ProjectHandle &project, const QStringList &paths,
                                      bool settingsWritten)
{
    if (paths.isEmpty() && !m_projectPass)
        return {};
    QEventLoop loop;
    Outcome outcome;
    // quit() does nothing to a loop that is not running yet, so this flag keeps exec() from
    // waiting for a callback that has already come.
    bool ended = false;
    start(project, paths, settingsWritten, [&](const Outcome &result) {
        outcome = result;
        ended = true;
        loop.quit();
    });
    // The main thread saves the store after each run meanwhile.
    if (!ended)
        loop.exec();
    return outcome;
}

void BuildRunner::start(const model::ProjectHandle &project, const QStringList &paths,
                        bool settingsWritten, std::function<void(const Outcome &)> finished)
{
    QPointer<QObject> guard(m_guard.get());
    if (paths.isEmpty() && !m_projectPass) {
        // Queued even with nothing to do, so that `finished` does not run inside start(), just as
        // after a real build.
        QMetaObject::invokeMethod(
            guard.data(), [finished] { finished({}); }, Qt::QueuedConnection);
        return;
    }
    // A new token for each build, so that an earlier cancel() does not stop this one.
    m_cancellation = tools::CancellationToken();

    // Shared by the tasks and the main thread; kept alive by whoever is last.
    struct State {
        QStringList paths;
        std::atomic<qsizetype> next{0};
        std::atomic<int> worst{processing::SeverityNone};
        std::atomic<int> tasksLeft{0};
        std::atomic<bool> projectPassTaken{false};
        std::atomic<int> counts[3] = {0, 0, 0};
        int done = 0; // main thread
    };
    auto state = std::make_shared<State>();
    state->paths = paths;

    int tasks = m_taskCount > 0 ? m_taskCount : QThread::idealThreadCount();
    // At least one task and no more than there are paths: 8 threads and 3 paths give 3 tasks, and
    // a project pass without paths still gets 1.
    tasks = int(std::min<qsizetype>(std::max(tasks, 1), std::max<qsizetype>(paths.size(), 1)));
    // Set before the first task starts; otherwise a quick task could bring the count to zero while
    // others are still to come.
    state->tasksLeft = tasks;

    const int total = int(paths.size());
    const auto reportOne = [state, total, progress = m_progress] {
        ++state->done;
        if (progress)
            progress(state->done, total);
    };
    const auto ended = [state, finished] {
        Outcome outcome;
        outcome.worst = processing::Severity(state->worst.load());
        outcome.compiled = state->counts[0];
        outcome.warned = state->counts[1];
        outcome.failed = state->counts[2];
        finished(outcome);
    };
    for (int task = 0; task < tasks; ++task) {
        // Everything is captured by value because a task may outlive the runner; setters called
        // later do not reach a build under way.
        m_pool.start([state, project, settingsWritten, environment = m_environment, guard,
                      projectPass = m_projectPass, reportOne, ended, started = m_started,
                      own = m_cancellation](const tools::CancellationToken &cancellation) {
            // This task's own settings: nothing of them is seen by another thread.
            model::Settings settings(project);
            // The first task to swap the flag sees false and takes the pass; the rest see true.
            // Without a pass the flag is not touched.
            const bool runsProjectPass = projectPass && !state->projectPassTaken.exchange(true);
            if (!settingsWritten || runsProjectPass)
                settings.refreshFiles();
            processing::ProcessingEnvironment pass = environment;
            pass.cancellation = own.linkedTo(cancellation);
            if (runsProjectPass && !pass.cancellation.isCancelled()) {
                const int result = projectPass(settings, pass);
                int previous = state->worst.load();
                // An atomic maximum: a failed exchange reloads `previous`, so if another task
                // stored 1 while this one wanted to replace 0 with 2, the loop compares 2 with 1
                // and tries again. The project pass raises `worst` but none of the three counts.
                while (result > previous && !state->worst.compare_exchange_weak(previous, result)) {
                }
            }
            // The increment returns the old value, so no two tasks get the same index. With 2
            // paths and 2 tasks, the claims 0 and 1 do work and the claims 2 and 3 end the loops.
            for (qsizetype index = state->next++; index < state->paths.size();
                 index = state->next++) {
                if (pass.cancellation.isCancelled())
                    break;
                const QString &path = state->paths.at(index);
                if (started)
                    QMetaObject::invokeMethod(
                        guard.data(), [started, path] { started(path); }, Qt::QueuedConnection);
                const model::FilePtr file = settings.fileAtPath(path);
                if (file) {
                    const int result = processing::process(*file, pass);
                    int previous = state->worst.load();
                    while (result > previous &&
                           !state->worst.compare_exchange_weak(previous, result)) {
                    }
                    // A result below success, where nothing ran, enters no count. The path is
                    // still reported as done below, as is one without a record.
                    if (result >= processing::SeveritySuccess)
                        ++state->counts[std::min(result, int(processing::SeverityError))];
                }
                QMetaObject::invokeMethod(guard.data(), reportOne, Qt::QueuedConnection);
            }
            // Each task queues its progress calls before it counts itself out, so the last one out
            // queues the result behind all of them, when no task writes to the counts any more.
            if (--state->tasksLeft == 0)
                QMetaObject::invokeMethod(guard.data(), ended, Qt::QueuedConnection);
        });
    }
}

void BuildRunner::prepareSettings(model::Settings &settings)
{
    // The compilers start while the folder is scanned: the records already name the types.
    if (const std::shared_ptr<tools::WarmTools> warm = tools::WarmTools::installed()) {
        // Collected before the scan, so a type that only the scan discovers is not warmed up here.
        QStringList types;
        for (const model::FilePtr &file : settings.files()) {
            if (const std::optional<QString> &type = file->fileType();
                type && !types.contains(*type))
                types.append(*type);
        }
        warm->warmUp(tools::WarmTools::toolsFor(types, tools::WarmTools::chosenTools(settings)));
    }
    // The scan comes first so that the marking of outputs also sees the files it has just added.
    settings.refreshFiles();
    settings.ignoreOutputFiles();
}

QString BuildRunner::summaryLine(const Outcome &outcome, qint64 milliseconds)
{
    // The compiled count is shown even at zero, the others only when they occur: one failure in
    // 340 ms reads "0 compiled, 1 failed in 0.3 s".
    QStringList parts{QStringLiteral("%1 compiled").arg(outcome.compiled)};
    if (outcome.warned > 0)
        parts.append(QStringLiteral("%1 with warnings").arg(outcome.warned));
    if (outcome.failed > 0)
        parts.append(QStringLiteral("%1 failed").arg(outcome.failed));
    return parts.join(QStringLiteral(", ")) +
           QStringLiteral(" in %1 s").arg(double(milliseconds) / 1000.0, 0, 'f', 1);
}

} // namespace mirevale::shell
