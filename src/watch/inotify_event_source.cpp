#include "watch/inotify_event_source.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirevale::watch {

namespace {

using namespace EventFlag;

constexpr quint32 WatchMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                              IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                              IN_EXCL_UNLINK;

QByteArray joinPath(const QByteArray &dir, const QByteArray &name)
{
    if (dir.endsWith('/'))
        return dir + name;
    return dir + '/' + name;
}

// The file that `path` is a backup of, by the names editors give backups ("x~", "x.~3~",
// "x.bak", "x.orig", "x.old"); empty for anything else. Only names that no source type
// uses, so a real source file is never taken for a backup.
QByteArray backedUpPath(const QByteArray &path)
{
    const qsizetype name = path.lastIndexOf('/') + 1;
    qsizetype cut = -1;
    if (path.endsWith('~')) {
        cut = path.size() - 1;
        // Numbered: "x.~12~".
        qsizetype digits = cut;
        while (digits > name && std::isdigit(static_cast<unsigned char>(path.at(digits - 1))))
            --digits;
        if (digits < cut && digits - 2 > name && path.at(digits - 1) == '~' &&
            path.at(digits - 2) == '.') {
            cut = digits - 2;
        }
    } else {
        for (const char *suffix : {".bak", ".orig", ".old"}) {
            if (path.endsWith(suffix)) {
                cut = path.size() - qsizetype(std::strlen(suffix));
                break;
            }
        }
    }
    if (cut <= name)
        return {};
    return path.left(cut);
}

int readLimit(const char *file)
{
    QFile limit(QString::fromLatin1(file));
    if (!limit.open(QIODevice::ReadOnly))
        return 0;
    return limit.readAll().trimmed().toInt();
}

} // namespace

InotifyEventSource::InotifyEventSource(const QString &root, QObject *parent)
    : EventSource(root, parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &InotifyEventSource::deliver);
    m_clock.start();
}

InotifyEventSource::~InotifyEventSource()
{
    stop();
}

bool InotifyEventSource::start()
{
    stop();
    setRoot({});
    const QString canonical = QFileInfo(requestedRoot()).canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isDir()) {
        qWarning().noquote()
            << QStringLiteral("Cannot watch %1: no such folder").arg(requestedRoot());
        return false;
    }
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        if (errno == EMFILE) {
            const int limit = readLimit("/proc/sys/fs/inotify/max_user_instances");
            qWarning().noquote()
                << QStringLiteral("Cannot watch %1: the system's limit of %2 inotify instances "
                                  "(fs.inotify.max_user_instances) is reached. Raise it with: "
                                  "sudo sysctl fs.inotify.max_user_instances=%3")
                       .arg(canonical)
                       .arg(limit)
                       .arg(std::max(1024, limit * 2));
        } else {
            qWarning().noquote() << QStringLiteral("Cannot watch %1: %2")
                                        .arg(canonical,
                                             QString::fromLocal8Bit(std::strerror(errno)));
        }
        return false;
    }
    setRoot(canonical);
    m_nativeRoot = QFile::encodeName(canonical);
    m_limitReported = false;
    watchTree(m_nativeRoot, false);
    m_rootWatch = m_watchOfPath.value(m_nativeRoot, -1);
    if (m_rootWatch < 0) {
        qWarning().noquote() << QStringLiteral("Cannot watch %1").arg(canonical);
        stop();
        setRoot({});
        return false;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &InotifyEventSource::readEvents);
    return true;
}

void InotifyEventSource::stop()
{
    m_timer.stop();
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd); // drops every watch with it
    m_fd = -1;
    m_rootWatch = -1;
    m_pathOfWatch.clear();
    m_watchOfPath.clear();
    m_detached.clear();
    m_pending.clear();
    m_pendingIndex.clear();
    m_touched = false;
    m_overflowed = false;
    m_lastEventAt = -1;
    m_settling = false;
    m_rootLost = false;
}

void InotifyEventSource::decodeRawEvents(const QByteArray &records)
{
    if (m_fd < 0)
        return;
    decode(records.constData(), records.size());
    finishDecoding();
}

void InotifyEventSource::readEvents()
{
    alignas(inotify_event) char buffer[64 * 1024];
    // Bounded, so that a writer faster than us cannot hold the event loop; the notifier
    // fires again for the rest.
    for (int round = 0; round < 64 && !m_rootLost; ++round) {
        const ssize_t size = ::read(m_fd, buffer, sizeof buffer);
        if (size < 0 && errno == EINTR)
            continue;
        if (size <= 0)
            break;
        decode(buffer, size);
    }
    finishDecoding();
}

void InotifyEventSource::decode(const char *data, qsizetype size)
{
    qsizetype offset = 0;
    while (!m_rootLost && offset + qsizetype(sizeof(inotify_event)) <= size) {
        inotify_event header;
        std::memcpy(&header, data + offset, sizeof header);
        offset += sizeof header;
        const qsizetype nameSize = std::min<qsizetype>(header.len, size - offset);
        const char *name = data + offset;
        handleEvent(header.wd, header.mask, header.cookie,
                    QByteArray(name, qstrnlen(name, nameSize)));
        offset += header.len;
    }
}

void InotifyEventSource::handleEvent(int wd, quint32 mask, quint32 cookie, const QByteArray &name)
{
    if (mask & IN_Q_OVERFLOW) {
        m_overflowed = true;
        addEntry(m_nativeRoot, MustScanSubDirs | ItemIsDir, Presence::Unchanged);
        resync();
        return;
    }
    const auto found = m_pathOfWatch.constFind(wd);
    if (found == m_pathOfWatch.cend())
        return; // a late event of a watch already dropped
    if (wd == m_rootWatch && (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED))) {
        m_rootLost = true;
        return;
    }
    if (mask & IN_IGNORED) {
        forgetWatch(wd);
        return;
    }
    if (name.isEmpty())
        return; // about a sub-folder itself: its parent reports it

    const QByteArray path = joinPath(found.value(), name);
    const bool isDir = mask & IN_ISDIR;
    const quint32 kind = isDir ? ItemIsDir : ItemIsFile;
    if (mask & IN_CREATE) {
        addEntry(path, ItemCreated | kind, Presence::Created);
        if (isDir)
            watchTree(path, true);
    }
    if (mask & IN_CLOSE_WRITE)
        addEntry(path, ItemModified | ItemIsFile, Presence::Unchanged);
    if (mask & IN_DELETE) {
        addEntry(path, ItemRemoved | kind, Presence::Vanished);
        if (isDir)
            takeTree(path); // the kernel has dropped those watches itself
    }
    if (mask & IN_MOVED_FROM) {
        addEntry(path, ItemRenamed | kind, Presence::Vanished);
        // Kept aside until the end of this read: if it lands inside the tree, its
        // watches are moved rather than built again.
        if (isDir)
            m_detached.push_back({cookie, path, takeTree(path)});
    }
    if (mask & IN_MOVED_TO) {
        addEntry(path, ItemRenamed | (isDir ? 0 : ItemModified) | kind, Presence::MovedIn);
        if (isDir) {
            const auto detached = std::find_if(m_detached.begin(), m_detached.end(),
                                               [&](const auto &d) { return d.cookie == cookie; });
            // A folder that was never watched (renamed before its watch could be added)
            // has nothing to carry over and is walked like a new one.
            if (detached == m_detached.end() || !detached->watches.contains(detached->path)) {
                watchTree(path, true);
            } else {
                for (auto it = detached->watches.cbegin(); it != detached->watches.cend(); ++it) {
                    const QByteArray moved = path + it.key().mid(detached->path.size());
                    m_pathOfWatch.insert(it.value(), moved);
                    m_watchOfPath.insert(moved, it.value());
                }
                m_detached.erase(detached);
            }
        }
    }
}

void InotifyEventSource::finishDecoding()
{
    // Folders moved out of the tree: their watches would report paths that are no longer
    // ours.
    for (const DetachedTree &tree : m_detached) {
        for (const int wd : tree.watches) {
            if (!m_pathOfWatch.contains(wd))
                ::inotify_rm_watch(m_fd, wd);
        }
    }
    m_detached.clear();
    const bool touched = std::exchange(m_touched, false);
    const bool active = std::exchange(m_active, false);
    // Last, as the consumer may act on the signals at once.
    if (m_rootLost)
        handleRootGone();
    else if (touched)
        scheduleDelivery(active);
}

bool InotifyEventSource::addWatch(const QByteArray &dir)
{
    int wd = -1;
    if (const int fault = m_addWatchFault ? m_addWatchFault(dir) : 0) {
        errno = fault;
    } else {
        wd = ::inotify_add_watch(m_fd, dir.constData(), WatchMask);
    }
    if (wd < 0) {
        // ENOSPC is the per-user limit; anything else (EACCES, a folder already gone or
        // replaced by a file) leaves just that folder out.
        if (errno == ENOSPC)
            reportWatchLimit();
        return false;
    }
    // Watching an inode twice gives its first descriptor back; keep the newer path.
    const auto previous = m_pathOfWatch.constFind(wd);
    if (previous != m_pathOfWatch.cend() && previous.value() != dir)
        m_watchOfPath.remove(previous.value());
    m_pathOfWatch.insert(wd, dir);
    m_watchOfPath.insert(dir, wd);
    return true;
}

void InotifyEventSource::watchTree(const QByteArray &top, bool reportContents)
{
    // Each folder is watched before it is read, so nothing put into it is missed: what
    // arrives after the watch is an event, what was there before is found by the read.
    std::vector<QByteArray> folders{top};
    while (!folders.empty() && m_fd >= 0) {
        const QByteArray dir = std::move(folders.back());
        folders.pop_back();
        if (!addWatch(dir))
            continue;
        DIR *stream = ::opendir(dir.constData());
        if (!stream)
            continue;
        while (const dirent *entry = ::readdir(stream)) {
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            bool isDir = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat status;
                if (::fstatat(::dirfd(stream), name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                isDir = S_ISDIR(status.st_mode);
            }
            // A link to a folder is not entered (links can loop or multiply the tree); it
            // counts as a file.
            QByteArray child = joinPath(dir, QByteArray(name));
            if (reportContents) {
                addEntry(child,
                         isDir ? ItemCreated | ItemIsDir : ItemCreated | ItemModified | ItemIsFile,
                         Presence::Created);
            }
            if (isDir)
                folders.push_back(std::move(child));
        }
        ::closedir(stream);
    }
}

QMap<QByteArray, int> InotifyEventSource::takeTree(const QByteArray &top)
{
    QMap<QByteArray, int> taken;
    if (const auto self = m_watchOfPath.constFind(top); self != m_watchOfPath.cend())
        taken.insert(top, self.value());
    // Every path below `top` sorts between "top/" and "top0" ('0' follows '/').
    const QByteArray first = top + '/';
    const QByteArray end = top + '0';
    for (auto it = m_watchOfPath.lowerBound(first); it != m_watchOfPath.cend() && it.key() < end;
         ++it)
        taken.insert(it.key(), it.value());
    for (auto it = taken.cbegin(); it != taken.cend(); ++it) {
        m_watchOfPath.remove(it.key());
        m_pathOfWatch.remove(it.value());
    }
    return taken;
}

void InotifyEventSource::forgetWatch(int wd)
{
    const QByteArray path = m_pathOfWatch.take(wd);
    const auto it = m_watchOfPath.constFind(path);
    if (it != m_watchOfPath.cend() && it.value() == wd)
        m_watchOfPath.remove(path);
}

void InotifyEventSource::resync()
{
    // Events were lost, folders created meanwhile may be unwatched and removed ones still
    // listed: walk the tree again. A folder watched before gets its descriptor back.
    const QHash<int, QByteArray> before = std::exchange(m_pathOfWatch, {});
    m_watchOfPath.clear();
    watchTree(m_nativeRoot, false);
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!m_pathOfWatch.contains(it.key()))
            ::inotify_rm_watch(m_fd, it.key());
    }
    m_rootWatch = m_watchOfPath.value(m_nativeRoot, -1);
    if (m_rootWatch < 0)
        m_rootLost = true;
}

void InotifyEventSource::reportWatchLimit()
{
    if (m_limitReported)
        return;
    m_limitReported = true;
    const int limit = readLimit("/proc/sys/fs/inotify/max_user_watches");
    const QString message =
        QStringLiteral("Not every folder of %1 is watched: the system's limit of %2 inotify "
                       "watches (fs.inotify.max_user_watches) is reached, so changes in the "
                       "remaining folders go unnoticed. Raise the limit with: sudo sysctl "
                       "fs.inotify.max_user_watches=%3")
            .arg(root())
            .arg(limit)
            .arg(std::max(524288, limit * 2));
    qWarning().noquote() << message;
    Q_EMIT watchLimitReached(message);
}

bool InotifyEventSource::hasUnreadEvents() const
{
    pollfd ready{m_fd, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN);
}

void InotifyEventSource::addEntry(const QByteArray &path, quint32 flags, Presence presence)
{
    m_touched = true;
    if (!m_active && !(ownFiles() && ownFiles()(QFile::decodeName(path))))
        m_active = true;
    const auto found = m_pendingIndex.constFind(path);
    if (found == m_pendingIndex.cend()) {
        m_pendingIndex.insert(path, qsizetype(m_pending.size()));
        m_pending.push_back({path, flags, presence, presence != Presence::Vanished});
        return;
    }
    PendingEntry &entry = m_pending[std::size_t(found.value())];
    entry.flags |= flags;
    if (presence != Presence::Unchanged)
        entry.present = presence != Presence::Vanished;
}

void InotifyEventSource::scheduleDelivery(bool activity)
{
    const qint64 now = m_clock.elapsed();
    const qint64 latencyMs = latency().count();
    const qint64 settleMs = std::min<qint64>(settle().count(), latencyMs);
    const bool quiet = m_lastEventAt < 0 || now - m_lastEventAt >= settleMs;
    // Our own writes (a run's output) are no sign that the user is busy: they neither start
    // a stream nor keep one going.
    if (activity)
        m_lastEventAt = now;
    if (!m_timer.isActive()) {
        // After a quiet spell only a short pause is awaited, so a save shows at once; a change
        // hard on the heels of a batch is part of a stream, gathered for a whole latency.
        m_settling = quiet || !activity;
        m_batchStartedAt = now;
        m_timer.start(int(m_settling ? settleMs : latencyMs));
    } else if (m_settling && activity) {
        const qint64 left = m_batchStartedAt + latencyMs - now;
        m_timer.start(int(std::clamp<qint64>(left, 0, settleMs)));
    }
}

void InotifyEventSource::deliver()
{
    // A pause seen only because the event loop was slow to read is no pause: changes waiting
    // unread keep a settling batch open (up to the latency), so a busy machine does not cut a
    // burst of changes into many batches.
    if (m_settling && m_fd >= 0 && m_clock.elapsed() < m_batchStartedAt + latency().count() &&
        hasUnreadEvents()) {
        const qint64 before = m_lastEventAt;
        const QPointer<InotifyEventSource> self(this);
        m_timer.start(int(settle().count()));
        readEvents();
        if (!self)
            return;
        if (m_lastEventAt != before && m_timer.isActive())
            return;
    }
    m_timer.stop();
    const bool overflowed = std::exchange(m_overflowed, false);
    const WatchBatch batch = takeBatch();
    const QPointer<InotifyEventSource> self(this);
    if (!batch.isEmpty())
        Q_EMIT eventsArrived(batch);
    if (self && overflowed)
        Q_EMIT needsRescan();
}

WatchBatch InotifyEventSource::takeBatch()
{
    std::vector<PendingEntry> pending = std::exchange(m_pending, {});
    m_pendingIndex.clear();

    // An editor's backup of the saved file, written in the same save ("main.less~" by
    // renaming the old file away, "main.less.bak" by copying it). Left modified, it would
    // make two modified entries out of one save.
    QSet<QByteArray> modified;
    for (const PendingEntry &entry : pending) {
        if (entry.present && (entry.flags & ItemModified) && !(entry.flags & ItemIsDir))
            modified.insert(entry.path);
    }
    if (modified.size() > 1) {
        for (PendingEntry &entry : pending) {
            const QByteArray original = backedUpPath(entry.path);
            if (original.isEmpty() || !modified.contains(entry.path) ||
                !modified.contains(original)) {
                continue;
            }
            entry.flags &= ~RenamedOrModified;
            if (entry.first == Presence::Created || entry.first == Presence::MovedIn)
                entry.flags |= ItemCreated;
        }
    }

    WatchBatch batch;
    batch.reserve(qsizetype(pending.size()));
    for (PendingEntry &entry : pending) {
        // Created and gone again within the batch (an editor's temporary file): nothing
        // changed at that path.
        if (entry.first == Presence::Created && !entry.present)
            continue;
        // Moved in and gone again: it may have replaced a file that was there before, so
        // what remains to say is that nothing is there now. Unless something is: a file
        // exchanged with another in one step (renameat2 RENAME_EXCHANGE) reads as moved in
        // and out, yet its name now holds the other file.
        struct stat status {};
        if (entry.first == Presence::MovedIn && !entry.present &&
            ::lstat(entry.path.constData(), &status) != 0)
            entry.flags = ItemRemoved | (entry.flags & (ItemIsFile | ItemIsDir));
        if (!(entry.flags & (CreatedRemovedOrRenamed | ItemModified | MustScanSubDirs)))
            continue;
        batch.append({QFile::decodeName(entry.path), entry.flags});
    }
    return batch;
}

void InotifyEventSource::handleRootGone()
{
    const QPointer<InotifyEventSource> self(this);
    deliver();
    if (!self)
        return;
    stop();
    Q_EMIT rootGone();
}

} // namespace mirevale::watch
