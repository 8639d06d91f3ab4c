#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace mirevale::model {
class File;
}

namespace mirevale::processing {

// What a processed change asks of the browsers.
enum ReloadMode : int {
    ReloadNone = -1,
    ReloadPages = 0,
    // Stylesheets changed: swap them in place when "reloadCss" is on, otherwise reload.
    ReloadStylesheets = 1,
};

// Whether a change calls for a browser refresh, and the texts run in the pages (the refresh
// itself is BrowserRefresher's). The predicates only read user defaults and may run on any
// thread.
class BrowserReload {
public:
    // Whether a change to a file with this extension (without the dot) calls for a refresh.
    static bool canRefreshBrowserForExtension(const QString &extension);
    // The file's own extension decides; failing that, its output's. An absent output (null
    // string) adds nothing, while an output without an extension has the empty one.
    static bool canRefreshBrowser(const QString &path, const QString &outputPath);
    static bool canRefreshBrowser(const model::File &file);

    // The texts run in the pages.
    static QString pageReloadScript();
    static QString stylesheetRefreshScript();

    // "reloadUrls" as search texts: blanks removed, split at ",", case kept.
    static QStringList searchTexts(const QString &reloadUrls);

    // The extension of the last path component ("" when it has no dot).
    static QString pathExtension(const QString &path);
};

} // namespace mirevale::processing
