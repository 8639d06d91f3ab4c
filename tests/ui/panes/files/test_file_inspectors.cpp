// The stylesheet and script inspectors of the Files pane over a real project: their popups,
// processing now through change routing, the import tables, the open panel, and drops.
#include "helpers/files_fixture.h"

#include "store/log.h"
#include "ui/common/file_dialog.h"
#include "ui/common/message_box.h"
#include "ui/common/segmented_control.h"
#include "ui/panes/files/file_drag.h"
#include "ui/panes/files/files_script_controller.h"
#include "ui/panes/files/files_style_controller.h"
#include "ui/panes/files/import_drop.h"
#include "ui/panes/files/import_list_model.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>

#include <sys/stat.h>

using namespace mirevale;
using ui::FileListModel;
using ui::testing::FilesFixture;

namespace {

// The id that the tests expect in the settings file once a default profile has been picked in a
// popup.
const QString Zero = QStringLiteral("00000000-0000-0000-0000-000000000000");
// Serves for both the added Sass and the added JSHint profile. Profiles are kept per processor, so
// the shared id does not clash.
const QString Compressed = QStringLiteral("A1B2C3D4-0000-4000-8000-000000000001");
// No profile is ever added under this id; js/b.js stores it to show what happens when a chosen
// profile has disappeared.
const QString Gone = QStringLiteral("A1B2C3D4-0000-4000-8000-0000000000FF");

// "Do not process", then "-" for a separator, then the profile names.
QStringList entries(const QComboBox *popup)
{
    QStringList titles;
    for (int i = 0; i < popup->count(); ++i) {
        // QComboBox marks a separator row through this role. The row still counts as an index, so
        // with "Do not process" at 0 and the separator at 1, the first profile is at 2.
        const bool separator = popup->itemData(i, Qt::AccessibleDescriptionRole).toString() ==
                               QLatin1String("separator");
        titles.append(separator ? QStringLiteral("-") : popup->itemText(i));
    }
    return titles;
}

} // namespace

// Each case, and each row of a data-driven case, runs between init() and cleanup(), so it gets a
// project folder, window and settings file of its own. Cases either call openProject() for the
// shared sample or write a few files and open the fixture themselves. They then select a row, act
// on the inspector's widgets, and check the models at once and the settings file after wait().
class TestFileInspectors : public QObject {
    Q_OBJECT

    std::unique_ptr<FilesFixture> m_fixture;
    // Valid only between init() and cleanup(), which create and destroy the fixture.
    FilesFixture &f() { return *m_fixture; }

    // The sample of every case: imports between stylesheets, templates and scripts, an
    // output file, an ignored folder, and a second Sass and JSHint profile.
    void openProject()
    {
        // Makes css/base.css an imported stylesheet. Unlike an imported Less file, it keeps a
        // usable popup, which the popup table checks.
        f().write(QStringLiteral("css/main.css"), "@import 'base.css';\n");
        f().write(QStringLiteral("css/base.css"));
        f().write(QStringLiteral("less/site.less"), "@import 'parts.less';\n");
        // less/site.css stands where less/site.less puts its output, vendor/x.less falls under the
        // ignored path set below, and s/a.styl is left without a profile to choose.
        f().write({"less/parts.less", "less/site.css", "vendor/x.less", "s/a.styl"});
        f().write(QStringLiteral("page.jinja"), "{% extends 'layout.jinja' %}\n");
        // js/a.out.js is there to be taken for the output of js/a.js, and layout.jinja is the
        // template that page.jinja extends.
        f().write({"layout.jinja", "js/a.js", "js/b.js", "js/c.js", "js/d.js", "js/e.coffee",
                   "js/f.coffee", "vendor/v.js", "js/a.out.js"});
        f().prepare([](model::Settings &settings) {
            // The added names come before the default ones in the popups, so "Compressed" and
            // "Browser" are at index 2 and the default Sass and JSHint profiles at index 3.
            FilesFixture::addProfile(settings, QStringLiteral("sass"), Compressed,
                                     QStringLiteral("Compressed"));
            FilesFixture::addProfile(settings, QStringLiteral("jshint"), Compressed,
                                     QStringLiteral("Browser"));
            // With the whole Stylus group removed, the popup of s/a.styl has nothing to offer but
            // "Do not process".
            model::ProfilesByProcessor profiles = settings.profiles();
            profiles.remove(QStringLiteral("stylus"));
            settings.setProfiles(profiles);
            settings.setIgnoredPaths(QStringLiteral("vendor"));
            settings.fileAtPath(QStringLiteral("css/main.css"))
                ->setProfiles({{QStringLiteral("sass"), Compressed}});
            settings.fileAtPath(QStringLiteral("js/b.js"))
                ->setProfiles({{QStringLiteral("jshint"), Gone}});
            // Scripts have their imports set here rather than in their text. This makes js/c.js an
            // imported file, which locks its popups.
            settings.fileAtPath(QStringLiteral("js/a.js"))->setImports({QStringLiteral("js/c.js")});
            // An empty set is a choice of no profiles at all, unlike js/e.coffee, which is left
            // untouched and shows the defaults.
            settings.fileAtPath(QStringLiteral("js/f.coffee"))->setProfiles({});
            return true;
        });
        f().open();
        f().includeSubfolders();
    }

    template <class T>
    T *inspect(const QString &path)
    {
        // Selecting the row makes the pane show the inspector for that file, so the controller
        // must be read after the selection and not before.
        f().selectRow(path);
        // Null when the pane shows an inspector of another type, which the callers check or rely
        // on not happening.
        return qobject_cast<T *>(f().pane()->fileController());
    }
    template <class T>
    T *child(QWidget *inspector, const char *name)
    {
        // Looks the widget up by object name and gives null when there is none. The script popups
        // case uses this to tell that the CoffeeScript row is absent.
        return inspector->findChild<T *>(QLatin1String(name));
    }
    ui::FilesScriptController *script(const QString &path)
    {
        return inspect<ui::FilesScriptController>(path);
    }
    QStringList importsShown(ui::FileInspector *inspector)
    {
        return inspector->importsModel()->paths();
    }
    QStringList storedImports(const QString &path)
    {
        QStringList imports;
        // The array is read in file order, so comparisons with this list also check the order of
        // the imports.
        for (const QJsonValue &value : f().entry(path).value("imports").toArray())
            imports.append(value.toString());
        return imports;
    }
    std::unique_ptr<QMimeData> dragOf(const QStringList &relatives)
    {
        QStringList paths;
        // A path that starts with a slash is taken as it is, so a case can drag a file from
        // outside the project; other paths are put under the project folder.
        for (const QString &relative : relatives)
            paths.append(relative.startsWith(QLatin1Char('/')) ? relative : f().path(relative));
        // The drag data belongs to the returned pointer. Calls that pass dragOf(...).get() rely on
        // the temporary living until the end of the full expression.
        return std::unique_ptr<QMimeData>(ui::FileDrag::mimeData(paths));
    }

private Q_SLOTS:
    void init() { m_fixture = std::make_unique<FilesFixture>(); }
    void cleanup() { m_fixture.reset(); }

    void stylePopups_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("entries");
        // A popup index that counts the separator: 0 is "Do not process" and 2 is the first
        // profile.
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("process");
        const QStringList sass = {"Do not process", "-", "Compressed", "Default Sass Profile"};
        // The sample stores the added Sass profile for this file, so index 2 is selected and not
        // the default profile at index 3.
        QTest::newRow("css with sass") << "css/main.css"
                                       << "Process with Sass :" << sass << 2 << true << true;
        // Being imported does not lock a plain stylesheet: the popup is enabled with the full
        // list, but nothing is selected, so there is nothing to process.
        QTest::newRow("imported css can be given one")
            << "css/base.css"
            << "Process with Sass :" << sass << 0 << true << false;
        // No profile is stored for this file, yet the default one is selected and processing is
        // possible.
        QTest::newRow("less") << "less/site.less"
                              << "Less :"
                              << QStringList{"Do not process", "-", "Default Less Profile"} << 2
                              << true << true;
        // An imported Less file is built through the file that imports it, so its popup shrinks to
        // one entry and is disabled.
        QTest::newRow("imported less")
            << "less/parts.less"
            << "Less :" << QStringList{"Do not process"} << 0 << false << false;
        QTest::newRow("imported jinja")
            << "layout.jinja"
            << "Jinja :" << QStringList{"Do not process"} << 0 << false << false;
        QTest::newRow("jinja") << "page.jinja"
                               << "Jinja :"
                               << QStringList{"Do not process", "-", "Default Jinja Profile"} << 2
                               << true << true;
        // Locked because less/site.less produces it. An ignored path gives the same picture in the
        // next row.
        QTest::newRow("output of another")
            << "less/site.css"
            << "Process with Sass :" << QStringList{"Do not process"} << 0 << false << false;
        QTest::newRow("ignored path")
            << "vendor/x.less"
            << "Less :" << QStringList{"Do not process"} << 0 << false << false;
        // Differs from the locked rows in one point: the popup stays enabled although it has a
        // single entry.
        QTest::newRow("no profile")
            << "s/a.styl"
            << "Stylus :" << QStringList{"Do not process"} << 0 << true << false;
    }
    void stylePopups()
    {
        QFETCH(QString, path);
        QFETCH(QString, label);
        QFETCH(QStringList, entries);
        QFETCH(int, selected);
        QFETCH(bool, enabled);
        QFETCH(bool, process);
        openProject();
        auto *inspector = inspect<ui::FilesStyleController>(path);
        QVERIFY(inspector);
        QCOMPARE(child<QLabel>(inspector, "txtProcessor")->text(), label);
        auto *popup = child<QComboBox>(inspector, "btnProfile");
        // The fetched variable named entries hides the helper function here, so the function is
        // called through the global scope.
        QCOMPARE(::entries(popup), entries);
        QCOMPARE(popup->currentIndex(), selected);
        QCOMPARE(popup->isEnabled(), enabled);
        // In each row of the table the button is enabled exactly when a profile is selected, that
        // is when the index is not 0.
        QCOMPARE(child<QPushButton>(inspector, "btnProcess")->isEnabled(), process);
    }

    // PostCSS chosen for one plain stylesheet, beside its Sass popup, then processed now.
    void aPlainStylesheetTakesPostcssOfItsOwn()
    {
        f().write(QStringLiteral("css/site.css"), "a { user-select: none; }\n");
        f().write(QStringLiteral("css/site.min.css"));
        f().open();
        f().includeSubfolders();
        auto *built = inspect<ui::FilesStyleController>(QStringLiteral("css/site.min.css"));
        // A name ending in .min.css is treated as a built file even with no source selected for
        // it, so PostCSS cannot be chosen there.
        QVERIFY(!child<QComboBox>(built, "btnPostcss")->isEnabled());

        auto *inspector = inspect<ui::FilesStyleController>(QStringLiteral("css/site.css"));
        auto *popup = child<QComboBox>(inspector, "btnPostcss");
        QVERIFY(popup && popup->isVisibleTo(inspector));
        QCOMPARE(::entries(popup), QStringList({"Do not process", "-", "Default PostCSS Profile"}));
        QCOMPARE(popup->currentIndex(), 0);
        QVERIFY(!child<QPushButton>(inspector, "btnProcess")->isEnabled());
        popup->setCurrentIndex(2);
        // QComboBox emits activated() only for a choice made by the user, not for
        // setCurrentIndex(), so the signal is sent by hand to have the inspector act on the new
        // index.
        Q_EMIT popup->activated(2);
        f().wait();
        // Comparing the whole object also shows that choosing PostCSS stored nothing for Sass.
        QCOMPARE(f().entry(QStringLiteral("css/site.css")).value("profiles").toObject(),
                 QJsonObject({{"postcss", Zero}}));

        // Waiting may replace the inspector, so it is fetched again; this also checks that the
        // popups are filled from the stored choice.
        inspector = inspect<ui::FilesStyleController>(QStringLiteral("css/site.css"));
        QCOMPARE(child<QComboBox>(inspector, "btnPostcss")->currentIndex(), 2);
        QCOMPARE(child<QComboBox>(inspector, "btnProfile")->currentIndex(), 0);
        auto *process = child<QPushButton>(inspector, "btnProcess");
        QVERIFY(process->isEnabled());
        QTest::mouseClick(process, Qt::LeftButton);
        const QString output = f().path(QStringLiteral("css/site.out.css"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(output), 30000);
        // The file can exist before its content is complete, so the text is polled as well. The
        // prefixed property is not in the source, so finding it proves that the stylesheet was
        // really processed.
        QTRY_VERIFY_WITH_TIMEOUT(
            mirevale::testing::readFile(output).contains("-webkit-user-select"), 10000);
    }

    void noProfileForALessFileGreysItsRow_data()
    {
        QTest::addColumn<bool>("hideIgnored");
        QTest::newRow("ignored shown") << false;
        QTest::newRow("ignored hidden") << true;
    }
    void noProfileForALessFileGreysItsRow()
    {
        QFETCH(bool, hideIgnored);
        openProject();
        // The box is clicked before any selection. From then on an ignored file leaves the list,
        // which is what the second data row is about.
        if (hideIgnored)
            QTest::mouseClick(f().pane()->findChild<QCheckBox *>(QStringLiteral("btnIgnored")),
                              Qt::LeftButton);
        const QString site = QStringLiteral("less/site.less");
        auto *inspector = inspect<ui::FilesStyleController>(site);
        auto *popup = child<QComboBox>(inspector, "btnProfile");
        popup->setCurrentIndex(0);
        Q_EMIT popup->activated(0);
        // Checked before wait(): the list follows the choice at once. When ignored files are
        // hidden the row is gone, so row() would give -1 and there is no index to ask; otherwise
        // the row stays and is marked as ignored.
        if (hideIgnored) {
            QVERIFY(!f().rows().contains(site));
        } else {
            QVERIFY(f().pane()
                        ->listModel()
                        ->index(f().row(site))
                        .data(FileListModel::IgnoredRole)
                        .toBool());
            QVERIFY(!child<QPushButton>(inspector, "btnProcess")->isEnabled());
        }
        f().wait();
        // For a Less file, "Do not process" is stored by leaving the profiles key out, not by
        // writing an empty object.
        QVERIFY(!f().entry(site).contains("profiles"));

        // Only a row that is still listed can be selected again, so the way back to a profile is
        // tried with ignored files shown.
        if (!hideIgnored) {
            inspector = inspect<ui::FilesStyleController>(site);
            popup = child<QComboBox>(inspector, "btnProfile");
            popup->setCurrentIndex(2);
            Q_EMIT popup->activated(2);
            // The button follows the popup at once; only the settings file needs the wait below.
            QVERIFY(child<QPushButton>(inspector, "btnProcess")->isEnabled());
            f().wait();
            QCOMPARE(f().entry(site).value("profiles").toObject().value("less").toString(), Zero);
        }
    }

    void processNowReachesChangeRouting()
    {
        // The file uses a variable, so it needs a real Less run; the case opens a small project of
        // its own with the default profile.
        f().write(QStringLiteral("less/site.less"), "@w: 2px;\na { margin: @w; }\n");
        f().open();
        f().includeSubfolders();
        auto *inspector = inspect<ui::FilesStyleController>(QStringLiteral("less/site.less"));
        QTest::mouseClick(child<QPushButton>(inspector, "btnProcess"), Qt::LeftButton);
        // Processing runs in the background, so the output is polled for. The log entry is polled
        // for separately because it may arrive after the file.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(f().path(QStringLiteral("less/site.css"))),
                                 30000);
        QTRY_VERIFY_WITH_TIMEOUT(
            !store::Log::logsForProject(*f().desktop().delegate().managedObjectContext(),
                                        f().record())
                 .isEmpty(),
            10000);
    }

    void scriptPopups_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("coffeeShown");
        // Without the CoffeeScript popup the list has two values instead of three, and the enabled
        // list below follows the same order.
        QTest::addColumn<QList<int>>("selected"); // coffee (when shown), jshint, uglify
        QTest::addColumn<QList<bool>>("enabled");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("process");
        // The 3 is the default JSHint profile, since "Browser" takes index 2; the 2 is the default
        // minifier profile.
        QTest::newRow("js") << "js/a.js" << false << QList<int>{3, 2} << QList<bool>{true, true}
                            << false << true;
        QTest::newRow("coffee") << "js/e.coffee" << true << QList<int>{2, 3, 2}
                                << QList<bool>{true, true, true} << false << true;
        // Without a CoffeeScript profile there is no JavaScript to check or minify, so those two
        // popups are disabled while the first stays open for a choice.
        QTest::newRow("coffee without coffee profile")
            << "js/f.coffee" << true << QList<int>{0, 0, 0} << QList<bool>{true, false, false}
            << false << false;
        // Processed with the first profile, which is shown.
        QTest::newRow("stored id gone")
            << "js/b.js" << false << QList<int>{2, 0} << QList<bool>{true, true} << false << true;
        // An imported script has its popups disabled but is not locked: it may still be given
        // imports of its own.
        QTest::newRow("imported") << "js/c.js" << false << QList<int>{0, 0}
                                  << QList<bool>{false, false} << false << false;
        // An output file, like an ignored one in the next row, is locked: its list of imports
        // cannot be edited either.
        QTest::newRow("output of another") << "js/a.out.js" << false << QList<int>{0, 0}
                                           << QList<bool>{false, false} << true << false;
        QTest::newRow("ignored path") << "vendor/v.js" << false << QList<int>{0, 0}
                                      << QList<bool>{false, false} << true << false;
    }
    void scriptPopups()
    {
        QFETCH(QString, path);
        QFETCH(bool, coffeeShown);
        QFETCH(QList<int>, selected);
        QFETCH(QList<bool>, enabled);
        QFETCH(bool, locked);
        QFETCH(bool, process);
        openProject();
        ui::FilesScriptController *inspector = script(path);
        QVERIFY(inspector);
        QList<QComboBox *> popups = {child<QComboBox>(inspector, "btnJshintProfile"),
                                     child<QComboBox>(inspector, "btnUglifyProfile")};
        auto *coffee = child<QComboBox>(inspector, "btnCoffeeProfile");
        // Absence is the expected result for plain scripts, so the pointer is compared with the
        // flag before it is used.
        QCOMPARE(coffee != nullptr, coffeeShown);
        QCOMPARE(child<QLabel>(inspector, "txtCoffeeProfile") != nullptr, coffeeShown);
        // Put in front so that the popups line up with the order of the selected and enabled
        // lists.
        if (coffee)
            popups.prepend(coffee);
        for (qsizetype i = 0; i < popups.size(); ++i) {
            QCOMPARE(popups.at(i)->currentIndex(), selected.at(i));
            QCOMPARE(popups.at(i)->isEnabled(), enabled.at(i));
        }
        // Locked popups are not checked for their entries. The JSHint popup is at position 1 when
        // the CoffeeScript one comes first, and at position 0 otherwise.
        if (enabled.first())
            QCOMPARE(::entries(popups.at(coffee ? 1 : 0)),
                     (QStringList{"Do not process", "-", "Browser", "Default JSHint Profile"}));
        QCOMPARE(inspector->segImports()->isEnabled(), !locked);
        QCOMPARE(child<QPushButton>(inspector, "btnProcess")->isEnabled(), process);
        // The dragged file is plain JavaScript, and a list refuses files of another type, so the
        // answer would say nothing about locking for a CoffeeScript file.
        if (!coffee)
            QCOMPARE(inspector->importsModel()->canDropMimeData(dragOf({"js/d.js"}).get(),
                                                                Qt::CopyAction, 0, 0, {}),
                     !locked);
    }

    // A TypeScript module: its compiler's popup in the CoffeeScript place, choosable though
    // another module imports it, and imports read from its text rather than edited.
    void typescriptInspector()
    {
        f().write(QStringLiteral("ts/app.ts"), "import { s } from './shapes.js';\n");
        f().write(QStringLiteral("ts/shapes.ts"), "export const s: number = 1;\n");
        // A stylesheet that the Scripts category must filter out, so that the row check below
        // means something.
        f().write(QStringLiteral("css/site.css"));
        f().open();
        f().includeSubfolders();
        // Scripts, in the Files pane's categories.
        QTest::mouseClick(f().pane()->findChild<QAbstractButton *>(QStringLiteral("btnScripts")),
                          Qt::LeftButton);
        QCOMPARE(f().rows(), (QStringList{"ts/app.ts", "ts/shapes.ts"}));
        ui::FilesScriptController *inspector = script(QStringLiteral("ts/shapes.ts"));
        QVERIFY(inspector);
        auto *compiler = child<QComboBox>(inspector, "btnTypescriptProfile");
        QVERIFY(compiler);
        QVERIFY(compiler->isEnabled());
        QCOMPARE(compiler->currentText(), QStringLiteral("Default TypeScript Profile"));
        QCOMPARE(compiler->accessibleName(), QStringLiteral("TypeScript profile"));
        QCOMPARE(child<QLabel>(inspector, "txtCoffeeProfile")->text(),
                 QStringLiteral("TypeScript :"));
        QVERIFY(child<QComboBox>(inspector, "btnJshintProfile")->isEnabled());
        // Imports of a TypeScript module come from its text, so the add and remove buttons stay
        // disabled even though the file is not locked.
        QVERIFY(!inspector->segImports()->isEnabled());
        QVERIFY(child<QPushButton>(inspector, "btnProcess")->isEnabled());
        QCOMPARE(inspector->importedModel()->paths(), QStringList{QStringLiteral("ts/app.ts")});

        // "Do not process" for the compiler clears the later steps too.
        compiler->setCurrentIndex(0);
        // The signal has to be sent by hand, since setting the index alone does not count as a
        // user's choice.
        Q_EMIT compiler->activated(0);
        f().wait();
        QVERIFY(f().file(QStringLiteral("ts/shapes.ts"))->profiles().isEmpty());
    }

    void noCoffeeProfileClearsLintAndMinify()
    {
        openProject();
        const QString path = QStringLiteral("js/e.coffee");
        ui::FilesScriptController *inspector = script(path);
        auto *coffee = child<QComboBox>(inspector, "btnCoffeeProfile");
        auto *jshint = child<QComboBox>(inspector, "btnJshintProfile");
        auto *uglify = child<QComboBox>(inspector, "btnUglifyProfile");
        coffee->setCurrentIndex(0);
        Q_EMIT coffee->activated(0);
        // The later steps are cleared and disabled at once, before anything is written.
        QCOMPARE(jshint->currentIndex(), 0);
        QCOMPARE(uglify->currentIndex(), 0);
        QVERIFY(!jshint->isEnabled() && !uglify->isEnabled());
        f().wait();
        QVERIFY(!f().entry(path).contains("profiles"));

        // Choosing a compiler again enables the later popups but does not bring back their former
        // choices.
        coffee->setCurrentIndex(2);
        Q_EMIT coffee->activated(2);
        QVERIFY(jshint->isEnabled() && uglify->isEnabled());
        // Index 2 is the added "Browser" profile, so its id is expected in the file rather than
        // the default one.
        jshint->setCurrentIndex(2);
        Q_EMIT jshint->activated(2);
        f().wait();
        const QJsonObject profiles = f().entry(path).value("profiles").toObject();
        QCOMPARE(profiles.value("coffee").toString(), Zero);
        QCOMPARE(profiles.value("jshint").toString(), Compressed);
        // The minifier was cleared along with the compiler and not chosen again, so it must stay
        // out of the stored profiles.
        QVERIFY(!profiles.contains("uglify"));
    }

    void dropsMoveAndAnchor_data()
    {
        QTest::addColumn<QStringList>("imports");
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("result");
        // The row names the entry to insert before: row 1 of a, b is b, so x lands between them. A
        // row equal to the length has no such entry and means the end.
        QTest::newRow("between rows 0 and 1")
            << QStringList{"a", "b"} << QStringList{"x"} << 1 << QStringList{"a", "x", "b"};
        QTest::newRow("after the last row")
            << QStringList{"a", "b"} << QStringList{"x"} << 2 << QStringList{"a", "b", "x"};
        QTest::newRow("into an empty list")
            << QStringList{} << QStringList{"x", "y"} << 0 << QStringList{"x", "y"};
        QTest::newRow("third above the first")
            << QStringList{"a", "b", "c"} << QStringList{"c"} << 0 << QStringList{"c", "a", "b"};
        // The entry at row 1 is b, which is itself being moved and so cannot serve as the anchor.
        // With no anchor left, b goes to the end.
        QTest::newRow("just above its own row goes to the end")
            << QStringList{"a", "b", "c"} << QStringList{"b"} << 1 << QStringList{"a", "c", "b"};
        // Row 3 is d. Taking a and b out shifts d to position 1, but the drop still goes just
        // before d and not at the old number.
        QTest::newRow("anchor after moved rows")
            << QStringList{"a", "b", "c", "d"} << QStringList{"a", "b"} << 3
            << QStringList{"c", "a", "b", "d"};
        // The anchor at row 1 is b. The old c is taken out, then x and c go in before b in the
        // order they were dropped.
        QTest::newRow("moved and new together")
            << QStringList{"a", "b", "c"} << QStringList{"x", "c"} << 1
            << QStringList{"a", "x", "c", "b"};
        QTest::newRow("nothing dropped")
            << QStringList{"a", "b"} << QStringList{} << 1 << QStringList{"a", "b"};
    }
    void dropsMoveAndAnchor()
    {
        QFETCH(QStringList, imports);
        QFETCH(QStringList, dropped);
        QFETCH(int, row);
        QFETCH(QStringList, result);
        QCOMPARE(ui::ImportDrop::insert(imports, dropped, row), result);
    }

    void dropsOnTheImportsList()
    {
        openProject();
        const QString a = QStringLiteral("js/a.js");
        ui::FilesScriptController *inspector = script(a);
        ui::ImportListModel *imports = inspector->importsModel();
        // With onto set, the parent is the first row, which means a drop on that row; an invalid
        // parent means a drop between rows.
        const auto canDrop = [&](const QStringList &paths, int row, bool onto = false) {
            return imports->canDropMimeData(dragOf(paths).get(), Qt::CopyAction, row, 0,
                                            onto ? imports->index(0) : QModelIndex());
        };
        const auto drop = [&](const QStringList &paths, int row) {
            return imports->dropMimeData(dragOf(paths).get(), Qt::CopyAction, row, 0, {});
        };

        // Rows dragged from the Files pane, dropped after the last row, then between rows.
        FileListModel *list = f().pane()->listModel();
        const std::unique_ptr<QMimeData> rowD(list->mimeData({list->index(f().row("js/d.js"))}));
        // Row -1 with no parent is how Qt reports a drop on the empty area below the rows; the
        // file is appended after js/c.js, which the sample already imports.
        QVERIFY(imports->dropMimeData(rowD.get(), Qt::CopyAction, -1, -1, {}));
        QCOMPARE(importsShown(inspector), (QStringList{"js/c.js", "js/d.js"}));
        // Row 1 is js/d.js at this point, so js/b.js goes in before it.
        QVERIFY(drop({"js/b.js"}, 1));
        QCOMPARE(importsShown(inspector), (QStringList{"js/c.js", "js/b.js", "js/d.js"}));
        // Dragging its own third row above the first.
        QVERIFY(drop({"js/d.js"}, 0));
        QCOMPARE(importsShown(inspector), (QStringList{"js/d.js", "js/c.js", "js/b.js"}));
        f().wait();
        QCOMPARE(storedImports(a), (QStringList{"js/d.js", "js/c.js", "js/b.js"}));

        QVERIFY(!canDrop({"js/d.js"}, -1, true));     // onto a row
        QVERIFY(!canDrop({"js/e.coffee"}, 0));        // another type
        QVERIFY(!canDrop({"js/a.js"}, 0));            // itself
        QVERIFY(!canDrop({"js/nothing.js"}, 0));      // no record
        QVERIFY(!canDrop({"js/a.js", "js/d.js"}, 0)); // one fails, all fail
        QVERIFY(canDrop({"js/b.js"}, 0));             // already imported
        // A file outside the project is acceptable to the drop check, although it is never added
        // to the list.
        const QString outside = f().desktop().folder(QStringLiteral("site2")) + "/z.js";
        QVERIFY(canDrop({outside}, 1));

        // Only outside files: accepted, unchanged, and still written (replaced atomically).
        const auto inode = [this] {
            // An atomic write puts a new file in place of the old one, so the inode changes even
            // when the content is the same. Comparing the content could not show that a write took
            // place.
            struct stat status {};
            ::stat(QFile::encodeName(f().path(QStringLiteral(".weftwork"))).constData(), &status);
            return status.st_ino;
        };
        const auto before = inode();
        // The drop reports success although it adds nothing, so the return value alone does not
        // tell whether the list changed.
        QVERIFY(drop({outside}, 1));
        QCOMPARE(importsShown(inspector), (QStringList{"js/d.js", "js/c.js", "js/b.js"}));
        f().wait();
        QVERIFY(inode() != before);
        QCOMPARE(storedImports(a), (QStringList{"js/d.js", "js/c.js", "js/b.js"}));

        // The file that imports another is refused by that one (no loop).
        ui::FilesScriptController *c = script(QStringLiteral("js/c.js"));
        // js/a.js already imports js/c.js, so the reverse would close a loop. The check and the
        // drop itself both have to refuse, since the drop can be called without the check.
        QVERIFY(!c->importsModel()->canDropMimeData(dragOf({a}).get(), Qt::CopyAction, 0, 0, {}));
        QVERIFY(!c->importsModel()->dropMimeData(dragOf({a}).get(), Qt::CopyAction, 0, 0, {}));
    }

    void importsFromTheOpenPanel()
    {
        openProject();
        const QString d = QStringLiteral("js/d.js");
        ui::FilesScriptController *inspector = script(d);
        // The folder name begins with that of the project folder, so a comparison of bare path
        // beginnings could take its files for project files.
        const QString sibling = f().desktop().folder(QStringLiteral("site2"));
        // Two answers are queued for one click. The first holds a file outside the project, so it
        // is refused as a whole with an alert and the panel is asked again, which uses up the
        // second.
        ui::FileDialog::answerNextFiles({f().path("js/a.js"), sibling + "/x.js"});
        ui::FileDialog::answerNextFiles({f().path("js/b.js"), f().path("js/e.coffee"),
                                         f().path("js/d.js"), f().path("js/a.js")});
        QTest::mouseClick(inspector->segImports()->findChildren<QAbstractButton *>().value(0),
                          Qt::LeftButton);
        // The last panel starts in the project folder and offers only the suffix of the inspected
        // file.
        const ui::FileDialog::Panel panel = ui::FileDialog::lastPanel();
        QCOMPARE(panel.folder, f().root());
        QCOMPARE(panel.suffixes, QStringList{"js"});
        const QList<ui::MessageBox::Question> refusals = ui::MessageBox::takeQuestions();
        // Exactly one alert: the first answer causes it, while the unsuitable files in the second
        // answer cause none.
        QCOMPARE(refusals.size(), 1);
        QCOMPARE(refusals.at(0).text, QLatin1String(ui::FilesScriptController::ImportRefused));
        QCOMPARE(refusals.at(0).informativeText,
                 QLatin1String(ui::FilesScriptController::ImportRefusedSuggestion));
        // The coffee file and the file itself are skipped without a word.
        QCOMPARE(importsShown(inspector), (QStringList{"js/b.js", "js/a.js"}));
        f().wait();
        QCOMPARE(storedImports(d), (QStringList{"js/b.js", "js/a.js"}));
        // a.js imports c.js: it is in d's tree now.
        QVERIFY(!inspector->validateDrop({f().path("js/c.js")}, 0, false));

        // Cancelled: nothing changes. Removing with no selection: nothing either.
        QTest::mouseClick(inspector->segImports()->findChildren<QAbstractButton *>().value(0),
                          Qt::LeftButton);
        // Segment 1 removes the selected rows; segment 0, used in the locked case below, adds
        // through the panel.
        inspector->manageImports(1);
        QCOMPARE(importsShown(inspector), (QStringList{"js/b.js", "js/a.js"}));

        // Removing the selected rows.
        auto *table = child<QListView>(inspector, "tblImports");
        // Row 0 is js/b.js, so js/a.js must be the one that stays.
        table->selectionModel()->select(inspector->importsModel()->index(0),
                                        QItemSelectionModel::Select);
        inspector->manageImports(1);
        QCOMPARE(importsShown(inspector), QStringList{"js/a.js"});
        f().wait();
        QCOMPARE(storedImports(d), QStringList{"js/a.js"});
        QVERIFY(!f().pane()
                     ->listModel()
                     ->index(f().row("js/a.js"))
                     .data(FileListModel::OutputShownRole)
                     .toBool()); // imported now, so ignored
    }

    void lockedScriptsKeepTheirImports()
    {
        openProject();
        ui::FilesScriptController *inspector = script(QStringLiteral("vendor/v.js"));
        // An answer is queued so that the list would gain js/a.js if the panel were opened after
        // all.
        ui::FileDialog::answerNextFiles({f().path("js/a.js")});
        inspector->manageImports(0);
        // The panel record still being empty shows that the locked inspector returned before
        // asking for files.
        QVERIFY(ui::FileDialog::lastPanel().message.isEmpty());
        // The drop is called directly, without asking first whether it is allowed, so the refusal
        // has to come from the drop itself.
        QVERIFY(!inspector->importsModel()->dropMimeData(dragOf({"js/a.js"}).get(), Qt::CopyAction,
                                                         0, 0, {}));
        QVERIFY(importsShown(inspector).isEmpty());
    }

    void importTablesRevealAndDragOut()
    {
        openProject();
        ui::FilesScriptController *a = script(QStringLiteral("js/a.js"));
        auto *imports = child<QListView>(a, "tblImports");
        // The table shows the bare file name, while the model's paths() gives the path within the
        // project.
        QCOMPARE(imports->model()->index(0, 0).data().toString(), QStringLiteral("c.js"));
        Q_EMIT imports->doubleClicked(imports->model()->index(0, 0));
        // Taking the requests also empties the record, so the next check sees only what happened
        // after this one.
        QCOMPARE(ui::Workspace::takeRequests(), QStringList{"reveal " + f().path("js/c.js")});
        // Outside any row: nothing.
        a->openFile(imports, -1);
        QVERIFY(ui::Workspace::takeRequests().isEmpty());

        auto *style = inspect<ui::FilesStyleController>(QStringLiteral("less/parts.less"));
        ui::ImportListModel *imported = style->importedModel();
        // The second list works in the other direction: it names the files that import the
        // selected one.
        QCOMPARE(imported->paths(), QStringList{"less/site.less"});
        const std::unique_ptr<QMimeData> data(imported->mimeData({imported->index(0)}));
        // Dragged rows carry absolute paths, though the model lists them relative to the project.
        QCOMPARE(ui::FileDrag::paths(data.get()), QStringList{f().path("less/site.less")});
        // Copy is the sole action offered, so a drop elsewhere cannot ask for the source file to
        // be moved.
        QCOMPARE(imported->supportedDragActions(), Qt::CopyAction);
        auto *importedView = child<QListView>(style, "tblImported");
        // Called directly with a row number; a valid row gives the same reveal request as the
        // double click above.
        style->openFile(importedView, 0);
        QCOMPARE(ui::Workspace::takeRequests(),
                 QStringList{"reveal " + f().path("less/site.less")});
    }
};

// The test class is declared in this source file, so its generated meta-object code has to be
// included below, after the class definition.
QTEST_MAIN(TestFileInspectors)
#include "test_file_inspectors.moc"
