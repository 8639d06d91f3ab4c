/*
 * Exercises the object store through its contexts: inserting, fetching, deleting, saving, child
 * contexts and the display values of logs. Most tests change records, check what the context
 * answers, save, and often call open() again to check what the file holds. After such a reopening,
 * records are fetched anew, because earlier pointers belong to the previous context. A child
 * context saves into its parent, and only the parent's save reaches the file. Each test that needs
 * a store builds its own, so no records pass between tests.
 */
#include "support/temporary_store.h"

#include "store/group.h"
#include "store/log.h"
#include "store/project_record.h"

#include <QRegularExpression>
#include <QTest>

using namespace mirevale::store;
using mirevale::testing::TemporaryStore;

namespace {

// Keeps the order of the list, so a comparison checks sorting as well as content.
QStringList names(const QList<Project *> &projects)
{
    QStringList result;
    for (const Project *project : projects)
        result.append(project->name());
    return result;
}

// The record is left unsaved in the context, and the caller decides when to save. A null group is
// allowed and makes a project outside any group.
Project *addProject(ManagedObjectContext &context, Group *group, const QString &name, int order)
{
    auto *project = context.insertNewObject<Project>();
    project->setName(name);
    project->setGroup(group);
    project->setOrder(order);
    return project;
}

// The date is not set here, so the log keeps the one it got on insertion. Tests that depend on the
// order of logs set it themselves.
Log *addLog(ManagedObjectContext &context, Project *project, const QString &path,
            const QString &processor, int severity)
{
    auto *log = context.insertNewObject<Log>();
    log->setProject(project);
    log->setPath(path);
    log->setProcessor(processor);
    log->setSeverity(severity);
    return log;
}

} // namespace

class TestObjectStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void insertedRecordsGetTheirDefaults()
    {
        TemporaryStore store;
        QVERIFY(store.open());
        auto *project = store.context().insertNewObject<Project>();
        auto *other = store.context().insertNewObject<Project>();
        auto *group = store.context().insertNewObject<Group>();
        auto *log = store.context().insertNewObject<Log>();

        // Anchored at both ends and limited to upper-case digits, so a UUID in braces or in lower
        // case would not match.
        const QRegularExpression uuid(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        QVERIFY(uuid.match(project->uuid()).hasMatch());
        QVERIFY(project->uuid() != other->uuid());
        QVERIFY(project->enabled());
        QVERIFY(uuid.match(group->uuid()).hasMatch());
        QVERIFY(log->date().isValid());
        // The absolute difference accepts a minute on either side, which leaves room for a slow
        // run but still catches a date taken in local time and labelled as UTC in most zones.
        QVERIFY(qAbs(log->date().secsTo(QDateTime::currentDateTimeUtc())) < 60);
        QVERIFY(!log->severity());
        QVERIFY(log->message().isNull());
        // An entity name the store does not know gives a null object.
        QVERIFY(!store.context().insertNewObject(QStringLiteral("Nothing")));
    }

    void savedRecordsReadBackAfterReopening()
    {
        TemporaryStore store;
        QVERIFY(store.open());
        auto *group = store.context().insertNewObject<Group>();
        group->setName(QStringLiteral("Work"));
        group->setOpen(true);
        group->setOrder(3);
        Project *project = addProject(store.context(), group, QStringLiteral("site"), 1);
        // No path is set anywhere in this test: path() must derive "/srv/site" from these bytes
        // after reopening.
        project->setBookmark(QByteArrayLiteral("/srv/site"));
        project->setHideIgnored(true);
        Log *log = addLog(store.context(), project, QStringLiteral("css/a.less"),
                          QStringLiteral("less"), 2);
        log->setMessage(QStringLiteral("line 1\nline 2"));
        // The date and the UUID are copied out now, because the records they come from belong to
        // the context that the reopening replaces.
        const QDateTime date = log->date();
        const QString uuid = project->uuid();
        QVERIFY(store.context().hasChanges());
        StoreError error;
        QVERIFY2(store.context().save(&error), qPrintable(error.text()));
        QVERIFY(!store.context().hasChanges());

        QVERIFY(store.open());
        Project *read = Project::withUuid(store.context(), uuid);
        QVERIFY(read);
        QCOMPARE(read->name(), QStringLiteral("site"));
        QCOMPARE(read->path(), QStringLiteral("/srv/site"));
        QVERIFY(read->hideIgnored());
        QVERIFY(!read->showSubdirs());
        QVERIFY(read->enabled());
        QCOMPARE(read->order(), 1);
        QVERIFY(read->group());
        QCOMPARE(read->group()->name(), QStringLiteral("Work"));
        QVERIFY(read->group()->open());
        QCOMPARE(read->group()->order(), 3);
        const QList<Log *> logs = Log::logsForProject(store.context(), read);
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs.first()->message(), QStringLiteral("line 1\nline 2"));
        QCOMPARE(logs.first()->severity(), 2);
        // The dates are compared exactly, so a fraction of a second lost in storage would fail
        // here.
        QCOMPARE(logs.first()->date(), date);
        // This compares pointers: within one context, following a relation must lead to the same
        // object that a lookup by UUID returned.
        QCOMPARE(logs.first()->project(), read);
    }

    // The same requests must answer alike from unsaved changes and from the file.
    void fetchesFilterAndSort_data()
    {
        // The number selects a case of the switch in fetchesFilterAndSort, so rows and cases must
        // stay in step. In the first row b and c share order 0 and are sorted by name, then come a
        // with 1 and d with 2.
        QTest::addColumn<int>("request");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("order then name") << 0 << QStringList{"b", "c", "a", "d"};
        QTest::newRow("name descending") << 1 << QStringList{"d", "c", "b", "a"};
        QTest::newRow("in group") << 2 << QStringList{"b", "c", "a"};
        // The project d has no group at all, and "not equal" must still match it. In plain SQL a
        // comparison with NULL is not true, so this case needs care in the store.
        QTest::newRow("not in group") << 3 << QStringList{"d"};
        QTest::newRow("without group") << 4 << QStringList{"d"};
        QTest::newRow("self excluded") << 5 << QStringList{"b", "c", "d"};
        // Of the four projects, a drops out by its order of 1, b by its name and d by its missing
        // group, which leaves c.
        QTest::newRow("two conditions") << 6 << QStringList{"c"};
        QTest::newRow("disabled") << 7 << QStringList{"a"};
    }

    void fetchesFilterAndSort()
    {
        QFETCH(int, request);
        QFETCH(QStringList, expected);
        TemporaryStore store;
        QVERIFY(store.open());
        ManagedObjectContext &context = store.context();
        auto *group = context.insertNewObject<Group>();
        // The insertion order a, c, b, d differs from both sorted orders of the full list, so
        // records returned unsorted would be noticed.
        Project *a = addProject(context, group, QStringLiteral("a"), 1);
        addProject(context, group, QStringLiteral("c"), 0);
        addProject(context, group, QStringLiteral("b"), 0);
        addProject(context, nullptr, QStringLiteral("d"), 2);
        a->setEnabled(false);

        const QString groupKey = QStringLiteral("group");
        // Captures by reference and asks the store for its context on each call. After the
        // reopening below it therefore uses the new context and the newly fetched group and a.
        auto run = [&] {
            const QList<SortDescriptor> byOrder{{QStringLiteral("order")},
                                                {QStringLiteral("name")}};
            switch (request) {
            case 0:
                return store.context().fetch<Project>(std::nullopt, byOrder);
            case 1:
                // The false in the descriptor asks for descending order.
                return store.context().fetch<Project>(std::nullopt,
                                                      {{QStringLiteral("name"), false}});
            case 2:
                return store.context().fetch<Project>(Predicate::equal(groupKey, group), byOrder);
            case 3:
                return store.context().fetch<Project>(Predicate::notEqual(groupKey, group),
                                                      byOrder);
            case 4:
                // The cast chooses the overload for objects; the null pointer then stands for "no
                // group".
                return store.context().fetch<Project>(
                    Predicate::equal(groupKey, static_cast<ManagedObject *>(nullptr)), byOrder);
            case 5:
                // SELF compares the record itself and not one of its properties.
                return store.context().fetch<Project>(
                    Predicate::notEqual(QStringLiteral("SELF"), a), {{QStringLiteral("name")}});
            case 6:
                return store.context().fetch<Project>(
                    Predicate::equal(groupKey, group) &&
                        Predicate::notEqual(QStringLiteral("name"), QStringLiteral("b")) &&
                        Predicate::equal(QStringLiteral("order"), 0),
                    byOrder);
            default:
                return store.context().fetch<Project>(
                    Predicate::equal(QStringLiteral("enabled"), false));
            }
        };
        // The same request runs three times: on records that exist only in memory, on saved
        // records that are still loaded, and on a fresh context that has to read the file.
        QCOMPARE(names(run()), expected);
        QVERIFY(context.save());
        QCOMPARE(names(run()), expected);
        QVERIFY(store.open());
        // Both must be fetched again, since the predicates compare with objects of the current
        // context. value(0) gives null if nothing was found.
        group = store.context().fetch<Group>().value(0);
        a = store.context()
                .fetch<Project>(Predicate::equal(QStringLiteral("name"), QStringLiteral("a")))
                .value(0);
        QCOMPARE(names(run()), expected);
    }

    void changesOverStoredRecordsShowInFetches()
    {
        TemporaryStore store;
        QVERIFY(store.open());
        ManagedObjectContext &context = store.context();
        addProject(context, nullptr, QStringLiteral("a"), 0);
        Project *b = addProject(context, nullptr, QStringLiteral("b"), 1);
        Project *c = addProject(context, nullptr, QStringLiteral("c"), 2);
        QVERIFY(context.save());

        // Moved, renamed out of a filter, deleted: unsaved, and still seen as they are now.
        b->setOrder(5);
        c->setName(QStringLiteral("z"));
        const QList<SortDescriptor> byOrder{{QStringLiteral("order")}};
        // The orders are now a 0, z 2 and b 5. Sorting by the stored values would have put b in
        // the middle.
        QCOMPARE(names(context.fetch<Project>(std::nullopt, byOrder)),
                 (QStringList{"a", "z", "b"}));
        // In the file this record is still called "c" and would pass the filter; its unsaved name
        // "z" has to exclude it.
        QCOMPARE(names(context.fetch<Project>(
                     Predicate::notEqual(QStringLiteral("name"), QStringLiteral("z")), byOrder)),
                 (QStringList{"a", "b"}));
        context.deleteObject(b);
        QVERIFY(b->isDeleted());
        QCOMPARE(names(context.fetch<Project>(std::nullopt, byOrder)), (QStringList{"a", "z"}));

        // One rollback undoes all three changes: b exists again with order 1, and c has its old
        // name back.
        context.rollback();
        QVERIFY(!context.hasChanges());
        QCOMPARE(names(context.fetch<Project>(std::nullopt, byOrder)),
                 (QStringList{"a", "b", "c"}));
    }

    void keysAndValuesSeeTheContextsChanges()
    {
        TemporaryStore store;
        QVERIFY(store.open());
        ManagedObjectContext &main = store.context();
        Project *site = addProject(main, nullptr, QStringLiteral("site"), 0);
        Project *other = addProject(main, nullptr, QStringLiteral("other"), 1);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QList<Log *> logs;
        for (int i = 0; i < 4; ++i) {
            // The severities run 0, 1, 2, 0, and each log is one second older than the one before.
            // Newest first is therefore the order 0, 1, 2, 3.
            logs.append(addLog(main, site, QStringLiteral("f%1.less").arg(i),
                               QStringLiteral("less"), i % 3));
            logs.last()->setDate(now.addSecs(-i));
        }
        // A log of another project, which must not turn up among the keys of the first.
        addLog(main, other, QStringLiteral("elsewhere.less"), QStringLiteral("less"), 0);
        QVERIFY(main.save());
        // Reads the key at each call, which also has to work for the log that is deleted further
        // down.
        const auto key = [&](int i) { return logs.at(i)->objectID().key(); };
        // A record without a path gives an empty string, so a key that was not found shows up as
        // "" in its place.
        const auto paths = [](const QList<QVariantHash> &values) {
            QStringList result;
            for (const QVariantHash &record : values)
                result.append(record.value(QStringLiteral("path")).toString());
            return result;
        };
        // From the file: newest first, the project's own only, values as the accessors give.
        QCOMPARE(Log::keysForProject(main, site), (QList<qint64>{key(0), key(1), key(2), key(3)}));
        // The answers follow the order of the requested keys, not that of the store. The unknown
        // key 12345 gets an empty entry instead of being left out, so that keys and answers can be
        // matched by position.
        const QList<QVariantHash> read =
            main.valuesForKeys(QStringLiteral("Log"), {key(2), key(0), 12345});
        QCOMPARE(paths(read), (QStringList{"f2.less", "f0.less", ""}));
        QVERIFY(read.last().isEmpty());
        // The value arrives as a 64-bit integer; the 2 comes from the loop index 2.
        QCOMPARE(read.first().value(QStringLiteral("severity")), QVariant(qint64(2)));
        QCOMPARE(read.first().value(QStringLiteral("date")).toDateTime(), logs.at(2)->date());

        // Unsaved: one deleted, one moved to the front, one changed; a child sees the same.
        main.deleteObject(logs.at(1));
        logs.at(3)->setDate(now.addSecs(10));
        logs.at(2)->setPath(QStringLiteral("changed.less"));
        // Log 3 now has the latest date, 10 seconds ahead, log 0 follows, log 1 is deleted, and
        // log 2 stays last at two seconds back.
        const QList<qint64> expected{key(3), key(0), key(2)};
        QCOMPARE(Log::keysForProject(main, site), expected);
        QCOMPARE(paths(main.valuesForKeys(QStringLiteral("Log"), {key(1), key(2)})),
                 (QStringList{"", "changed.less"}));
        // The parent has not saved these changes, so the child can only learn of them from the
        // parent and not from the file.
        ManagedObjectContext child(&main);
        Project *seen = child.objectWithID<Project>(site->objectID());
        QCOMPARE(Log::keysForProject(child, seen), expected);
        QCOMPARE(paths(child.valuesForKeys(QStringLiteral("Log"), {key(1), key(2)})),
                 (QStringList{"", "changed.less"}));
        // Deleting the project hides its logs without loading them.
        child.deleteObject(seen);
        QVERIFY(Log::keysForProject(child, seen).isEmpty());
        QCOMPARE(paths(child.valuesForKeys(QStringLiteral("Log"), {key(0)})), QStringList{""});

        StoreError error;
        // An empty list alone could also mean that nothing matched, so the error is what tells a
        // failed request from an empty result.
        QVERIFY(main.fetchKeys(FetchRequest(QStringLiteral("Nothing")), &error).isEmpty());
        QVERIFY(!error.isNull());
    }

    void deletingByKeysReadsNothingAndCascades()
    {
        TemporaryStore store;
        QVERIFY(store.open());
        Project *site = addProject(store.context(), nullptr, QStringLiteral("site"), 0);
        Project *other = addProject(store.context(), nullptr, QStringLiteral("other"), 1);
        for (int i = 0; i < 3; ++i) {
            addLog(store.context(), site, QStringLiteral("s%1.less").arg(i), "less", 0);
            addLog(store.context(), other, QStringLiteral("o%1.less").arg(i), "less", 0);
        }
        // The key is taken before the save and used after the reopening, so a record must keep the
        // key it got on insertion.
        const qint64 otherKey = other->objectID().key();
        QVERIFY(store.context().save());

        QVERIFY(store.open()); // a context that has read nothing yet
        ManagedObjectContext &context = store.context();
        Project *seen =
            context.fetch<Project>(Predicate::equal("name", QStringLiteral("site"))).first();
        // Passing keys from one call to the other deletes the three logs of "site" without this
        // test fetching a single Log object.
        context.deleteObjectsWithKeys(QStringLiteral("Log"), Log::keysForProject(context, seen));
        QVERIFY(Log::keysForProject(context, seen).isEmpty());
        QVERIFY(context.save());
        // Counts in the file and not in the context: of the six logs saved, the three of the other
        // project remain.
        QCOMPARE(store.countInFile(QStringLiteral("Log")), 3);
        // An entity with cascades: its records go with theirs.
        context.deleteObjectsWithKeys(QStringLiteral("Project"), {otherKey});
        QVERIFY(context.save());
        QCOMPARE(store.countInFile(QStringLiteral("Log")), 0);
        QCOMPARE(store.countInFile(QStringLiteral("Project")), 1);
    }

    void deletingAGroupDeletesItsProjectsAndTheirLogs()
    {
        TemporaryStore store;
        QVERIFY(store.open());
        ManagedObjectContext &context = store.context();
        auto *doomed = context.insertNewObject<Group>();
        auto *kept = context.insertNewObject<Group>();
        Project *p1 = addProject(context, doomed, QStringLiteral("p1"), 0);
        Project *p2 = addProject(context, doomed, QStringLiteral("p2"), 1);
        Project *p3 = addProject(context, kept, QStringLiteral("p3"), 0);
        // One log for each project makes three in all, two of which must go with the doomed group.
        for (Project *project : {p1, p2, p3})
            addLog(context, project, QStringLiteral("a.less"), QStringLiteral("less"), 0);
        QVERIFY(context.save());
        // Copied because the group object belongs to the context that is replaced by the
        // reopening; the UUID finds the same group again.
        const QString doomedUuid = doomed->uuid();
        // A log not loaded into the context goes with its project all the same.
        QVERIFY(store.open());
        ManagedObjectContext &reopened = store.context();
        auto *group =
            reopened.fetch<Group>(Predicate::equal(QStringLiteral("uuid"), doomedUuid)).value(0);
        QVERIFY(group);
        QCOMPARE(group->projects().size(), 2);
        reopened.deleteObject(group);
        // The cascade from group to projects to logs must show in fetches at once, before the
        // save.
        QCOMPARE(names(reopened.fetch<Project>()), QStringList{"p3"});
        QCOMPARE(reopened.fetch<Log>().size(), 1);
        QVERIFY(reopened.save());

        // Reopening shows that the cascade reached the file too, and that the second group, its
        // project and its log were left alone.
        QVERIFY(store.open());
        QCOMPARE(names(store.context().fetch<Project>()), QStringList{"p3"});
        const QList<Log *> logs = store.context().fetch<Log>();
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs.first()->project()->name(), QStringLiteral("p3"));
        QCOMPARE(store.context().fetch<Group>().size(), 1);
    }

    void childContextSavesIntoItsParentOnly()
    {
        TemporaryStore store;
        QVERIFY(store.open());
        ManagedObjectContext &main = store.context();
        Project *project = addProject(main, nullptr, QStringLiteral("site"), 0);
        Log *old = addLog(main, project, QStringLiteral("a.less"), QStringLiteral("less"), 2);
        QVERIFY(main.save());
        // An unsaved change of the parent is what the child sees.
        project->setName(QStringLiteral("renamed"));

        {
            // The child depends on its parent, so the inner scope ends its life first. The checks
            // after it then show that the parent holds the result by itself.
            ManagedObjectContext child(&main);
            auto *seen = child.objectWithID<Project>(project->objectID());
            QVERIFY(seen);
            // Each context has its own object for a record. The two share an object ID, which is
            // the way to get from one to the other.
            QVERIFY(seen != project);
            QCOMPARE(seen->name(), QStringLiteral("renamed"));
            const QList<Log *> previous =
                Log::logsFor(child, seen, QStringLiteral("a.less"), QStringLiteral("less"));
            QCOMPARE(previous.size(), 1);
            QCOMPARE(previous.first()->objectID(), old->objectID());
            // The old log is replaced by deleting it and adding a new one; a single save hands
            // both steps to the parent together.
            child.deleteObject(previous.first());
            Log *fresh = addLog(child, seen, QStringLiteral("a.less"), QStringLiteral("less"), 0);
            fresh->setMessage(QStringLiteral("done"));
            QVERIFY(child.save());
            QVERIFY(!child.hasChanges());
        }
        // The child's save arrives in the parent as pending changes, and the parent's own object
        // for the old log becomes deleted.
        QVERIFY(main.hasChanges());
        QVERIFY(old->isDeleted());
        const QList<Log *> inParent = Log::logsForProject(main, project);
        QCOMPARE(inParent.size(), 1);
        QCOMPARE(inParent.first()->message(), QStringLiteral("done"));
        // The new log must point to the parent's project object, not to the child's copy that it
        // was created with.
        QCOMPARE(inParent.first()->project(), project);

        // Nothing reached the file yet.
        const QString log = QStringLiteral("Log");
        // The count is 1 both before and after the parent's save, first for the old log and then
        // for the new one. The message read after reopening tells them apart.
        QCOMPARE(store.countInFile(log), 1);
        QVERIFY(main.save());
        QCOMPARE(store.countInFile(log), 1);
        QVERIFY(store.open());
        const QList<Log *> stored = store.context().fetch<Log>();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first()->message(), QStringLiteral("done"));
    }

    void willSaveSeesWhatTheSaveDoes()
    {
        TemporaryStore store;
        QVERIFY(store.open());
        ManagedObjectContext &context = store.context();
        QStringList seen;
        // An object that is neither inserted nor deleted counts as updated. The name of a deleted
        // object must still be readable at this point, since the hook uses it.
        context.setWillSaveHook([&seen](ManagedObject &object) {
            const QString state = object.isInserted()  ? QStringLiteral("inserted")
                                  : object.isDeleted() ? QStringLiteral("deleted")
                                                       : QStringLiteral("updated");
            seen.append(object.value(QStringLiteral("name")).toString() + QLatin1Char(' ') + state);
        });
        Project *a = addProject(context, nullptr, QStringLiteral("a"), 0);
        Project *b = addProject(context, nullptr, QStringLiteral("b"), 1);
        QVERIFY(context.save());
        QCOMPARE(seen, (QStringList{"a inserted", "b inserted"}));
        seen.clear();
        a->setOrder(4);
        context.deleteObject(b);
        QVERIFY(context.save());
        // The hook runs once per changed object, here with the update ahead of the deletion.
        QCOMPARE(seen, (QStringList{"a updated", "b deleted"}));
        seen.clear();
        // Without changes a save still succeeds, but it has no object to call the hook for.
        QVERIFY(context.save());
        QVERIFY(seen.isEmpty());
    }

    void saveWithoutStoreFailsAndKeepsChanges()
    {
        // The cast selects the constructor that takes a coordinator; a bare nullptr could also
        // mean a parent context.
        ManagedObjectContext context(static_cast<PersistentStoreCoordinator *>(nullptr));
        context.insertNewObject<Group>();
        StoreError error;
        QVERIFY(!context.save(&error));
        QCOMPARE(error.code, int(StoreSaveFailed));
        // A failed save must not drop the pending group, or the caller could not try again.
        QVERIFY(context.hasChanges());
        // Fetching without a store sees the unsaved records only after reporting nothing.
        QVERIFY(context.fetch<Project>().isEmpty());
    }

    void logDisplayHelpers_data()
    {
        // A message is the symbol for the severity, a space and the display name: 0 gives a tick,
        // 1 a warning sign and 2 a cross. The names need a table because some are more than the
        // capitalised key, as with "uglify" and "UglifyJS".
        QTest::addColumn<QString>("processor");
        QTest::addColumn<int>("severity");
        QTest::addColumn<QString>("message");
        QTest::newRow("uglify") << "uglify" << 0 << QStringLiteral("✔ UglifyJS");
        QTest::newRow("imports") << "imports" << 0 << QStringLiteral("✔ Imports");
        QTest::newRow("jshint") << "jshint" << 1 << QStringLiteral("⚠ JSHint");
        QTest::newRow("less") << "less" << 2 << QStringLiteral("✘ Less");
        QTest::newRow("sass") << "sass" << 0 << QStringLiteral("✔ Sass");
        QTest::newRow("stylus") << "stylus" << 0 << QStringLiteral("✔ Stylus");
        QTest::newRow("coffee") << "coffee" << 0 << QStringLiteral("✔ Coffee");
        QTest::newRow("jinja") << "jinja" << 0 << QStringLiteral("✔ Jinja");
    }

    void logDisplayHelpers()
    {
        QFETCH(QString, processor);
        QFETCH(int, severity);
        QFETCH(QString, message);
        QCOMPARE(Log::messageForProcessorAndSeverity(processor, severity), message);
    }

    void unknownValuesHaveNoTextAndSuccessColours()
    {
        // The known severities run from 0 to 2, so -1 and 3 test just outside both ends. The
        // result must be a null string, which is stricter than an empty one.
        QVERIFY(Log::processorString(QStringLiteral("grunt")).isNull());
        QVERIFY(Log::severitySymbol(-1).isNull());
        QVERIFY(Log::severityString(3).isNull());
        QCOMPARE(Log::severityString(1), QStringLiteral("Warning"));

        TemporaryStore store;
        QVERIFY(store.open());
        // Its severity is left unset on purpose: such a log must get the same colours as one with
        // severity 0.
        auto *absent = store.context().insertNewObject<Log>();
        auto *success = store.context().insertNewObject<Log>();
        success->setSeverity(0);
        auto *error = store.context().insertNewObject<Log>();
        error->setSeverity(2);
        auto *warning = store.context().insertNewObject<Log>();
        warning->setSeverity(1);
        QCOMPARE(absent->backgroundColor(), success->backgroundColor());
        QCOMPARE(absent->textColor(), (Rgb{70, 136, 71}));
        QCOMPARE(success->backgroundColor(), (Rgb{223, 240, 216}));
        QCOMPARE(error->backgroundColor(), (Rgb{242, 222, 222}));
        QCOMPARE(error->textColor(), (Rgb{185, 74, 72}));
        QCOMPARE(warning->backgroundColor(), (Rgb{252, 248, 227}));
        QCOMPARE(warning->textColor(), (Rgb{192, 152, 83}));
        warning->setProcessor(QStringLiteral("jshint"));
        // The member function looks up the display name from the record's own processor, while the
        // static one above takes it as an argument.
        QCOMPARE(warning->processorString(), QStringLiteral("JSHint"));
    }
};

// Runs the tests without a GUI application, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestObjectStore)
#include "test_object_store.moc"
