/*
 * Turns a browser kind and a URL into a running, detached process. startDetached() drives the
 * other functions in order: it refuses an option-like URL, finds the executable, checks the port,
 * prepares the profile and builds the command line, and the first step that fails ends it with a
 * pid of 0. Nothing is kept between calls, so a changed path or port setting counts from the next
 * start.
 */
#include "processing/browser/browser_launcher.h"

#include "model/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace mirevale::processing {

using model::UserDefaults;

// Case-sensitive: "Chrome" gives std::nullopt. The accepted words are those name() returns, so the
// two must change together.
std::optional<BrowserLauncher::Kind> BrowserLauncher::kindForName(const QString &name)
{
    if (name == QLatin1String("chrome"))
        return Kind::Chrome;
    if (name == QLatin1String("firefox"))
        return Kind::Firefox;
    return std::nullopt;
}

// The word is also the last part of the profile folder's path, so changing it would leave existing
// profiles behind.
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
    // A configured path is final. When it names no executable file the search ends here, rather
    // than quietly starting another browser from PATH.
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

// Not range-checked here: startDetached() does that. A setting that is no number reads as 0 and is
// refused there.
int BrowserLauncher::port(Kind kind)
{
    return UserDefaults().intValue(
        QLatin1String(kind == Kind::Chrome ? UserDefaults::ChromePort : UserDefaults::FirefoxPort));
}

bool BrowserLauncher::prepareProfile(Kind kind, const QString &folder, QString *error)
{
    // mkpath() also succeeds when the folder exists, so later starts reuse the profile.
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("Cannot create the profile folder %1").arg(folder);
        return false;
    }
    // Chrome needs no file for this; arguments() silences its first-run pages with switches.
    if (kind != Kind::Firefox)
        return true;
    const QString prefsPath = folder + QLatin1String("/user.js");
    // An existing user.js is left as it is, so that edits made to it survive the next start.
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
        // Chrome takes a switch and its value as one argument, as in
        // "--remote-debugging-port=9222".
        args << QStringLiteral("--remote-debugging-port=%1").arg(port)
             << QStringLiteral("--user-data-dir=%1").arg(profile)
             << QStringLiteral("--no-first-run") << QStringLiteral("--no-default-browser-check");
        // Chrome's sandbox cannot start as root.
        if (geteuid() == 0)
            args << QStringLiteral("--no-sandbox");
    } else {
        // Firefox takes each value as a separate argument. Without --new-instance the URL could go
        // to a Firefox already running with another profile, which has no debugging port of ours.
        args << QStringLiteral("--remote-debugging-port") << QString::number(port)
             << QStringLiteral("--profile") << profile << QStringLiteral("--new-instance");
    }
    if (!url.isEmpty())
        args << url;
    return args;
}

BrowserLauncher::Started BrowserLauncher::startDetached(Kind kind, const QString &url,
                                                        QString *error)
{
    Started started;
    if (url.startsWith(QLatin1Char('-'))) {
        // It would reach the browser as an option.
        *error = QStringLiteral("\"%1\" is not a URL").arg(url);
        return started;
    }
    started.executable = findExecutable(kind, error);
    // Null is the failure sign of findExecutable(), which has already put the reason in *error.
    if (started.executable.isNull())
        return started;
    started.port = port(kind);
    // The setting can hold any integer, while a TCP port ends at 65535: 70000 is refused here,
    // before a profile folder is made.
    if (started.port <= 0 || started.port > 65535) {
        *error = QStringLiteral("the debugging port %1 is not valid").arg(started.port);
        return started;
    }
    started.profile = profileFolder(kind);
    if (!prepareProfile(kind, started.profile, error))
        return started;
    // Detached, so that it outlives its starter; its chatter goes to a log beside the
    // profile.
    started.log = started.profile + QLatin1String(".log");
    QProcess process;
    process.setProgram(started.executable);
    process.setArguments(arguments(kind, started.port, started.profile, url));
    // The browser outlives its starter, so it must not share the starter's standard input.
    process.setStandardInputFile(QProcess::nullDevice());
    // Each start begins the log anew. Standard error goes to the same file, and its append mode
    // keeps that second opening from emptying it.
    process.setStandardOutputFile(started.log);
    process.setStandardErrorFile(started.log, QIODevice::Append);
    if (!process.startDetached(&started.pid)) {
        // Callers tell failure by a pid of 0, so whatever the failed call stored is overwritten.
        started.pid = 0;
        *error = QStringLiteral("cannot start %1").arg(started.executable);
    }
    return started;
}

} // namespace mirevale::processing
