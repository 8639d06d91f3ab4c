#include "watch/project_watcher.h"

#include "model/contained_file.h"
#include "model/file_record.h"
#include "model/processor_registry.h"
#include "model/profile.h"
#include "model/project.h"
#include "model/settings.h"
#include "model/settings_transaction.h"
#include "threads/main_thread.h"
#include "watch/watch_lock.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>

#include <sys/stat.h>

namespace mirevale::watch {

using threads::postToMain;

namespace {

bool refreshesOnModify(const QString &type)
{
    const model::FileKind *kind = model::fileKind(type);
    return kind && kind->refreshesOnModify();
}

ProjectWatcher::KnownFiles knownFilesOf(const model::Settings &settings)
{
    ProjectWatcher::KnownFiles known;
    if (settings.isBroken()) {
        known.problem = settings.readProblem();
        return known;
    }
    QStringList outputs;
    for (const model::FilePtr &file : settings.files()) {
        if (file->hasOutput())
            outputs.append(*file->outputPath());
        if (const std::optional<QString> &type = file->fileType();
            type && !known.fileTypes.contains(*type))
            known.fileTypes.append(*type);
    }
    for (const model::ProfileMap &profiles : settings.profiles()) {
        for (const model::ProfilePtr &profile : profiles) {
            if (const QString tool = model::chosenTool(*profile); !known.chosenTools.contains(tool))
                known.chosenTools.append(tool);
        }
    }
    known.paths = PathSet(settings.files().keys());
    known.outputs = PathSet(outputs);
    return known;
}

// What of a record the settings file holds (see File::toDictionary), to tell whether a
// rescan changed anything. Copies share their data, so a snapshot costs little.
struct RecordState {
    QStringList imports;
    QMap<QString, QString> profiles;
    std::optional<QString> output;
    bool userOutput = false;
    friend bool operator==(const RecordState &, const RecordState &) = default;
};

std::vector<RecordState> recordStates(const model::Settings &settings)
{
    std::vector<RecordState> states;
    states.reserve(std::size_t(settings.files().size()));
    for (const model::FilePtr &file : settings.files()) {
        const std::optional<QString> &output = file->outputPath();
        states.push_back({file->imports(), file->profiles(), output,
                          output && file->outputUserPath() == output});
    }
    return states;
}

} // namespace

ProjectWatcher::FileStamp ProjectWatcher::FileStamp::of(const QString &path)
{
    FileStamp stamp;
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = quint64(status.st_dev);
    stamp.inode = quint64(status.st_ino);
    stamp.size = qint64(status.st_size);
    stamp.modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    stamp.changedNs = qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    return stamp;
}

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
    auto lock = std::make_unique<WatchLock>(root);
    if (!lock->isHeld()) {
        // Said by whoever started the watch, once: `watch` on its output, the application
        // in its log.
        Q_EMIT alreadyWatched(lock->holder());
        return;
    }
    std::unique_ptr<EventSource> stream =
        m_sourceFactory ? m_sourceFactory(root) : EventSource::create(root);
    if (!stream)
        return;
    connect(stream.get(), &EventSource::eventsArrived, this, &ProjectWatcher::handleBatch);
    // What processing and the settings writer write is no sign that the user is at work, so
    // it never holds up the delivery of the next save.
    stream->setOwnFiles([this](const QString &path) {
        const std::optional<QString> relative = m_project->handle().relativePath(path);
        if (!relative)
            return false;
        if (model::isTemporaryFileName(*relative))
            return true;
        if (*relative == model::Settings::settingsFileName())
            return FileStamp::of(path) == m_known.stamp;
        // A source map is written beside its output, under the output's name.
        if (relative->endsWith(u".map") && m_known.outputs.contains(relative->chopped(4)))
            return true;
        return m_known.outputs.contains(*relative);
    });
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
    m_lock = std::move(lock);
    // The filter needs the known files. Whoever starts the stream usually asks for a rescan
    // next, which brings them; read them alone only when nobody did.
    QTimer::singleShot(0, this, [this] {
        if (!m_ready && m_running == Job::None && m_pending == Job::None && m_stream)
            request(Job::Load);
    });
}

void ProjectWatcher::stopMonitoring()
{
    if (!m_stream)
        return;
    m_stream->disconnect(this);
    m_stream->stop();
    m_stream.reset();
    m_lock.reset();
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
    m_lock.reset();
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
    const QString path = project.absolutePath(model::Settings::settingsFileName());
    // Taken before the read: a write that slips in between then shows as a change.
    const FileStamp stamp = FileStamp::of(path);
    KnownFiles known = knownFilesOf(model::Settings(project));
    known.stamp = stamp;
    return known;
}

void ProjectWatcher::handleBatch(const WatchBatch &batch)
{
    if (!m_project->enabled())
        return;
    if (!m_ready) {
        m_waitingBatches.push_back(batch);
        if (m_running == Job::None && m_pending == Job::None)
            request(Job::Load);
        return;
    }
    filter(batch);
}

void ProjectWatcher::filter(const WatchBatch &batch)
{
    const model::ProjectHandle handle = m_project->handle();
    const QString settingsFile = model::Settings::settingsFileName();

    QStringList modified;
    bool needsRefresh = false;
    bool eventsLost = false;
    bool settingsTouched = false;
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
        if (*relative == settingsFile)
            settingsTouched = true;
        const QFileInfo info(event.path);
        const bool exists = info.exists();
        const bool isFolder = exists ? info.isDir() : m_known.paths.hasPathBelow(*relative);
        if (isFolder && (flags & EventFlag::RemovedOrRenamed)) {
            needsRefresh = true;
            continue;
        }
        const std::optional<QString> type = model::File::fileTypeForPath(event.path);
        // A run rewriting an output that already has its record changes nothing a rescan
        // would find.
        const bool ownWrite =
            exists && m_known.outputs.contains(*relative) && m_known.paths.contains(*relative);
        if (exists && (flags & EventFlag::RenamedOrModified)) {
            modified.append(*relative);
            if (type && refreshesOnModify(*type) && !ownWrite)
                needsRefresh = true;
        }
        if (type && (flags & EventFlag::CreatedRemovedOrRenamed) && !ownWrite)
            needsRefresh = true;
    }

    // Another writer replaced the settings file: what the filter knows may be stale.
    if (settingsTouched && !(FileStamp::of(handle.absolutePath(settingsFile)) == m_known.stamp))
        request(Job::Load);

    // The application's own write-backs (the outputs of a run, the settings file a rescan
    // rewrites) never call for processing; the settings change still reaches the windows.
    QStringList saves;
    bool settingsChanged = false;
    for (const QString &path : std::as_const(modified)) {
        if (path == settingsFile)
            settingsChanged = true;
        else if (!m_known.outputs.contains(path))
            saves.append(path);
    }

    // A batch that lost events may show a few modified files among many: route nothing.
    if (eventsLost)
        saves.clear();
    qsizetype projectFiles = 0;
    for (const QString &path : std::as_const(saves))
        projectFiles += model::File::fileTypeForPath(path) ? 1 : 0;
    // The batches that follow a mass change within moments (a checkout goes on for longer
    // than one batch) are part of it.
    if (m_massChange.isValid() && m_massChange.elapsed() < MassChangeQuietMs) {
        saves.clear();
        needsRefresh = true;
        m_massChange.start();
    } else if (projectFiles > MaxRoutedFiles) {
        m_massChange.start();
        qInfo().noquote() << QStringLiteral("%1 files changed at once; not processed. Run "
                                            "`mirevale build %2` to process them.")
                                 .arg(projectFiles)
                                 .arg(handle.path());
        Q_EMIT massChange(int(projectFiles));
        saves.clear();
        needsRefresh = true;
    }

    // A new file has no record until the rescan that this batch starts records it.
    QStringList now;
    const int awaitedRescan = m_rescansStarted + 1;
    for (const QString &path : std::as_const(saves)) {
        if (needsRefresh && model::File::fileTypeForPath(path) && !m_known.paths.contains(path))
            m_awaited.push_back({path, awaitedRescan});
        else
            now.append(path);
    }
    routeSaves(now);
    if (settingsChanged)
        deliver({settingsFile});
    if (needsRefresh) {
        qInfo("Needs Refresh project");
        refreshFiles();
    }
}

void ProjectWatcher::routeSaves(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    if (!m_known.problem.isEmpty()) {
        for (const QString &path : paths) {
            if (!m_heldSaves.contains(path))
                m_heldSaves.append(path);
        }
        return;
    }
    deliver(paths);
}

void ProjectWatcher::deliver(const QStringList &paths)
{
    for (const QString &path : paths)
        qInfo("Modified path : %s", qUtf8Printable(path));
    model::ProjectDelegate *delegate = m_project->delegate();
    if (!delegate)
        return;
    if (paths.size() == 1)
        delegate->modifiedPathInProject(paths.first(), m_project);
    else
        delegate->modifiedPathsInProject(paths, m_project);
}

void ProjectWatcher::refreshFiles()
{
    request(Job::Rescan);
}

void ProjectWatcher::request(Job job)
{
    if (m_running != Job::None) {
        m_pending = std::max(m_pending, job);
        return;
    }
    startJob(job);
}

void ProjectWatcher::startJob(Job job)
{
    m_running = job;
    const int rescan = job == Job::Rescan ? ++m_rescansStarted : 0;
    const model::ProjectHandle handle = m_project->handle();
    const KnownFilesReader reader = m_reader;
    QPointer<ProjectWatcher> guard(this);
    auto work = [handle, guard, job, rescan, reader](bool cancelled) {
        if (cancelled) {
            postToMain(guard, [](ProjectWatcher *watcher) { watcher->m_running = Job::None; });
            return;
        }
        KnownFiles known = job == Job::Rescan ? refreshProject(handle)
                           : reader           ? reader(handle)
                                              : readKnownFiles(handle);
        postToMain(guard, [job, rescan, known = std::move(known)](ProjectWatcher *watcher) mutable {
            watcher->jobDone(job, std::move(known));
            if (job == Job::Rescan) {
                // Saves of new files that this rescan has recorded.
                QStringList due;
                auto &awaited = watcher->m_awaited;
                for (auto it = awaited.begin(); it != awaited.end();) {
                    if (it->rescan <= rescan) {
                        if (!due.contains(it->path))
                            due.append(it->path);
                        it = awaited.erase(it);
                    } else {
                        ++it;
                    }
                }
                watcher->routeSaves(due);
                ++watcher->m_refreshCount;
                Q_EMIT watcher->refreshFinished();
            }
        });
    };
    if (m_rescanStarter)
        m_rescanStarter(std::move(work));
    else
        QThreadPool::globalInstance()->start([work = std::move(work)] { work(false); });
}

void ProjectWatcher::jobDone(Job job, KnownFiles known)
{
    Q_UNUSED(job)
    m_running = Job::None;
    const bool wasBroken = !m_known.problem.isEmpty();
    if (!known.problem.isEmpty()) {
        const bool news = known.problem != m_known.problem;
        // What was known before stays the best guess for the filter meanwhile.
        m_known.problem = known.problem;
        m_known.stamp = known.stamp;
        if (news) {
            qWarning().noquote() << known.problem;
            Q_EMIT settingsBroken(known.problem);
        }
    } else {
        m_known = std::move(known);
    }
    m_ready = true;

    if (wasBroken && m_known.problem.isEmpty()) {
        const QStringList held = std::exchange(m_heldSaves, {});
        Q_EMIT settingsRepaired(int(held.size()));
        // Files made while the file was broken have no record yet: they wait for the rescan
        // that follows, as new files always do.
        QStringList now;
        for (const QString &path : held) {
            if (model::File::fileTypeForPath(path) && !m_known.paths.contains(path))
                m_awaited.push_back({path, m_rescansStarted + 1});
            else
                now.append(path);
        }
        routeSaves(now);
        // Rescans gave way while the file was broken.
        m_pending = std::max(m_pending, Job::Rescan);
    }

    const std::vector<WatchBatch> waiting = std::exchange(m_waitingBatches, {});
    for (const WatchBatch &batch : waiting) {
        if (m_project->enabled())
            filter(batch);
    }

    if (m_running == Job::None && m_pending != Job::None)
        startJob(std::exchange(m_pending, Job::None));
}

ProjectWatcher::KnownFiles ProjectWatcher::refreshProject(const model::ProjectHandle &project)
{
    if (!project.isValid() || !QFileInfo(project.path()).isDir())
        return {};
    const QString path = project.absolutePath(model::Settings::settingsFileName());
    // Taken before the read: a write that slips in between then shows as a change.
    const FileStamp before = FileStamp::of(path);
    // Through the one read-change-write of settings files, so that an edit made meanwhile,
    // in a window or by hand, is kept.
    const model::SettingsEditResult result = model::SettingsTransaction::apply(
        project,
        [&before](model::Settings &settings) {
            // Nothing can be written; the walk would be wasted.
            if (settings.isBroken())
                return false;
            const QStringList paths = settings.files().keys();
            const std::vector<RecordState> states = recordStates(settings);
            settings.refreshFiles();
            // A rescan that changes nothing writes nothing, so it makes no event either.
            return !before.exists || settings.files().keys() != paths ||
                   recordStates(settings) != states;
        },
        true);
    if (!result.settings)
        return {};
    KnownFiles known = knownFilesOf(*result.settings);
    known.stamp = result.written ? FileStamp::of(path) : before;
    return known;
}

} // namespace mirevale::watch
