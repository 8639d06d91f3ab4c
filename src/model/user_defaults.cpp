/*
 * Keeps preferences in one INI file and answers from a built-in table for keys the user has not
 * stored. Reads, writes, removals and syncs each open their own QSettings through store(), which
 * first gives the older file its chance to be copied over. No settings object is therefore held
 * between calls, and a change is seen by the next read.
 */
#include "model/user_defaults.h"

#include "model/application_id.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>

#include <unistd.h>

namespace mirevale::model {

namespace {

QString configHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// The preferences of a version that kept them under the organization's name are copied over
// once, before the new file exists; the old file stays as it was, so nothing is lost and an
// older version still finds its own.
void migrateLegacyFile()
{
    const QString current = UserDefaults::filePath();
    // This check ends the migration cheaply on later calls, which matters because it runs at each
    // store().
    if (QFileInfo::exists(current))
        return;
    const QString legacy = UserDefaults::legacyFilePath();
    if (!QFileInfo(legacy).isFile())
        return;
    if (!QDir().mkpath(QFileInfo(current).absolutePath()))
        return;
    // The unique name keeps two processes that migrate at once from writing into the same copy. It
    // lies in the target's own folder because a hard link cannot cross file systems.
    const QString copy = current + QStringLiteral(".migrating-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces);
    // link() never replaces: a process that migrated or wrote meanwhile keeps its file.
    if (QFile::copy(legacy, copy))
        ::link(QFile::encodeName(copy).constData(), QFile::encodeName(current).constData());
    // Runs whether or not the link was made. After a successful link the data lives on under the
    // current name, so only the temporary name goes.
    QFile::remove(copy);
}

QSettings store()
{
    migrateLegacyFile();
    return QSettings(UserDefaults::filePath(), QSettings::IniFormat);
}

const QHash<QString, QVariant> &registered()
{
    // Built on first use and not changed afterwards. Keys missing here, such as ChromeFront or
    // ChromePath, give an invalid QVariant, which the typed readers turn into false, 0 or an empty
    // string.
    static const QHash<QString, QVariant> defaults{
        {QLatin1String(UserDefaults::ShowNotifications), true},
        {QLatin1String(UserDefaults::ShowLogs), true},
        {QLatin1String(UserDefaults::BuildWhenAdded), false},
        {QLatin1String(UserDefaults::ReloadExtensions), QStringLiteral("css, js, html, htm")},
        {QLatin1String(UserDefaults::ReloadCss), true},
        {QLatin1String(UserDefaults::ReloadUrls), QStringLiteral("localhost, file://")},
        {QLatin1String(UserDefaults::FirefoxReload), 1},
        {QLatin1String(UserDefaults::ChromeReload), 1},
        {QLatin1String(UserDefaults::ChromePort), 9222},
        {QLatin1String(UserDefaults::FirefoxPort), 9223},
        {QLatin1String(UserDefaults::LiveReloadPort), 35729},
        {QLatin1String(UserDefaults::LiveReloadAddress), QStringLiteral("127.0.0.1")},
        {QLatin1String(UserDefaults::PreviewHost), QStringLiteral("127.0.0.1")},
        {QLatin1String(UserDefaults::PreviewPort), 8000},
        {QLatin1String(UserDefaults::PreviewOpenBrowser), false},
        {QLatin1String(UserDefaults::PreviewShowErrors), true},
    };
    return defaults;
}

} // namespace

QString UserDefaults::filePath()
{
    return configHome() + QLatin1Char('/') + QLatin1String(ApplicationId) +
           QStringLiteral("/mirevale.conf");
}

QString UserDefaults::legacyFilePath()
{
    return configHome() + QStringLiteral("/ondrik/mirevale.conf");
}

QVariant UserDefaults::registeredDefault(const QString &key)
{
    return registered().value(key);
}

QVariant UserDefaults::value(const QString &key) const
{
    const QVariant stored = store().value(key);
    // Only a missing key falls through to the default. A stored 0 or false is a valid QVariant and
    // wins: "liveReloadPort" stored as 0 stays 0 and does not become 35729.
    if (stored.isValid())
        return stored;
    return registeredDefault(key);
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    store().setValue(key, value);
}

// Afterwards the registered default answers again. QSettings takes an empty key to mean all the
// keys, so callers must pass a real one.
void UserDefaults::remove(const QString &key)
{
    store().remove(key);
}

void UserDefaults::sync()
{
    store().sync();
}

} // namespace mirevale::model
