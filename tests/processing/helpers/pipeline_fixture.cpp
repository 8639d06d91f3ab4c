#include "pipeline_fixture.h"

#include "store/log.h"
#include "store/project_record.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>

namespace mirevale::testing {

void RecordingNotifier::deliver(const QString &title, const QString &body)
{
    QMutexLocker lock(&m_mutex);
    m_deliveries.append({title, body});
}

QList<RecordingNotifier::Delivery> RecordingNotifier::deliveries() const
{
    QMutexLocker lock(&m_mutex);
    return m_deliveries;
}

PipelineFixture::PipelineFixture()
    : m_root(QFileInfo(m_folder.path()).canonicalFilePath())
{
    m_coordinator = std::make_unique<store::PersistentStoreCoordinator>();
    if (!m_coordinator->addPersistentStore(storePath()))
        return;
    m_context = std::make_unique<store::ManagedObjectContext>(m_coordinator.get());
    auto *project = m_context->insertNewObject<store::Project>();
    project->setName(QFileInfo(m_root).fileName());
    project->setBookmark(m_root.toUtf8());
    if (m_context->save())
        m_project = project;
}

PipelineFixture::~PipelineFixture()
{
    settle();
    m_context.reset();
}

void PipelineFixture::write(const QString &relative, const QByteArray &contents) const
{
    const QString target = path(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(contents);
}

QByteArray PipelineFixture::read(const QString &relative) const
{
    QFile file(path(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool PipelineFixture::exists(const QString &relative) const
{
    return QFileInfo::exists(path(relative));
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

processing::ProcessingEnvironment PipelineFixture::environment()
{
    processing::ProcessingEnvironment environment;
    environment.mainContext = m_context.get();
    environment.notifier = &notifier;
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

namespace {

void copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(source, target);
        QFile::setPermissions(target, QFileInfo(source).permissions());
    }
}

} // namespace

StubResources::StubResources()
    : m_previous(qgetenv("MIREVALE_RESOURCES"))
{
    copyTree(QStringLiteral(MIREVALE_FIXTURES "/processing/stubs"), m_folder.path());
    qputenv("MIREVALE_RESOURCES", m_folder.path().toLocal8Bit());
}

StubResources::~StubResources()
{
    qputenv("MIREVALE_RESOURCES", m_previous);
}

QString StubResources::script(const QString &relative) const
{
    return m_folder.path() + QStringLiteral("/scripts/") + relative;
}

QList<StubResources::Call> StubResources::calls() const
{
    QDir folder(m_folder.filePath(QStringLiteral("calls")));
    QStringList names = folder.entryList({QStringLiteral("*.args")}, QDir::Files, QDir::Name);
    QList<Call> calls;
    auto readAll = [&](const QString &name) {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    for (const QString &name : names) {
        const QString base = name.chopped(5);
        QList<QByteArray> parts = readAll(name).split('\0');
        if (!parts.isEmpty() && parts.last().isEmpty())
            parts.removeLast();
        Call call;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i == 0)
                call.program = QString::fromLocal8Bit(parts.at(i));
            else
                call.arguments.append(QString::fromLocal8Bit(parts.at(i)));
        }
        call.workingDirectory =
            QString::fromLocal8Bit(readAll(base + QStringLiteral(".cwd"))).trimmed();
        call.standardInput = readAll(base + QStringLiteral(".stdin"));
        call.configuration = readAll(base + QStringLiteral(".config"));
        calls.append(call);
    }
    return calls;
}

void StubResources::clearCalls() const
{
    QDir(m_folder.filePath(QStringLiteral("calls"))).removeRecursively();
}

} // namespace mirevale::testing
