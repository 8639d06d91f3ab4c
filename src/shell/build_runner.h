#pragma once

#include "model/project.h"
#include "model/settings.h"
#include "processing/processor.h"
#include "processing/severity.h"

#include <QString>
#include <QStringList>

#include <QObject>

#include <functional>
#include <memory>

namespace mirevale::processing {
class TaskPool;
}

namespace mirevale::shell {

// Runs the processors of many records of one project side by side, as a build does. Every
// task reads its own Settings from the project's settings file, so that no Settings (nor its
// lazy caches) is ever shared between threads; the tasks take the next record from one list
// until it is done. Main thread; run() serves the event loop while it waits, since the
// passes save the store through the main thread.
class BuildRunner {
public:
    // Folders whose files a build of the whole project leaves alone: the packages a package
    // manager installed, which their own authors build.
    static const QStringList &dependencyFolders(); // node_modules, bower_components
    static bool isInDependencyFolder(const QString &path);

    // The records a build of the whole project processes: every record that is not ignored,
    // in path order, without those inside dependency folders unless `includeDependencies`.
    static QStringList targetsOfProject(const model::Settings &settings, bool includeDependencies);

    // The records that a change of `path` rebuilds, as change routing picks them: its
    // importers at the top of their chains, or the record itself. Empty with `problem` set
    // when there are none; `isRecord` is false when `path` is no record of the project.
    struct PathTargets {
        QStringList targets;
        bool isRecord = false;
        QString problem;
    };
    static PathTargets targetsOfPath(const model::Settings &settings, const QString &path);

    // What a build reads before it plans: the tools its records need warmed up, the folder
    // scanned so that new files are built too, and the outputs marked. The settings file is
    // not rewritten (it may be the user's own, written by hand). Any thread.
    static void prepareSettings(model::Settings &settings);

    // `environment` goes to every pass, with the task's cancellation put in.
    BuildRunner(processing::TaskPool &pool, processing::ProcessingEnvironment environment);

    // How many tasks run at once; the pool's width by default.
    void setTaskCount(int count) { m_taskCount = count; }
    // Called on the main thread after each record, with how many are done.
    void setProgress(std::function<void(int done, int total)> progress)
    {
        m_progress = std::move(progress);
    }
    // Called on the main thread when a task takes the record at `path`.
    void setStarted(std::function<void(const QString &path)> started)
    {
        m_started = std::move(started);
    }

    // A pass over the whole project rather than one record (the error records of files that
    // have none), run once, by one task on its own freshly scanned settings.
    using ProjectPass = std::function<processing::Severity(
        model::Settings &, const processing::ProcessingEnvironment &)>;
    void setProjectPass(ProjectPass pass) { m_projectPass = std::move(pass); }

    struct Outcome {
        processing::Severity worst = processing::SeverityNone;
        int compiled = 0; // records whose runs all succeeded
        int warned = 0;   // with warnings
        int failed = 0;   // with an error
    };

    // Processes the records at `paths` (project-relative) and returns how they went.
    // `settingsWritten` says that the settings file holds the records (after the build's
    // rescan-and-write); when it does not (a file that may not be written), every task scans
    // the folder for itself. Blocks until every pass is done.
    Outcome run(const model::ProjectHandle &project, const QStringList &paths,
                bool settingsWritten);
    // The same in the background: returns at once; `finished` is called on the main thread
    // when every pass is done (unless the runner is gone by then).
    void start(const model::ProjectHandle &project, const QStringList &paths, bool settingsWritten,
               std::function<void(const Outcome &)> finished);
    // Stops the build started last: no further record starts and a running tool is killed,
    // its output untouched. `finished` still follows.
    void cancel() { m_cancellation.cancel(); }

    // "6 compiled, 1 with warnings, 2 failed in 2.1 s"
    static QString summaryLine(const Outcome &outcome, qint64 milliseconds);

private:
    processing::TaskPool &m_pool;
    processing::ProcessingEnvironment m_environment;
    int m_taskCount = 0;
    std::function<void(int, int)> m_progress;
    std::function<void(const QString &)> m_started;
    ProjectPass m_projectPass;
    tools::CancellationToken m_cancellation;
    // Guards the callbacks of the tasks, which may outlive the runner.
    std::unique_ptr<QObject> m_guard = std::make_unique<QObject>();
};

} // namespace mirevale::shell
