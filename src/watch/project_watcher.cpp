#include "watch/project_watcher.h"

#include "model/contained_file.h"
#include "model/file_record.h"
#include "model/project.h"
#include "model/settings.h"
#include "model/settings_transaction.h"
#include "watch/main_thread.h"

#include <QDebug>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>

namespace mirevale::watch {

namespace {

bool refreshesOnModify(const QString &type)
{
    return type == QLatin1String("css") || type == QLatin1String("less") ||
           type == QLatin1String("sass") || type == QLatin1String("stylus") ||
           type == QLatin1String("jinja");
}

// Whether some entry of the sorted list begins with prefix.
bool hasEntryWithPrefix(const QStringList &sorted, const QString &prefix)
{
    const auto it = std::lower_bound(sorted.cbegin(), sorted.cend(), prefix);
    return it != sorted.cend() && it->startsWith(prefix);
}

} // namespace

ProjectWatcher::ProjectWatcher(model::Project *project, QObject *parent)
    : QObject(parent)
    , m_project(project)
{}

ProjectWatcher::~ProjectWatcher() = default;

void ProjectWatcher::startMonitoring()
{
    stopMonitoring();
    const QString root = m_project->path();
    if (root.isEmpty())
        return;
    std::unique_ptr<EventSource> stream =
        m_sourceFactory ? m_sourceFactory(root) : EventSource::create(root);
    if (!stream)
        return;
    connect(stream.get(), &EventSource::eventsArrived, this, &ProjectWatcher::handleBatch);
    connect(stream.get(), &EventSource::needsRescan, this, [this] {
        if (m_project->enabled())
            refreshFiles();
    });
    connect(stream.get(), &EventSource::watchLimitReached, this,
            &ProjectWatcher::watchLimitReached);
    connect(stream.get(), &EventSource::rootGone, this, &ProjectWatcher::onRootGone);
    if (!stream->start())
        return;
    m_stream = std::move(stream);
}

void ProjectWatcher::stopMonitoring()
{
    if (!m_stream)
        return;
    m_stream->disconnect(this);
    m_stream->stop();
    m_stream.reset();
}

void ProjectWatcher::onRootGone()
{
    const QString path = m_stream ? m_stream->requestedRoot() : m_project->path();
    qWarning().noquote() << "The folder of project" << m_project->name() << "is gone:" << path;
    // The source has stopped itself and is still inside its own signal: delete it once that
    // has returned.
    if (m_stream) {
        m_stream->disconnect(this);
        m_stream.release()->deleteLater();
    }
    Q_EMIT rootGone(path);
}

void ProjectWatcher::willSave(SaveKind kind)
{
    if (kind == SaveKind::Deleted)
        stopMonitoring();
    else if (kind == SaveKind::Inserted)
        startMonitoring();
}

ProjectWatcher::KnownFiles ProjectWatcher::readKnownFiles(const model::ProjectHandle &project)
{
    const model::Settings settings(project);
    KnownFiles known;
    known.paths = settings.files().keys(); // a QMap's keys come sorted
    for (const model::FilePtr &file : settings.files()) {
        if (file->hasOutput())
            known.outputs.insert(*file->outputPath());
    }
    return known;
}

void ProjectWatcher::handleBatch(const WatchBatch &batch)
{
    if (!m_project->enabled())
        return;
    const model::ProjectHandle handle = m_project->handle();
    const KnownFiles knownFiles = m_knownFiles ? m_knownFiles(handle) : readKnownFiles(handle);
    const QStringList &known = knownFiles.paths;

    QStringList modified;
    bool needsRefresh = false;
    bool eventsLost = false;
    for (const WatchEvent &event : batch) {
        const quint32 flags = event.flags;
        if (flags & EventFlag::MustScanSubDirs) {
            eventsLost = true;
            needsRefresh = true;
            continue;
        }
        const std::optional<QString> relative = handle.relativePath(event.path);
        // The application's own temporary files are renamed into place at once.
        if (!relative || model::isTemporaryFileName(*relative))
            continue;
        const QFileInfo info(event.path);
        const bool exists = info.exists();
        const bool isFolder =
            exists ? info.isDir() : hasEntryWithPrefix(known, *relative + QLatin1Char('/'));
        if (isFolder && (flags & EventFlag::RemovedOrRenamed)) {
            needsRefresh = true;
            continue;
        }
        const std::optional<QString> type = model::File::fileTypeForPath(event.path);
        if (exists && (flags & EventFlag::RenamedOrModified)) {
            modified.append(*relative);
            if (type && refreshesOnModify(*type))
                needsRefresh = true;
        }
        if (type && (flags & EventFlag::CreatedRemovedOrRenamed))
            needsRefresh = true;
    }

    // A batch that lost events may show one modified file among many: route nothing.
    if (!eventsLost) {
        for (const QString &path : routedPaths(modified, knownFiles.outputs))
            route(path);
    }
    if (needsRefresh) {
        qInfo("Needs Refresh project");
        refreshFiles();
    }
}

QStringList ProjectWatcher::routedPaths(const QStringList &modified, const QSet<QString> &outputs)
{
    if (modified.size() <= 1)
        return modified;
    // The application's own write-backs, the outputs of a run and the settings file that a
    // rescan rewrites, land in the second after a save and so often share a batch with the
    // user's next save. They never call for processing, so they do not make that save one of
    // several files; the settings change still reaches the window.
    const QString settingsFile = model::Settings::settingsFileName();
    QStringList saves;
    bool settingsChanged = false;
    for (const QString &path : modified) {
        if (path == settingsFile)
            settingsChanged = true;
        else if (!outputs.contains(path))
            saves.append(path);
    }
    if (saves.size() > 1)
        return {};
    if (settingsChanged)
        saves.append(settingsFile);
    return saves;
}

void ProjectWatcher::route(const QString &path)
{
    qInfo("Modified path : %s", qUtf8Printable(path));
    if (model::ProjectDelegate *delegate = m_project->delegate())
        delegate->modifiedPathInProject(path, m_project);
}

void ProjectWatcher::refreshFiles()
{
    if (m_refreshRunning) {
        m_refreshPending = true;
        return;
    }
    startRefresh();
}

void ProjectWatcher::startRefresh()
{
    m_refreshRunning = true;
    const model::ProjectHandle handle = m_project->handle();
    QPointer<ProjectWatcher> guard(this);
    auto work = [handle, guard](bool cancelled) {
        if (!cancelled)
            refreshProject(handle);
        postToMain(guard, [](ProjectWatcher *watcher) { watcher->refreshDone(); });
    };
    if (m_rescanStarter)
        m_rescanStarter(std::move(work));
    else
        QThreadPool::globalInstance()->start([work] { work(false); });
}

void ProjectWatcher::refreshDone()
{
    m_refreshRunning = false;
    ++m_refreshCount;
    if (m_refreshPending) {
        m_refreshPending = false;
        startRefresh();
    }
    Q_EMIT refreshFinished();
}

void ProjectWatcher::refreshProject(const model::ProjectHandle &project)
{
    if (!project.isValid() || !QFileInfo(project.path()).isDir())
        return;
    // Through the one read-change-write of settings files, so that an edit made meanwhile,
    // in a window or by hand, is kept.
    model::SettingsTransaction::apply(
        project,
        [](model::Settings &settings) {
            settings.refreshFiles();
            return true;
        },
        true);
}

} // namespace mirevale::watch
