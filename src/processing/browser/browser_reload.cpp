#include "processing/browser/browser_reload.h"

#include "model/file_record.h"
#include "model/user_defaults.h"
#include "processing/browser/chrome_channel.h"
#include "processing/browser/firefox_channel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <memory>

namespace mirevale::processing {

namespace {

using model::UserDefaults;

// However the browsers behave, the caller waits no longer than this in all.
constexpr int RefreshBoundMs = 2000;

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

struct ChannelSetting {
    std::unique_ptr<BrowserChannel> channel;
    int reload;
    bool front;
};

// Waits for one channel until it finishes or the deadline passes.
void runChannel(BrowserChannel &channel, const BrowserRefresh &refresh, QDeadlineTimer deadline)
{
    bool finished = false;
    QEventLoop loop;
    QObject::connect(&channel, &BrowserChannel::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    channel.start(refresh);
    if (!finished) {
        timer.start(std::max<qint64>(0, deadline.remainingTime()));
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!finished)
        channel.abort();
}

void refreshOnce(ReloadMode mode)
{
    const UserDefaults defaults;
    const bool reloadCss = defaults.boolValue(QLatin1String(UserDefaults::ReloadCss));
    BrowserRefresh refresh;
    refresh.script = mode == ReloadStylesheets && reloadCss
                         ? BrowserReload::stylesheetRefreshScript()
                         : BrowserReload::pageReloadScript();
    qInfo("Reload browser");
    refresh.searches =
        BrowserReload::searchTexts(defaults.stringValue(QLatin1String(UserDefaults::ReloadUrls)));

    std::vector<ChannelSetting> channels;
    channels.push_back({std::make_unique<ChromeChannel>(
                            defaults.intValue(QLatin1String(UserDefaults::ChromePort))),
                        defaults.intValue(QLatin1String(UserDefaults::ChromeReload)),
                        defaults.boolValue(QLatin1String(UserDefaults::ChromeFront))});
    channels.push_back({std::make_unique<FirefoxChannel>(
                            defaults.intValue(QLatin1String(UserDefaults::FirefoxPort))),
                        defaults.intValue(QLatin1String(UserDefaults::FirefoxReload)),
                        defaults.boolValue(QLatin1String(UserDefaults::FirefoxFront))});
    std::erase_if(channels, [](const ChannelSetting &c) { return c.reload != 1 && c.reload != 2; });

    const QDeadlineTimer bound(RefreshBoundMs);
    for (size_t i = 0; i < channels.size(); ++i) {
        ChannelSetting &setting = channels[i];
        refresh.tabs =
            setting.reload == 2 ? BrowserRefresh::Tabs::Matching : BrowserRefresh::Tabs::Current;
        refresh.front = setting.front;
        // A silent browser must not eat the time of the ones after it.
        const qint64 share = bound.remainingTime() / qint64(channels.size() - i);
        runChannel(*setting.channel, refresh, QDeadlineTimer(share));
    }
}

} // namespace

QString BrowserReload::pathExtension(const QString &path)
{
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
    return canRefreshBrowser(file.path(), file.outputPath().value_or(QString()));
}

void BrowserReload::refreshBrowser(ReloadMode mode)
{
    if (mode == ReloadNone)
        return;
    Q_ASSERT_X(QThread::currentThread() == QCoreApplication::instance()->thread(), "refreshBrowser",
               "Call on the main thread");

    // Refreshes asked for while the event loop below runs; see the header.
    static bool running = false;
    static std::optional<ReloadMode> pending;
    if (running) {
        pending = pending ? std::min(*pending, mode) : mode;
        return;
    }
    running = true;
    std::optional<ReloadMode> next = mode;
    while (next) {
        refreshOnce(*next);
        next = std::exchange(pending, std::nullopt);
    }
    running = false;
}

QString BrowserReload::pageReloadScript()
{
    return QStringLiteral("window.location.reload(true);");
}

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
