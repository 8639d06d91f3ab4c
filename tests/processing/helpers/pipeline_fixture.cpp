/*
 * Gives a pipeline test a scratch project with a real store, an environment that records what
 * processing reports, and a way to read the results. The constructor opens the store and saves one
 * project; if either step fails the project pointer stays null, so isValid() must hold before
 * handle() is called. A test then writes and scans files, passes environment() to processing, and
 * reads logs(), which settles the event loop first so that queued saves can run.
 */
#include "pipeline_fixture.h"

#include "store/log.h"
#include "store/project_record.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QMutexLocker>

namespace mirevale::testing {

void RecordingNotifier::deliver(const QString &title, const QString &body)
{
    QMutexLocker lock(&m_mutex);
    m_deliveries.append({title, body});
}

QList<RecordingNotifier::Delivery> RecordingNotifier::deliveries() const
{
    QMutexLocker lock(&m_mutex);
    // The copy is made under the lock, so a delivery on another thread cannot change it.
    return m_deliveries;
}

PipelineFixture::PipelineFixture()
{
    if (!m_store.open())
        return;
    m_context = &m_store.context();
    auto *project = m_context->insertNewObject<store::Project>();
    project->setName(QFileInfo(root()).fileName());
    project->setBookmark(root().toUtf8());
    if (m_context->save())
        m_project = project;
}

PipelineFixture::~PipelineFixture()
{
    // Queued saves need the store open, so they run before it closes.
    settle();
    m_store.close();
}

model::ProjectHandle PipelineFixture::handle() const
{
    return m_project->handle();
}

std::unique_ptr<model::Settings> PipelineFixture::scannedSettings() const
{
    auto settings = std::make_unique<model::Settings>(handle());
    settings->refreshFiles();
    settings->ignoreOutputFiles();
    return settings;
}

model::FilePtr PipelineFixture::scannedFile(const QString &relative, const QByteArray &contents)
{
    write(relative, contents);
    m_settings = scannedSettings();
    return m_settings->fileAtPath(relative);
}

processing::ProcessingEnvironment PipelineFixture::environment()
{
    processing::ProcessingEnvironment environment;
    environment.mainContext = m_context;
    environment.notifier = &notifier;
    // Captures the fixture, which must outlive every use of this callback.
    environment.logWritten = [this](const processing::LogEntry &entry) {
        QMutexLocker lock(&m_writtenMutex);
        written.append(entry);
    };
    return environment;
}

QList<LogRow> PipelineFixture::logs(const QString &path, const QString &processor)
{
    settle();
    QList<LogRow> rows;
    const QList<store::Log *> records = store::Log::logsForProject(*m_context, m_project);
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        const store::Log *log = *it;
        // A null filter lets every row through; an empty, non-null one still filters.
        if (!path.isNull() && log->path() != path)
            continue;
        if (!processor.isNull() && log->processor() != processor)
            continue;
        rows.append({log->processor(), log->path(), log->severity().value_or(-1), log->message()});
    }
    return rows;
}

void PipelineFixture::settle()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace mirevale::testing
