// The Files pane driven as a user drives it: clicks and double clicks on rows, a row dragged
// by the mouse into a script's imports, drops between and onto import rows, and the folder
// box the pane first opens with.
#include "helpers/files_fixture.h"

#include "model/file_record.h"
#include "ui/common/file_dialog.h"
#include "ui/panes/files/file_cell_view.h"
#include "ui/panes/files/file_drag.h"
#include "ui/panes/files/files_script_controller.h"
#include "ui/panes/files/import_list_model.h"

#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QDropEvent>
#include <QJsonArray>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>

using namespace mirevale;
using ui::FileListModel;
using ui::testing::FilesFixture;

class TestFilesPointer : public QObject {
    Q_OBJECT

    std::unique_ptr<FilesFixture> m_fixture;
    FilesFixture &f() { return *m_fixture; }

    ui::FileTableView *table() { return f().pane()->tableView(); }
    QRect rowRect(const QString &path)
    {
        return table()->visualRect(f().pane()->listModel()->index(f().row(path)));
    }
    // A point on the row's output text, where the arrow's path is drawn.
    QPoint onOutput(const QString &path)
    {
        QStyleOptionViewItem option;
        option.initFrom(table());
        option.rect = rowRect(path);
        const QRect text = table()->cellView()->outputTextRect(
            option, f().pane()->listModel()->index(f().row(path)));
        return QPoint(text.left() + 8, text.center().y());
    }
    // The open editor (closed ones linger hidden until deleted).
    ui::OutputPathTextField *field()
    {
        for (auto *each : table()->findChildren<ui::OutputPathTextField *>()) {
            if (each->isVisible())
                return each;
        }
        return nullptr;
    }
    bool editing() { return field() != nullptr; }
    QString selected()
    {
        const model::FilePtr file = f().pane()->listModel()->file(
            table()->selectionModel()->selectedIndexes().value(0).row());
        return file ? file->path() : QString();
    }
    QStringList storedImports(const QString &path)
    {
        QStringList imports;
        for (const QJsonValue &value : f().entry(path).value("imports").toArray())
            imports.append(value.toString());
        return imports;
    }

    // What a drop does to the view's viewport, as the desktop's drag delivers it.
    static bool dropOn(QListView *view, QMimeData *data, const QPoint &at)
    {
        QWidget *viewport = view->viewport();
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport, &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport, &move);
        if (!move.isAccepted()) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(viewport, &leave);
            return false;
        }
        QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport, &drop);
        return drop.isAccepted();
    }

    // Presses the row and moves the mouse past the drag distance: the view's own drag.
    std::unique_ptr<QMimeData> dragRow(const QString &path)
    {
        const QPoint from = rowRect(path).center();
        QTest::mousePress(table()->viewport(), Qt::LeftButton, {}, from);
        const QPoint to = from + QPoint(QApplication::startDragDistance() * 2, 4);
        QTest::mouseMove(table()->viewport(), from + QPoint(1, 1));
        QTest::mouseMove(table()->viewport(), to);
        QTest::mouseRelease(table()->viewport(), Qt::LeftButton, {}, to);
        auto *drag = table()->findChild<QDrag *>();
        if (!drag || !drag->mimeData())
            return {};
        // The view's drag ended at once offscreen; its data is what a drop would receive.
        auto copy = std::make_unique<QMimeData>();
        for (const QString &format : drag->mimeData()->formats())
            copy->setData(format, drag->mimeData()->data(format));
        delete drag;
        return copy;
    }

private Q_SLOTS:
    void init() { m_fixture = std::make_unique<FilesFixture>(); }
    void cleanup() { m_fixture.reset(); }

    void aClickSelectsAndNeverPinsTheOutput_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("root script") << "root.js";
        QTest::newRow("less") << "less/site.less";
        QTest::newRow("coffee") << "coffee/greeting.coffee";
    }
    void aClickSelectsAndNeverPinsTheOutput()
    {
        QFETCH(QString, path);
        f().write(QStringLiteral("root.js"), "var a = 1;\n");
        f().write(QStringLiteral("less/site.less"), "a { b: c; }\n");
        f().write(QStringLiteral("coffee/greeting.coffee"), "x = 1\n");
        f().write(QStringLiteral("main.css"), "a{}\n");
        f().open();
        f().includeSubfolders();
        const QString other = QStringLiteral("main.css");
        f().selectRow(other);
        const QString computed = f().file(path)->outputPath().value_or(QString());
        QVERIFY(!computed.isEmpty());

        // On its output text, then elsewhere: selected, nothing edited or written.
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, onOutput(path));
        QCOMPARE(selected(), path);
        QVERIFY(!editing());
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, rowRect(other).center());
        f().wait();
        QVERIFY(!f().entry(path).contains("isUserOutput"));
        QCOMPARE(rowData(path, FileListModel::ArrowRole).toString(),
                 QStringLiteral("arrow-inactive"));

        // Beside the output text, on the selected row: no editor either.
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, rowRect(path).center());
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
                          QPoint(rowRect(path).right() - 4, rowRect(path).center().y()));
        QVERIFY(!editing());

        // On the selected row's output text: the editor; left as it is, nothing is written.
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, onOutput(path));
        QVERIFY(editing());
        QVERIFY(field());
        QCOMPARE(field()->text(), computed);
        QTest::keyClick(field(), Qt::Key_Return);
        QTRY_VERIFY(!editing());
        f().wait();
        QVERIFY(!f().entry(path).contains("isUserOutput"));
        QCOMPARE(rowData(path, FileListModel::ArrowRole).toString(),
                 QStringLiteral("arrow-inactive"));

        // A double click on another row's output text edits it; elsewhere it opens the file.
        QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, onOutput(path));
        QVERIFY(editing());
        QTest::keyClick(field(), Qt::Key_Escape);
        QTRY_VERIFY(!editing());
        QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {},
                           QPoint(rowRect(other).left() + 30, rowRect(other).center().y()));
        QVERIFY(!editing());
        QCOMPARE(ui::Workspace::takeRequests(), QStringList{"open " + f().path(other)});
        QVERIFY(!f().entry(path).contains("isUserOutput"));
    }

    // A row pressed and dragged by the mouse into the selected script's imports: the
    // inspector stays that script's while the drag is under way.
    void aRowDraggedIntoTheImports()
    {
        f().write({"js/main.js", "js/c.js", "js/d.js", "js/c.out.js"});
        f().open();
        f().includeSubfolders();
        const QString main = QStringLiteral("js/main.js");
        f().selectRow(main);
        auto *inspector = qobject_cast<ui::FilesScriptController *>(f().pane()->fileController());
        QVERIFY(inspector);

        const std::unique_ptr<QMimeData> c = dragRow(QStringLiteral("js/c.js"));
        QVERIFY2(c, "the view started no drag");
        QCOMPARE(ui::FileDrag::paths(c.get()), QStringList{f().path("js/c.js")});
        QCOMPARE(selected(), main);
        QCOMPARE(f().pane()->fileController(), inspector);

        auto *imports = inspector->findChild<QListView *>(QStringLiteral("tblImports"));
        QVERIFY(imports);
        QVERIFY(dropOn(imports, c.get(), QPoint(20, 10)));
        f().wait();
        QCOMPARE(storedImports(main), QStringList{"js/c.js"});
        QCOMPARE(inspector->importsModel()->paths(), QStringList{"js/c.js"});

        // A release without moving selects the row, and its inspector follows.
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, rowRect("js/d.js").center());
        QCOMPARE(selected(), QStringLiteral("js/d.js"));
        QVERIFY(f().pane()->fileController() != inspector);
    }

    // Onto the middle of an import row: refused, not snapped to a gap; onto its edges: before
    // or after it.
    void aDropOntoAnImportRowsMiddleIsRefused()
    {
        f().write({"js/main.js", "js/c.js", "js/d.js", "js/e.js"});
        f().prepare([](model::Settings &settings) {
            settings.fileAtPath(QStringLiteral("js/main.js"))
                ->setImports({QStringLiteral("js/c.js")});
            return true;
        });
        f().open();
        f().includeSubfolders();
        const QString main = QStringLiteral("js/main.js");
        f().selectRow(main);
        auto *inspector = qobject_cast<ui::FilesScriptController *>(f().pane()->fileController());
        QVERIFY(inspector);
        auto *imports = inspector->findChild<QListView *>(QStringLiteral("tblImports"));
        const QRect row = imports->visualRect(inspector->importsModel()->index(0));
        std::unique_ptr<QMimeData> d(ui::FileDrag::mimeData({f().path("js/d.js")}));
        QVERIFY(!dropOn(imports, d.get(), row.center()));
        f().wait();
        QCOMPARE(storedImports(main), QStringList{"js/c.js"});
        QVERIFY(dropOn(imports, d.get(), QPoint(row.center().x(), row.top() + 1)));
        f().wait();
        QCOMPARE(storedImports(main), (QStringList{"js/d.js", "js/c.js"}));
        std::unique_ptr<QMimeData> e(ui::FileDrag::mimeData({f().path("js/e.js")}));
        const QRect second = imports->visualRect(inspector->importsModel()->index(1));
        QVERIFY(dropOn(imports, e.get(), QPoint(second.center().x(), second.bottom() - 1)));
        f().wait();
        QCOMPARE(storedImports(main), (QStringList{"js/d.js", "js/c.js", "js/e.js"}));
    }

    // An import added and removed again: the file its output names stays an output (built,
    // a stale one, while nothing writes it), in the settings the pane takes over from the edit.
    void outputFlagsFollowAnImportRemoved()
    {
        f().write({"js/main.js", "js/c.js", "js/c.out.js"});
        f().open();
        f().includeSubfolders();
        const QString output = QStringLiteral("js/c.out.js");
        QVERIFY(rowData(output, FileListModel::IgnoredRole).toBool());
        f().selectRow(QStringLiteral("js/main.js"));
        auto *inspector = qobject_cast<ui::FilesScriptController *>(f().pane()->fileController());
        auto *imports = inspector->findChild<QListView *>(QStringLiteral("tblImports"));
        ui::FileDialog::answerNext(f().path(QStringLiteral("js/c.js")));
        QTest::mouseClick(inspector->findChild<QToolButton *>(QStringLiteral("segment+")),
                          Qt::LeftButton);
        f().wait();
        QVERIFY(rowData(output, FileListModel::IgnoredRole).toBool());
        QVERIFY(f().file(output)->isBuilt());
        QCOMPARE(storedImports(QStringLiteral("js/main.js")), QStringList{"js/c.js"});

        QTest::mouseClick(imports->viewport(), Qt::LeftButton, {},
                          imports->visualRect(inspector->importsModel()->index(0)).center());
        QTest::mouseClick(inspector->findChild<QToolButton *>(QStringLiteral("segment−")),
                          Qt::LeftButton);
        f().wait();
        QVERIFY(storedImports(QStringLiteral("js/main.js")).isEmpty());
        QVERIFY(f().file(output)->isOutput());
        QVERIFY(!f().file(output)->isBuilt());
        QVERIFY(rowData(output, FileListModel::IgnoredRole).toBool());
        QVERIFY(!rowData(output, FileListModel::OutputShownRole).toBool());
        f().selectRow(output);
        auto *locked = f().pane()->fileController();
        QVERIFY(locked);
        QVERIFY(!locked->findChild<QPushButton *>(QStringLiteral("btnProcess"))->isEnabled());
    }

    void subfoldersWhenTheRootHoldsNoFile_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("included");
        QTest::newRow("nothing at the root") << QStringList{"less/site.less", "js/a.js"} << true;
        QTest::newRow("a file at the root")
            << QStringList{"main.css", "less/site.less", "js/a.js"} << false;
    }
    void subfoldersWhenTheRootHoldsNoFile()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, included);
        f().write(files);
        f().open();
        auto *box = f().pane()->findChild<QCheckBox *>(QStringLiteral("btnSubdirs"));
        QCOMPARE(box->isChecked(), included);
        QCOMPARE(f().rows().size(), included ? files.size() : 1);
        QVERIFY(!f().record()->hasShowSubdirs());

        // Once changed it is the user's choice, kept as chosen.
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(f().record()->hasShowSubdirs());
        QCOMPARE(f().record()->showSubdirs(), !included);
        QCOMPARE(f().rows().size(), included ? 0 : files.size());
    }

private:
    QVariant rowData(const QString &path, int role)
    {
        return f().pane()->listModel()->index(f().row(path)).data(role);
    }
};

QTEST_MAIN(TestFilesPointer)
#include "test_files_pointer.moc"
