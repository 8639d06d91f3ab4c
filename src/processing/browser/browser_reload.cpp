/*
 * Decides from file extensions and the user's settings whether a change should reach the browsers,
 * and supplies the JavaScript that the pages run. Both canRefreshBrowser() overloads end in
 * canRefreshBrowserForExtension(), which reads the settings on each call, so no state is kept
 * here.
 */
#include "processing/browser/browser_reload.h"

#include "model/file_record.h"
#include "model/user_defaults.h"

namespace mirevale::processing {

namespace {

using model::UserDefaults;

QString withoutBlanks(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            result.append(c);
    }
    return result;
}

} // namespace

QString BrowserReload::pathExtension(const QString &path)
{
    // A dot before the last slash belongs to a directory: "a.b/Makefile" has slash 3 and dot 1, so
    // the result is empty. "css/main.min.css" has slash 3 and dot 12 and gives "css". With neither
    // character both are -1, which is empty too.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash)
        return QString();
    return path.mid(dot + 1);
}

QStringList BrowserReload::searchTexts(const QString &reloadUrls)
{
    return withoutBlanks(reloadUrls).split(QLatin1Char(','));
}

bool BrowserReload::canRefreshBrowserForExtension(const QString &extension)
{
    const UserDefaults defaults;
    const QString lower = extension.toLower();
    if (defaults.boolValue(QLatin1String(UserDefaults::ReloadCss)) && lower == QLatin1String("css"))
        return true;
    // "css, PHP" becomes "css" and "php", so blanks and case in the setting don't matter. With
    // ReloadCss off, "css" can still match through this list.
    const QStringList pieces =
        withoutBlanks(defaults.stringValue(QLatin1String(UserDefaults::ReloadExtensions)))
            .toLower()
            .split(QLatin1Char(','));
    return pieces.contains(lower);
}

bool BrowserReload::canRefreshBrowser(const QString &path, const QString &outputPath)
{
    return canRefreshBrowserForExtension(pathExtension(path)) ||
           (!outputPath.isNull() && canRefreshBrowserForExtension(pathExtension(outputPath)));
}

bool BrowserReload::canRefreshBrowser(const model::File &file)
{
    // An absent output has to become a null string, not an empty one, because the overload tests
    // isNull().
    return canRefreshBrowser(file.path(), file.outputPath().value_or(QString()));
}

QString BrowserReload::pageReloadScript()
{
    return QStringLiteral("window.location.reload(true);");
}

// Each link is cloned with a fresh parameter, so "a.css?v=2" becomes "a.css?v=2&weftwork=500", and
// a later run only replaces the number. The old links stay 400 ms so that the page is not left
// unstyled while the new ones load. querySelectorAll() returns a static list, so the removal does
// not touch the clones.
QString BrowserReload::stylesheetRefreshScript()
{
    // One line; the runs of blanks are part of the text. The browser gets weftwork=\d+.
    return QStringLiteral(
        "(function () {    var links = document.querySelectorAll('link[rel=stylesheet]');    "
        "var param = 'weftwork='+Date.now();    for (var i = 0; i < links.length; i++) {        "
        "var oldLink = links[i];        var newLink = oldLink.cloneNode(true);        var url = "
        "newLink.href;        if (url.indexOf('weftwork=') !== -1) {            newLink.href = "
        "url.replace(/weftwork=\\d+/, param);        } else {            newLink.href = url + "
        "(url.indexOf('?') !== -1 ? '&' : '?') + param;        }        "
        "oldLink.parentNode.insertBefore(newLink, oldLink);    };    setTimeout( function() {     "
        "   for (var i = 0; i < links.length; i++) {            var link = links[i];            "
        "link.parentNode.removeChild(link);        }    }, 400);})();");
}

} // namespace mirevale::processing
