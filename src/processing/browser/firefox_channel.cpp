/*
 * Refreshes Firefox tabs over a single socket that all tabs share, inside a session opened for the
 * run. The commands follow each other through their replies: session.new, browsingContext.getTree,
 * then script.evaluate for each tab concerned, and session.end. tabDone() counts m_remaining down
 * and the last tab leads to endSession() and finish(). m_session records whether a session is owed
 * an end, which decides how abort() lets go of the socket. Replies find their tab by its index in
 * m_tabs, which stays as it is until drop().
 */
#include "processing/browser/firefox_channel.h"

#include "processing/browser/json_rpc_socket.h"

#include <QJsonArray>
#include <QTimer>
#include <QUrl>

namespace mirevale::processing {

namespace {

// How long a detached socket waits for the answer to session.end. JsonRpcSocket::release() then
// allows up to 1000 ms for closing, so such a socket lasts about 4 seconds at most.
constexpr int SessionEndGraceMs = 3000;

// The context names the tab, since one socket serves them all. Promises are not awaited, so a
// script cannot hold up its reply with one, and ownership "none" leaves no handle behind in the
// browser.
QJsonObject evaluate(const QString &context, const QString &expression)
{
    return {{QStringLiteral("expression"), expression},
            {QStringLiteral("target"), QJsonObject{{QStringLiteral("context"), context}}},
            {QStringLiteral("awaitPromise"), false},
            {QStringLiteral("resultOwnership"), QStringLiteral("none")}};
}

} // namespace

FirefoxChannel::FirefoxChannel(int port, QObject *parent)
    : BrowserChannel(parent)
    , m_port(port)
{}

FirefoxChannel::~FirefoxChannel()
{
    // With a session open, this leaves a socket behind that outlives the channel and deletes
    // itself.
    abort();
}

void FirefoxChannel::start(const BrowserRefresh &refresh)
{
    m_refresh = refresh;
    m_running = true;
    m_refreshed = 0;
    m_socket = new JsonRpcSocket(this);
    connect(m_socket, &JsonRpcSocket::opened, this, &FirefoxChannel::onOpened);
    // Not running, or gone mid-way: either way there is nothing left to end.
    connect(m_socket, &JsonRpcSocket::failed, this, [this] {
        // Cleared first, so that the abort() within finish() doesn't try to end a session over a
        // lost connection.
        m_session = false;
        finish();
    });
    m_socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/session").arg(m_port)));
}

// After an ordinary end m_session is already false and only drop() has work to do. The branch
// below is for a run cut short while its session is open.
void FirefoxChannel::abort()
{
    m_running = false;
    if (m_session && m_socket && m_socket->isOpen()) {
        // Without this the browser refuses every later session until it restarts. The
        // connection outlives the channel until the end is answered: dropped at once, it
        // can take the unread command down with it.
        JsonRpcSocket *socket = std::exchange(m_socket, nullptr);
        // From here the channel may be destroyed at any time. No signal may reach it, and without
        // a parent the socket isn't deleted along with it. For the same reason the callback below
        // captures the socket alone.
        socket->disconnect(this);
        socket->setParent(nullptr);
        socket->dropPending();
        socket->send(QStringLiteral("session.end"), {},
                     [socket](const QJsonObject &, const QString &) { socket->release(); });
        // The answer and this timer may both call release(), which ignores the second call. As the
        // timer's context is the socket, it doesn't fire once that is gone.
        QTimer::singleShot(SessionEndGraceMs, socket, &JsonRpcSocket::release);
    }
    m_session = false;
    drop();
}

void FirefoxChannel::drop()
{
    if (m_socket) {
        m_socket->close();
        // Deleted later, because this often runs inside a reply that the socket is delivering.
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_tabs.clear();
}

void FirefoxChannel::onOpened()
{
    if (!m_running)
        return;
    m_socket->send(QStringLiteral("session.new"), {{QStringLiteral("capabilities"), QJsonObject()}},
                   [this](const QJsonObject &, const QString &error) {
                       if (!m_running)
                           return;
                       if (!error.isEmpty()) {
                           // Most often another client holds the one session.
                           finish();
                           return;
                       }
                       // From this point abort() has a session to end.
                       m_session = true;
                       // Depth 0 leaves out the frames nested in the pages, so each entry is a
                       // tab.
                       m_socket->send(QStringLiteral("browsingContext.getTree"),
                                      {{QStringLiteral("maxDepth"), 0}},
                                      [this](const QJsonObject &result, const QString &error) {
                                          onTree(result, error);
                                      });
                   });
}

void FirefoxChannel::onTree(const QJsonObject &result, const QString &error)
{
    if (!m_running)
        return;
    if (!error.isEmpty()) {
        // The session exists by now, so it is ended before the channel finishes.
        endSession();
        return;
    }
    const QJsonArray contexts = result.value(QStringLiteral("contexts")).toArray();
    const bool needVisibility = m_refresh.tabs == BrowserRefresh::Tabs::Current || m_refresh.front;
    for (const QJsonValue &value : contexts) {
        const QJsonObject context = value.toObject();
        Tab tab;
        tab.context = context.value(QStringLiteral("context")).toString();
        tab.selected =
            m_refresh.tabs == BrowserRefresh::Tabs::Matching &&
            addressMatches(context.value(QStringLiteral("url")).toString(), m_refresh.searches);
        // A tab that needs neither a visibility check nor the script starts out done. With five
        // tabs, two of them matching, and front off, m_remaining becomes 2.
        tab.done = !(needVisibility || tab.selected);
        if (!tab.done)
            ++m_remaining;
        m_tabs.push_back(std::move(tab));
    }
    if (m_remaining == 0) {
        endSession();
        return;
    }
    for (size_t i = 0; i < m_tabs.size(); ++i) {
        if (!m_tabs[i].done)
            startTab(i);
    }
}

void FirefoxChannel::startTab(size_t index)
{
    const bool needVisibility = m_refresh.tabs == BrowserRefresh::Tabs::Current || m_refresh.front;
    if (!needVisibility) {
        runScript(index);
        return;
    }
    m_socket->send(QStringLiteral("script.evaluate"),
                   evaluate(m_tabs[index].context, QStringLiteral("document.visibilityState")),
                   [this, index](const QJsonObject &result, const QString &error) {
                       if (!m_running)
                           return;
                       Tab &tab = m_tabs[index];
                       tab.visible =
                           error.isEmpty() && result.value(QStringLiteral("result"))
                                                      .toObject()
                                                      .value(QStringLiteral("value"))
                                                      .toString() == QLatin1String("visible");
                       // Two windows can each have a visible tab, and for the current tabs the
                       // script runs in both. Under matching, a visible tab that isn't selected
                       // only leaves its flag for the choice in tabDone().
                       const bool run = m_refresh.tabs == BrowserRefresh::Tabs::Current
                                            ? tab.visible
                                            : tab.selected;
                       if (run)
                           runScript(index);
                       else
                           tabDone(index);
                   });
}

void FirefoxChannel::runScript(size_t index)
{
    m_socket->send(QStringLiteral("script.evaluate"),
                   evaluate(m_tabs[index].context, m_refresh.script),
                   [this, index](const QJsonObject &, const QString &error) {
                       // Only a protocol error keeps a tab out of the count; an exception in the
                       // script is reported as a result.
                       if (error.isEmpty() && m_running)
                           ++m_refreshed;
                       tabDone(index);
                   });
}

void FirefoxChannel::tabDone(size_t index)
{
    if (!m_running || index >= m_tabs.size())
        return;
    Tab &tab = m_tabs[index];
    if (tab.done)
        return;
    tab.done = true;
    // Only the last tab goes on, so activation waits until every script has been answered.
    if (--m_remaining != 0)
        return;
    if (m_refresh.front) {
        for (const Tab &candidate : m_tabs) {
            if (candidate.visible) {
                // The session ends after the answer, even when activation was refused: the error
                // is ignored.
                m_socket->send(QStringLiteral("browsingContext.activate"),
                               {{QStringLiteral("context"), candidate.context}},
                               [this](const QJsonObject &, const QString &) { endSession(); });
                return;
            }
        }
    }
    endSession();
}

// m_session stays true until the answer comes, so an abort() in between still sends its own
// session.end. If the connection is lost instead, failed() finishes the run.
void FirefoxChannel::endSession()
{
    if (!m_running)
        return;
    m_socket->send(QStringLiteral("session.end"), {}, [this](const QJsonObject &, const QString &) {
        m_session = false;
        finish();
    });
}

void FirefoxChannel::finish()
{
    if (!m_running)
        return;
    // Releases the socket before the signal, so slots find the channel idle, and the cleared
    // m_running keeps finished() from being emitted twice.
    abort();
    Q_EMIT finished();
}

} // namespace mirevale::processing
