/*
 * Drives the Less page of the settings pane through its profile buttons and compares the list on
 * screen with the JSON settings file behind it. Each test starts from a new fixture with the Less
 * row selected. The answer to a sheet is queued before the click that opens it, and takeShown
 * afterwards gives what the sheet displayed. The file is read only after waitWritten. The last
 * test switches the queued answers off and works the real dialogs by mouse and keyboard.
 */
#include "helpers/settings_fixture.h"

#include "ui/panes/settings/settings_fields_controller.h"
#include "ui/panes/settings/settings_import_window_controller.h"
#include "ui/panes/settings/settings_profile_controller.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace mirevale;
using ui::SettingsController;
using ui::SettingsSheets;
using ui::testing::SettingsFixture;

namespace {

// The id that the one remaining "Default Less Profile" has in these tests; profiles that are added
// or imported must get other ids.
const QString Zero = QString::fromLatin1(model::ZeroId);
// Key used at two levels of the file: under the top "profiles" it leads to a map from id to
// profile, and under a file's own "profiles" to the id that file uses.
const QString Less = QStringLiteral("less");

} // namespace

// Qt Test runs the private slots as tests, apart from init and cleanup, so the helpers are kept
// above that section as plain methods.
class TestSettingsProfiles : public QObject {
    Q_OBJECT

    std::unique_ptr<SettingsFixture> m_fixture;
    // Valid only between init and cleanup, which create and destroy the fixture.
    SettingsFixture &f() { return *m_fixture; }

    ui::SettingsProfileController *chooser()
    {
        // Looked up on each call instead of being stored, so a test that switches rows works with
        // the controller present after the switch.
        return f().pane()->controller()->findChild<ui::SettingsProfileController *>();
    }
    QJsonObject lessProfiles()
    {
        // Levels absent from the file come back as empty objects, so callers can test contains or
        // size without checking each step.
        return f().file().value("profiles").toObject().value(Less).toObject();
    }
    void click(const QString &button)
    {
        auto *target = chooser()->findChild<QPushButton *>(button);
        // A disabled button ignores mouse clicks, so without this check a click could do nothing
        // unnoticed. A button that opens a sheet needs its answer queued before this helper is
        // called.
        QVERIFY(target->isEnabled());
        QTest::mouseClick(target, Qt::LeftButton);
        QVERIFY(f().waitWritten());
    }
    // Another registered project whose Less profiles have these names.
    void addProjectWithLessProfiles(const QString &name, const QStringList &profiles)
    {
        f().desktop().addProject(name);
        model::Settings theirs(model::ProjectHandle(QString(), name, f().desktop().folder(name)));
        model::ProfilesByProcessor all = theirs.profiles();
        // Emptying the map first makes the project hold exactly the given names. With an empty
        // list it ends up with no Less profiles at all.
        all[Less].clear();
        for (const QString &profileName : profiles) {
            const auto profile = model::LessProfile::defaultProfile();
            profile->setName(profileName);
            // A recognisable option value: the import test looks for it in the copies, to see that
            // options came along and not just names.
            profile->setFormat(2);
            all[Less].insert(model::newUuidString(), profile);
        }
        theirs.setProfiles(all);
        QVERIFY(theirs.write());
    }

private Q_SLOTS:
    // Runs before each test function, so no profile, project or selection carries over from the
    // one before.
    void init()
    {
        m_fixture = std::make_unique<SettingsFixture>();
        f().select(SettingsController::LessRow);
    }
    void cleanup() { m_fixture.reset(); }

    void addRenameAndDeleteKeepTheListInNameOrder()
    {
        // Deletion is off while the default profile is the only one; the same pointer is checked
        // again once there are two and after the delete.
        QPushButton *remove = chooser()->findChild<QPushButton *>(QStringLiteral("btnDelete"));
        QVERIFY(!remove->isEnabled());

        SettingsSheets::answerNameNext(QStringLiteral("Alpha"));
        click(QStringLiteral("btnAdd"));
        QCOMPARE(SettingsSheets::takeShown().value(0).text, QString());
        // Name order, not order of creation: Alpha goes before the default profile, and once
        // renamed to Zeta it moves behind it.
        QCOMPARE(SettingsFixture::titles(chooser()->btnProfiles()),
                 (QStringList{"Alpha", "Default Less Profile"}));
        QCOMPARE(chooser()->btnProfiles()->currentText(), QStringLiteral("Alpha"));
        QVERIFY(remove->isEnabled());
        const QString alpha = chooser()->selectedProfileUUID();
        QVERIFY(alpha != Zero);
        // A new profile starts from the default options, not from the one shown.
        QJsonObject expected = model::LessProfile::defaultProfile()->toDictionary();
        // The name is the only difference allowed between the stored profile and a default one.
        expected.insert(QStringLiteral("name"), QStringLiteral("Alpha"));
        QCOMPARE(lessProfiles().value(alpha).toObject(), expected);
        QVERIFY(f().control<QRadioButton>(QStringLiteral("mtxFormat_1"))->isChecked());

        // Renaming keeps the id, so the records using it keep it.
        SettingsSheets::answerNameNext(QStringLiteral("Zeta"));
        click(QStringLiteral("btnEdit"));
        QCOMPARE(SettingsSheets::takeShown().value(0).text, QStringLiteral("Alpha"));
        QCOMPARE(chooser()->selectedProfileUUID(), alpha);
        QCOMPARE(SettingsFixture::titles(chooser()->btnProfiles()),
                 (QStringList{"Default Less Profile", "Zeta"}));
        QCOMPARE(lessProfiles().value(alpha).toObject().value("name").toString(),
                 QStringLiteral("Zeta"));

        // Cancel changes nothing.
        const QJsonObject before = f().file();
        // An empty optional stands for Cancel, here and for the import sheet.
        SettingsSheets::answerNameNext(std::nullopt);
        QTest::mouseClick(chooser()->findChild<QPushButton *>(QStringLiteral("btnAdd")),
                          Qt::LeftButton);
        QVERIFY(f().waitWritten());
        QCOMPARE(f().file(), before);
        QCOMPARE(chooser()->btnProfiles()->count(), 2);

        click(QStringLiteral("btnDelete"));
        QCOMPARE(SettingsFixture::titles(chooser()->btnProfiles()),
                 (QStringList{"Default Less Profile"}));
        QCOMPARE(chooser()->selectedProfileUUID(), Zero);
        QVERIFY(!lessProfiles().contains(alpha));
        QVERIFY(!remove->isEnabled());
        // The last profile stays, however the deletion is asked for.
        chooser()->deleteProfile();
        QVERIFY(f().waitWritten());
        // The direct call went past the disabled button, so this shows that the last profile is
        // kept without the button's help.
        QCOMPARE(lessProfiles().keys(), QStringList{Zero});
    }

    // The records of a deleted profile take the first remaining one in the same edit, and go
    // on being processed.
    void aProfileDeletedWhileFilesUseIt()
    {
        SettingsSheets::answerNameNext(QStringLiteral("Print"));
        click(QStringLiteral("btnAdd"));
        const QString print = chooser()->selectedProfileUUID();
        {
            // A second Settings object on the same project changes both files outside the window.
            // The block ends its life before the window is refreshed.
            model::Settings edited(f().handle());
            for (const QString &path :
                 {QStringLiteral("less/main.less"), QStringLiteral("less/other.less")})
                edited.fileAtPath(path)->setProfiles({{Less, print}});
            QVERIFY(edited.writeAsExternal(true));
        }
        // The window has to take in the outside edit before the delete, or it would not know that
        // the two files use Print.
        QVERIFY(f().refreshWindow());
        QCOMPARE(chooser()->selectedProfileUUID(), print);
        click(QStringLiteral("btnDelete"));

        const QJsonObject files = f().file().value("files").toObject();
        const model::FilePtr record =
            f().window()->settings()->fileAtPath(QStringLiteral("less/main.less"));
        // The record held in memory is checked first: it must name a profile that exists, with
        // nothing reported missing. The file and the listed entries follow for both paths.
        QVERIFY(record->profileExistsForProcessor(Less));
        QVERIFY(!record->isIgnored());
        QVERIFY(record->missingProfileForProcessor(Less).isNull());
        const QJsonArray listed = f().listedFiles();
        QVERIFY(!listed.isEmpty());
        for (const QString &path :
             {QStringLiteral("less/main.less"), QStringLiteral("less/other.less")}) {
            QCOMPARE(
                files.value(path).toObject().value("profiles").toObject().value(Less).toString(),
                Zero);
            const QJsonObject entry = SettingsFixture::listedFile(listed, path);
            QCOMPARE(entry.value("ignored").toBool(), false);
            QCOMPARE(entry.value("hasOutput").toBool(), true);
            QCOMPARE(entry.value("profiles").toObject().value(Less).toString(), Zero);
        }
    }

    void importCopiesEveryProfileUnderNewIds()
    {
        addProjectWithLessProfiles(QStringLiteral("Site"), {"Default", "Print"});
        addProjectWithLessProfiles(QStringLiteral("Another"), {});
        // Leaving the row and coming back makes the page again; the projects offered are those
        // known when it was made, so the two just added would otherwise be absent.
        f().select(SettingsController::SassRow);
        f().select(SettingsController::LessRow);

        // The second value asks for the project name as a prefix: with true, "Print" from Site
        // arrives as "[Site] Print".
        SettingsSheets::answerImportNext(
            SettingsSheets::ImportAnswer{QStringLiteral("Site"), true});
        click(QStringLiteral("btnImport"));
        const SettingsSheets::Shown shown = SettingsSheets::takeShown().value(0);
        QCOMPARE(shown.text, QStringLiteral("Import Less profiles from project :"));
        // The other projects by name, this one ("site") left out.
        QCOMPARE(shown.items, (QStringList{"Another", "Site"}));
        QCOMPARE(SettingsFixture::titles(chooser()->btnProfiles()),
                 (QStringList{"Default Less Profile", "[Site] Default", "[Site] Print"}));
        const QJsonObject profiles = lessProfiles();
        // One default profile plus two copies.
        QCOMPARE(profiles.size(), 3);
        const model::Settings theirs(
            model::ProjectHandle(QString(), QStringLiteral("Site"), f().desktop().folder("Site")));
        for (const QString &id : profiles.keys()) {
            // This covers Zero as well, which Site lacks because its map was cleared before its
            // profiles were added.
            QVERIFY(!theirs.profiles().value(Less).contains(id));
            if (id != Zero)
                QCOMPARE(profiles.value(id).toObject().value("format").toInt(), 2);
        }

        // Twice gives two copies; without the prefix the names stay.
        SettingsSheets::answerImportNext(
            SettingsSheets::ImportAnswer{QStringLiteral("Site"), false});
        // Two more copies beside the three profiles already there make five, each with an id of
        // its own.
        click(QStringLiteral("btnImport"));
        QCOMPARE(SettingsFixture::titles(chooser()->btnProfiles()),
                 (QStringList{"Default", "Default Less Profile", "Print", "[Site] Default",
                              "[Site] Print"}));

        // A project without Less profiles adds none, yet the file is written.
        {
            // Writing from outside first gives the id check below its meaning: the count stays at
            // five, so only the id shows that the import wrote the file.
            model::Settings external(f().handle());
            QVERIFY(external.writeAsExternal(true));
        }
        SettingsSheets::answerImportNext(
            SettingsSheets::ImportAnswer{QStringLiteral("Another"), true});
        click(QStringLiteral("btnImport"));
        QCOMPARE(lessProfiles().size(), 5);
        QCOMPARE(f().file().value("id").toString(), model::appId());

        // Cancel imports nothing.
        SettingsSheets::answerImportNext(std::nullopt);
        QTest::mouseClick(chooser()->findChild<QPushButton *>(QStringLiteral("btnImport")),
                          Qt::LeftButton);
        QVERIFY(f().waitWritten());
        QCOMPARE(lessProfiles().size(), 5);
    }

    void aProjectWhoseSettingsCannotBeReadImportsNothingAndSaysSo()
    {
        // The settings file written next breaks off after the "profiles" key, so it cannot be
        // parsed as JSON.
        f().desktop().addProject(QStringLiteral("Broken"));
        mirevale::testing::writeFile(f().desktop().folder(QStringLiteral("Broken")) +
                                         QStringLiteral("/.weftwork"),
                                     "{ \"profiles\": ");
        f().select(SettingsController::SassRow);
        f().select(SettingsController::LessRow);
        const QJsonObject before = f().file();
        // Empties the list of earlier questions, so that the count of one below belongs to this
        // import alone.
        ui::MessageBox::takeQuestions();
        SettingsSheets::answerImportNext(
            SettingsSheets::ImportAnswer{QStringLiteral("Broken"), false});
        QTest::mouseClick(chooser()->findChild<QPushButton *>(QStringLiteral("btnImport")),
                          Qt::LeftButton);
        QVERIFY(f().waitWritten());
        const QList<ui::MessageBox::Question> questions = ui::MessageBox::takeQuestions();
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions.first().text, QStringLiteral("The settings of Broken cannot be read."));
        QCOMPARE(f().file(), before);
    }

    void aProjectAddedLaterIsOfferedOnceThePageIsMadeAgain()
    {
        f().desktop().addProject(QStringLiteral("Later"));
        chooser()->importWindowController()->beginSheet();
        // The page was made before the project was added, so the sheet has nothing to offer until
        // the row is selected again.
        QCOMPARE(SettingsSheets::takeShown().value(0).items, QStringList());
        f().select(SettingsController::SassRow);
        f().select(SettingsController::LessRow);
        chooser()->importWindowController()->beginSheet();
        QCOMPARE(SettingsSheets::takeShown().value(0).items, QStringList{"Later"});
    }

    void theSheetsAreWindowModalDialogs()
    {
        // From here the sheets open as real dialogs. The setting is not tied to the fixture, so it
        // is put back at the end for whatever runs later.
        SettingsSheets::setTesting(false);
        ui::SettingsProfileWindowController *naming = chooser()->profileWindowController();
        QVERIFY(QTest::qWaitForWindowExposed(f().window()));
        chooser()->addProfile();
        QVERIFY(naming->isVisible());
        QCOMPARE(naming->windowModality(), Qt::WindowModal);
        // A window-modal dialog blocks the windows it descends from, so its parent must sit inside
        // the settings window.
        QCOMPARE(naming->window()->parentWidget()->window(), f().window());
        auto *name = naming->findChild<QLineEdit *>(QStringLiteral("txtName"));
        QTest::keyClicks(name, QStringLiteral("Typed"));
        QTest::mouseClick(naming->findChild<QPushButton *>(QStringLiteral("btnSave")),
                          Qt::LeftButton);
        // Saving closes the dialog, and the typed name then becomes the selected profile.
        QVERIFY(!naming->isVisible());
        QVERIFY(f().waitWritten());
        QCOMPARE(chooser()->btnProfiles()->currentText(), QStringLiteral("Typed"));

        ui::SettingsImportWindowController *import = chooser()->importWindowController();
        chooser()->importProfiles();
        QVERIFY(import->isVisible());
        QCOMPARE(import->windowModality(), Qt::WindowModal);
        QTest::keyClick(import, Qt::Key_Escape);
        QVERIFY(!import->isVisible());
        SettingsSheets::setTesting(true);
    }
};

// The class is declared in a .cpp file, so its moc output is included below.
QTEST_MAIN(TestSettingsProfiles)
#include "test_settings_profiles.moc"
