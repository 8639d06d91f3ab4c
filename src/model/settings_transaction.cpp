#include "model/settings_transaction.h"

#include "model/contained_file.h"
#include "model/settings_lock.h"

#include <QDebug>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mirevale::model {

namespace {

// Whether the file at `path` holds `bytes` (std::nullopt: that there is no file), compared a
// piece at a time: settings files run to megabytes.
bool holds(const QByteArray &path, const std::optional<QByteArray> &bytes)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return !bytes && errno == ENOENT;
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (!bytes || ::fstat(fd, &status) != 0 || status.st_size != bytes->size())
        return false;
    std::vector<char> piece(std::min<qsizetype>(bytes->size(), 1 << 20) + 1);
    qsizetype done = 0;
    while (true) {
        const ssize_t count = ::read(fd, piece.data(), piece.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 || done + count > bytes->size())
            return false;
        if (count == 0)
            return done == bytes->size();
        if (std::memcmp(piece.data(), bytes->constData() + done, size_t(count)) != 0)
            return false;
        done += count;
    }
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

enum class Swap { Done, ChangedMeanwhile, Failed };

// Puts `pieces`, one after the other, in place of the file at `path` only if the file still holds
// `before` (absent for no file): the new file is exchanged with the old one in one step and the old
// one checked afterwards, so that no writer can slip in between the check and the replacement. A
// file that changed is put back. Where the file system cannot exchange, the check comes just before
// a plain rename.
Swap compareAndSwap(const QByteArray &path, const QByteArrayList &pieces,
                    const std::optional<QByteArray> &before, QString &problem)
{
    struct stat target {};
    const bool exists = ::lstat(path.constData(), &target) == 0;
    if (exists && S_ISLNK(target.st_mode)) {
        problem = QStringLiteral("%1 is a symbolic link; it is not written through")
                      .arg(QFile::decodeName(path));
        return Swap::Failed;
    }
    if (exists != before.has_value())
        return Swap::ChangedMeanwhile;

    // Named as every temporary file of ours, so that scans and watch batches know it.
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray stem =
        path.left(slash + 1) +
        QFile::encodeName(temporaryFilePrefix(QFile::decodeName(path.mid(slash + 1))));
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray aside;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        aside = stem;
        for (int i = 0; i < 6; ++i)
            aside += alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))];
        fd = ::open(aside.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        problem = QStringLiteral("%1 could not be written (%2)")
                      .arg(QFile::decodeName(path), systemError(errno));
        return Swap::Failed;
    }
    // Locked, and open, until it is renamed or removed, as every temporary file of ours: the
    // next writer of the file removes only the unlocked ones that a killed writer left.
    ::flock(fd, LOCK_EX);
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (exists)
        ::fchmod(fd, target.st_mode & 07777);
    bool written = true;
    for (const QByteArray &bytes : pieces) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t wrote =
                ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                break;
            done += wrote;
        }
        written = written && done == bytes.size();
        if (!written)
            break;
    }
    const int writeError = errno;
    const bool complete = written && ::fsync(fd) == 0;
    if (!complete) {
        ::unlink(aside.constData());
        problem = QStringLiteral("%1 could not be written (%2)")
                      .arg(QFile::decodeName(path), systemError(writeError));
        return Swap::Failed;
    }

    if (!before) {
        if (::renameat2(AT_FDCWD, aside.constData(), AT_FDCWD, path.constData(),
                        RENAME_NOREPLACE) == 0)
            return Swap::Done;
        const int error = errno;
        ::unlink(aside.constData());
        if (error == EEXIST)
            return Swap::ChangedMeanwhile;
        if (error != EINVAL) {
            problem = QStringLiteral("%1 could not be written (%2)")
                          .arg(QFile::decodeName(path), systemError(error));
            return Swap::Failed;
        }
    } else if (!holds(path, before)) {
        // Changed already: found before the exchange, which would show readers (an editor
        // about to save, say) a file made from the older read until it is put back.
        ::unlink(aside.constData());
        return Swap::ChangedMeanwhile;
    } else if (::renameat2(AT_FDCWD, aside.constData(), AT_FDCWD, path.constData(),
                           RENAME_EXCHANGE) == 0) {
        if (holds(aside, before)) {
            ::unlink(aside.constData());
            return Swap::Done;
        }
        // Someone wrote after the read: their file goes back in place. A writer without the
        // lock may have saved again meanwhile, over ours: that newest file stays where it is.
        struct stat mine {};
        const auto isMine = [&mine](const QByteArray &name) {
            struct stat found {};
            return ::lstat(name.constData(), &found) == 0 && found.st_ino == mine.st_ino &&
                   found.st_dev == mine.st_dev;
        };
        if (::fstat(fd, &mine) == 0 && isMine(path)) {
            ::renameat2(AT_FDCWD, aside.constData(), AT_FDCWD, path.constData(), RENAME_EXCHANGE);
            if (!isMine(aside))
                ::renameat2(AT_FDCWD, aside.constData(), AT_FDCWD, path.constData(),
                            RENAME_EXCHANGE);
        }
        ::unlink(aside.constData());
        return Swap::ChangedMeanwhile;
    } else if (errno == ENOENT) {
        ::unlink(aside.constData());
        return Swap::ChangedMeanwhile;
    } else if (errno != EINVAL) {
        const int error = errno;
        ::unlink(aside.constData());
        problem = QStringLiteral("%1 could not be written (%2)")
                      .arg(QFile::decodeName(path), systemError(error));
        return Swap::Failed;
    }

    // No exchange on this file system.
    if (!holds(path, before)) {
        ::unlink(aside.constData());
        return Swap::ChangedMeanwhile;
    }
    if (::rename(aside.constData(), path.constData()) != 0) {
        const int error = errno;
        ::unlink(aside.constData());
        problem = QStringLiteral("%1 could not be written (%2)")
                      .arg(QFile::decodeName(path), systemError(error));
        return Swap::Failed;
    }
    return Swap::Done;
}

} // namespace

SettingsEditResult SettingsTransaction::apply(const ProjectHandle &project,
                                              const SettingsEdit &edit, bool external)
{
    SettingsEditResult result;
    const QString path = project.absolutePath(Settings::settingsFileName());
    const QByteArray native = QFile::encodeName(path);
    const SettingsLock lock(path);
    for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
        // What the settings were read from, which the file must still hold when it is replaced.
        std::optional<QByteArray> before;
        result.settings = Settings::create(project, &before);
        result.changed = edit(*result.settings);
        if (!result.changed)
            return result;
        if (result.settings->isBroken()) {
            result.problem = result.settings->readProblem();
            return result;
        }
        // Read computed them before the edit, which may have changed what is an output.
        result.settings->ignoreOutputFiles();
        Swap swap = Swap::Failed;
        result.written =
            result.settings->writeAsExternal(external, [&](const QByteArrayList &bytes) {
                swap = compareAndSwap(native, bytes, before, result.problem);
                return swap == Swap::Done;
            });
        if (result.written)
            return result;
        if (swap == Swap::Failed) {
            if (!result.problem.isEmpty()) {
                qWarning().noquote()
                    << QStringLiteral("Error writing settings file for project %1:")
                           .arg(project.name())
                    << result.problem;
            } else {
                // Refused before the swap (and logged): the file is a link, say.
                result.problem = result.settings->writeProblem();
                if (result.problem.isEmpty())
                    result.problem = QStringLiteral("%1 could not be written").arg(path);
            }
            return result;
        }
    }
    result.gaveWay = true;
    result.problem =
        QStringLiteral("%1 kept changing while it was being edited; it was left as it is")
            .arg(path);
    qWarning().noquote() << result.problem;
    return result;
}

} // namespace mirevale::model
