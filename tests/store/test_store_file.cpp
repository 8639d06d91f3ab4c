/*
 * Checks the life of a store file on disk: creation on first open, migration from scripted older
 * schemas, refusal of unsuitable files, a writer killed in mid-save, and saves coming from several
 * threads. The program has two roles. With the writer variable in its environment, main runs an
 * endless save loop on the given path; otherwise it runs the Qt tests, one of which starts this
 * same executable as that writer. The tests prepare a file, open it through TemporaryStore, and
 * often open it a second time so that the checks read the store afresh.
 */
#include "support/files.h"
#include "support/temporary_store.h"

#include "store/group.h"
#include "store/log.h"
#include "store/project_record.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

using namespace mirevale::store;
using mirevale::testing::TemporaryStore;

namespace {

// Its value is the path of the store to write. The kill test sets it for the child process, and
// its presence alone selects the writer role in main.
constexpr char WriterVariable[] = "MIREVALE_TEST_STORE_WRITER";
// Logs per transaction. Writer and kill test must agree on it, as the test divides the log count
// by it.
constexpr int WriterBatch = 100;

// Runs a SQL script into a new file, the way an older version would have made it.
bool buildFromScript(const QString &script, const QString &path)
{
    const QString text = QString::fromUtf8(mirevale::testing::readFile(script));
    // An empty script counts as a failure, so that a test does not go on with a database that has
    // no tables.
    if (text.isEmpty())
        return false;
    bool ok = true;
    {
        // The block ends the life of db before removeDatabase, which needs the connection to have
        // no handle left in use.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("script"));
        db.setDatabaseName(path);
        ok = db.open();
        // The SQLite driver runs one statement per exec, so the script is cut at semicolons before
        // comments are dropped. Scripts must therefore keep semicolons out of string literals,
        // triggers and comments: "-- a; b" would leave "b" to be run as SQL.
        for (QString statement : text.split(QLatin1Char(';'))) {
            QStringList lines;
            for (const QString &line : statement.split(QLatin1Char('\n'))) {
                if (!line.trimmed().startsWith(QLatin1String("--")))
                    lines.append(line);
            }
            statement = lines.join(QLatin1Char('\n')).trimmed();
            // After a failed open or statement, ok stays false and the rest is passed over. The
            // blank piece behind the last semicolon is no statement.
            if (ok && !statement.isEmpty())
                ok = QSqlQuery(db).exec(statement);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("script"));
    return ok;
}

// The child process of the kill test: saves batches of records, one transaction each, and
// renames the project after the batch so that a reader can tell a torn save.
int runWriter(const QString &path)
{
    PersistentStoreCoordinator coordinator;
    StoreError error;
    if (!coordinator.addPersistentStore(path, {}, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error.text()));
        return 1;
    }
    ManagedObjectContext context(&coordinator);
    // The first writer finds no project and inserts one, which reaches the file together with its
    // first batch. Later writers go on with that project.
    Project *project = context.fetch<Project>().value(0);
    if (!project)
        project = context.insertNewObject<Project>();
    // Takes up the numbering where the killed writer stopped: 300 stored logs give batch 3, whose
    // save then names the project "4".
    int batch = context.countForFetchRequest(FetchRequest(QStringLiteral("Log"))) / WriterBatch;
    for (;; ++batch) {
        for (int i = 0; i < WriterBatch; ++i) {
            auto *log = context.insertNewObject<Log>();
            log->setProject(project);
            log->setPath(QStringLiteral("batch%1/%2.less").arg(batch).arg(i));
            log->setMessage(QString(200, QLatin1Char('x')));
        }
        // The name is the number of complete batches and must change in the same save as the logs,
        // or the two could disagree after a kill.
        project->setName(QString::number(batch + 1));
        if (!context.save(&error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error.text()));
            return 1;
        }
        std::printf("saved %d\n", batch + 1);
        // Standard output is a pipe here and so is buffered in blocks; without the flush the
        // parent would not see the first line in time.
        std::fflush(stdout);
    }
}

} // namespace

// Qt Test runs the private slots as test functions and takes the rows for a function from the slot
// of the same name ending in _data.
class TestStoreFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void missingFileBecomesAnEmptyStore()
    {
        TemporaryStore store;
        QVERIFY(!QFile::exists(store.path()));
        StoreError error;
        QVERIFY2(store.open(&error), qPrintable(error.text()));
        QVERIFY(store.context().fetch<Group>().isEmpty());
        QCOMPARE(PersistentStoreCoordinator::storeVersion(store.path()), 3);
    }

    // The store before preview ports opens as it was, each project without a port yet, and
    // keeps the port given.
    void storeWithoutPreviewPortsGainsThem()
    {
        TemporaryStore store;
        QVERIFY(
            buildFromScript(QStringLiteral(MIREVALE_FIXTURES "/store/version2.sql"), store.path()));
        StoreError error;
        QVERIFY2(store.open(&error), qPrintable(error.text()));
        QCOMPARE(PersistentStoreCoordinator::storeVersion(store.path()), 3);
        const QList<Project *> projects = store.context().fetch<Project>();
        QCOMPARE(projects.size(), 1);
        QCOMPARE(projects.first()->name(), QStringLiteral("site"));
        QCOMPARE(projects.first()->group()->name(), QStringLiteral("Work"));
        // A project that has no port reads as 0.
        QCOMPARE(projects.first()->previewPort(), 0);
        QCOMPARE(Log::logsForProject(store.context(), projects.first()).size(), 1);
        projects.first()->setPreviewPort(8001);
        QVERIFY(store.context().save());

        // Opening again makes the port come from the saved store. The project pointers fetched
        // before are not used past this point.
        QVERIFY(store.open());
        QCOMPARE(store.context().fetch<Project>().first()->previewPort(), 8001);
    }

    void earlierModelMigratesIntoOneGroup()
    {
        TemporaryStore store;
        QVERIFY(
            buildFromScript(QStringLiteral(MIREVALE_FIXTURES "/store/version1.sql"), store.path()));
        // Has to be read before the open, which raises the version to 3.
        QCOMPARE(PersistentStoreCoordinator::storeVersion(store.path()), 1);
        StoreError error;
        QVERIFY2(store.open(&error), qPrintable(error.text()));
        QCOMPARE(PersistentStoreCoordinator::storeVersion(store.path()), 3);

        const QList<Group *> groups = store.context().fetch<Group>();
        QCOMPARE(groups.size(), 1);
        Group *group = groups.first();
        QCOMPARE(group->name(), QStringLiteral("Projects"));
        QVERIFY(group->open());
        QCOMPARE(group->order(), 0);
        // 32 hexadecimal digits and 4 hyphens, without braces.
        QCOMPARE(group->uuid().size(), 36);
        // Sorting by name fixes the positions used below, such as "blog" at index 1.
        const QList<Project *> projects =
            store.context().fetch<Project>(std::nullopt, {{QStringLiteral("name")}});
        QCOMPARE(projects.size(), 3);
        for (Project *project : projects)
            QCOMPARE(project->group(), group);
        QCOMPARE(projects.at(1)->name(), QStringLiteral("blog"));
        QVERIFY(!projects.at(1)->enabled());
        QVERIFY(projects.at(1)->hideIgnored());
        QCOMPARE(projects.at(1)->path(), QStringLiteral("/srv/www/blog"));
        QCOMPARE(projects.at(2)->uuid(), QStringLiteral("6F1C2B9A-3D4E-4F50-8A6B-7C8D9E0F1A2B"));
        const QList<Log *> logs = Log::logsForProject(store.context(), projects.at(2));
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs.first()->message(), QStringLiteral("ParseError: missing }"));
        QCOMPARE(logs.first()->date().toMSecsSinceEpoch(), Q_INT64_C(1500000000000));

        // Migrated once: opening again leaves the one group.
        QVERIFY(store.open());
        QCOMPARE(store.context().fetch<Group>().size(), 1);
    }

    void unreadableFilesAreRefusedAndLeftAsTheyWere_data()
    {
        // The test branches on the order of these kinds: 0 and 1 are written as raw bytes, 2 and 3
        // are made as real SQLite databases.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("code");
        QTest::newRow("random bytes") << 0 << int(StoreOpenFailed);
        QTest::newRow("store header, random body") << 1 << int(StoreOpenFailed);
        QTest::newRow("someone else's database") << 2 << int(StoreOpenFailed);
        QTest::newRow("newer version") << 3 << int(StoreIncompatibleVersion);
    }

    void unreadableFilesAreRefusedAndLeftAsTheyWere()
    {
        QFETCH(int, kind);
        QFETCH(int, code);
        TemporaryStore store;
        if (kind <= 1) {
            QByteArray bytes(64 * 1024, Qt::Uninitialized);
            // A fixed seed gives the same bytes on each run, so a failure can be repeated.
            QRandomGenerator generator(42);
            for (char &byte : bytes)
                byte = char(generator.bounded(256));
            // The 15 characters and the literal's closing null make up the 16 bytes that begin a
            // SQLite file. The header passes at first sight while the rest is noise.
            if (kind == 1)
                bytes.replace(0, 16, QByteArray("SQLite format 3", 16));
            QVERIFY(mirevale::testing::writeFile(store.path(), bytes));
        } else {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            db.setDatabaseName(store.path());
            QVERIFY(db.open());
            // Kind 2 has a foreign table and no version set; kind 3 claims version 7, above the 3
            // that the store writes.
            if (kind == 2)
                QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE notes (text TEXT)")));
            else
                QVERIFY(QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = 7")));
            db.close();
            // Closing is not enough: the handle itself must let go of the connection before its
            // name can be removed.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("other"));
        }
        const QByteArray before = mirevale::testing::readFile(store.path());

        StoreError error;
        QVERIFY(!store.open(&error));
        QCOMPARE(error.code, code);
        QVERIFY(!error.description.isEmpty());
        // Closed before the comparison, so that a write made on closing would show up too.
        store.close();
        QCOMPARE(mirevale::testing::readFile(store.path()), before);
    }

    void aKilledWriterLeavesTheOldOrTheNewContent()
    {
        TemporaryStore store;
        // Creates the file, then lets go of it, so that the writer starts on an existing store
        // that this process does not hold open.
        QVERIFY(store.open());
        store.close();
        QRandomGenerator generator(7);
        // The rounds share one file, so later writers also start from what a killed one left
        // behind.
        for (int round = 0; round < 8; ++round) {
            QProcess writer;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QLatin1String(WriterVariable), store.path());
            writer.setProcessEnvironment(environment);
            writer.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(writer.waitForStarted());
            // The first output line proves that one batch was saved, which is why a project must
            // exist after the kill.
            QVERIFY2(writer.waitForReadyRead(20000), writer.readAllStandardError().constData());
            // A wait of 5 to 59 ms lets the kill fall at different points of a save.
            QTest::qWait(int(generator.bounded(5, 60)));
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished());

            StoreError error;
            QVERIFY2(store.open(&error), qPrintable(error.text()));
            const int logs =
                store.context().countForFetchRequest(FetchRequest(QStringLiteral("Log")));
            Project *project = store.context().fetch<Project>().value(0);
            QVERIFY(project);
            // With 500 logs the name must be "5". A count of 540 would be a half-written batch,
            // and the name "6" a rename without its logs.
            QCOMPARE(logs % WriterBatch, 0);
            QCOMPARE(project->name().toInt(), logs / WriterBatch);
            store.close();
        }
    }

    void backgroundWritersLoseNothing()
    {
        TemporaryStore store;
        QVERIFY(store.open());
        ManagedObjectContext &main = store.context();
        auto *project = main.insertNewObject<Project>();
        QVERIFY(main.save());
        // The threads take the id instead of the pointer, and each child context looks up its own
        // object from it.
        const ObjectId projectId = project->objectID();

        constexpr int Threads = 8;
        constexpr int Runs = 25;
        std::atomic<int> finished{0};
        std::atomic<int> failures{0};
        QStringList errors;
        auto saveMain = [&] {
            StoreError error;
            if (!main.save(&error))
                errors.append(error.text());
        };
        QTimer saver;
        connect(&saver, &QTimer::timeout, this, saveMain);
        // Saves the main context every 3 ms while the children are saving into it.
        saver.start(3);

        // Declared after the locals that its jobs refer to, so its destructor, which waits for the
        // jobs, runs while they still exist.
        QThreadPool pool;
        pool.setMaxThreadCount(Threads);
        for (int thread = 0; thread < Threads; ++thread) {
            // The thread number is captured by value because the loop goes on changing it.
            pool.start([&, thread] {
                for (int run = 0; run < Runs; ++run) {
                    ManagedObjectContext child(&main);
                    child.performAndWait([&] {
                        auto *seen = child.objectWithID<Project>(projectId);
                        const QString shared = QStringLiteral("shared%1.less").arg(thread);
                        // Each run replaces the log of the run before. The path is the thread's
                        // own, so one such log per thread must remain at the end.
                        for (Log *old : Log::logsFor(child, seen, shared, QStringLiteral("less")))
                            child.deleteObject(old);
                        auto *replaced = child.insertNewObject<Log>();
                        replaced->setProject(seen);
                        replaced->setPath(shared);
                        replaced->setProcessor(QStringLiteral("less"));
                        auto *kept = child.insertNewObject<Log>();
                        kept->setProject(seen);
                        kept->setPath(QStringLiteral("kept/%1-%2").arg(thread).arg(run));
                        if (!child.save())
                            ++failures;
                    });
                    main.perform(saveMain);
                }
                ++finished;
            });
        }
        // This wait keeps the event loop going, so the timer's saves are made while the threads
        // work.
        QTRY_COMPARE_WITH_TIMEOUT(finished.load(), Threads, 120000);
        saver.stop();
        // Handles the saves still queued before the last one, which writes whatever the children
        // added since.
        QCoreApplication::processEvents();
        saveMain();
        QCOMPARE(failures.load(), 0);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));

        QVERIFY(store.open());
        const QList<Log *> logs = store.context().fetch<Log>();
        QSet<QString> kept;
        QHash<QString, int> shared;
        for (Log *log : logs) {
            if (log->path().startsWith(QLatin1String("kept/")))
                kept.insert(log->path());
            else
                ++shared[log->path()];
        }
        // 8 threads with 25 runs leave 200 kept logs and 8 shared ones, 208 in all. The set counts
        // distinct paths, so a lost log and a doubled one cannot cancel out.
        QCOMPARE(logs.size(), Threads * Runs + Threads);
        QCOMPARE(kept.size(), Threads * Runs);
        QCOMPARE(shared.size(), Threads);
        for (int count : std::as_const(shared))
            QCOMPARE(count, 1);
    }
};

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(WriterVariable)) {
        QCoreApplication app(argc, argv);
        return runWriter(qEnvironmentVariable(WriterVariable));
    }
    QCoreApplication app(argc, argv);
    TestStoreFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_store_file.moc"
