/*
 * Checks the update path from the feed to the file on disk, mostly against an HttpServer on this
 * machine. A check test stores a feed address in the user defaults, runs an UpdateManager and
 * compares the outcome it signals with the calls a RecordingPresenter noted. A download test
 * starts an UpdateDownload into a temporary folder and looks at its signals and at the files left
 * there. The stored address and skipped build outlive a test, so init() clears them before each
 * one.
 */
#include "support/files.h"
#include "support/http_server.h"
#include "support/unreachable_browsers.h"

#include "model/user_defaults.h"
#include "shell/safe_fetch.h"
#include "shell/update_download.h"
#include "shell/update_manager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#if defined(__SANITIZE_ADDRESS__)
// Supplied by the sanitizer's runtime, so the declaration and its use in memoryInUse() stand under
// the same condition.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace mirevale;
using shell::UpdateDownload;
using shell::UpdateManager;
using testing::HttpServer;
using Outcome = UpdateManager::Outcome;

namespace {

// Notes each call as text, in order, so that comparing the list also catches a call too many. An
// offer carries the feed's version, which shows that the feed was read.
class RecordingPresenter : public shell::UpdatePresenter {
public:
    void showCheckError() override { calls.append(QStringLiteral("error")); }
    void showUpToDate() override { calls.append(QStringLiteral("up-to-date")); }
    void showUpdate(const shell::UpdateFeed &feed) override
    {
        calls.append(QStringLiteral("offer %1").arg(feed.version));
    }
    void showNoFeed() override { calls.append(QStringLiteral("no feed")); }
    QStringList calls;
};

// Goes into the stored defaults and not to a manager, so call it before the check that should use
// it.
void setFeedUrl(const QString &url)
{
    model::UserDefaults().setValue(QLatin1String(model::UserDefaults::UpdateUrl), url);
}

// Runs one check and returns its outcome.
Outcome check(UpdateManager &manager, bool interactive)
{
    // The spy has to exist before the check starts, as a check may end inside checkForUpdates().
    // Such a signal is already in the list, and wait() would then wait for a second one, hence the
    // isEmpty() test first.
    QSignalSpy finished(&manager, &UpdateManager::checkFinished);
    manager.checkForUpdates(interactive);
    // A check that does not end within ten seconds also comes back as NoFeed, which fails a test
    // that expects any other outcome.
    if (finished.isEmpty() && !finished.wait(10000))
        return Outcome::NoFeed;
    return finished.first().first().value<Outcome>();
}

// What the process holds: under the address sanitizer the live heap (its quarantine of freed
// blocks is no memory the program keeps), else the resident set.
qint64 memoryInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm counts resident pages, taken as 4096 bytes each: 25,600 pages give
    // 104,857,600 bytes.
    return status.readAll().split(' ').value(1).toLongLong() * 4096;
#endif
}

// Hidden files are listed too, so a partial file under a dotted name would not go unnoticed.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class TestUpdateChecking : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each data row as well. Otherwise the build 2 skipped in one row of checks()
    // would silence the offer of a later one.
    void init()
    {
        model::UserDefaults defaults;
        defaults.remove(QLatin1String(model::UserDefaults::SkippedBuild));
        defaults.remove(QLatin1String(model::UserDefaults::UpdateUrl));
    }

    void checks_data()
    {
        QTest::addColumn<QByteArray>("feed");
        QTest::addColumn<int>("skipped"); // -1: none
        QTest::addColumn<bool>("interactive");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QStringList>("shown");

        // The "equal" rows take the running program to be build 1, so these feeds have to move
        // along when that number changes.
        const QByteArray same = R"({"build": 1, "version": "0.1.0"})";
        const QByteArray newer = R"({"build": 2, "version": "0.2.0", "downloadUrl": "x"})";
        // The build decides, not the version: without a build, even 9.9 is no update, and it is no
        // invalid feed either.
        const QByteArray absent = R"({"version": "9.9"})";
        // A build written as a string of digits counts as the number, here 7 against 1.
        const QByteArray digits = R"({"build": "7", "version": "0.7"})";
        QTest::newRow("equal, background")
            << same << -1 << false << Outcome::Silent << QStringList();
        QTest::newRow("equal, asked")
            << same << -1 << true << Outcome::UpToDate << QStringList{"up-to-date"};
        QTest::newRow("greater, background")
            << newer << -1 << false << Outcome::Offered << QStringList{"offer 0.2.0"};
        QTest::newRow("greater, asked")
            << newer << -1 << true << Outcome::Offered << QStringList{"offer 0.2.0"};
        QTest::newRow("skipped, background")
            << newer << 2 << false << Outcome::Silent << QStringList();
        // Skipping holds for background checks only: a user who asks is offered the skipped build
        // again.
        QTest::newRow("skipped, asked")
            << newer << 2 << true << Outcome::Offered << QStringList{"offer 0.2.0"};
        // A skip is for that one build and is no threshold: skipping 5 does not hide build 2.
        QTest::newRow("another build skipped")
            << newer << 5 << false << Outcome::Offered << QStringList{"offer 0.2.0"};
        QTest::newRow("no build, background")
            << absent << -1 << false << Outcome::Silent << QStringList();
        QTest::newRow("no build, asked")
            << absent << -1 << true << Outcome::UpToDate << QStringList{"up-to-date"};
        QTest::newRow("build as digits")
            << digits << -1 << false << Outcome::Offered << QStringList{"offer 0.7"};
    }

    void checks()
    {
        QFETCH(QByteArray, feed);
        QFETCH(int, skipped);
        QFETCH(bool, interactive);
        QFETCH(Outcome, outcome);
        QFETCH(QStringList, shown);

        HttpServer server;
        server.route("/appcast.json", {200, feed});
        setFeedUrl(server.url(QStringLiteral("/appcast.json")));
        // Stored in the defaults like the feed address, so it is set before the check.
        if (skipped >= 0)
            UpdateManager::skipBuild(skipped);
        UpdateManager manager;
        RecordingPresenter presenter;
        manager.setPresenter(&presenter);
        QCOMPARE(check(manager, interactive), outcome);
        QCOMPARE(presenter.calls, shown);
    }

    void badFeeds_data()
    {
        QTest::addColumn<QByteArray>("feed");
        QTest::newRow("not JSON") << QByteArray("<html>moved</html>");
        // This row and the next are valid JSON, but their top level is no object.
        QTest::newRow("an array") << QByteArray("[1, 2]");
        QTest::newRow("a string") << QByteArray("\"build\"");
    }

    void badFeeds()
    {
        QFETCH(QByteArray, feed);
        HttpServer server;
        server.route("/appcast.json", {200, feed});
        setFeedUrl(server.url(QStringLiteral("/appcast.json")));
        UpdateManager manager;
        RecordingPresenter presenter;
        manager.setPresenter(&presenter);
        // Logged, and no alert even when asked.
        QTest::ignoreMessage(QtWarningMsg, UpdateManager::InvalidDataLog);
        QCOMPARE(check(manager, true), Outcome::InvalidData);
        QVERIFY(presenter.calls.isEmpty());
    }

    void unreachableFeeds()
    {
        // Nothing listens on this port, so the connection fails. Zero would mean that no port was
        // found.
        const int port = mirevale::testing::freePort();
        QVERIFY(port != 0);
        setFeedUrl(QStringLiteral("http://127.0.0.1:%1/appcast.json").arg(port));

        UpdateManager manager;
        RecordingPresenter presenter;
        manager.setPresenter(&presenter);
        // An announced message covers one occurrence, so it is announced again before each check
        // that should log it.
        QTest::ignoreMessage(QtWarningMsg, UpdateManager::CannotCheckLog);
        QCOMPARE(check(manager, false), Outcome::CannotCheck);
        QVERIFY(presenter.calls.isEmpty());
        QTest::ignoreMessage(QtWarningMsg, UpdateManager::CannotCheckLog);
        QCOMPARE(check(manager, true), Outcome::CannotCheck);
        // One entry after two failed checks: the background one added nothing.
        QCOMPARE(presenter.calls, QStringList{"error"});

        // An error status with a body is no feed either.
        HttpServer server;
        // Build 99 would be offered if the status were overlooked.
        server.route("/appcast.json", {500, R"({"build": 99})"});
        setFeedUrl(server.url(QStringLiteral("/appcast.json")));
        QTest::ignoreMessage(QtWarningMsg, UpdateManager::CannotCheckLog);
        QCOMPARE(check(manager, false), Outcome::CannotCheck);
    }

    // A feed body without end, or one that drips, is given up as unreadable: nothing of it
    // is kept past the cap or the time limit.
    void endlessAndSlowFeeds_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("pieceSize");
        QTest::addColumn<int>("pieceDelayMs");
        const QByteArray feed = R"({"build": 999999, "version": "9"})";
        // Trailing spaces keep the body valid JSON, so if it were read whole, build 999999 would
        // be offered. No length is announced, so the cap has to work on the bytes as they come.
        QTest::newRow("larger than the cap, no length")
            << feed + QByteArray(UpdateManager::MaxFeedBytes * 3, ' ') << 256 * 1024 << 1;
        // The 33 bytes take more than nine seconds at 300 ms apiece. Each gap is far below the
        // limit of 1.5 seconds, so only a limit on the whole check ends this one, not a limit on
        // silence.
        QTest::newRow("a byte at a time") << feed << 1 << 300;
    }
    void endlessAndSlowFeeds()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, pieceSize);
        QFETCH(int, pieceDelayMs);
        HttpServer server;
        HttpServer::Response response{200, body};
        response.sendLength = false;
        response.pieceSize = pieceSize;
        response.pieceDelayMs = pieceDelayMs;
        server.route("/appcast.json", response);
        setFeedUrl(server.url(QStringLiteral("/appcast.json")));
        UpdateManager manager;
        // Kept well below the ten seconds that check() waits, so the manager gives up first.
        manager.setCheckTimeout(1500);
        RecordingPresenter presenter;
        manager.setPresenter(&presenter);
        QTest::ignoreMessage(QtWarningMsg, UpdateManager::CannotCheckLog);
        QCOMPARE(check(manager, true), Outcome::CannotCheck);
        QCOMPARE(presenter.calls, QStringList{"error"});
    }

    // These rows only judge the address; nothing is requested.
    void onlySafeAddressesAreFetched_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("fetchable");
        QTest::newRow("https") << "https://updates.example.org/appcast.json" << true;
        QTest::newRow("loopback http") << "http://127.0.0.1:8080/appcast.json" << true;
        QTest::newRow("loopback range") << "http://127.1.2.3/appcast.json" << true;
        QTest::newRow("localhost") << "http://localhost/appcast.json" << true;
        QTest::newRow("ipv6 loopback") << "http://[::1]/appcast.json" << true;
        QTest::newRow("plain http elsewhere") << "http://updates.example.org/appcast.json" << false;
        // An address in the local network is still another machine, so plain http is refused there
        // as well.
        QTest::newRow("private address") << "http://192.168.1.2/appcast.json" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("ftp") << "ftp://example.org/x" << false;
        // The scheme is allowed, but three slashes leave the host empty.
        QTest::newRow("no host") << "https:///appcast.json" << false;
    }

    void onlySafeAddressesAreFetched()
    {
        QFETCH(QString, url);
        QFETCH(bool, fetchable);
        QCOMPARE(shell::isFetchableUrl(QUrl(url)), fetchable);
    }

    void aRefusedAddressIsNeverRequested()
    {
        setFeedUrl(QStringLiteral("file:///etc/hostname"));
        UpdateManager manager;
        RecordingPresenter presenter;
        manager.setPresenter(&presenter);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Cannot check")));
        QCOMPARE(check(manager, true), Outcome::CannotCheck);
        QCOMPARE(presenter.calls, QStringList{"error"});

        // A redirect away from the machine over plain http is not followed.
        HttpServer server;
        // The first request is allowed, as the server is on loopback. The address it points to has
        // to pass the same rule again, and plain http to another host does not.
        server.route("/appcast.json",
                     {302, "", {{"Location", "http://updates.example.org/appcast.json"}}});
        setFeedUrl(server.url(QStringLiteral("/appcast.json")));
        QTest::ignoreMessage(QtWarningMsg, UpdateManager::CannotCheckLog);
        QCOMPARE(check(manager, false), Outcome::CannotCheck);
    }

    void withoutAFeedNothingIsChecked()
    {
        setFeedUrl(QString());
        QVERIFY(!UpdateManager::hasFeed());
        UpdateManager manager;
        RecordingPresenter presenter;
        manager.setPresenter(&presenter);
        QSignalSpy finished(&manager, &UpdateManager::checkFinished);
        manager.checkForUpdatesInBackground();
        // Longer than the two seconds a background check waits, so one that had been scheduled
        // would have shown itself by now.
        QTest::qWait(2300);
        // Not even a NoFeed outcome is signalled in the background; only the check that is asked
        // for below reports it.
        QVERIFY(finished.isEmpty());
        QCOMPARE(check(manager, true), Outcome::NoFeed);
        QCOMPARE(presenter.calls, QStringList{"no feed"});
    }

    void theBackgroundCheckWaitsTwoSeconds()
    {
        HttpServer server;
        server.route("/appcast.json", {200, R"({"build": 3, "version": "3"})"});
        setFeedUrl(server.url(QStringLiteral("/appcast.json")));
        UpdateManager manager;
        QSignalSpy finished(&manager, &UpdateManager::checkFinished);
        manager.checkForUpdatesInBackground();
        QTest::qWait(1000);
        // Halfway through the delay the server has not been asked for anything.
        QCOMPARE(server.requests(), 0);
        QVERIFY(finished.wait(5000));
        // Without a presenter the check still runs to its outcome and keeps the feed it read.
        QCOMPARE(finished.first().first().value<Outcome>(), Outcome::Offered);
        QCOMPARE(manager.lastFeed().build, 3);
    }

    void progressTexts_data()
    {
        QTest::addColumn<quint64>("received");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("percent");
        // The casts are needed: QTest compares each value's type with its column's, and a plain
        // literal is an int.
        QTest::newRow("a quarter")
            << quint64(1250000) << qint64(5000000) << "1.25 MB / 5.00 MB (25%)" << 25;
        // The percentage is cut and the sizes are rounded: 99.9999 gives 99, while 0.999999 MB
        // reads 1.00. So 100% is not shown before the last byte.
        QTest::newRow("truncated")
            << quint64(999999) << qint64(1000000) << "1.00 MB / 1.00 MB (99%)" << 99;
        QTest::newRow("done") << quint64(5000000) << qint64(5000000) << "5.00 MB / 5.00 MB (100%)"
                              << 100;
        // A length of -1 stands for unknown. It gives a fixed text without sizes, and -1 as the
        // percentage.
        QTest::newRow("unknown length")
            << quint64(123) << qint64(-1) << "Download in progess, please wait..." << -1;
    }

    void progressTexts()
    {
        QFETCH(quint64, received);
        QFETCH(qint64, expected);
        QFETCH(QString, text);
        QFETCH(int, percent);
        QCOMPARE(UpdateDownload::progressText(received, expected), text);
        QCOMPARE(UpdateDownload::percent(received, expected), percent);
    }

    void suggestedNames_data()
    {
        QTest::addColumn<QByteArray>("disposition");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        // The query is there to show that a name taken from the address ends before the question
        // mark.
        const QString url = QStringLiteral("https://example.org/get/mirevale-2.tar.gz?x=1");
        QTest::newRow("quoted") << QByteArray(R"(attachment; filename="Mirevale 2.tar.gz")") << url
                                << "Mirevale 2.tar.gz";
        QTest::newRow("bare") << QByteArray("attachment; filename=m.deb") << url << "m.deb";
        // The filename* form wins over the plain one and is decoded as UTF-8: %C3%A9 is one é.
        QTest::newRow("extended wins")
            << QByteArray(R"(attachment; filename="a.deb"; filename*=UTF-8''%C3%A9t%C3%A9.deb)")
            << url << QString::fromUtf8("été.deb");
        // Only the last part of the path is kept, and its leading dot goes too, so the file can
        // neither leave the folder nor be hidden.
        QTest::newRow("folders dropped")
            << QByteArray(R"(attachment; filename="../../.bashrc")") << url << "bashrc";
        // A backslash parts folders here too, although it is an ordinary character in a Linux file
        // name.
        QTest::newRow("backslashes dropped")
            << QByteArray(R"(attachment; filename="..\..\evil.sh")") << url << "evil.sh";
        QTest::newRow("from the address") << QByteArray() << url << "mirevale-2.tar.gz";
        // %E2%80%AE is U+202E, which turns round the text after it: the name would read
        // "updatejpg.sh" on screen. Without it the name shows its real ending.
        QTest::newRow("right-to-left override")
            << QByteArray("attachment; filename*=UTF-8''update%E2%80%AEhs.gpj") << url
            << "updatehs.gpj";
        // The four are U+200B, U+2066, U+FEFF and U+E0001. The last takes two QChars, so a filter
        // that looks at one QChar at a time would miss it.
        QTest::newRow("invisible format characters")
            << QByteArray(
                   "attachment; filename*=UTF-8''a%E2%80%8Bb%E2%81%A6c%EF%BB%BF%F3%A0%80%81.deb")
            << url << "abc.deb";
        // %C2%9B is the control character U+009B. Unlike the invisible characters above, it is
        // replaced by an underscore and not dropped.
        QTest::newRow("C1 controls")
            << QByteArray("attachment; filename*=UTF-8''a%C2%9Bb.deb") << url << "a_b.deb";
        // Two dots leave no name, and this address has none in its path, so the fixed name is
        // used.
        QTest::newRow("nothing usable")
            << QByteArray(R"(attachment; filename="..")") << "https://example.org/"
            << "download";
    }

    void suggestedNames()
    {
        QFETCH(QByteArray, disposition);
        QFETCH(QString, url);
        QFETCH(QString, name);
        QCOMPARE(UpdateDownload::suggestedFileName(disposition, QUrl(url)), name);
    }

    void downloads_data()
    {
        QTest::addColumn<bool>("sendLength");
        QTest::newRow("with a length") << true;
        QTest::newRow("without a length") << false;
    }

    void downloads()
    {
        QFETCH(bool, sendLength);
        QByteArray body(300000, 'x');
        HttpServer server;
        HttpServer::Response response{
            200, body, {{"Content-Disposition", R"(attachment; filename="m.tar.gz")"}}};
        response.sendLength = sendLength;
        // Three pieces with a pause between them, so the body does not come in one go.
        response.pieceSize = 100000;
        response.pieceDelayMs = 20;
        server.route("/m", response);

        QTemporaryDir downloads;
        const QString folder = downloads.filePath(QStringLiteral("Downloads")); // made on demand
        UpdateDownload download;
        QSignalSpy progress(&download, &UpdateDownload::progressChanged);
        QSignalSpy finished(&download, &UpdateDownload::finished);
        QSignalSpy failed(&download, &UpdateDownload::failed);
        download.start(QUrl(server.url(QStringLiteral("/m"))), folder);
        QVERIFY(finished.wait(10000));
        QVERIFY(failed.isEmpty());
        const QString path = finished.first().first().toString();
        QCOMPARE(path, QDir(folder).filePath(QStringLiteral("m.tar.gz")));
        QCOMPARE(mirevale::testing::readFile(path), body);
        QVERIFY(!progress.isEmpty());
        if (sendLength) {
            // 300,000 bytes are 0.30 MB, and the last update has to report the complete file.
            QCOMPARE(progress.last().at(0).toString(), QStringLiteral("0.30 MB / 0.30 MB (100%)"));
            QCOMPARE(progress.last().at(1).toInt(), 100);
        } else {
            // Without a length each update has to say so, not just the last one. as_const keeps
            // the loop from detaching the spy's list.
            for (const QList<QVariant> &update : std::as_const(progress)) {
                QCOMPARE(update.at(0).toString(),
                         QString::fromLatin1(UpdateDownload::UnknownLengthText));
                QCOMPARE(update.at(1).toInt(), -1);
            }
        }
    }

    // A name longer than the file system takes is shortened to its limit, the extension
    // kept, the second one's number too.
    void longNamesAreShortened_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("suffix");
        // 296 letters and ".deb" make 300 bytes, over the 255 a file name may have on common Linux
        // file systems.
        QTest::newRow("300 letters") << QString(296, QLatin1Char('a')) + ".deb"
                                     << ".deb";
        // Only 207 characters, but é takes two bytes in UTF-8, so the name has 407 bytes. Counting
        // characters would let it through.
        QTest::newRow("two-byte letters") << QString(200, QChar(0xe9)) + ".tar.gz"
                                          << ".tar.gz";
    }
    void longNamesAreShortened()
    {
        QFETCH(QString, name);
        QFETCH(QString, suffix);
        HttpServer server;
        server.route("/m", {200,
                            "data",
                            {{"Content-Disposition",
                              "attachment; filename*=UTF-8''" + QUrl::toPercentEncoding(name)}}});
        QTemporaryDir downloads;
        QStringList paths;
        // The second round finds the first file in its place, so its name has to hold " (1)"
        // within the same limit.
        for (int i = 0; i < 2; ++i) {
            UpdateDownload download;
            QSignalSpy finished(&download, &UpdateDownload::finished);
            QSignalSpy failed(&download, &UpdateDownload::failed);
            download.start(QUrl(server.url(QStringLiteral("/m"))), downloads.path());
            QVERIFY2(finished.wait(10000), qPrintable(failed.value(0).value(0).toString()));
            paths << QFileInfo(finished.first().first().toString()).fileName();
        }
        for (const QString &path : paths) {
            QVERIFY2(path.endsWith(suffix), qPrintable(path));
            QVERIFY(QFile::encodeName(path).size() <= 255);
            // The lower bound shows that no more is cut than needed: 124 letters é and ".tar.gz"
            // make exactly 255 bytes.
            QVERIFY(QFile::encodeName(path).size() >= 240);
            QCOMPARE(mirevale::testing::readFile(downloads.filePath(path)), QByteArray("data"));
        }
        QVERIFY(paths.last().endsWith(" (1)" + suffix));
        // What is left before the extension has to be a beginning of the original name, so a
        // two-byte letter is never cut in half.
        QVERIFY(name.startsWith(paths.first().chopped(suffix.size())));
    }

    // A 2 GB download while the main thread is often busy: it goes to the file as it comes,
    // and memory stays where it was.
    void aLargeDownloadKeepsMemoryFlat()
    {
        const qint64 size = 2LL * 1000 * 1000 * 1000;
        QProcess server;
        server.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(MIREVALE_FIXTURES "/shell/serve_zeros.py"), QString::number(size)});
        // The server's first line of output is its port, so reading it also waits for the script
        // to start.
        QVERIFY(server.waitForReadyRead(10000));
        const int port = server.readLine().trimmed().toInt();
        QVERIFY(port > 0);
        QTemporaryDir downloads;
        UpdateDownload download;
        QSignalSpy finished(&download, &UpdateDownload::finished);
        QSignalSpy failed(&download, &UpdateDownload::failed);
        const qint64 before = memoryInUse();
        qint64 peak = before;
        // A busy main thread: 100 ms of every 300 ms.
        QTimer busy;
        QObject::connect(&busy, &QTimer::timeout, [&] {
            // Measured on both sides of the sleep. No event is handled on this thread meanwhile,
            // so whatever piles up shows in the second reading.
            peak = qMax(peak, memoryInUse());
            QThread::msleep(100);
            peak = qMax(peak, memoryInUse());
        });
        busy.start(200);
        QElapsedTimer clock;
        clock.start();
        download.start(QUrl(QStringLiteral("http://127.0.0.1:%1/big").arg(port)), downloads.path());
        // A failure ends the wait as well, so its message is reported at once and not after 280
        // seconds.
        QVERIFY(QTest::qWaitFor([&] { return !finished.isEmpty() || !failed.isEmpty(); }, 280000));
        busy.stop();
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        QCOMPARE(QFileInfo(finished.first().first().toString()).size(), size);
        // Bytes divided by 1000 and by milliseconds give MB/s: 2,000,000,000 bytes in 4000 ms are
        // 500 MB/s.
        qInfo("memory grew by %.1f MB during the download, %.0f MB/s", double(peak - before) / 1e6,
              double(size) / 1e3 / double(clock.elapsed()));
        // A twentieth of the download: a body collected in memory would go far beyond it.
        QVERIFY(peak - before < 100 * 1000 * 1000);
        server.waitForFinished(5000);
    }

    void anExistingFileIsKept_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("written");
        // Numbers are tried upwards from 1 until a name is free.
        QTest::newRow("two taken") << "m.deb" << QStringList{"m.deb", "m (1).deb"} << "m (2).deb";
        // The number goes before ".tar.gz" as a whole, and the dot in "1.2" is not taken for the
        // start of the extension.
        QTest::newRow("an archive keeps its extensions together")
            << "m-1.2.tar.gz" << QStringList{"m-1.2.tar.gz"} << "m-1.2 (1).tar.gz";
    }

    void anExistingFileIsKept()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, existing);
        QFETCH(QString, written);
        HttpServer server;
        // No Content-Disposition is sent, so the name comes from the address.
        server.route("/get/" + name.toUtf8(), {200, "new"});
        QTemporaryDir folder;
        for (const QString &taken : existing) {
            QVERIFY(mirevale::testing::writeFile(folder.filePath(taken), "old"));
        }
        UpdateDownload download;
        QSignalSpy finished(&download, &UpdateDownload::finished);
        download.start(QUrl(server.url(QStringLiteral("/get/") + name)), folder.path());
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().first().toString(), folder.filePath(written));
        QCOMPARE(mirevale::testing::readFile(folder.filePath(existing.first())), QByteArray("old"));
    }

    void aFailedDownloadDeletesItsFile_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<qsizetype>("dropAfter");
        // The connection ends halfway through the 300,000 bytes, when part of the file may already
        // be written. The other row uses -1 for no cut.
        QTest::newRow("cut off") << 200 << qsizetype(150000);
        QTest::newRow("not found") << 404 << qsizetype(-1);
    }

    void aFailedDownloadDeletesItsFile()
    {
        QFETCH(int, status);
        QFETCH(qsizetype, dropAfter);
        HttpServer server;
        HttpServer::Response response{status, QByteArray(300000, 'x')};
        response.dropAfter = dropAfter;
        response.pieceSize = 50000;
        response.pieceDelayMs = 10;
        server.route("/m.deb", response);
        QTemporaryDir folder;
        UpdateDownload download;
        QSignalSpy finished(&download, &UpdateDownload::finished);
        QSignalSpy failed(&download, &UpdateDownload::failed);
        download.start(QUrl(server.url(QStringLiteral("/m.deb"))), folder.path());
        QVERIFY(failed.wait(10000));
        QVERIFY(finished.isEmpty());
        // The folder has to be empty again, hidden files included.
        QCOMPARE(filesIn(folder.path()), QStringList());
    }

    void cancellingDeletesTheFile()
    {
        HttpServer server;
        HttpServer::Response response{200, QByteArray(1000000, 'x')};
        // A hundred pieces, 20 ms apart, take about two seconds, so the cancel below comes in the
        // middle of the transfer.
        response.pieceSize = 10000;
        response.pieceDelayMs = 20;
        server.route("/m.deb", response);
        QTemporaryDir folder;
        UpdateDownload download;
        QSignalSpy progress(&download, &UpdateDownload::progressChanged);
        QSignalSpy finished(&download, &UpdateDownload::finished);
        QSignalSpy failed(&download, &UpdateDownload::failed);
        download.start(QUrl(server.url(QStringLiteral("/m.deb"))), folder.path());
        QTRY_VERIFY_WITH_TIMEOUT(progress.size() >= 2, 10000);
        // The file has its final name from the start, so cancelling has to remove that very file.
        QCOMPARE(filesIn(folder.path()), QStringList{"m.deb"});
        download.cancel();
        QVERIFY(!download.isRunning());
        // Gives late network events time to arrive: they must neither bring the file back nor
        // raise a signal.
        QTest::qWait(200);
        QCOMPARE(filesIn(folder.path()), QStringList());
        // Cancelling is no outcome of its own: neither finished nor failed is sent, so whoever
        // cancels has to update its own state.
        QVERIFY(finished.isEmpty());
        QVERIFY(failed.isEmpty());
    }
};

// Runs on a QCoreApplication, so no display is needed; the event loop it provides serves the
// timers and sockets.
QTEST_GUILESS_MAIN(TestUpdateChecking)
#include "test_update_checking.moc"
