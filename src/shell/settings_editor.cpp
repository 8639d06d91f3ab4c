/*
 * Passes edits of a project's settings from the main thread to a thread pool and brings their
 * results back. edit() queues a job and starts it when none is running; the worker calls apply()
 * and posts the result to finished(), which announces it, calls the job's callback and goes on
 * with the queue. The queue and the running job are touched on the main thread only, so they need
 * no lock.
 */
#include "shell/settings_editor.h"

#include "processing/task_pool.h"
#include "threads/main_thread.h"

#include <QThreadPool>

namespace mirevale::shell {

SettingsEditor::SettingsEditor(model::ProjectHandle project, processing::TaskPool *pool,
                               QObject *parent)
    : QObject(parent)
    , m_project(std::move(project))
    , m_pool(pool)
{}

SettingsEditor::~SettingsEditor() = default;

SettingsEditor::Result SettingsEditor::apply(const model::ProjectHandle &project, const Edit &edit,
                                             Writer writer)
{
    return model::SettingsTransaction::apply(project, edit, writer == Writer::Rescan);
}

bool SettingsEditor::rescan(model::Settings &settings)
{
    settings.refreshFiles();
    return true;
}

void SettingsEditor::edit(Edit edit, QObject *context, Done done, Writer writer)
{
    m_queue.push_back(Job{std::move(edit), writer, context, context != nullptr, std::move(done)});
    if (!m_running)
        startNext();
}

void SettingsEditor::startNext()
{
    if (m_queue.empty())
        return;
    m_running = std::make_unique<Job>(std::move(m_queue.front()));
    m_queue.pop_front();
    QPointer<SettingsEditor> guard(this);
    // Captures copies, so the worker reads no member of the editor. The project is taken as the
    // job starts, so setProject() also redirects jobs still queued.
    auto work = [guard, project = m_project, edit = m_running->edit, writer = m_running->writer] {
        const Result result = apply(project, edit, writer);
        threads::postToMain(guard, [result](SettingsEditor *editor) { editor->finished(result); });
    };
    if (m_pool)
        m_pool->start([work](const tools::CancellationToken &) { work(); });
    else
        QThreadPool::globalInstance()->start(work);
}

void SettingsEditor::finished(const Result &result)
{
    // Taken out first, so that pendingEdits() no longer counts this job while listeners run;
    // SettingsWriter::adoptIfNewer() relies on that.
    const std::unique_ptr<Job> job = std::move(m_running);
    Q_EMIT edited(result);
    // hasContext tells a context that has been destroyed from one that was never given; the
    // pointer is null in both cases.
    if (job->done && (!job->hasContext || job->context))
        job->done(result);
    startNext();
}

} // namespace mirevale::shell
