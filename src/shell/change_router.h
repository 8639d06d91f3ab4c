#pragma once

#include "model/project.h"
#include "processing/browser/browser_refresher.h"
#include "processing/processor.h"
#include "processing/severity.h"
#include "shell/user_interface.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace mirevale::model {
class File;
class Settings;
} // namespace mirevale::model

namespace mirevale::processing {
class TaskPool;
}

namespace mirevale::shell {

// Decides what the modified files of a project mean: reload the project window's settings,
// rebuild the files or the files that import them, refresh the browsers, or nothing. The
// work runs on the application's pool; the browser refresh and the Logs pane follow on the
// main thread, which never waits for the browsers: refreshes that overlap are merged by the
// refresher.
//
// The files a routing rebuilds (its targets) run in parallel, each once. Runs of one output
// never overlap: a target whose output is being written waits, without a thread, as the one
// pending run of that output, which every routing that asks for it meanwhile shares.
class ChangeRouter : public QObject, public model::ProjectDelegate {
    Q_OBJECT
public:
    // What one routing decided, as its completion sees it.
    struct Outcome {
        processing::ReloadMode mode = processing::ReloadNone;
        processing::Severity severity = processing::SeverityNone; // the cell
        QStringList paths; // what the pages load of the change, for refreshes by address
    };
    // What a routing processes and how it refreshes the browsers.
    struct Plan {
        QStringList targets; // record paths, each once, in the order found
        QStringList keys;    // per target, what its runs are serialised on: its output
        processing::ReloadMode mode = processing::ReloadNone;
        QStringList served; // Outcome::paths
        // The settings the plan was made from, lent to the first run that starts.
        std::shared_ptr<model::Settings> settings;
    };
    using BrowserRefresher = std::function<void(processing::ReloadMode mode)>;
    using ProcessFunction = std::function<processing::Severity(
        model::File &, const processing::ProcessingEnvironment &)>;

    explicit ChangeRouter(QObject *parent = nullptr);
    ~ChangeRouter() override;

    // Main thread; return at once.
    void modifiedPathInProject(const QString &path, model::Project *project) override;
    void modifiedPathsInProject(const QStringList &paths, model::Project *project) override;

    // The project is about to go away: routings still running for it complete without
    // touching it (the browsers are still refreshed).
    void forgetProject(model::Project *project);
    // Quitting: runs waiting for their output are dropped and no new one starts.
    void stop();

    // The windows; without any, routing answers "no window". Not owned.
    void setUserInterface(UserInterface *ui);
    // What passes write through (the main store context, the notifier, the log observer).
    // Without a context, the application's main context at the time of each routing.
    void setProcessingEnvironment(const processing::ProcessingEnvironment &environment);
    // The browser channels that refresh the pages unless a refresher function is set.
    processing::BrowserRefresher &browserRefresher() { return m_browsers; }
    // How browsers are refreshed instead (tests, benchmarks).
    void setBrowserRefresher(BrowserRefresher refresher)
    {
        m_refreshBrowser = std::move(refresher);
    }
    // Where routings run, so that quitting can cancel them; not owned. Without one, a pool of
    // the router's own.
    void setTaskPool(processing::TaskPool *pool) { m_pool = pool; }
    // How a record is processed; the pipeline by default.
    void setProcessFunction(ProcessFunction process) { m_process = std::move(process); }

    // Routings submitted and not yet completed.
    int pendingRoutings() const { return m_pending; }
    // Runs on a thread, and runs waiting (without one) for their output's current run.
    int runningRuns() const;
    int waitingRuns() const;

    // The first part of a routing, on the calling thread: reads the settings and decides
    // what the changes call for.
    static Plan plan(const model::ProjectHandle &project, const QStringList &paths);

Q_SIGNALS:
    // The settings file of the project changed (before any window was told).
    void settingsFileChanged(model::Project *project);
    // A routing completed; project is nullptr when it was forgotten meanwhile.
    void routingFinished(model::Project *project, const QStringList &paths, int mode, int severity);

private:
    struct Routing {
        model::Project *project = nullptr; // not to be touched once forgotten
        model::ProjectHandle handle;
        quint64 epoch = 0;
        QStringList paths;
        Outcome outcome;
        int outstanding = 0;
    };
    struct Run {
        model::ProjectHandle project;
        QString target;
        ProcessFunction process;
        processing::ProcessingEnvironment environment;
        std::shared_ptr<model::Settings> settings; // null: read afresh
    };
    // The runs of one output: the one on a thread and the one waiting, with the routings
    // that each serves.
    struct Output {
        QList<quint64> running;
        std::optional<Run> waiting;
        QList<quint64> waitingFor;
    };

    void planned(quint64 routing, Plan plan);
    // Starts the run or makes it the output's waiting one; true when it started.
    bool submit(const QString &key, Run run, quint64 routing);
    void start(const QString &key, Run run);
    static processing::Severity runTarget(Run &run, const tools::CancellationToken &cancellation);
    void runDone(const QString &key, processing::Severity severity);
    void targetDone(quint64 routing, processing::Severity severity);
    void complete(quint64 routing);
    bool isKnown(model::Project *project, quint64 epoch) const;
    processing::TaskPool &pool();

    UserInterface m_noWindows;
    UserInterface *m_windows = &m_noWindows;
    processing::ProcessingEnvironment m_environment;
    BrowserRefresher m_refreshBrowser;
    processing::BrowserRefresher m_browsers;
    ProcessFunction m_process;
    processing::TaskPool *m_pool = nullptr;
    std::unique_ptr<processing::TaskPool> m_ownPool;
    // A project pointer may be reused for a new project after one is forgotten; the epoch
    // tells them apart.
    QHash<model::Project *, quint64> m_epochs;
    quint64 m_nextEpoch = 1;
    std::map<quint64, Routing> m_routings;
    quint64 m_nextRouting = 1;
    QHash<QString, Output> m_outputs;
    int m_pending = 0;
    bool m_stopped = false;
};

} // namespace mirevale::shell
