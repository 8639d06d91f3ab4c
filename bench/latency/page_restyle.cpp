// Save to page restyled: a small SCSS project whose partial is saved, timed from the save to
// the moment the page in a real headless browser computes the new colour. The page takes
// that moment itself (performance.timeOrigin + performance.now(), checked on every DOM change,
// stylesheet load and a few milliseconds) and sends it with its report, so neither the report's
// trip nor this process's event loop counts. `mirevale watch` refreshes the page over the
// DevTools protocol (Chromium), WebDriver BiDi (Firefox) and LiveReload; beside it, on the same
// page and sources, Vite's HMR and browser-sync with `sass --watch`.

#include "bench_common.h"

#include "model/user_defaults.h"
#include "support/browser/test_browser.h"
#include "support/http_server.h"
#include "support/unreachable_browsers.h"

#include <QNetworkProxy>
#include <QProcess>
#include <QTcpSocket>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>
#include <unistd.h>

using namespace mirevale;
using testing::HttpServer;

namespace {

constexpr int Runs = 25;
// Longer than any debounce of the watchers, so that every save is the first after a quiet time.
constexpr int Quiet = 1200;

const QString Peers = QStringLiteral(MIREVALE_SOURCE_DIR "/bench/peers/node_modules");
const QString Scripts = QStringLiteral(MIREVALE_SOURCE_DIR "/resources/scripts/node_modules");

// Milliseconds since the epoch, to the microsecond: the clock the pages' timeOrigin is on.
double wallMs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

QByteArray partial(int run)
{
    return QStringLiteral("$accent: rgb(200, %1, 0);\n").arg(run).toUtf8();
}

QString colour(int run)
{
    return QStringLiteral("rgb(200, %1, 0)").arg(run);
}

// The page: the stylesheet (a link, or for Vite the module that imports the source), the
// tags the server of the case needs, and the probe.
QByteArray page(const QString &stylesheet, const QString &extra, int reportPort)
{
    return QStringLiteral(
               "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">%1</head>\n"
               "<body><h1>Restyled</h1>\n%2<script>\n"
               "(function () {\n"
               "  var h1 = document.querySelector('h1');\n"
               "  var last = null;\n"
               "  var check = function () {\n"
               "    var seen = getComputedStyle(h1).color;\n"
               "    if (seen === last) return;\n"
               "    last = seen;\n"
               "    var at = performance.timeOrigin + performance.now();\n"
               "    new Image().src = 'http://127.0.0.1:%3/report/' +\n"
               "      encodeURIComponent(seen) + '/' + at.toFixed(3);\n"
               "  };\n"
               "  new MutationObserver(check).observe(document.documentElement,\n"
               "    {childList: true, subtree: true, attributes: true, characterData: true});\n"
               "  document.addEventListener('load', check, true);\n"
               "  (function tick() { check(); setTimeout(tick, 2); })();\n"
               "})();\n"
               "</script>\n</body></html>\n")
        .arg(stylesheet, extra)
        .arg(reportPort)
        .toUtf8();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The pages' reports, and for our cases the site's files: a plain static server, so that
// only the channel under test refreshes the page.
class Site {
public:
    explicit Site(const QString &root)
        : m_root(root)
    {
        m_server.setResponder([this](const QByteArray &path) {
            if (path.startsWith("/report/")) {
                const QList<QByteArray> parts = path.split('/');
                const QString seen = QUrl::fromPercentEncoding(parts.value(2));
                const double at = parts.value(3).toDouble();
                if (!m_reports.contains(seen))
                    m_reports.insert(seen, {at, wallMs()});
                return HttpServer::Response{204, {}};
            }
            const QString file = m_root + QUrl::fromPercentEncoding(path);
            if (m_root.isEmpty() || path.contains("..") || !QFileInfo(file).isFile())
                return HttpServer::Response{404, "not found"};
            const QByteArray type = path.endsWith(".css")    ? "text/css"
                                    : path.endsWith(".html") ? "text/html; charset=utf-8"
                                                             : "application/octet-stream";
            return HttpServer::Response{
                200, fileBytes(file), {{"Content-Type", type}, {"Cache-Control", "no-store"}}};
        });
    }
    int port() const { return m_server.port(); }
    QString url(const QString &path) const { return m_server.url(path); }
    // When the page reported the colour, by its own clock (its report's arrival when that
    // clock disagrees); absent until it has.
    std::optional<double> seenAt(const QString &colour, double savedAt) const
    {
        const auto it = m_reports.constFind(colour);
        if (it == m_reports.cend())
            return std::nullopt;
        const double page = it->first;
        if (page >= savedAt - 1 && page <= it->second + 1)
            return page;
        ++m_unclocked;
        return it->second;
    }
    // Reports timed by their arrival.
    int unclocked() const { return m_unclocked; }
    bool seen(const QString &colour) const { return m_reports.contains(colour); }

private:
    QString m_root;
    HttpServer m_server;
    QHash<QString, std::pair<double, double>> m_reports; // colour: page time, arrival
    mutable int m_unclocked = 0;
};

void writeSources(const QString &root, int run)
{
    bench::writeFile(root + QStringLiteral("/scss/_colors.scss"), partial(run));
    bench::writeFile(root + QStringLiteral("/scss/app.scss"),
                     "@use 'colors';\nh1 { color: colors.$accent; }\n");
}

bool answers(int port)
{
    QTcpSocket probe;
    probe.setProxy(QNetworkProxy::NoProxy);
    probe.connectToHost(QHostAddress::LocalHost, quint16(port));
    return probe.waitForConnected(50);
}

// A process of the case, its output in a log beside the case's folder, ended with its whole
// group.
class Server {
public:
    bool start(const QString &program, const QStringList &args, const QString &folder)
    {
        static int count = 0;
        m_log = folder + QStringLiteral("-%1.log").arg(++count);
        m_process.setWorkingDirectory(folder);
        m_process.setStandardInputFile(QProcess::nullDevice());
        m_process.setStandardOutputFile(m_log);
        m_process.setStandardErrorFile(m_log, QIODevice::Append);
        m_process.setChildProcessModifier([] { ::setsid(); });
        m_process.start(program, args);
        return m_process.waitForStarted(10000);
    }
    bool printed(const QByteArray &text) const { return fileBytes(m_log).contains(text); }
    ~Server()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(-pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(10000)) {
            ::kill(-pid_t(m_process.processId()), SIGKILL);
            m_process.waitForFinished();
        }
    }

private:
    QString m_log;
    QProcess m_process;
};

enum class Peer { Ours, Vite, BrowserSync };
enum class Channel { DevTools, BiDi, LiveReload, Own };

struct Case {
    const char *label;
    TestBrowser::Kind browser;
    Peer peer;
    Channel channel;
    // Another tab open behind the page's, as in a browser used all day.
    bool secondTab = false;
};

// The refresh settings of `mirevale watch` for the channel, in the isolated settings the
// child reads; the LiveReload port when it is the channel.
int configure(Channel channel, int browserPort)
{
    model::UserDefaults defaults;
    const int liveReload = channel == Channel::LiveReload ? testing::freePort() : 0;
    defaults.setValue(QLatin1String(model::UserDefaults::ChromeReload),
                      channel == Channel::DevTools ? 1 : 0);
    defaults.setValue(QLatin1String(model::UserDefaults::FirefoxReload),
                      channel == Channel::BiDi ? 1 : 0);
    defaults.setValue(QLatin1String(model::UserDefaults::ChromePort), browserPort);
    defaults.setValue(QLatin1String(model::UserDefaults::FirefoxPort), browserPort);
    defaults.setValue(QLatin1String(model::UserDefaults::LiveReloadPort), liveReload);
    defaults.setValue(QLatin1String(model::UserDefaults::ShowNotifications), false);
    defaults.sync();
    return liveReload;
}

// The median over the saves in ms with the fastest and slowest; -1 with why when the case
// could not run.
struct Figure {
    double median = -1;
    double low = -1;
    double high = -1;
    int saves = 0;
    int unclocked = 0; // saves timed by the report's arrival, the page's clock being off
    QString why = {};
};

Figure failed(const QString &why)
{
    return {-1, -1, -1, 0, 0, why};
}

const QString Link = QStringLiteral("<link rel=\"stylesheet\" href=\"scss/app.css\">");

Figure measure(const QString &folder, const Case &c)
{
    static int cases = 0;
    const QString root = folder + QStringLiteral("/case%1").arg(++cases);
    writeSources(root, 0);
    const bool ours = c.peer == Peer::Ours;
    Site site(ours ? root : QString());
    std::unique_ptr<TestBrowser> browser = TestBrowser::create(c.browser);
    if (browser->executable().isEmpty())
        return failed(QStringLiteral("the browser is not installed"));

    std::vector<std::unique_ptr<Server>> servers;
    const auto serve = [&](const QString &program, const QStringList &args) {
        servers.push_back(std::make_unique<Server>());
        return servers.back()->start(program, args, root);
    };
    const auto watch = [&] {
        return serve(QStringLiteral(MIREVALE_EXE),
                     {QStringLiteral("watch"), root, QStringLiteral("--quiet")}) &&
               bench::waitFor([&] { return servers.back()->printed("Press Ctrl-C"); }, 60000) >= 0;
    };
    QString url;
    int sitePort = 0;
    if (ours) {
        // LiveReload's client comes from the watch, which must run before the page loads;
        // the debugging-port channels need the browser's port, known once it runs.
        const int liveReload = c.channel == Channel::LiveReload ? configure(c.channel, 0) : 0;
        const QString tag =
            liveReload
                ? QStringLiteral("<script src=\"http://127.0.0.1:%1/livereload.js\"></script>")
                      .arg(liveReload)
                : QString();
        bench::writeFile(root + QStringLiteral("/index.html"), page(Link, tag, site.port()));
        // Registered and built once, so that the page has its stylesheet.
        QProcess build;
        build.start(QStringLiteral(MIREVALE_EXE),
                    {QStringLiteral("build"), root, QStringLiteral("--quiet")});
        build.waitForFinished(120000);
        if (liveReload && !watch())
            return failed(QStringLiteral("mirevale watch did not start"));
        url = site.url(QStringLiteral("/index.html"));
    } else if (c.peer == Peer::Vite) {
        // Vite compiles the source itself, with the same Sass package as ours.
        QDir().mkpath(root + QStringLiteral("/node_modules"));
        QFile::link(Scripts + QStringLiteral("/sass"), root + QStringLiteral("/node_modules/sass"));
        bench::writeFile(root + QStringLiteral("/index.html"),
                         page(QStringLiteral("<link rel=\"stylesheet\" href=\"/scss/app.scss\">"),
                              QString(), site.port()));
        sitePort = testing::freePort();
        if (!serve(QStringLiteral("node"),
                   {Peers + QStringLiteral("/vite/bin/vite.js"), QStringLiteral("--port"),
                    QString::number(sitePort), QStringLiteral("--strictPort"),
                    QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                    QStringLiteral("--clearScreen"), QStringLiteral("false")}))
            return failed(QStringLiteral("vite did not start"));
        url = QStringLiteral("http://127.0.0.1:%1/index.html").arg(sitePort);
    } else {
        bench::writeFile(root + QStringLiteral("/index.html"), page(Link, QString(), site.port()));
        sitePort = testing::freePort();
        // As their guides start them: the compiler watching, the server injecting its output.
        if (!serve(QStringLiteral("node"),
                   {Scripts + QStringLiteral("/sass/sass.js"), QStringLiteral("--watch"),
                    QStringLiteral("--no-source-map"),
                    QStringLiteral("scss/app.scss:scss/app.css")}) ||
            !serve(QStringLiteral("node"),
                   {Peers + QStringLiteral("/browser-sync/dist/bin.js"), QStringLiteral("start"),
                    QStringLiteral("--server"), QStringLiteral("--files"),
                    QStringLiteral("scss/*.css"), QStringLiteral("--port"),
                    QString::number(sitePort), QStringLiteral("--no-open"),
                    QStringLiteral("--no-notify"), QStringLiteral("--no-ui"),
                    QStringLiteral("--cwd"), root}))
            return failed(QStringLiteral("browser-sync or sass did not start"));
        url = QStringLiteral("http://127.0.0.1:%1/index.html").arg(sitePort);
    }
    if (sitePort && bench::waitFor([&] { return answers(sitePort); }, 60000) < 0)
        return failed(QStringLiteral("the server never answered"));

    // The page is the browser's one tab, as `mirevale browser KIND URL` opens it.
    QString why;
    if (!browser->start(&why, url) || !browser->waitReady(&why))
        return failed(why);
    if (bench::waitFor([&] { return site.seen(colour(0)); }, 60000) < 0)
        return failed(QStringLiteral("the page never reported its colour"));
    if (c.secondTab && browser->openTab(QUrl(QStringLiteral("about:blank")), false, true).isEmpty())
        return failed(QStringLiteral("the second tab did not open"));
    if (ours && c.channel != Channel::LiveReload) {
        configure(c.channel, browser->port());
        if (!watch())
            return failed(QStringLiteral("mirevale watch did not start"));
    }
    // The pages' clients connect once they have loaded.
    bench::pause(2 * Quiet);

    std::vector<double> times;
    // The first save warms the compilers; the watch of a working day is warm.
    for (int run = 1; run <= Runs + 1; ++run) {
        const double saved = wallMs();
        bench::writeFile(root + QStringLiteral("/scss/_colors.scss"), partial(run));
        bench::waitFor([&] { return site.seen(colour(run)); }, 10000);
        if (const std::optional<double> at = site.seenAt(colour(run), saved); at && run > 1)
            times.push_back(*at - saved);
        bench::pause(Quiet);
    }
    browser.reset();
    servers.clear();
    if (times.empty())
        return failed(QStringLiteral("no save reached the page"));
    const auto [low, high] = std::minmax_element(times.begin(), times.end());
    return {bench::median(times), *low, *high, int(times.size()), site.unclocked()};
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::isolate(home);
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    // The cases' folders and the servers' logs, kept to look into.
    if (!qEnvironmentVariableIsEmpty("MIREVALE_BENCH_KEEP")) {
        folder.setAutoRemove(false);
        std::printf("(kept in %s)\n", qPrintable(folder.path()));
    }
    using Kind = TestBrowser::Kind;
    const Case cases[] = {
        {"mirevale watch, over DevTools", Kind::Chrome, Peer::Ours, Channel::DevTools},
        {"mirevale watch, over LiveReload", Kind::Chrome, Peer::Ours, Channel::LiveReload},
        {"Vite 7 HMR", Kind::Chrome, Peer::Vite, Channel::Own},
        {"browser-sync + sass --watch", Kind::Chrome, Peer::BrowserSync, Channel::Own},
        {"mirevale watch, over BiDi", Kind::Firefox, Peer::Ours, Channel::BiDi},
        {"mirevale watch, over LiveReload", Kind::Firefox, Peer::Ours, Channel::LiveReload},
        {"mirevale watch, over DevTools, 2 tabs", Kind::Chrome, Peer::Ours, Channel::DevTools,
         true},
        {"mirevale watch, over BiDi, 2 tabs", Kind::Firefox, Peer::Ours, Channel::BiDi, true},
    };
    const bool peers = QFileInfo::exists(Peers + QStringLiteral("/vite/bin/vite.js"));
    std::printf("save of a SCSS partial -> page restyled in a headless browser, median of %d "
                "saves (fastest-slowest), ms\n",
                Runs);
    std::fflush(stdout);
    std::vector<Figure> figures;
    bool ok = true;
    // Arguments keep only the cases whose label or browser holds one ("BiDi", "Firefox").
    const QStringList only = app.arguments().mid(1);
    for (const Case &c : cases) {
        const QString label =
            QString::fromUtf8(c.label) + (c.browser == Kind::Chrome ? " Chromium" : " Firefox");
        if (!only.isEmpty() && std::none_of(only.begin(), only.end(), [&](const QString &word) {
                return label.contains(word, Qt::CaseInsensitive);
            })) {
            figures.push_back(failed(QStringLiteral("not asked for")));
            continue;
        }
        if (c.peer != Peer::Ours && !peers) {
            figures.push_back(failed(QStringLiteral("not installed: MIREVALE_BENCH_PEERS=1 "
                                                    "build-aux/install-deps.sh")));
            continue;
        }
        static int shown = -1;
        if (shown != int(c.browser)) {
            shown = int(c.browser);
            std::printf("  %s\n", c.browser == Kind::Chrome ? "Chromium" : "Firefox");
        }
        figures.push_back(measure(folder.path(), c));
        const Figure &f = figures.back();
        if (f.median < 0) {
            std::printf("    %-38s  (%s)\n", c.label, qPrintable(f.why));
            ok = ok && c.peer != Peer::Ours;
        } else {
            std::printf("    %-38s %7.1f   (%.1f-%.1f, %d saves", c.label, f.median, f.low, f.high,
                        f.saves);
            if (f.unclocked > 0)
                std::printf(", %d timed on arrival", f.unclocked);
            std::printf(")\n");
        }
        std::fflush(stdout);
    }
    const auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : -1.0; };
    const double devtools = figures[0].median, liveReload = figures[1].median;
    const double vite = figures[2].median, browserSync = figures[3].median;
    const double bidi = figures[4].median, firefoxLiveReload = figures[5].median;
    std::printf("  save to page restyled over DevTools    %7.1f   %.2fx LiveReload, %.2fx Vite, "
                "%.2fx browser-sync   (target < 60 and <= 2x LiveReload)\n",
                devtools, ratio(devtools, liveReload), ratio(devtools, vite),
                ratio(devtools, browserSync));
    std::printf("  save to page restyled over LiveReload  %7.1f   %.2fx Vite, %.2fx browser-sync\n",
                liveReload, ratio(liveReload, vite), ratio(liveReload, browserSync));
    std::printf("  save to page restyled over BiDi        %7.1f   %.2fx LiveReload in Firefox, "
                "%.2fx in Chromium   (target < 60 and <= 2x LiveReload)\n",
                bidi, ratio(bidi, firefoxLiveReload), ratio(bidi, liveReload));
    std::printf("  with a second tab: over DevTools %.1f (%.2fx LiveReload), over BiDi %.1f "
                "(%.2fx LiveReload in Firefox)\n",
                figures[6].median, ratio(figures[6].median, liveReload), figures[7].median,
                ratio(figures[7].median, firefoxLiveReload));
    return ok ? 0 : 1;
}
