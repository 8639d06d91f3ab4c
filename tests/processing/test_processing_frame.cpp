// The processing frame and the pass around it: record replacement, missing profiles,
// saves into the store, notifications. Stub tools keep the runs fast and predictable.
#include "helpers/pipeline_fixture.h"
#include "support/processes.h"

#include "model/file_record.h"
#include "model/identity.h"
#include "model/user_defaults.h"
#include "processing/log_text.h"
#include "processing/processor.h"
#include "processing/task_pool.h"
#include "store/log.h"
#include "store/managed_object_context.h"
#include "store/persistent_store_coordinator.h"
#include "store/project_record.h"

#include <QFuture>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <signal.h>

using namespace mirevale;
using testing::pidInFile;
using testing::PipelineFixture;
using testing::processEnds;
using testing::ScopedEnvironment;
using testing::StubResources;
using namespace std::chrono_literals;

// Runs processing::process on records from a PipelineFixture and checks what each pass leaves
// behind: the returned severity, the record in the store, the output file, the reported writes and
// the notifications. The stub tools are steered through MIREVALE_STUB_ environment variables,
// which ScopedEnvironment sets for the length of a scope. Saves may still be under way when a pass
// returns, so tests that depend on them call settle() or wait before they look.
class ProcessingFrameTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void secondRunReplacesTheFirstRunsRecords();
    void aMissingProfileIsReplacedByTheFirstAndSaysSo();
    void plainCssWithoutSassProfileLeavesItsRecords();
    void fileWithoutProcessorsRunsNothing();
    void notification_data();
    void notification();
    void backgroundRunsReachTheStoreFile();
    void projectMissingFromTheStoreKeepsNoRecords();
    void cancelledRunChangesNothing();
    void timeoutRecordNamesTheTool();
    void failureWithoutWordsNamesToolAndStatus_data();
    void failureWithoutWordsNamesToolAndStatus();
    void longOutputIsCutInTheRecordOnly();
};

void ProcessingFrameTest::init()
{
    // Runs before every test and every data row. The notification rows store a value for this
    // switch, and without the removal it would carry over into later tests that count deliveries.
    model::UserDefaults().remove(QLatin1String(model::UserDefaults::ShowNotifications));
}

void ProcessingFrameTest::secondRunReplacesTheFirstRunsRecords()
{
    StubResources stubs;
    PipelineFixture fixture;
    auto file = fixture.scannedFile(QStringLiteral("main.less"), "a {}");

    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeveritySuccess);
    {
        // The variable is set only inside this block, so the first run succeeds and the second one
        // fails on the same file.
        ScopedEnvironment failing("MIREVALE_STUB_EXIT", QByteArray("1"));
        QCOMPARE(processing::process(*file, fixture.environment()), processing::SeverityError);
    }
    const auto logs = fixture.logs(QStringLiteral("main.less"));
    // A count of 1 shows that the success record went away, and the severity, 2 as stored, shows
    // that the one left belongs to the failed run.
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].severity, 2);
}

// A record naming a profile that is gone (a hand edit) is processed with the processor's
// first profile, and its record says which profile was missing.
void ProcessingFrameTest::aMissingProfileIsReplacedByTheFirstAndSaysSo()
{
    StubResources stubs;
    PipelineFixture fixture;
    auto file = fixture.scannedFile(QStringLiteral("main.less"), "a {}");
    // A new id matches no profile, so the record names one that does not exist.
    const QString gone = model::newUuidString();
    file->setProfiles({{QStringLiteral("less"), gone}});
    processing::Processor processor(*file, fixture.environment());
    QCOMPARE(processor.process(), processing::SeverityWarning);
    // The missing profile costs a warning, not the run: the tool was still called.
    QVERIFY(!stubs.calls().isEmpty());
    const auto logs = fixture.logs(QStringLiteral("main.less"));
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].severity, int(processing::SeverityWarning));
    // The message has to name both the id that was not found and the profile used in its place.
    QVERIFY2(logs[0].message.contains(gone), qPrintable(logs[0].message));
    QVERIFY(logs[0].message.contains(QStringLiteral("Default Less Profile")));
}

void ProcessingFrameTest::plainCssWithoutSassProfileLeavesItsRecords()
{
    StubResources stubs;
    PipelineFixture fixture;
    auto file = fixture.scannedFile(QStringLiteral("site.css"), "a {}");
    // With a sass entry among its profiles the plain stylesheet is processed and leaves one record
    // and one notification.
    file->setProfiles({{QStringLiteral("sass"), QLatin1String(model::ZeroId)}});
    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeveritySuccess);
    QCOMPARE(fixture.logs(QStringLiteral("site.css")).size(), 1);

    // Without the entry there is nothing to run, and the pass returns SeverityNone. It must not
    // touch what the earlier run left, so the counts of records and deliveries both stay at 1.
    file->setProfiles({});
    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeverityNone);
    QCOMPARE(fixture.logs(QStringLiteral("site.css")).size(), 1);
    QCOMPARE(fixture.notifier.deliveries().size(), 1);
}

void ProcessingFrameTest::fileWithoutProcessorsRunsNothing()
{
    StubResources stubs;
    PipelineFixture fixture;
    auto settings = fixture.scannedSettings();
    // The record is built by hand with a plain pointer to the settings. They are declared first
    // and so are destroyed after it.
    model::File notes(QStringLiteral("notes.txt"), settings.get());
    QCOMPARE(processing::process(notes, fixture.environment()), processing::SeverityNone);
    QVERIFY(fixture.notifier.deliveries().isEmpty());
    QVERIFY(stubs.calls().isEmpty());
}

void ProcessingFrameTest::notification_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("failing");
    QTest::addColumn<QString>("title"); // empty: nothing is posted
    QTest::addColumn<QString>("body");

    QTest::newRow("success") << true << true << false << "main.less - Success"
                             << "✔ Less";
    QTest::newRow("error") << true << true << true << "main.less - Error"
                           << "✘ Less";
    // The run fails in this row, so the switch must hold back errors as well as successes.
    QTest::newRow("switched off") << false << true << true << ""
                                  << "";
    QTest::newRow("no notification service") << true << false << false << ""
                                             << "";
}

void ProcessingFrameTest::notification()
{
    QFETCH(bool, enabled);
    QFETCH(bool, available);
    QFETCH(bool, failing);
    QFETCH(QString, title);
    QFETCH(QString, body);

    StubResources stubs;
    ScopedEnvironment exit("MIREVALE_STUB_EXIT",
                           failing ? std::optional<QByteArray>("1") : std::nullopt);
    model::UserDefaults().setValue(QLatin1String(model::UserDefaults::ShowNotifications), enabled);
    PipelineFixture fixture;
    fixture.notifier.available = available;
    auto file = fixture.scannedFile(QStringLiteral("css/main.less"), "a {}");

    QCOMPARE(processing::process(*file, fixture.environment()),
             failing ? processing::SeverityError : processing::SeveritySuccess);
    // The record is written whether or not anything is posted.
    QCOMPARE(fixture.logs(QStringLiteral("css/main.less")).size(), 1);
    const auto deliveries = fixture.notifier.deliveries();
    if (title.isEmpty()) {
        QVERIFY(deliveries.isEmpty());
        return;
    }
    QCOMPARE(deliveries.size(), 1);
    // The title uses only the file name: css/main.less gives "main.less - Success".
    QCOMPARE(deliveries[0].title, title);
    QCOMPARE(deliveries[0].body, body);
}

void ProcessingFrameTest::backgroundRunsReachTheStoreFile()
{
    StubResources stubs;
    PipelineFixture fixture;
    for (int i = 0; i < 6; ++i)
        fixture.write(QStringLiteral("css/part%1.less").arg(i), "a {}");
    const model::ProjectHandle handle = fixture.handle();
    const processing::ProcessingEnvironment environment = fixture.environment();

    // Each pass on a pool thread with a Settings of its own, as routing does.
    QList<QFuture<processing::Severity>> runs;
    for (int i = 0; i < 6; ++i) {
        // The handle, the environment and the index are captured by value, so the pool thread does
        // not reach into the fixture. The record comes from a Settings local to the lambda, which
        // lives until the pass has returned.
        runs.append(QtConcurrent::run([handle, environment, i] {
            model::Settings settings(handle);
            settings.refreshFiles();
            auto file = settings.fileAtPath(QStringLiteral("css/part%1.less").arg(i));
            return processing::process(*file, environment);
        }));
    }
    for (QFuture<processing::Severity> &run : runs) {
        // Waiting in short steps keeps this thread's event loop turning, so work queued for it by
        // the passes can run. Blocking in result() would hold that up.
        while (!run.isFinished())
            QTest::qWait(10);
        QCOMPARE(run.result(), processing::SeveritySuccess);
    }
    QTRY_VERIFY(!fixture.context().hasChanges());

    // A second coordinator and context read the same store file from scratch. They see only what
    // has been saved, not what the fixture's own context holds in memory.
    store::PersistentStoreCoordinator coordinator;
    QVERIFY(coordinator.addPersistentStore(fixture.storePath()));
    store::ManagedObjectContext reader(&coordinator);
    store::Project *project = store::Project::withUuid(reader, handle.uuid());
    QVERIFY(project);
    // One record for each of the six files, so no pass lost or overwrote the record of another
    // that ran beside it.
    QCOMPARE(store::Log::logsForProject(reader, project).size(), 6);
}

void ProcessingFrameTest::projectMissingFromTheStoreKeepsNoRecords()
{
    StubResources stubs;
    PipelineFixture fixture;
    fixture.write(QStringLiteral("main.less"), "a {}");
    // The folder is the fixture's real one, but the id is new, so the files can be processed while
    // the store has no project to hang a record on.
    const model::ProjectHandle stranger(model::newUuidString(), QStringLiteral("stranger"),
                                        fixture.root());
    model::Settings settings(stranger);
    settings.refreshFiles();
    auto file = settings.fileAtPath(QStringLiteral("main.less"));

    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeveritySuccess);
    QVERIFY(fixture.exists(QStringLiteral("main.css")));
    QCOMPARE(fixture.written.size(), 1);
    // The count of 0 means something only once pending work is done; taken earlier it could miss a
    // record still on its way.
    fixture.settle();
    QCOMPARE(fixture.context().countForFetchRequest(
                 store::FetchRequest(QLatin1String(store::Log::EntityName))),
             0);
}

void ProcessingFrameTest::cancelledRunChangesNothing()
{
    StubResources stubs;
    PipelineFixture fixture;
    auto file = fixture.scannedFile(QStringLiteral("main.less"), "a {}");
    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeveritySuccess);
    const QByteArray before = fixture.read(QStringLiteral("main.css"));
    fixture.settle();

    // The next run's tool hangs with a child of its own until the pool is cancelled.
    QTemporaryDir scratch;
    const QString pidFile = scratch.filePath(QStringLiteral("child.pid"));
    ScopedEnvironment hang("MIREVALE_STUB_HANG", pidFile.toUtf8());
    processing::TaskPool pool;
    // The start value is none of the results the test expects, so finding SeverityNone at the end
    // proves that the pass ran to its end and stored it.
    std::atomic<int> result{100};
    const processing::ProcessingEnvironment environment = fixture.environment();
    pool.start([&](const tools::CancellationToken &cancellation) {
        // The shared environment is const, so the pass takes a copy and puts the pool's token into
        // it. Without the token, cancelAll() could not reach the running tool.
        processing::ProcessingEnvironment pass = environment;
        pass.cancellation = cancellation;
        result = processing::process(*file, pass);
    });
    // The pid file appears once the tool's child is running. Cancelling before that would test a
    // pass that had not yet started its tool.
    QTRY_VERIFY(pidInFile(pidFile) > 0);
    QElapsedTimer clock;
    clock.start();
    pool.cancelAll();
    QVERIFY(pool.waitForDone(2000));
    QVERIFY(clock.elapsed() < 2000);
    fixture.settle();

    QCOMPARE(result.load(), int(processing::SeverityNone));
    // The child that the tool started must end too, not just the tool itself.
    QVERIFY(processEnds(pidInFile(pidFile)));
    QCOMPARE(fixture.read(QStringLiteral("main.css")), before);
    // The first run's record stays; nothing claims the cancelled run did anything.
    const auto logs = fixture.logs(QStringLiteral("main.less"));
    QCOMPARE(logs.size(), 1);
    // Both counts are from the first run: a cancelled pass reports no written file and posts no
    // notification.
    QCOMPARE(fixture.written.size(), 1);
    QCOMPARE(fixture.notifier.deliveries().size(), 1);
}

void ProcessingFrameTest::timeoutRecordNamesTheTool()
{
    StubResources stubs;
    PipelineFixture fixture;
    auto file = fixture.scannedFile(QStringLiteral("main.less"), "a {}");
    QTemporaryDir scratch;
    const QString pidFile = scratch.filePath(QStringLiteral("child.pid"));
    ScopedEnvironment hang("MIREVALE_STUB_HANG", pidFile.toUtf8());
    processing::ProcessingEnvironment environment = fixture.environment();
    // 300 ms must show up in the message as "0.3 seconds", so the text follows the limit that was
    // set and is not fixed.
    environment.toolTimeout = 300ms;

    QCOMPARE(processing::process(*file, environment), processing::SeverityError);
    // A timeout has to end the tool's own child as well, as a cancelled run does.
    QVERIFY(processEnds(pidInFile(pidFile)));
    QVERIFY(!fixture.exists(QStringLiteral("main.css")));
    const auto logs = fixture.logs(QStringLiteral("main.less"));
    QCOMPARE(logs.size(), 1);
    QVERIFY2(logs[0].message.startsWith(
                 QStringLiteral("Less (lessc) did not finish within 0.3 seconds")),
             qPrintable(logs[0].message));
}

void ProcessingFrameTest::failureWithoutWordsNamesToolAndStatus_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("message");

    // The status 3 in this message comes from MIREVALE_STUB_EXIT, which the test sets for every
    // row. In the signal row the tool is killed before it exits, so the message names the signal
    // instead.
    QTest::newRow("silent exit status")
        << QByteArray("MIREVALE_STUB_SILENT") << QByteArray("1")
        << "Less (lessc) failed: it exited with status 3 and printed nothing.";
    QTest::newRow("signal") << QByteArray("MIREVALE_STUB_SIGNAL") << QByteArray("KILL")
                            << "Less (lessc) was ended by signal 9 (SIGKILL).";
    // Not UTF-8: decoded with replacement characters, never to an empty message.
    QTest::newRow("not UTF-8") << QByteArray("MIREVALE_STUB_STDERR")
                               << QByteArray("bad \xff\xfe byte") << "bad \uFFFD\uFFFD byte";
}

void ProcessingFrameTest::failureWithoutWordsNamesToolAndStatus()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QFETCH(QString, message);
    StubResources stubs;
    PipelineFixture fixture;
    auto file = fixture.scannedFile(QStringLiteral("main.less"), "a {}");
    ScopedEnvironment behaviour(variable.constData(), value);
    ScopedEnvironment failing("MIREVALE_STUB_EXIT", QByteArray("3"));

    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeverityError);
    const auto logs = fixture.logs(QStringLiteral("main.less"));
    QCOMPARE(logs.size(), 1);
    // Only the end is compared, so the record may put other text before the tool's message.
    QVERIFY2(logs[0].message.endsWith(message), qPrintable(logs[0].message));
}

void ProcessingFrameTest::longOutputIsCutInTheRecordOnly()
{
    StubResources stubs;
    PipelineFixture fixture;
    auto file = fixture.scannedFile(QStringLiteral("main.less"), "a {}");
    // 50 x 1024 x 1024 = 52428800 bytes. The flood variable below stays set for the whole test, so
    // both runs print this much.
    constexpr qsizetype printed = 50 * 1024 * 1024;
    ScopedEnvironment flood("MIREVALE_STUB_FLOOD", QByteArray::number(printed));

    // On failure the record keeps the first megabyte and says how much it left out.
    {
        ScopedEnvironment failing("MIREVALE_STUB_EXIT", QByteArray("1"));
        QCOMPARE(processing::process(*file, fixture.environment()), processing::SeverityError);
    }
    fixture.settle();
    auto logs = fixture.logs(QStringLiteral("main.less"));
    QCOMPARE(logs.size(), 1);
    const QByteArray message = logs[0].message.toUtf8();
    // The 200 bytes above the limit leave room for the line that tells how much was cut.
    QVERIFY2(message.size() <= processing::MessageLimit + 200,
             QByteArray::number(message.size()).constData());
    QVERIFY(message.startsWith(QByteArray(1024, 'x')));
    // The number named is what was left out, the printed size less the limit, and not the full
    // size of the output.
    const QByteArray cut =
        QByteArray::number(printed - processing::MessageLimit) + QByteArray(" more bytes were cut");
    QVERIFY2(message.contains(cut), message.right(200).constData());

    // On success the output file is the whole of it.
    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeveritySuccess);
    // The limit applies to records only: the file must hold all 52428800 bytes. The failing exit
    // status ended with the block above, so this run succeeds.
    QCOMPARE(QFileInfo(fixture.path(QStringLiteral("main.css"))).size(), printed);
    fixture.settle();
    logs = fixture.logs(QStringLiteral("main.less"));
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].message, QStringLiteral("File compiled successfully."));
}

QTEST_GUILESS_MAIN(ProcessingFrameTest)
#include "test_processing_frame.moc"
