// The windows as a screen reader and the keyboard reach them: the actions of the accessible
// interfaces change what the mouse changes, windows are exposed as windows, and the keys of
// secondary windows close them.
#include "ui/panes/files/helpers/files_fixture.h"

#include "store/project_record.h"
#include "ui/common/segmented_control.h"
#include "ui/preferences/preferences_window_controller.h"
#include "ui/update/download_window_controller.h"
#include "ui/update/update_window_controller.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

using namespace mirevale;
using ui::testing::FilesFixture;

namespace {

// Goes through the accessible action interface, as a screen reader does, with no mouse or key
// event. A failed QVERIFY returns from this helper only: the test is marked failed, but its caller
// runs on, so later checks may fail as a consequence.
void toggle(QAccessibleInterface *item)
{
    QVERIFY(item);
    QAccessibleActionInterface *actions = item->actionInterface();
    QVERIFY(actions);
    // doAction() returns nothing, so a missing toggle action is caught here and the message lists
    // the actions that are offered.
    QVERIFY2(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()),
             qPrintable(actions->actionNames().join(QLatin1Char(','))));
    actions->doAction(QAccessibleActionInterface::toggleAction());
}

// A null widget yields a null interface, which the other overload's first check reports, so
// callers may pass a findChild() result straight in.
void toggle(QWidget *widget)
{
    toggle(QAccessible::queryAccessibleInterface(widget));
}

// The child of the interface with that name.
QAccessibleInterface *childNamed(QAccessibleInterface *parent, const QString &name)
{
    // Looks at direct children only and takes the first whose name matches exactly; without a
    // match the caller gets nullptr and has to check for it.
    for (int i = 0; i < parent->childCount(); ++i) {
        QAccessibleInterface *child = parent->child(i);
        if (child && child->text(QAccessible::Name) == name)
            return child;
    }
    return nullptr;
}

} // namespace

class TestAccessibleControls : public QObject {
    Q_OBJECT

    std::unique_ptr<FilesFixture> m_fixture;
    // Valid only between init() and cleanup(), as the fixture is rebuilt for each test.
    FilesFixture &f() { return *m_fixture; }

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row. Only main.css lies at the top
    // level; the other two files are in subfolders, and the row counts in the tests below rely on
    // that.
    void init()
    {
        m_fixture = std::make_unique<FilesFixture>();
        f().write({"less/site.less", "js/a.js", "main.css"});
    }
    void cleanup() { m_fixture.reset(); }

    void aProjectRowsToggleEnablesAndDisablesIt()
    {
        f().open();
        QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(f().desktop().view());
        QCOMPARE(tree->role(), QAccessible::Tree);
        QAccessibleInterface *row = childNamed(tree, QStringLiteral("site"));
        QVERIFY(row);
        QVERIFY(row->state().checkable);
        QVERIFY(row->state().checked);
        toggle(row);
        // Both sides are checked: the stored record has changed, and the same interface reports
        // the new state when asked again.
        QVERIFY(!f().record()->enabled());
        QVERIFY(!row->state().checked);
        // Work set going by the first toggle is waited for before the second one changes the
        // record again.
        f().desktop().delegate().waitForBackgroundWork();
        toggle(row);
        QVERIFY(f().record()->enabled());
        // Group rows are no check boxes.
        QAccessibleInterface *group = childNamed(tree, QStringLiteral("Group Projects"));
        QVERIFY(group);
        QVERIFY(!group->state().checkable);
        QVERIFY(!group->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::toggleAction()));
    }

    void aPaneSegmentsToggleSwitchesThePane_data()
    {
        // The segment text also completes the button's object name ("segment" + "Logs" gives
        // "segmentLogs"), and the index is its position after Files, which is 0.
        QTest::addColumn<QString>("segment");
        QTest::addColumn<int>("index");
        QTest::newRow("logs") << "Logs" << 1;
        QTest::newRow("settings") << "Settings" << 2;
    }
    void aPaneSegmentsToggleSwitchesThePane()
    {
        QFETCH(QString, segment);
        QFETCH(int, index);
        f().open();
        ui::SegmentedControl *segments = f().window()->segMenu();
        auto *button = segments->findChild<QToolButton *>(QStringLiteral("segment") + segment);
        QVERIFY(button);
        toggle(button);
        QCOMPARE(f().window()->selectedSegment(), index);
        QCOMPARE(segments->selectedSegment(), index);
        // Back through the keyboard's space bar on the Files segment.
        auto *files = segments->findChild<QToolButton *>(QStringLiteral("segmentFiles"));
        files->setFocus();
        QTest::keyClick(files, Qt::Key_Space);
        // The pane was at 1 or 2 before the key, so 0 shows that the space bar switched it.
        QCOMPARE(f().window()->selectedSegment(), 0);
    }

    void theFilesPanesBoxesReactToTheirToggle()
    {
        f().open();
        auto *subdirs = f().pane()->findChild<QCheckBox *>(QStringLiteral("btnSubdirs"));
        QVERIFY(!subdirs->isChecked());
        // With subfolders off only the top-level file is listed; switching them on adds
        // less/site.less and js/a.js, which makes three.
        QCOMPARE(f().rows(), QStringList{"main.css"});
        toggle(subdirs);
        QVERIFY(subdirs->isChecked());
        QCOMPARE(f().rows().size(), 3);
        QVERIFY(f().record()->showSubdirs());
        toggle(f().pane()->findChild<QToolButton *>(QStringLiteral("btnScripts")));
        QCOMPARE(f().rows(), QStringList{"js/a.js"});
    }

    void updateWindowsAreNamedWindows()
    {
        shell::UpdateFeed feed;
        feed.build = 5;
        feed.version = QStringLiteral("0.5.0");
        QPointer<ui::UpdateWindowController> update = new ui::UpdateWindowController(feed);
        QPointer<ui::DownloadWindowController> download = new ui::DownloadWindowController(
            QUrl(QStringLiteral("http://127.0.0.1:9/x.tar.gz")), f().desktop().folder("dl"));
        // The casts give both pointers one type, which the braced list needs for its element type
        // to be deduced.
        for (QWidget *window : {static_cast<QWidget *>(update), static_cast<QWidget *>(download)}) {
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(window);
            QCOMPARE(face->role(), QAccessible::Window);
            QCOMPARE(face->text(QAccessible::Name), window->windowTitle());
            // Without this, two empty strings would pass the comparison above.
            QVERIFY(!window->windowTitle().isEmpty());
        }
        delete update;
        delete download;
    }

    void escapeAndCtrlWCloseSecondaryWindows_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QKeySequence>("keys");
        // Three windows with two key sequences each make six rows, such as "update ctrl+w".
        for (const char *window : {"preferences", "update", "project"}) {
            QTest::addRow("%s escape", window) << window << QKeySequence(Qt::Key_Escape);
            QTest::addRow("%s ctrl+w", window) << window << QKeySequence(Qt::CTRL | Qt::Key_W);
        }
    }
    void escapeAndCtrlWCloseSecondaryWindows()
    {
        QFETCH(QString, window);
        QFETCH(QKeySequence, keys);
        // A QPointer turns null if closing deletes the window, so it can still be tested
        // afterwards.
        QPointer<QWidget> shown;
        if (window == QLatin1String("project")) {
            f().open();
            shown = f().window();
        } else if (window == QLatin1String("update")) {
            shell::UpdateFeed feed;
            feed.version = QStringLiteral("0.5.0");
            shown = new ui::UpdateWindowController(feed);
        } else {
            shown = f().desktop().app().showPreferences();
        }
        QVERIFY(shown);
        shown->show();
        shown->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shown));
        QWidget *focus = QApplication::focusWidget();
        // Keys go to the focused widget, as typed ones would, or to the window itself when the
        // focus is nowhere or in another window.
        QTest::keySequence(focus && focus->window() == shown ? focus : shown.data(), keys);
        // Deleted and hidden both count as closed; the check is retried while events are
        // processed.
        QTRY_VERIFY(!shown || !shown->isVisible());
        // The update window was created here with new, so it is deleted here if closing merely hid
        // it.
        if (shown && window == QLatin1String("update"))
            delete shown;
    }

    // On a dark palette the chosen pane stands out from the others.
    void theSelectedSegmentStandsOutWhenDark()
    {
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
        dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
        dark.setColor(QPalette::ButtonText, QColor(0xe0, 0xe0, 0xe0));
        dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
        dark.setColor(QPalette::HighlightedText, Qt::white);
        ui::SegmentedControl segments({QStringLiteral("Files"), QStringLiteral("Logs")});
        segments.setPalette(dark);
        segments.setSelectedSegment(0);
        segments.show();
        QVERIFY(QTest::qWaitForWindowExposed(&segments));
        const QImage image = segments.grab().toImage();
        auto *files = segments.findChild<QToolButton *>(QStringLiteral("segmentFiles"));
        auto *logs = segments.findChild<QToolButton *>(QStringLiteral("segmentLogs"));
        // A point of each button's face away from its label.
        const QColor chosen = image.pixelColor(files->geometry().topLeft() + QPoint(4, 4));
        const QColor other = image.pixelColor(logs->geometry().topLeft() + QPoint(4, 4));
        // Lightness counts in full and hue by a quarter; a grey has hue -1. For plain faces in the
        // Highlight and Button colours above, lightness 130 against 53 gives 77 and hue 210
        // against -1 gives 211 / 4 = 52, together 129, well over 30.
        const int difference = std::abs(chosen.lightness() - other.lightness()) +
                               std::abs(chosen.hue() - other.hue()) / 4;
        QVERIFY2(difference > 30,
                 qPrintable(QStringLiteral("%1 vs %2").arg(chosen.name(), other.name())));
    }

    void ctrlFFocusesTheSearchField()
    {
        f().open();
        // Focus starts in the table, so the shortcut has to move it.
        f().pane()->tableView()->setFocus();
        f().window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f().window()));
        QTest::keySequence(f().window(), QKeySequence::Find);
        QTRY_VERIFY(f().window()->searchField()->hasFocus());
        QTest::keyClicks(f().window()->searchField(), QStringLiteral("site"));
        // Only main.css was listed, subfolders being off, and it does not contain "site", so the
        // list becomes empty.
        QCOMPARE(f().rows(), QStringList{});
    }
};

// The class has Q_OBJECT in a .cpp file, so its moc output has to be included below.
QTEST_MAIN(TestAccessibleControls)
#include "test_accessible_controls.moc"
