#pragma once

#include "model/file_lock.h"

#include <QString>

namespace mirevale::model {

// Serialises the writers of one settings file, across threads and processes: whoever reads,
// changes and rewrites the file holds this for the whole sequence, so that a writer never
// replaces the file with content that predates another writer's edit.
//
// A blocking advisory lock (flock) on a small file outside the project, named after the
// settings file's path; the lock file is kept outside so that taking the lock makes no event
// in the watched folder. Not re-entrant: one thread must not take it twice for one file.
class SettingsLock {
public:
    // Blocks until the lock on settingsPath (an absolute path) is held.
    explicit SettingsLock(const QString &settingsPath);

    // False when the lock file could not be opened or locked; the holder then goes on
    // unlocked (a warning was logged), as the file's atomic replacement still keeps it whole.
    bool isLocked() const { return m_lock.state() == FileLock::State::Held; }

    // The lock file that guards settingsPath.
    static QString lockFilePath(const QString &settingsPath);

private:
    FileLock m_lock;
};

} // namespace mirevale::model
