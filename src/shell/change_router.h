#pragma once

#include "model/project.h"
#include "processing/browser/browser_refresher.h"
#include "processing/processor.h"
#include "processing/severity.h"
#include "shell/user_interface.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace mirevale::model {
class File;
}

namespace mirevale::processing {
class TaskPool;
}

namespace mirevale::shell {

// Decides what one modified file of a project means: reload the project window's settings,
// rebuild the file or the files that import it, refresh the browsers, or nothing. The work
// runs on the shared thread pool; the browser refresh and the Logs pane follow on the main
// thread, which never waits for the browsers: refreshes that overlap are merged by the
// refresher.
class ChangeRouter : public QObject, public model::ProjectDelegate {
    Q_OBJECT
public:
    // What one routing decided, as its completion sees it.
    struct Outcome {
        int mode = -1;                                            // processing::ReloadMode
        processing::Severity severity = processing::SeverityNone; // the cell
        QStringList paths; // what the pages load of the change, for refreshes by address
    };
    using BrowserRefresher = std::function<void(int mode)>;
    using ProcessFunction = std::function<processing::Severity(
        model::File &, const processing::ProcessingEnvironment &)>;

    explicit ChangeRouter(QObject *parent = nullptr);
    ~ChangeRouter() override;

    // Main thread; returns at once.
    void modifiedPathInProject(const QString &path, model::Project *project) override;

    // The project is about to go away: routings still running for it complete without
    // touching it (the browsers are still refreshed).
    void forgetProject(model::Project *project);

    // The windows; without any, routing answers "no window". Not owned.
    void setUserInterface(UserInterface *ui);
    // What passes write through (the main store context, the notifier, the log observer).
    // Without a context, the application's main context at the time of each routing.
    void setProcessingEnvironment(const processing::ProcessingEnvironment &environment);
    const processing::ProcessingEnvironment &processingEnvironment() const { return m_environment; }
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

    // The background part of one routing: reads the settings, processes what the change
    // calls for and decides the reload. Runs on the calling thread.
    static Outcome route(const model::ProjectHandle &project, const QString &path,
                         const ProcessFunction &process,
                         const processing::ProcessingEnvironment &environment);

Q_SIGNALS:
    // The settings file of the project changed (before any window was told).
    void settingsFileChanged(model::Project *project);
    // A routing completed; project is nullptr when it was forgotten while the pass ran.
    void routingFinished(model::Project *project, const QString &path, int mode, int severity);

private:
    void complete(model::Project *project, quint64 epoch, const QString &path,
                  const Outcome &outcome);
    bool isKnown(model::Project *project, quint64 epoch) const;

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
    int m_pending = 0;
};

} // namespace mirevale::shell
