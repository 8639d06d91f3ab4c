#pragma once

#include "model/file_lock.h"

#include <QString>

namespace mirevale::watch {

// Keeps two processes (two `mirevale watch`, or one beside the desktop application) from
// both processing the saves of one project: a non-blocking exclusive lock (flock) on a file
// named after the project's folder, under $XDG_RUNTIME_DIR (the user's cache folder when it
// is unset). The holder writes who it is into the file, so that the one refused can say.
// The lock ends with the object or the process.
class WatchLock {
public:
    // Tries once, at once.
    explicit WatchLock(const QString &projectFolder);

    // False when another process holds it. A lock file that cannot be opened counts as held
    // by us (a warning was logged): watching then goes on unguarded rather than not at all.
    bool isHeld() const { return m_held; }
    // Who holds it when isHeld() is false: "`mirevale watch` (process 4242)", or
    // "another process" when it has not said.
    const QString &holder() const { return m_holder; }

    // How this process names itself to the others ("`mirevale watch`"); the desktop
    // application by default.
    static void setProcessDescription(const QString &description);
    static QString lockFilePath(const QString &projectFolder);

private:
    model::FileLock m_lock;
    bool m_held = false;
    QString m_holder;
};

} // namespace mirevale::watch
