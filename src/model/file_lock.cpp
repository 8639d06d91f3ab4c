/*
 * The constructor opens the lock file, takes a flock on it and keeps the descriptor; giving the
 * lock up means closing that descriptor. Failure shows as a state and a warning, not an exception,
 * so state() has to be read after construction.
 */
#include "model/file_lock.h"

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

FileLock::FileLock(const QString &lockPath, Mode mode, const QString &description)
{
    // O_CREAT makes the file but not its folders. If this step fails, the open below fails and
    // reports it.
    QDir().mkpath(QFileInfo(lockPath).path());
    const QByteArray native = QFile::encodeName(lockPath);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        qWarning().noquote() << "Cannot open the" << description << lockPath << ":"
                             << QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    int result;
    // A signal can end a blocking wait with EINTR, which is no refusal, so the call is repeated.
    do {
        result = ::flock(fd, mode == Mode::Wait ? LOCK_EX : LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0 || (mode == Mode::Try && errno == EWOULDBLOCK)) {
        m_fd = fd;
        m_state = result == 0 ? State::Held : State::Busy;
        return;
    }
    qWarning().noquote() << "Cannot lock" << lockPath << ":"
                         << QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
}

FileLock::~FileLock()
{
    release();
}

void FileLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing the last descriptor releases the lock
    // After an early release the destructor then closes nothing; state() keeps its last value.
    m_fd = -1;
}

QString FileLock::lockPath(const QString &folder, const QString &prefix, const QString &guardedPath)
{
    const QByteArray key =
        QCryptographicHash::hash(QDir::cleanPath(guardedPath).toUtf8(), QCryptographicHash::Sha1)
            .toHex();
    return folder + QLatin1Char('/') + prefix + QString::fromLatin1(key) + QLatin1String(".lock");
}

QString FileLock::cacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QLatin1String("/com.ondrik.mirevale/locks");
}

} // namespace mirevale::model
