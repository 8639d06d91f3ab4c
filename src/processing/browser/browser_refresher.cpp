/*
 * Carries out refresh passes over the browser channels, one channel at a time, on the event loop.
 * A pass turns the settings and the added channels into a list of steps; each step starts its
 * channel and ends on that channel's finished(), on its deadline or when the channel is removed,
 * and then queues the next. The flag m_stepActive makes sure that a step ends once, whichever of
 * these comes first. Requests that arrive during a pass gather in m_pending and become the next
 * pass as soon as the current one has reported.
 */
#include "processing/browser/browser_refresher.h"

#include "model/user_defaults.h"
#include "processing/browser/browser_channel.h"
#include "processing/browser/chrome_channel.h"
#include "processing/browser/firefox_channel.h"
#include "processing/browser/live_reload_server.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace mirevale::processing {

namespace {

using model::UserDefaults;

// However the browsers behave, a pass ends within this.
constexpr int RefreshBoundMs = 2000;

QString pagesText(int pages)
{
    return pages == 1 ? QStringLiteral("1 page") : QStringLiteral("%1 pages").arg(pages);
}

} // namespace

int RefreshReport::pages() const
{
    int total = 0;
    for (const Channel &channel : channels)
        total += channel.pages;
    return total;
}

// Channels that reached no page are left out, so the fallback sentence also covers browsers that
// answered but had no page to refresh.
QString RefreshReport::text() const
{
    QStringList parts;
    for (const Channel &channel : channels) {
        if (channel.pages > 0)
            parts << pagesText(channel.pages) + QLatin1Char(' ') + channel.where;
    }
    if (parts.isEmpty())
        return QStringLiteral("No browser answered");
    // The last part is taken off before joining so that it alone follows "and": A, B and C become
    // "Refreshed A, B and C", and a single A stays "Refreshed A".
    QString text = parts.takeLast();
    if (!parts.isEmpty())
        text = parts.join(QLatin1String(", ")) + QLatin1String(" and ") + text;
    return QLatin1String("Refreshed ") + text;
}

BrowserRefresher::BrowserRefresher(QObject *parent)
    : QObject(parent)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &BrowserRefresher::stepTimedOut);
}

BrowserRefresher::~BrowserRefresher()
{
    // If the server's step is running, this ends it as well; the next step that this queues is
    // dropped by Qt together with the destroyed receiver.
    stopLiveReload();
    // Channels not owned are left as they can be; the owned ones end their sessions as
    // they go.
    if (m_stepActive && m_step < m_steps.size() && m_steps[m_step].channel) {
        // Disconnected before the abort so that no signal reaches an object already being
        // destroyed.
        m_steps[m_step].channel->disconnect(this);
        m_steps[m_step].channel->abort();
    }
}

bool BrowserRefresher::startLiveReload(QString *message)
{
    // The old server goes first, which frees its port for the new one. It also means that a false
    // return, or port 0, leaves no LiveReload running.
    stopLiveReload();
    const UserDefaults defaults;
    const int port = defaults.intValue(QLatin1String(UserDefaults::LiveReloadPort));
    if (port == 0)
        return true;
    const QString text = defaults.stringValue(QLatin1String(UserDefaults::LiveReloadAddress));
    QHostAddress address;
    // QHostAddress::setAddress() parses IP addresses only and looks up no names, so this one name
    // is translated by hand.
    if (text == QLatin1String("localhost"))
        address = QHostAddress::LocalHost;
    else if (!address.setAddress(text)) {
        *message = QStringLiteral("LiveReload is off: \"liveReloadAddress\" is %1, which is no "
                                  "IP address (127.0.0.1, or 0.0.0.0 for every network).")
                       .arg(text);
        return false;
    }
    // Must come before the cast to quint16 below, which would wrap silently: 70000 would turn into
    // port 4464.
    if (port < 0 || port > 65535) {
        *message = QStringLiteral("LiveReload is off: \"liveReloadPort\" is %1, which is no "
                                  "port (1 to 65535, or 0 to turn LiveReload off).")
                       .arg(port);
        return false;
    }
    auto server = std::make_unique<LiveReloadServer>();
    if (!server->listen(address, quint16(port), message))
        return false;
    m_liveReload = std::move(server);
    addChannel(m_liveReload.get());
    return true;
}

void BrowserRefresher::stopLiveReload()
{
    if (!m_liveReload)
        return;
    // Taken out of the list while it still exists, because removing the channel of the running
    // step calls abort() on it.
    removeChannel(m_liveReload.get());
    m_liveReload.reset();
}

void BrowserRefresher::addChannel(BrowserChannel *channel)
{
    m_channels.emplace_back(channel);
}

void BrowserRefresher::removeChannel(BrowserChannel *channel)
{
    std::erase_if(m_channels,
                  [channel](const QPointer<BrowserChannel> &c) { return !c || c == channel; });
    // Only the running step is given up. A step still waiting in this pass keeps its pointer:
    // startStep() skips it if the channel has been destroyed by then, and asks it one last time
    // otherwise.
    if (m_stepActive && m_step < m_steps.size() && m_steps[m_step].channel == channel)
        stepTimedOut();
}

void BrowserRefresher::refresh(ReloadMode mode, const QStringList &paths, const QString &project)
{
    if (mode == ReloadNone)
        return;
    Q_ASSERT_X(QThread::currentThread() == QCoreApplication::instance()->thread(), "refresh",
               "Call on the main thread");
    if (m_running) {
        if (!m_pending)
            m_pending = Request{mode, {}, {}, false};
        // The smaller mode is the stronger one, ReloadPages (0) before ReloadStylesheets (1).
        // ReloadNone (-1) would win here, but it has already returned above.
        m_pending->mode = std::min(m_pending->mode, mode);
        for (const QString &path : paths) {
            if (!m_pending->paths.contains(path))
                m_pending->paths << path;
        }
        // One request without a project widens the whole merged pass: startPass() then leaves the
        // project list empty, however many projects the others named.
        if (project.isEmpty())
            m_pending->anyProject = true;
        else if (!m_pending->projects.contains(project))
            m_pending->projects << project;
        return;
    }
    startPass(Request{mode, paths, project.isEmpty() ? QStringList() : QStringList{project},
                      project.isEmpty()});
}

void BrowserRefresher::startPass(const Request &request)
{
    m_running = true;
    const UserDefaults defaults;
    BrowserRefresh refresh;
    refresh.stylesheets = request.mode == ReloadStylesheets &&
                          defaults.boolValue(QLatin1String(UserDefaults::ReloadCss));
    refresh.script = refresh.stylesheets ? BrowserReload::stylesheetRefreshScript()
                                         : BrowserReload::pageReloadScript();
    refresh.paths = request.paths;
    if (!request.anyProject)
        refresh.projects = request.projects;
    qInfo("Reload browser");
    refresh.searches =
        BrowserReload::searchTexts(defaults.stringValue(QLatin1String(UserDefaults::ReloadUrls)));

    m_steps.clear();
    m_owned.clear();
    m_report = RefreshReport{request.mode, {}};
    // Channels destroyed without removeChannel() leave null pointers behind, which are dropped
    // before the steps are made.
    std::erase_if(m_channels, [](const QPointer<BrowserChannel> &c) { return !c; });
    for (const QPointer<BrowserChannel> &channel : m_channels)
        m_steps.push_back({channel, refresh});
    const auto addBrowser = [&](std::unique_ptr<BrowserChannel> channel, const char *reloadKey,
                                const char *frontKey) {
        // 1 refreshes the visible tabs and 2 the tabs that match the search texts; with another
        // value the browser gets no step, and its unused channel is destroyed on return.
        const int reload = defaults.intValue(QLatin1String(reloadKey));
        if (reload != 1 && reload != 2)
            return;
        BrowserRefresh own = refresh;
        own.tabs = reload == 2 ? BrowserRefresh::Tabs::Matching : BrowserRefresh::Tabs::Current;
        own.front = defaults.boolValue(QLatin1String(frontKey));
        // The step takes the plain pointer before the next line moves the ownership away and
        // leaves `channel` null.
        m_steps.push_back({channel.get(), own});
        m_owned.push_back(std::move(channel));
    };
    addBrowser(
        std::make_unique<ChromeChannel>(defaults.intValue(QLatin1String(UserDefaults::ChromePort))),
        UserDefaults::ChromeReload, UserDefaults::ChromeFront);
    addBrowser(std::make_unique<FirefoxChannel>(
                   defaults.intValue(QLatin1String(UserDefaults::FirefoxPort))),
               UserDefaults::FirefoxReload, UserDefaults::FirefoxFront);

    // One bound for the whole pass, which the steps share out among themselves.
    m_bound = QDeadlineTimer(RefreshBoundMs);
    m_step = 0;
    // From the event loop, so that refreshed() never comes from inside refresh().
    QMetaObject::invokeMethod(this, &BrowserRefresher::startStep, Qt::QueuedConnection);
}

void BrowserRefresher::startStep()
{
    if (m_step >= m_steps.size()) {
        endPass();
        return;
    }
    BrowserChannel *channel = m_steps[m_step].channel;
    // The channel was destroyed after the pass began; it is passed over without an entry in the
    // report.
    if (!channel) {
        ++m_step;
        startStep();
        return;
    }
    // Added before start(), because the channel may finish inside it and endStep() writes the page
    // count into the last entry.
    m_report.channels.append({channel->where(), 0});
    connect(channel, &BrowserChannel::finished, this, &BrowserRefresher::stepFinished);
    // A silent browser must not eat the time of the ones after it.
    const qint64 share = m_bound.remainingTime() / qint64(m_steps.size() - m_step);
    // Set before start() as well, or a finished() emitted inside it would be ignored and the step
    // would wait for its deadline.
    m_stepActive = true;
    m_deadline.start(int(std::max<qint64>(0, share)));
    channel->start(m_steps[m_step].refresh);
}

void BrowserRefresher::stepFinished()
{
    if (!m_stepActive)
        return;
    endStep();
}

// Reached from the deadline and from removeChannel(). Disconnecting comes before abort() so that
// nothing the channel emits meanwhile can end the step first.
void BrowserRefresher::stepTimedOut()
{
    if (!m_stepActive)
        return;
    if (BrowserChannel *channel = m_steps[m_step].channel) {
        channel->disconnect(this);
        channel->abort();
    }
    endStep();
}

void BrowserRefresher::endStep()
{
    m_stepActive = false;
    m_deadline.stop();
    if (BrowserChannel *channel = m_steps[m_step].channel) {
        channel->disconnect(this);
        // Read after an abort too, so pages reached before the deadline still count. A channel
        // destroyed during its step keeps the 0 it started with.
        m_report.channels.last().pages = channel->refreshedPages();
    }
    ++m_step;
    // A channel may finish inside its own start() or signal; the next one starts afresh.
    QMetaObject::invokeMethod(this, &BrowserRefresher::startStep, Qt::QueuedConnection);
}

void BrowserRefresher::endPass()
{
    m_steps.clear();
    // Deleted from the event loop: the last one may still be inside its finished().
    for (std::unique_ptr<BrowserChannel> &channel : m_owned)
        channel.release()->deleteLater();
    m_owned.clear();
    const RefreshReport report = std::exchange(m_report, {});
    // m_running is still true here, so a refresh() called from a connected slot is merged into
    // m_pending and picked up just below.
    Q_EMIT refreshed(report);
    if (m_pending) {
        // Emptied before the next pass starts, so that requests arriving during that pass gather
        // afresh.
        const Request next = *std::exchange(m_pending, std::nullopt);
        startPass(next);
        return;
    }
    // Cleared before the signal, so that a refresh() from a slot of idle() starts its own pass.
    m_running = false;
    Q_EMIT idle();
}

} // namespace mirevale::processing
