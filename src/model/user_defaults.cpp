#include "model/user_defaults.h"

#include <QHash>
#include <QSettings>

namespace mirevale::model {

namespace {

QSettings store()
{
    return QSettings(QStringLiteral("ondrik"), QStringLiteral("mirevale"));
}

const QHash<QString, QVariant> &registered()
{
    static const QHash<QString, QVariant> defaults{
        {QLatin1String(UserDefaults::ShowNotifications), true},
        {QLatin1String(UserDefaults::ShowLogs), true},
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
        {QLatin1String(UserDefaults::UpdateUrl), QStringLiteral(MIREVALE_UPDATE_FEED_URL)},
    };
    return defaults;
}

} // namespace

QVariant UserDefaults::registeredDefault(const QString &key)
{
    return registered().value(key);
}

QVariant UserDefaults::value(const QString &key) const
{
    const QVariant stored = store().value(key);
    if (stored.isValid())
        return stored;
    return registeredDefault(key);
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    store().setValue(key, value);
}

void UserDefaults::remove(const QString &key)
{
    store().remove(key);
}

void UserDefaults::sync()
{
    store().sync();
}

} // namespace mirevale::model
