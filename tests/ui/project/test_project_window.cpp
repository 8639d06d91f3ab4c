#include "ui/desktop_fixture.h"

#include "model/settings.h"
#include "shell/change_router.h"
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
#include <QStackedWidget>
#include <QToolBar>

using namespace mirevale;
using ui::ProjectWindowController;
using ui::testing::DesktopFixture;

namespace {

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
    DesktopFixture &f() { return *m_fixture; }
    store::Project *m_site = nullptr;
    ProjectWindowController *m_window = nullptr;

    QWidget *content()
    {
        return m_window->findChild<QStackedWidget *>(QStringLiteral("contentView"))
            ->currentWidget();
    }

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

private Q_SLOTS:
    void init()
    {
        m_fixture = std::make_unique<DesktopFixture>();
        f().start();
        store::Group *work = f().list().addGroup(QStringLiteral("Work"));
        f().view()->commitPendingEdit();
        m_site = f().addProject(QStringLiteral("site"), work);
        m_window = f().app().windows().windowForRecord(m_site, true);
        m_window->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }
    void cleanup()
    {
        m_window = nullptr;
        m_fixture.reset();
    }

    void aNewWindowShowsFilesWithTheSearchItem()
    {
        QCOMPARE(m_window->windowTitle(), QStringLiteral("site (Work)"));
        QCOMPARE(m_window->windowFilePath(), f().folder(QStringLiteral("site")));
        QCOMPARE(m_window->selectedSegment(), 0);
        QCOMPARE(toolbarItems(m_window), (QStringList{"pane", "space", "search"}));
        QCOMPARE(content(), m_window->filesController());
        QCOMPARE(m_window->filesController()->settings(), m_window->settings());
    }

    void switchingPanesKeepsThemAndSwapsTheThirdItem()
    {
        ui::FilesController *files = m_window->filesController();
        QTest::mouseClick(
            m_window->segMenu()->findChild<QAbstractButton *>(QStringLiteral("segmentLogs")),
            Qt::LeftButton);
        QCOMPARE(m_window->selectedSegment(), 1);
        QCOMPARE(content(), m_window->logsController());
        QCOMPARE(toolbarItems(m_window), (QStringList{"pane", "space", "clear"}));
        m_window->menuChanged(0);
        QCOMPARE(m_window->filesController(), files);
        QCOMPARE(content(), files);
        QCOMPARE(toolbarItems(m_window), (QStringList{"pane", "space", "search"}));
        m_window->menuChanged(2);
        QCOMPARE(content(), m_window->settingsController());
        QCOMPARE(toolbarItems(m_window), (QStringList{"pane", "space"}));
        QCOMPARE(m_window->segMenu()->selectedSegment(), 2);
    }

    void showLogsAgainRefreshesWithoutRebuildingTheToolbar()
    {
        m_window->showLogs();
        QCOMPARE(m_window->logsController()->logs().size(), 0);
        const QList<QAction *> items = m_window->toolbar()->actions();
        addLog(QStringLiteral("less/site.less"), 2);
        m_window->showLogs();
        QCOMPARE(m_window->toolbar()->actions(), items);
        QCOMPARE(m_window->logsController()->logs().size(), 1);

        // The clear item empties the list and the store.
        for (QAction *item : m_window->toolbar()->actions()) {
            if (item->objectName() == QLatin1String("clear"))
                item->trigger();
        }
        QCOMPARE(m_window->logsController()->logs().size(), 0);
        QVERIFY(
            store::Log::logsForProject(*f().delegate().managedObjectContext(), m_site).isEmpty());
    }

    void typingInTheSearchFieldFiltersTheFilesPane()
    {
        m_window->showLogs();
        m_window->showFiles();
        QTest::keyClicks(m_window->searchField(), QStringLiteral("scss"));
        QCOMPARE(m_window->selectedSegment(), 0);
        QCOMPARE(m_window->project()->searchFilter(), QStringLiteral("scss"));
    }

    void settingsAreReplacedOnlyWhenWrittenElsewhere()
    {
        const std::shared_ptr<model::Settings> original = m_window->settings();
        {
            model::Settings own(m_window->project()->handle());
            QVERIFY(own.writeAsExternal(false));
        }
        m_window->didRefreshSettings();
        QCOMPARE(m_window->settings(), original);
        {
            model::Settings background(m_window->project()->handle());
            QVERIFY(background.writeAsExternal(true));
        }
        m_window->showSettings();
        m_window->didRefreshSettings();
        QVERIFY(m_window->settings() != original);
        QVERIFY(m_window->settings()->isExternal());
        QCOMPARE(m_window->filesController()->settings(), m_window->settings());
        QCOMPARE(m_window->settingsController()->settings(), m_window->settings());
    }

    void aFailedRunBringsTheLogsForward()
    {
        const QString folder = f().folder(QStringLiteral("styles"));
        QDir().mkpath(folder + QStringLiteral("/less"));
        QFile source(folder + QStringLiteral("/less/broken.less"));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write(".a { color: @missing; }\n");
        source.close();
        store::Project *styles =
            f().addProject(QStringLiteral("styles"), f().list().groups().first());
        QVERIFY(!f().app().windows().windowForRecord(styles, false));

        shell::ChangeRouter &router = f().delegate().watch().router();
        router.modifiedPathInProject(QStringLiteral("less/broken.less"),
                                     f().list().modelProject(styles));
        QTRY_VERIFY_WITH_TIMEOUT(router.pendingRoutings() == 0, 60000);
        ProjectWindowController *window = f().app().windows().windowForRecord(styles, false);
        QVERIFY(window);
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(window->selectedSegment(), 1);
        QCOMPARE(window->logsController()->logs().size(), 1);
        QCOMPARE(window->logsController()->logs().first().path, QStringLiteral("less/broken.less"));
        QCOMPARE(window->logsController()->logs().first().severity, std::optional<int>(2));
    }

    void changeRoutingReachesTheWindow()
    {
        model::Project *project = f().list().modelProject(m_site);
        shell::ProjectWindowHook *hook =
            f().app().windows().windowControllerForProject(project, false);
        QCOMPARE(hook, static_cast<shell::ProjectWindowHook *>(m_window));
        m_window->close();
        QTRY_VERIFY(f().app().windows().projectWindowControllers().isEmpty());
        QVERIFY(!f().app().windows().windowControllerForProject(project, false));
        hook = f().app().windows().windowControllerForProject(project, true);
        QVERIFY(hook);
        hook->showLogs();
        QCOMPARE(hook->selectedSegment(), 1);
    }
};

QTEST_MAIN(TestProjectWindow)
#include "test_project_window.moc"
