/*
 * Drives the settings pane's flow pages through their real widgets and checks what ends up in the
 * project's settings file. A page is opened by choosing a file type and then a tab. The test
 * changes a popup or field and waits for the writer. It then compares the flow and the per-file
 * records read back from disk. The default page is expected to change the type's flow and leave
 * the records alone, while the reset page changes both and reports the result in a message box.
 * Changes made outside the window go through a second settings object, followed by a window
 * refresh.
 */
#include "helpers/settings_fixture.h"
#include "support/files.h"

#include "ui/panes/settings/settings_flow_controller.h"
#include "ui/panes/settings/settings_flow_default_controller.h"
#include "ui/panes/settings/settings_flow_reset_controller.h"
#include "ui/panes/settings/settings_output_help_controller.h"

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

using namespace mirevale;
using ui::SettingsController;
using ui::SettingsFlowController;
using ui::SettingsFlowResetController;
using ui::testing::SettingsFixture;

namespace {

// The id of the default profile as a QString. A flow or record that holds it has that step
// switched on with that profile.
const QString Zero = QString::fromLatin1(model::ZeroId);

} // namespace

// Qt Test runs init and cleanup around each test function and each data row, so every case has its
// own fixture and no written settings carry over to the next.
class TestSettingsFlows : public QObject {
    Q_OBJECT

    std::unique_ptr<SettingsFixture> m_fixture;
    // Dereferences without a check, so it may be used only between init and cleanup.
    SettingsFixture &f() { return *m_fixture; }

    // Looks the page up again on each call, because a rebuilt pane would leave a stored pointer
    // dangling.
    SettingsFlowController *flows() { return f().page<SettingsFlowController>(); }
    // Opens the page for a type index (0 is CSS, 6 is Jinja) and returns its widget for findChild
    // lookups. Don't keep the pointer across a settings reload, which may rebuild the page.
    QWidget *open(int type, int tab)
    {
        // The type is chosen before the tab, and the controller is asked for last, so the widget
        // returned belongs to the type just chosen.
        SettingsFixture::choose(flows()->btnType(), type);
        flows()->tabView()->setCurrentIndex(tab);
        // The cast gives both branches of the conditional a common type, as the two controllers
        // are different classes.
        return tab == SettingsFlowController::DefaultTab
                   ? static_cast<QWidget *>(flows()->defaultController())
                   : flows()->resetController();
    }
    // Reads the flow from the file on disk, not from the window's settings, so callers wait for
    // the write first. An absent key yields an empty object, so a bare !contains check also passes
    // when the whole flow is absent.
    QJsonObject flow(const QString &type)
    {
        return f().file().value("flows").toObject().value(type).toObject();
    }
    // The stored per-file records, keyed by project-relative path such as less/main.less.
    QJsonObject records() { return f().file().value("files").toObject(); }
    // Applies a change as if another program had made it: a separate settings object on the same
    // project is edited and written, then the window is made to take it in. A failed QVERIFY in
    // here returns from this helper alone. The calling test is marked as failed but runs on.
    void writeElsewhere(const std::function<void(model::Settings &)> &change)
    {
        model::Settings edited(f().handle());
        change(edited);
        QVERIFY(edited.writeAsExternal(true));
        QVERIFY(f().refreshWindow());
    }

    // Shared by the default-page and reset-page tests. The first outlet of a row is the popup
    // those tests operate, so its order matters: for CoffeeScript it has to be the compiler, on
    // which the other two steps depend. The paths are the records a reset of that type must reach.
    void types_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("pageName");
        QTest::addColumn<QString>("fileType");
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<QStringList>("outlets");
        QTest::addColumn<QStringList>("paths");
        // Both listed outlets are looked up on the default page, but the tests choose entries in
        // btnSass alone, as it comes first.
        QTest::newRow("css") << 0 << "Css"
                             << "css"
                             << "CSS" << QStringList{"btnSass", "btnPostcss"}
                             << QStringList{"css/plain.css"};
        QTest::newRow("less") << 1 << "Less"
                              << "less"
                              << "Less" << QStringList{"btnLess"}
                              << QStringList{"less/_vars.less", "less/main.less",
                                             "less/other.less"};
        QTest::newRow("sass") << 2 << "Sass"
                              << "sass"
                              << "Sass" << QStringList{"btnSass"} << QStringList{"scss/app.scss"};
        QTest::newRow("stylus") << 3 << "Stylus"
                                << "stylus"
                                << "Stylus" << QStringList{"btnStylus"}
                                << QStringList{"stylus/theme.styl"};
        QTest::newRow("js") << 4 << "Javascript"
                            << "js"
                            << "JavaScript" << QStringList{"btnJSHint", "btnUglify"}
                            << QStringList{"js/main.js"};
        // Type 5 is singled out in the reset test, where switching off the compiler also removes
        // the other two steps.
        QTest::newRow("coffee") << 5 << "Coffee"
                                << "coffee"
                                << "CoffeeScript"
                                << QStringList{"btnCoffee", "btnJSHint", "btnUglify"}
                                << QStringList{"coffee/app.coffee"};
        QTest::newRow("jinja") << 6 << "Jinja"
                               << "jinja"
                               << "Jinja" << QStringList{"btnJinja"}
                               << QStringList{"templates/page.html.jinja"};
    }

    // Maps a popup's object name to the processor key used in flows and profiles. An unlisted name
    // gives a null string, which would then match no key in a flow.
    static QString processorOf(const QString &outlet)
    {
        static const QMap<QString, QString> processors{
            {"btnSass", "sass"},     {"btnLess", "less"},      {"btnStylus", "stylus"},
            {"btnJSHint", "jshint"}, {"btnUglify", "uglify"},  {"btnCoffee", "coffee"},
            {"btnJinja", "jinja"},   {"btnPostcss", "postcss"}};
        return processors.value(outlet);
    }

private Q_SLOTS:
    // The defaults row has to be selected before flows() can find its page. If the check fails
    // here, Qt Test skips the test function, so the tests use flows() without testing for null.
    void init()
    {
        m_fixture = std::make_unique<SettingsFixture>();
        f().select(SettingsController::DefaultsRow);
        QVERIFY(flows());
    }
    // Destroys the window and project of the finished case, also after a failed one.
    void cleanup() { m_fixture.reset(); }

    void theDefaultPageWritesTheFlowAndTouchesNoRecord_data() { types_data(); }
    void theDefaultPageWritesTheFlowAndTouchesNoRecord()
    {
        QFETCH(int, type);
        QFETCH(QString, pageName);
        QFETCH(QString, fileType);
        QFETCH(QStringList, outlets);

        // The object name checked next proves that the type index led to the page of that type, so
        // the popups found later aren't those of another page.
        QWidget *page = open(type, SettingsFlowController::DefaultTab);
        QCOMPARE(page->objectName(),
                 QStringLiteral("SettingsFlow%1DefaultController").arg(pageName));
        // Taken before any choice, to show at the end that two writes of the flow left every
        // record as it was.
        const QJsonObject filesBefore = records();
        const model::Flow defaults = model::Settings::defaultFlows().value(fileType);
        for (const QString &outlet : outlets) {
            auto *popup = page->findChild<QComboBox *>(outlet);
            QVERIFY2(popup, qPrintable(outlet));
            const QString processor = processorOf(outlet);
            QCOMPARE(popup->itemText(0), QStringLiteral("Do not process"));
            // Row 0 turns the step off and row 2 holds the default profile, as the write further
            // down confirms.
            QCOMPARE(popup->count(), 3);
            // A processor named in the type's default flow starts on its profile; one that isn't
            // named starts on row 0.
            QCOMPARE(popup->currentIndex(), defaults.contains(processor) ? 2 : 0);
        }
        auto *first = page->findChild<QComboBox *>(outlets.first());
        const QString processor = processorOf(outlets.first());
        // Choosing the profile first gives the same starting point whether or not the default flow
        // had this step, so the later switch to row 0 is a real change.
        SettingsFixture::choose(first, 2);
        QVERIFY(f().waitWritten());
        QCOMPARE(flow(fileType).value(processor).toString(), Zero);
        SettingsFixture::choose(first, 0);
        QVERIFY(f().waitWritten());
        // Switching a step off removes its key from the flow rather than storing an empty id.
        QVERIFY(!flow(fileType).contains(processor));
        // The output pattern shares the flow object with the processors and must survive both
        // writes.
        QCOMPARE(flow(fileType).value("output").toString(), defaults.value("output"));
        QCOMPARE(records(), filesBefore);
    }

    // Typing changes the flow held by the window at once, but the file follows only when Return
    // ends the editing.
    void theOutputPatternIsWrittenWhenItsEditingEnds()
    {
        QWidget *page = open(1, SettingsFlowController::DefaultTab);
        auto *pattern = page->findChild<QLineEdit *>(QStringLiteral("txtOutput"));
        QCOMPARE(pattern->text(), QStringLiteral("*.css"));
        const QJsonObject filesBefore = records();
        pattern->setFocus();
        // With the whole text selected, a single Backspace empties the field.
        pattern->selectAll();
        QTest::keyClick(pattern, Qt::Key_Backspace);
        // The fallback "kept" comes back only if the flow has no output key, so this shows the
        // emptied pattern already gone from memory while the next line still finds *.css on disk.
        QCOMPARE(f().window()->settings()->flowForType("less").value("output", "kept"),
                 QString("kept"));
        QCOMPARE(flow("less").value("output").toString(), QStringLiteral("*.css"));
        QTest::keyClick(pattern, Qt::Key_Return);
        QVERIFY(f().waitWritten());
        // An empty pattern is stored by leaving the key out.
        QVERIFY(!flow("less").contains("output"));
        // The field is empty by now, so these keys make up the entire new pattern.
        QTest::keyClicks(pattern, QStringLiteral("/build/*.css"));
        QTest::keyClick(pattern, Qt::Key_Return);
        QVERIFY(f().waitWritten());
        QCOMPARE(flow("less").value("output").toString(), QStringLiteral("/build/*.css"));
        QCOMPARE(records(), filesBefore);

        auto *help = page->findChild<QToolButton *>(QStringLiteral("btnOutputHelp"));
        QTest::mouseClick(help, Qt::LeftButton);
        // The popover is fetched after the click and must be visible and contain the help page,
        // not merely exist.
        auto *popover = flows()->defaultController()->outputHelpPopover();
        QVERIFY(popover);
        QVERIFY(popover->isVisible());
        QVERIFY(popover->findChild<ui::SettingsOutputHelpController *>());
    }

    // JSHint and UglifyJS work on compiled CoffeeScript here, so switching the compiler off has to
    // reset and disable both popups and drop both keys from the flow.
    void withoutCoffeeScriptThereIsNoLintingNorMinifying()
    {
        QWidget *page = open(5, SettingsFlowController::DefaultTab);
        auto *coffee = page->findChild<QComboBox *>(QStringLiteral("btnCoffee"));
        auto *jshint = page->findChild<QComboBox *>(QStringLiteral("btnJSHint"));
        auto *uglify = page->findChild<QComboBox *>(QStringLiteral("btnUglify"));
        QVERIFY(jshint->isEnabled());
        SettingsFixture::choose(coffee, 0);
        QVERIFY(f().waitWritten());
        QCOMPARE(jshint->currentIndex(), 0);
        QCOMPARE(uglify->currentIndex(), 0);
        QVERIFY(!jshint->isEnabled() && !uglify->isEnabled());
        // The keys are compared as a whole list, so any leftover processor key would fail the
        // test.
        QCOMPARE(flow("coffee").keys(), QStringList{"output"});
        SettingsFixture::choose(coffee, 2);
        QVERIFY(f().waitWritten());
        // Choosing a compiler again makes the two popups usable; which entry they then show isn't
        // checked.
        QVERIFY(jshint->isEnabled() && uglify->isEnabled());

        // A CoffeeScript id that names no profile is dropped, with the other two, on opening.
        writeElsewhere([](model::Settings &settings) {
            model::Flows all = settings.flows();
            // The ids for jshint and uglify are valid, so if they vanish it is because of the
            // compiler's unknown id and not their own.
            all["coffee"] = {
                {"coffee", "GONE"}, {"jshint", Zero}, {"uglify", Zero}, {"output", "*.js"}};
            settings.setFlows(all);
        });
        // Selecting the row again and opening the type makes the page read the changed flow.
        // Opening it causes a write by itself, hence the wait without any choice in between.
        f().select(SettingsController::DefaultsRow);
        open(5, SettingsFlowController::DefaultTab);
        QVERIFY(f().waitWritten());
        QCOMPARE(flow("coffee").keys(), QStringList{"output"});
    }

    void resetAppliesToEveryRecordOfTheType_data() { types_data(); }
    // Resets one step to "Do not process" and the outputs to their computed paths, then checks
    // three places for agreement: the flow, the records in the file and the listed files.
    void resetAppliesToEveryRecordOfTheType()
    {
        QFETCH(int, type);
        QFETCH(QString, pageName);
        QFETCH(QString, fileType);
        QFETCH(QString, typeName);
        QFETCH(QStringList, outlets);
        QFETCH(QStringList, paths);

        QWidget *page = open(type, SettingsFlowController::ResetTab);
        QCOMPARE(page->objectName(), QStringLiteral("SettingsFlow%1ResetController").arg(pageName));
        auto *first = page->findChild<QComboBox *>(outlets.first());
        // The empty titles are the separators. The last entry is the default profile of this
        // outlet's processor, shown by name.
        QCOMPARE(SettingsFixture::titles(first),
                 (QStringList{"Keep current settings", "", "Do not process", "",
                              model::Settings::defaultProfiles()
                                  .value(processorOf(outlets.first()))
                                  .value(Zero)
                                  ->name()}));
        auto *output = page->findChild<QComboBox *>(QStringLiteral("btnOutputPath"));
        QCOMPARE(SettingsFixture::titles(output),
                 (QStringList{"Keep current settings", "", "Reset all paths",
                              "Reset all except user-defined paths"}));
        // The state before the reset, against which records of other types are compared.
        const QJsonObject before = records();
        SettingsFixture::choose(first, SettingsFlowResetController::NoneEntry);
        SettingsFixture::choose(output, SettingsFlowResetController::ResetAllOutputs);
        // Takes away messages recorded earlier, so the count of one below belongs to this click.
        ui::MessageBox::takeQuestions();
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("btnReset")),
                          Qt::LeftButton);
        QVERIFY(f().waitWritten());

        const QList<ui::MessageBox::Question> questions = ui::MessageBox::takeQuestions();
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions.first().text, QStringLiteral("Success !"));
        QCOMPARE(questions.first().informativeText,
                 QStringLiteral("%1 settings have been successfully reset.").arg(typeName));
        QCOMPARE(questions.first().buttons, QStringList{"OK"});

        // For CoffeeScript, no compiler means no JSHint and no UglifyJS either.
        const QStringList removed = type == 5 ? QStringList{"coffee", "jshint", "uglify"}
                                              : QStringList{processorOf(outlets.first())};
        const QJsonObject after = records();
        // The listed files are a second view of the same records, and their profiles must match
        // the file's after the reset.
        const QJsonArray listed = f().listedFiles();
        // An empty list would make the comparisons below meaningless.
        QVERIFY(!listed.isEmpty());
        for (const QString &path : after.keys()) {
            const QJsonObject profiles = after.value(path).toObject().value("profiles").toObject();
            const QJsonObject shown =
                SettingsFixture::listedFile(listed, path).value("profiles").toObject();
            QCOMPARE(shown, profiles);
            // Records of other types must be identical to what they were, outputs included. For
            // the less row this covers css/plain.css, for example.
            if (!paths.contains(path)) {
                QCOMPARE(after.value(path), before.value(path));
                continue;
            }
            for (const QString &processor : removed) {
                QVERIFY2(!profiles.contains(processor), qPrintable(path));
                QVERIFY(!flow(fileType).contains(processor));
            }
        }
        // The loop above goes by the records it finds and would pass over an expected path that
        // had no record. This closes that gap.
        for (const QString &path : paths)
            QVERIFY(after.contains(path));
    }

    // A reset that cannot be written says so rather than "Success !".
    void aResetThatCannotBeWrittenIsNotCalledASuccess()
    {
        // The page is opened while the file is still readable; the file is broken afterwards
        // without a refresh, so the reset itself is what meets the unreadable file.
        QWidget *page = open(1, SettingsFlowController::ResetTab);
        mirevale::testing::writeFile(f().folder() + QStringLiteral("/.weftwork"), "{ broken");
        SettingsFixture::choose(page->findChild<QComboBox *>(QStringLiteral("btnLess")),
                                SettingsFlowResetController::NoneEntry);
        ui::MessageBox::takeQuestions();
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("btnReset")),
                          Qt::LeftButton);
        // The wait succeeds although nothing could be stored: it tells that the edit has been
        // dealt with, not that the file changed.
        QVERIFY(f().waitWritten());
        const QList<ui::MessageBox::Question> questions = ui::MessageBox::takeQuestions();
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions.first().text, QStringLiteral("Less settings were not reset."));
        QVERIFY(!questions.first().informativeText.isEmpty());
        // The unreadable content has to stay byte for byte as it was, since overwriting it would
        // lose whatever the user had in it.
        QCOMPARE(mirevale::testing::readFile(f().folder() + QStringLiteral("/.weftwork")),
                 QByteArray("{ broken"));
    }

    // The counterpart to switching a step off: the chosen profile's id must appear both in the
    // type's flow and in the existing record.
    void aResetProfileGoesToEveryFileAndTheFlow()
    {
        QWidget *page = open(0, SettingsFlowController::ResetTab);
        SettingsFixture::choose(page->findChild<QComboBox *>(QStringLiteral("btnSass")),
                                SettingsFlowResetController::FirstProfileEntry);
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("btnReset")),
                          Qt::LeftButton);
        QVERIFY(f().waitWritten());
        QCOMPARE(flow("css").value("sass").toString(), Zero);
        QCOMPARE(records()
                     .value("css/plain.css")
                     .toObject()
                     .value("profiles")
                     .toObject()
                     .value("sass")
                     .toString(),
                 Zero);
        // The listed file shows what the reset left besides the profile: not ignored, and an
        // output with its own name, since source and result are both .css and would otherwise
        // collide.
        const QJsonObject listed = SettingsFixture::listedFile(f().listedFiles(), "css/plain.css");
        QCOMPARE(listed.value("ignored").toBool(), false);
        QCOMPARE(listed.value("output").toString(), QStringLiteral("css/plain.out.css"));
    }

    // Sets up one record with a path chosen by the user and one without, then runs the two kinds
    // of output reset in turn.
    void resettingOutputsKeepsOrDropsUserPaths()
    {
        writeElsewhere([](model::Settings &settings) {
            model::Flows all = settings.flows();
            // With this pattern the star stands for the base name, so less/other.less gives
            // build/other.css.
            all["less"].insert("output", "/build/*.css");
            settings.setFlows(all);
            const model::FilePtr main = settings.fileAtPath("less/main.less");
            // Both the user's path and the current path are set, so the record starts out as a
            // user-defined output that is in effect.
            main->setOutputUserPath(QStringLiteral("out/main.css"));
            main->setOutputPath(QStringLiteral("out/main.css"));
        });
        QWidget *page = open(1, SettingsFlowController::ResetTab);
        auto *output = page->findChild<QComboBox *>(QStringLiteral("btnOutputPath"));
        auto *reset = page->findChild<QPushButton *>(QStringLiteral("btnReset"));

        // The milder reset recomputes outputs from the pattern but passes over user-defined ones:
        // other.less moves to build/other.css while main.less keeps out/main.css and its mark.
        SettingsFixture::choose(output, SettingsFlowResetController::ResetComputedOutputs);
        QTest::mouseClick(reset, Qt::LeftButton);
        QVERIFY(f().waitWritten());
        QJsonArray listed = f().listedFiles();
        QCOMPARE(SettingsFixture::listedFile(listed, "less/main.less").value("output").toString(),
                 QStringLiteral("out/main.css"));
        QCOMPARE(SettingsFixture::listedFile(listed, "less/main.less").value("userOutput").toBool(),
                 true);
        QCOMPARE(SettingsFixture::listedFile(listed, "less/other.less").value("output").toString(),
                 QStringLiteral("build/other.css"));

        // The settings read back after the write may have rebuilt the page.
        page = open(1, SettingsFlowController::ResetTab);
        // The popup and button are looked up again, as the earlier pointers would dangle if the
        // page was rebuilt.
        output = page->findChild<QComboBox *>(QStringLiteral("btnOutputPath"));
        reset = page->findChild<QPushButton *>(QStringLiteral("btnReset"));
        SettingsFixture::choose(output, SettingsFlowResetController::ResetAllOutputs);
        QTest::mouseClick(reset, Qt::LeftButton);
        QVERIFY(f().waitWritten());
        listed = f().listedFiles();
        // The full reset replaces the user's path as well: main.less now follows the pattern to
        // build/main.css.
        QCOMPARE(SettingsFixture::listedFile(listed, "less/main.less").value("output").toString(),
                 QStringLiteral("build/main.css"));
        QCOMPARE(SettingsFixture::listedFile(listed, "less/main.less").value("userOutput").toBool(),
                 false);
        // The mark is removed from the stored record rather than written as false.
        QVERIFY(!records().value("less/main.less").toObject().contains("isUserOutput"));
    }

    // Without a compiler in the flow the page starts with JSHint and UglifyJS on "Do not process"
    // and disabled, and it follows the compiler popup from then on.
    void theCoffeeResetPageFollowsTheFlowsCompiler()
    {
        writeElsewhere([](model::Settings &settings) {
            model::Flows all = settings.flows();
            // Only the compiler is taken out; the other keys of the flow stay as they are, so the
            // page has to derive the state of their popups from the compiler.
            all["coffee"].remove("coffee");
            settings.setFlows(all);
        });
        f().select(SettingsController::DefaultsRow);
        QWidget *page = open(5, SettingsFlowController::ResetTab);
        auto *coffee = page->findChild<QComboBox *>(QStringLiteral("btnCoffee"));
        auto *jshint = page->findChild<QComboBox *>(QStringLiteral("btnJSHint"));
        auto *uglify = page->findChild<QComboBox *>(QStringLiteral("btnUglify"));
        // The casts to int give QCOMPARE two operands of the same type.
        QCOMPARE(jshint->currentIndex(), int(SettingsFlowResetController::NoneEntry));
        QCOMPARE(uglify->currentIndex(), int(SettingsFlowResetController::NoneEntry));
        QVERIFY(!jshint->isEnabled() && !uglify->isEnabled());
        // The popups react to the choice itself. Reset isn't clicked, so there is no write to wait
        // for.
        SettingsFixture::choose(coffee, SettingsFlowResetController::FirstProfileEntry);
        QVERIFY(jshint->isEnabled() && uglify->isEnabled());
        SettingsFixture::choose(coffee, SettingsFlowResetController::NoneEntry);
        QVERIFY(!jshint->isEnabled());
    }

    // With no profile to offer, the popups lose the separator and the profile entries that follow
    // it.
    void aProcessorWithoutProfilesOffersOnlyDoNotProcess()
    {
        writeElsewhere([](model::Settings &settings) {
            model::ProfilesByProcessor all = settings.profiles();
            // Empties the processor's profiles but leaves the flow alone, which still holds the
            // default id.
            all["jinja"].clear();
            settings.setProfiles(all);
        });
        f().select(SettingsController::DefaultsRow);
        QWidget *page = open(6, SettingsFlowController::DefaultTab);
        QCOMPARE(SettingsFixture::titles(page->findChild<QComboBox *>(QStringLiteral("btnJinja"))),
                 QStringList{"Do not process"});
        // The flow's id names no profile now: shown as not processed, kept until chosen.
        QCOMPARE(flow("jinja").value("jinja").toString(), Zero);
        // The reset page keeps its separator after the first entry, as "Do not process" still
        // follows it.
        page = open(6, SettingsFlowController::ResetTab);
        QCOMPARE(SettingsFixture::titles(page->findChild<QComboBox *>(QStringLiteral("btnJinja"))),
                 (QStringList{"Keep current settings", "", "Do not process"}));
    }
};

// Supplies main with an application object and runs the slots. The moc file included below it is
// needed because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestSettingsFlows)
#include "test_settings_flows.moc"
