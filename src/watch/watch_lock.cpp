/*
 * Takes the lock within the constructor: the project folder becomes a lock file path, the file is
 * opened, and flock is tried on it without waiting. On success the descriptor stays open for the
 * object's life, since closing it ends the lock; on refusal the holder's text is read and the
 * descriptor is closed. The process description is shared by all locks behind a mutex and read
 * when a lock is gained, so a later change does not reach a file already written.
 */
#include "watch/watch_lock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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

void WatchLock::setProcessDescription(const QString &description)
{
    const QMutexLocker locker(&s_descriptionMutex);
    s_description = description;
}

QString WatchLock::lockFilePath(const QString &projectFolder)
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                 QLatin1String("/com.ondrik.mirevale/locks");
    else
        folder += QLatin1String("/mirevale");
    // Cleaning first gives "/a/b/" and "/a/./b" the same key as "/a/b"; the hash makes it 40 hex
    // digits, free of slashes.
    const QByteArray key =
        QCryptographicHash::hash(QDir::cleanPath(projectFolder).toUtf8(), QCryptographicHash::Sha1)
            .toHex();
    return folder + QLatin1String("/watch-") + QString::fromLatin1(key) + QLatin1String(".lock");
}

WatchLock::WatchLock(const QString &projectFolder)
{
    const QString path = lockFilePath(projectFolder);
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray native = QFile::encodeName(path);
    // No O_TRUNC: a process about to be refused opens the file too and would erase the holder's
    // text. O_CLOEXEC keeps programs started later from inheriting the descriptor, and the lock
    // with it.
    m_fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        qWarning().noquote() << "Cannot open the watch lock" << path << ":"
                             << QString::fromLocal8Bit(std::strerror(errno));
        m_held = true;
        return;
    }
    int result;
    do {
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        m_held = true;
        const QByteArray self = QStringLiteral("%1 (process %2)\n")
                                    .arg(processDescription())
                                    .arg(QCoreApplication::applicationPid())
                                    .toUtf8();
        if (::ftruncate(m_fd, 0) != 0 ||
            ::pwrite(m_fd, self.constData(), size_t(self.size()), 0) != ssize_t(self.size()))
            qWarning().noquote() << "Cannot write the watch lock" << path;
        return;
    }
    // Only EWOULDBLOCK means that someone else has the lock; after any other error watching goes
    // on as if it were held.
    if (errno != EWOULDBLOCK) {
        qWarning().noquote() << "Cannot lock" << path << ":"
                             << QString::fromLocal8Bit(std::strerror(errno));
        m_held = true;
        return;
    }
    char buffer[512];
    const ssize_t read = ::pread(m_fd, buffer, sizeof buffer, 0);
    // Empty when the read falls between the holder's flock and its write.
    m_holder = read > 0 ? QString::fromUtf8(buffer, qsizetype(read)).trimmed() : QString();
    if (m_holder.isEmpty())
        m_holder = QStringLiteral("another process");
    ::close(m_fd);
    m_fd = -1;
}

WatchLock::~WatchLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

} // namespace mirevale::watch
