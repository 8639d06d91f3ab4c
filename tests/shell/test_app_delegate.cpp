/*
 * Takes AppDelegate through launch, version migration, failed launches and quitting, with a real
 * data folder, store file and settings, and RecordingInterface in place of windows. The folder and
 * the defaults belong to the whole process, so init() wipes both before a test runs. Launch
 * failures are prepared on disk or in the environment before the delegate is launched, while the
 * quitting test breaks the store after a good launch. The checks then read the recorded errors,
 * the reply to the quit request and the files left behind.
 */
#include "shell/helpers/recording_interface.h"
#include "support/app_data.h"
#include "support/files.h"

#include "model/user_defaults.h"
#include "shell/app_delegate.h"
#include "store/log.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace mirevale;
using shell::AppDelegate;
using shell::testing::RecordingInterface;

class TestAppDelegate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and before each data row, so a row of
    // quitting() never sees the log that an earlier row saved.
    void init() { mirevale::testing::resetApplicationState(); }

    void firstLaunchMakesTheFolderTheStoreAndTheIdentity()
    {
        RecordingInterface ui;
        AppDelegate app(&ui);
        // The spy has to be connected before the launch, or a signal sent during it would be
        // missed.
        QSignalSpy listChanges(&app.projectList(), &shell::ProjectList::listChanged);
        app.applicationWillFinishLaunching();
        app.applicationDidFinishLaunching();
        QVERIFY(QFileInfo(AppDelegate::applicationFilesDirectory()).isDir());
        QVERIFY(QFile::exists(mirevale::testing::storeFilePath()));
        QVERIFY(app.managedObjectContext());
        QVERIFY(ui.errors.isEmpty());
        QVERIFY(app.projectList().groups().isEmpty());
        // A new store has no groups to show, so the signal is the only sign that the list was
        // announced.
        QVERIFY(!listChanges.isEmpty());

        model::UserDefaults defaults;
        const QString id = defaults.stringValue(QLatin1String(model::UserDefaults::AppId));
        QCOMPARE(id.size(), 36);
        QCOMPARE(defaults.intValue(QLatin1String(model::UserDefaults::Version)),
                 AppDelegate::BuildNumber);
        // A second launch keeps the identity.
        AppDelegate again;
        // The first delegate is still alive and both use the same defaults, so a launch that
        // always made a new identity would change the value compared here.
        again.applicationWillFinishLaunching();
        QCOMPARE(defaults.stringValue(QLatin1String(model::UserDefaults::AppId)), id);
    }

    // The stored number only moves up: 7 is taken when nothing is stored, 3 leaves the 7 in place,
    // and 9 replaces it.
    void versionIsRaisedNeverLowered()
    {
        AppDelegate app;
        model::UserDefaults defaults;
        const QString key = QLatin1String(model::UserDefaults::Version);
        app.migrateData(7);
        QCOMPARE(defaults.intValue(key), 7);
        app.migrateData(3);
        QCOMPARE(defaults.intValue(key), 7);
        app.migrateData(9);
        QCOMPARE(defaults.intValue(key), 9);
    }

    void aFileWhereTheFolderShouldBe()
    {
        // init() has removed whatever stood at this path, so a plain file can take the folder's
        // name before the launch.
        QVERIFY(
            mirevale::testing::writeFile(AppDelegate::applicationFilesDirectory(), "not a folder"));

        RecordingInterface ui;
        AppDelegate app(&ui);
        app.applicationDidFinishLaunching();
        QVERIFY(!app.managedObjectContext());
        // The cause comes first and the general store failure second. RecordingInterface appends
        // errors as they arrive, so the positions below check the order too.
        QCOMPARE(ui.errors.size(), 2);
        QCOMPARE(ui.errors.at(0).domain, QStringLiteral("YOUR_ERROR_DOMAIN"));
        QCOMPARE(ui.errors.at(0).code, 101);
        QCOMPARE(ui.errors.at(0).description,
                 QStringLiteral("Expected a folder to store application data, found a file (%1).")
                     .arg(AppDelegate::applicationFilesDirectory()));
        QCOMPARE(ui.errors.at(1).code, 9999);
        QCOMPARE(ui.errors.at(1).description, QStringLiteral("Failed to initialize the store"));
        QCOMPARE(ui.errors.at(1).failureReason,
                 QStringLiteral("There was an error building up the data file."));
        QVERIFY(app.projectList().groups().isEmpty());
        // Without a context the list must refuse a new group, and quitting has nothing to save, so
        // it is granted at once.
        QVERIFY(!app.projectList().addGroup());
        QCOMPARE(app.applicationShouldTerminate(), AppDelegate::TerminateReply::TerminateNow);
    }

    void aDataFolderThatCannotBeHad_data()
    {
        QTest::addColumn<QString>("dataHome");
        QTest::addColumn<int>("code");
        // Not even root may make a folder in /proc.
        QTest::newRow("cannot be created")
            << "/proc/mirevale-none/data" << int(store::FileWriteUnknown);
        // The test replaces FILE with the path of a plain file, so the data home becomes a path
        // such as plain/data, which runs through something that is not a folder and cannot even be
        // looked up.
        QTest::newRow("cannot be examined") << "FILE/data" << int(store::FileReadUnknown);
    }

    void aDataFolderThatCannotBeHad()
    {
        QFETCH(QString, dataHome);
        QFETCH(int, code);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("plain"));
        QVERIFY(mirevale::testing::writeFile(file));
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        // replace() changes dataHome in place and leaves the /proc row as it is. The variable must
        // be set before the delegate asks for its folder.
        qputenv("XDG_DATA_HOME", dataHome.replace(QStringLiteral("FILE"), file).toLocal8Bit());
        RecordingInterface ui;
        {
            // The inner scope ends the delegate's life while the changed data home still holds.
            // The interface is declared outside it, so the errors can be read afterwards.
            AppDelegate app(&ui);
            app.applicationDidFinishLaunching();
            QVERIFY(!app.managedObjectContext());
            QVERIFY(app.projectList().groups().isEmpty());
        }
        qputenv("XDG_DATA_HOME", saved);
        QCOMPARE(ui.errors.size(), 2);
        QCOMPARE(ui.errors.at(0).code, code);
        QVERIFY(ui.errors.at(0).description.contains(QStringLiteral("com.ondrik.mirevale")));
        QVERIFY(!ui.errors.at(0).failureReason.isEmpty());
        QCOMPARE(ui.errors.at(1).code, 9999);
    }

    void aCorruptStoreIsShownAndKeptAsItWas()
    {
        // init() removed the folder, and the damaged store file needs one to lie in.
        QVERIFY(QDir().mkpath(AppDelegate::applicationFilesDirectory()));
        // A SQLite file begins with a fixed 16-byte header, which random bytes practically never
        // match, so the file is no database.
        QByteArray bytes(8192, Qt::Uninitialized);
        for (char &byte : bytes)
            byte = char(QRandomGenerator::global()->bounded(256));
        QVERIFY(mirevale::testing::writeFile(mirevale::testing::storeFilePath(), bytes));

        {
            RecordingInterface ui;
            AppDelegate app(&ui);
            app.applicationDidFinishLaunching();
            QVERIFY(!app.managedObjectContext());
            QCOMPARE(ui.errors.size(), 2);
            QCOMPARE(ui.errors.at(0).code, int(store::StoreOpenFailed));
            QCOMPARE(ui.errors.at(1).code, 9999);
            QVERIFY(app.projectList().groups().isEmpty());
            // The expected warning has to be announced before the call that logs it. Qt Test fails
            // the test if it never comes.
            QTest::ignoreMessage(QtWarningMsg, "Error adding project : No store is open.");
            QVERIFY(!app.projectList().addProjectAtUrl(QDir::tempPath(), nullptr, 0));
            QCOMPARE(app.applicationShouldTerminate(), AppDelegate::TerminateReply::TerminateNow);
        }
        // Read after the delegate is gone, so that a write during its destruction would be noticed
        // as well.
        QCOMPARE(mirevale::testing::readFile(mirevale::testing::storeFilePath()), bytes);
    }

    // The first five columns set the scene and the last two hold the outcome: whether the
    // application quits, and how often confirmQuitAfterFailedSave() is asked.
    void quitting_data()
    {
        QTest::addColumn<bool>("changes");
        QTest::addColumn<bool>("saveFails");
        QTest::addColumn<bool>("commits");
        QTest::addColumn<bool>("dealtWith");
        QTest::addColumn<bool>("quitAnyway");
        QTest::addColumn<bool>("quits");
        QTest::addColumn<int>("questions");
        QTest::newRow("nothing to save") << false << false << true << false << true << true << 0;
        QTest::newRow("saved") << true << false << true << false << true << true << 0;
        // Refused edits stop the quit before any save is tried, so the user is asked nothing.
        QTest::newRow("edits refused") << true << false << false << false << true << false << 0;
        QTest::newRow("failed, quit anyway") << true << true << true << false << true << true << 1;
        QTest::newRow("failed, cancel") << true << true << true << false << false << false << 1;
        // An error that the interface has dealt with cancels the quit without a question, which is
        // why quitAnyway is true here and still has no effect.
        QTest::newRow("failed, dealt with") << true << true << true << true << true << false << 0;
    }

    void quitting()
    {
        QFETCH(bool, changes);
        QFETCH(bool, saveFails);
        QFETCH(bool, commits);
        QFETCH(bool, dealtWith);
        QFETCH(bool, quitAnyway);
        QFETCH(bool, quits);
        QFETCH(int, questions);

        RecordingInterface ui;
        ui.commitSucceeds = commits;
        ui.errorDealtWith = dealtWith;
        ui.quitAnyway = quitAnyway;
        AppDelegate app(&ui);
        app.applicationDidFinishLaunching();
        store::ManagedObjectContext *context = app.managedObjectContext();
        QVERIFY(context);
        if (changes)
            context->insertNewObject<store::Log>()->setPath(QStringLiteral("a.less"));
        // Dropped only after the launch, so that the store opens normally and the save of the new
        // log is what fails.
        if (saveFails)
            QVERIFY(mirevale::testing::dropTable(QStringLiteral("logs")));
        if (!commits)
            QTest::ignoreMessage(QtWarningMsg, "AppDelegate:applicationShouldTerminate: unable to "
                                               "commit editing to terminate");

        const auto reply = app.applicationShouldTerminate();
        QCOMPARE(reply == AppDelegate::TerminateReply::TerminateNow, quits);
        QCOMPARE(ui.quitQuestions, questions);
        // The condition covers both flags: an error is expected only if the save is reached and
        // fails. Refused edits never get that far, so they give 0.
        QCOMPARE(ui.errors.size(), saveFails && commits ? 1 : 0);
        // Changes stay in the context unless a save went through. In the row that quits anyway
        // they are still there when the reply is TerminateNow.
        QCOMPARE(context->hasChanges(), changes && (saveFails || !commits));
        if (changes && !saveFails && commits) {
            // A second coordinator opens the file itself, so the count comes from what was written
            // and not from the objects the first context holds in memory.
            store::PersistentStoreCoordinator reader;
            QVERIFY(reader.addPersistentStore(mirevale::testing::storeFilePath()));
            store::ManagedObjectContext check(&reader);
            QCOMPARE(check.fetch<store::Log>().size(), 1);
        }
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAppDelegate)
#include "test_app_delegate.moc"
