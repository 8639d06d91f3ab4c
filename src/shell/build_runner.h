#pragma once

#include "model/project.h"
#include "model/settings.h"
#include "processing/processor.h"
#include "processing/severity.h"

#include <QString>
#include <QStringList>

#include <functional>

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

    // `environment` goes to every pass, with the task's cancellation put in.
    BuildRunner(processing::TaskPool &pool, processing::ProcessingEnvironment environment);

    // How many tasks run at once; the pool's width by default.
    void setTaskCount(int count) { m_taskCount = count; }
    // Called on the main thread after each record, with how many are done.
    void setProgress(std::function<void(int done, int total)> progress)
    {
        m_progress = std::move(progress);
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

private:
    processing::TaskPool &m_pool;
    processing::ProcessingEnvironment m_environment;
    int m_taskCount = 0;
    std::function<void(int, int)> m_progress;
    ProjectPass m_projectPass;
};

} // namespace mirevale::shell
