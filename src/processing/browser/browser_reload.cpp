/*
 * Decides from a file's extension and the preferences whether a change should reach the browsers,
 * and supplies the two scripts that are run in their pages. The preference lists are
 * commas-and-blanks text that is cleaned and split at each call, so a changed setting counts from
 * the next question on. Nothing is kept between calls.
 */
#include "processing/browser/browser_reload.h"

#include "model/file_record.h"
#include "model/user_defaults.h"

namespace mirevale::processing {

namespace {

using model::UserDefaults;

// Blanks inside an entry go as well as those around it: "css, js" becomes "css,js", and "a b"
// becomes "ab".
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
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot before the last slash belongs to a folder: in "css.d/main" the dot is at 3 and the
    // slash at 5, so there is no extension. With neither, both are -1 and the result is empty too.
    // "a/b.min.css" gives "css".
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
    // With "reloadCss" on, css counts even if the extension list leaves it out. With it off, css
    // counts only when listed.
    if (defaults.boolValue(QLatin1String(UserDefaults::ReloadCss)) && lower == QLatin1String("css"))
        return true;
    // Both sides are in lower case, so "HTML" matches "html". An empty extension matches only if
    // the list has an empty entry, as "css," does.
    const QStringList pieces =
        withoutBlanks(defaults.stringValue(QLatin1String(UserDefaults::ReloadExtensions)))
            .toLower()
            .split(QLatin1Char(','));
    return pieces.contains(lower);
}

bool BrowserReload::canRefreshBrowser(const QString &path, const QString &outputPath)
{
    // The test is for null, not for empty: an output named "out/main" is still asked about, with
    // the empty extension.
    return canRefreshBrowserForExtension(pathExtension(path)) ||
           (!outputPath.isNull() && canRefreshBrowserForExtension(pathExtension(outputPath)));
}

bool BrowserReload::canRefreshBrowser(const model::File &file)
{
    // A file without an output passes a null string, which the overload above takes as absent.
    return canRefreshBrowser(file.path(), file.outputPath().value_or(QString()));
}

QString BrowserReload::pageReloadScript()
{
    return QStringLiteral("window.location.reload(true);");
}

// The fresh time in the address makes the browser fetch the sheet again: "main.css" gets
// "?weftwork=" and the time, "main.css?v=2" gets it after "&", and an address that already has the
// parameter only has its digits replaced, so it does not grow. cloneNode() does not copy the
// script's own properties, so a new link can be replaced in its turn. If C replaces B while B
// still waits to replace A, loading C removes B and then A. The timer looks at most 75 times, 400
// ms apart, about 30 seconds.
QString BrowserReload::stylesheetRefreshScript()
{
    // Each new link goes right after its old one, so that it wins once loaded, and the old one
    // goes when the new one has loaded (or failed): the page is never without its style. The
    // timer only covers a browser that fires neither event: it looks for the loaded sheet.
    // A link still waiting to replace an older one takes that one with it when it goes.
    return QStringLiteral("(function () {"
                          " var links = document.querySelectorAll('link[rel=stylesheet]');"
                          " var param = 'weftwork=' + Date.now();"
                          " var drop = function (link) {"
                          "  while (link) {"
                          "   var older = link.weftworkOld;"
                          "   if (link.parentNode) link.parentNode.removeChild(link);"
                          "   link = older;"
                          "  }"
                          " };"
                          " Array.prototype.forEach.call(links, function (oldLink) {"
                          "  if (oldLink.weftworkReplaced) return;"
                          "  var newLink = oldLink.cloneNode(true);"
                          "  var url = newLink.href;"
                          "  if (url.indexOf('weftwork=') !== -1) {"
                          "   newLink.href = url.replace(/weftwork=\\d+/, param);"
                          "  } else {"
                          "   newLink.href = url + (url.indexOf('?') !== -1 ? '&' : '?') + param;"
                          "  }"
                          "  newLink.weftworkOld = oldLink;"
                          "  oldLink.weftworkReplaced = true;"
                          "  var tries = 0;"
                          "  var done = function () {"
                          "   if (!newLink.weftworkOld) return;"
                          "   var old = newLink.weftworkOld;"
                          "   newLink.weftworkOld = null;"
                          "   drop(old);"
                          "  };"
                          "  var check = function () {"
                          "   if (!newLink.weftworkOld || !newLink.parentNode) return;"
                          "   if (newLink.sheet) done();"
                          "   else if (++tries < 75) setTimeout(check, 400);"
                          "  };"
                          "  newLink.addEventListener('load', done);"
                          "  newLink.addEventListener('error', done);"
                          "  oldLink.parentNode.insertBefore(newLink, oldLink.nextSibling);"
                          "  setTimeout(check, 400);"
                          " });"
                          "})();");
}

} // namespace mirevale::processing
