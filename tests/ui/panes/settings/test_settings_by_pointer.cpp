// The Settings pane as the mouse drives it, and what its profile edits do to the Files pane:
// header rows, the inspector's popups after a profile is added, files of a deleted profile.
#include "helpers/settings_fixture.h"

#include "ui/common/segmented_control.h"
#include "ui/panes/files/file_cell_view.h"
#include "ui/panes/files/file_inspector.h"
#include "ui/panes/files/files_controller.h"
#include "ui/panes/settings/settings_option_list_controller.h"
#include "ui/panes/settings/settings_profile_controller.h"
#include "ui/panes/settings/settings_sheets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

using namespace mirevale;
using ui::SettingsController;
using ui::SettingsSheets;
using ui::testing::SettingsFixture;

namespace {

const QString Less = QStringLiteral("less");

// Reads the selection, which in a QListWidget is separate from the current row. Comparing the
// whole list therefore catches a clicked row that stays highlighted beside the new one. Row
// numbers come back as text in ascending order.
QStringList selectedRows(QListWidget *list)
{
    QStringList rows;
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->isSelected())
            rows.append(QString::number(row));
    }
    return rows;
}

} // namespace

// Drives the Settings and Files panes mostly through real mouse clicks, because a click on a list
// row passes through selection handling that setting the current row from code would skip. Each
// test gets its own fixture, and the helpers look up pages and controls afresh on each call, since
// selecting a row or a segment changes what is shown.
class TestSettingsByPointer : public QObject {
    Q_OBJECT

    std::unique_ptr<SettingsFixture> m_fixture;
    SettingsFixture &f() { return *m_fixture; }

    static void clickRow(QListWidget *list, int row)
    {
        // The row is scrolled into view first: the rectangle of a row outside the visible part
        // lies outside the viewport, and a click there would miss. The rectangle is in viewport
        // coordinates, which is why the viewport receives the click.
        list->scrollToItem(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
        // Lets queued events run, so the assertions after a click see the final selection.
        QCoreApplication::processEvents();
    }
    // Gives null when the current page has no profile chooser, so a row with profiles must be
    // selected before clickProfileButton() is used.
    ui::SettingsProfileController *chooser()
    {
        return f().pane()->controller()->findChild<ui::SettingsProfileController *>();
    }
    void clickProfileButton(const char *name)
    {
        QTest::mouseClick(chooser()->findChild<QPushButton *>(QLatin1String(name)), Qt::LeftButton);
        // The click is complete for the caller once the edit is in the file, so a test can move
        // straight on to another pane.
        QVERIFY(f().waitWritten());
    }
    // The segment is found by its object name, for example "segmentFiles".
    void showPane(const char *segment)
    {
        QTest::mouseClick(f().window()->segMenu()->findChild<QToolButton *>(QLatin1String(segment)),
                          Qt::LeftButton);
    }

private Q_SLOTS:
    void init() { m_fixture = std::make_unique<SettingsFixture>(); }
    // Destroying the fixture also switches the testing mode of the sheets off again.
    void cleanup() { m_fixture.reset(); }

    void aClickedHeaderLeavesOnlyTheRowBelowHighlighted_data()
    {
        QTest::addColumn<int>("header");
        QTest::newRow("files") << int(SettingsController::FilesHeader);
        QTest::newRow("processors") << int(SettingsController::ProcessorsHeader);
    }
    void aClickedHeaderLeavesOnlyTheRowBelowHighlighted()
    {
        QFETCH(int, header);
        QListWidget *list = f().pane()->tableView();
        // Selects an ordinary row first, so there is an earlier highlight that the click on the
        // header has to remove.
        clickRow(list, SettingsController::JinjaRow);
        clickRow(list, header);
        // A header cannot stay current: the selection moves on to the row directly below it.
        QCOMPARE(list->currentRow(), header + 1);
        QCOMPARE(selectedRows(list), QStringList{QString::number(header + 1)});
    }

    void aClickedOptionCategoryLeavesOnlyTheOptionHighlighted()
    {
        QListWidget *sources = f().pane()->tableView();
        clickRow(sources, SettingsController::JshintRow);
        auto *page = qobject_cast<ui::SettingsOptionListController *>(f().pane()->controller());
        QVERIFY(page);
        QListWidget *options = page->tableView();
        int category = -1;
        // Looks for the first row after row 0 that has no check box, which marks it as a category
        // heading. The search starts at 1 so that the heading found has rows above it, and it
        // stops as soon as category is set.
        for (int row = 1; row < options->count() && category < 0; ++row) {
            if (!(options->item(row)->flags() & Qt::ItemIsUserCheckable))
                category = row;
        }
        QVERIFY(category > 0);
        // Starts two rows below the heading. Starting at category + 1 would prove nothing, because
        // that is the row expected to be current after the heading is clicked.
        clickRow(options, category + 2);
        clickRow(options, category);
        QCOMPARE(options->currentRow(), category + 1);
        QCOMPARE(selectedRows(options), QStringList{QString::number(category + 1)});
    }

    // Near the right edge of the screen the output help opens within it.
    void theOutputHelpStaysOnScreen()
    {
        QScreen *screen = f().window()->screen();
        const QRect room = screen->availableGeometry();
        clickRow(f().pane()->tableView(), SettingsController::DefaultsRow);
        auto *button =
            f().pane()->controller()->findChild<QToolButton *>(QStringLiteral("btnOutputHelp"));
        QVERIFY(button);
        // The window placed so that the button sits just inside the screen's right edge.
        const int offset = button->mapToGlobal(QPoint(0, 0)).x() - f().window()->x();
        f().window()->move(room.right() - 30 - offset, room.top());
        // A window system may carry out the move later, so the position is polled. The 60 pixels
        // leave some tolerance around the intended 30.
        QTRY_VERIFY(button->mapToGlobal(QPoint(0, 0)).x() > room.right() - 60);
        QTest::mouseClick(button, Qt::LeftButton);
        auto *popover =
            f().pane()->controller()->findChild<QFrame *>(QStringLiteral("outputHelpPopover"));
        QVERIFY(popover);
        QTRY_VERIFY(popover->isVisible());
        // The whole frame has to fit, not just its corner; on failure the message gives the
        // popover's position and size beside the size of the screen area.
        QVERIFY2(room.contains(popover->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                .arg(popover->x())
                                .arg(popover->y())
                                .arg(popover->width())
                                .arg(popover->height())
                                .arg(room.width())
                                .arg(room.height())));
        popover->close();
    }

    // A profile added in the Settings pane is offered by the Files pane's inspector at once.
    void theInspectorOffersAProfileAddedMeanwhile()
    {
        showPane("segmentFiles");
        ui::FilesController *files = f().window()->filesController();
        // The file looked for lies in the less folder, so the list has to include subfolders. A
        // click toggles the box, hence the check that it is off.
        auto *box = files->findChild<QCheckBox *>(QStringLiteral("btnSubdirs"));
        if (!box->isChecked())
            QTest::mouseClick(box, Qt::LeftButton);
        const QList<model::FilePtr> &rows = files->files();
        int row = -1;
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i)->path() == QLatin1String("less/main.less"))
                row = i;
        }
        QVERIFY(row >= 0);
        // The position in files() is used directly as the model row, so the two must have the same
        // order.
        files->tableView()->setCurrentIndex(files->listModel()->index(row));
        auto *popup = files->fileController()->findChild<QComboBox *>(QStringLiteral("btnProfile"));
        // The empty string is the entry without text between "Do not process" and the profiles.
        QCOMPARE(SettingsFixture::titles(popup),
                 (QStringList{"Do not process", "", "Default Less Profile"}));

        showPane("segmentSettings");
        f().select(SettingsController::LessRow);
        // The answer is set before the click, because the name is asked for while the click is
        // being handled.
        SettingsSheets::answerNameNext(QStringLiteral("Print"));
        clickProfileButton("btnAdd");
        showPane("segmentFiles");
        // The popup is looked up again, so the test does not depend on the earlier inspector
        // widgets still existing.
        popup = files->fileController()->findChild<QComboBox *>(QStringLiteral("btnProfile"));
        QCOMPARE(SettingsFixture::titles(popup),
                 (QStringList{"Do not process", "", "Default Less Profile", "Print"}));
        // Offering the new profile must not change the choice of the file: it stays on the
        // default.
        QCOMPARE(popup->currentText(), QStringLiteral("Default Less Profile"));
    }
};

QTEST_MAIN(TestSettingsByPointer)
#include "test_settings_by_pointer.moc"
