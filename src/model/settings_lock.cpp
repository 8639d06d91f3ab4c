/*
 * Holds an exclusive advisory lock for one settings path while the object lives, using a separate
 * file in the cache folder. The constructor blocks until the lock is granted; on failure it logs a
 * warning and leaves the object without one.
 */
#include "model/settings_lock.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace mirevale::model {

QString SettingsLock::lockFilePath(const QString &settingsPath)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                           QLatin1String("/com.ondrik.mirevale/locks");
    // Cleaning first gives "/a/./b" and "/a//b" one key, "/a/b"; symbolic links are not resolved.
    const QByteArray key =
        QCryptographicHash::hash(QDir::cleanPath(settingsPath).toUtf8(), QCryptographicHash::Sha1)
            .toHex();
    return folder + QLatin1Char('/') + QString::fromLatin1(key) + QLatin1String(".lock");
}

SettingsLock::SettingsLock(const QString &settingsPath)
{
    const QString path = lockFilePath(settingsPath);
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray native = QFile::encodeName(path);
    // Without O_CLOEXEC, a program started meanwhile would inherit the descriptor and could keep
    // the lock held after the destructor.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        qWarning().noquote() << "Cannot open the lock file" << path << ":"
                             << QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    int result;
    do {
        // A signal can interrupt the wait, so EINTR means trying again.
        result = ::flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        qWarning().noquote() << "Cannot lock" << path << ":"
                             << QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return;
    }
    m_fd = fd;
}

SettingsLock::~SettingsLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing the last descriptor releases the lock
}

} // namespace mirevale::model
