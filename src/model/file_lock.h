#pragma once

#include <QString>

namespace mirevale::model {

// An advisory lock (flock) on a lock file named after the hashed path of what it guards, so
// that the lock files live outside the watched folders and their names stay short. Closing the
// file, with the object or the process, releases the lock.
class FileLock {
public:
    enum class Mode { Wait, Try };
    enum class State {
        Held,
        Busy,   // Try only: another holder has it; the file stays open to read
        Failed, // the file could not be opened or locked (a warning named `description`)
    };

    // Opens (making its folder) and locks the file at lockPath.
    FileLock(const QString &lockPath, Mode mode, const QString &description);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    State state() const { return m_state; }
    // The open lock file; -1 once released or when it could not be opened.
    int fd() const { return m_fd; }
    void release();

    // folder/<prefix><SHA-1 of the cleaned guarded path>.lock
    static QString lockPath(const QString &folder, const QString &prefix,
                            const QString &guardedPath);
    // The user's cache folder for lock files.
    static QString cacheFolder();

private:
    int m_fd = -1;
    State m_state = State::Failed;
};

} // namespace mirevale::model
