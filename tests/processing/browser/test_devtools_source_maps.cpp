// The source maps Mirevale writes, as Chromium's DevTools see them: a compiled stylesheet and
// a joined, minified script are each reported with a map whose sources are the project's files.
#include "support/browser/test_browser.h"

#include "processing/browser/json_rpc_socket.h"
#include "support/http_server.h"
#include "support/project_folder.h"
#include "support/run_mirevale.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace mirevale;
using testing::HttpServer;
using testing::ProjectFolder;

namespace {

// Builds a small project with source maps turned on, serves the result over HTTP and compares what
// headless Chromium reports with the project's files. DevTools events fill one hash from resource
// address to map address; the checks after the navigation read only that hash. Each map is then
// fetched from inside the page, and its sources are resolved against the map's own address. The
// order matters: settings are written before the build, the build ends before the page loads, and
// the DevTools domains are enabled before the navigation whose events are collected.
constexpr int WaitMs = 15000;

// Serves the project folder as it is on disk.
void serveFolder(HttpServer &server, const QString &root)
{
    // The root is captured by value because the responder runs long after this function has
    // returned. The request path is appended as it stands, so "/css/site.css" is read from root +
    // "/css/site.css". A path with ".." in it gets the same 404 as a file that cannot be opened.
    server.setResponder([root](const QByteArray &path) {
        HttpServer::Response response;
        QFile file(root + QString::fromUtf8(path));
        if (path.contains("..") || !file.open(QIODevice::ReadOnly)) {
            response.status = 404;
            return response;
        }
        response.body = file.readAll();
        // The type matters for the stylesheet: index.html has a doctype, and in standards mode a
        // browser ignores a linked sheet that is not served as text/css. Maps are named JSON here
        // instead of being left to the MIME database.
        const QString type = path.endsWith(".map")
                                 ? QStringLiteral("application/json")
                                 : QMimeDatabase().mimeTypeForFile(file.fileName()).name();
        response.headers.append({"Content-Type", type.toUtf8()});
        return response;
    });
}

// The map's sources as absolute paths of the server, from the map's own address.
QStringList sourcesOf(const QJsonObject &map, const QUrl &mapUrl)
{
    QStringList sources;
    // A map without a sourceRoot leaves the map's own address as the base. With the map at
    // /css/site.css.map, the source "_colors.scss" then becomes "/css/_colors.scss".
    const QUrl root = mapUrl.resolved(QUrl(map.value(QStringLiteral("sourceRoot")).toString()));
    for (const QJsonValue &source : map.value(QStringLiteral("sources")).toArray())
        sources.append(root.resolved(QUrl(source.toString())).path());
    // Sorted so that the order in which a compiler lists its sources does not matter; the expected
    // lists in the test are written in sorted order.
    sources.sort();
    return sources;
}

} // namespace

class DevtoolsSourceMapsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void chromiumFindsTheProjectsSources();
};

void DevtoolsSourceMapsTest::chromiumFindsTheProjectsSources()
{
    HeadlessBrowsers browsers({TestBrowser::Chrome});
    QString why;
    QVERIFY2(browsers.launch(&why), qPrintable(why));
    TestBrowser *browser = browsers.get(TestBrowser::Chrome);
    if (!browser)
        return;

    ProjectFolder folder;
    // The leading underscore makes this a Sass partial, which gets no stylesheet of its own. It is
    // still expected among the sources of site.css, since site.scss takes its colour from it.
    folder.write(QStringLiteral("css/_colors.scss"), "$brand: #123456;\n");
    folder.write(QStringLiteral("css/site.scss"),
                 "@use \"colors\";\n.brand {\n  color: colors.$brand;\n}\n");
    folder.write(QStringLiteral("js/lib.js"), "function add(first, second) {\n"
                                              "    return first + second;\n}\n");
    folder.write(QStringLiteral("js/app.js"), "window.total = add(1, 2);\n");
    folder.write(QStringLiteral("index.html"),
                 "<!doctype html><link rel=stylesheet href=\"css/site.css\">"
                 "<script src=\"js/app.out.js\"></script><p>maps</p>\n");
    folder.writeScannedSettings();
    QJsonObject settings = folder.readSettings();
    QJsonObject profiles = settings.value(QStringLiteral("profiles")).toObject();
    // QJsonObject is a value, so each level read out here is a copy. A change counts only once it
    // is put back all the way up: profile into byId, byId into profiles, profiles into settings.
    for (const char *processor : {"sass", "uglify"}) {
        QJsonObject byId = profiles.value(QLatin1String(processor)).toObject();
        // Takes the profile with the first key. The scanned settings must hold at least one for
        // each processor, as begin() of an empty object cannot be dereferenced.
        QJsonObject profile = byId.begin().value().toObject();
        profile.insert(QStringLiteral("sourceMap"), 2);
        byId.insert(byId.begin().key(), profile);
        profiles.insert(QLatin1String(processor), byId);
    }
    settings.insert(QStringLiteral("profiles"), profiles);
    QJsonObject files = settings.value(QStringLiteral("files")).toObject();
    QJsonObject app = files.value(QStringLiteral("js/app.js")).toObject();
    // Joins lib.js into the output of app.js, which is why the script's map is expected to name
    // two sources.
    app.insert(QStringLiteral("imports"), QJsonArray{QStringLiteral("js/lib.js")});
    files.insert(QStringLiteral("js/app.js"), app);
    settings.insert(QStringLiteral("files"), files);
    folder.writeSettings(settings);

    const testing::Run build = testing::runMirevale({QStringLiteral("build"), folder.root()});
    QVERIFY2(build.status == 0, qPrintable(build.out + build.err));
    // Checked on disk first, so that a map the build did not write is told apart from one the
    // browser did not report.
    QVERIFY2(folder.exists(QStringLiteral("css/site.css.map")), qPrintable(build.out));
    QVERIFY2(folder.exists(QStringLiteral("js/app.out.js.map")), qPrintable(build.out));

    HttpServer server;
    serveFolder(server, folder.root());
    QVERIFY2(browsers.waitReady(&why), qPrintable(why));
    // The tab starts blank, so the socket can attach and enable its domains before anything of the
    // project loads. The returned id becomes part of the socket's address below.
    const QString tab = browser->openTab(QUrl(QStringLiteral("about:blank")), false, false);
    QVERIFY(!tab.isEmpty());

    processing::JsonRpcSocket page;
    QHash<QString, QString> mapOf; // resource address -> its source map's, as reported
    // Sheets and scripts share the hash, as their addresses differ. Other resources the browser
    // reports land in it too and do no harm, because the checks look up two addresses only.
    connect(&page, &processing::JsonRpcSocket::event, this,
            [&](const QString &method, const QJsonObject &params) {
                if (method == QLatin1String("CSS.styleSheetAdded")) {
                    const QJsonObject header = params.value(QStringLiteral("header")).toObject();
                    mapOf.insert(header.value(QStringLiteral("sourceURL")).toString(),
                                 header.value(QStringLiteral("sourceMapURL")).toString());
                } else if (method == QLatin1String("Debugger.scriptParsed")) {
                    mapOf.insert(params.value(QStringLiteral("url")).toString(),
                                 params.value(QStringLiteral("sourceMapURL")).toString());
                }
            });
    // The spy exists before open() is called, so the signal cannot be missed.
    QSignalSpy opened(&page, &processing::JsonRpcSocket::opened);
    page.open(
        QUrl(QStringLiteral("ws://127.0.0.1:%1/devtools/page/%2").arg(browser->port()).arg(tab)));
    QVERIFY(opened.wait(WaitMs));
    // The order counts: Chromium refuses CSS.enable while the DOM domain is off. Page.navigate is
    // sent after all four.
    for (const char *method : {"DOM.enable", "CSS.enable", "Debugger.enable", "Page.enable"})
        page.send(QLatin1String(method));
    page.send(QStringLiteral("Page.navigate"),
              {{QStringLiteral("url"), server.url(QStringLiteral("/index.html"))}});

    const QString css = server.url(QStringLiteral("/css/site.css"));
    const QString js = server.url(QStringLiteral("/js/app.out.js"));
    // The two events may come in either order, so the wait is for both. On a time-out the message
    // lists the addresses that were reported.
    QVERIFY2(QTest::qWaitFor([&] { return mapOf.contains(css) && mapOf.contains(js); }, WaitMs),
             qPrintable(QStringList(mapOf.keys()).join(QLatin1Char(' '))));
    // The addresses are reported as the files carry them: relative, and so valid wherever the
    // output folder is served.
    QCOMPARE(mapOf.value(css), QStringLiteral("site.css.map"));
    QCOMPARE(mapOf.value(js), QStringLiteral("app.out.js.map"));

    // Each map as the page fetches it, read against its own address.
    const QHash<QString, QStringList> expected{
        {css, {QStringLiteral("/css/_colors.scss"), QStringLiteral("/css/site.scss")}},
        {js, {QStringLiteral("/js/app.js"), QStringLiteral("/js/lib.js")}}};
    for (const QString &resource : {css, js}) {
        const QUrl mapUrl = QUrl(resource).resolved(QUrl(mapOf.value(resource)));
        QEventLoop loop;
        QJsonObject evaluated;
        // The fetch runs in the loaded page, which has the same origin as the map. awaitPromise
        // delays the reply until the text is there, and returnByValue puts the string itself into
        // it.
        page.send(QStringLiteral("Runtime.evaluate"),
                  {{QStringLiteral("expression"),
                    QStringLiteral("fetch('%1').then((r) => r.text())").arg(mapUrl.toString())},
                   {QStringLiteral("awaitPromise"), true},
                   {QStringLiteral("returnByValue"), true}},
                  [&](const QJsonObject &result, const QString &) {
                      evaluated = result;
                      loop.quit();
                  });
        // Ends the loop if no reply comes. The object then stays empty, the text parses to an
        // empty map and the check below fails instead of hanging.
        QTimer::singleShot(WaitMs, &loop, &QEventLoop::quit);
        loop.exec();
        // The command's result holds a remote object, also called "result", and the fetched text
        // is that object's "value".
        const QByteArray text = evaluated.value(QStringLiteral("result"))
                                    .toObject()
                                    .value(QStringLiteral("value"))
                                    .toString()
                                    .toUtf8();
        const QJsonObject map = QJsonDocument::fromJson(text).object();
        QVERIFY2(!map.isEmpty(), text.constData());
        QCOMPARE(map.value(QStringLiteral("sourceRoot")).toString(), QString());
        QCOMPARE(sourcesOf(map, mapUrl), expected.value(resource));
    }
}

QTEST_GUILESS_MAIN(DevtoolsSourceMapsTest)
#include "test_devtools_source_maps.moc"
