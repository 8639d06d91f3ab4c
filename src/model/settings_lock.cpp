/*
 * Derives a lock file's path under the cache folder from the settings path, then waits there for
 * the lock.
 */
#include "model/settings_lock.h"

namespace mirevale::model {

QString SettingsLock::lockFilePath(const QString &settingsPath)
{
    return FileLock::lockPath(FileLock::cacheFolder(), QString(), settingsPath);
}

SettingsLock::SettingsLock(const QString &settingsPath)
    : m_lock(lockFilePath(settingsPath), FileLock::Mode::Wait, QStringLiteral("lock file"))
{}

} // namespace mirevale::model
