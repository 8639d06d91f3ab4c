/*
 * Drives the main window's project list through menu actions, keys and selections, and compares
 * what the widgets show with what has reached the store. A fresh application is built and started
 * before each test and destroyed after it, so no list carries over. Answers for message boxes and
 * the folder panel are queued before the action that opens them. Saved state is judged by loading
 * the store a second time, independently of the objects under test.
 */
#include "ui/desktop_fixture.h"

#include "store/group.h"
#include "store/project_record.h"
#include "ui/project/project_window_controller.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>

using namespace mirevale;
using ui::MainWindow;
using ui::MessageBox;
using ui::testing::DesktopFixture;

namespace {

// What a new launch reads from the store: "group(open):project@order,..." per group.
QStringList reloaded()
{
    // A second delegate sees only what was saved, so a change still held in the fixture's memory
    // does not show up here.
    shell::AppDelegate other;
    other.loadProjects();
    QStringList lines;
    for (store::Group *group : other.projectList().groups()) {
        QStringList entries;
        for (store::Project *project : other.projectList().projectsOfGroup(group))
            entries.append(project->name() + QLatin1Char('@') + QString::number(project->order()));
        // Two projects give "Work(open):site@0,blog@1" and a group without projects ends at the
        // colon, as in "Clients(open):". A store without groups gives an empty list.
        lines.append(group->name() +
                     (group->open() ? QStringLiteral("(open):") : QStringLiteral("(closed):")) +
                     entries.join(QLatin1Char(',')));
    }
    return lines;
}

} // namespace

// Tests share the fixture member, but Qt Test calls init() and cleanup() around each of them, and
// around each data row, so every run has its own.
class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<DesktopFixture> m_fixture;
    // Valid only between init() and cleanup(); outside them the pointer is null.
    DesktopFixture &f() { return *m_fixture; }

private Q_SLOTS:
    void init()
    {
        m_fixture = std::make_unique<DesktopFixture>();
        f().start();
    }
    // Destroys the fixture now. Left to the assignment in init(), the next one would be built
    // while the old one still existed.
    void cleanup() { m_fixture.reset(); }

    void emptyListShowsItsTextAndDisablesRemove()
    {
        QVERIFY(f().window()->txtEmpty()->isVisible());
        // It covers the list from the first show, without waiting for a resize.
        const QRect list = f().view()->viewport()->rect();
        // A margin of 16 pixels on each side: a 400 by 300 viewport gives a text area of 368 by
        // 268 at (16, 16).
        QCOMPARE(f().window()->txtEmpty()->geometry(), list.adjusted(16, 16, -16, -16));
        QVERIFY(!f().window()->action("remove")->isEnabled());
        // A group without projects is enough to hide the text and enable Remove.
        f().list().addGroup(QStringLiteral("Work"));
        QVERIFY(!f().window()->txtEmpty()->isVisible());
        QVERIFY(f().window()->action("remove")->isEnabled());
    }

    void addGroupStartsEditingItsName()
    {
        f().window()->action("addGroup")->trigger();
        QCOMPARE(f().list().groups().size(), 1);
        auto *editor = f().view()->findChild<QLineEdit *>();
        QVERIFY(editor);
        QTRY_VERIFY(editor->hasFocus());
        // The whole default name is selected, so the typing below replaces it and does not add to
        // it.
        QCOMPARE(editor->selectedText(), QStringLiteral("New group"));
        QTest::keyClicks(editor, QStringLiteral("Clients"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits once the editor has seen the key.
        QTRY_COMPARE(f().list().groups().first()->name(), QStringLiteral("Clients"));
        // Committing the editor also saves the name; no separate save is asked for.
        QCOMPARE(reloaded(), QStringList{QStringLiteral("Clients(open):")});
    }

    void addProjectAsksForAFolderAndAppendsToTheSelectedGroup()
    {
        store::Group *work = f().list().addGroup(QStringLiteral("Work"));
        f().view()->commitPendingEdit();
        f().addProject(QStringLiteral("first"), work);
        // The selection decides which group the new project goes into.
        f().window()->selectItem(work);

        ui::FileDialog::answerNext(f().folder(QStringLiteral("second")));
        f().window()->action("addProject")->trigger();
        QCOMPARE(ui::FileDialog::lastMessage(), QStringLiteral("Choose a project folder :"));
        // The progress sheet is up until the settings file is written.
        QVERIFY(f().window()->progressPanel()->isVisible());
        // While the settings file is being written, these actions are off, so the list cannot be
        // changed or a second add begun from them.
        for (const char *name : {"addGroup", "addProject", "remove", "preferences"})
            QVERIFY2(!f().window()->action(name)->isEnabled(), name);
        // Runs the pending work to its end; the sheet, the actions and the settings file are
        // checked only after this.
        f().delegate().waitForBackgroundWork();
        QVERIFY(!f().window()->progressPanel()->isVisible());
        QVERIFY(f().window()->action("addGroup")->isEnabled());
        QVERIFY(QFile::exists(f().folder(QStringLiteral("second")) + QStringLiteral("/.weftwork")));
        // Orders count from 0 within the group, so the project appended after `first` gets 1.
        QCOMPARE(reloaded(), QStringList{QStringLiteral("Work(open):first@0,second@1")});
        // The new project is selected.
        QCOMPARE(f().window()->selection().project, f().list().projectsOfGroup(work).last());

        // A cancelled panel adds nothing.
        f().window()->action("addProject")->trigger();
        // No answer was queued for this second panel, which counts as cancelling it.
        QCOMPARE(f().list().projects().size(), 2);
    }

    void removeAsksFirst_data()
    {
        // The answer is the button's position: 0 is OK and leaves no groups, 1 is Cancel and
        // leaves group and projects as they were.
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("OK") << 0 << QStringList{};
        QTest::newRow("Cancel") << 1 << QStringList{QStringLiteral("Work(open):site@0,blog@1")};
    }

    void removeAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, left);
        store::Group *work = f().list().addGroup(QStringLiteral("Work"));
        f().view()->commitPendingEdit();
        store::Project *site = f().addProject(QStringLiteral("site"), work);
        store::Project *blog = f().addProject(QStringLiteral("blog"), work);
        // QPointers, because confirming the removal destroys these windows; a plain pointer would
        // be left dangling when the test looks at it again.
        QPointer<ui::ProjectWindowController> siteWindow =
            f().app().windows().windowForRecord(site, true);
        QPointer<ui::ProjectWindowController> blogWindow =
            f().app().windows().windowForRecord(blog, true);
        // Only one of the two windows is shown, so the removal is tried on a visible window and on
        // one that was never shown.
        siteWindow->show();

        f().window()->selectItem(work);
        MessageBox::answerNext(answer);
        // The question is asked and answered within this key press, so it can be read back
        // straight away.
        QTest::keyClick(f().view(), Qt::Key_Delete);
        const QList<MessageBox::Question> asked = MessageBox::takeQuestions();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().icon, QMessageBox::Question);
        QCOMPARE(asked.first().text, QStringLiteral("Delete group \"Work\" ?"));
        QCOMPARE(asked.first().informativeText, QLatin1String(MainWindow::DeleteInformation));
        QCOMPARE(asked.first().buttons, (QStringList{"OK", "Cancel"}));
        QCOMPARE(reloaded(), left);
        if (answer == 0) {
            // The windows of the group's projects are closed with it; the folders stay.
            QVERIFY(!siteWindow || !siteWindow->isVisible());
            // Closing and deleting are separate steps: the shown window must be out of sight at
            // once, while the deletion of both may need the event loop.
            QTRY_VERIFY(!siteWindow && !blogWindow);
            QVERIFY(f().app().windows().projectWindowControllers().isEmpty());
            QVERIFY(
                QFile::exists(f().folder(QStringLiteral("site")) + QStringLiteral("/.weftwork")));
            QVERIFY(f().window()->txtEmpty()->isVisible());
        } else {
            QVERIFY(siteWindow && siteWindow->isVisible());
        }
    }

    void removeWithNothingSelectedOnlyBeeps()
    {
        f().list().addGroup(QStringLiteral("Work"));
        f().view()->commitPendingEdit();
        // clear() drops the current row along with the selection, so no row is left that could
        // stand in as the target.
        f().view()->selectionModel()->clear();
        f().window()->removeGroupOrProject();
        QVERIFY(MessageBox::takeQuestions().isEmpty());
        QCOMPARE(f().list().groups().size(), 1);
    }

    void enterOpensTheSelectedProject()
    {
        store::Group *work = f().list().addGroup(QStringLiteral("Work"));
        f().view()->commitPendingEdit();
        store::Project *site = f().addProject(QStringLiteral("site"), work);
        f().window()->selectItem(site);
        QTest::keyClick(f().view(), Qt::Key_Return);
        // Passing false looks for an existing window only; passing true, as other tests do to
        // obtain one, could itself supply what the key press is meant to have opened.
        ui::ProjectWindowController *window = f().app().windows().windowForRecord(site, false);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("site (Work)"));
        // Opening again reuses the window.
        f().window()->openProject(f().model()->indexForItem(site));
        // The count stays at 1 after a second open of the same project, and again after the
        // attempt on a group row.
        QCOMPARE(f().app().windows().projectWindowControllers().size(), 1);
        // A group row opens nothing.
        f().window()->openProject(f().model()->indexForItem(work));
        QCOMPARE(f().app().windows().projectWindowControllers().size(), 1);
    }

    void renamingInPlaceUpdatesWindowTitles()
    {
        store::Group *work = f().list().addGroup(QStringLiteral("Work"));
        f().view()->commitPendingEdit();
        store::Project *site = f().addProject(QStringLiteral("site"), work);
        ui::ProjectWindowController *window = f().app().windows().windowForRecord(site, true);
        window->show();

        f().view()->setFocus();
        f().window()->selectItem(work);
        QTest::keyClick(f().view(), Qt::Key_F2);
        auto *editor = f().view()->findChild<QLineEdit *>();
        QVERIFY(editor);
        // Makes the typed text replace the old name whatever the editor had selected.
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Clients"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The title is made of the project's name and its group's name in brackets, so renaming
        // the group alone must change it. It is polled because the edit is committed after the key
        // press has returned.
        QTRY_COMPARE(window->windowTitle(), QStringLiteral("site (Clients)"));

        f().window()->selectItem(site);
        QTest::keyClick(f().view(), Qt::Key_F2);
        // Looked up again, since the pointer from the group's edit does not serve for this second
        // one.
        editor = f().view()->findChild<QLineEdit *>();
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Shop"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(window->windowTitle(), QStringLiteral("Shop (Clients)"));
        QCOMPARE(reloaded(), QStringList{QStringLiteral("Clients(open):Shop@0")});
    }

    void expandingAndCollapsingSaveOpen()
    {
        store::Group *work = f().list().addGroup(QStringLiteral("Work"));
        f().view()->commitPendingEdit();
        f().addProject(QStringLiteral("site"), work);
        const QModelIndex index = f().model()->indexForItem(work);
        QVERIFY(f().view()->isExpanded(index));
        f().view()->collapse(index);
        // Collapsing saves straight away; the project keeps its order, as only the open state
        // changes.
        QCOMPARE(reloaded(), QStringList{QStringLiteral("Work(closed):site@0")});
        // A rebuilt list keeps the group collapsed.
        f().addProject(QStringLiteral("blog"), work);
        // The index is fetched anew: a plain QModelIndex is not kept up to date when the model
        // changes, so the one from before the second project was added cannot be relied on.
        QVERIFY(!f().view()->isExpanded(f().model()->indexForItem(work)));
        f().view()->expand(f().model()->indexForItem(work));
        QCOMPARE(reloaded(), QStringList{QStringLiteral("Work(open):site@0,blog@1")});
    }

    void paneItemsNeedAProjectWindowInFront()
    {
        store::Group *work = f().list().addGroup(QStringLiteral("Work"));
        f().view()->commitPendingEdit();
        store::Project *site = f().addProject(QStringLiteral("site"), work);
        f().window()->activateWindow();
        // The state of the pane items depends on which window is active, and activation may take a
        // while to arrive from the window system.
        QVERIFY(QTest::qWaitForWindowActive(f().window()));
        // Called by hand so that the states are current when checked, whatever would otherwise
        // trigger the update.
        f().window()->validateActions();
        for (const char *name : {"filesItem", "logsItem", "settingsItem"})
            QVERIFY2(!f().window()->action(name)->isEnabled(), name);

        ui::ProjectWindowController *window = f().app().windows().windowForRecord(site, true);
        window->showWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        f().window()->validateActions();
        for (const char *name : {"filesItem", "logsItem", "settingsItem"})
            QVERIFY2(f().window()->action(name)->isEnabled(), name);
        // The project window carries the same menus.
        QVERIFY(window->menuBar()->actions().size() >= 4);
        // Triggered through the main window's own action, yet it switches the pane of the project
        // window in front: segment 1 for the logs, 2 for the settings.
        f().window()->action("logsItem")->trigger();
        QCOMPARE(window->selectedSegment(), 1);
        f().window()->action("settingsItem")->trigger();
        QCOMPARE(window->selectedSegment(), 2);
    }

    void everyControlHasAnAccessibleName()
    {
        store::Group *work = f().list().addGroup(QStringLiteral("Work"));
        f().view()->commitPendingEdit();
        store::Project *site = f().addProject(QStringLiteral("site"), work);
        ui::ProjectWindowController *window = f().app().windows().windowForRecord(site, true);
        // Puts the logs pane in front. The loop below passes over hidden widgets, so controls on
        // panes that are not showing are not checked.
        window->showLogs();
        for (QWidget *top :
             {static_cast<QWidget *>(f().window()), static_cast<QWidget *>(window)}) {
            for (QWidget *widget : top->findChildren<QWidget *>()) {
                if (!widget->isVisible() || widget->inherits("QToolBarExtension") ||
                    widget->inherits("QScrollBar"))
                    continue;
                // inherits() matches subclasses too, so push buttons, tool buttons, lists and
                // trees are covered without being named.
                const bool control = widget->inherits("QAbstractButton") ||
                                     widget->inherits("QAbstractItemView") ||
                                     widget->inherits("QLineEdit");
                if (!control)
                    continue;
                // Without an accessible name the widget's own text counts, as for a button with a
                // caption; a widget with no text property yields an empty string and fails.
                const QString name = widget->accessibleName().isEmpty()
                                         ? widget->property("text").toString()
                                         : widget->accessibleName();
                QVERIFY2(!name.isEmpty(), qPrintable(widget->metaObject()->className() +
                                                     QStringLiteral(" ") + widget->objectName()));
            }
        }
        // Rows are not widgets, so the search above cannot reach them; the model supplies their
        // names. A project gives its bare name, while a group is prefixed to tell the two apart.
        const QModelIndex row = f().model()->indexForItem(site);
        QCOMPARE(row.data(Qt::AccessibleTextRole).toString(), QStringLiteral("site"));
        QCOMPARE(f().model()->indexForItem(work).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("Group Work"));
    }
};

// Provides main() and the application object that widgets need before they can be created.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
