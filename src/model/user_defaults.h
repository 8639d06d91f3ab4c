#pragma once

#include <QString>
#include <QVariant>

namespace mirevale::model {

// Application-wide preferences over QSettings, in $XDG_CONFIG_HOME/com.ondrik.mirevale/
// mirevale.conf (copied once from the older ondrik/mirevale.conf), with registered defaults: a
// registered default answers while the user has stored no value, and registering writes nothing.
// Values are read at each call, never cached, so any thread may construct one and read.
class UserDefaults {
public:
    // Keys.
    static constexpr char ShowNotifications[] = "showNotifications";
    static constexpr char ShowLogs[] = "showLogs";
    static constexpr char BuildWhenAdded[] = "buildWhenAdded"; // a new project built once
    static constexpr char ReloadExtensions[] = "reloadExtensions";
    static constexpr char ReloadCss[] = "reloadCss";
    static constexpr char ReloadUrls[] = "reloadUrls";
    static constexpr char FirefoxReload[] = "firefoxReload";
    static constexpr char ChromeReload[] = "chromeReload";
    static constexpr char FirefoxFront[] = "firefoxFront";
    static constexpr char ChromeFront[] = "chromeFront";
    static constexpr char ChromePort[] = "chromePort";
    static constexpr char FirefoxPort[] = "firefoxPort";
    static constexpr char ChromePath[] = "chromePath";
    static constexpr char FirefoxPath[] = "firefoxPath";
    static constexpr char LiveReloadPort[] = "liveReloadPort";       // 0: no LiveReload
    static constexpr char LiveReloadAddress[] = "liveReloadAddress"; // where it listens
    // Page origins LiveReload accepts besides its own, separated by commas.
    static constexpr char LiveReloadOrigins[] = "liveReloadOrigins";
    static constexpr char PreviewHost[] = "previewHost";               // where previews listen
    static constexpr char PreviewPort[] = "previewPort";               // the first port tried
    static constexpr char PreviewOpenBrowser[] = "previewOpenBrowser"; // `serve` opens it
    static constexpr char PreviewShowErrors[] = "previewShowErrors";   // failed renders shown
    // The update feed's address; without a stored one, the build's (see shell's UpdateManager).
    static constexpr char UpdateUrl[] = "updateUrlPreference";
    static constexpr char AppId[] = "appId";
    static constexpr char Version[] = "version";
    static constexpr char SkippedBuild[] = "skippedBuildPreference";

    // The INI file the preferences live in, and the one of older versions.
    static QString filePath();
    static QString legacyFilePath();

    // The registered default of a key, or an invalid QVariant when it has none.
    static QVariant registeredDefault(const QString &key);

    QVariant value(const QString &key) const;
    bool boolValue(const QString &key) const { return value(key).toBool(); }
    int intValue(const QString &key) const { return value(key).toInt(); }
    QString stringValue(const QString &key) const { return value(key).toString(); }

    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    // Writes pending changes to disk now.
    void sync();
};

} // namespace mirevale::model
