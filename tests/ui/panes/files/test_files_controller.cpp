// The Files pane in a real window over a real store and settings file: the folder tree, the
// filtered list, the rows' outputs, the output location panel, the context menu, drags, and
// edits racing a rescan.
#include "helpers/files_fixture.h"

#include "model/file_record.h"
#include "ui/common/file_dialog.h"
#include "ui/common/message_box.h"
#include "ui/panes/files/file_cell_view.h"
#include "ui/panes/files/file_drag.h"
#include "ui/panes/files/files_script_controller.h"
#include "ui/panes/files/files_style_controller.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSemaphore>
#include <QToolButton>

#include <thread>

using namespace mirevale;
using ui::FileListModel;
using ui::FilesController;
using ui::testing::FilesFixture;

namespace {

// The tree as text: "/[css[vendor],js]".
QString treeText(const ui::DirectoryNode *node)
{
    // Only the root has no parent, so it alone prints as "/"; other nodes print the last segment
    // of their path, "a/b/d" giving "d".
    QString text = node->parent ? node->path.section(QLatin1Char('/'), -1) : QStringLiteral("/");
    // A leaf prints as its bare name, without brackets. Children keep the order the tree holds
    // them in and are not sorted here, so a wrong order in the tree shows up as different text.
    if (!node->children.empty()) {
        QStringList children;
        for (const auto &child : node->children)
            children.append(treeText(child.get()));
        text += QLatin1Char('[') + children.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    return text;
}

// The paths are picked to tell the filters apart. "css" and "CSS" differ only in case, as do "app"
// in js/app.js and "App" in templates/App.jinja. The single root file, main.css, also means the
// pane opens with the subfolders box off, which the tests that click that box rely on.
const QStringList FilterProject = {
    QStringLiteral("main.css"),
    QStringLiteral("css/a.less"),
    QStringLiteral("css/b.scss"),
    QStringLiteral("css/_partial.scss"),
    QStringLiteral("css/sub/c.styl"),
    QStringLiteral("CSS/d.sass"),
    QStringLiteral("js/app.js"),
    QStringLiteral("js/lib/util.js"),
    QStringLiteral("js/x.coffee"),
    QStringLiteral("templates/page.jinja"),
    QStringLiteral("templates/App.jinja"),
};

} // namespace

class TestFilesController : public QObject {
    Q_OBJECT

    std::unique_ptr<FilesFixture> m_fixture;
    // Valid only between init() and cleanup(), which Qt Test runs around every test function and
    // around every data row of one.
    FilesFixture &f() { return *m_fixture; }

    // Finds a descendant of the pane by type and object name, at any depth. The result is null
    // when nothing matches, and callers use it unchecked, so the names passed must be the pane's
    // object names exactly.
    QToolButton *button(const char *name)
    {
        return f().pane()->findChild<QToolButton *>(QLatin1String(name));
    }
    QCheckBox *checkBox(const char *name)
    {
        return f().pane()->findChild<QCheckBox *>(QLatin1String(name));
    }
    QAction *menuItem(const char *name)
    {
        return f().pane()->findChild<QAction *>(QLatin1String(name));
    }
    // Looks the row up by path on every call instead of keeping an index, so a value can be read
    // again after an edit or a rescan has moved or reloaded the rows.
    QVariant rowData(const QString &path, int role)
    {
        return f().pane()->listModel()->index(f().row(path)).data(role);
    }

private Q_SLOTS:
    void init() { m_fixture = std::make_unique<FilesFixture>(); }
    // Destroys the fixture before the next one is built. Left to the assignment in init(), the new
    // fixture would be constructed while the old one, with its window and store, was still alive.
    void cleanup() { m_fixture.reset(); }

    void treeHoldsTheFoldersOfRecords_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("tree");
        QTest::newRow("root alone") << QStringList{"a.css", "b.less"} << "/";
        // Folders follow the order of the full file paths, not of their own names: "." sorts
        // before "/", so "a.b/x.css" comes before "a/y.css" although "a" alone sorts before "a.b".
        QTest::newRow("a.b before a") << QStringList{"a.b/x.css", "a/y.css"} << "/[a.b,a]";
        QTest::newRow("three levels") << QStringList{"x/y/z/f.less"} << "/[x[y[z]]]";
        // Only css/a.css gets a record here. The image, the text file and .keep get none, so img,
        // docs and css/empty do not appear in the tree.
        QTest::newRow("folders without records absent")
            << QStringList{"img/logo.png", "docs/readme.txt", "css/a.css", "css/empty/.keep"}
            << "/[css]";
        // The order files are written in does not count. By path they run a/p.js, a/q/x.js,
        // b/c/d.js, b/z.js, so "a" comes first even though b/z.js is written first.
        QTest::newRow("order of first occurrence")
            << QStringList{"b/z.js", "a/q/x.js", "a/p.js", "b/c/d.js"} << "/[a[q],b[c]]";
    }
    void treeHoldsTheFoldersOfRecords()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, tree);
        f().write(files);
        f().open();
        const ui::DirectoryNode *root = f().pane()->rootNode();
        QVERIFY(root);
        QCOMPARE(treeText(root), tree);
        QTreeView *view = f().pane()->outlineView();
        // The model has one top row, the root folder itself, with the other folders below it. An
        // empty path stands for that root, both in indexOfPath() and in the project's path filter.
        const QModelIndex rootIndex = f().pane()->treeModel()->index(0, 0);
        QCOMPARE(rootIndex.data().toString(), QStringLiteral("/"));
        // A project with files at its root only must not claim children, or the view would offer
        // to expand an empty root.
        QCOMPARE(f().pane()->treeModel()->hasChildren(rootIndex), tree != QLatin1String("/"));
        QVERIFY(view->isExpanded(rootIndex));
        QCOMPARE(f().project()->pathFilter(), QString());
    }

    void rebuildKeepsExpansionAndSelection()
    {
        f().write({"a/b/c.less", "a/b/d/e.less", "f/g.less", "root.less"});
        f().open();
        QTreeView *view = f().pane()->outlineView();
        ui::DirectoryTreeModel *tree = f().pane()->treeModel();
        // "a" and "a/b" are expanded while "f" is left collapsed as a control: a rebuild that
        // simply expanded everything would fail the check on "f" below.
        view->expand(tree->indexOfPath(QStringLiteral("a")));
        view->expand(tree->indexOfPath(QStringLiteral("a/b")));
        f().selectFolder(QStringLiteral("a/b/d"));
        QCOMPARE(f().project()->pathFilter(), QStringLiteral("a/b/d"));

        // The settings read anew from disk, as after a background rescan.
        f().pane()->updateWithSettings(model::Settings::create(f().project()->handle()));
        // Indexes are asked for again after the update, since one taken before a rebuild need not
        // point at the same folder afterwards. The paths are what carries over.
        QVERIFY(view->isExpanded(tree->indexOfPath(QString())));
        QVERIFY(view->isExpanded(tree->indexOfPath(QStringLiteral("a"))));
        QVERIFY(view->isExpanded(tree->indexOfPath(QStringLiteral("a/b"))));
        QVERIFY(!view->isExpanded(tree->indexOfPath(QStringLiteral("f"))));
        QCOMPARE(view->selectionModel()->selectedIndexes().value(0),
                 tree->indexOfPath(QStringLiteral("a/b/d")));
        QCOMPARE(f().project()->pathFilter(), QStringLiteral("a/b/d"));
        // The subfolders box is off because root.less lies at the root, so the list shows exactly
        // the files of a/b/d; a/b/c.less, one level up, stays out.
        QCOMPARE(f().rows(), QStringList{"a/b/d/e.less"});

        // The root selected is not remembered: it stays the root. A collapsed root hides
        // every expanded row, and comes back expanded alone.
        f().selectFolder(QString());
        view->collapse(tree->indexOfPath(QString()));
        f().pane()->updateWithSettings(model::Settings::create(f().project()->handle()));
        QCOMPARE(f().project()->pathFilter(), QString());
        QCOMPARE(f().rows(), QStringList{"root.less"});
        QVERIFY(view->isExpanded(tree->indexOfPath(QString())));
        QVERIFY(!view->isExpanded(tree->indexOfPath(QStringLiteral("a"))));
    }

    void listFollowsTheViewState_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("subdirs");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("hideIgnored");
        QTest::addColumn<QStringList>("rows");
        const QString all = QStringLiteral("btnAll");
        QTest::newRow("root without subfolders")
            << "" << false << "" << all << false << QStringList{"main.css"};
        // Rows are ordered by character code over the whole path: "CSS" comes before "css",
        // "_partial" before "a.less", and "App.jinja" before "page.jinja".
        QTest::newRow("root with subfolders")
            << "" << true << "" << all << false
            << QStringList{"CSS/d.sass",          "css/_partial.scss",   "css/a.less",
                           "css/b.scss",          "css/sub/c.styl",      "js/app.js",
                           "js/lib/util.js",      "js/x.coffee",         "main.css",
                           "templates/App.jinja", "templates/page.jinja"};
        // With subfolders the folder is a prefix matched without regard to case, so "css" also
        // brings in CSS/d.sass. The next row, without subfolders, compares the folder exactly and
        // loses both CSS/d.sass and css/sub/c.styl.
        QTest::newRow("folder prefix ignores case")
            << "css" << true << "" << all << false
            << QStringList{"CSS/d.sass", "css/_partial.scss", "css/a.less", "css/b.scss",
                           "css/sub/c.styl"};
        QTest::newRow("folder exactly")
            << "css" << false << "" << all << false
            << QStringList{"css/_partial.scss", "css/a.less", "css/b.scss"};
        // js/app.js must not match "App". The search runs over the path as written, unlike the
        // folder prefix above.
        QTest::newRow("search is case-sensitive")
            << "" << true << "App" << all << false << QStringList{"templates/App.jinja"};
        QTest::newRow("search within the folder")
            << "js" << true << "app" << all << false << QStringList{"js/app.js"};
        // main.css and css/_partial.scss are listed although they are ignored files: a category
        // selects by kind, and only the ignored box hides them.
        QTest::newRow("stylesheets with scss and styl")
            << "" << true << ""
            << "btnStyles" << false << QStringList{"CSS/d.sass", "css/_partial.scss", "css/a.less",
                                                   "css/b.scss", "css/sub/c.styl",    "main.css"};
        QTest::newRow("scripts") << "" << true << ""
                                 << "btnScripts" << false
                                 << QStringList{"js/app.js", "js/lib/util.js", "js/x.coffee"};
        QTest::newRow("templates") << "" << true << ""
                                   << "btnTemplates" << false
                                   << QStringList{"templates/App.jinja", "templates/page.jinja"};
        // A plain CSS file without a Sass profile and a Sass partial are ignored.
        QTest::newRow("ignored hidden")
            << "" << true << "" << all << true
            << QStringList{"CSS/d.sass",     "css/a.less",          "css/b.scss",
                           "css/sub/c.styl", "js/app.js",           "js/lib/util.js",
                           "js/x.coffee",    "templates/App.jinja", "templates/page.jinja"};
    }
    void listFollowsTheViewState()
    {
        QFETCH(QString, folder);
        QFETCH(bool, subdirs);
        QFETCH(QString, search);
        QFETCH(QString, category);
        QFETCH(bool, hideIgnored);
        QFETCH(QStringList, rows);
        f().write(FilterProject);
        f().open();
        if (subdirs)
            f().includeSubfolders();
        // A click toggles, so this hides the ignored files only if the box starts unchecked, which
        // checkBoxesAreSavedInTheStore verifies.
        if (hideIgnored)
            QTest::mouseClick(checkBox("btnIgnored"), Qt::LeftButton);
        f().selectFolder(folder);
        QTest::mouseClick(button(category.toLatin1().constData()), Qt::LeftButton);
        // Typing comes last and narrows the folder and category already chosen. An empty search
        // types nothing and leaves the field as it opened.
        QTest::keyClicks(f().window()->searchField(), search);
        QCOMPARE(f().rows(), rows);
        // The category buttons exclude each other: after the click the chosen one is checked and
        // the other three are not.
        for (const char *name : {"btnAll", "btnStyles", "btnScripts", "btnTemplates"})
            QCOMPARE(button(name)->isChecked(), category == QLatin1String(name));
    }

    void checkBoxesAreSavedInTheStore()
    {
        f().write(FilterProject);
        f().open();
        QVERIFY(!checkBox("btnIgnored")->isChecked());
        QTest::mouseClick(checkBox("btnIgnored"), Qt::LeftButton);
        QTest::mouseClick(checkBox("btnSubdirs"), Qt::LeftButton);
        QVERIFY(f().record()->hideIgnored());
        QVERIFY(f().record()->showSubdirs());
        // The clicks must save, not just set values: a change left pending in the context would
        // make hasChanges() true here.
        QVERIFY(!f().desktop().delegate().managedObjectContext()->hasChanges());
        // The category is not stored.
        QTest::mouseClick(button("btnScripts"), Qt::LeftButton);
        QVERIFY(!f().desktop().delegate().managedObjectContext()->hasChanges());
    }

    void selectionAndInspectorFollowTheList()
    {
        f().write(FilterProject);
        f().open();
        f().includeSubfolders();
        f().selectRow(QStringLiteral("js/x.coffee"));
        QVERIFY(qobject_cast<ui::FilesScriptController *>(f().pane()->fileController()));
        ui::FileInspector *inspector = f().pane()->fileController();
        // "x" occurs only in js/x.coffee, so the selected file moves from row 7 of the full list
        // to row 0. The selection has to follow the file, not the row number.
        QTest::keyClicks(f().window()->searchField(), QStringLiteral("x"));
        QCOMPARE(f().rows(), QStringList{"js/x.coffee"});
        QCOMPARE(f().pane()->tableView()->currentIndex().row(), 0);
        // Compares pointers, so an inspector rebuilt for the same file would fail even if it
        // looked identical. A rebuild on every keystroke would discard the inspector's state.
        QCOMPARE(f().pane()->fileController(), inspector); // the same file keeps its inspector

        // Removes the one typed character, so the full list returns and the file is back at its
        // old row, still selected.
        QTest::keyClick(f().window()->searchField(), Qt::Key_Backspace);
        QCOMPARE(f().pane()->tableView()->selectionModel()->selectedIndexes().value(0).row(),
                 f().row(QStringLiteral("js/x.coffee")));
        f().selectRow(QStringLiteral("css/a.less"));
        QVERIFY(qobject_cast<ui::FilesStyleController *>(f().pane()->fileController()));

        // Gone from the list: row 0 is selected.
        QTest::keyClicks(f().window()->searchField(), QStringLiteral("js/"));
        // css/a.less was selected and does not contain "js/", so the selection falls back to the
        // first match, js/app.js.
        QCOMPARE(f().pane()->tableView()->selectionModel()->selectedIndexes().value(0).row(), 0);
        QCOMPARE(f().pane()->fileController()->file()->path(), QStringLiteral("js/app.js"));

        // An empty list leaves no inspector.
        QTest::keyClicks(f().window()->searchField(), QStringLiteral("nothing"));
        QVERIFY(f().rows().isEmpty());
        f().wait();
        QVERIFY(!f().pane()->fileController());
    }

    void rowsShowTheirOutput_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("ignored");
        QTest::addColumn<QString>("arrow");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("image");
        // "arrow-inactive" goes with a path worked out from the flow's pattern, and "arrow-active"
        // with one the user has set. An ignored file has neither an arrow nor an output path.
        QTest::newRow("flow pattern") << "less/site.less" << false << "arrow-inactive"
                                      << "less/site.css"
                                      << "file_less";
        QTest::newRow("imported partial") << "less/_vars.less" << true << ""
                                          << ""
                                          << "file_less";
        QTest::newRow("css without sass") << "main.css" << true << ""
                                          << ""
                                          << "file_css";
        // Source and output share the extension here, so the pattern inserts ".out" to keep the
        // script from being its own output. The coffee file below only changes its extension.
        QTest::newRow("script") << "js/app.js" << false << "arrow-inactive"
                                << "js/app.out.js"
                                << "file_javascript";
        QTest::newRow("coffee") << "js/x.coffee" << false << "arrow-inactive"
                                << "js/x.js"
                                << "file_coffee";
        // Only the last suffix is dropped: page.html.jinja becomes page.html.
        QTest::newRow("template") << "page.html.jinja" << false << "arrow-inactive"
                                  << "page.html"
                                  << "file_jinja";
        QTest::newRow("stylus") << "s/a.styl" << false << "arrow-inactive"
                                << "s/a.css"
                                << "file_stylus";
        QTest::newRow("scss") << "s/b.scss" << false << "arrow-inactive"
                              << "s/b.css"
                              << "file_sass";
        // A js output of the coffee file is ignored.
        QTest::newRow("output of another") << "js/x.js" << true << ""
                                           << ""
                                           << "file_javascript";
    }
    void rowsShowTheirOutput()
    {
        QFETCH(QString, path);
        QFETCH(bool, ignored);
        QFETCH(QString, arrow);
        QFETCH(QString, output);
        QFETCH(QString, image);
        f().write(QStringLiteral("less/site.less"), "@import '_vars.less';\n");
        f().write({"less/_vars.less", "main.css", "js/app.js", "js/x.coffee", "js/x.js",
                   "page.html.jinja", "s/a.styl", "s/b.scss"});
        f().open();
        f().includeSubfolders();
        QCOMPARE(rowData(path, FileListModel::IgnoredRole).toBool(), ignored);
        QCOMPARE(rowData(path, FileListModel::ArrowRole).toString(), arrow);
        QCOMPARE(rowData(path, FileListModel::OutputPathRole).toString(), output);
        QCOMPARE(rowData(path, FileListModel::OutputShownRole).toBool(), !output.isEmpty());
        QCOMPARE(rowData(path, FileListModel::ImageRole).toString(), image);
        // The role gives only a name; this makes sure the name leads to a picture that exists.
        QVERIFY(!FileListModel::image(image).isNull());
        const Qt::ItemFlags flags =
            f().pane()->listModel()->flags(f().pane()->listModel()->index(f().row(path)));
        // Output paths can be edited only where one is shown, so ignored rows must not open an
        // editor. The bool() is there because QCOMPARE needs the same type on both sides.
        QCOMPARE(bool(flags & Qt::ItemIsEditable), !output.isEmpty());
    }

    void outputPathColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QColor>("color");
        // QColor compares 16-bit channels exactly, so these are built from fractions. An 8-bit
        // value near 0.5, such as 0x80, would give a slightly different channel and not compare
        // equal.
        const QColor light = QColor::fromRgbF(0.5f, 0.8f, 0.5f, 1.0f);
        const QColor deep = QColor::fromRgbF(0.2f, 0.6f, 0.2f, 1.0f);
        QTest::newRow("light row") << false << false << deep;
        QTest::newRow("light selected") << false << true << light;
        // The deep green would not show on a dark row.
        QTest::newRow("dark row") << true << false << light;
        QTest::newRow("dark selected") << true << true << light;
    }
    void outputPathColours()
    {
        QFETCH(bool, dark);
        QFETCH(bool, selected);
        QFETCH(QColor, color);
        QPalette palette;
        // Base and Text are all that tells the two cases apart; the colour functions take the
        // palette as an argument, so no window has to be opened for them.
        palette.setColor(QPalette::Base, dark ? QColor(0x20, 0x20, 0x20) : Qt::white);
        palette.setColor(QPalette::Text, dark ? QColor(0xe0, 0xe0, 0xe0) : Qt::black);
        QCOMPARE(ui::FileCellView::outputPathColor(palette, selected), color);
        // Black while edited, unless black would not show.
        QCOMPARE(ui::OutputPathTextField::editingColor(palette),
                 dark ? QColor(0xe0, 0xe0, 0xe0) : QColor(Qt::black));
        QVERIFY(ui::FileCellView::ignoredColor(palette) != palette.color(QPalette::Text));
    }

    void typedOutputPathsAreWritten()
    {
        f().write(QStringLiteral("less/site.less"), "a { b: c; }\n");
        f().open();
        f().includeSubfolders();
        const QString site = QStringLiteral("less/site.less");
        QVERIFY(f().pane()->tableView()->editOutputPath(f().row(site)));
        auto *field = f().pane()->tableView()->findChild<ui::OutputPathTextField *>();
        QVERIFY(field);
        QCOMPARE(field->text(), QStringLiteral("less/site.css"));
        field->setText(QStringLiteral("build/site.css"));
        QTest::keyClick(field, Qt::Key_Return); // commits on the next turn of the event loop
        // The list shows the typed path as soon as the edit is committed. The settings file is
        // read only after wait() below, once the write has been carried out.
        QTRY_COMPARE(rowData(site, FileListModel::ArrowRole).toString(),
                     QStringLiteral("arrow-active"));
        QCOMPARE(rowData(site, FileListModel::OutputPathRole).toString(),
                 QStringLiteral("build/site.css"));
        f().wait();
        QCOMPARE(f().entry(site).value("output").toString(), QStringLiteral("build/site.css"));
        // This key is what separates a path the user chose from a computed one, as "output" is
        // stored in both cases.
        QVERIFY(f().entry(site).value("isUserOutput").toBool());
        QCOMPARE(f().pane()->settings(), f().window()->settings());

        // An empty path: the flow's pattern again.
        QVERIFY(f().pane()->tableView()->editOutputPath(f().row(site)));
        // Looks the editor up again, because the pointer above belongs to the one closed by
        // Return. findChild() gives the first match, so the closed editor has to be deleted by
        // now.
        field = f().pane()->tableView()->findChild<ui::OutputPathTextField *>();
        field->clear();
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(rowData(site, FileListModel::ArrowRole).toString(),
                     QStringLiteral("arrow-inactive"));
        f().wait();
        QCOMPARE(f().entry(site).value("output").toString(), QStringLiteral("less/site.css"));
        // Going back to the pattern removes the key and does not store it as false, while "output"
        // is written with the computed path.
        QVERIFY(!f().entry(site).contains("isUserOutput"));
        QCOMPARE(rowData(site, FileListModel::OutputPathRole).toString(),
                 QStringLiteral("less/site.css"));

        // A path out of the project is kept as typed but not used.
        f().pane()->fileChangeOutputPath(f().file(site), QStringLiteral("../../x.css"));
        QCOMPARE(rowData(site, FileListModel::OutputPathRole).toString(),
                 QStringLiteral("less/site.css"));
        // The arrow tells whether the user set a path, not which path is in use, so it is active
        // here even though the row shows the pattern's less/site.css.
        QCOMPARE(rowData(site, FileListModel::ArrowRole).toString(),
                 QStringLiteral("arrow-active"));
    }

    void outputLocationPanelStaysWithinTheProject()
    {
        f().write(QStringLiteral("less/site.less"), "a { b: c; }\n");
        const QString sibling = f().desktop().folder(QStringLiteral("site2"));
        f().open();
        f().includeSubfolders();
        const QString site = QStringLiteral("less/site.less");
        // editTarget() works on the clicked row, not on the selection, so the row has to be set
        // first.
        f().pane()->setClickedRow(f().row(site));

        // Answers are queued and used in order by the single editTarget() call below. The first
        // two lie outside the project, so each is refused with a message and the panel asks again;
        // the third lies inside and ends the loop.
        ui::FileDialog::answerNext(sibling + QStringLiteral("/site.css"));
        ui::FileDialog::answerNext(QStringLiteral("/tmp/site.css"));
        ui::FileDialog::answerNext(f().path(QStringLiteral("build/site.css")));
        f().pane()->editTarget();
        const ui::FileDialog::Panel panel = ui::FileDialog::lastPanel();
        // The panel starts from the current output, less/site.css: its folder as an absolute path,
        // and its file name.
        QCOMPARE(panel.folder, f().path(QStringLiteral("less")));
        QCOMPARE(panel.name, QStringLiteral("site.css"));
        const QList<ui::MessageBox::Question> refusals = ui::MessageBox::takeQuestions();
        QCOMPARE(refusals.size(), 2);
        for (const ui::MessageBox::Question &refusal : refusals) {
            QCOMPARE(refusal.text, QLatin1String(FilesController::TargetRefused));
            QCOMPARE(refusal.informativeText,
                     QLatin1String(FilesController::TargetRefusedSuggestion));
        }
        f().wait();
        // The panel answers with an absolute path, but the settings keep it relative to the
        // project.
        QCOMPARE(f().entry(site).value("output").toString(), QStringLiteral("build/site.css"));
        QCOMPARE(rowData(site, FileListModel::ArrowRole).toString(),
                 QStringLiteral("arrow-active"));

        // Browsing beside the project comes back to it; below it stays.
        QCOMPARE(ui::FileDialog::confinedFolder(f().root(), sibling), f().root());
        QCOMPARE(ui::FileDialog::confinedFolder(f().root(), QStringLiteral("/")), f().root());
        QCOMPARE(ui::FileDialog::confinedFolder(f().root(), f().path(QStringLiteral("less"))),
                 f().path(QStringLiteral("less")));

        // Cancel changes nothing.
        f().pane()->editTarget();
        f().wait();
        QCOMPARE(f().entry(site).value("output").toString(), QStringLiteral("build/site.css"));
    }

    void contextMenuFollowsTheClickedRow()
    {
        f().write({"less/site.less", "less/ready.less", "main.css"});
        // Written before the window opens, so ready.less has an output on disk from the start
        // while site.less has none.
        f().write(QStringLiteral("less/ready.css"), "x{}");
        f().open();
        f().includeSubfolders();
        QAction *source = menuItem("meiOpenSource");
        QAction *target = menuItem("meiOpenTarget");
        QAction *edit = menuItem("meiEditTarget");

        f().pane()->setClickedRow(f().row(QStringLiteral("less/site.less")));
        // Called by hand, as no menu is shown. It sets the visible and enabled state of the
        // actions from the clicked row, and that state stays until the next call.
        f().pane()->menuWillOpen();
        QVERIFY(source->isVisible() && target->isVisible() && edit->isVisible());
        QVERIFY(!target->isEnabled()); // its output is not written yet

        f().pane()->setClickedRow(f().row(QStringLiteral("less/ready.less")));
        f().pane()->menuWillOpen();
        QVERIFY(target->isVisible() && target->isEnabled());
        target->trigger();
        source->trigger();
        // The requests come in the order triggered: the output is revealed in its folder, the
        // source is opened. Taking them also empties the record, so the later checks start from
        // nothing.
        QCOMPARE(ui::Workspace::takeRequests(),
                 (QStringList{"reveal " + f().path("less/ready.css"),
                              "open " + f().path("less/ready.less")}));

        f().pane()->setClickedRow(f().row(QStringLiteral("main.css")));
        f().pane()->menuWillOpen();
        QVERIFY(source->isVisible());
        QVERIFY(!target->isVisible() && !edit->isVisible());

        // No clicked row: nothing changes and the actions do nothing.
        f().pane()->setClickedRow(-1);
        f().pane()->menuWillOpen();
        // Still hidden from main.css before it, which has no output; with no clicked row
        // menuWillOpen() leaves the actions as they were.
        QVERIFY(!target->isVisible());
        source->trigger();
        target->trigger();
        edit->trigger();
        QVERIFY(ui::Workspace::takeRequests().isEmpty());
        QVERIFY(ui::FileDialog::lastPanel().message.isEmpty());

        // A double click opens the source.
        const QModelIndex row = f().pane()->listModel()->index(0);
        // Item views receive mouse events on their viewport, so the click goes there. The point
        // must miss the output text, where a double click opens the path editor instead.
        QTest::mouseDClick(f().pane()->tableView()->viewport(), Qt::LeftButton, {},
                           f().pane()->tableView()->visualRect(row).center());
        QCOMPARE(ui::Workspace::takeRequests(),
                 QStringList{"open " + f().pane()->files().at(0)->absolutePath()});
    }

    void rowsDragOutAsAbsolutePaths()
    {
        f().write({"a.less", "b.less", "c.less"});
        f().open();
        FileListModel *list = f().pane()->listModel();
        // mimeData() hands its result to the caller, which has to delete it. The indexes are
        // passed as rows 2 and 0, yet the paths come out in row order, a.less before c.less.
        const std::unique_ptr<QMimeData> data(list->mimeData({list->index(2), list->index(0)}));
        QCOMPARE(ui::FileDrag::paths(data.get()),
                 (QStringList{f().path("a.less"), f().path("c.less")}));
        QVERIFY(data->hasFormat(QStringLiteral("text/uri-list")));
        // Only copying is offered, so a drop target cannot ask for a move and take the source out
        // of the project.
        QCOMPARE(list->supportedDragActions(), Qt::CopyAction);
    }

    // A rescan that holds the settings file while the user edits: the edit waits, lands on
    // what the rescan wrote, and the pane then shows both.
    void anEditRacingARescanIsKept()
    {
        f().write(QStringLiteral("less/site.less"), "a { b: c; }\n");
        f().open();
        f().includeSubfolders();
        // Written after the window has opened, so it is the rescan's refreshFiles() that brings it
        // into the settings.
        f().write(QStringLiteral("less/new.less"), "n { b: c; }\n");

        // Both start at zero. "entered" tells the test that the rescan is inside its callback, and
        // "proceed" keeps it there until the edit has been made. The thread uses them by
        // reference, so it must be joined before they go out of scope.
        QSemaphore entered;
        QSemaphore proceed;
        std::thread rescan([&] {
            shell::SettingsEditor::apply(
                f().project()->handle(),
                [&](model::Settings &settings) {
                    // Refreshed before "entered" is released, so the rescan already holds the new
                    // file in its settings when the edit starts.
                    settings.refreshFiles();
                    entered.release();
                    proceed.acquire();
                    return true;
                },
                shell::SettingsEditor::Writer::Rescan);
        });
        // Without this wait the edit could be finished before the rescan began, and nothing would
        // race.
        entered.acquire();
        const QString site = QStringLiteral("less/site.less");
        // Must return while the rescan is still held: "proceed" is released further down on this
        // same thread, so an edit that blocked here would never end. The row shows the new path at
        // once, ahead of the write.
        f().pane()->fileChangeOutputPath(f().file(site), QStringLiteral("out/site.css"));
        QCOMPARE(rowData(site, FileListModel::OutputPathRole).toString(),
                 QStringLiteral("out/site.css"));
        // Runs the event loop while the rescan is held, giving the edit time to reach the settings
        // file and wait for it.
        QTest::qWait(100);
        proceed.release();
        rescan.join();
        f().wait();

        // Either writer overwriting the other would show here: losing the rescan drops
        // less/new.less, and losing the edit puts less/site.css back as the output.
        const QJsonObject files = f().stored().value("files").toObject();
        QVERIFY(files.contains(QLatin1String("less/new.less")));
        QCOMPARE(files.value(site).toObject().value("output").toString(),
                 QStringLiteral("out/site.css"));
        QCOMPARE(f().rows(), (QStringList{"less/new.less", "less/site.less"}));
        QCOMPARE(rowData(site, FileListModel::OutputPathRole).toString(),
                 QStringLiteral("out/site.css"));
        // The window and the pane must both end up with the merged settings, or a later edit could
        // start from an outdated copy.
        QCOMPARE(f().window()->settings(), f().pane()->settings());
        QCOMPARE(treeText(f().pane()->rootNode()), QStringLiteral("/[less]"));
    }
};

// Provides main() with the application object the widgets need. As the Q_OBJECT class is defined
// in a .cpp file, its generated .moc has to be included after it.
QTEST_MAIN(TestFilesController)
#include "test_files_controller.moc"
