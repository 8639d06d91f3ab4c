/*
 * Asks Chrome for its open pages over HTTP, then runs the refresh script in the chosen ones, each
 * over its own socket. Control passes from start() through onList(), startPage() and runScript()
 * to pageDone(), all on the event loop. m_remaining counts the pages still at work, and the last
 * one leads through bringForward() to finish(). Callbacks hold an index into m_pages, so its order
 * must not change during a run. Once m_running is false, late callbacks do nothing.
 */
#include "processing/browser/chrome_channel.h"

#include "processing/browser/json_rpc_socket.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace mirevale::processing {

namespace {

// returnByValue asks for plain JSON instead of a handle to an object in the page, which would have
// to be released later.
QJsonObject evaluate(const QString &expression)
{
    return {{QStringLiteral("expression"), expression}, {QStringLiteral("returnByValue"), true}};
}

} // namespace

ChromeChannel::ChromeChannel(int port, QObject *parent)
    : BrowserChannel(parent)
    , m_port(port)
{
    // The port is on this machine, so a proxy from the system settings must not come between.
    m_network.setProxy(QNetworkProxy::NoProxy);
}

ChromeChannel::~ChromeChannel()
{
    abort();
}

// Call it only when no refresh is running, since m_list holds a single request.
void ChromeChannel::start(const BrowserRefresh &refresh)
{
    m_refresh = refresh;
    m_running = true;
    m_refreshed = 0;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/json/list").arg(m_port)));
    // The caller bounds the whole refresh; this only keeps a silent port from lingering.
    request.setTransferTimeout(2000);
    m_list = m_network.get(request);
    connect(m_list, &QNetworkReply::finished, this, &ChromeChannel::onList);
}

// Works at every stage and may be repeated; finish() uses it for cleanup as well. It emits nothing
// itself, so a caller that gives up gets no finished().
void ChromeChannel::abort()
{
    m_running = false;
    if (m_list) {
        // Disconnect first: QNetworkReply::abort() emits finished() at once, which would run
        // onList() in the middle of the cleanup.
        m_list->disconnect(this);
        m_list->abort();
        m_list->deleteLater();
    }
    for (Page &page : m_pages) {
        if (page.socket) {
            page.socket->close();
            // Deleted later because finish() can be reached from a callback of this very socket.
            page.socket->deleteLater();
            page.socket = nullptr;
        }
    }
    m_pages.clear();
}

void ChromeChannel::onList()
{
    QNetworkReply *reply = m_list;
    // Cleared before any finish(), so that the abort() inside it leaves this already handled reply
    // alone.
    m_list = nullptr;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        // Nothing listens there: the browser is not running.
        finish();
        return;
    }
    // An answer that is not a JSON array gives no targets, and the refresh ends with no page
    // counted.
    const QJsonArray targets = QJsonDocument::fromJson(reply->readAll()).array();
    for (const QJsonValue &value : targets) {
        const QJsonObject target = value.toObject();
        if (target.value(QStringLiteral("type")).toString() != QLatin1String("page"))
            continue;
        Page page;
        page.address = target.value(QStringLiteral("url")).toString();
        page.socketUrl = QUrl(target.value(QStringLiteral("webSocketDebuggerUrl")).toString());
        // A page already under another debugger's control has no address here.
        if (!page.socketUrl.isValid() || page.socketUrl.isEmpty())
            continue;
        page.selected = m_refresh.tabs == BrowserRefresh::Tabs::Matching &&
                        addressMatches(page.address, m_refresh.searches);
        m_pages.push_back(std::move(page));
    }
    // Visibility is asked of every page for the current tabs, and for bringing a window
    // forward without switching its tab; otherwise only selected pages are touched.
    const bool needVisibility = m_refresh.tabs == BrowserRefresh::Tabs::Current || m_refresh.front;
    // The count is complete before the first socket opens, so an early failure cannot bring it to
    // zero too soon. With three pages, one of them matching, it is 1 when front is off and 3 when
    // it is on.
    for (size_t i = 0; i < m_pages.size(); ++i) {
        if (needVisibility || m_pages[i].selected)
            ++m_remaining;
        else
            m_pages[i].done = true;
    }
    if (m_remaining == 0) {
        finish();
        return;
    }
    for (size_t i = 0; i < m_pages.size(); ++i) {
        if (!m_pages[i].done)
            startPage(i);
    }
}

void ChromeChannel::startPage(size_t index)
{
    auto *socket = new JsonRpcSocket(this);
    m_pages[index].socket = socket;
    // A page whose connection fails still has to count down, or the refresh would wait for it
    // until the caller gives up.
    connect(socket, &JsonRpcSocket::failed, this, [this, index] { pageDone(index); });
    connect(socket, &JsonRpcSocket::opened, this, [this, index, socket] {
        if (!m_running)
            return;
        const bool needVisibility =
            m_refresh.tabs == BrowserRefresh::Tabs::Current || m_refresh.front;
        if (!needVisibility) {
            runScript(index);
            return;
        }
        socket->send(QStringLiteral("Runtime.evaluate"),
                     evaluate(QStringLiteral("document.visibilityState")),
                     [this, index](const QJsonObject &result, const QString &error) {
                         if (!m_running)
                             return;
                         Page &page = m_pages[index];
                         page.visible =
                             error.isEmpty() && result.value(QStringLiteral("result"))
                                                        .toObject()
                                                        .value(QStringLiteral("value"))
                                                        .toString() == QLatin1String("visible");
                         // For the current tabs visibility decides, otherwise the address does. A
                         // visible page that isn't selected ends here without running the script,
                         // but its socket stays open for bringForward().
                         const bool run = m_refresh.tabs == BrowserRefresh::Tabs::Current
                                              ? page.visible
                                              : page.selected;
                         if (run)
                             runScript(index);
                         else
                             pageDone(index);
                     });
    });
    socket->open(m_pages[index].socketUrl);
}

void ChromeChannel::runScript(size_t index)
{
    // The error is about the protocol only. An exception thrown by the script comes inside the
    // result, and the page still counts as refreshed.
    m_pages[index].socket->send(QStringLiteral("Runtime.evaluate"), evaluate(m_refresh.script),
                                [this, index](const QJsonObject &, const QString &error) {
                                    // A failing page script is the page's own affair.
                                    if (error.isEmpty() && m_running)
                                        ++m_refreshed;
                                    pageDone(index);
                                });
}

void ChromeChannel::pageDone(size_t index)
{
    // Replies still queued when the refresh ended land here.
    if (!m_running || index >= m_pages.size())
        return;
    Page &page = m_pages[index];
    // A page can end twice, by a reply and then by failed(). Counting it again would take
    // m_remaining, which is unsigned, below zero.
    if (page.done)
        return;
    page.done = true;
    if (--m_remaining == 0)
        bringForward();
}

void ChromeChannel::bringForward()
{
    if (m_refresh.front) {
        // The first window's current tab: raising it leaves every window's tab as it was.
        for (Page &page : m_pages) {
            if (page.visible && page.socket && page.socket->isOpen()) {
                // Finishing closes the sockets, so it waits for the answer. A lost connection also
                // calls this callback, with an error.
                page.socket->send(QStringLiteral("Page.bringToFront"), {},
                                  [this](const QJsonObject &, const QString &) { finish(); });
                return;
            }
        }
    }
    finish();
}

void ChromeChannel::finish()
{
    if (!m_running)
        return;
    // Cleanup comes before the signal, so a slot finds the channel idle. The count in m_refreshed
    // survives abort().
    abort();
    Q_EMIT finished();
}

} // namespace mirevale::processing
