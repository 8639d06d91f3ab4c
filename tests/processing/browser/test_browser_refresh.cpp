// The reload against real headless browsers on loopback.
#include "helpers/page_server.h"
#include "support/browser/test_browser.h"

#include "model/user_defaults.h"
#include "processing/browser/browser_refresher.h"
#include "processing/browser/browser_reload.h"
#include "processing/browser/live_reload_server.h"
#include "support/unreachable_browsers.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

using namespace mirevale;
using model::UserDefaults;
using processing::BrowserRefresher;
using processing::LiveReloadServer;
using processing::RefreshReport;

namespace {

// A property of the window object lives as long as the document. Reading 42 later means that the
// page was never reloaded; undefined means that it was.
const QString Marker = QStringLiteral("window.mirevaleMarker");
const QString FirstHref = QStringLiteral("document.querySelector('link[rel=stylesheet]').href");
// A new link goes after the one it replaces.
const QString LastHref =
    QStringLiteral("Array.from(document.querySelectorAll('link[rel=stylesheet]')).pop().href");
// The count is 2 while the old and the new link stand side by side, and 1 again when a swap is
// complete.
const QString LinkCount =
    QStringLiteral("document.querySelectorAll('link[rel=stylesheet]').length");

// Runs one refresh to its end.
RefreshReport refreshNow(int mode)
{
    BrowserRefresher refresher;
    // The spy is connected before the refresh starts, so a report that comes early is not missed.
    QSignalSpy refreshed(&refresher, &BrowserRefresher::refreshed);
    refresher.refresh(processing::ReloadMode(mode));
    // After ten seconds without a signal the caller gets a default report. A test that expects no
    // pages therefore has to bound the time as well.
    if (!refreshed.wait(10000))
        return {};
    return refreshed.first().first().value<RefreshReport>();
}

// Gives the words the report uses for a browser, both in a channel's where and at the end of its
// text.
QString where(int kind)
{
    return kind == TestBrowser::Chrome ? QStringLiteral("in Chrome") : QStringLiteral("in Firefox");
}

} // namespace

// Tests run once for each browser row. They call browser() first, which sets the preferences and
// clears the tabs, and return when it gives null. Settings that a test needs otherwise must be
// written after that call, or it would overwrite them.
class BrowserRefreshTest : public QObject {
    Q_OBJECT

private:
    // The browser of the current data row, set up alone for the reload; skips when missing.
    TestBrowser *browser();
    QString openMarked(TestBrowser *browser, const QString &path, bool newWindow = false,
                       bool background = false);
    // Looks at the last link, because the new one follows the link it replaces: the parameter is
    // seen even while the old link is still there.
    bool hasParameter(TestBrowser *browser, const QString &tab)
    {
        return browser->evaluate(tab, LastHref).toString().contains(QLatin1String("weftwork="));
    }
    static void addBrowserRows() { HeadlessBrowsers::addRows(); }

    // One server serves the whole run and counts requests by path. Tests that depend on first
    // loads or on counts put the browser's kind into the path, so that the second browser does not
    // go on with the first one's numbers.
    PageServer m_server;
    HeadlessBrowsers m_browsers;

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void refresh_data();
    void refresh();
    void currentTabOfEveryWindow_data() { addBrowserRows(); }
    void currentTabOfEveryWindow();
    void matchingTabs_data();
    void matchingTabs();
    void settingZeroSendsNothing_data() { addBrowserRows(); }
    void settingZeroSendsNothing();
    void busyPageIsBounded_data() { addBrowserRows(); }
    void busyPageIsBounded();
    void timerKeepsItsScheduleWhilePageIsBusy_data() { addBrowserRows(); }
    void timerKeepsItsScheduleWhilePageIsBusy();
    void slowStylesheetKeepsTheOldStyle_data() { addBrowserRows(); }
    void slowStylesheetKeepsTheOldStyle();
    void liveReload_data();
    void liveReload();
    void liveReloadPortInUse_data() { addBrowserRows(); }
    void liveReloadPortInUse();
};

void BrowserRefreshTest::initTestCase()
{
    QVERIFY(m_server.listen());
    QString why;
    QVERIFY2(m_browsers.start(&why), qPrintable(why));
}

void BrowserRefreshTest::cleanupTestCase()
{
    m_browsers.stop();
}

TestBrowser *BrowserRefreshTest::browser()
{
    TestBrowser *browser = m_browsers.fetch();
    if (!browser)
        return nullptr;
    UserDefaults defaults;
    const bool chrome = browser->kind() == TestBrowser::Chrome;
    // The browser under test gets 1 and the other 0, so a report can hold one debugging channel at
    // most.
    defaults.setValue(QLatin1String(UserDefaults::ChromeReload), chrome ? 1 : 0);
    defaults.setValue(QLatin1String(UserDefaults::FirefoxReload), chrome ? 0 : 1);
    // The other browser's port is left with nothing listening.
    defaults.setValue(QLatin1String(UserDefaults::ChromePort),
                      chrome ? browser->port() : mirevale::testing::freePort());
    defaults.setValue(QLatin1String(UserDefaults::FirefoxPort),
                      chrome ? mirevale::testing::freePort() : browser->port());
    // Removing the values brings the defaults back, so that what an earlier row had set does not
    // reach this one.
    defaults.remove(QLatin1String(UserDefaults::ReloadCss));
    defaults.remove(QLatin1String(UserDefaults::ReloadUrls));
    defaults.remove(QLatin1String(UserDefaults::ChromeFront));
    defaults.remove(QLatin1String(UserDefaults::FirefoxFront));
    if (!browser->closeOtherTabs()) {
        // qFail() records the failure but does not leave the function, so null is returned to stop
        // the test.
        QTest::qFail("cannot reset the tabs", __FILE__, __LINE__);
        return nullptr;
    }
    return browser;
}

QString BrowserRefreshTest::openMarked(TestBrowser *browser, const QString &path, bool newWindow,
                                       bool background)
{
    // The tab is empty when it could not be opened. Then no marker is set, and the caller has to
    // check the result before using it.
    const QString tab = browser->openTab(m_server.url(path), newWindow, background);
    if (!tab.isEmpty())
        browser->evaluate(tab, Marker + QLatin1String(" = 42"));
    return tab;
}

// A swap needs both mode 1 and reloadCss. With mode 0, or with mode 1 and reloadCss off, the page
// itself is reloaded.
void BrowserRefreshTest::refresh_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("reloadCss");
    QTest::addColumn<bool>("reloaded");
    for (int kind : {TestBrowser::Chrome, TestBrowser::Firefox}) {
        const char *name = HeadlessBrowsers::name(TestBrowser::Kind(kind));
        QTest::addRow("%s stylesheets swapped", name) << kind << 1 << true << false;
        QTest::addRow("%s page reloaded", name) << kind << 0 << true << true;
        QTest::addRow("%s stylesheets without reloadCss", name) << kind << 1 << false << true;
    }
}

void BrowserRefreshTest::refresh()
{
    QFETCH(int, kind);
    QFETCH(int, mode);
    QFETCH(bool, reloadCss);
    QFETCH(bool, reloaded);
    TestBrowser *browser = this->browser();
    if (!browser)
        return;
    // Set after browser(), which removes this value.
    UserDefaults().setValue(QLatin1String(UserDefaults::ReloadCss), reloadCss);
    const QString tab = openMarked(browser, QStringLiteral("/page.html"));
    QVERIFY(!tab.isEmpty());

    const RefreshReport report = refreshNow(mode);
    QCOMPARE(report.mode, mode);
    QCOMPARE(report.channels.size(), 1);
    QCOMPARE(report.channels.first().where, where(kind));
    QCOMPARE(report.text(), QStringLiteral("Refreshed 1 page %1").arg(where(kind)));

    if (reloaded) {
        // Both conditions are needed: the marker is already gone while the new document is still
        // loading, and the old document also says "complete" before the reload begins.
        QTRY_VERIFY_WITH_TIMEOUT(
            browser->evaluate(tab, Marker).isUndefined() &&
                browser->evaluate(tab, QStringLiteral("document.readyState")) ==
                    QLatin1String("complete"),
            10000);
        // A reload fetches the HTML again, with its plain link, so a parameter here would mean
        // that a swap had been done as well.
        QVERIFY(!hasParameter(browser, tab));
        return;
    }
    // The swap happened in the same page; the old link goes once the new one has loaded.
    QCOMPARE(browser->evaluate(tab, Marker).toInt(), 42);
    QTRY_COMPARE(browser->evaluate(tab, LinkCount).toInt(), 1);
    // With one link left, the first link is the new one. The pattern ends in $, so nothing may
    // follow the number.
    const QString first = browser->evaluate(tab, FirstHref).toString();
    QVERIFY2(first.contains(QRegularExpression(QStringLiteral("/style\\.css\\?weftwork=\\d+$"))),
             qPrintable(first));

    // A second swap replaces the parameter instead of adding one.
    QTest::qWait(5);
    QCOMPARE(refreshNow(mode).pages(), 1);
    QTRY_COMPARE(browser->evaluate(tab, LinkCount).toInt(), 1);
    const QString second = browser->evaluate(tab, FirstHref).toString();
    QCOMPARE(second.count(QLatin1String("weftwork=")), 1);
    // The short wait before the second refresh leaves time for the number to change; with the same
    // number both addresses would be equal.
    QVERIFY2(second != first, qPrintable(second));
    QCOMPARE(browser->evaluate(tab, Marker).toInt(), 42);
}

// Three tabs in two windows: the refresh must reach the front tab of both windows and leave the
// one behind alone.
void BrowserRefreshTest::currentTabOfEveryWindow()
{
    QFETCH(int, kind);
    TestBrowser *browser = this->browser();
    if (!browser)
        return;
    const QString front = openMarked(browser, QStringLiteral("/front.html"));
    const QString behind = openMarked(browser, QStringLiteral("/behind.html"), false, true);
    const QString other = openMarked(browser, QStringLiteral("/other.html"), true);
    QVERIFY(!front.isEmpty() && !behind.isEmpty() && !other.isEmpty());
    // Checks the arrangement first. If the browser showed this tab, the test would say nothing
    // about hidden ones.
    QCOMPARE(browser->evaluate(behind, QStringLiteral("document.visibilityState")).toString(),
             QStringLiteral("hidden"));

    // The two windows have one current tab each, which makes two pages out of three tabs.
    QCOMPARE(refreshNow(processing::ReloadStylesheets).text(),
             QStringLiteral("Refreshed 2 pages %1").arg(where(kind)));

    QVERIFY(hasParameter(browser, front));
    QVERIFY(hasParameter(browser, other));
    QVERIFY(!hasParameter(browser, behind));
}

void BrowserRefreshTest::matchingTabs_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("front");
    for (int kind : {TestBrowser::Chrome, TestBrowser::Firefox}) {
        const char *name = HeadlessBrowsers::name(TestBrowser::Kind(kind));
        QTest::addRow("%s", name) << kind << false;
        QTest::addRow("%s brought forward", name) << kind << true;
    }
}

void BrowserRefreshTest::matchingTabs()
{
    QFETCH(int, kind);
    QFETCH(bool, front);
    TestBrowser *browser = this->browser();
    if (!browser)
        return;
    UserDefaults defaults;
    // The value 2 selects tabs by address, where 1 takes the current tab of each window.
    defaults.setValue(QLatin1String(kind == TestBrowser::Chrome ? UserDefaults::ChromeReload
                                                                : UserDefaults::FirefoxReload),
                      2);
    defaults.setValue(QLatin1String(kind == TestBrowser::Chrome ? UserDefaults::ChromeFront
                                                                : UserDefaults::FirefoxFront),
                      front);
    // Both texts match the first tab; case does not matter.
    defaults.setValue(QLatin1String(UserDefaults::ReloadUrls), QStringLiteral("/match, MATCH-a"));
    // This tab is the visible one in its window but matches neither text, so it would be refreshed
    // if the choice still went by the current tab.
    const QString plain = openMarked(browser, QStringLiteral("/plain.html"));
    const QString matched = openMarked(browser, QStringLiteral("/match-a.html"), false, true);
    const QString elsewhere = openMarked(browser, QStringLiteral("/match-b.html"), true);
    QVERIFY(!plain.isEmpty() && !matched.isEmpty() && !elsewhere.isEmpty());

    // /match-a.html matches both texts and /match-b.html just the first. Counting matches instead
    // of tabs would give 3.
    QCOMPARE(refreshNow(processing::ReloadStylesheets).pages(), 2);

    QVERIFY(hasParameter(browser, matched));
    QVERIFY(hasParameter(browser, elsewhere));
    QVERIFY(!hasParameter(browser, plain));
    // Run twice, the swap would leave two links. Timers of hidden tabs are throttled.
    QTRY_COMPARE_WITH_TIMEOUT(browser->evaluate(matched, LinkCount).toInt(), 1, 5000);
    // Coming forward does not switch a window to another tab.
    QCOMPARE(browser->evaluate(matched, QStringLiteral("document.visibilityState")).toString(),
             QStringLiteral("hidden"));
    // The other half of the check: the tab that was in front before the refresh is still there,
    // even when the window is brought forward.
    QCOMPARE(browser->evaluate(plain, QStringLiteral("document.visibilityState")).toString(),
             QStringLiteral("visible"));
}

void BrowserRefreshTest::settingZeroSendsNothing()
{
    QFETCH(int, kind);
    TestBrowser *browser = this->browser();
    if (!browser)
        return;
    // browser() has already turned the other one off, so now neither debugging channel may be
    // used.
    UserDefaults().setValue(QLatin1String(kind == TestBrowser::Chrome
                                              ? UserDefaults::ChromeReload
                                              : UserDefaults::FirefoxReload),
                            0);
    const QString path = QStringLiteral("/zero-%1.html").arg(kind);
    const QString tab = openMarked(browser, path);
    QVERIFY(!tab.isEmpty());
    const int requests = m_server.requests(path);

    // A full reload is asked for because it would leave two traces, a lost marker and another
    // request for the path.
    const RefreshReport report = refreshNow(processing::ReloadPages);
    QVERIFY(report.channels.isEmpty());
    QCOMPARE(report.text(), QStringLiteral("No browser answered"));

    // Gives a reload sent by mistake time to arrive before the marker and the count are read.
    QTest::qWait(300);
    QCOMPARE(browser->evaluate(tab, Marker).toInt(), 42);
    QCOMPARE(m_server.requests(path), requests);
}

void BrowserRefreshTest::busyPageIsBounded()
{
    TestBrowser *browser = this->browser();
    if (!browser)
        return;
    const QString tab = openMarked(browser, QStringLiteral("/busy.html"));
    QVERIFY(!tab.isEmpty());
    // The delay of 100 ms lets evaluate() get its answer before the loop blocks the page for 3.5
    // seconds.
    browser->evaluate(tab, QStringLiteral("setTimeout(() => { const end = Date.now() + 3500; "
                                          "while (Date.now() < end); }, 100)"));
    // After 300 ms the loop has begun and has about 3300 ms to go (100 + 3500 - 300). A refresh
    // that ends within 3000 ms has therefore given up on the page and not waited for it.
    QTest::qWait(300);

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(refreshNow(processing::ReloadStylesheets).pages(), 0);
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));

    // Once the page is free again the browser still takes new clients (a session left
    // behind would lock Firefox's out).
    QTRY_COMPARE_WITH_TIMEOUT(browser->evaluate(tab, Marker).toInt(), 42, 10000);
}

// The refresh waits on the event loop it was called from: the caller goes on at once and the
// main thread's timers keep their schedule while the page is slow to answer.
void BrowserRefreshTest::timerKeepsItsScheduleWhilePageIsBusy()
{
    TestBrowser *browser = this->browser();
    if (!browser)
        return;
    const QString tab = openMarked(browser, QStringLiteral("/slow.html"));
    QVERIFY(!tab.isEmpty());
    // The page is blocked as in busyPageIsBounded(); here it is the caller's event loop that is
    // watched meanwhile.
    browser->evaluate(tab, QStringLiteral("setTimeout(() => { const end = Date.now() + 3500; "
                                          "while (Date.now() < end); }, 100)"));
    QTest::qWait(300);

    // refreshNow() would hide the moment when refresh() returns, so the steps are done here one by
    // one.
    BrowserRefresher refresher;
    QSignalSpy refreshed(&refresher, &BrowserRefresher::refreshed);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> ticks;
    QTimer tick;
    tick.setInterval(50);
    // Each tick notes its time. A blocked event loop delivers no ticks, so blocking shows as a gap
    // in the list.
    connect(&tick, &QTimer::timeout, this, [&] { ticks << clock.elapsed(); });
    tick.start();
    refresher.refresh(processing::ReloadStylesheets);
    // Taken before the event loop runs again, so it measures refresh() alone. A call that waited
    // for the page would go past the 200 ms allowed below.
    const qint64 returned = clock.elapsed();
    QVERIFY(refreshed.wait(10000));
    const qint64 ended = clock.elapsed();
    tick.stop();

    QVERIFY2(returned < 200, qPrintable(QString::number(returned)));
    // The page really held the refresh up, up to the bound.
    QVERIFY2(ended > 1000 && ended < 3000, qPrintable(QString::number(ended)));
    // The page never answered within the bound, so it must not be counted as refreshed.
    QCOMPARE(refreshed.first().first().value<RefreshReport>().pages(), 0);
    QVERIFY(!ticks.isEmpty());
    // The limit of 400 ms is eight times the interval, which leaves room for a loaded machine. The
    // refresh lasts over 1000 ms, so blocking for its whole length would still be noticed.
    QVERIFY2(ticks.first() < 400, qPrintable(QString::number(ticks.first())));
    for (qsizetype i = 1; i < ticks.size(); ++i)
        QVERIFY2(
            ticks[i] - ticks[i - 1] < 400,
            qPrintable(QStringLiteral("tick %1 after %2 ms").arg(i).arg(ticks[i] - ticks[i - 1])));
    QTRY_COMPARE_WITH_TIMEOUT(browser->evaluate(tab, Marker).toInt(), 42, 10000);
}

// The new stylesheet takes longer than the fallback's first look: the page keeps the old one
// until the new one has loaded, and never shows without a style in between.
void BrowserRefreshTest::slowStylesheetKeepsTheOldStyle()
{
    TestBrowser *browser = this->browser();
    if (!browser)
        return;
    QFETCH(int, kind);
    // The server sends the quick stylesheet for the first load of a path, so both browsers need a
    // path of their own to start with the first colour.
    const QString tab = openMarked(browser, QStringLiteral("/slow-%1.html").arg(kind));
    QVERIFY(!tab.isEmpty());
    const QString color = QStringLiteral("getComputedStyle(document.querySelector('p')).color");
    // The old colour must be on the page before the refresh, or the list below could begin without
    // it.
    QTRY_COMPARE(browser->evaluate(tab, color).toString(), QStringLiteral("rgb(1, 2, 3)"));

    QCOMPARE(refreshNow(processing::ReloadStylesheets).pages(), 1);
    QElapsedTimer clock;
    clock.start();
    QStringList seen;
    QString now;
    // Samples the colour about every 20 ms until the new one appears or ten seconds have passed.
    // In the second case the comparison below fails, as the new colour is missing from the list.
    do {
        now = browser->evaluate(tab, color).toString();
        // Notes changes alone: many samples of rgb(1, 2, 3) followed by one of rgb(4, 5, 6) make a
        // list of two.
        if (seen.isEmpty() || seen.last() != now)
            seen << now;
        QTest::qWait(20);
    } while (now != QLatin1String("rgb(4, 5, 6)") && clock.elapsed() < 10000);
    // A moment without a stylesheet would put the browser's default colour between these two.
    QCOMPARE(seen, QStringList({QStringLiteral("rgb(1, 2, 3)"), QStringLiteral("rgb(4, 5, 6)")}));
    // The new sheet really came after the fallback's first look.
    QVERIFY2(clock.elapsed() > 600, qPrintable(QString::number(clock.elapsed())));
    QTRY_COMPARE(browser->evaluate(tab, LinkCount).toInt(), 1);
}

void BrowserRefreshTest::liveReload_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("stylesheet");
    for (int kind : {TestBrowser::Chrome, TestBrowser::Firefox}) {
        const char *name = HeadlessBrowsers::name(TestBrowser::Kind(kind));
        QTest::addRow("%s stylesheet swapped", name) << kind << true;
        QTest::addRow("%s script reloads", name) << kind << false;
    }
}

// A page that includes the client script refreshes without any debugging port.
void BrowserRefreshTest::liveReload()
{
    QFETCH(int, kind);
    QFETCH(bool, stylesheet);
    TestBrowser *browser = this->browser();
    if (!browser)
        return;
    UserDefaults defaults;
    // Both debugging channels are turned off, so the page can be reached through LiveReload alone.
    defaults.setValue(QLatin1String(UserDefaults::ChromeReload), 0);
    defaults.setValue(QLatin1String(UserDefaults::FirefoxReload), 0);
    // A free port keeps the test apart from a LiveReload server that may already run on the
    // machine.
    defaults.setValue(QLatin1String(UserDefaults::LiveReloadPort), mirevale::testing::freePort());
    BrowserRefresher refresher;
    QString message;
    QVERIFY2(refresher.startLiveReload(&message), qPrintable(message));
    LiveReloadServer *server = refresher.liveReload();
    // The page server writes the script's address into the page when it is requested, so the port
    // has to be known before the tab is opened.
    m_server.setLiveReloadPort(server->port());
    const QString tab = openMarked(browser, QStringLiteral("/live-%1.html").arg(kind));
    QVERIFY(!tab.isEmpty());
    // The script connects some time after the tab opens. A refresh sent before that would find no
    // client.
    QTRY_COMPARE_WITH_TIMEOUT(server->clientCount(), 1, 10000);

    QSignalSpy refreshed(&refresher, &BrowserRefresher::refreshed);
    // The changed file goes along with the mode: style.css can be swapped in place, while
    // js/app.js needs the page loaded again.
    refresher.refresh(stylesheet ? processing::ReloadStylesheets : processing::ReloadPages,
                      {stylesheet ? QStringLiteral("style.css") : QStringLiteral("js/app.js")});
    QVERIFY(refreshed.wait(5000));
    QCOMPARE(refreshed.first().first().value<RefreshReport>().text(),
             QStringLiteral("Refreshed 1 page over LiveReload"));

    if (stylesheet) {
        // The parameter is livereload= and not weftwork=, which shows that the client script made
        // the swap.
        QTRY_VERIFY_WITH_TIMEOUT(
            browser->evaluate(tab, FirstHref).toString().contains(QLatin1String("livereload=")),
            10000);
        QTRY_COMPARE_WITH_TIMEOUT(browser->evaluate(tab, LinkCount).toInt(), 1, 10000);
        QCOMPARE(browser->evaluate(tab, Marker).toInt(), 42);
        return;
    }
    // As in refresh(), the marker must be gone and the new document complete.
    QTRY_VERIFY_WITH_TIMEOUT(browser->evaluate(tab, Marker).isUndefined() &&
                                 browser->evaluate(tab, QStringLiteral("document.readyState")) ==
                                     QLatin1String("complete"),
                             10000);
    // The reloaded page connects again.
    QTRY_COMPARE_WITH_TIMEOUT(server->clientCount(), 1, 10000);
}

// A LiveReload port taken by another program leaves the debugging-port channels working.
void BrowserRefreshTest::liveReloadPortInUse()
{
    QFETCH(int, kind);
    TestBrowser *browser = this->browser();
    if (!browser)
        return;
    // Listens without naming a port, so the system picks a free one. The object lives to the end
    // of the test and keeps that port taken.
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::LocalHost));
    UserDefaults().setValue(QLatin1String(UserDefaults::LiveReloadPort), other.serverPort());
    BrowserRefresher refresher;
    QString message;
    QVERIFY(!refresher.startLiveReload(&message));
    // The message has to name the cause, as the return value alone does not tell the user why.
    QVERIFY2(message.contains(QLatin1String("is in use")), qPrintable(message));
    const QString tab = openMarked(browser, QStringLiteral("/page.html"));
    QVERIFY(!tab.isEmpty());

    QSignalSpy refreshed(&refresher, &BrowserRefresher::refreshed);
    // The same refresher is used after its failed start, with the debugging channel that browser()
    // has set up.
    refresher.refresh(processing::ReloadStylesheets);
    QVERIFY(refreshed.wait(5000));
    // The text names the browser alone, so the failed LiveReload start adds nothing to the report.
    QCOMPARE(refreshed.first().first().value<RefreshReport>().text(),
             QStringLiteral("Refreshed 1 page %1").arg(where(kind)));
    QVERIFY(hasParameter(browser, tab));
}

// No GUI application is needed, as the browsers run headless in processes of their own.
QTEST_GUILESS_MAIN(BrowserRefreshTest)
#include "test_browser_refresh.moc"
