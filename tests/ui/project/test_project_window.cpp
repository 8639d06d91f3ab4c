/*
 * Starts a whole desktop with one project, "site" in the group "Work", and works that project's
 * window: its panes and toolbar, the reloading of settings, logs, the preview server and the
 * routing of changes to windows. Each test gets a new fixture and window. The reload tests first
 * let background work finish, then put a named pipe where the settings file was, so that a read
 * stays open for as long as the test needs. They ask for a reload, wait for the reader, change
 * something, and feed the pipe to let the read end.
 */
#include "support/files.h"
#include "support/unreachable_browsers.h"
#include "ui/desktop_fixture.h"

#include "model/settings.h"
#include "processing/browser/preview/preview_server.h"
#include "processing/task_pool.h"
#include "shell/change_router.h"
#include "shell/preview_manager.h"
#include "store/group.h"
#include "store/log.h"
#include "store/project_record.h"
#include "ui/common/segmented_control.h"
#include "ui/panes/files/files_controller.h"
#include "ui/panes/logs/logs_controller.h"
#include "ui/panes/settings/settings_controller.h"
#include "ui/project/pane_placeholder.h"
#include "ui/project/project_window_controller.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTcpSocket>
#include <QTimer>
#include <QToolBar>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mirevale;
using ui::ProjectWindowController;
using ui::testing::DesktopFixture;

namespace {

// A settings file written by another installation.
QByteArray theirSettings(int indentation)
{
    // The indentation tells the tests which text was read: 3 is sent through the pipe, 5 is
    // written to the plain file that replaces it.
    return QStringLiteral(R"({"id": "11111111-2222-3333-4444-555555555555", )"
                          R"("javascriptIndentation": %1})")
        .arg(indentation)
        .toUtf8();
}

// The names come in toolbar order, so comparing the list checks the positions as well as which
// items are there.
QStringList toolbarItems(ProjectWindowController *window)
{
    QStringList names;
    for (QAction *item : window->toolbar()->actions())
        names.append(item->objectName());
    return names;
}

} // namespace

class TestProjectWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<DesktopFixture> m_fixture;
    // Usable only between init() and cleanup(), while the fixture exists.
    DesktopFixture &f() { return *m_fixture; }
    // The record of the project "site" in the fixture's store, set again by init() for each test.
    store::Project *m_site = nullptr;
    // The window for m_site. It does not outlive the fixture, so cleanup() clears the pointer
    // first.
    ProjectWindowController *m_window = nullptr;
    // The second name of the pipe made by pipeSettings(), or empty when there is none. It tells
    // cleanup() whether a read may still be waiting.
    QString m_pipe;

    QWidget *content()
    {
        return m_window->findChild<QStackedWidget *>(QStringLiteral("contentView"))
            ->currentWidget();
    }

    // Puts a record into the store directly, without running a processor. The window is not told,
    // so a test has to bring the Logs pane up again to see it.
    void addLog(const QString &path, int severity)
    {
        auto *log = f().delegate().managedObjectContext()->insertNewObject<store::Log>();
        log->setProject(m_site);
        log->setProcessor(QStringLiteral("less"));
        log->setPath(path);
        log->setSeverity(severity);
        log->setMessage(QStringLiteral("compiled"));
        QVERIFY(f().delegate().managedObjectContext()->save());
    }

    bool reloaded()
    {
        // The spy has to exist before the request, so that the signal cannot be missed. The signal
        // also comes when the window keeps its settings object, so true means that a reload ended,
        // not that anything was replaced.
        QSignalSpy reloaded(m_window, &ProjectWindowController::settingsReloaded);
        m_window->didRefreshSettings();
        return reloaded.wait(10000);
    }

    // Nothing in the background reads or writes the settings file any more: the project's
    // first rescan and the reloads it caused are over.
    bool quiet()
    {
        // The order matters: first no new changes may arrive, then the running work ends, then the
        // pool empties. Processing events delivers results queued for the main thread, and these
        // may start one more reload, which the last line waits for.
        f().delegate().watch().stopMonitoring(m_window->project());
        f().delegate().waitForBackgroundWork();
        f().delegate().taskPool().waitForDone();
        QCoreApplication::processEvents();
        return QTest::qWaitFor([this] { return !m_window->isReloading(); }, 10000);
    }

    // Puts a pipe in place of the settings file, so that a read of it waits until the test
    // writes. Returns a second name of the pipe, which stays when the file is replaced.
    QString pipeSettings()
    {
        // A background read left over from opening the project would otherwise take the pipe in
        // place of the read that the test asks for.
        if (!quiet())
            return {};
        const QString path = m_window->project()->absolutePath(QStringLiteral(".weftwork"));
        // mkfifo() fails if the name is taken, so the settings file has to go first.
        QFile::remove(path);
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
            return {};
        // A hard link is a second name for the same pipe. A test can remove the settings file's
        // name, and the pipe can still be opened through this one.
        m_pipe = m_window->project()->absolutePath(QStringLiteral("held.pipe"));
        // link() returns 0 on success. On failure the name is cleared, and callers take an empty
        // result as a failed setup.
        if (::link(QFile::encodeName(path).constData(), QFile::encodeName(m_pipe).constData()))
            m_pipe.clear();
        return m_pipe;
    }
    // The pipe's writing end once a read holds the pipe open, or -1.
    static int writerOf(const QString &pipe, int msecs = 10000)
    {
        int fd = -1;
        const bool opened = QTest::qWaitFor(
            [&] {
                // Opening a pipe for writing with O_NONBLOCK fails until some reader has it open,
                // so success proves that the read has begun. O_CLOEXEC keeps the descriptor out of
                // programs started meanwhile; a copy held there would keep the reader from seeing
                // the end.
                fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                return fd >= 0;
            },
            msecs);
        // The descriptor belongs to the caller, who passes it to feed() to be closed.
        return opened ? fd : -1;
    }
    // Writes the text and closes the pipe, and it is the close that gives the reader its end of
    // file. With empty bytes it just ends the read; with -1 it does nothing and returns false. The
    // texts are far smaller than a pipe's capacity, so one write takes them whole.
    static bool feed(int fd, const QByteArray &bytes)
    {
        const bool written = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) ==
                                            ssize_t(bytes.size());
        if (fd >= 0)
            ::close(fd);
        return written;
    }

private Q_SLOTS:
    void init()
    {
        m_fixture = std::make_unique<DesktopFixture>();
        f().start();
        store::Group *work = f().list().addGroup(QStringLiteral("Work"));
        // An edit still open in the project list is finished before the project is added to the
        // new group.
        f().view()->commitPendingEdit();
        m_site = f().addProject(QStringLiteral("site"), work);
        // The second argument asks for the window to be created when there is none; with false the
        // call only looks for one.
        m_window = f().app().windows().windowForRecord(m_site, true);
        m_window->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }
    // The pipe comes first, because the fixture cannot shut down while a pool thread is blocked in
    // a read. If no read is waiting, writerOf() gives up after a second and feed() gets -1. The
    // exchange leaves m_pipe empty for the next test.
    void cleanup()
    {
        // A read still waiting in the pipe ends, so that the pool can finish.
        if (!m_pipe.isEmpty())
            feed(writerOf(std::exchange(m_pipe, QString()), 1000), {});
        m_window = nullptr;
        m_fixture.reset();
    }

    void aNewWindowShowsFilesWithTheSearchItem()
    {
        // The title is the project's name followed by its group in brackets.
        QCOMPARE(m_window->windowTitle(), QStringLiteral("site (Work)"));
        QCOMPARE(m_window->windowFilePath(), f().folder(QStringLiteral("site")));
        QCOMPARE(m_window->selectedSegment(), 0);
        QCOMPARE(toolbarItems(m_window), (QStringList{"pane", "build", "preview",
                                                      "previewAddressItem", "space", "search"}));
        QCOMPARE(content(), m_window->filesController());
        QCOMPARE(m_window->filesController()->settings(), m_window->settings());
    }

    // Segments 0, 1 and 2 are Files, Logs and Settings. Only the item after the space changes with
    // them: search for Files, clear for Logs and nothing for Settings.
    void switchingPanesKeepsThemAndSwapsTheThirdItem()
    {
        ui::FilesController *files = m_window->filesController();
        QTest::mouseClick(
            m_window->segMenu()->findChild<QAbstractButton *>(QStringLiteral("segmentLogs")),
            Qt::LeftButton);
        QCOMPARE(m_window->selectedSegment(), 1);
        QCOMPARE(content(), m_window->logsController());
        QCOMPARE(toolbarItems(m_window),
                 (QStringList{"pane", "build", "preview", "previewAddressItem", "space", "clear"}));
        m_window->menuChanged(0);
        // The same object as before the switch, so whatever the pane holds survives a visit to
        // another pane.
        QCOMPARE(m_window->filesController(), files);
        QCOMPARE(content(), files);
        QCOMPARE(toolbarItems(m_window), (QStringList{"pane", "build", "preview",
                                                      "previewAddressItem", "space", "search"}));
        m_window->menuChanged(2);
        QCOMPARE(content(), m_window->settingsController());
        QCOMPARE(toolbarItems(m_window),
                 (QStringList{"pane", "build", "preview", "previewAddressItem", "space"}));
        QCOMPARE(m_window->segMenu()->selectedSegment(), 2);
    }

    void showLogsAgainRefreshesWithoutRebuildingTheToolbar()
    {
        m_window->showLogs();
        QCOMPARE(m_window->logsController()->logCount(), 0);
        // The list holds pointers, so the later comparison holds only if the very same actions are
        // still there, not new ones with equal names.
        const QList<QAction *> items = m_window->toolbar()->actions();
        addLog(QStringLiteral("less/site.less"), 2);
        // Logs is already the shown pane, so this call has to read the store again although no
        // switch takes place.
        m_window->showLogs();
        QCOMPARE(m_window->toolbar()->actions(), items);
        QCOMPARE(m_window->logsController()->logCount(), 1);

        // The clear item empties the list and the store.
        for (QAction *item : m_window->toolbar()->actions()) {
            if (item->objectName() == QLatin1String("clear"))
                item->trigger();
        }
        QCOMPARE(m_window->logsController()->logCount(), 0);
        // An empty list alone could be a matter of display; this checks that the records are gone
        // from the store too.
        QVERIFY(
            store::Log::logsForProject(*f().delegate().managedObjectContext(), m_site).isEmpty());
    }

    void typingInTheSearchFieldFiltersTheFilesPane()
    {
        // Going to Logs and back takes the search item out of the toolbar and puts it in again, so
        // the field has to work after being placed anew.
        m_window->showLogs();
        m_window->showFiles();
        QTest::keyClicks(m_window->searchField(), QStringLiteral("scss"));
        QCOMPARE(m_window->selectedSegment(), 0);
        QCOMPARE(m_window->project()->searchFilter(), QStringLiteral("scss"));
    }

    void settingsAreReplacedOnlyWhenWrittenElsewhere()
    {
        // Reloads left over from opening the project could replace the settings between the steps
        // below.
        QVERIFY(quiet());
        // Holding the shared pointer keeps the old object alive, so a new one cannot get the same
        // address and pass for it.
        const std::shared_ptr<model::Settings> original = m_window->settings();
        {
            // Written with false, the file counts as this application's own. The window still
            // reads it and signals the reload, but keeps its settings object.
            model::Settings own(m_window->project()->handle());
            QVERIFY(own.writeAsExternal(false));
        }
        QVERIFY(reloaded());
        QCOMPARE(m_window->settings(), original);
        {
            // Written with true, the same file counts as coming from elsewhere, and the window has
            // to take a new object.
            model::Settings background(m_window->project()->handle());
            QVERIFY(background.writeAsExternal(true));
        }
        // Brings up the Settings pane before the reload, so the new settings must reach a pane
        // that already exists.
        m_window->showSettings();
        QVERIFY(reloaded());
        QVERIFY(m_window->settings() != original);
        QVERIFY(m_window->settings()->isExternal());
        QCOMPARE(m_window->filesController()->settings(), m_window->settings());
        QCOMPARE(m_window->settingsController()->settings(), m_window->settings());
    }

    // A slow read of the settings file leaves the window handling its events.
    void theSettingsFileIsReadOffTheMainThread()
    {
        const model::SettingsPtr original = m_window->settings();
        const QString pipe = pipeSettings();
        QVERIFY(!pipe.isEmpty());
        QSignalSpy reloaded(m_window, &ProjectWindowController::settingsReloaded);
        m_window->didRefreshSettings();
        // Returns once the reader has the pipe open. From here until feed() the read is certain to
        // be under way.
        const int writer = writerOf(pipe);
        QVERIFY(writer >= 0);
        int ticks = 0;
        QTimer timer;
        // The timer needs the main thread's event loop, so five ticks during the blocked read show
        // that the window can still handle events.
        connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        timer.start(1);
        QTRY_VERIFY(ticks >= 5);
        // While the read is held, the window reports the reload, has signalled nothing and goes on
        // using the settings it had.
        QVERIFY(m_window->isReloading());
        QCOMPARE(reloaded.count(), 0);
        QCOMPARE(m_window->settings(), original);

        // Closing the pipe inside feed() ends the read, after which the result can reach the
        // window.
        QVERIFY(feed(writer, theirSettings(3)));
        QVERIFY(reloaded.wait(10000));
        QVERIFY(!m_window->isReloading());
        QCOMPARE(m_window->settings()->javascriptIndentation(), 3u);
        QCOMPARE(m_window->filesController()->settings(), m_window->settings());
    }

    // Reads asked for during a read give one reload, of the file as it is after them.
    void readsAskedForDuringAReadMakeOneMore()
    {
        const QString pipe = pipeSettings();
        QVERIFY(!pipe.isEmpty());
        QSignalSpy reloaded(m_window, &ProjectWindowController::settingsReloaded);
        // The first call starts the read that blocks in the pipe; the other two arrive while it is
        // running and must be merged into one further read.
        for (int i = 0; i < 3; ++i)
            m_window->didRefreshSettings();
        const int writer = writerOf(pipe);
        QVERIFY(writer >= 0);
        // The next read finds a plain file, written after the first read began.
        const QString path = m_window->project()->absolutePath(QStringLiteral(".weftwork"));
        // Removing the name does not disturb the first read, which already has the pipe open. The
        // plain file must be in place before feed() lets that read end, since the next one may
        // start at once.
        QVERIFY(QFile::remove(path));
        QVERIFY(mirevale::testing::writeFile(path, theirSettings(5)));
        QVERIFY(feed(writer, theirSettings(3)));

        QVERIFY(reloaded.wait(10000));
        // Gives a surplus signal time to arrive, so that the count of 1 means something.
        QTest::qWait(50);
        QCOMPARE(reloaded.count(), 1);
        QVERIFY(!m_window->isReloading());
        // The value 5 comes from the plain file. A 3 would mean that the result of the first,
        // outdated read had been kept.
        QCOMPARE(m_window->settings()->javascriptIndentation(), 5u);
        QCOMPARE(m_window->filesController()->settings(), m_window->settings());
    }

    // The panes' edits are newer than a read that began before them.
    void settingsReplacedDuringAReadAreKept()
    {
        const QString pipe = pipeSettings();
        QVERIFY(!pipe.isEmpty());
        QSignalSpy reloaded(m_window, &ProjectWindowController::settingsReloaded);
        m_window->didRefreshSettings();
        const int writer = writerOf(pipe);
        QVERIFY(writer >= 0);
        // Read elsewhere: the project's file is the pipe.
        const model::SettingsPtr edited =
            model::Settings::create(model::ProjectHandle::forFolder(f().folder("other")));
        // Sends the signal that the Files pane uses to hand over replaced settings, while the
        // older read is still held.
        Q_EMIT m_window->filesController()->settingsReplaced(edited);
        QVERIFY(feed(writer, theirSettings(3)));

        QVERIFY(reloaded.wait(10000));
        // The read ends with 3 and the reload is signalled, but its result is dropped in favour of
        // the object handed over in the meantime.
        QCOMPARE(m_window->settings(), edited);
    }

    void aFailedRunBringsTheLogsForward()
    {
        const QString folder = f().folder(QStringLiteral("styles"));
        // The variable is not defined anywhere, so compiling this file fails and gives the run an
        // error to log.
        QVERIFY(mirevale::testing::writeFile(folder + QStringLiteral("/less/broken.less"),
                                             ".a { color: @missing; }\n"));
        store::Project *styles =
            f().addProject(QStringLiteral("styles"), f().list().groups().first());
        QVERIFY(!f().app().windows().windowForRecord(styles, false));

        shell::ChangeRouter &router = f().delegate().watch().router();
        // The change is handed straight to the router, so the test does not depend on when the
        // file watcher notices it.
        router.modifiedPathInProject(QStringLiteral("less/broken.less"),
                                     f().list().modelProject(styles));
        // The run happens in the background and may start external programs, which explains the
        // long limit of a minute.
        QTRY_VERIFY_WITH_TIMEOUT(router.pendingRoutings() == 0, 60000);
        // With false the call creates nothing, so a window found here was opened by the failed run
        // itself.
        ProjectWindowController *window = f().app().windows().windowForRecord(styles, false);
        QVERIFY(window);
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(window->selectedSegment(), 1);
        QCOMPARE(window->logsController()->logCount(), 1);
        QCOMPARE(window->logsController()->row(0)->path, QStringLiteral("less/broken.less"));
        QCOMPARE(window->logsController()->row(0)->severity, std::optional<int>(2));
    }

    // Ctrl+P serves the project and opens the browser on it; the address is shown, stays
    // with the project, and the toolbar's Preview opens the running server again.
    void previewServesTheProjectAndOpensTheBrowser()
    {
        QVERIFY(mirevale::testing::writeFile(f().folder(QStringLiteral("site")) + "/index.html",
                                             "<body>site home</body>"));
        // A port that is free now, stored before the preview starts, makes the address predictable
        // and avoids a clash with the default port.
        const int port = mirevale::testing::freePort();
        model::UserDefaults().setValue(QLatin1String(model::UserDefaults::PreviewPort), port);
        QList<QUrl> opened;
        // Collects the addresses that would otherwise be opened in a real browser.
        ProjectWindowController::setOpenUrlHook([&](const QUrl &url) { opened << url; });
        QLineEdit *address = m_window->previewAddress();
        QVERIFY(!address->isVisible());

        m_window->activateWindow();
        QTest::keyClick(m_window, Qt::Key_P, Qt::ControlModifier);
        QTRY_COMPARE(opened.size(), 1);
        const QUrl expected(QStringLiteral("http://localhost:%1/").arg(port));
        QCOMPARE(opened.first(), expected);
        QVERIFY(m_window->findChild<QAction *>(QStringLiteral("previewAddressItem"))->isVisible());
        QTRY_VERIFY(address->isVisible());
        QVERIFY(address->isReadOnly());
        QCOMPARE(address->text(), expected.toString());
        // The port is kept on the project's record, so the address can stay the same for this
        // project.
        QCOMPARE(m_site->previewPort(), port);

        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        QVERIFY(socket.waitForConnected(5000));
        socket.write("GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        // The answer may come in several pieces, so each attempt adds to what was read before. The
        // page ends in "site home</body>"; finding "site home<script" shows that the server put a
        // script in front of the closing tag.
        QTRY_VERIFY((answer += socket.readAll()).contains("site home<script"));

        QWidget *button = m_window->toolbar()->widgetForAction(
            m_window->findChild<QAction *>(QStringLiteral("preview")));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(opened.size(), 2);
        QCOMPARE(opened.last(), expected);
        // Still the same port after the second click, so the button opened the running server's
        // address again and did not move to another.
        QCOMPARE(f().delegate().previews().server(m_site)->port(), quint16(port));
        // The hook and the stored port are shared beyond this test, and the hook refers to a local
        // list, so both are undone here.
        ProjectWindowController::setOpenUrlHook({});
        model::UserDefaults().remove(QLatin1String(model::UserDefaults::PreviewPort));
    }

    void changeRoutingReachesTheWindow()
    {
        model::Project *project = f().list().modelProject(m_site);
        // The router knows windows only through this interface. With false it gets the window that
        // is already open, which must be the one from init().
        shell::ProjectWindowHook *hook =
            f().app().windows().windowControllerForProject(project, false);
        QCOMPARE(hook, static_cast<shell::ProjectWindowHook *>(m_window));
        m_window->close();
        // A closed window leaves the list some time after close() returns, hence the retry. From
        // here on m_window is not used any more.
        QTRY_VERIFY(f().app().windows().projectWindowControllers().isEmpty());
        QVERIFY(!f().app().windows().windowControllerForProject(project, false));
        // With true a new window is made for the same project, and it has to take showLogs() right
        // away, as it would after a failed run.
        hook = f().app().windows().windowControllerForProject(project, true);
        QVERIFY(hook);
        hook->showLogs();
        QCOMPARE(static_cast<ui::ProjectWindowController *>(hook)->selectedSegment(), 1);
    }
};

// Supplies main() with the application object; the moc code for the class above is included after
// it.
QTEST_MAIN(TestProjectWindow)
#include "test_project_window.moc"
