/*
 * Checks the settings pane's general and processor pages from the widget down to the settings file
 * and back. A table names a control, an input and the JSON path it should change, and one test
 * function plays each row and compares the whole file before and after. The other tests cover
 * stored values that no control represents, edits that are written only when typing ends, and
 * writes by others that arrive around an edit. In these, a second settings object or a raw file
 * write plays the other program, a window refresh brings the change in, and a wait for the writer
 * comes before the file is read.
 */
#include "helpers/settings_fixture.h"
#include "support/files.h"
#include "ui/check_box_pixels.h"

#include "model/identity.h"
#include "model/settings_lock.h"
#include "ui/common/desktop_palette.h"
#include "ui/panes/settings/settings_fields_controller.h"
#include "ui/panes/settings/settings_general_controller.h"
#include "ui/panes/settings/settings_option_list_controller.h"
#include "ui/panes/settings/settings_profile_controller.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

using namespace mirevale;
using ui::SettingsController;
using ui::testing::SettingsFixture;

// Lets a QJsonValue travel through the test table's QVariant cells. The macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(QJsonValue)

namespace {

// The id of the default profile, used as the third step in paths such as profiles, less, id,
// format.
const QString Zero = QString::fromLatin1(model::ZeroId);

// Follows the keys down through nested objects. A key that isn't there gives an undefined value,
// whose toObject is an empty object, so the walk ends in an undefined value instead of failing
// halfway.
QJsonValue valueAt(const QJsonObject &object, const QStringList &path)
{
    QJsonValue value = object;
    for (const QString &key : path)
        value = value.toObject().value(key);
    return value;
}

// Returns a copy of the object with one nested value replaced, leaving the argument as it was. The
// path must hold at least one key. Levels that don't exist yet are created, because toObject turns
// an undefined value into an empty object.
QJsonObject withValue(const QJsonObject &object, const QStringList &path, const QJsonValue &value)
{
    QJsonObject copy = object;
    // The last key ends the recursion: the value goes directly into this level.
    if (path.size() == 1) {
        copy.insert(path.first(), value);
        return copy;
    }
    // Rebuilds the child with the rest of the path and puts it back. For profiles, less, id,
    // format this nests four calls, each copying its own level.
    copy.insert(path.first(), withValue(object.value(path.first()).toObject(), path.mid(1), value));
    return copy;
}

// Option lists are sets: compared in a fixed order.
QJsonValue normalised(const QJsonValue &value)
{
    if (!value.isArray())
        return value;
    // Entries are compared as strings, so lib, vendor/scss equals vendor/scss, lib. Duplicates
    // stay in the list, so an option written twice would still show up as a difference.
    QStringList names;
    for (const QJsonValue &entry : value.toArray())
        names.append(entry.toString());
    names.sort();
    return QJsonArray::fromStringList(names);
}

// Drops the id of the installation that last wrote the file, which changes with a write and would
// spoil a comparison of whole files. The parameter is a copy, so the caller's object keeps its id.
QJsonObject withoutId(QJsonObject object)
{
    object.remove(QStringLiteral("id"));
    return object;
}

// Finds the row whose accessible text is the option's name. Rows that can't be ticked are headers
// and are passed over even if their text matches. Returns null when the option isn't listed, so
// callers that can't be sure check the result.
QListWidgetItem *optionItem(QListWidget *list, const QString &option)
{
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->data(Qt::AccessibleTextRole).toString() == option &&
            (list->item(row)->flags() & Qt::ItemIsUserCheckable))
            return list->item(row);
    }
    return nullptr;
}

} // namespace

// Each test function and each table row gets a new fixture, so a control changed in one row starts
// from its initial value in the next.
class TestSettingsPages : public QObject {
    Q_OBJECT

    std::unique_ptr<SettingsFixture> m_fixture;
    // Valid only between init and cleanup.
    SettingsFixture &f() { return *m_fixture; }

private Q_SLOTS:
    void init() { m_fixture = std::make_unique<SettingsFixture>(); }
    void cleanup() { m_fixture.reset(); }

    // Header rows can't stay selected: choosing one lands on the row below it, and the arrow keys
    // step across it in either direction.
    void theGeneralPageComesFirstAndHeadersPassToTheRowBelow()
    {
        QCOMPARE(f().pane()->tableView()->count(), 13);
        QCOMPARE(f().pane()->tableView()->currentRow(), int(SettingsController::GeneralRow));
        QVERIFY(f().page<ui::SettingsGeneralController>());
        // The processors header is directly above the Less row, so the selection ends there and
        // the Less page is shown.
        f().select(SettingsController::ProcessorsHeader);
        QCOMPARE(f().pane()->tableView()->currentRow(), int(SettingsController::LessRow));
        QCOMPARE(f().pane()->controller()->objectName(), QStringLiteral("SettingsLessController"));
        f().select(SettingsController::FilesHeader);
        QCOMPARE(f().pane()->tableView()->currentRow(), int(SettingsController::GeneralRow));
        // The keyboard passes over a header both ways.
        f().select(SettingsController::LessRow);
        // Starting on Less, Up must pass the processors header and stop on the defaults row. Down
        // then has to make the same jump back.
        QTest::keyClick(f().pane()->tableView(), Qt::Key_Up);
        QCOMPARE(f().pane()->tableView()->currentRow(), int(SettingsController::DefaultsRow));
        QTest::keyClick(f().pane()->tableView(), Qt::Key_Down);
        QCOMPARE(f().pane()->tableView()->currentRow(), int(SettingsController::LessRow));

        // Every control of every page can be named by a screen reader.
        for (int row = SettingsController::GeneralRow; row <= SettingsController::TypescriptRow;
             ++row) {
            // A header has no page of its own; selecting it would show the page below a second
            // time.
            if (SettingsController::isHeaderRow(row))
                continue;
            f().select(row);
            for (const QWidget *widget : f().pane()->controller()->findChildren<QWidget *>()) {
                const bool control = qobject_cast<const QAbstractButton *>(widget) ||
                                     qobject_cast<const QComboBox *>(widget) ||
                                     qobject_cast<const QLineEdit *>(widget) ||
                                     qobject_cast<const QAbstractItemView *>(widget);
                // Visibility is judged relative to the pane, so the answer doesn't depend on the
                // window being on screen. Widgets hidden within the page are left out.
                if (control && widget->isVisibleTo(f().pane()))
                    QVERIFY2(!widget->accessibleName().isEmpty(),
                             qPrintable(f().pane()->controller()->objectName() + QLatin1Char('/') +
                                        widget->objectName()));
            }
        }
    }

    // Each row gives the page, the control's object name, the input, the path of the changed key
    // and the value expected there. A control named option:NAME isn't a widget but an entry of the
    // page's option list.
    void eachControlWritesExactlyItsKey_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("input"); // "" clicks; "text:..." types; "index:N" chooses
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QJsonValue>("expected");

        // Builds the path of a key in the processor's default profile, such as profiles, less, id,
        // format.
        const auto profile = [](const char *processor, const char *key) {
            return QStringList{QStringLiteral("profiles"), QString::fromLatin1(processor), Zero,
                               QString::fromLatin1(key)};
        };
        const auto options = [](QStringList names) {
            return QJsonValue(QJsonArray::fromStringList(names));
        };
        // The options ticked in the default JSHint profile. The two JSHint option rows derive
        // their expected lists from it by adding or removing one name.
        const QStringList jshint{"undef",  "unused", "bitwise", "curly",    "eqeqeq",  "latedef",
                                 "newcap", "noarg",  "nonew",   "trailing", "browser", "jquery"};

        // The ignored paths are stored as the typed text, unlike the list fields further down,
        // which are split into arrays.
        QTest::newRow("ignored paths")
            << int(SettingsController::GeneralRow) << QStringLiteral("txtIgnored")
            << QStringLiteral("text:vendor, tmp") << QStringList{QStringLiteral("ignored")}
            << QJsonValue(QStringLiteral("vendor, tmp"));
        // The index is the popup's row and not the stored value: row 1 stores an indentation of 2.
        QTest::newRow("indentation")
            << int(SettingsController::GeneralRow) << QStringLiteral("btnIndentation")
            << QStringLiteral("index:1") << QStringList{QStringLiteral("javascriptIndentation")}
            << QJsonValue(2);
        QTest::newRow("less format 0")
            << int(SettingsController::LessRow) << QStringLiteral("mtxFormat_0") << QString()
            << profile("less", "format") << QJsonValue(0);
        QTest::newRow("less format 2")
            << int(SettingsController::LessRow) << QStringLiteral("mtxFormat_2") << QString()
            << profile("less", "format") << QJsonValue(2);
        QTest::newRow("less imports")
            << int(SettingsController::LessRow) << QStringLiteral("btnForceImports") << QString()
            << profile("less", "imports") << QJsonValue(true);
        QTest::newRow("less comments")
            << int(SettingsController::LessRow) << QStringLiteral("btnComments") << QString()
            << profile("less", "comments") << QJsonValue(true);
        QTest::newRow("less mediaquery")
            << int(SettingsController::LessRow) << QStringLiteral("btnMediaQuery") << QString()
            << profile("less", "mediaquery") << QJsonValue(true);
        // Sass stores the style's name, while the Less and Stylus formats store a number, even
        // though the cells are numbered alike.
        QTest::newRow("sass style")
            << int(SettingsController::SassRow) << QStringLiteral("mtxStyle_0") << QString()
            << profile("sass", "style") << QJsonValue(QStringLiteral("expanded"));
        QTest::newRow("sass source map file")
            << int(SettingsController::SassRow) << QStringLiteral("mtxSourceMap_2") << QString()
            << profile("sass", "sourceMap") << QJsonValue(2);
        QTest::newRow("sass map sources")
            << int(SettingsController::SassRow) << QStringLiteral("btnSourceMapContents")
            << QString() << profile("sass", "sourceMapContents") << QJsonValue(true);
        QTest::newRow("sass prefixes off")
            << int(SettingsController::SassRow) << QStringLiteral("btnAutoprefix") << QString()
            << profile("sass", "autoprefix") << QJsonValue(false);
        QTest::newRow("sass quiet dependencies off")
            << int(SettingsController::SassRow) << QStringLiteral("btnQuietDeps") << QString()
            << profile("sass", "quietDeps") << QJsonValue(false);
        // The text is cut at the commas and each part trimmed; the blank part between the two
        // commas is dropped. That leaves vendor/scss and lib.
        QTest::newRow("sass load paths")
            << int(SettingsController::SassRow) << QStringLiteral("txtLoadPaths")
            << QStringLiteral("text:vendor/scss, ,lib ") << profile("sass", "loadPaths")
            << options({"vendor/scss", "lib"});
        QTest::newRow("sass silenced deprecations")
            << int(SettingsController::SassRow) << QStringLiteral("txtSilenceDeprecations")
            << QStringLiteral("text:import, if-function") << profile("sass", "silenceDeprecations")
            << options({"import", "if-function"});
        QTest::newRow("less math")
            << int(SettingsController::LessRow) << QStringLiteral("mtxMath_0") << QString()
            << profile("less", "math") << QJsonValue(QStringLiteral("always"));
        QTest::newRow("less strict units")
            << int(SettingsController::LessRow) << QStringLiteral("btnStrictUnits") << QString()
            << profile("less", "strictUnits") << QJsonValue(true);
        QTest::newRow("less plugins")
            << int(SettingsController::LessRow) << QStringLiteral("txtPlugins")
            << QStringLiteral("text:less-plugin-glob") << profile("less", "plugins")
            << options({"less-plugin-glob"});
        QTest::newRow("stylus plugins")
            << int(SettingsController::StylusRow) << QStringLiteral("txtPlugins")
            << QStringLiteral("text:nib") << profile("stylus", "plugins") << options({"nib"});
        QTest::newRow("postcss prefixes off")
            << int(SettingsController::PostcssRow) << QStringLiteral("btnAutoprefix") << QString()
            << profile("postcss", "autoprefix") << QJsonValue(false);
        QTest::newRow("postcss source map file")
            << int(SettingsController::PostcssRow) << QStringLiteral("mtxSourceMap_2") << QString()
            << profile("postcss", "sourceMap") << QJsonValue(2);
        QTest::newRow("postcss map sources")
            << int(SettingsController::PostcssRow) << QStringLiteral("btnSourceMapContents")
            << QString() << profile("postcss", "sourceMapContents") << QJsonValue(true);
        QTest::newRow("coffee source map inline")
            << int(SettingsController::CoffeeRow) << QStringLiteral("mtxSourceMap_1") << QString()
            << profile("coffee", "sourceMap") << QJsonValue(1);
        QTest::newRow("jinja template folder")
            << int(SettingsController::JinjaRow) << QStringLiteral("txtTemplateFolder")
            << QStringLiteral("text:templates") << profile("jinja", "templateFolder")
            << QJsonValue(QStringLiteral("templates"));
        QTest::newRow("jinja data file")
            << int(SettingsController::JinjaRow) << QStringLiteral("txtDataFile")
            << QStringLiteral("text:data/site.json") << profile("jinja", "dataFile")
            << QJsonValue(QStringLiteral("data/site.json"));
        QTest::newRow("stylus format")
            << int(SettingsController::StylusRow) << QStringLiteral("mtxStyle_0") << QString()
            << profile("stylus", "format") << QJsonValue(0);
        QTest::newRow("stylus comments")
            << int(SettingsController::StylusRow) << QStringLiteral("btnComments") << QString()
            << profile("stylus", "comments") << QJsonValue(true);
        QTest::newRow("stylus mediaquery")
            << int(SettingsController::StylusRow) << QStringLiteral("btnMediaQuery") << QString()
            << profile("stylus", "mediaquery") << QJsonValue(true);
        QTest::newRow("coffee bare")
            << int(SettingsController::CoffeeRow) << QStringLiteral("btnBare") << QString()
            << profile("coffee", "bare") << QJsonValue(true);
        QTest::newRow("jinja autoescape")
            << int(SettingsController::JinjaRow) << QStringLiteral("btnAutoescape") << QString()
            << profile("jinja", "autoescape") << QJsonValue(true);
        // The option starts unticked, so toggling it adds the name to the twelve already there.
        QTest::newRow("jshint option on")
            << int(SettingsController::JshintRow) << QStringLiteral("option:camelcase") << QString()
            << profile("jshint", "options") << options(jshint + QStringList{"camelcase"});
        // The opposite case: undef starts ticked, and toggling it must remove that name and keep
        // the other eleven.
        QStringList withoutUndef = jshint;
        withoutUndef.removeAll(QStringLiteral("undef"));
        QTest::newRow("jshint option off")
            << int(SettingsController::JshintRow) << QStringLiteral("option:undef") << QString()
            << profile("jshint", "options") << options(withoutUndef);
        // The default UglifyJS options are --mangle, --compress and beautify. Unticking the first
        // leaves two.
        QTest::newRow("uglify group off")
            << int(SettingsController::UglifyRow) << QStringLiteral("option:--mangle") << QString()
            << profile("uglify", "options") << options({"--compress", "beautify"});
        // The names beautify and --beautify are separate entries, so ticking the second leaves the
        // first in place and gives four.
        QTest::newRow("uglify group on")
            << int(SettingsController::UglifyRow) << QStringLiteral("option:--beautify")
            << QString() << profile("uglify", "options")
            << options({"--mangle", "--compress", "beautify", "--beautify"});
        // The choices of the option pages, and the TypeScript page.
        QTest::newRow("jshint linter")
            << int(SettingsController::JshintRow) << QStringLiteral("btnLinter")
            << QStringLiteral("index:1") << profile("jshint", "linter")
            << QJsonValue(QStringLiteral("eslint"));
        // The third popup row stores the number 6, not the index 2 or the title shown.
        QTest::newRow("jshint language version")
            << int(SettingsController::JshintRow) << QStringLiteral("btnEsversion")
            << QStringLiteral("index:2") << profile("jshint", "esversion") << QJsonValue(6);
        QTest::newRow("uglify minifier")
            << int(SettingsController::UglifyRow) << QStringLiteral("btnMinifier")
            << QStringLiteral("index:1") << profile("uglify", "minifier")
            << QJsonValue(QStringLiteral("terser"));
        // The cell number in the object name is a position; the profile stores the target's name
        // as a string.
        QTest::newRow("typescript target")
            << int(SettingsController::TypescriptRow) << QStringLiteral("mtxTarget_7") << QString()
            << profile("typescript", "target") << QJsonValue(QStringLiteral("es2022"));
        QTest::newRow("typescript jsx")
            << int(SettingsController::TypescriptRow) << QStringLiteral("mtxJsx_2") << QString()
            << profile("typescript", "jsx") << QJsonValue(QStringLiteral("react-jsx"));
        QTest::newRow("uglify source map file")
            << int(SettingsController::UglifyRow) << QStringLiteral("mtxSourceMap_2") << QString()
            << profile("uglify", "sourceMap") << QJsonValue(2);
        QTest::newRow("uglify map sources")
            << int(SettingsController::UglifyRow) << QStringLiteral("btnSourceMapContents")
            << QString() << profile("uglify", "sourceMapContents") << QJsonValue(true);
        QTest::newRow("jshint joined map file")
            << int(SettingsController::JshintRow) << QStringLiteral("mtxSourceMap_2") << QString()
            << profile("jshint", "sourceMap") << QJsonValue(2);
        // An option below a group is stored in the same flat list as the groups themselves.
        QTest::newRow("uglify sub-option")
            << int(SettingsController::UglifyRow) << QStringLiteral("option:drop_console")
            << QString() << profile("uglify", "options")
            << options({"--mangle", "--compress", "beautify", "drop_console"});
    }
    // Plays one table row: take the file as it was, work the control the way a user would, wait
    // for the write, then check the key, the rest of the file, the window's settings and a fresh
    // read.
    void eachControlWritesExactlyItsKey()
    {
        QFETCH(int, row);
        QFETCH(QString, control);
        QFETCH(QString, input);
        QFETCH(QStringList, path);
        QFETCH(QJsonValue, expected);

        // The whole file is kept, not just the key in question, so that a control that writes
        // something extra is caught.
        const QJsonObject before = f().file();
        f().select(row);
        if (control.startsWith(QLatin1String("option:"))) {
            auto *page = f().page<ui::SettingsOptionListController>();
            QVERIFY(page);
            // The 7 cuts off the prefix option: and leaves the name, for example camelcase or
            // --mangle.
            QListWidgetItem *item = optionItem(page->tableView(), control.mid(7));
            QVERIFY(item);
            // Flips whatever state the entry has, so the same step serves rows that switch an
            // option on and rows that switch it off.
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        } else if (input.startsWith(QLatin1String("text:"))) {
            auto *field = f().control<QLineEdit>(control);
            QVERIFY(field);
            field->setFocus();
            // The 5 skips the prefix text: and the typed keys are added to what the field holds,
            // so a row's expected value supposes a field that starts empty.
            QTest::keyClicks(field, input.mid(5));
            // Return ends the editing, which is what sends the text to the file.
            QTest::keyClick(field, Qt::Key_Return);
        } else if (input.startsWith(QLatin1String("index:"))) {
            auto *popup = f().control<QComboBox>(control);
            QVERIFY(popup);
            // The 6 skips the prefix index: and the rest is the popup row to choose.
            SettingsFixture::choose(popup, input.mid(6).toInt());
        } else {
            auto *button = f().control<QAbstractButton>(control);
            QVERIFY2(button, qPrintable(control));
            // A click on a disabled button does nothing, and the failure would then appear further
            // down as a wrong value in the file.
            QVERIFY(button->isEnabled());
            // Clicks near the left edge, where a check box or radio button has its indicator. The
            // centre of a wide button can lie beyond its label, where a click has no effect.
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
        }
        // The write happens after the input has returned, so the file may be read only once this
        // wait is over.
        QVERIFY(f().waitWritten());

        const QJsonObject after = f().file();
        // Both sides are normalised, so an option list passes in any order while numbers, strings
        // and booleans must match exactly.
        QCOMPARE(normalised(valueAt(after, path)), normalised(expected));
        // Nothing else changed: the file is the one before with that value.
        QCOMPARE(withoutId(withValue(after, path, normalised(valueAt(after, path)))),
                 withoutId(withValue(before, path, normalised(expected))));
        // The id left out of the comparison above is checked here: the write must carry this
        // installation's own.
        QCOMPARE(after.value(QStringLiteral("id")).toString(), model::appId());
        // The window's settings hold it too, and a fresh read agrees.
        QCOMPARE(
            normalised(valueAt(shell::SettingsWriter::paneState(*f().window()->settings()), path)),
            normalised(expected));
        // The settings read anew from disk must equal the window's in everything the pane shows,
        // not just at the changed path.
        QCOMPARE(shell::SettingsWriter::paneState(*f().fresh()),
                 shell::SettingsWriter::paneState(*f().window()->settings()));
    }

    // Values that no control stands for may come from a file written elsewhere. The page must
    // still show a definite choice, and clicking that choice must store a proper value.
    void aFormatOutsideTheRowsShowsRowZeroAndStoresZero()
    {
        model::Settings edited(f().handle());
        auto less =
            model::Profile::as<model::LessProfile>(edited.profile(QStringLiteral("less"), Zero));
        // No format cell stands for 5, so the page falls back to the first one.
        less->setFormat(5);
        auto sass =
            model::Profile::as<model::SassProfile>(edited.profile(QStringLiteral("sass"), Zero));
        sass->setStyle(QStringLiteral("EXPANDED"));
        sass->setDebug(7);
        QVERIFY(edited.writeAsExternal(true));
        QVERIFY(f().refreshWindow());

        f().select(SettingsController::LessRow);
        auto *row0 = f().control<QRadioButton>(QStringLiteral("mtxFormat_0"));
        // At this point the file still holds 5; the fallback is in the display alone.
        QVERIFY(row0->isChecked());
        // The button is already checked, so this click doesn't toggle it. The page has to react to
        // the click itself, or the 5 would stay in the file.
        QTest::mouseClick(row0, Qt::LeftButton, {}, QPoint(4, row0->height() / 2));
        QVERIFY(f().waitWritten());
        QCOMPARE(valueAt(f().file(), {"profiles", "less", Zero, "format"}), QJsonValue(0));

        // A style differing only in case selects its cell; any debugging level shows as the
        // inline map it gives.
        f().select(SettingsController::SassRow);
        QVERIFY(f().control<QRadioButton>(QStringLiteral("mtxStyle_0"))->isChecked());
        QVERIFY(f().control<QRadioButton>(QStringLiteral("mtxSourceMap_1"))->isChecked());
    }

    // Ruby Sass's styles read as the expanded output Dart Sass gives them, and stay stored as
    // they are until another style is chosen.
    void aRetiredSassStyleShowsAsExpanded()
    {
        // Stores a style that has no cell of its own, written as another program would, so the
        // page first meets it when it is opened.
        model::Settings edited(f().handle());
        model::Profile::as<model::SassProfile>(edited.profile(QStringLiteral("sass"), Zero))
            ->setStyle(QStringLiteral("nested"));
        QVERIFY(edited.writeAsExternal(true));
        QVERIFY(f().refreshWindow());
        // Taken after the outside write and before the page opens, so any write caused by merely
        // showing the page would be noticed.
        const QByteArray stored = f().fileBytes();

        f().select(SettingsController::SassRow);
        auto *expanded = f().control<QRadioButton>(QStringLiteral("mtxStyle_0"));
        QVERIFY(expanded->isChecked());
        // The label names the stored style, so the user can see why Expanded is selected although
        // the file says something else.
        QCOMPARE(expanded->text(), QStringLiteral("Expanded (nested is no longer available)"));
        QCOMPARE(f().fileBytes(), stored);

        auto *compressed = f().control<QRadioButton>(QStringLiteral("mtxStyle_1"));
        QTest::mouseClick(compressed, Qt::LeftButton, {}, QPoint(4, compressed->height() / 2));
        QVERIFY(f().waitWritten());
        QCOMPARE(valueAt(f().file(), {"profiles", "sass", Zero, "style"}),
                 QJsonValue("compressed"));
        // With compressed stored, there is no retired style left to mention and the label returns
        // to its plain form.
        QCOMPARE(expanded->text(), QStringLiteral("Expanded"));
    }

    // The typed text reaches the page's profile with each key but goes to the file only when the
    // editing ends, by Return or by leaving the page.
    void theJshintGlobalsAreWrittenWhenTheirEditingEnds()
    {
        f().select(SettingsController::JshintRow);
        auto *page = f().page<ui::SettingsOptionListController>();
        auto *globals = f().control<QLineEdit>(QStringLiteral("txtGlobals"));
        globals->setFocus();
        QTest::keyClicks(globals, QStringLiteral("$, +app"));
        // Asks the page for its profile to see the typed text in memory before anything has been
        // written.
        const auto shown = model::Profile::as<model::JshintProfile>(page->profile());
        QCOMPARE(shown->globals(), QStringLiteral("$, +app"));
        // Makes sure nothing is still on its way, so the empty string found next means that typing
        // caused no write and not that the write was late.
        QVERIFY(f().waitWritten());
        QCOMPARE(valueAt(f().file(), {"profiles", "jshint", Zero, "globals"}), QJsonValue(""));

        QTest::keyClick(globals, Qt::Key_Return);
        QVERIFY(f().waitWritten());
        QCOMPARE(valueAt(f().file(), {"profiles", "jshint", Zero, "globals"}),
                 QJsonValue("$, +app"));

        // Leaving the page also ends the editing.
        QTest::keyClicks(globals, QStringLiteral(", jQuery"));
        // Selecting another page takes the focus away from the field without a Return. The text
        // typed so far, added to the earlier value, must be stored all the same.
        f().select(SettingsController::LessRow);
        QVERIFY(f().waitWritten());
        QCOMPARE(valueAt(f().file(), {"profiles", "jshint", Zero, "globals"}),
                 QJsonValue("$, +app, jQuery"));
    }

    void theOptionListsSelectAndExplainTheirRows()
    {
        f().select(SettingsController::JshintRow);
        auto *jshint = f().page<ui::SettingsOptionListController>();
        QListWidget *list = jshint->tableView();
        // Row 0 is the header Enforcing, so the first selection falls on row 1, the option whose
        // help is checked below.
        QCOMPARE(list->currentRow(), 1);
        QVERIFY(!(list->item(0)->flags() & Qt::ItemIsUserCheckable));
        QCOMPARE(list->item(0)->text(), QStringLiteral("Enforcing"));
        auto *help = f().control<QLabel>(QStringLiteral("textField"));
        QVERIFY(help->text().contains(QStringLiteral("bitwise")));
        // A header passes the selection to the row below it.
        int header = -1;
        // Starts at row 2 to get past the header on row 0 and stops at the next row that can't be
        // ticked. The value -1 remains if there is none, which the check after the loop reports.
        for (int row = 2; row < list->count() && header < 0; ++row) {
            if (!(list->item(row)->flags() & Qt::ItemIsUserCheckable))
                header = row;
        }
        QVERIFY(header > 0);
        list->setCurrentRow(header);
        QCOMPARE(list->currentRow(), header + 1);
        // The page's option array and the list run in step, headers included, so the same row
        // number finds the help text for the selected entry.
        QCOMPARE(help->text(),
                 jshint->options().at(header + 1).toObject().value("help").toString());
        // The default profile's options are ticked.
        QCOMPARE(optionItem(list, QStringLiteral("undef"))->checkState(), Qt::Checked);
        QCOMPARE(optionItem(list, QStringLiteral("camelcase"))->checkState(), Qt::Unchecked);
        // The choices above the list show the profile's, or the step's own tool without one.
        QCOMPARE(f().control<QComboBox>(QStringLiteral("btnLinter"))->currentText(),
                 QStringLiteral("JSHint"));
        QCOMPARE(f().control<QComboBox>(QStringLiteral("btnEsversion"))->currentText(),
                 QStringLiteral("ES11 (ES2020 and later)"));

        f().select(SettingsController::UglifyRow);
        auto *uglify = f().page<ui::SettingsOptionListController>();
        // Here row 0 is selectable, since this list begins with a group that is itself an option
        // and not with a plain header.
        QCOMPARE(uglify->tableView()->currentRow(), 0);
        QListWidgetItem *group = optionItem(uglify->tableView(), QStringLiteral("--compress"));
        // A group is bold like a heading yet can be ticked, which tells it apart from the JSHint
        // headers.
        QVERIFY(group->font().bold());
        QVERIFY(group->flags() & Qt::ItemIsUserCheckable);
        QCOMPARE(group->checkState(), Qt::Checked);
    }

    // An unticked box is recognised by its outline alone, so that outline has to stand out from a
    // dark background.
    void uncheckedOptionsShowInTheDarkPalette()
    {
        f().select(SettingsController::UglifyRow);
        QListWidget *list = f().page<ui::SettingsOptionListController>()->tableView();
        list->setPalette(ui::DesktopPalette::dark());
        QListWidgetItem *item = optionItem(list, QStringLiteral("drop_console"));
        QCOMPARE(item->checkState(), Qt::Unchecked);
        // Brings the row into view first, as the measurement looks at the pixels painted for it.
        list->scrollToItem(item);
        const int lightest = ui::testing::lightestCheckBoxEdge(list, list->indexFromItem(item));
        // The measured value goes into the failure message, so a failure shows how far below the
        // limit the edge was.
        QVERIFY2(lightest > 120, qPrintable(QString::number(lightest)));
    }

    // A reload must reach widgets that already exist on screen: the general page is open while the
    // file changes, and its field and popup have to show the new values after the refresh.
    void showingThePaneAgainRebuildsThePageWithReloadedSettings()
    {
        model::Settings elsewhere(f().handle());
        elsewhere.setJavascriptIndentation(3);
        elsewhere.setIgnoredPaths(QStringLiteral("build"));
        QVERIFY(elsewhere.writeAsExternal(true));
        QVERIFY(f().refreshWindow());
        QCOMPARE(f().control<QLineEdit>(QStringLiteral("txtIgnored"))->text(),
                 QStringLiteral("build"));
        // The indentation is read from the entry's data, as the row number differs from the width.
        QCOMPARE(f().control<QComboBox>(QStringLiteral("btnIndentation"))->currentData().toUInt(),
                 3u);
    }

    // Text typed but not yet written survives a reload of the window, written into the file
    // with what the reload brought.
    void aReloadWhileTypingKeepsTheText()
    {
        // No Return follows the typing, so dist is in the field but not yet in the file when the
        // reload comes.
        auto *ignored = f().control<QLineEdit>(QStringLiteral("txtIgnored"));
        ignored->setFocus();
        QTest::keyClicks(ignored, QStringLiteral("dist"));
        model::Settings elsewhere(f().handle());
        // The outside change touches a different key, so both values can be kept and neither has
        // to give way.
        elsewhere.setJavascriptIndentation(2);
        QVERIFY(elsewhere.writeAsExternal(true));
        QVERIFY(f().refreshWindow());
        QVERIFY(f().waitWritten());
        // The file must now hold both: dist from the field and the indentation of 2 from the other
        // writer.
        QCOMPARE(f().file().value(QStringLiteral("ignored")).toString(), QStringLiteral("dist"));
        QCOMPARE(f().file().value(QStringLiteral("javascriptIndentation")).toInt(), 2);
        // The page was brought up to date by the reload, and the field must still show the typed
        // text there.
        QCOMPARE(f().control<QLineEdit>(QStringLiteral("txtIgnored"))->text(),
                 QStringLiteral("dist"));
        QCOMPARE(f().control<QComboBox>(QStringLiteral("btnIndentation"))->currentData().toUInt(),
                 2u);
    }

    // A reload of the window while an edit is still on its way to the file (a rescan wrote
    // first) neither undoes the edit nor loses the rescan's records.
    void aRescanBeforeTheEditIsWrittenDoesNotUndoIt()
    {
        // Created after the project was opened, so the window's settings have no record of it
        // until the rescan's write is read in.
        mirevale::testing::writeFile(f().folder() + QStringLiteral("/less/late.less"),
                                     "a { b: c; }\n");
        {
            // The edit waits behind the lock, as behind a rescan that holds it.
            const model::SettingsLock lock(f().handle().absolutePath(QStringLiteral(".weftwork")));
            auto *popup = f().control<QComboBox>(QStringLiteral("btnIndentation"));
            // Chooses by the entry's data, so the test doesn't depend on the position of the width
            // 8 in the popup.
            SettingsFixture::choose(popup, popup->findData(8u));
            // The edit can't be written while the lock is held, so it must still be counted as
            // pending. Without this check the test could pass with the edit already in the file.
            QCOMPARE(f().editor().pendingEdits(), 1);
            // The rescan starts from the file, which doesn't have the edit yet, so what it writes
            // still carries the old indentation.
            model::Settings rescan(f().handle());
            rescan.refreshFiles();
            QVERIFY(rescan.writeAsExternal(true));
            QVERIFY(f().refreshWindow());
            // The reload brought in the rescan's new record.
            QVERIFY(f().window()->settings()->fileAtPath(QStringLiteral("less/late.less")));
            // The same reload read the old indentation from the file, and the pending edit has to
            // be applied on top of it to give 8.
            QCOMPARE(f().window()->settings()->javascriptIndentation(), 8u);
            QCOMPARE(
                f().control<QComboBox>(QStringLiteral("btnIndentation"))->currentData().toUInt(),
                8u);
        }
        // The lock is released at the end of the block above. Waiting inside the block would hold
        // up the very write being waited for.
        QVERIFY(f().waitWritten());
        QCOMPARE(f().file().value(QStringLiteral("javascriptIndentation")).toInt(), 8);
        // The delayed edit must add its value to the rescan's file, not replace that file with
        // settings from before the rescan.
        QVERIFY(f().fresh()->fileAtPath(QStringLiteral("less/late.less")));
        QCOMPARE(f().window()->settings()->javascriptIndentation(), 8u);
    }

    // Another installation rewrote the file just before our edit: our write carries our id,
    // so the window does not reload, yet its settings and pages show both changes.
    void anotherInstallationsWriteIsShownAfterOurEdit()
    {
        // The other installation's file is built from the current one, so it differs in the id and
        // the ignored paths and in nothing else.
        QJsonObject theirs = f().file();
        // An unreadable file would give an empty object, and the test would then write a file
        // without profiles.
        QVERIFY(!theirs.isEmpty());
        theirs.insert(QStringLiteral("id"), QStringLiteral("11111111-2222-3333-4444-555555555555"));
        theirs.insert(QStringLiteral("ignored"), QStringLiteral("vendor"));
        // The file is written directly and the window isn't refreshed, so the edit below starts
        // from settings that know nothing of the change.
        QVERIFY(mirevale::testing::writeFile(f().folder() + QStringLiteral("/.weftwork"),
                                             QJsonDocument(theirs).toJson()));

        f().select(SettingsController::LessRow);
        auto *comments = f().control<QCheckBox>(QStringLiteral("btnComments"));
        QTest::mouseClick(comments, Qt::LeftButton, {}, QPoint(4, comments->height() / 2));
        QVERIFY(f().waitWritten());
        // The file-system event arrives after our write, which is ours.
        QVERIFY(f().refreshWindow());

        // The edit is merged into the file as it stands on disk, so the other installation's
        // ignored paths survive.
        QCOMPARE(f().file().value(QStringLiteral("ignored")).toString(), QStringLiteral("vendor"));
        QCOMPARE(valueAt(f().file(), {"profiles", "less", Zero, "comments"}), QJsonValue(true));
        QCOMPARE(f().window()->settings()->ignoredPaths().value_or(QString()),
                 QStringLiteral("vendor"));
        // The pane and the window must hold the same settings object; otherwise the next edit
        // could start from a stale copy.
        QCOMPARE(f().pane()->settings(), f().window()->settings());
        QVERIFY(f().control<QCheckBox>(QStringLiteral("btnComments"))->isChecked());
        // The general page is opened last to show that a page built after the merge has the other
        // installation's value too.
        f().select(SettingsController::GeneralRow);
        QCOMPARE(f().control<QLineEdit>(QStringLiteral("txtIgnored"))->text(),
                 QStringLiteral("vendor"));
    }

    // The map chosen on the minifier's page, then a save of a script.
    void aMinifiedScriptGetsTheMapChosenOnItsPage()
    {
        // Follows a setting all the way to its effect: chosen on the page, written to the file,
        // then used when the script is processed.
        f().select(SettingsController::UglifyRow);
        auto *file = f().control<QRadioButton>(QStringLiteral("mtxSourceMap_2"));
        QVERIFY(file && file->isVisibleTo(f().pane()));
        // The first cell is checked at the start, so the map found later results from the choice
        // made here.
        QVERIFY(f().control<QRadioButton>(QStringLiteral("mtxSourceMap_0"))->isChecked());
        QTest::mouseClick(file, Qt::LeftButton, {}, QPoint(4, file->height() / 2));
        QVERIFY(f().waitWritten());
        QCOMPARE(valueAt(f().file(), {"profiles", "uglify", Zero, "sourceMap"}), QJsonValue(2));

        // Reports the script as modified directly to the delegate, so the test doesn't have to
        // wait for a file-system event.
        f().desktop().delegate().modifiedPathInProject(QStringLiteral("js/main.js"),
                                                       f().window()->project());
        const QString map = f().folder() + QStringLiteral("/js/main.out.js.map");
        // Processing goes on after the call returns, so this keeps handling events until the map
        // file exists, for at most 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(map), 30000);
        const QByteArray script =
            mirevale::testing::readFile(f().folder() + QStringLiteral("/js/main.out.js"));
        // The script refers to its map by file name alone, which works because the two are in the
        // same folder.
        QVERIFY2(script.contains("//# sourceMappingURL=main.out.js.map"), script.constData());
        // The source in the map is also relative: main.js, next to the map, without the js folder
        // in front.
        QCOMPARE(QJsonDocument::fromJson(mirevale::testing::readFile(map))
                     .object()
                     .value(QStringLiteral("sources"))
                     .toArray(),
                 QJsonArray{QStringLiteral("main.js")});
    }

    // An unreadable settings file must be reported in the pane and must not be replaced by a later
    // edit.
    void aBrokenSettingsFileIsNamedAndLeftAlone()
    {
        mirevale::testing::writeFile(f().folder() + QStringLiteral("/.weftwork"), "{ not json");
        // The refresh itself succeeds; the problem shows in the pane's label and not in the return
        // value.
        QVERIFY(f().refreshWindow());
        auto *problem = f().pane()->findChild<QLabel *>(QStringLiteral("txtProblem"));
        QVERIFY(problem->isVisibleTo(f().pane()));
        QVERIFY(problem->text().contains(QStringLiteral("cannot be read")));
        auto *popup = f().control<QComboBox>(QStringLiteral("btnIndentation"));
        // An ordinary edit on the page, which would rewrite the whole file if the broken content
        // were taken for empty settings.
        SettingsFixture::choose(popup, popup->findData(2u));
        // The wait ends although the edit could not be stored, so the comparison below is made
        // after the attempt and not before it.
        QVERIFY(f().waitWritten());
        QCOMPARE(mirevale::testing::readFile(f().folder() + QStringLiteral("/.weftwork")),
                 QByteArray("{ not json"));
    }
};

// Supplies main and the application object. The moc file is included afterwards because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestSettingsPages)
#include "test_settings_pages.moc"
