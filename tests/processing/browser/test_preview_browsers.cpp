// The preview server's pages in real headless Chromium and Firefox: loaded through it, and
// refreshed over the client it puts into them, with no debugging port of theirs involved
// (the test reads the page over that port, the refresh never goes through it).
#include "support/browser/test_browser.h"

#include "model/user_defaults.h"
#include "processing/browser/browser_refresher.h"
#include "processing/browser/preview/preview_server.h"
#include "support/files.h"
#include "support/unreachable_browsers.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace mirevale;
using mirevale::testing::writeFile;
using model::UserDefaults;
using processing::BrowserRefresher;
using processing::PreviewServer;
using processing::RefreshReport;

namespace {

const QString Marker = QStringLiteral("window.mirevaleMarker");
const QString Color = QStringLiteral("getComputedStyle(document.querySelector('h1')).color");
const QString FirstHref = QStringLiteral("document.querySelector('link[rel=stylesheet]').href");

} // namespace

class PreviewBrowsersTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_root;
    HeadlessBrowsers m_browsers;

private Q_SLOTS:
    void initTestCase()
    {
        m_root = QDir(m_dir.path()).canonicalPath();
        // Only the preview's own channel refreshes.
        UserDefaults defaults;
        defaults.setValue(QLatin1String(UserDefaults::ChromeReload), 0);
        defaults.setValue(QLatin1String(UserDefaults::FirefoxReload), 0);
        defaults.setValue(QLatin1String(UserDefaults::LiveReloadPort), 0);
        QString why;
        QVERIFY2(m_browsers.start(&why), qPrintable(why));
    }

    void cleanupTestCase() { m_browsers.stop(); }

    void refresh_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("stylesheet");
        for (int kind : {TestBrowser::Chrome, TestBrowser::Firefox}) {
            const char *name = HeadlessBrowsers::name(TestBrowser::Kind(kind));
            QTest::addRow("%s stylesheet swapped", name) << kind << true;
            QTest::addRow("%s script reloads", name) << kind << false;
        }
    }
    // The page loads through the server with its stylesheet and script; a stylesheet save
    // swaps the stylesheet in place, a script save reloads the page.
    void refresh()
    {
        QFETCH(int, kind);
        QFETCH(bool, stylesheet);
        TestBrowser *browser = m_browsers.fetch();
        if (!browser)
            return;
        const QString site = m_root + QStringLiteral("/site-%1-%2").arg(kind).arg(stylesheet);
        QVERIFY(
            writeFile(site + "/index.html",
                      "<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"css/app.css\">"
                      "<script src=\"js/app.js\"></script></head>"
                      "<body><h1>Preview</h1></body></html>"));
        QVERIFY(writeFile(site + "/css/app.css", "h1 { color: rgb(255, 0, 0); }\n"));
        QVERIFY(
            writeFile(site + "/js/app.js", "window.scriptRuns = (window.scriptRuns || 0) + 1;\n"));
        PreviewServer server(site);
        QString error;
        QVERIFY2(server.listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
        BrowserRefresher refresher;
        refresher.addChannel(&server.liveReload());

        const QString tab = browser->openTab(server.url(), false, false);
        QVERIFY(!tab.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(browser->evaluate(tab, Color).toString(),
                                  QStringLiteral("rgb(255, 0, 0)"), 10000);
        QCOMPARE(browser->evaluate(tab, QStringLiteral("window.scriptRuns")).toInt(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(server.liveReload().clientCount(), 1, 10000);
        browser->evaluate(tab, Marker + QLatin1String(" = 42"));

        QSignalSpy refreshed(&refresher, &BrowserRefresher::refreshed);
        if (stylesheet) {
            QVERIFY(writeFile(site + "/css/app.css", "h1 { color: rgb(0, 0, 255); }\n"));
            refresher.refresh(processing::ReloadStylesheets, {QStringLiteral("css/app.css")});
        } else {
            QVERIFY(writeFile(site + "/js/app.js", "window.scriptRuns = 10;\n"));
            refresher.refresh(processing::ReloadPages, {QStringLiteral("js/app.js")});
        }
        QVERIFY(refreshed.wait(5000));
        QCOMPARE(refreshed.first().first().value<RefreshReport>().text(),
                 QStringLiteral("Refreshed 1 page through the preview server"));

        if (stylesheet) {
            QTRY_COMPARE_WITH_TIMEOUT(browser->evaluate(tab, Color).toString(),
                                      QStringLiteral("rgb(0, 0, 255)"), 10000);
            // The client takes the old link away once the new one has loaded.
            QTRY_VERIFY_WITH_TIMEOUT(
                browser->evaluate(tab, FirstHref).toString().contains(QLatin1String("livereload=")),
                10000);
            // In place: the page and its script did not run again.
            QCOMPARE(browser->evaluate(tab, Marker).toInt(), 42);
            QCOMPARE(browser->evaluate(tab, QStringLiteral("window.scriptRuns")).toInt(), 1);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(
                browser->evaluate(tab, QStringLiteral("window.scriptRuns")).toInt(), 10, 10000);
            QVERIFY(browser->evaluate(tab, Marker).isUndefined());
            // The reloaded page connects again.
            QTRY_COMPARE_WITH_TIMEOUT(server.liveReload().clientCount(), 1, 10000);
        }
        // The page seen is the file with the client alone added.
        const QString scripts =
            browser
                ->evaluate(tab, QStringLiteral("Array.from(document.scripts)"
                                               ".map(s => s.getAttribute('src'))"
                                               ".join(' ')"))
                .toString();
        QCOMPARE(scripts, QStringLiteral("js/app.js /livereload.js"));
        QVERIFY(browser->closeOtherTabs());
    }
};

QTEST_GUILESS_MAIN(PreviewBrowsersTest)
#include "test_preview_browsers.moc"
