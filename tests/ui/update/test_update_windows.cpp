/*
 * Drives the update windows, the update presenter and the desktop menu as a user would, against a
 * local HTTP server, and checks what appears on screen, on disk and in the recorded message boxes.
 * A test routes the answers it needs, builds a window from the feed made by feedFor, presses
 * buttons by object name and waits for signals through the event loop. Message boxes and file
 * manager requests are put in testing mode before each test, so they are collected as data that
 * the test takes out and compares. Most windows are held by a QPointer, because closing them also
 * destroys them and the pointer turning null is what the tests wait for.
 */
#include "support/app_data.h"
#include "support/http_server.h"
#include "ui/desktop_fixture.h"

#include "model/user_defaults.h"
#include "shell/update_download.h"
#include "shell/update_manager.h"
#include "ui/common/message_box.h"
#include "ui/common/workspace.h"
#include "ui/preferences/preferences_window_controller.h"
#include "ui/update/desktop_update_presenter.h"
#include "ui/update/download_window_controller.h"
#include "ui/update/update_window_controller.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextFrame>

using namespace mirevale;
using mirevale::testing::HttpServer;
using shell::UpdateFeed;
using shell::UpdateManager;
using ui::DownloadWindowController;
using ui::MessageBox;
using ui::UpdateWindowController;
using ui::Workspace;

namespace {

// Describes build 5, version 0.5.0, with both addresses on the given server. It routes nothing
// itself: a test that needs the archive or the release notes adds the route under the same path,
// and the other path stays not found.
UpdateFeed feedFor(const HttpServer &server)
{
    UpdateFeed feed;
    feed.build = 5;
    feed.version = QStringLiteral("0.5.0");
    feed.downloadUrl = server.url(QStringLiteral("/mirevale-0.5.0.tar.gz"));
    feed.changelogUrl = server.url(QStringLiteral("/changes.html"));
    return feed;
}

// The name must match the object name set in the window, and T its class or a base of it.
// findChild gives null otherwise, and the callers use the result unchecked.
template <class T>
T *child(QWidget *parent, const char *name)
{
    return parent->findChild<T *>(QLatin1String(name));
}

} // namespace

class TestUpdateWindows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so that a build
    // skipped or a feed address stored by one test does not decide the next.
    void init()
    {
        mirevale::testing::resetApplicationState();
        MessageBox::setTesting(true);
        Workspace::setTesting(true);
    }
    // Runs after a failed test too, so testing mode does not leak out of it.
    void cleanup()
    {
        MessageBox::setTesting(false);
        Workspace::setTesting(false);
    }

    void theWindowOffersTheNewVersion()
    {
        HttpServer server;
        HttpServer::Response changes{200, "<h1>What's new</h1><p>Faster.</p>"};
        // The body is 33 bytes, so pieces of 10 make four of them, and the notes take roughly a
        // tenth of a second to arrive.
        changes.pieceSize = 10;
        changes.pieceDelayMs = 30; // long enough to see the spinner first
        server.route("/changes.html", changes);
        QPointer<UpdateWindowController> window = new UpdateWindowController(feedFor(server));
        QSignalSpy loaded(window.data(), &UpdateWindowController::changelogLoaded);
        window->show();
        QCOMPARE(child<QLabel>(window, "textField1")->text(),
                 QStringLiteral("A new version of Mirevale is available!"));
        QCOMPARE(child<QLabel>(window, "textField2")->text(),
                 QStringLiteral("Mirevale 0.5.0 is available - you have 0.1.0. Would you like to "
                                "download it now ?"));
        // No event loop has run since the window was made, so the answer cannot have been handled
        // yet and the spinner must still be there.
        QVERIFY(!window->changelogShown());
        QVERIFY(loaded.wait(5000));
        QVERIFY(window->changelogShown());
        window->close();
        // QTRY_VERIFY keeps the event loop turning, which a deferred deletion needs before the
        // QPointer can become null.
        QTRY_VERIFY(!window);
    }

    // Release notes of 20,000 nested tables are shown flat, without a table (bench_update_window
    // measures how the main thread keeps answering meanwhile).
    void hostileReleaseNotesAreShownFlat()
    {
        HttpServer server;
        // The 15 bytes of opening tags repeated 20,000 times give 300,000 bytes, and no tag is
        // closed, so each table lies inside the one before.
        server.route("/changes.html",
                     {200, QByteArray("<table><tr><td>").repeated(20000) + "<p>Faster.</p>"});
        QPointer<UpdateWindowController> window = new UpdateWindowController(feedFor(server));
        QSignalSpy loaded(window.data(), &UpdateWindowController::changelogLoaded);
        window->show();
        QVERIFY(loaded.wait(20000));
        QVERIFY(window->changelogShown());
        const QTextDocument *document = child<QTextBrowser>(window, "webView")->document();
        // A table in a QTextDocument is a frame, so a root frame without children proves that no
        // table was built.
        QVERIFY(document->rootFrame()->childFrames().isEmpty());
        QCOMPARE(document->toPlainText().trimmed(), QStringLiteral("Faster."));
        window->close();
        QTRY_VERIFY(!window);
    }

    void aChangelogThatFailsKeepsTheSpinner()
    {
        HttpServer server; // /changes.html is not found
        // This window lives on the stack, so it must not be closed here: closing destroys these
        // windows, as the tests holding a QPointer show.
        UpdateWindowController window(feedFor(server));
        QSignalSpy loaded(&window, &UpdateWindowController::changelogLoaded);
        // The test waits for something not to happen, so it has to let a fixed time pass instead
        // of waiting for a signal.
        QTest::qWait(500);
        QVERIFY(loaded.isEmpty());
        QVERIFY(!window.changelogShown());
    }

    // Later is pressed first because a skip is remembered: once build 5 is skipped, the check that
    // Later leaves it unskipped could not pass.
    void skipAndLater()
    {
        HttpServer server;
        QPointer<UpdateWindowController> later = new UpdateWindowController(feedFor(server));
        later->show();
        child<QPushButton>(later, "btnLater")->click();
        QTRY_VERIFY(!later);
        QVERIFY(!UpdateManager::isSkippedBuild(5));

        QPointer<UpdateWindowController> skip = new UpdateWindowController(feedFor(server));
        skip->show();
        child<QPushButton>(skip, "btnSkip")->click();
        QTRY_VERIFY(!skip);
        QVERIFY(UpdateManager::isSkippedBuild(5));
    }

    void downloadingRevealsTheFileAndKeepsTheWindow()
    {
        HttpServer server;
        HttpServer::Response file{200, QByteArray(400000, 'z')};
        // The spy on the download is made after the offer has closed, so the download has to last
        // beyond that moment. Four pieces of 100,000 bytes with 20 ms between them stretch it.
        file.pieceSize = 100000;
        file.pieceDelayMs = 20;
        server.route("/mirevale-0.5.0.tar.gz", file);
        QTemporaryDir downloads;
        QPointer<UpdateWindowController> offer =
            new UpdateWindowController(feedFor(server), downloads.path());
        offer->show();
        QPointer<DownloadWindowController> window = offer->download();
        QTRY_VERIFY(!offer); // the offer closes once the download window shows
        QVERIFY(window && window->isVisible());
        QSignalSpy finished(window.data(), &DownloadWindowController::downloadFinished);
        QVERIFY(finished.wait(10000));
        const QString path =
            QDir(downloads.path()).filePath(QStringLiteral("mirevale-0.5.0.tar.gz"));
        QCOMPARE(finished.first().first().toString(), path);
        // The reveal is recorded as text in testing mode, and comparing the whole list also shows
        // that nothing else was asked of the workspace.
        QCOMPARE(Workspace::takeRequests(), QStringList{QStringLiteral("reveal ") + path});
        QVERIFY(window->isVisible());
        // A megabyte is 1,000,000 bytes here: 400,000 bytes read as 0.40 MB, where units of
        // 1,048,576 would give 0.38.
        QCOMPARE(child<QLabel>(window, "textField")->text(),
                 QStringLiteral("0.40 MB / 0.40 MB (100%)"));
        QCOMPARE(child<QProgressBar>(window, "progress")->value(), 100);
        window->close();
        QTRY_VERIFY(!window);
        QVERIFY(QFile::exists(path)); // closing after the end keeps the file
    }

    void aFailedDownloadClosesAndSaysSo()
    {
        HttpServer server;
        HttpServer::Response cut{200, QByteArray(400000, 'z')};
        // The answer breaks off after 100,000 of the 400,000 bytes, which is two pieces, so the
        // failure comes when part of the file has already arrived.
        cut.dropAfter = 100000;
        cut.pieceSize = 50000;
        cut.pieceDelayMs = 20;
        server.route("/mirevale-0.5.0.tar.gz", cut);
        QTemporaryDir downloads;
        QPointer<DownloadWindowController> window =
            new DownloadWindowController(QUrl(feedFor(server).downloadUrl), downloads.path());
        window->show();
        QSignalSpy failed(window.data(), &DownloadWindowController::downloadFailed);
        QVERIFY(failed.wait(10000));
        QTRY_VERIFY(!window);
        const QList<MessageBox::Question> questions = MessageBox::takeQuestions();
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions.first().text, QStringLiteral("Update Error!"));
        QCOMPARE(questions.first().informativeText,
                 QStringLiteral("An error occurred while downloading the update. Please try again "
                                "later."));
        QCOMPARE(questions.first().buttons, QStringList{"Cancel Update"});
        // The part already received must be gone as well, not just the window.
        QCOMPARE(QDir(downloads.path()).entryList(QDir::Files), QStringList());
    }

    void cancellingDeletesThePartialFile()
    {
        HttpServer server;
        HttpServer::Response slow{200, QByteArray(1000000, 'z')};
        // A hundred pieces 30 ms apart take about three seconds, which leaves time to press Cancel
        // while the download is still running.
        slow.pieceSize = 10000;
        slow.pieceDelayMs = 30;
        server.route("/mirevale-0.5.0.tar.gz", slow);
        QTemporaryDir downloads;
        QPointer<DownloadWindowController> window =
            new DownloadWindowController(QUrl(feedFor(server).downloadUrl), downloads.path());
        window->show();
        // Waiting for the first bytes makes sure that the cancel interrupts a transfer under way.
        QTRY_VERIFY_WITH_TIMEOUT(window->download().received() > 0, 10000);
        child<QPushButton>(window, "btnCancel")->click();
        QTRY_VERIFY(!window);
        QCOMPARE(QDir(downloads.path()).entryList(QDir::Files), QStringList());
        // Cancelling is the user's own choice, so unlike a broken download it brings up no error
        // box.
        QVERIFY(MessageBox::takeQuestions().isEmpty());
    }

    void thePresenterShowsTheAnswers()
    {
        HttpServer server;
        ui::DesktopUpdatePresenter presenter;
        presenter.showCheckError();
        presenter.showUpToDate();
        const QList<MessageBox::Question> questions = MessageBox::takeQuestions();
        QCOMPARE(questions.size(), 2);
        QCOMPARE(questions[0].text, QStringLiteral("Update Error!"));
        QCOMPARE(questions[0].informativeText,
                 QStringLiteral("An error occurred in retrieving update information. Please try "
                                "again later."));
        QCOMPARE(questions[0].buttons, QStringList{"Cancel Update"});
        QCOMPARE(questions[1].text, QString::fromUtf8("You’re up-to-date!"));
        QCOMPARE(questions[1].informativeText,
                 QStringLiteral("Mirevale 0.1.0 is currently the newest version available."));
        QCOMPARE(questions[1].buttons, QStringList{"OK"});

        // A newer offer replaces the window of the earlier one.
        presenter.showUpdate(feedFor(server));
        QPointer<UpdateWindowController> first = presenter.updateWindowController();
        QVERIFY(first && first->isVisible());
        UpdateFeed newer = feedFor(server);
        // Both feeds carry version 0.5.0 and the same addresses, so the build, 5 against 6, is
        // what tells the two windows apart below.
        newer.build = 6;
        presenter.showUpdate(newer);
        QTRY_VERIFY(!first);
        QCOMPARE(presenter.updateWindowController()->build(), 6);
        presenter.updateWindowController()->close();
    }

    void theMenuItemFollowsTheFeed_data()
    {
        QTest::addColumn<bool>("withFeed");
        QTest::newRow("no feed in this build") << false;
        QTest::newRow("a feed") << true;
    }

    void theMenuItemFollowsTheFeed()
    {
        QFETCH(bool, withFeed);
        ui::testing::DesktopFixture desktop;
        HttpServer server;
        // Build 1 counts as up to date for the running program, while the feeds from feedFor, with
        // build 5, stand for an update.
        server.route("/appcast.json", {200, R"({"build": 1})"});
        if (withFeed)
            model::UserDefaults().setValue(QLatin1String(model::UserDefaults::UpdateUrl),
                                           server.url(QStringLiteral("/appcast.json")));
        // Made first: the background check may finish only after its request was seen.
        QSignalSpy finished(&UpdateManager::sharedManager(), &UpdateManager::checkFinished);
        desktop.start();
        QAction *check = desktop.window()->action("checkForUpdates");
        QVERIFY(check->isVisible());
        QCOMPARE(check->isEnabled(), withFeed);
        if (!withFeed) {
            QCOMPARE(check->text(), QStringLiteral("No Update Feed in This Build"));
            // Gives a background check time to show itself. The request counter then proves that
            // none reached the server.
            QTest::qWait(2300);
            QCOMPARE(server.requests(), 0);
            return;
        }
        // The background check is silent when up to date; the menu's says so.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        // One request and no message box: the check at start did run, but kept its result to
        // itself.
        QCOMPARE(server.requests(), 1);
        QVERIFY(MessageBox::takeQuestions().isEmpty());
        check->trigger();
        // The spy counts both checks, so the one started from the menu brings it to two.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 5000);
        const QList<MessageBox::Question> questions = MessageBox::takeQuestions();
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions.first().text, QString::fromUtf8("You’re up-to-date!"));
    }

    // Unlike the update windows, this one must survive being closed: the second trigger has to
    // show the same object again, which is why a plain pointer is kept and compared.
    void preferencesOpenOnceAndStay()
    {
        ui::testing::DesktopFixture desktop;
        desktop.start();
        QAction *preferences = desktop.window()->action("preferences");
        QVERIFY(preferences->isEnabled());
        preferences->trigger();
        ui::PreferencesWindowController *window = desktop.app().preferencesWindow();
        QVERIFY(window && window->isVisible());
        window->close();
        preferences->trigger();
        QCOMPARE(desktop.app().preferencesWindow(), window);
        QVERIFY(window->isVisible());
    }
};

// Creates the application object with widget support. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestUpdateWindows)
#include "test_update_windows.moc"
