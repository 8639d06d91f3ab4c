/*
 * Runs a project's build in the background and reports it through progressed and finished. start
 * resets the state and lets a pool task read the settings and list the targets; planned receives
 * them on the main thread and either ends the build at once or gives them to a BuildRunner. Its
 * callbacks update the progress, and the last one ends the build.
 */
#include "shell/project_build.h"

#include "model/settings.h"
#include "processing/notifier.h"
#include "processing/task_pool.h"
#include "processing/undecodable_names.h"
#include "store/managed_object_context.h"
#include "threads/main_thread.h"

#include <QPointer>

namespace mirevale::shell {

ProjectBuild::ProjectBuild(processing::TaskPool &pool, store::ManagedObjectContext *context,
                           model::ProjectHandle project, QObject *parent)
    : QObject(parent)
    , m_pool(pool)
    , m_context(context)
    , m_project(std::move(project))
{}

ProjectBuild::~ProjectBuild()
{
    if (m_runner)
        m_runner->cancel();
}

void ProjectBuild::start()
{
    if (m_running)
        return;
    // A project waiting in m_next is taken over only here, so a running build keeps the one it
    // began with.
    if (m_next.isValid())
        m_project = std::move(m_next);
    m_next = {};
    m_running = true;
    m_cancelled = false;
    m_total = m_done = 0;
    m_current.clear();
    m_outcome = {};
    m_summary.clear();
    m_clock.start();
    Q_EMIT progressed();
    // The task may outlast this object, so it works on a copy of the project handle and reaches
    // the build only through the guard.
    QPointer<ProjectBuild> guard(this);
    m_pool.start([project = m_project, guard](const tools::CancellationToken &cancellation) {
        model::Settings settings(project);
        QStringList targets;
        bool reportNames = false;
        QString problem;
        if (settings.isBroken()) {
            problem = settings.readProblem();
        } else if (!cancellation.isCancelled()) {
            BuildRunner::prepareSettings(settings);
            targets = BuildRunner::targetsOfProject(settings, false);
            reportNames = !settings.undecodableFiles().isEmpty();
        }
        // Posted in every case, also after a read problem or a cancellation, because the build
        // stays running until planned or the runner ends it.
        threads::postToMain(guard, [targets, reportNames, problem](ProjectBuild *build) {
            build->planned(targets, reportNames, problem);
        });
    });
}

void ProjectBuild::planned(const QStringList &targets, bool reportNames, const QString &problem)
{
    if (!problem.isEmpty()) {
        end(problem);
        return;
    }
    // A cancel during planning comes before this build has a runner; its flag is what stops the
    // build here.
    if (m_cancelled) {
        end(QStringLiteral("Cancelled"));
        return;
    }
    // With undecodable names to report the runner is started even for no targets, since the
    // project pass has work to do.
    if (targets.isEmpty() && !reportNames) {
        end(QStringLiteral("Nothing to build."));
        return;
    }
    m_total = int(targets.size());
    Q_EMIT progressed();
    processing::ProcessingEnvironment environment;
    environment.mainContext = m_context;
    // One for every build: passes still stopping may outlive the build that started them.
    static processing::SilentNotifier silent;
    environment.notifier = &silent;
    m_runner = std::make_unique<BuildRunner>(m_pool, environment);
    // A file whose name is not UTF-8 has no record: a whole build gives it an error record.
    if (reportNames)
        m_runner->setProjectPass(&processing::reportUndecodableNames);
    m_runner->setStarted([this](const QString &path) {
        m_current = path;
        Q_EMIT progressed();
    });
    m_runner->setProgress([this](int done, int) {
        m_done = done;
        Q_EMIT progressed();
    });
    m_runner->start(m_project, targets, false, [this](const BuildRunner::Outcome &outcome) {
        m_outcome = outcome;
        QString summary = BuildRunner::summaryLine(outcome, m_clock.elapsed());
        if (m_cancelled)
            summary = QStringLiteral("Cancelled after %1 of %2 files: %3")
                          .arg(m_done)
                          .arg(m_total)
                          .arg(summary);
        end(summary);
    });
}

void ProjectBuild::cancel()
{
    if (!m_running)
        return;
    // finished is not emitted here: it follows once planned or the runner's last callback reaches
    // end.
    m_cancelled = true;
    if (m_runner)
        m_runner->cancel();
}

void ProjectBuild::end(const QString &summary)
{
    // Cleared before the signal, so a slot on finished can call start again at once.
    m_running = false;
    m_current.clear();
    m_summary = summary;
    Q_EMIT finished();
}

} // namespace mirevale::shell
