// Save to page updated through the preview server: `mirevale serve` and `browser-sync start
// --server --files` serve the same folder to a headless Chromium, which needs no debugging port
// for it: the page itself reports each change it sees (a stylesheet's colour, a reload's
// version) to a small server here, and the time from the save to that report is measured.

#include "bench_common.h"

#include "model/user_defaults.h"
#include "processing/browser/browser_launcher.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <cstdio>

using namespace mirevale;
using processing::BrowserLauncher;

namespace {

// Saves per figure: each server gets this many stylesheet saves and then as many page saves, so
// the quiet pauses alone take 2 * 15 * 1200 ms = 36 s per server. The run number is also the red
// component of the colour, so keep this at 255 or less: a browser clamps larger values and the
// expected colour would not be reported.
constexpr int Runs = 15;
// Longer than any debounce of the servers, so that every save is the first after a quiet time.
constexpr int Quiet = 1200;

const QString BrowserSync =
    QStringLiteral(MIREVALE_SOURCE_DIR "/bench/peers/node_modules/browser-sync/dist/bin.js");

// Listening without a port number lets the system pick a free one. The probe closes when it goes
// out of scope, which leaves the port for the process about to be started on it.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// Takes the page's reports: GET /css?COLOUR and GET /page?VERSION, kept as "css COLOUR".
class Reports : public QObject {
public:
    // The handlers run from this thread's event loop, so a report is noticed only while a wait
    // lets events through.
    Reports()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is drained.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray head = socket->readAll();
                    // The second word of the request line is the target: "GET
                    // /css?rgb(3%2C%200%2C%200) HTTP/1.1" gives "/css?rgb(3%2C%200%2C%200)".
                    const QByteArray target = head.split(' ').value(1);
                    const QUrl url(QString::fromLatin1(target));
                    // The path loses its slash and the query its escapes, so that target is kept
                    // as "css rgb(3, 0, 0)", the very text measure() waits for.
                    m_seen.append(url.path().mid(1) + QLatin1Char(' ') +
                                  QUrl::fromPercentEncoding(url.query().toLatin1()));
                    // The page asks through an image and needs no body. Closing after each answer
                    // gives every report a connection of its own.
                    socket->write("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }
    int port() const { return m_server.serverPort(); }
    // Reports are never removed, so a wait is meaningful only for text not reported before. That
    // is why measure() uses a new colour or version for each save.
    bool seen(const QString &report) const { return m_seen.contains(report); }

private:
    QTcpServer m_server;
    QStringList m_seen;
};

// The version is built into the script, so its report comes only from a page that has loaded that
// version; a stylesheet swap cannot produce it. The colour is polled instead, which catches a swap
// without a reload. As `last` starts empty, the first check after each load reports the current
// colour too.
QByteArray page(int reportPort, int version)
{
    return QStringLiteral(
               "<!DOCTYPE html>\n<html><head><link rel=\"stylesheet\" href=\"css/app.css\">"
               "</head>\n<body><h1>Preview</h1>\n<script>\n"
               "(function () {\n"
               "  var report = function (what) {\n"
               "    new Image().src = 'http://127.0.0.1:%1/' + what;\n"
               "  };\n"
               "  report('page?%2');\n"
               "  var last = '';\n"
               "  (function tick() {\n"
               "    var colour = getComputedStyle(document.querySelector('h1')).color;\n"
               "    if (colour !== last) {\n"
               "      last = colour;\n"
               "      report('css?' + encodeURIComponent(colour));\n"
               "    }\n"
               "    setTimeout(tick, 2);\n"
               "  })();\n"
               "})();\n"
               "</script>\n</body></html>\n")
        .arg(reportPort)
        .arg(version)
        .toUtf8();
}

QByteArray stylesheet(int run)
{
    return QStringLiteral("h1 { color: rgb(%1, 0, 0); }\n").arg(run).toUtf8();
}

// In ms; -1 stands for a figure that could not be measured, which main() turns into a failed exit
// for our server.
struct Figures {
    double stylesheet = -1;
    double page = -1;
};

// Opens the page in a headless Chromium and measures the saves; the server runs already.
Figures measure(const QString &site, int serverPort, Reports &reports, int &version)
{
    QString why;
    const QString chrome = BrowserLauncher::findExecutable(BrowserLauncher::Kind::Chrome, &why);
    if (chrome.isEmpty()) {
        std::printf("  (no Chromium: %s)\n", qPrintable(why));
        return {};
    }
    // Declared before the browser's process so that it is destroyed after it: the profile must
    // exist for as long as the browser runs.
    QTemporaryDir profile;
    BrowserLauncher::prepareProfile(BrowserLauncher::Kind::Chrome, profile.path(), &why);
    QStringList args = BrowserLauncher::arguments(
        BrowserLauncher::Kind::Chrome, freePort(), profile.path(),
        QStringLiteral("http://127.0.0.1:%1/index.html").arg(serverPort));
    args.prepend(QStringLiteral("--headless"));
    args << QStringLiteral("--disable-gpu") << QStringLiteral("--disable-background-networking");
    QProcess browser;
    browser.setStandardOutputFile(QProcess::nullDevice());
    browser.setStandardErrorFile(QProcess::nullDevice());
    // A failed start is not tested here; it shows as the page's first report not arriving.
    browser.start(chrome, args);
    Figures figures;
    const QString first = QStringLiteral("css rgb(%1, 0, 0)").arg(0);
    if (bench::waitFor([&] { return reports.seen(first); }, 60000) < 0) {
        std::printf("  (the page did not load)\n");
    } else {
        // The client connects once the page has loaded.
        bench::pause(2 * Quiet);
        std::vector<double> times;
        // Starts at 1 because colour 0 is already on the page and its report would match at once.
        for (int run = 1; run <= Runs; ++run) {
            bench::writeFile(site + QStringLiteral("/css/app.css"), stylesheet(run));
            const QString expected = QStringLiteral("css rgb(%1, 0, 0)").arg(run);
            // The wait begins after the file is written, so the figure leaves out the write but
            // includes the report's trip. A save not seen within 10 s is dropped from the median.
            const double ms = bench::waitFor([&] { return reports.seen(expected); }, 10000);
            if (ms >= 0)
                times.push_back(ms);
            bench::pause(Quiet);
        }
        figures.stylesheet = bench::median(times);
        times.clear();
        for (int run = 1; run <= Runs; ++run) {
            // Raised before the write: run() wrote version 0, so these saves make 1 to 15, each
            // one new to the reports.
            ++version;
            bench::writeFile(site + QStringLiteral("/index.html"), page(reports.port(), version));
            const QString expected = QStringLiteral("page %1").arg(version);
            const double ms = bench::waitFor([&] { return reports.seen(expected); }, 10000);
            if (ms >= 0)
                times.push_back(ms);
            bench::pause(Quiet);
        }
        figures.page = bench::median(times);
    }
    browser.terminate();
    browser.waitForFinished(5000);
    // Its helper processes write the profile a moment longer.
    bench::pause(500);
    return figures;
}

// Starts a server and waits for it to answer on its port.
bool started(QProcess &server, const QString &program, const QStringList &args, const QString &site,
             int port)
{
    server.setWorkingDirectory(site);
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(program, args);
    // Ready means that the port accepts a connection. Each try uses a fresh socket and blocks for
    // up to 50 ms.
    return bench::waitFor(
               [&] {
                   QTcpSocket probe;
                   probe.connectToHost(QHostAddress::LocalHost, quint16(port));
                   return probe.waitForConnected(50);
               },
               60000) >= 0;
}

Figures run(const QString &name, const QString &program, const QStringList &args,
            const QString &folder, int port)
{
    const QString site = folder + QLatin1Char('/') + name;
    // Comes first because its port is written into the page, and both files must be there before
    // the server starts.
    Reports reports;
    int version = 0;
    bench::writeFile(site + QStringLiteral("/index.html"), page(reports.port(), version));
    bench::writeFile(site + QStringLiteral("/css/app.css"), stylesheet(0));
    QProcess server;
    // The folder goes last: for `mirevale serve` it is the folder argument, for browser-sync the
    // value after --cwd.
    if (!started(server, program, QStringList(args) << site, site, port)) {
        std::printf("  (%s did not start)\n", qPrintable(name));
        return {};
    }
    const Figures figures = measure(site, port, reports, version);
    server.terminate();
    server.waitForFinished(10000);
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::isolate(home);
    QCoreApplication app(argc, argv);
    {
        // Only the pages' own client refreshes; no debugging port is asked.
        model::UserDefaults defaults;
        defaults.setValue(QLatin1String(model::UserDefaults::ChromeReload), 0);
        defaults.setValue(QLatin1String(model::UserDefaults::FirefoxReload), 0);
        defaults.setValue(QLatin1String(model::UserDefaults::LiveReloadPort), 0);
        // Written out before the server starts, as that is another process reading the same
        // settings.
        defaults.sync();
    }
    QTemporaryDir folder;

    const int ourPort = freePort();
    const Figures ours = run(QStringLiteral("ours"), QStringLiteral(MIREVALE_EXE),
                             {QStringLiteral("serve"), QStringLiteral("--port"),
                              QString::number(ourPort), QStringLiteral("--quiet")},
                             folder.path(), ourPort);
    Figures theirs;
    const bool peer = QFileInfo::exists(BrowserSync);
    if (peer) {
        const int port = freePort();
        // As its guide starts it; the folder is the working one, the last argument ignored.
        theirs =
            run(QStringLiteral("theirs"), QStringLiteral("node"),
                {BrowserSync, QStringLiteral("start"), QStringLiteral("--server"),
                 QStringLiteral("--files"), QStringLiteral("css/*.css, *.html"),
                 QStringLiteral("--port"), QString::number(port), QStringLiteral("--no-open"),
                 QStringLiteral("--no-notify"), QStringLiteral("--no-ui"), QStringLiteral("--cwd")},
                folder.path(), port);
    }
    // How many times slower the peer is: 40 ms for ours and 100 ms for theirs give 2.5. It is -1
    // when either figure is missing.
    auto ratio = [](double a, double b) { return a > 0 && b > 0 ? b / a : -1; };
    std::printf("save -> page updated through the preview server, median over %d saves, ms\n",
                Runs);
    std::printf("  stylesheet swapped in place\n");
    std::printf("    mirevale serve          %8.1f   (target < browser-sync)\n", ours.stylesheet);
    if (peer)
        std::printf("    browser-sync --server   %8.1f   (%.1fx ours)\n", theirs.stylesheet,
                    ratio(ours.stylesheet, theirs.stylesheet));
    std::printf("  page reloaded\n");
    std::printf("    mirevale serve          %8.1f   (target < browser-sync)\n", ours.page);
    if (peer)
        std::printf("    browser-sync --server   %8.1f   (%.1fx ours)\n", theirs.page,
                    ratio(ours.page, theirs.page));
    else
        std::printf("(browser-sync is not installed: MIREVALE_BENCH_PEERS=1 "
                    "build-aux/install-deps.sh)\n");
    // Only our own figures decide the exit status; a missing or failing browser-sync does not, nor
    // do the printed targets.
    return ours.stylesheet < 0 || ours.page < 0 ? 1 : 0;
}
