/*
 * Checks how the project list shows its rows, which drops it takes and where a dropped item lands.
 * Each test starts with an empty list, and most fill it with makeList() and compare the text from
 * shown(). Drops are tried at two levels: by calling the model with a row and a parent, and by
 * sending drag events to the viewport, where the view turns a position into that target. Folders
 * can be added in the background, so tests wait for that work before comparing. The last tests
 * look at colours and drawn pixels.
 */
#include "ui/check_box_pixels.h"
#include "ui/desktop_fixture.h"

#include "store/group.h"
#include "store/project_record.h"
#include "ui/common/desktop_palette.h"
#include "ui/projects/project_row_delegate.h"
#include "ui/projects/table_row_view.h"

#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

using namespace mirevale;
using ui::ProjectListModel;
using ui::testing::DesktopFixture;

namespace {

// Builds what a file manager puts on a drag: local paths as file URLs. The caller owns the result,
// and the tests hold it in a unique_ptr.
QMimeData *uriList(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

// Walks the model's rows and prints each project's own order after its name, so "Work:a@0,c@1,b@2"
// proves both the row sequence and the numbering. A move that shifted rows without renumbering
// would show here.
QStringList shown(ProjectListModel *model)
{
    QStringList lines;
    for (int g = 0; g < model->rowCount(); ++g) {
        const QModelIndex group = model->index(g, 0);
        QStringList entries;
        for (int p = 0; p < model->rowCount(group); ++p) {
            store::Project *project = model->projectForIndex(model->index(p, 0, group));
            entries.append(project->name() + QLatin1Char('@') + QString::number(project->order()));
        }
        lines.append(group.data().toString() + QLatin1Char(':') + entries.join(QLatin1Char(',')));
    }
    return lines;
}

} // namespace

// Covers the model, the view and the row painting together on one fixture per test. Helpers find
// items by name, so names must be unique within a test.
class TestProjectOutline : public QObject {
    Q_OBJECT

    std::unique_ptr<DesktopFixture> m_fixture;
    DesktopFixture &f() { return *m_fixture; }
    ProjectListModel *model() { return f().model(); }

    // Two groups: Work (a, b, c) and Home (d).
    void makeList()
    {
        store::Group *work = f().list().addGroup(QStringLiteral("Work"));
        store::Group *home = f().list().addGroup(QStringLiteral("Home"));
        // Ends an edit still pending in the view after the groups are added, so that it cannot
        // interfere with the rows the test is about to check.
        f().view()->commitPendingEdit();
        for (const char *name : {"a", "b", "c"})
            f().addProject(QLatin1String(name), work);
        f().addProject(QStringLiteral("d"), home);
    }

    // Gets the data from the model itself, so a drop is tested with what a real drag of that row
    // carries. The caller owns it. Projects are searched before groups, and an unknown name gives
    // null, which drops() catches before use.
    QMimeData *dragOf(const QString &name)
    {
        for (store::Project *project : f().list().projects()) {
            if (project->name() == name)
                return model()->mimeData({model()->indexForItem(project)});
        }
        for (store::Group *group : f().list().groups()) {
            if (group->name() == name)
                return model()->mimeData({model()->indexForItem(group)});
        }
        return nullptr;
    }

    // Searches in list order and returns an invalid index when nothing matches. As a drop parent
    // an invalid index means the top level, so a misspelt name would test a different target
    // without failing here.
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

private Q_SLOTS:
    // Leaves the list empty on purpose: the tests for the first dropped folder need it so, and the
    // others call makeList() themselves.
    void init()
    {
        m_fixture = std::make_unique<DesktopFixture>();
        f().start();
    }
    void cleanup() { m_fixture.reset(); }

    // Groups and projects differ in three ways that the view depends on: the row height, whether
    // there are children, and whether there is a check box.
    void rowsAndTheirHeights()
    {
        makeList();
        QCOMPARE(shown(model()), (QStringList{"Work:a@0,b@1,c@2", "Home:d@0"}));
        const QModelIndex work = itemNamed(QStringLiteral("Work"));
        const QModelIndex a = itemNamed(QStringLiteral("a"));
        QCOMPARE(f().view()->visualRect(work).height(), ui::ProjectRowDelegate::GroupRowHeight);
        QCOMPARE(f().view()->visualRect(a).height(), ui::ProjectRowDelegate::ProjectRowHeight);
        QVERIFY(model()->hasChildren(work));
        QVERIFY(!model()->hasChildren(a));
        QCOMPARE(a.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QVERIFY(model()->flags(a) & Qt::ItemIsUserCheckable);
        QVERIFY(!(model()->flags(work) & Qt::ItemIsUserCheckable));
    }

    void theCheckBoxEnablesAndDisables()
    {
        makeList();
        const QModelIndex a = itemNamed(QStringLiteral("a"));
        QStyleOptionViewItem option;
        option.initFrom(f().view()->viewport());
        option.rect = f().view()->visualRect(a);
        // Without this feature the style lays the row out with no check box, and there would be no
        // usable rectangle to click.
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = f().view()->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator,
                                                              &option, f().view());
        QTest::mouseClick(f().view()->viewport(), Qt::LeftButton, {}, box.center());
        // The index is looked up again instead of reusing the one taken before the click, which
        // may have changed the model.
        store::Project *project = model()->projectForIndex(itemNamed(QStringLiteral("a")));
        QVERIFY(!project->enabled());
        // The stream keeps running for a disabled project.
        QVERIFY(f().delegate().watch().watcher(f().list().modelProject(project)));
        // Turns the project on again through the model's check state, the same role an item view
        // writes when its box is clicked.
        QVERIFY(model()->setData(itemNamed(QStringLiteral("a")), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(project->enabled());
    }

    // With row -1 the drop is on the parent item itself; any other row is the gap before that
    // child, counted while the dragged item is still in its old place. Refused rows expect the
    // unchanged list.
    void drops_data()
    {
        QTest::addColumn<QString>("dragged"); // a list item, or "folder", "folders", "file"
        QTest::addColumn<QString>("onto");    // an item, or "" for the top level
        QTest::addColumn<int>("row");         // -1: onto the item itself
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("after");

        const QStringList unchanged{"Work:a@0,b@1,c@2", "Home:d@0"};
        QTest::newRow("group onto a group lands before it")
            << "Home"
            << "Work" << -1 << true << QStringList{"Home:d@0", "Work:a@0,b@1,c@2"};
        // A group cannot be nested, so the row inside Work is ignored and Home goes before Work,
        // just as when it is dropped on Work's own row.
        QTest::newRow("group into a group lands before it")
            << "Home"
            << "Work" << 1 << true << QStringList{"Home:d@0", "Work:a@0,b@1,c@2"};
        QTest::newRow("group onto the empty area lands last")
            << "Work"
            << "" << -1 << true << QStringList{"Home:d@0", "Work:a@0,b@1,c@2"};
        QTest::newRow("group between top-level rows")
            << "Home"
            << "" << 0 << true << QStringList{"Home:d@0", "Work:a@0,b@1,c@2"};
        QTest::newRow("group onto a project") << "Home"
                                              << "a" << -1 << false << unchanged;
        // Row 2 is the gap between b and c. Once a leaves row 0 that gap moves up by one, so a
        // ends at 1 and not at 2.
        QTest::newRow("project down by one")
            << "a"
            << "Work" << 2 << true << QStringList{"Work:b@0,a@1,c@2", "Home:d@0"};
        // Moving up needs no such correction: c goes into the gap before b at row 1, and b shifts
        // to 2.
        QTest::newRow("project up by one")
            << "c"
            << "Work" << 1 << true << QStringList{"Work:a@0,c@1,b@2", "Home:d@0"};
        QTest::newRow("project onto another group goes first")
            << "c"
            << "Home" << -1 << true << QStringList{"Work:a@0,b@1", "Home:c@0,d@1"};
        // Home has only d at 0, so row 1 is the gap after its last project, and a is added at the
        // end.
        QTest::newRow("project between another group's projects")
            << "a"
            << "Home" << 1 << true << QStringList{"Work:b@0,c@1", "Home:d@0,a@1"};
        QTest::newRow("project onto a project") << "a"
                                                << "b" << -1 << false << unchanged;
        QTest::newRow("project onto the top level") << "a"
                                                    << "" << -1 << false << unchanged;
        QTest::newRow("folder onto a group goes first")
            << "folder"
            << "Home" << -1 << true << QStringList{"Work:a@0,b@1,c@2", "Home:new@0,d@1"};
        QTest::newRow("folder between projects")
            << "folder"
            << "Work" << 1 << true << QStringList{"Work:a@0,new@1,b@2,c@3", "Home:d@0"};
        QTest::newRow("folder onto a project") << "folder"
                                               << "a" << -1 << false << unchanged;
        // Refused because a project needs a group and this target names none. The same drop is
        // taken when the list has no groups, as tested further down.
        QTest::newRow("folder below the groups") << "folder"
                                                 << "" << -1 << false << unchanged;
        // One project is made per drop, so two folders are refused as a whole and neither is
        // added.
        QTest::newRow("two folders") << "folders"
                                     << "Home" << -1 << false << unchanged;
        QTest::newRow("a file") << "file"
                                << "Home" << -1 << false << unchanged;
    }

    void drops()
    {
        QFETCH(QString, dragged);
        QFETCH(QString, onto);
        QFETCH(int, row);
        QFETCH(bool, accepted);
        QFETCH(QStringList, after);
        makeList();
        // Owns the data through both model calls, whichever helper made it.
        std::unique_ptr<QMimeData> data;
        if (dragged == QLatin1String("folder"))
            data.reset(uriList({f().folder(QStringLiteral("new"))}));
        else if (dragged == QLatin1String("folders"))
            data.reset(
                uriList({f().folder(QStringLiteral("new")), f().folder(QStringLiteral("x"))}));
        else if (dragged == QLatin1String("file"))
            data.reset(uriList({f().file(QStringLiteral("page.html"))}));
        else
            data.reset(dragOf(dragged));
        // A misspelt item name in the table gives null data and stops the row here.
        QVERIFY(data);
        const QModelIndex parent = onto.isEmpty() ? QModelIndex() : itemNamed(onto);
        // Asking and dropping must agree: a target shown as allowed has to take the drop, and a
        // refused one must return false and leave the list as it was.
        QCOMPARE(model()->canDropMimeData(data.get(), Qt::MoveAction, row, 0, parent), accepted);
        QCOMPARE(model()->dropMimeData(data.get(), Qt::MoveAction, row, 0, parent), accepted);
        // Adding a folder can go on after dropMimeData() has returned, so the rows are compared
        // only when that work is done.
        f().delegate().waitForBackgroundWork();
        QCOMPARE(shown(model()), after);
    }

    // With no group to aim at, a folder dropped on the top level makes a group called "Projects"
    // and goes into it.
    void aFolderDroppedOnAnEmptyListMakesTheGroup()
    {
        std::unique_ptr<QMimeData> data(uriList({f().folder(QStringLiteral("site"))}));
        QVERIFY(model()->canDropMimeData(data.get(), Qt::CopyAction, -1, 0, {}));
        QVERIFY(model()->dropMimeData(data.get(), Qt::CopyAction, -1, 0, {}));
        f().delegate().waitForBackgroundWork();
        QCOMPARE(shown(model()), QStringList{"Projects:site@0"});
        // The new group must be open, or the project just dropped would be hidden inside it.
        QVERIFY(f().view()->isExpanded(model()->index(0, 0)));
        QVERIFY(!f().window()->txtEmpty()->isVisible());
    }

    // What a file manager's drop does to the view itself: its positions become the list's
    // drop targets.
    bool dropOnView(QMimeData *data, const QPoint &at,
                    Qt::DropActions offered = Qt::CopyAction | Qt::LinkAction)
    {
        // Drag events go to the viewport and not the view, because an item view receives them
        // there and positions are in its coordinates.
        QWidget *viewport = f().view()->viewport();
        QDragEnterEvent enter(at, offered, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport, &enter);
        // Stops at the first refusal, as a desktop does not deliver a drop to a target that has
        // refused the drag. A false result can therefore come from any of the three events.
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at, offered, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport, &move);
        if (!move.isAccepted())
            return false;
        QDropEvent drop(QPointF(at), offered, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport, &drop);
        // Waits here so that callers can compare the rows as soon as the function returns.
        f().delegate().waitForBackgroundWork();
        return drop.isAccepted();
    }

    void foldersDroppedOnTheView()
    {
        std::unique_ptr<QMimeData> data(uriList({f().folder(QStringLiteral("site"))}));
        // The list is still empty, so this point hits no row and the drop goes to the top level.
        QVERIFY(dropOnView(data.get(), QPoint(100, 200)));
        QCOMPARE(shown(model()), QStringList{"Projects:site@0"});

        // Onto the middle of a group row: first in that group.
        const QRect group = f().view()->visualRect(model()->index(0, 0));
        // Replacing the data frees the previous drag's object, which is no longer needed once its
        // drop has returned.
        data.reset(uriList({f().folder(QStringLiteral("blog"))}));
        QVERIFY(dropOnView(data.get(), group.center()));
        QCOMPARE(shown(model()), QStringList{"Projects:blog@0,site@1"});

        // Below the groups, once there are some: refused.
        data.reset(uriList({f().folder(QStringLiteral("docs"))}));
        // Five pixels above the bottom edge is well below the two rows, so it hits empty space
        // even though the list now has a group.
        QVERIFY(!dropOnView(data.get(), QPoint(100, f().view()->viewport()->height() - 5)));
        QCOMPARE(shown(model()), QStringList{"Projects:blog@0,site@1"});
    }

    void rowsDraggedWithinTheView()
    {
        makeList();
        // A project dropped onto the middle of another group's row goes first in it.
        std::unique_ptr<QMimeData> data(dragOf(QStringLiteral("c")));
        const QRect home = f().view()->visualRect(itemNamed(QStringLiteral("Home")));
        // The list's own rows are offered as a move, unlike the copy or link a file manager offers
        // by default.
        QVERIFY(dropOnView(data.get(), home.center(), Qt::MoveAction));
        QCOMPARE(shown(model()), (QStringList{"Work:a@0,b@1", "Home:c@0,d@1"}));
        // A group dropped onto a project row is refused.
        data.reset(dragOf(QStringLiteral("Home")));
        const QRect a = f().view()->visualRect(itemNamed(QStringLiteral("a")));
        // The middle of the row means onto the project itself, where a group has no place to go.
        // Both groups must keep the rows left by the first drop.
        QVERIFY(!dropOnView(data.get(), a.center(), Qt::MoveAction));
        QCOMPARE(shown(model()), (QStringList{"Work:a@0,b@1", "Home:c@0,d@1"}));
    }

    void dragsCarryTheUuid()
    {
        makeList();
        store::Project *a = model()->projectForIndex(itemNamed(QStringLiteral("a")));
        std::unique_ptr<QMimeData> data(dragOf(QStringLiteral("a")));
        // A dragged project is identified by its uuid as UTF-8 text, so a drop finds it by
        // identity and not by a row number or a name.
        QCOMPARE(QString::fromUtf8(data->data(QLatin1String(ProjectListModel::ProjectMimeType))),
                 a->uuid());
        data.reset(dragOf(QStringLiteral("Work")));
        QVERIFY(data->hasFormat(QLatin1String(ProjectListModel::GroupMimeType)));
        // Only one item at a time.
        QVERIFY(
            !model()->mimeData({itemNamed(QStringLiteral("a")), itemNamed(QStringLiteral("b"))}));
    }

    // The style draws an unchecked box in a dark palette barely apart from its row: it has
    // a border in the text colour, checked or not.
    void checkBoxesShowInTheDarkPalette()
    {
        makeList();
        store::Project *a = model()->projectForIndex(itemNamed(QStringLiteral("a")));
        // Disabling a gives one unchecked box, while b stays checked, so the loop covers both
        // states.
        QVERIFY(f().list().setProjectEnabled(a, false));
        f().view()->setPalette(ui::DesktopPalette::dark());
        for (const char *name : {"a", "b"}) {
            const int lightest =
                ui::testing::lightestCheckBoxEdge(f().view(), itemNamed(QLatin1String(name)));
            // The limit separates a border in the light text colour from one that fades into the
            // dark row. The measured value is printed when the check fails.
            QVERIFY2(lightest > 120, qPrintable(QString::number(lightest)));
        }
    }

    // Checks the three shades first as numbers and then as pixels, so a failure tells a wrong
    // colour from wrong painting.
    void rowDrawingFollowsThePalette()
    {
        QPalette light;
        light.setColor(QPalette::Window, QColor(239, 239, 239));
        light.setColor(QPalette::Base, Qt::white);
        const ui::TableRowView::Colors lightShades = ui::TableRowView::colors(light);
        QCOMPARE(lightShades.top, QColor::fromRgbF(0.98f, 0.98f, 0.98f));
        QCOMPARE(lightShades.bottom, QColor::fromRgbF(0.90f, 0.90f, 0.90f));
        QCOMPARE(lightShades.line, QColor::fromRgbF(0.80f, 0.80f, 0.80f));

        QPalette dark;
        dark.setColor(QPalette::Window, QColor(40, 40, 40));
        dark.setColor(QPalette::Base, QColor(30, 30, 30));
        dark.setColor(QPalette::Text, QColor(230, 230, 230));
        const ui::TableRowView::Colors darkShades = ui::TableRowView::colors(dark);
        // In a dark palette the shades get lighter from top to bottom to line, the reverse of the
        // light palette, where the top is the lightest.
        QVERIFY(darkShades.top.lightness() < 80);
        QVERIFY(darkShades.top.lightness() < darkShades.bottom.lightness());
        QVERIFY(darkShades.bottom.lightness() < darkShades.line.lightness());

        // Drawn: top, bottom and the line in the last pixel row; nothing when selected.
        QImage image(40, 44, QImage::Format_RGB32);
        // Red marks pixels that were never painted. Its red part is 255, outside both 250±2 and
        // 230±3, so an untouched pixel cannot pass the checks below.
        image.fill(Qt::red);
        {
            // The painter lives in its own block so that painting has ended before the pixels are
            // read.
            QPainter painter(&image);
            ui::TableRowView::draw(painter, image.rect(), light, false);
        }
        // 0.98 of 255 is about 250. The small tolerance allows for rounding and for the gradient
        // having moved slightly by the sampled row.
        QVERIFY(qAbs(QColor(image.pixel(5, 0)).red() - 250) <= 2);
        // The image is 44 pixels high, so row 42 is the last of the gradient, close to 0.90 of 255
        // or 230, and row 43 holds the line.
        QVERIFY(qAbs(QColor(image.pixel(5, 42)).red() - 230) <= 3);
        QCOMPARE(QColor(image.pixel(5, 43)), lightShades.line);
        image.fill(Qt::red);
        {
            QPainter painter(&image);
            ui::TableRowView::draw(painter, image.rect(), light, true);
        }
        // For a selected row draw() must leave the background alone, so the red fill is still
        // there in the middle of the row.
        QCOMPARE(QColor(image.pixel(5, 20)), QColor(Qt::red));
    }
};

QTEST_MAIN(TestProjectOutline)
#include "test_project_outline.moc"
