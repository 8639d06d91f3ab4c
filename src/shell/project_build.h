#pragma once

#include "model/project.h"
#include "shell/build_runner.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>

namespace mirevale::processing {
class TaskPool;
}
namespace mirevale::store {
class ManagedObjectContext;
}

namespace mirevale::shell {

// One build of a whole project in the background, as `mirevale build DIR` runs it: the folder
// scanned (the settings file left as it is), every record that is not ignored outside the
// dependency folders processed side by side, each run logging its records. Main thread; the
// window follows its signals.
class ProjectBuild : public QObject {
    Q_OBJECT
public:
    ProjectBuild(processing::TaskPool &pool, store::ManagedObjectContext *context,
                 model::ProjectHandle project, QObject *parent = nullptr);
    // Cancels what still runs.
    ~ProjectBuild() override;

    const model::ProjectHandle &project() const { return m_project; }
    // The project as it is now (renamed, say); taken at the next start.
    void setProject(model::ProjectHandle project) { m_next = std::move(project); }
    // Does nothing while a build runs.
    void start();
    void cancel();

    bool isRunning() const { return m_running; }
    bool wasCancelled() const { return m_cancelled; }
    // The records to build, known once the folder is scanned (0 before), and those done.
    int total() const { return m_total; }
    int done() const { return m_done; }
    // The record a task took last.
    const QString &currentPath() const { return m_current; }
    const BuildRunner::Outcome &outcome() const { return m_outcome; }
    // When finished: the summary line of `build`, "Nothing to build." or why it could not run.
    const QString &summary() const { return m_summary; }

Q_SIGNALS:
    void progressed();
    void finished();

private:
    void planned(const QStringList &targets, bool reportNames, const QString &problem);
    void end(const QString &summary);

    processing::TaskPool &m_pool;
    store::ManagedObjectContext *m_context;
    model::ProjectHandle m_project;
    model::ProjectHandle m_next;
    std::unique_ptr<BuildRunner> m_runner;
    QElapsedTimer m_clock;
    bool m_running = false;
    bool m_cancelled = false;
    int m_total = 0;
    int m_done = 0;
    QString m_current;
    BuildRunner::Outcome m_outcome;
    QString m_summary;
};

} // namespace mirevale::shell
