#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace mirevale::model {
class File;
}

namespace mirevale::processing {

// What a processed change asks of the browsers.
using ReloadMode = int;
inline constexpr ReloadMode ReloadNone = -1;
inline constexpr ReloadMode ReloadPages = 0;
// Stylesheets changed: swap them in place when "reloadCss" is on, otherwise reload.
inline constexpr ReloadMode ReloadStylesheets = 1;

// Refreshes the pages open in the browsers after a change. The predicates only read user
// defaults and may run on any thread; refreshBrowser runs on the main thread.
class BrowserReload {
public:
    // Whether a change to a file with this extension (without the dot) calls for a refresh.
    static bool canRefreshBrowserForExtension(const QString &extension);
    // The file's own extension decides; failing that, its output's. An absent output (null
    // string) adds nothing, while an output without an extension has the empty one.
    static bool canRefreshBrowser(const QString &path, const QString &outputPath);
    static bool canRefreshBrowser(const model::File &file);

    // Runs the page reload or the stylesheet refresh in the tabs the settings select:
    // Chrome's channel first, then Firefox's. A browser whose endpoint does not answer gets
    // nothing; nothing is ever launched. Blocks for at most about two seconds in all.
    //
    // While it waits it runs a local event loop (user input excluded), so timers, sockets
    // and queued calls of the main thread are served meanwhile. A refresh asked for from
    // inside that loop does not nest: it is merged into one follow-up pass (a reload wins
    // over a stylesheet refresh) that the running call performs before it returns, and the
    // inner call returns at once.
    static void refreshBrowser(ReloadMode mode);

    // The texts run in the pages.
    static QString pageReloadScript();
    static QString stylesheetRefreshScript();

    // "reloadUrls" as search texts: blanks removed, split at ",", case kept.
    static QStringList searchTexts(const QString &reloadUrls);

    // The extension of the last path component ("" when it has no dot).
    static QString pathExtension(const QString &path);
};

} // namespace mirevale::processing
