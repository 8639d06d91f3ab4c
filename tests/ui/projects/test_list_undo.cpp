// Edit > Undo and Redo of the list's edits, each made as a user makes it: F2 and typing, a row
// dragged over the viewport, a click on the check box, the toolbar's commands with their
// questions answered.
#include "ui/desktop_fixture.h"

#include "store/group.h"
#include "store/project_record.h"
#include "ui/projects/list_edits.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QUndoStack>

using namespace mirevale;
using ui::MessageBox;
using ui::testing::DesktopFixture;

namespace {

// "Work:a,-b" per group, "-" before a disabled project; each group's projects by order.
QStringList listed(shell::ProjectList &list)
{
    QStringList lines;
    for (store::Group *group : list.groups()) {
        QStringList entries;
        for (store::Project *project : list.projectsOfGroup(group))
            entries.append((project->enabled() ? QString() : QStringLiteral("-")) +
                           project->name());
        lines.append(group->name() + QLatin1Char(':') + entries.join(QLatin1Char(',')));
    }
    return lines;
}

// What a new launch reads from the store.
QStringList stored()
{
    // A second delegate loads its own list from the store, so an edit made only in the running
    // list shows up as a difference between listed() and stored().
    shell::AppDelegate other;
    other.loadProjects();
    return listed(other.projectList());
}

} // namespace

// Each test drives a new desktop fixture holding the same two groups and four projects. Helpers
// make an edit through the view's widgets and events; the tests then compare the list in memory
// with what the store holds.
class TestListUndo : public QObject {
    Q_OBJECT

    std::unique_ptr<DesktopFixture> m_fixture;
    // Stands in for the command runner given to the fixture in init(). It may be set in the middle
    // of a test, because the fixture's callback reads it at each call.
    ui::CommandRunner m_runner;
    DesktopFixture &f() { return *m_fixture; }
    ui::ProjectListModel *model() { return f().model(); }
    QWidget *viewport() { return f().view()->viewport(); }

    // Two groups: Work (a, b, c) and Home (d).
    void makeList()
    {
        store::Group *work = f().list().addGroup(QStringLiteral("Work"));
        store::Group *home = f().list().addGroup(QStringLiteral("Home"));
        // Ends an edit still pending in the view before the projects are added, so that no open
        // editor is left over when a test starts.
        f().view()->commitPendingEdit();
        for (const char *name : {"a", "b", "c"})
            f().addProject(QLatin1String(name), work);
        f().addProject(QStringLiteral("d"), home);
    }

    // Finds a row by its text, a group before its own projects, and returns the first match, so a
    // test must not use one name twice. An unknown name gives an invalid index, which the waiting
    // checks rely on. Look the index up again after an edit instead of keeping it, since rows
    // move.
    QModelIndex itemNamed(const QString &name)
    {
        for (store::Group *group : f().list().groups()) {
            if (group->name() == name)
                return model()->indexForItem(group);
            for (store::Project *project : f().list().projectsOfGroup(group)) {
                if (project->name() == name)
                    return model()->indexForItem(project);
            }
        }
        return {};
    }
    QRect rowOf(const QString &name) { return f().view()->visualRect(itemNamed(name)); }

    // F2 and Delete act on the view's current row, so both the focus and the current index are set
    // before any key is sent.
    void select(const QString &name)
    {
        f().view()->setFocus();
        f().view()->setCurrentIndex(itemNamed(name));
    }

    void rename(const QString &name, const QString &to)
    {
        select(name);
        QTest::keyClick(f().view(), Qt::Key_F2);
        // The view makes the in-place editor as a descendant of its own, so a search by type finds
        // it.
        auto *editor = f().view()->findChild<QLineEdit *>();
        QVERIFY(editor);
        // The old name is selected first so that typing replaces it; otherwise the new text could
        // be added to the old.
        editor->selectAll();
        QTest::keyClicks(editor, to);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(itemNamed(to).isValid());
        // The view may destroy a closed editor only later, so a hidden one counts as gone. Without
        // this wait the next rename could pick up the old editor and type into it.
        QTRY_VERIFY(!f().view()->findChild<QLineEdit *>() ||
                    !f().view()->findChild<QLineEdit *>()->isVisible());
    }

    // Presses the row, moves past the drag distance (the view's own drag, which ends at once
    // offscreen) and drops what it carries at `to`, as the desktop's drag delivers it.
    void drag(const QString &name, const QPoint &to)
    {
        // The start point is taken before any event is sent, while the row is still in its old
        // place.
        const QPoint from = rowOf(name).center();
        QTest::mousePress(viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(viewport(), from + QPoint(1, 1));
        // A drag starts only once the pointer is at least the platform's drag distance from the
        // press. With a distance of 10, this move goes 14 pixels down.
        QTest::mouseMove(viewport(), from + QPoint(0, QApplication::startDragDistance() + 4));
        QTest::mouseMove(viewport(), to);
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, to);
        // The drag object is a child of the view and can still be found after the drag has ended,
        // as long as its deferred deletion has not run. Its data must therefore be read here,
        // before events are processed again.
        auto *started = f().view()->findChild<QDrag *>();
        QVERIFY2(started && started->mimeData(), "the view started no drag");
        QMimeData data;
        // The drag owns its mime data, so each format is copied into a local object that outlives
        // the deletion below.
        for (const QString &format : started->mimeData()->formats())
            data.setData(format, started->mimeData()->data(format));
        // Deleted at once so that a later drag in the same test cannot find this one instead of
        // its own.
        delete started;
        // Enter, move and drop are sent in the order a desktop sends them. The view works out the
        // target from the move's position, so a drop without the move would have no target to rely
        // on.
        QDragEnterEvent enter(to, Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport(), &enter);
        QDragMoveEvent move(to, Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport(), &move);
        QVERIFY(move.isAccepted());
        QDropEvent drop(QPointF(to), Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport(), &drop);
        QVERIFY(drop.isAccepted());
    }

    // Asks the style where it draws the check box in this row and clicks the middle of that, so
    // the test holds for any style or font size.
    void clickCheckBox(const QString &name)
    {
        QStyleOptionViewItem option;
        option.initFrom(viewport());
        option.rect = rowOf(name);
        // The style reserves room for a check box only when the option has this feature; without
        // it there would be no usable rectangle to click.
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = f().view()->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator,
                                                              &option, f().view());
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, box.center());
    }

    void removeSelected(const QString &name)
    {
        select(name);
        // The answer is queued before the key press because the question comes up while the key is
        // being handled. Exactly one question must have been asked, which the count afterwards
        // checks.
        MessageBox::answerNext(0);
        QTest::keyClick(f().view(), Qt::Key_Delete);
        QCOMPARE(MessageBox::takeQuestions().size(), 1);
    }

    QAction *action(const char *name) { return f().window()->action(name); }

    // Shortcuts reach only the active window, and activation can take a few rounds of the event
    // loop, hence the wait. The focus then goes back to the view, away from any editor or dialog
    // that had it.
    void activate()
    {
        QApplication::setActiveWindow(f().window());
        QTRY_COMPARE(QApplication::activeWindow(), f().window());
        f().view()->setFocus();
    }

    // Undo or Redo through its shortcut or its menu item, whose text names the edit.
    void undoOrRedo(bool undo, bool keys, const QString &edit)
    {
        QAction *item = action(undo ? "undo" : "redo");
        // Brings the actions' state and text up to date before they are read. For a rename the
        // text must be "&Undo Rename" or "&Redo Rename".
        f().window()->validateActions();
        QVERIFY(item->isEnabled());
        QCOMPARE(item->text(), (undo ? QStringLiteral("&Undo ") : QStringLiteral("&Redo ")) + edit);
        if (keys)
            QTest::keySequence(f().view(), undo ? QKeySequence(Qt::CTRL | Qt::Key_Z)
                                                : QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
        else
            item->trigger();
        // A step may finish in the background, so the callers can compare the list and the store
        // only after this wait.
        f().delegate().waitForBackgroundWork();
    }

private Q_SLOTS:
    void init()
    {
        // Cleared first so that a runner set by an earlier test cannot answer in this one. While
        // none is set, each command fails with status 1.
        m_runner = {};
        m_fixture = std::make_unique<DesktopFixture>(
            [this](const QString &name, const QStringList &args, QTextStream &out,
                   QTextStream &err) { return m_runner ? m_runner(name, args, out, err) : 1; });
        f().start();
        // These changes go straight to the list and not through the view's edits, so the undo
        // action is still disabled when a test begins.
        makeList();
        activate();
    }
    void cleanup() { m_fixture.reset(); }

    // The "edit" text picks the branch in the test below and must match it word for word. A phrase
    // without a branch makes no edit, and the row then fails against its "after" list. "named" is
    // what follows "Undo" or "Redo" in the menu.
    void eachEditUndoneAndRedone_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("keys"); // the shortcuts, or else the menu items
        QTest::addColumn<QString>("named");
        QTest::addColumn<QStringList>("after");

        QTest::newRow("rename a project")
            << "rename a" << true << "Rename" << QStringList{"Work:alpha,b,c", "Home:d"};
        QTest::newRow("rename a group")
            << "rename Work" << false << "Rename" << QStringList{"Clients:a,b,c", "Home:d"};
        QTest::newRow("move within its group")
            << "drag c above a" << true << "Move Project" << QStringList{"Work:c,a,b", "Home:d"};
        // A project dropped on a group's row goes to the front of that group, so Home becomes
        // "a,d" and not "d,a".
        QTest::newRow("move into another group")
            << "drag a onto Home" << false << "Move Project" << QStringList{"Work:b,c", "Home:a,d"};
        QTest::newRow("move a group") << "drag Home above Work" << true << "Move Group"
                                      << QStringList{"Home:d", "Work:a,b,c"};
        QTest::newRow("disable") << "uncheck b" << false << "Disable Project"
                                 << QStringList{"Work:a,-b,c", "Home:d"};
        // Making the group and typing its name are one step: a single undo must return to two
        // groups, with no separate "Rename" in between.
        QTest::newRow("new group, named as it is made")
            << "new group" << true << "New Group" << QStringList{"Work:a,b,c", "Home:d", "Later:"};
        QTest::newRow("remove a project")
            << "remove b" << false << "Remove Project" << QStringList{"Work:a,c", "Home:d"};
        QTest::newRow("remove a group")
            << "remove Work" << true << "Remove Group" << QStringList{"Home:d"};
        QTest::newRow("add a project")
            << "add e" << false << "Add Project" << QStringList{"Work:a,b,c", "Home:d,e"};
    }

    // Makes one edit, undoes it, redoes it and undoes it again. The store is compared after every
    // step, so a step that changes the view but is not saved fails here.
    void eachEditUndoneAndRedone()
    {
        QFETCH(QString, edit);
        QFETCH(bool, keys);
        QFETCH(QString, named);
        QFETCH(QStringList, after);
        const QStringList before = listed(f().list());
        QCOMPARE(before, (QStringList{"Work:a,b,c", "Home:d"}));
        // The menu names nothing before the first edit.
        f().window()->validateActions();
        QVERIFY(!action("undo")->isEnabled());
        QCOMPARE(action("undo")->text(), QStringLiteral("&Undo"));

        if (edit == QLatin1String("rename a")) {
            rename(QStringLiteral("a"), QStringLiteral("alpha"));
        } else if (edit == QLatin1String("rename Work")) {
            rename(QStringLiteral("Work"), QStringLiteral("Clients"));
        } else if (edit == QLatin1String("drag c above a")) {
            // Two pixels below the row's top edge is inside the strip the view reads as "above
            // this row". The middle of the row, as used for Home below, means "onto this row".
            drag(QStringLiteral("c"), rowOf(QStringLiteral("a")).topLeft() + QPoint(40, 2));
        } else if (edit == QLatin1String("drag a onto Home")) {
            drag(QStringLiteral("a"), rowOf(QStringLiteral("Home")).center());
        } else if (edit == QLatin1String("drag Home above Work")) {
            drag(QStringLiteral("Home"), rowOf(QStringLiteral("Work")).topLeft() + QPoint(40, 1));
        } else if (edit == QLatin1String("uncheck b")) {
            clickCheckBox(QStringLiteral("b"));
        } else if (edit == QLatin1String("new group")) {
            QTest::keySequence(f().view(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
            auto *editor = f().view()->findChild<QLineEdit *>();
            QVERIFY(editor);
            // Keys are sent to the editor only once it has the focus, so that the name is typed
            // into an editor ready to take it.
            QTRY_VERIFY(editor->hasFocus());
            QTest::keyClicks(editor, QStringLiteral("Later"));
            QTest::keyClick(editor, Qt::Key_Return);
            QTRY_VERIFY(itemNamed(QStringLiteral("Later")).isValid());
            // Waits until no line edit holds the focus; a Ctrl+Z caught by an editor would undo
            // typing and not the list's edit.
            QTRY_VERIFY(!qobject_cast<QLineEdit *>(QApplication::focusWidget()));
        } else if (edit == QLatin1String("remove b")) {
            removeSelected(QStringLiteral("b"));
        } else if (edit == QLatin1String("remove Work")) {
            removeSelected(QStringLiteral("Work"));
        } else if (edit == QLatin1String("add e")) {
            // The current row decides where the new project goes: with Home selected, e lands
            // after d.
            select(QStringLiteral("Home"));
            // Queued before the shortcut, because the file dialog asks for its folder while the
            // command runs.
            ui::FileDialog::answerNext(f().folder(QStringLiteral("e")));
            QTest::keySequence(f().view(), QKeySequence(Qt::CTRL | Qt::Key_N));
            f().delegate().waitForBackgroundWork();
        }
        QCOMPARE(listed(f().list()), after);
        QCOMPARE(stored(), after);

        activate();
        undoOrRedo(true, keys, named);
        QCOMPARE(listed(f().list()), before);
        QCOMPARE(stored(), before);
        // listed() gives one line per group, so its size is the number of top-level rows the model
        // must show again.
        QCOMPARE(model()->rowCount(), int(before.size()));

        undoOrRedo(false, keys, named);
        QCOMPARE(listed(f().list()), after);
        QCOMPARE(stored(), after);
        // And back once more: the redone edit is undone as well as the first.
        undoOrRedo(true, !keys, named);
        QCOMPARE(stored(), before);
        // Nothing of it touched the folders.
        for (const char *name : {"a", "b", "c", "d"})
            QVERIFY(
                QFileInfo::exists(f().folder(QLatin1String(name)) + QStringLiteral("/.weftwork")));
    }

    // The same folder with the same record: its uuid, choices, place and watch; its settings
    // file is never rewritten by either step.
    void undoingARemovePutsTheProjectBackAsItWas()
    {
        store::Project *b = model()->projectForIndex(itemNamed(QStringLiteral("b")));
        // Kept as text because b must not be used once the project is removed; later lookups go by
        // uuid.
        const QString uuid = b->uuid();
        b->setHideIgnored(true);
        b->setShowSubdirs(true);
        b->setPreviewPort(8123);
        f().list().setProjectEnabled(b, false);
        const QString settingsFile = f().folder(QStringLiteral("b")) + QStringLiteral("/.weftwork");
        // Read after all the changes above, so that any later difference comes from the removal,
        // its undo or its redo.
        const QByteArray bytes = mirevale::testing::readFile(settingsFile);
        const QDateTime written = QFileInfo(settingsFile).lastModified();
        QVERIFY(!bytes.isEmpty());

        removeSelected(QStringLiteral("b"));
        QVERIFY(!f().list().projectWithUuid(uuid));
        activate();
        undoOrRedo(true, true, QStringLiteral("Remove Project"));

        store::Project *back = f().list().projectWithUuid(uuid);
        QVERIFY(back);
        QCOMPARE(listed(f().list()), (QStringList{"Work:a,-b,c", "Home:d"}));
        QCOMPARE(stored(), (QStringList{"Work:a,-b,c", "Home:d"}));
        QCOMPARE(back->path(), f().folder(QStringLiteral("b")));
        QVERIFY(back->hideIgnored());
        QVERIFY(back->hasShowSubdirs() && back->showSubdirs());
        QCOMPARE(back->previewPort(), 8123);
        // Orders count from 0, so b comes back between a at 0 and c at 2.
        QCOMPARE(back->order(), 1);
        // Watched again, as before the removal.
        QTRY_VERIFY(f().delegate().watch().watcher(f().list().modelProject(back)));

        undoOrRedo(false, false, QStringLiteral("Remove Project"));
        QVERIFY(!f().list().projectWithUuid(uuid));
        f().delegate().waitForBackgroundWork();
        // Gives a delayed write time to happen, so that it would show in the two comparisons that
        // follow.
        QTest::qWait(100);
        QCOMPARE(mirevale::testing::readFile(settingsFile), bytes);
        // The time is compared as well as the bytes, since rewriting the file with the same
        // content would leave the bytes equal.
        QCOMPARE(QFileInfo(settingsFile).lastModified(), written);
    }

    // A command forwarded from the command line changes the list behind the stack: the stack
    // is forgotten. An edit by another route that removes a stacked command's project makes
    // that command drop out, changing nothing.
    void editsFromOutsideLeaveTheListSound()
    {
        rename(QStringLiteral("a"), QStringLiteral("alpha"));
        rename(QStringLiteral("c"), QStringLiteral("gamma"));
        // Ignores its arguments and renames d directly in the list, so the change does not go
        // through the undo stack. The returned status, 0 for success, becomes the reply's status.
        m_runner = [this](const QString &, const QStringList &, QTextStream &, QTextStream &) {
            store::Project *d = model()->projectForIndex(itemNamed(QStringLiteral("d")));
            return f().list().renameProject(d, QStringLiteral("delta")) ? 0 : 1;
        };
        const shell::InstanceReply reply =
            f().app().handleRequest({QStringLiteral("rename"), {QStringLiteral("d")}});
        QCOMPARE(reply.status, 0);
        activate();
        f().window()->validateActions();
        QVERIFY(!action("undo")->isEnabled());
        // Sent although undo is disabled: all three renames must stay in the store.
        QTest::keySequence(f().view(), QKeySequence(Qt::CTRL | Qt::Key_Z));
        QCOMPARE(stored(), (QStringList{"Work:alpha,b,gamma", "Home:delta"}));

        rename(QStringLiteral("b"), QStringLiteral("beta"));
        rename(QStringLiteral("alpha"), QStringLiteral("first"));
        store::Project *first = model()->projectForIndex(itemNamed(QStringLiteral("first")));
        // Removed through the list and not the view, so the stack still holds two renames, and the
        // newer one refers to a project that is gone.
        QVERIFY(f().list().removeProject(first));
        activate();
        QTest::keySequence(f().view(), QKeySequence(Qt::CTRL | Qt::Key_Z));
        QCOMPARE(stored(), (QStringList{"Work:beta,gamma", "Home:delta"}));
        // Two renames were stacked and the one without a project dropped out, leaving the rename
        // of b. The next undo must therefore turn "beta" back into "b".
        QCOMPARE(f().window()->listEdits().stack().count(), 1);
        undoOrRedo(true, true, QStringLiteral("Rename"));
        QCOMPARE(stored(), (QStringList{"Work:b,gamma", "Home:delta"}));
    }
};

// Provides main() with a QApplication and runs the private slots. The moc include after it is
// needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestListUndo)
#include "test_list_undo.moc"
