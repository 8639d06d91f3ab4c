#include "processing/browser/browser_launcher.h"

#include "model/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace mirevale::processing {

using model::UserDefaults;

std::optional<BrowserLauncher::Kind> BrowserLauncher::kindForName(const QString &name)
{
    if (name == QLatin1String("chrome"))
        return Kind::Chrome;
    if (name == QLatin1String("firefox"))
        return Kind::Firefox;
    return std::nullopt;
}

QString BrowserLauncher::name(Kind kind)
{
    return kind == Kind::Chrome ? QStringLiteral("chrome") : QStringLiteral("firefox");
}

QStringList BrowserLauncher::candidates(Kind kind)
{
    if (kind == Kind::Chrome)
        return {QStringLiteral("chromium"), QStringLiteral("chromium-browser"),
                QStringLiteral("google-chrome"), QStringLiteral("google-chrome-stable")};
    return {QStringLiteral("firefox"), QStringLiteral("firefox-esr")};
}

QString BrowserLauncher::findExecutable(Kind kind, QString *why)
{
    const char *key = kind == Kind::Chrome ? UserDefaults::ChromePath : UserDefaults::FirefoxPath;
    const QString configured = UserDefaults().stringValue(QLatin1String(key));
    if (!configured.isEmpty()) {
        const QFileInfo info(configured);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
        *why = QStringLiteral("The setting \"%1\" names %2, which is not an executable file.")
                   .arg(QLatin1String(key), configured);
        return QString();
    }
    for (const QString &candidate : candidates(kind)) {
        const QString found = QStandardPaths::findExecutable(candidate);
        if (!found.isEmpty())
            return found;
    }
    *why = QStringLiteral("None of %1 was found on PATH; set \"%2\" to the browser's path.")
               .arg(candidates(kind).join(QLatin1String(", ")), QLatin1String(key));
    return QString();
}

QString BrowserLauncher::profileFolder(Kind kind)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QLatin1String("/com.ondrik.mirevale/browser-profiles/") + name(kind);
}

int BrowserLauncher::port(Kind kind)
{
    return UserDefaults().intValue(
        QLatin1String(kind == Kind::Chrome ? UserDefaults::ChromePort : UserDefaults::FirefoxPort));
}

bool BrowserLauncher::prepareProfile(Kind kind, const QString &folder, QString *error)
{
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("Cannot create the profile folder %1").arg(folder);
        return false;
    }
    if (kind != Kind::Firefox)
        return true;
    const QString prefsPath = folder + QLatin1String("/user.js");
    if (QFileInfo::exists(prefsPath))
        return true;
    QFile prefs(prefsPath);
    if (!prefs.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = QStringLiteral("Cannot write %1").arg(prefsPath);
        return false;
    }
    prefs.write("user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                "user_pref(\"datareporting.policy.dataSubmissionPolicyBypassNotification\", "
                "true);\n"
                "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n");
    return prefs.error() == QFile::NoError;
}

QStringList BrowserLauncher::arguments(Kind kind, int port, const QString &profile,
                                       const QString &url)
{
    QStringList args;
    if (kind == Kind::Chrome) {
        args << QStringLiteral("--remote-debugging-port=%1").arg(port)
             << QStringLiteral("--user-data-dir=%1").arg(profile)
             << QStringLiteral("--no-first-run") << QStringLiteral("--no-default-browser-check");
        // Chrome's sandbox cannot start as root.
        if (geteuid() == 0)
            args << QStringLiteral("--no-sandbox");
    } else {
        args << QStringLiteral("--remote-debugging-port") << QString::number(port)
             << QStringLiteral("--profile") << profile << QStringLiteral("--new-instance");
    }
    if (!url.isEmpty())
        args << url;
    return args;
}

} // namespace mirevale::processing
