/*
 * Tries once for a project's watch lock and sorts the outcome into held, refused, or no usable
 * lock file. A holder replaces the file's text with its own name and process number; a refused
 * process reads that text to say who is in the way, then lets the file go. The name is shared by
 * the whole process and guarded by a mutex.
 */
#include "watch/watch_lock.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMutex>

#include <unistd.h>

namespace mirevale::watch {

namespace {

QMutex s_descriptionMutex;
QString s_description = QStringLiteral("the Mirevale application");

QString processDescription()
{
    const QMutexLocker locker(&s_descriptionMutex);
    return s_description;
}

} // namespace

// Locks taken afterwards use the new name; a note already written keeps the old one.
void WatchLock::setProcessDescription(const QString &description)
{
    const QMutexLocker locker(&s_descriptionMutex);
    s_description = description;
}

QString WatchLock::lockFilePath(const QString &projectFolder)
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = model::FileLock::cacheFolder();
    else
        folder += QLatin1String("/mirevale");
    return model::FileLock::lockPath(folder, QStringLiteral("watch-"), projectFolder);
}

WatchLock::WatchLock(const QString &projectFolder)
    : m_lock(lockFilePath(projectFolder), model::FileLock::Mode::Try, QStringLiteral("watch lock"))
{
    // Unguarded rather than not watching at all when the file cannot be had.
    m_held = m_lock.state() != model::FileLock::State::Busy;
    if (m_lock.state() == model::FileLock::State::Held) {
        const QByteArray self = QStringLiteral("%1 (process %2)\n")
                                    .arg(processDescription())
                                    .arg(QCoreApplication::applicationPid())
                                    .toUtf8();
        // Emptied first, or a shorter note would leave the tail of a longer one behind it.
        if (::ftruncate(m_lock.fd(), 0) != 0 ||
            ::pwrite(m_lock.fd(), self.constData(), size_t(self.size()), 0) != ssize_t(self.size()))
            qWarning().noquote() << "Cannot write the watch lock" << lockFilePath(projectFolder);
        return;
    }
    if (m_held)
        return;
    char buffer[512];
    const ssize_t read = ::pread(m_lock.fd(), buffer, sizeof buffer, 0);
    // The holder may not have written its note yet, so an empty read falls back to general words.
    m_holder = read > 0 ? QString::fromUtf8(buffer, qsizetype(read)).trimmed() : QString();
    if (m_holder.isEmpty())
        m_holder = QStringLiteral("another process");
    m_lock.release();
}

} // namespace mirevale::watch
