/*
 * Opens, migrates, reads and writes the SQLite file behind the contexts. openStore() must succeed
 * first: it checks the file, creates or migrates its tables inside a transaction and leaves `open`
 * set, without which queries and writes are refused. A read goes from a FetchRequest through
 * requestClauses() to SQL, then through runQuery() and rowOf() to rows; a write applies a whole
 * set of changes within one savepoint. connection() gives each thread its own database connection,
 * as Qt requires, and the set of live coordinators decides who removes those connections at the
 * end.
 */
#include "store/persistent_store_coordinator.h"

#include "store/managed_object_context.h"
#include "store/migration_policy.h"
#include "store/persistent_store_coordinator_impl.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <unordered_map>
#include <unordered_set>

namespace mirevale::store {

namespace {

// The number openChecked() stamps into the file's user_version. ObjectModel::standard() states the
// same number, so the two change together, and each older version that can still be opened needs
// its own branch in openChecked().
constexpr int CurrentVersion = 3;
// The array has 15 characters and the terminating zero, so sizeof gives 16: exactly the bytes a
// SQLite file starts with, zero included. Comparisons must pass the size, or the zero is lost.
constexpr char SqliteHeader[] = "SQLite format 3";

// Ids count up and are not used twice, unlike the address of a coordinator, so a thread that still
// remembers a destroyed coordinator cannot take a new one for it. Relaxed order is enough, as only
// uniqueness matters.
QAtomicInteger<quint64> nextCoordinatorId{1};

// The coordinators not yet destroyed. Never freed: pool threads may end during the process's
// static teardown, after everything else is gone.
QBasicMutex liveCoordinatorsMutex;
// Callers hold liveCoordinatorsMutex for as long as they use the set; only its creation is
// thread-safe by itself.
std::unordered_set<quint64> &liveCoordinators()
{
    static auto *ids = new std::unordered_set<quint64>;
    return *ids;
}

// Connection names of this thread, removed when the thread ends. A destroyed coordinator has
// removed its connections itself, and Qt's registry of connections may be gone by the time a
// pool thread ends at exit, so only live coordinators' names are touched.
struct ThreadConnections {
    // From coordinator id to connection name, at most one per coordinator. Only the owning thread
    // reads or changes its map, so it needs no lock.
    std::unordered_map<quint64, QString> names;
    ~ThreadConnections()
    {
        // Held over the whole loop: ~Impl() takes the same mutex to erase its id, so a coordinator
        // found alive here cannot get to its own closeAll() in the destructor before the removal
        // is done.
        const QMutexLocker locker(&liveCoordinatorsMutex);
        for (const auto &entry : names) {
            if (liveCoordinators().count(entry.first))
                QSqlDatabase::removeDatabase(entry.second);
        }
    }
};
thread_local ThreadConnections threadConnections;

// The message names only the file, without its folder; the technical cause goes in `reason`.
StoreError openError(const QString &path, const QString &reason)
{
    return StoreError{
        QLatin1String(StoreErrorDomain), StoreOpenFailed,
        QStringLiteral("The store \"%1\" could not be opened.").arg(QFileInfo(path).fileName()),
        reason};
}

// `problem` is set only on failure. Cleanup statements such as a rollback pass a throwaway string
// instead, so that the error which caused them is still there to report.
bool exec(QSqlDatabase &db, const QString &sql, QString &problem)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    problem = query.lastError().text();
    return false;
}

// Adds the quotes but escapes nothing, so it is for table and column names from the model, not for
// text from callers.
QString quoted(const QString &identifier)
{
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

// Bool, Int, Date and ToOne share INTEGER. readColumn() reads the same types back as 64-bit
// integers in its default and ToOne branches, so a type stored differently needs a case in both
// functions.
QString columnType(AttributeType type)
{
    switch (type) {
    case AttributeType::String:
        return QStringLiteral("TEXT");
    case AttributeType::Data:
        return QStringLiteral("BLOB");
    default:
        return QStringLiteral("INTEGER");
    }
}

// Gives the storage form, not the form callers see: a Bool or Date is still an integer here. NULL
// becomes an invalid QVariant, which rowOf() leaves out of the row.
QVariant readColumn(const Attribute &attribute, const QVariant &value)
{
    if (value.isNull())
        return {};
    switch (attribute.type) {
    case AttributeType::String:
        return value.toString();
    case AttributeType::Data:
        return value.toByteArray();
    // Key 0 is the null ObjectId, so a stored 0 reads as no relationship, just like NULL.
    case AttributeType::ToOne: {
        const qint64 key = value.toLongLong();
        return key == 0 ? QVariant() : QVariant(key);
    }
    default:
        return value.toLongLong();
    }
}

void bindStorage(QSqlQuery &query, const Attribute &attribute, const QVariant &value)
{
    // A value missing from the row arrives as an invalid QVariant. It is bound as a null of the
    // column's type, which stores NULL and still fills the mark, so the marks after it keep their
    // values.
    if (!value.isValid()) {
        const QMetaType type =
            attribute.type == AttributeType::String ? QMetaType::fromType<QString>()
            : attribute.type == AttributeType::Data ? QMetaType::fromType<QByteArray>()
                                                    : QMetaType::fromType<qint64>();
        query.addBindValue(QVariant(type));
        return;
    }
    query.addBindValue(value);
}

// Indexes for the two hot paths: a project's records newest first, and the records of one
// (project, path, processor) that each run replaces.
const char *const SchemaIndexes[] = {
    "CREATE INDEX IF NOT EXISTS logs_by_run ON logs (project_id, path, processor)",
    "CREATE INDEX IF NOT EXISTS logs_by_date ON logs (project_id, date)",
    "CREATE INDEX IF NOT EXISTS projects_by_group ON projects (group_id)",
};

} // namespace

PersistentStoreCoordinator::Impl::Impl(const ObjectModel &model, PersistentStoreCoordinator *owner)
    : model(model)
    , owner(owner)
    , m_id(nextCoordinatorId.fetchAndAddRelaxed(1))
{
    // Registered before the first connection can be made, so that a thread ending later finds the
    // id and removes its connection.
    const QMutexLocker locker(&liveCoordinatorsMutex);
    liveCoordinators().insert(m_id);
}

PersistentStoreCoordinator::Impl::~Impl()
{
    {
        // The id goes first, in a scope of its own. From then on an ending thread leaves this
        // coordinator's names alone, and closeAll() below is the one to remove them.
        const QMutexLocker locker(&liveCoordinatorsMutex);
        liveCoordinators().erase(m_id);
    }
    closeAll();
}

// Removes the connections of all threads but forgets the name only in the calling thread's map.
// Another thread may keep an old name; connection() finds no open database under it and makes a
// new one. Callers must have let go of their own QSqlDatabase and QSqlQuery objects, since Qt
// warns about a connection removed while in use.
void PersistentStoreCoordinator::Impl::closeAll()
{
    QMutexLocker locker(&m_mutex);
    for (const QString &name : std::as_const(m_connectionNames))
        QSqlDatabase::removeDatabase(name);
    m_connectionNames.clear();
    threadConnections.names.erase(m_id);
    open = false;
}

// Returns this thread's connection, opening it on first use. On failure the returned database is
// not open and `error` is filled, so callers test isOpen() and need not write an error of their
// own.
QSqlDatabase PersistentStoreCoordinator::Impl::connection(StoreError *error)
{
    auto found = threadConnections.names.find(m_id);
    if (found != threadConnections.names.end()) {
        // The `false` keeps Qt from opening the database itself. A name whose connection
        // closeAll() has removed gives an invalid object, and the code goes on to make a new
        // connection.
        QSqlDatabase db = QSqlDatabase::database(found->second, false);
        if (db.isOpen())
            return db;
    }
    // Shared by all coordinators and counting up, so a name is not reused: a stale name in another
    // thread's map cannot lead to a newer connection.
    static QAtomicInteger<quint64> serial{1};
    const QString name =
        QStringLiteral("mirevale-store-%1-%2").arg(m_id).arg(serial.fetchAndAddRelaxed(1));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    // A statement that meets another connection's lock waits up to 10000 milliseconds before it
    // fails as busy.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!db.open()) {
        if (error)
            *error = openError(path, db.lastError().text());
        // The handle is emptied before the name is removed, because Qt counts a connection as in
        // use while a QSqlDatabase still refers to it.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        return QSqlDatabase();
    }
    {
        // The list is shared by all threads, unlike the thread's own map, so only this step needs
        // the lock.
        QMutexLocker locker(&m_mutex);
        m_connectionNames.append(name);
    }
    threadConnections.names[m_id] = name;
    // A larger page cache and memory-mapped reads: a store with many log records is read
    // mostly through its indexes, and those pages stay warm.
    QString ignored;
    // A negative cache_size counts in KiB, so this is 16 MiB; mmap_size counts in bytes, 256 MiB.
    // Both hold for this connection only, which is why each new one sets them. They affect speed
    // alone, so a failure is ignored.
    exec(db, QStringLiteral("PRAGMA cache_size = -16384"), ignored);
    exec(db, QStringLiteral("PRAGMA mmap_size = 268435456"), ignored);
    return db;
}

// Runs SQLite's quick_check over the whole file, so it takes longer the larger the store is. It
// answers false both for damage and when the check could not run; `error` tells which, with one
// problem per line.
bool PersistentStoreCoordinator::checkIntegrity(StoreError *error)
{
    auto fail = [&](const QString &reason) {
        if (error)
            *error = StoreError{QLatin1String(StoreErrorDomain), StoreFetchFailed,
                                QStringLiteral("The store is damaged."), reason};
        return false;
    };
    if (!m_impl->open)
        return fail(QStringLiteral("No store is open."));
    QSqlDatabase db = m_impl->connection(error);
    if (!db.isOpen())
        return false;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA quick_check")))
        return fail(query.lastError().text());
    QStringList problems;
    // A sound file gives the single row "ok"; a damaged one gives a row for each problem found.
    while (query.next()) {
        const QString line = query.value(0).toString();
        if (line != QLatin1String("ok"))
            problems.append(line);
    }
    // next() also answers false when reading breaks off, so without this test a check cut short by
    // an error would pass as a good one.
    if (query.lastError().isValid())
        problems.append(query.lastError().text());
    if (!problems.isEmpty())
        return fail(problems.join(QLatin1Char('\n')));
    return true;
}

namespace {

StoreError fetchError(const QString &reason)
{
    return StoreError{QLatin1String(StoreErrorDomain), StoreFetchFailed,
                      QStringLiteral("The records could not be fetched."), reason};
}

// " WHERE … ORDER BY … LIMIT n" of a request, its values bound in order; false with `problem`
// for a key the entity does not have.
bool requestClauses(const Entity &entity, const FetchRequest &request, int limit, QString &sql,
                    QVariantList &binds, QString &problem)
{
    // A predicate without comparisons means every record, and an empty WHERE would not be valid
    // SQL.
    if (request.predicate && !request.predicate->comparisons().isEmpty()) {
        QStringList terms;
        for (const Predicate::Comparison &comparison : request.predicate->comparisons()) {
            QString column;
            // "SELF" stands for the record itself. It is not an attribute of the model, so it is
            // matched to the id column before the lookup.
            if (comparison.key == QLatin1String("SELF")) {
                column = QStringLiteral("id");
            } else if (const Attribute *attribute = entity.attribute(comparison.key)) {
                column = quoted(attribute->column);
            } else {
                problem = QStringLiteral("Unknown key \"%1\".").arg(comparison.key);
                return false;
            }
            // The value is brought into the form the column holds, so that it compares with what
            // is stored. It goes into the SQL as a mark and a bound value, never as text.
            const QVariant value =
                detail::predicateStorage(entity, comparison.key, comparison.value);
            const bool equal = comparison.op == Predicate::Operator::Equal;
            // In SQL "= NULL" matches nothing, so a comparison with no value needs IS NULL or IS
            // NOT NULL. These terms have no mark and must not add to `binds`, or the later values
            // would shift.
            if (!value.isValid()) {
                terms.append(column +
                             (equal ? QStringLiteral(" IS NULL") : QStringLiteral(" IS NOT NULL")));
            } else {
                // IS NOT counts NULL as different from a value, where <> would drop the row. With
                // processor not equal to "less", a record whose processor is NULL is still found.
                terms.append(column +
                             (equal ? QStringLiteral(" = ?") : QStringLiteral(" IS NOT ?")));
                binds.append(value);
            }
        }
        sql += QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
    }
    if (!request.sortDescriptors.isEmpty()) {
        QStringList order;
        // The first descriptor sorts first and later ones break its ties. For "order" ascending,
        // then "name" descending, the result is ORDER BY "sort_order" ASC,"name" DESC.
        for (const SortDescriptor &descriptor : request.sortDescriptors) {
            const Attribute *attribute = entity.attribute(descriptor.key);
            if (!attribute) {
                problem = QStringLiteral("Unknown sort key \"%1\".").arg(descriptor.key);
                return false;
            }
            order.append(quoted(attribute->column) +
                         (descriptor.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC")));
        }
        sql += QStringLiteral(" ORDER BY ") + order.join(QLatin1Char(','));
    }
    // Zero or less means no limit.
    if (limit > 0)
        sql += QStringLiteral(" LIMIT ") + QString::number(limit);
    return true;
}

// Puts id first and then the columns in the order of entity.attributes. rowOf() reads by position
// and relies on exactly this order.
QString selectAll(const Entity &entity)
{
    QStringList columns{QStringLiteral("id")};
    for (const Attribute &attribute : entity.attributes)
        columns.append(quoted(attribute.column));
    return QStringLiteral("SELECT ") + columns.join(QLatin1Char(',')) + QStringLiteral(" FROM ") +
           quoted(entity.table);
}

// Works only on a query made by selectAll() for the same entity. For a Log, position 0 is the id
// and position 6 the project, the sixth attribute. NULL columns get no entry, so a missing key in
// `values` means no value.
detail::Row rowOf(const Entity &entity, const QSqlQuery &query)
{
    detail::Row row;
    row.id = ObjectId(entity.name, query.value(0).toLongLong());
    row.values.reserve(int(entity.attributes.size()));
    int column = 1;
    for (const Attribute &attribute : entity.attributes) {
        const QVariant value = readColumn(attribute, query.value(column++));
        if (value.isValid())
            row.values.insert(attribute.name, value);
    }
    return row;
}

} // namespace

// The one path for reads: binds the values in order and hands each row to `each`. An error may
// come after some rows were delivered, so on false the caller's list can be partly filled and must
// not be used as a result.
bool PersistentStoreCoordinator::Impl::runQuery(const QString &sql, const QVariantList &binds,
                                                const std::function<void(QSqlQuery &)> &each,
                                                StoreError *error)
{
    if (!open) {
        if (error)
            *error = fetchError(QStringLiteral("No store is open."));
        return false;
    }
    QSqlDatabase db = connection(error);
    if (!db.isOpen())
        return false;
    QSqlQuery query(db);
    // Rows are visited once, so Qt need not keep the earlier ones in memory, which matters for a
    // fetch of very many records.
    query.setForwardOnly(true);
    auto fail = [&] {
        if (error)
            *error = fetchError(query.lastError().text());
        return false;
    };
    if (!query.prepare(sql))
        return fail();
    for (const QVariant &value : binds)
        query.addBindValue(value);
    if (!query.exec())
        return fail();
    while (query.next())
        each(query);
    // The end of the rows and an error while reading both end the loop; only lastError() tells
    // them apart.
    if (query.lastError().isValid())
        return fail();
    return true;
}

// The limit comes from the argument, not from request.fetchLimit, so a caller can ask for another
// number, as fetchRow() does with 1. Rows are appended to what `rows` already holds.
bool PersistentStoreCoordinator::Impl::fetchRows(const FetchRequest &request, int limit,
                                                 QList<detail::Row> &rows, StoreError *error)
{
    const Entity *entity = model.entity(request.entityName);
    if (!entity) {
        if (error)
            *error = fetchError(QStringLiteral("Unknown entity \"%1\".").arg(request.entityName));
        return false;
    }
    QString sql = selectAll(*entity);
    QVariantList binds;
    QString problem;
    if (!requestClauses(*entity, request, limit, sql, binds, problem)) {
        if (error)
            *error = fetchError(problem);
        return false;
    }
    return runQuery(
        sql, binds, [&](QSqlQuery &query) { rows.append(rowOf(*entity, query)); }, error);
}

// Reads only the id column but uses the same clauses as fetchRows(), so keys come in the request's
// order. Here request.fetchLimit itself applies.
bool PersistentStoreCoordinator::Impl::fetchKeys(const FetchRequest &request, QList<qint64> &keys,
                                                 StoreError *error)
{
    const Entity *entity = model.entity(request.entityName);
    if (!entity) {
        if (error)
            *error = fetchError(QStringLiteral("Unknown entity \"%1\".").arg(request.entityName));
        return false;
    }
    QString sql = QStringLiteral("SELECT id FROM ") + quoted(entity->table);
    QVariantList binds;
    QString problem;
    if (!requestClauses(*entity, request, request.fetchLimit, sql, binds, problem)) {
        if (error)
            *error = fetchError(problem);
        return false;
    }
    return runQuery(
        sql, binds, [&](QSqlQuery &query) { keys.append(query.value(0).toLongLong()); }, error);
}

// Rows come in no promised order, a key without a record gives no row, and a key repeated within a
// slice gives only one. A caller that needs the order of `keys` must match the rows by id.
bool PersistentStoreCoordinator::Impl::fetchRowsWithKeys(const Entity &entity,
                                                         const QList<qint64> &keys,
                                                         QList<detail::Row> &rows,
                                                         StoreError *error)
{
    // In slices, well under SQLite's limit of bound values.
    constexpr qsizetype Slice = 500;
    // With 1200 keys the slices start at 0, 500 and 1000 and hold 500, 500 and 200. Without keys
    // no query runs and the answer is true.
    for (qsizetype start = 0; start < keys.size(); start += Slice) {
        const qsizetype count = std::min(Slice, keys.size() - start);
        QString sql = selectAll(entity) + QStringLiteral(" WHERE id IN (");
        QVariantList binds;
        binds.reserve(count);
        for (qsizetype i = 0; i < count; ++i) {
            sql += i ? QStringLiteral(",?") : QStringLiteral("?");
            binds.append(keys.at(start + i));
        }
        sql += QLatin1Char(')');
        if (!runQuery(
                sql, binds, [&](QSqlQuery &query) { rows.append(rowOf(entity, query)); }, error))
            return false;
    }
    return true;
}

// An empty result means either that no such record exists or that the fetch failed; only the
// second fills `error`.
std::optional<detail::Row> PersistentStoreCoordinator::Impl::fetchRow(const ObjectId &id,
                                                                      StoreError *error)
{
    QList<detail::Row> rows;
    FetchRequest request(id.entityName(), Predicate::equal(QStringLiteral("SELF"), id));
    if (!fetchRows(request, 1, rows, error) || rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

// Deletes the dependent records first, then the record itself. For group 7 with projects 3 and 4
// that is the logs of 3, project 3, the logs of 4, project 4 and last group 7. It opens no
// transaction, so the caller's savepoint must undo a partial run. The recursion ends because the
// cascades of the model lead from Group to Project to Log and not back.
bool PersistentStoreCoordinator::Impl::deleteWithCascade(QSqlDatabase &db, const Entity &entity,
                                                         qint64 key, QString &problem)
{
    for (const CascadeRule &rule : entity.cascades) {
        const Entity *child = model.entity(rule.entityName);
        const Attribute *relation = child ? child->attribute(rule.key) : nullptr;
        if (!relation)
            continue;
        // Children with dependents of their own must be visited one by one; children without any
        // go in a single statement in the other branch, as a project's logs do.
        if (!child->cascades.empty()) {
            QSqlQuery select(db);
            select.prepare(QStringLiteral("SELECT id FROM ") + quoted(child->table) +
                           QStringLiteral(" WHERE ") + quoted(relation->column) +
                           QStringLiteral(" = ?"));
            select.addBindValue(key);
            if (!select.exec()) {
                problem = select.lastError().text();
                return false;
            }
            // All keys are collected before the first is deleted, so the table is not changed
            // while the query still walks through it.
            QList<qint64> keys;
            while (select.next())
                keys.append(select.value(0).toLongLong());
            for (qint64 childKey : std::as_const(keys)) {
                if (!deleteWithCascade(db, *child, childKey, problem))
                    return false;
            }
        } else {
            QSqlQuery remove(db);
            remove.prepare(QStringLiteral("DELETE FROM ") + quoted(child->table) +
                           QStringLiteral(" WHERE ") + quoted(relation->column) +
                           QStringLiteral(" = ?"));
            remove.addBindValue(key);
            if (!remove.exec()) {
                problem = remove.lastError().text();
                return false;
            }
        }
    }
    QSqlQuery remove(db);
    remove.prepare(QStringLiteral("DELETE FROM ") + quoted(entity.table) +
                   QStringLiteral(" WHERE id = ?"));
    remove.addBindValue(key);
    if (!remove.exec()) {
        problem = remove.lastError().text();
        return false;
    }
    return true;
}

// Applies all changes or none: inserts first, then updates, then deletions. On false the database
// is as it was before the call, and an enclosing migration transaction is still open for its owner
// to end.
bool PersistentStoreCoordinator::Impl::write(const detail::Changes &changes, StoreError *error)
{
    auto fail = [&](const QString &reason) {
        if (error)
            *error = StoreError{QLatin1String(StoreErrorDomain), StoreSaveFailed,
                                QStringLiteral("The changes could not be saved."), reason};
        return false;
    };
    if (!open)
        return fail(QStringLiteral("No store is open."));
    QSqlDatabase db = connection(error);
    if (!db.isOpen())
        return false;

    QString problem;
    // A savepoint is a transaction of its own, and nests inside a migration's.
    if (!exec(db, QStringLiteral("SAVEPOINT mirevale_save"), problem))
        return fail(problem);

    // The statements live inside this lambda, so they are all destroyed before the savepoint is
    // released or rolled back below.
    auto run = [&]() -> bool {
        // One prepared INSERT per entity, reused for all its rows. After exec() the binding starts
        // again at the first mark, so each round must bind the id and every attribute in the order
        // of the column list.
        QHash<QString, QSqlQuery> inserts;
        for (const detail::Row &row : changes.inserted) {
            const Entity *entity = model.entity(row.id.entityName());
            if (!entity)
                continue;
            auto found = inserts.find(entity->name);
            if (found == inserts.end()) {
                QStringList columns{QStringLiteral("id")};
                QStringList marks{QStringLiteral("?")};
                for (const Attribute &attribute : entity->attributes) {
                    columns.append(quoted(attribute.column));
                    marks.append(QStringLiteral("?"));
                }
                QSqlQuery query(db);
                if (!query.prepare(QStringLiteral("INSERT INTO ") + quoted(entity->table) +
                                   QStringLiteral(" (") + columns.join(QLatin1Char(',')) +
                                   QStringLiteral(") VALUES (") + marks.join(QLatin1Char(',')) +
                                   QLatin1Char(')'))) {
                    problem = query.lastError().text();
                    return false;
                }
                found = inserts.insert(entity->name, query);
            }
            QSqlQuery &query = *found;
            query.addBindValue(row.id.key());
            for (const Attribute &attribute : entity->attributes)
                bindStorage(query, attribute, row.values.value(attribute.name));
            if (!query.exec()) {
                problem = query.lastError().text();
                return false;
            }
        }
        for (const detail::Row &row : changes.updated) {
            const Entity *entity = model.entity(row.id.entityName());
            if (!entity)
                continue;
            // An update writes every column, not just the changed ones. An attribute missing from
            // row.values is stored as NULL, so the row must carry the record's full values.
            QStringList sets;
            for (const Attribute &attribute : entity->attributes)
                sets.append(quoted(attribute.column) + QStringLiteral(" = ?"));
            QSqlQuery query(db);
            if (!query.prepare(QStringLiteral("UPDATE ") + quoted(entity->table) +
                               QStringLiteral(" SET ") + sets.join(QLatin1Char(',')) +
                               QStringLiteral(" WHERE id = ?"))) {
                problem = query.lastError().text();
                return false;
            }
            for (const Attribute &attribute : entity->attributes)
                bindStorage(query, attribute, row.values.value(attribute.name));
            // The id is bound last because its mark stands in the WHERE, after those of the SET
            // list.
            query.addBindValue(row.id.key());
            if (!query.exec()) {
                problem = query.lastError().text();
                return false;
            }
        }
        // Records that take no others with them go a slice at a time: clearing a long log
        // deletes a million of them.
        QHash<const Entity *, QList<qint64>> leaves;
        // A deletion that matches no row is not an error in SQL, so a log already taken away by
        // the cascade of its project may stand in this list as well.
        for (const ObjectId &id : changes.deleted) {
            const Entity *entity = model.entity(id.entityName());
            if (entity && entity->cascades.empty())
                leaves[entity].append(id.key());
            else if (entity && !deleteWithCascade(db, *entity, id.key(), problem))
                return false;
        }
        constexpr qsizetype Slice = 500;
        // The hash is keyed by pointers into the model, which serve as identity and give the table
        // name. Entities come in no fixed order, which does not matter as none of them has
        // dependents.
        for (auto it = leaves.cbegin(); it != leaves.cend(); ++it) {
            const QList<qint64> &keys = it.value();
            for (qsizetype start = 0; start < keys.size(); start += Slice) {
                const qsizetype count = std::min(Slice, keys.size() - start);
                QString sql = QStringLiteral("DELETE FROM ") + quoted(it.key()->table) +
                              QStringLiteral(" WHERE id IN (?");
                // The first mark is already in the text, so the loop starts at 1: three keys give
                // "(?,?,?)".
                for (qsizetype i = 1; i < count; ++i)
                    sql += QStringLiteral(",?");
                sql += QLatin1Char(')');
                QSqlQuery remove(db);
                remove.prepare(sql);
                for (qsizetype i = 0; i < count; ++i)
                    remove.addBindValue(keys.at(start + i));
                if (!remove.exec()) {
                    problem = remove.lastError().text();
                    return false;
                }
            }
        }
        return true;
    };

    // ROLLBACK TO undoes the changes but leaves the savepoint itself open, so RELEASE has to
    // follow. Without it the connection would stay inside a transaction.
    if (!run()) {
        QString ignored;
        exec(db, QStringLiteral("ROLLBACK TO mirevale_save"), ignored);
        exec(db, QStringLiteral("RELEASE mirevale_save"), ignored);
        return fail(problem);
    }
    // Outside a migration this release is the commit, so it can fail even though every statement
    // succeeded. Inside one it only merges the changes into the outer transaction.
    if (!exec(db, QStringLiteral("RELEASE mirevale_save"), problem)) {
        QString ignored;
        exec(db, QStringLiteral("ROLLBACK TO mirevale_save"), ignored);
        exec(db, QStringLiteral("RELEASE mirevale_save"), ignored);
        return fail(problem);
    }
    return true;
}

// Must run inside a transaction, since a failure halfway leaves the tables made so far. The
// indexes come last because they name columns of those tables.
bool PersistentStoreCoordinator::Impl::createSchema(QSqlDatabase &db, QString &problem)
{
    for (const Entity &entity : model.entities()) {
        QStringList columns{QStringLiteral("id INTEGER PRIMARY KEY")};
        for (const Attribute &attribute : entity.attributes)
            columns.append(quoted(attribute.column) + QLatin1Char(' ') +
                           columnType(attribute.type));
        if (!exec(db,
                  QStringLiteral("CREATE TABLE ") + quoted(entity.table) + QStringLiteral(" (") +
                      columns.join(QLatin1Char(',')) + QLatin1Char(')'),
                  problem))
            return false;
    }
    for (const char *sql : SchemaIndexes) {
        if (!exec(db, QLatin1String(sql), problem))
            return false;
    }
    return true;
}

bool PersistentStoreCoordinator::Impl::checkSchema(QSqlDatabase &db, QString &problem)
{
    for (const Entity &entity : model.entities()) {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("PRAGMA table_info(") + quoted(entity.table) +
                        QLatin1Char(')'))) {
            problem = query.lastError().text();
            return false;
        }
        QSet<QString> present;
        // Column 1 of table_info is the column's name.
        while (query.next())
            present.insert(query.value(1).toString());
        for (const Attribute &attribute : entity.attributes) {
            if (!present.contains(attribute.column)) {
                problem = QStringLiteral("The file is not a store of this application.");
                return false;
            }
        }
    }
    return true;
}

// Runs inside the transaction of openChecked(), which undoes everything when this answers false.
// It goes from version 1 to the current schema in one step, so preview_port is added here as well
// as in the branch for version 2.
bool PersistentStoreCoordinator::Impl::migrateFromVersion1(QSqlDatabase &db,
                                                           const StoreOptions &options,
                                                           QString &problem)
{
    // The earlier model had projects and their records but no groups and no order.
    const char *const steps[] = {
        "ALTER TABLE projects ADD COLUMN group_id INTEGER",
        "ALTER TABLE projects ADD COLUMN sort_order INTEGER",
        "UPDATE projects SET sort_order = 0",
        "CREATE TABLE groups (id INTEGER PRIMARY KEY, name TEXT, uuid TEXT, open INTEGER, "
        "sort_order INTEGER)",
        "ALTER TABLE projects ADD COLUMN preview_port INTEGER",
    };
    for (const char *sql : steps) {
        if (!exec(db, QLatin1String(sql), problem))
            return false;
    }
    // Only after the steps above, because projects_by_group needs the new group_id column.
    for (const char *sql : SchemaIndexes) {
        if (!exec(db, QLatin1String(sql), problem))
            return false;
    }
    if (!checkSchema(db, problem))
        return false;

    // The records are in place; the policy builds what the old model did not have.
    if (!options.migrationPolicy)
        return true;
    // Set for the time of the policy only, since its context reads and writes through this
    // coordinator, which refuses both while `open` is false. The work stays on this thread and so
    // on the connection that holds the transaction.
    open = true;
    bool ok = false;
    {
        ManagedObjectContext destination(owner);
        StoreError failure;
        const QString project = QStringLiteral("Project");
        // Only Project is announced, once, before its records are visited; the policy can insert
        // new records into `destination` here.
        if (options.migrationPolicy->beginEntityMapping(project, destination)) {
            ok = true;
            const QList<ManagedObject *> projects =
                destination.executeFetchRequest(FetchRequest(project), &failure);
            for (ManagedObject *instance : projects) {
                // The fetch may also return projects the policy has just inserted in this context.
                // Those did not come from the old store, so they are passed over.
                if (instance->isInserted())
                    continue;
                if (!options.migrationPolicy->createRelationshipsForDestinationInstance(
                        *instance, destination)) {
                    ok = false;
                    break;
                }
            }
            // A failed fetch returns an empty list, which looks like a store without projects.
            // Without this test the migration would commit with no project handed to the policy.
            if (ok && !failure.isNull())
                ok = false;
            // The save reaches write(), whose savepoint nests in the open transaction, so nothing
            // is final until openChecked() commits.
            if (ok)
                ok = destination.save(&failure);
        }
        if (!ok)
            problem =
                failure.isNull() ? QStringLiteral("The migration policy failed.") : failure.text();
    }
    // Reset on success too: openChecked() still has to commit and set the journal mode before it
    // declares the store open.
    open = false;
    return ok;
}

// Closes whatever store was open before, even if the new one then fails. `path` keeps the new
// value after a failure, so storePath() alone does not tell that a store is open.
bool PersistentStoreCoordinator::Impl::openStore(const QString &storePath,
                                                 const StoreOptions &options, StoreError *error)
{
    closeAll();
    path = storePath;
    StoreError failure;
    if (openChecked(options, failure))
        return true;
    // Only once this thread's handles on the connection are gone.
    closeAll();
    if (error)
        *error = std::move(failure);
    return false;
}

// Separate from openStore() so that its database handle and query are destroyed on return, before
// openStore() removes the connection. Each refusal fills `result`.
bool PersistentStoreCoordinator::Impl::openChecked(const StoreOptions &options, StoreError &result)
{
    auto refuse = [&](StoreError failure) {
        result = std::move(failure);
        return false;
    };

    // Look before SQLite does: a file that is not ours is refused without being touched.
    const QFileInfo info(path);
    if (info.exists()) {
        if (!info.isFile())
            return refuse(openError(path, QStringLiteral("It is not a file.")));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return refuse(openError(path, file.errorString()));
        // An empty file passes, as does a missing one, which SQLite creates on opening; both then
        // count as a new store. A file shorter than 16 bytes reads short and fails the comparison.
        if (file.size() > 0) {
            const QByteArray header = file.read(16);
            if (header != QByteArray(SqliteHeader, sizeof SqliteHeader))
                return refuse(openError(
                    path, QStringLiteral("The file is not a store of this application.")));
        }
    }

    StoreError failure;
    QSqlDatabase db = connection(&failure);
    if (!db.isOpen())
        return refuse(failure);

    QString problem;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return refuse(openError(path, query.lastError().text()));
    const int version = query.value(0).toInt();
    // Counts tables, indexes and other schema objects. It is needed only to judge version 0 below.
    if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !query.next())
        return refuse(openError(path, query.lastError().text()));
    const int objects = query.value(0).toInt();
    // Ends the SELECT, so that it holds no read open on the file during the transaction and the
    // change of journal mode.
    query.finish();

    // Takes the write lock at the start rather than at the first change, so a second writer is met
    // before any work is done.
    auto inTransaction = [&](const std::function<bool()> &work) {
        if (!exec(db, QStringLiteral("BEGIN IMMEDIATE"), problem))
            return false;
        // The version is stamped in the same transaction as the tables, so the file cannot have
        // one without the other. If a migration from version 1 fails, the file still says 1, has
        // its old tables, and can be tried again.
        if (work() &&
            exec(db, QStringLiteral("PRAGMA user_version = %1").arg(CurrentVersion), problem) &&
            exec(db, QStringLiteral("COMMIT"), problem))
            return true;
        QString ignored;
        exec(db, QStringLiteral("ROLLBACK"), ignored);
        return false;
    };

    if (version == 0) {
        // SQLite gives 0 to any file that never set user_version. With no objects in it this is a
        // new store; with some it is the database of another program and is left as it is.
        if (objects > 0)
            return refuse(
                openError(path, QStringLiteral("The file is not a store of this application.")));
        if (!inTransaction([&] { return createSchema(db, problem); }))
            return refuse(openError(path, problem));
    } else if (version == 1) {
        // The distinct error code lets a caller tell this case from a damaged file and open again
        // with migrateAutomatically set. Nothing has been changed so far.
        if (!options.migrateAutomatically)
            return refuse(StoreError{
                QLatin1String(StoreErrorDomain),
                StoreIncompatibleVersion,
                QStringLiteral("The store \"%1\" was made by an earlier version and needs to be "
                               "migrated.")
                    .arg(info.fileName()),
                {}});
        if (!inTransaction([&] { return migrateFromVersion1(db, options, problem); }))
            return refuse(StoreError{
                QLatin1String(StoreErrorDomain), StoreMigrationFailed,
                QStringLiteral("The store \"%1\" could not be migrated.").arg(info.fileName()),
                problem});
    } else if (version == 2) {
        // Only a column more (the preview port): nothing to ask.
        if (!inTransaction([&] {
                // checkSchema() runs within the transaction, so a file that lacks another expected
                // column is rolled back and keeps version 2.
                return exec(db,
                            QStringLiteral("ALTER TABLE projects ADD COLUMN preview_port INTEGER"),
                            problem) &&
                       checkSchema(db, problem);
            }))
            return refuse(StoreError{
                QLatin1String(StoreErrorDomain), StoreMigrationFailed,
                QStringLiteral("The store \"%1\" could not be migrated.").arg(info.fileName()),
                problem});
    } else if (version == CurrentVersion) {
        if (!checkSchema(db, problem))
            return refuse(openError(path, problem));
    } else {
        // Reached by every version without a branch above, in practice those over CurrentVersion.
        // The file is not changed.
        return refuse(StoreError{
            QLatin1String(StoreErrorDomain), StoreIncompatibleVersion,
            QStringLiteral("The store \"%1\" was made by a newer version of this application.")
                .arg(info.fileName()),
            QStringLiteral("Its version is %1; this version reads up to %2.")
                .arg(version)
                .arg(CurrentVersion)});
    }

    // Write-ahead logging: readers never wait for the writer, and a killed writer leaves the
    // last committed state.
    if (!exec(db, QStringLiteral("PRAGMA journal_mode = WAL"), problem) ||
        !exec(db, QStringLiteral("PRAGMA synchronous = NORMAL"), problem))
        return refuse(openError(path, problem));
    open = true;
    return true;
}

// Impl also gets `this`, because a migration builds a ManagedObjectContext over the coordinator.
// The constructor opens nothing; that waits for addPersistentStore().
PersistentStoreCoordinator::PersistentStoreCoordinator(const ObjectModel &model)
    : m_model(model)
    , m_impl(std::make_unique<Impl>(model, this))
{}

PersistentStoreCoordinator::~PersistentStoreCoordinator() = default;

QString PersistentStoreCoordinator::storePath() const
{
    return m_impl->path;
}

bool PersistentStoreCoordinator::addPersistentStore(const QString &path,
                                                    const StoreOptions &options, StoreError *error)
{
    return m_impl->openStore(path, options, error);
}

// Reads the version without opening the file as a store, so nothing is created or migrated. A
// missing or empty file answers 0, like a new store; a directory, an unreadable file or one
// without the SQLite header answers nullopt. Any other SQLite database answers with its own
// user_version, so a number alone does not prove the file is a store.
std::optional<int> PersistentStoreCoordinator::storeVersion(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || (info.isFile() && info.size() == 0))
        return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) ||
        file.read(16) != QByteArray(SqliteHeader, sizeof SqliteHeader))
        return std::nullopt;
    file.close();
    static QAtomicInteger<quint64> serial{1};
    // A name of its own, outside the coordinators' lists, so this function has to remove the
    // connection itself, and calls from several threads do not collide.
    const QString name = QStringLiteral("mirevale-version-%1").arg(serial.fetchAndAddRelaxed(1));
    std::optional<int> version;
    {
        // In an inner scope, so that database and query are gone before removeDatabase() below.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Read-only, so SQLite does not create a file that has vanished since the check above.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("PRAGMA user_version")) && query.next())
                version = query.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return version;
}

} // namespace mirevale::store
