// The reload predicates and the refresh's bounds, without browsers.
#include "model/user_defaults.h"
#include "processing/browser/browser_channel.h"
#include "processing/browser/browser_refresher.h"
#include "processing/browser/browser_reload.h"
#include "support/unreachable_browsers.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

using namespace mirevale;
using model::UserDefaults;
using processing::BrowserChannel;
using processing::BrowserRefresher;
using processing::BrowserReload;
using processing::RefreshReport;

namespace {

// Checks which files and page addresses count for a browser reload, how long a refresh may take
// and how its report reads. The extension tests write settings through UserDefaults, where the
// static predicates read them back. The refresh tests run a BrowserRefresher against loopback
// ports where nobody answers and wait for its idle signal. They share g_messages, which a
// swapped-in Qt message handler fills, so each capture has to clear the list first and put the
// earlier handler back afterwards.
QStringList g_messages;

// The message type is dropped, so an unexpected warning lands in the list like any other line and
// breaks the exact comparisons.
void collect(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages << message;
}

using mirevale::testing::freePort;

} // namespace

class BrowserReloadTest : public QObject {
    Q_OBJECT

private:
    // Both reload settings get a value other than 0, which puts both browsers in the report.
    // init() leaves the two ports alone, so a test that refreshes has to call this first.
    void setBothBrowsers(int chromePort, int firefoxPort)
    {
        UserDefaults defaults;
        defaults.setValue(QLatin1String(UserDefaults::ChromePort), chromePort);
        defaults.setValue(QLatin1String(UserDefaults::FirefoxPort), firefoxPort);
        defaults.setValue(QLatin1String(UserDefaults::ChromeReload), 1);
        defaults.setValue(QLatin1String(UserDefaults::FirefoxReload), 2);
    }
    // Runs a refresh to its end and returns the lines it logged.
    QStringList logOf(processing::ReloadMode mode, qint64 *elapsed = nullptr)
    {
        g_messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        QElapsedTimer timer;
        timer.start();
        BrowserRefresher refresher;
        QSignalSpy idle(&refresher, &BrowserRefresher::idle);
        refresher.refresh(mode);
        // A refresh may be over before refresh() returns. The spy's wait() needs a new signal, so
        // waiting then would sit out the whole ten seconds.
        if (refresher.isBusy())
            idle.wait(10000);
        if (elapsed)
            *elapsed = timer.elapsed();
        qInstallMessageHandler(previous);
        return g_messages;
    }

private Q_SLOTS:
    // Runs before each data row too, so a value written by one row can't reach the next, and a
    // removed key falls back to its default.
    void init()
    {
        UserDefaults defaults;
        for (const char *key :
             {UserDefaults::ReloadCss, UserDefaults::ReloadExtensions, UserDefaults::ReloadUrls,
              UserDefaults::ChromeReload, UserDefaults::FirefoxReload})
            defaults.remove(QLatin1String(key));
    }

    void canRefreshBrowserForExtension_data()
    {
        QTest::addColumn<QVariant>("reloadCss");
        QTest::addColumn<QVariant>("extensions");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("expected");
        // An invalid QVariant means the row leaves that setting at its default.
        const QVariant unset;
        QTest::newRow("defaults js") << unset << unset << "js" << true;
        QTest::newRow("defaults htm") << unset << unset << "htm" << true;
        QTest::newRow("defaults less") << unset << unset << "less" << false;
        QTest::newRow("defaults no extension") << unset << unset << "" << false;
        // Blanks and case in the setting don't count: the pieces here are css, js and html.
        QTest::newRow("capitals and blanks in the list")
            << unset << QVariant(" CSS ,  JS , Html") << "html" << true;
        QTest::newRow("extension in capitals") << unset << unset << "JS" << true;
        // This row and the next two separate the ways in for css: the reloadCss switch alone is
        // enough, and with the switch off the list still decides.
        QTest::newRow("css through reloadCss alone")
            << QVariant(true) << QVariant("js") << "css" << true;
        QTest::newRow("css without reloadCss nor list")
            << QVariant(false) << QVariant("js") << "css" << false;
        QTest::newRow("css without reloadCss, in list")
            << QVariant(false) << QVariant("css, js") << "CSS" << true;
        // "js," splits into "js" and an empty piece, and the latter equals the extension of a file
        // that has none.
        QTest::newRow("empty piece admits no extension") << unset << QVariant("js,") << "" << true;
        QTest::newRow("piece is not a substring") << unset << QVariant("html") << "htm" << false;
    }
    void canRefreshBrowserForExtension()
    {
        QFETCH(QVariant, reloadCss);
        QFETCH(QVariant, extensions);
        QFETCH(QString, extension);
        QFETCH(bool, expected);
        UserDefaults defaults;
        if (reloadCss.isValid())
            defaults.setValue(QLatin1String(UserDefaults::ReloadCss), reloadCss);
        if (extensions.isValid())
            defaults.setValue(QLatin1String(UserDefaults::ReloadExtensions), extensions);
        QCOMPARE(BrowserReload::canRefreshBrowserForExtension(extension), expected);
    }

    // A file qualifies by its own extension or by that of the output it compiles to.
    void canRefreshBrowser_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("extensions");
        QTest::addColumn<bool>("expected");
        const QString list = QStringLiteral("css, js, html, htm");
        QTest::newRow("own extension") << "js/app.js" << QString() << list << true;
        QTest::newRow("less through its css output") << "css/main.less"
                                                     << "css/main.css" << list << true;
        QTest::newRow("coffee through its js output") << "a.coffee"
                                                      << "a.js" << list << true;
        QTest::newRow("no output") << "css/_vars.scss" << QString() << list << false;
        QTest::newRow("output of another kind") << "t.jinja"
                                                << "t.txt" << list << false;
        // The extension is looked for after the last slash, so readme has none, although the path
        // holds ".css".
        QTest::newRow("dot in a folder name only") << "v1.css/readme" << QString() << list << false;
        // An empty piece admits what has no extension, but an absent output is not that.
        QTest::newRow("no output, empty piece") << "css/_vars.scss" << QString() << "js," << false;
        // Here t.jinja fails by itself, but its output t has no extension and so equals the empty
        // piece after the comma.
        QTest::newRow("output without extension, empty piece") << "t.jinja"
                                                               << "t"
                                                               << "js," << true;
    }
    void canRefreshBrowser()
    {
        QFETCH(QString, path);
        QFETCH(QString, output);
        QFETCH(QString, extensions);
        QFETCH(bool, expected);
        UserDefaults().setValue(QLatin1String(UserDefaults::ReloadExtensions), extensions);
        QCOMPARE(BrowserReload::canRefreshBrowser(path, output), expected);
    }

    void searchTexts_data()
    {
        QTest::addColumn<QString>("reloadUrls");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("default") << "localhost, file://" << QStringList{"localhost", "file://"};
        // Blanks go inside a piece as well, so "my site" becomes "mysite". Case can stay because
        // addressMatches() ignores it.
        QTest::newRow("case kept, blanks gone")
            << " Dev.Local ,my site" << QStringList{"Dev.Local", "mysite"};
        QTest::newRow("empty") << "" << QStringList{""};
    }
    void searchTexts()
    {
        QFETCH(QString, reloadUrls);
        QFETCH(QStringList, expected);
        QCOMPARE(BrowserReload::searchTexts(reloadUrls), expected);
    }

    void addressMatches_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("searches");
        QTest::addColumn<bool>("expected");
        QTest::newRow("contains") << "http://localhost:8000/a"
                                  << QStringList{"file://", "localhost"} << true;
        QTest::newRow("case ignored") << "http://LocalHost/" << QStringList{"localhost"} << true;
        QTest::newRow("no piece") << "https://example.org/" << QStringList{"localhost"} << false;
        QTest::newRow("empty search matches all") << "about:blank" << QStringList{""} << true;
    }
    void addressMatches()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, searches);
        QFETCH(bool, expected);
        QCOMPARE(BrowserChannel::addressMatches(address, searches), expected);
    }

    void noneModeDoesNothing()
    {
        // The ports are set as in nothingListening(), which does log a line, so the empty log here
        // is due to the mode alone.
        setBothBrowsers(freePort(), freePort());
        QVERIFY(logOf(processing::ReloadNone).isEmpty());
    }

    void nothingListening()
    {
        setBothBrowsers(freePort(), freePort());
        qint64 elapsed = 0;
        QCOMPARE(logOf(processing::ReloadPages, &elapsed), QStringList{"Reload browser"});
        // A refused connection is known at once, so this must end well before the two seconds a
        // pass may take with mute endpoints.
        QVERIFY2(elapsed < 1000, qPrintable(QString::number(elapsed)));
    }

    // Endpoints that take the connection and never answer.
    void silentBrowsersAreBounded()
    {
        // The system completes connections to a listening socket by itself, so these servers need
        // no code to accept one, and nothing is ever written back.
        QTcpServer chrome;
        QTcpServer firefox;
        QVERIFY(chrome.listen(QHostAddress::LocalHost));
        QVERIFY(firefox.listen(QHostAddress::LocalHost));
        setBothBrowsers(chrome.serverPort(), firefox.serverPort());
        BrowserRefresher refresher;
        QSignalSpy refreshed(&refresher, &BrowserRefresher::refreshed);
        QSignalSpy idle(&refresher, &BrowserRefresher::idle);
        g_messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collect);

        QElapsedTimer timer;
        timer.start();
        refresher.refresh(processing::ReloadStylesheets, {QStringLiteral("a.css")});
        // refresh() has to return while the channels still wait, or the caller would be blocked
        // for the length of a pass.
        const qint64 returned = timer.elapsed();
        // Ones asked for meanwhile are folded into one more pass, after this one.
        bool busy = false;
        // 100 ms falls inside the first pass, which lasts until its channels give up. The busy
        // state goes into a variable because a failing QVERIFY in here would leave just the
        // lambda, not the test.
        QTimer::singleShot(100, this, [&] {
            busy = refresher.isBusy();
            // The page reload is asked for first and the stylesheets last, so the mode of the
            // second pass shows that the stronger request is kept, not the latest.
            refresher.refresh(processing::ReloadPages, {QStringLiteral("b.html")});
            refresher.refresh(processing::ReloadStylesheets, {QStringLiteral("a.css")});
        });
        const bool ended = idle.wait(10000);
        const qint64 elapsed = timer.elapsed();
        // Put back before the checks: a failing one returns from the function and would leave
        // collect() installed for later tests.
        qInstallMessageHandler(previous);

        QVERIFY(ended);
        QVERIFY2(returned < 500, qPrintable(QString::number(returned)));
        QVERIFY(busy);
        QCOMPARE(g_messages, (QStringList{"Reload browser", "Reload browser"}));
        // Three calls make two passes: the first alone, the other two together. idle comes once,
        // after the second, so the single wait above covers both.
        QCOMPARE(refreshed.size(), 2);
        QCOMPARE(idle.size(), 1);
        const auto first = refreshed.at(0).at(0).value<RefreshReport>();
        const auto second = refreshed.at(1).at(0).value<RefreshReport>();
        QCOMPARE(first.mode, processing::ReloadStylesheets);
        // A reload wins over a stylesheet refresh.
        QCOMPARE(second.mode, processing::ReloadPages);
        for (const RefreshReport &report : {first, second}) {
            QCOMPARE(report.channels.size(), 2);
            QCOMPARE(report.channels.at(0).where, QStringLiteral("in Chrome"));
            QCOMPARE(report.channels.at(1).where, QStringLiteral("in Firefox"));
            QCOMPARE(report.pages(), 0);
            QCOMPARE(report.text(), QStringLiteral("No browser answered"));
        }
        // Two passes of two seconds at most each.
        QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed)));
        QVERIFY(chrome.hasPendingConnections() || chrome.isListening());
    }

    // Each number is the page count of the channel at the same place in reportText()'s list of
    // names, so a row can hold three at most.
    void reportText_data()
    {
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none asked") << QList<int>{} << "No browser answered";
        QTest::newRow("none answered") << QList<int>{0, 0, 0} << "No browser answered";
        QTest::newRow("one page") << QList<int>{0, 1, 0} << "Refreshed 1 page in Chrome";
        // The 0 for Chrome drops out of the text, and "page" is plural or not by each channel's
        // own count.
        QTest::newRow("two channels")
            << QList<int>{2, 0, 1} << "Refreshed 2 pages over LiveReload and 1 page in Firefox";
        QTest::newRow("three channels")
            << QList<int>{1, 3, 2}
            << "Refreshed 1 page over LiveReload, 3 pages in Chrome and 2 pages in Firefox";
    }
    void reportText()
    {
        QFETCH(QList<int>, pages);
        QFETCH(QString, expected);
        const QStringList where{"over LiveReload", "in Chrome", "in Firefox"};
        RefreshReport report;
        for (qsizetype i = 0; i < pages.size(); ++i)
            report.channels.append({where.at(i), pages.at(i)});
        QCOMPARE(report.text(), expected);
    }
};

QTEST_GUILESS_MAIN(BrowserReloadTest)
#include "test_browser_reload.moc"
