/*
 * Layers uncommitted changes over a source of records: a context reads rows from its parent
 * context, or from the store's coordinator when it has no parent, and lays its own pending
 * inserts, updates and deletions on top. Objects are created from those rows on demand and kept by
 * id, so one context has one object per record. A save of a child merges its changes into the
 * parent, where they stay pending until the parent saves; a context without a parent writes to the
 * store. The context's mutex guards all of this, including the values inside the objects, and is
 * taken from child to parent.
 */
#include "store/managed_object_context.h"

#include "store/object_model.h"
#include "store/persistent_store_coordinator.h"
#include "store/persistent_store_coordinator_impl.h"
#include "store/store_internal.h"

#include <QMutexLocker>
#include <QObject>
#include <QSet>
#include <QThreadPool>

#include <atomic>
#include <unordered_map>

namespace mirevale::store {

using detail::Row;

namespace {

// Atomic because any thread may ask for the main context while another sets or destroys it.
std::atomic<ManagedObjectContext *> theMainContext{nullptr};

// Lets std::unordered_map reuse the qHash overload of ObjectId, as the map looks for std::hash by
// default.
struct IdHash {
    size_t operator()(const ObjectId &id) const { return qHash(id); }
};

// The error of a fetch in a context that has neither a parent nor a coordinator; a failed save
// builds its own, with a different code.
StoreError noStoreError()
{
    return StoreError{QLatin1String(StoreErrorDomain), StoreFetchFailed,
                      QStringLiteral("The records could not be fetched."),
                      QStringLiteral("No store is open.")};
}

} // namespace

// Every function here expects the context's lock to be held, unless it says otherwise.
class ManagedObjectContext::Impl {
public:
    using State = ManagedObject::State;

    // The model is not set here: both context constructors assign it right after, and it must be
    // there before any other member is used.
    explicit Impl(ManagedObjectContext *self)
        : self(self)
    {}

    // Gives access to the mutex, the parent and the coordinator, which belong to the context
    // itself.
    ManagedObjectContext *self;
    const ObjectModel *model = nullptr;
    // Owns the live objects. Whatever removes an entry must also take the object out of changed,
    // or that list would keep a dangling pointer.
    std::unordered_map<ObjectId, std::unique_ptr<ManagedObject>, IdHash> registered;
    // Objects with pending changes, in the order they first changed.
    QList<ManagedObject *> changed;
    // Same members as changed, for a quick membership test; the two are always edited together.
    QSet<ManagedObject *> changedSet;
    // Child entity name, then relation key, then the keys of deleted parents. A record whose
    // relation holds one of those keys counts as deleted even though it was never loaded.
    detail::CascadeSet cascades;
    // Deleted objects a caller was given, kept so that a stale pointer stays readable.
    std::vector<std::unique_ptr<ManagedObject>> graveyard;
    // While a save runs its hooks without the lock, a child's merge may drop objects that save
    // still holds: they are let go once the hooks are done.
    int hookPhases = 0;
    // Unlike the graveyard, this holds objects no caller was given, and it is emptied when the
    // last running hook phase ends.
    std::vector<std::unique_ptr<ManagedObject>> deferred;
    // Copied by save() before it is called, so it can run without the lock.
    std::function<void(ManagedObject &)> willSaveHook;
    // Told the result of a write to the store, after the lock is released.
    std::function<void(bool, const StoreError &)> saveObserver;
    QObject *anchor = nullptr; // lives on the main context's thread
    // Work handed to the thread pool and not finished yet; the destructor waits for it to reach
    // zero.
    QAtomicInteger<int> pendingPerforms{0};

    // Changing an object again keeps its first position, so the list holds no duplicates.
    void markChanged(ManagedObject *object)
    {
        if (!changedSet.contains(object)) {
            changedSet.insert(object);
            changed.append(object);
        }
    }

    // The set is asked first, which spares the linear search through the list for an object that
    // has no pending change.
    void unmarkChanged(ManagedObject *object)
    {
        if (changedSet.remove(object))
            changed.removeOne(object);
    }

    // Drops the object; a vended one stays alive in the graveyard, marked deleted.
    void forget(ManagedObject *object)
    {
        // Has to come before the object can be destroyed, because the list holds plain pointers.
        unmarkChanged(object);
        auto found = registered.find(object->objectID());
        if (found == registered.end())
            return;
        // Ownership moves out before the entry is erased. If neither branch below takes it, the
        // object is destroyed on return, so callers must not touch an object that was never handed
        // out after this call.
        std::unique_ptr<ManagedObject> owned = std::move(found->second);
        registered.erase(found);
        if (owned->m_vended) {
            // The deleted state also turns setValue() on a stale pointer into a no-op, so it
            // cannot put the object back among the changes.
            owned->m_state = State::Deleted;
            graveyard.push_back(std::move(owned));
        } else if (hookPhases > 0) {
            owned->m_state = State::Deleted;
            deferred.push_back(std::move(owned));
        }
    }

    // Looks only at what is loaded here and asks nobody below. The result may be an object marked
    // deleted, so callers check the state.
    ManagedObject *registeredObject(const ObjectId &id) const
    {
        auto found = registered.find(id);
        return found == registered.end() ? nullptr : found->second.get();
    }

    // The id must not be registered yet, since storing the new object would destroy the one
    // already there. Returns nullptr for an entity the model does not know. The object starts as
    // not handed out; a caller that passes it on sets m_vended.
    ManagedObject *create(const ObjectId &id, detail::Values values, State state)
    {
        const Entity *entity = model->entity(id.entityName());
        if (!entity)
            return nullptr;
        std::unique_ptr<ManagedObject> object = entity->make();
        object->m_entity = entity;
        object->m_context = self;
        object->m_id = id;
        object->m_values = std::move(values);
        object->m_state = state;
        ManagedObject *raw = object.get();
        registered[id] = std::move(object);
        // A clean object mirrors what lies below and has nothing to save, so it stays off the
        // list.
        if (state != State::Clean)
            markChanged(raw);
        return raw;
    }

    // Tells whether an answer from below can be used as it is. A cascade note counts as well, as
    // it hides records that have no object here.
    bool hasLocalChanges(const QString &entityName) const
    {
        if (cascades.contains(entityName))
            return true;
        for (ManagedObject *object : changed) {
            if (object->entity().name == entityName)
                return true;
        }
        return false;
    }

    bool cascadeDeleted(const Entity &entity, const detail::Values &values) const
    {
        return detail::isCascadeDeleted(cascades, entity, values);
    }

    // Locks this context; used by children.
    bool rowsLocking(const FetchRequest &request, int limit, QList<Row> &rows, StoreError *error)
    {
        // The child calling this already holds its own lock. Locks go from child to parent only;
        // taking them the other way round could deadlock.
        QMutexLocker locker(&self->m_mutex);
        return this->rows(request, limit, rows, error);
    }

    std::optional<Row> rowLocking(const ObjectId &id, StoreError *error)
    {
        QMutexLocker locker(&self->m_mutex);
        return row(id, error);
    }

    // What this context sees: the parent's rows (or the store's), with its own changes over.
    bool rows(const FetchRequest &request, int limit, QList<Row> &result, StoreError *error)
    {
        const Entity *entity = model->entity(request.entityName);
        if (!entity) {
            if (error)
                *error =
                    StoreError{QLatin1String(StoreErrorDomain), StoreFetchFailed,
                               QStringLiteral("The records could not be fetched."),
                               QStringLiteral("Unknown entity \"%1\".").arg(request.entityName)};
            return false;
        }
        // With local changes the limit cannot be passed down: for a limit of 10, if one of the
        // first 10 rows is deleted here, only 9 would remain although an eleventh may exist. So 0,
        // meaning no limit, is asked for and the cut is made at the end.
        const bool local = hasLocalChanges(entity->name);
        QList<Row> base;
        bool ok = false;
        if (self->m_parent) {
            ok = self->m_parent->m_impl->rowsLocking(request, local ? 0 : limit, base, error);
        } else if (self->m_coordinator) {
            ok = self->m_coordinator->impl().fetchRows(request, local ? 0 : limit, base, error);
        } else if (error) {
            *error = noStoreError();
        }
        if (!ok)
            return false;
        if (!local) {
            result = std::move(base);
            return true;
        }
        // Ids the base already decided on. An updated record that no longer matches is in here
        // too, which keeps the second loop from testing it again.
        QSet<ObjectId> seen;
        for (Row &row : base) {
            seen.insert(row.id);
            ManagedObject *object = registeredObject(row.id);
            if (object && object->m_state == State::Deleted)
                continue;
            // The row below was matched with its old values, so the predicate is tested again with
            // the pending ones.
            if (object && object->m_state != State::Clean) {
                Row mine{row.id, object->m_values};
                if (!cascadeDeleted(*entity, mine.values) &&
                    detail::matches(*entity, request.predicate, mine))
                    result.append(std::move(mine));
                continue;
            }
            if (!cascadeDeleted(*entity, row.values))
                result.append(std::move(row));
        }
        // Adds what the base could not contain: records inserted here, and updated ones that match
        // only with their new values.
        for (ManagedObject *object : changed) {
            if (object->m_entity != entity || object->m_state == State::Deleted ||
                seen.contains(object->m_id))
                continue;
            Row mine{object->m_id, object->m_values};
            if (!cascadeDeleted(*entity, mine.values) &&
                detail::matches(*entity, request.predicate, mine))
                result.append(std::move(mine));
        }
        // The additions were appended at the end, so sorting has to come before the cut, or the
        // limit would drop the wrong rows.
        detail::sortRows(result, request.sortDescriptors);
        if (limit > 0 && result.size() > limit)
            result.resize(limit);
        return true;
    }

    bool keysLocking(const FetchRequest &request, QList<qint64> &keys, StoreError *error)
    {
        QMutexLocker locker(&self->m_mutex);
        return this->keys(request, keys, error);
    }

    // Without local changes the request goes down whole, its fetch limit included, and no rows are
    // built. An unknown entity falls through to rows(), which reports the error.
    bool keys(const FetchRequest &request, QList<qint64> &result, StoreError *error)
    {
        const Entity *entity = model->entity(request.entityName);
        if (entity && !hasLocalChanges(entity->name)) {
            if (self->m_parent)
                return self->m_parent->m_impl->keysLocking(request, result, error);
            if (self->m_coordinator)
                return self->m_coordinator->impl().fetchKeys(request, result, error);
            if (error)
                *error = noStoreError();
            return false;
        }
        // Changes of this context decide what matches: the whole rows, then.
        QList<Row> found;
        if (!rows(request, request.fetchLimit, found, error))
            return false;
        result.reserve(found.size());
        for (const Row &row : std::as_const(found))
            result.append(row.id.key());
        return true;
    }

    bool valuesLocking(const Entity &entity, const QList<qint64> &keys,
                       QHash<qint64, detail::Values> &found, StoreError *error)
    {
        QMutexLocker locker(&self->m_mutex);
        return values(entity, keys, found, error);
    }

    // What this context sees of those records; the ones it does not find are gone.
    bool values(const Entity &entity, const QList<qint64> &keys,
                QHash<qint64, detail::Values> &found, StoreError *error)
    {
        QList<qint64> missing;
        // A registered object answers with its own values, pending ones included. One marked
        // deleted is neither reported nor looked up below, where it may still exist.
        for (qint64 key : keys) {
            if (ManagedObject *object = registeredObject(ObjectId(entity.name, key))) {
                if (object->m_state != State::Deleted)
                    found.insert(key, object->m_values);
            } else {
                missing.append(key);
            }
        }
        if (missing.isEmpty())
            return true;
        QHash<qint64, detail::Values> below;
        if (self->m_parent) {
            if (!self->m_parent->m_impl->valuesLocking(entity, missing, below, error))
                return false;
        } else if (self->m_coordinator) {
            QList<Row> rows;
            if (!self->m_coordinator->impl().fetchRowsWithKeys(entity, missing, rows, error))
                return false;
            for (Row &row : rows)
                below.insert(row.id.key(), std::move(row.values));
        } else {
            if (error)
                *error = noStoreError();
            return false;
        }
        // Records read from below may belong to a parent deleted here, so the cascade notes are
        // applied to them as well.
        for (auto it = below.begin(); it != below.end(); ++it) {
            if (!cascadeDeleted(entity, it.value()))
                found.insert(it.key(), std::move(it.value()));
        }
        return true;
    }

    // A null id or an unknown entity gives no row and leaves the error untouched. A registered
    // object is answered from memory; anything else is read from below and then checked against
    // the cascade notes.
    std::optional<Row> row(const ObjectId &id, StoreError *error)
    {
        const Entity *entity = model->entity(id.entityName());
        if (!entity || id.isNull())
            return std::nullopt;
        if (ManagedObject *object = registeredObject(id)) {
            if (object->m_state == State::Deleted)
                return std::nullopt;
            return Row{id, object->m_values};
        }
        std::optional<Row> found;
        if (self->m_parent)
            found = self->m_parent->m_impl->rowLocking(id, error);
        else if (self->m_coordinator)
            found = self->m_coordinator->impl().fetchRow(id, error);
        if (found && cascadeDeleted(*entity, found->values))
            return std::nullopt;
        return found;
    }

    // The context's object for a row, refreshing an unchanged one with what was read.
    ManagedObject *materialize(Row &&row)
    {
        ManagedObject *object = registeredObject(row.id);
        if (object) {
            // An object with pending changes keeps its own values, otherwise a fetch would
            // overwrite edits not saved yet.
            if (object->m_state == State::Clean)
                object->m_values = std::move(row.values);
        } else {
            object = create(row.id, std::move(row.values), State::Clean);
        }
        // From here on a caller may hold the pointer, so settle() must not drop the object and
        // forget() has to keep it readable.
        if (object)
            object->m_vended = true;
        return object;
    }

    void markDeleted(ManagedObject *object)
    {
        if (object->m_state == State::Deleted)
            return;
        // A record inserted here is unknown to the parent and the store, so there is no deletion
        // to pass on and the object is simply dropped.
        if (object->m_state == State::Inserted) {
            forget(object);
            return;
        }
        object->m_state = State::Deleted;
        markChanged(object);
    }

    // Records of leaf entities are not loaded for a cascade: a note that their parent went
    // hides them from fetches, and the store deletes them by their relation.
    void deleteWithCascade(ManagedObject *object)
    {
        if (object->m_state == State::Deleted)
            return;
        // Entity, key and state are read before markDeleted(), which may destroy an object that
        // was never handed out. The entity belongs to the model and outlives it.
        const Entity &entity = object->entity();
        const qint64 key = object->m_id.key();
        // A record never saved anywhere has nothing below it outside this context.
        const bool stored = object->m_state != State::Inserted;
        // The object goes before its children, so a chain of rules that leads back to it finds it
        // already deleted and stops.
        markDeleted(object);
        for (const CascadeRule &rule : entity.cascades) {
            const Entity *child = model->entity(rule.entityName);
            if (!child)
                continue;
            // A child with rules of its own is loaded so that those rules run too. With A over B
            // over C, each B of the deleted A is read and deleted in turn, and the C records are
            // covered by one note for each B.
            if (!child->cascades.empty()) {
                QList<Row> children;
                FetchRequest request(child->name,
                                     Predicate::equal(rule.key, ObjectId(entity.name, key)));
                if (rows(request, 0, children, nullptr)) {
                    for (Row &row : children) {
                        if (ManagedObject *childObject = materialize(std::move(row)))
                            deleteWithCascade(childObject);
                    }
                }
            } else {
                applyCascade(child->name, rule.key, key, stored);
            }
        }
    }

    void applyCascade(const QString &entityName, const QString &key, qint64 parentKey,
                      bool remember)
    {
        // The note is what hides records not loaded here and what travels on with the save.
        if (remember)
            cascades[entityName][key].insert(parentKey);
        // Collected first and deleted afterwards: markDeleted() can erase entries from registered,
        // which would break the loop over it.
        QList<ManagedObject *> hit;
        for (const auto &entry : registered) {
            ManagedObject *object = entry.second.get();
            if (object->m_entity->name != entityName || object->m_state == State::Deleted)
                continue;
            const QVariant parent = object->m_values.value(key);
            // With parentKey 7, an object that stores 7 under this key is deleted; one that stores
            // 8, or nothing, stays.
            if (parent.isValid() && parent.toLongLong() == parentKey)
                hit.append(object);
        }
        for (ManagedObject *object : std::as_const(hit))
            markDeleted(object);
    }

    // Copies the values, so the result stays the same while it is merged or written. A deletion
    // needs only the id, and the three lists keep the order of the first change.
    detail::Changes collectChanges() const
    {
        detail::Changes changes;
        for (ManagedObject *object : changed) {
            switch (object->m_state) {
            case State::Inserted:
                changes.inserted.append({object->m_id, object->m_values});
                break;
            case State::Updated:
                changes.updated.append({object->m_id, object->m_values});
                break;
            case State::Deleted:
                changes.deleted.append(object->m_id);
                break;
            case State::Clean:
                break;
            }
        }
        changes.cascades = cascades;
        return changes;
    }

    // After a successful save: nothing is pending, and objects no caller holds are let go.
    void settle()
    {
        // A copy, because forget() edits the list. Emptying the originals first also makes its
        // unmarkChanged() step a quick miss.
        const QList<ManagedObject *> done = changed;
        changed.clear();
        changedSet.clear();
        cascades.clear();
        for (ManagedObject *object : done) {
            if (object->m_state == State::Deleted)
                forget(object);
            else
                object->m_state = State::Clean;
        }
        // Objects created by a child's merge were never handed out and can be read again when
        // needed. Handed-out ones stay registered, so a caller's pointer keeps standing for the
        // record after a save.
        for (auto it = registered.begin(); it != registered.end();) {
            if (!it->second->m_vended && it->second->m_state == State::Clean)
                it = registered.erase(it);
            else
                ++it;
        }
    }

    // A child's save arriving; this context's lock is held.
    void merge(const detail::Changes &changes)
    {
        // Insertions and updates go before the cascades at the end, which look at the relation
        // each object holds by then. A record the child moved to another parent is therefore not
        // caught by the note of its old one.
        for (const Row &row : changes.inserted)
            create(row.id, row.values, State::Inserted);
        for (const Row &row : changes.updated) {
            ManagedObject *object = registeredObject(row.id);
            if (!object) {
                create(row.id, row.values, State::Updated);
                continue;
            }
            // A deletion pending here wins over the child's update.
            if (object->m_state == State::Deleted)
                continue;
            // The child's values replace the whole set, not just the attributes it changed, so the
            // context that saved last wins.
            object->m_values = row.values;
            // An object still inserted here stays inserted: the store has no row for it yet, so it
            // must reach the store as an insertion with the new values.
            if (object->m_state == State::Clean) {
                object->m_state = State::Updated;
                markChanged(object);
            }
        }
        for (const ObjectId &id : changes.deleted) {
            ManagedObject *object = registeredObject(id);
            // A record not loaded here still needs an object in the deleted state, with no values,
            // to carry the deletion to the next save.
            if (!object)
                object = create(id, {}, State::Deleted);
            else
                markDeleted(object);
        }
        for (auto byEntity = changes.cascades.constBegin(); byEntity != changes.cascades.constEnd();
             ++byEntity) {
            for (auto byKey = byEntity->constBegin(); byKey != byEntity->constEnd(); ++byKey) {
                // Remembered in every case, because this context has to hide the records from its
                // own fetches and pass the note on.
                for (qint64 parent : byKey.value())
                    applyCascade(byEntity.key(), byKey.key(), parent, true);
            }
        }
    }
};

// Gives nullptr until one is set, and again once the context that was set is destroyed.
ManagedObjectContext *ManagedObjectContext::mainContext()
{
    return theMainContext.load();
}

// Ownership stays with the caller; only the pointer is kept.
void ManagedObjectContext::setMainContext(ManagedObjectContext *context)
{
    theMainContext.store(context);
}

// Must run on the thread that is to serve the context, which is taken from the current one.
// Without a coordinator the standard model is used, but fetches and saves of changes then fail
// with an error.
ManagedObjectContext::ManagedObjectContext(PersistentStoreCoordinator *coordinator)
    : m_type(ConcurrencyType::MainQueue)
    , m_coordinator(coordinator)
    , m_thread(QThread::currentThread())
    , m_impl(std::make_unique<Impl>(this))
{
    m_impl->model = coordinator ? &coordinator->managedObjectModel() : &ObjectModel::standard();
    // Belongs to the constructing thread, so work queued on it runs there, provided that thread
    // runs an event loop.
    m_impl->anchor = new QObject;
}

// The parent has to outlive the child, which goes through it for every read and save. There is no
// anchor, as this kind of context runs its work on the pool or on the calling thread.
ManagedObjectContext::ManagedObjectContext(ManagedObjectContext *parent)
    : m_type(ConcurrencyType::PrivateQueue)
    , m_parent(parent)
    , m_coordinator(parent ? parent->m_coordinator : nullptr)
    , m_impl(std::make_unique<Impl>(this))
{
    Q_ASSERT_X(parent, "ManagedObjectContext", "a child context needs a parent");
    // Parent and child share one model, so an Entity found by the child can be handed to the
    // parent, where entities are compared by address.
    m_impl->model = parent ? parent->m_impl->model : &ObjectModel::standard();
}

ManagedObjectContext::~ManagedObjectContext()
{
    ManagedObjectContext *expected = this;
    // Clears the global pointer only if it still points here; a context set as main in the
    // meantime is left in place.
    theMainContext.compare_exchange_strong(expected, nullptr);
    // Work queued on the pool refers to this context.
    while (m_impl->pendingPerforms.loadAcquire() > 0)
        QThread::yieldCurrentThread();
    if (m_impl->anchor) {
        // A QObject may be deleted directly only on its own thread; from elsewhere the deletion is
        // left to that thread's event loop.
        if (QThread::currentThread() == m_impl->anchor->thread())
            delete m_impl->anchor;
        else
            m_impl->anchor->deleteLater();
    }
}

// Blocks until the work is done. For a private context it runs on the calling thread with the lock
// held throughout, so other threads see none of its steps halfway. The work calls methods that
// take the same lock, so the same thread must be able to take it again.
void ManagedObjectContext::performAndWait(const std::function<void()> &work)
{
    // The thread is compared because a blocking queued call to one's own thread would never
    // return. The caller must not hold anything the main context's thread is waiting for.
    if (m_type == ConcurrencyType::MainQueue && QThread::currentThread() != m_thread) {
        QMetaObject::invokeMethod(m_impl->anchor, work, Qt::BlockingQueuedConnection);
        return;
    }
    QMutexLocker locker(&m_mutex);
    work();
}

// Returns at once. Pieces of work for a private context exclude each other through the lock, but
// the order in which pool threads take it is not fixed.
void ManagedObjectContext::perform(std::function<void()> work)
{
    if (m_type == ConcurrencyType::MainQueue) {
        // Dropped with the context should it go first.
        QMetaObject::invokeMethod(m_impl->anchor, std::move(work), Qt::QueuedConnection);
        return;
    }
    // Counted before the task starts, so the destructor cannot miss one that is still waiting in
    // the pool. Work queued this way must not destroy the context itself, as the destructor would
    // wait for it forever.
    m_impl->pendingPerforms.ref();
    QThreadPool::globalInstance()->start([this, work = std::move(work)] {
        performAndWait(work);
        m_impl->pendingPerforms.deref();
    });
}

// Returns nullptr for an unknown entity. The record gets its key at once, so relations can point
// to it before any save.
ManagedObject *ManagedObjectContext::insertNewObject(const QString &entityName)
{
    QMutexLocker locker(&m_mutex);
    if (!m_impl->model->entity(entityName))
        return nullptr;
    ManagedObject *object =
        m_impl->create(ObjectId(entityName, detail::newKey()), {}, ManagedObject::State::Inserted);
    object->m_vended = true;
    // Runs with the lock held and the object fully set up, so an override can set default values
    // through the normal accessors.
    object->awakeFromInsert();
    return object;
}

// An empty list can mean no match or a failure; only the error tells them apart. The objects
// belong to the context.
QList<ManagedObject *> ManagedObjectContext::executeFetchRequest(const FetchRequest &request,
                                                                 StoreError *error)
{
    QMutexLocker locker(&m_mutex);
    QList<Row> rows;
    QList<ManagedObject *> objects;
    if (!m_impl->rows(request, request.fetchLimit, rows, error))
        return objects;
    objects.reserve(rows.size());
    for (Row &row : rows) {
        if (ManagedObject *object = m_impl->materialize(std::move(row)))
            objects.append(object);
    }
    return objects;
}

// Counts the rows without creating objects. The request's fetch limit applies, so a limit of 50
// never gives more than 50, and a failure gives 0.
int ManagedObjectContext::countForFetchRequest(const FetchRequest &request, StoreError *error)
{
    QMutexLocker locker(&m_mutex);
    QList<Row> rows;
    if (!m_impl->rows(request, request.fetchLimit, rows, error))
        return 0;
    return int(rows.size());
}

QList<qint64> ManagedObjectContext::fetchKeys(const FetchRequest &request, StoreError *error)
{
    QMutexLocker locker(&m_mutex);
    QList<qint64> keys;
    if (!m_impl->model->entity(request.entityName)) {
        if (error)
            *error = StoreError{QLatin1String(StoreErrorDomain), StoreFetchFailed,
                                QStringLiteral("The records could not be fetched."),
                                QStringLiteral("Unknown entity \"%1\".").arg(request.entityName)};
        return keys;
    }
    // Drops whatever was gathered before the failure, so a caller never gets a partial list.
    if (!m_impl->keys(request, keys, error))
        keys.clear();
    return keys;
}

// Gives one entry per key in the order asked, so results can be matched by position: for keys 5,
// 9, 5 there are three entries. A record that is gone gives an empty hash, and after a failure all
// of them are empty.
QList<QVariantHash> ManagedObjectContext::valuesForKeys(const QString &entityName,
                                                        const QList<qint64> &keys,
                                                        StoreError *error)
{
    QMutexLocker locker(&m_mutex);
    QList<QVariantHash> result;
    const Entity *entity = m_impl->model->entity(entityName);
    QHash<qint64, detail::Values> found;
    if (!entity || !m_impl->values(*entity, keys, found, error)) {
        if (!entity && error)
            *error = StoreError{QLatin1String(StoreErrorDomain), StoreFetchFailed,
                                QStringLiteral("The records could not be fetched."),
                                QStringLiteral("Unknown entity \"%1\".").arg(entityName)};
        return QList<QVariantHash>(keys.size());
    }
    result.reserve(keys.size());
    for (qint64 key : keys) {
        QVariantHash values;
        const auto stored = found.constFind(key);
        if (stored != found.cend()) {
            for (const Attribute &attribute : entity->attributes) {
                const QVariant value =
                    detail::fromStorage(attribute, stored->value(attribute.name));
                // Absent attributes are left out, so a missing entry means the value was never
                // set.
                if (value.isValid())
                    values.insert(attribute.name, value);
            }
        }
        result.append(std::move(values));
    }
    return result;
}

// Ignores nullptr and objects of another context. The record is only marked until a save, and its
// cascade rules apply at once.
void ManagedObjectContext::deleteObject(ManagedObject *object)
{
    if (!object || object->m_context != this)
        return;
    QMutexLocker locker(&m_mutex);
    // Catches a stale pointer to a record already dropped here, whose id may since have got a new
    // object.
    if (m_impl->registeredObject(object->m_id) != object)
        return;
    m_impl->deleteWithCascade(object);
}

// Unknown entities are ignored. A key given twice for an unloaded record does no harm, as the
// second pass finds the object already marked deleted.
void ManagedObjectContext::deleteObjectsWithKeys(const QString &entityName,
                                                 const QList<qint64> &keys)
{
    QMutexLocker locker(&m_mutex);
    const Entity *entity = m_impl->model->entity(entityName);
    if (!entity)
        return;
    for (qint64 key : keys) {
        const ObjectId id(entity->name, key);
        if (ManagedObject *object = m_impl->registeredObject(id)) {
            m_impl->deleteWithCascade(object);
        } else if (!entity->cascades.empty()) {
            // Rules of its own mean the record has to be loaded, since the cascade starts from an
            // object. One that is gone is skipped.
            if (std::optional<Row> row = m_impl->row(id, nullptr)) {
                if (ManagedObject *read = m_impl->materialize(std::move(*row)))
                    m_impl->deleteWithCascade(read);
            }
        } else {
            // As a child's deletion arrives: nothing read, nothing handed out.
            m_impl->create(id, {}, ManagedObject::State::Deleted);
        }
    }
}

// Returns nullptr when the record is not found. An object already registered is returned without
// reading below, even if its deletion is pending, so callers may need isDeleted().
ManagedObject *ManagedObjectContext::objectWithID(const ObjectId &id)
{
    QMutexLocker locker(&m_mutex);
    if (ManagedObject *object = m_impl->registeredObject(id)) {
        object->m_vended = true;
        return object;
    }
    std::optional<Row> row = m_impl->row(id, nullptr);
    if (!row)
        return nullptr;
    return m_impl->materialize(std::move(*row));
}

// Cascade notes are checked apart from the objects: if a child deletes a record this context had
// only inserted, the object is dropped here, yet the child's note stays and must still be saved.
bool ManagedObjectContext::hasChanges() const
{
    QMutexLocker locker(&m_mutex);
    return !m_impl->changed.isEmpty() || !m_impl->cascades.isEmpty();
}

// Returns true when nothing is pending, without calling the observer. After a failed write
// everything stays pending, so a later save can try again.
bool ManagedObjectContext::save(StoreError *error)
{
    // The hooks run without the lock, so that they may take their time or touch other
    // contexts; they may change records, which this save then includes.
    QList<ManagedObject *> pending;
    {
        QMutexLocker locker(&m_mutex);
        pending = m_impl->changed;
    }
    std::function<void(ManagedObject &)> hook;
    {
        QMutexLocker locker(&m_mutex);
        hook = m_impl->willSaveHook;
        // A count and not a flag, as several threads may be running hooks at once; deferred
        // objects are freed only when the last of them is done.
        ++m_impl->hookPhases;
    }
    for (ManagedObject *object : std::as_const(pending)) {
        {
            QMutexLocker locker(&m_mutex);
            // Only the pointer is compared here. An earlier hook or a merge may have removed the
            // object from the changes, and its hooks are then skipped.
            if (!m_impl->changedSet.contains(object))
                continue;
        }
        // A record first changed by one of these hooks is saved with the rest, but its own hooks
        // do not run in this save.
        object->willSave();
        if (hook)
            hook(*object);
    }

    QMutexLocker locker(&m_mutex);
    if (--m_impl->hookPhases == 0)
        m_impl->deferred.clear();
    if (m_impl->changed.isEmpty() && m_impl->cascades.isEmpty())
        return true;
    const detail::Changes changes = m_impl->collectChanges();
    if (m_parent) {
        // Both locks are held while the changes move up, so no other thread can see them missing
        // from one context and not yet present in the other. This path cannot fail and does not
        // call the observer.
        QMutexLocker parentLocker(&m_parent->m_mutex);
        m_parent->m_impl->merge(changes);
        m_impl->settle();
        return true;
    }
    StoreError failure;
    bool written = false;
    if (!m_coordinator) {
        failure = StoreError{QLatin1String(StoreErrorDomain), StoreSaveFailed,
                             QStringLiteral("The changes could not be saved."),
                             QStringLiteral("No store is open.")};
    } else {
        written = m_coordinator->impl().write(changes, &failure);
    }
    if (written)
        m_impl->settle();
    else if (error)
        *error = failure;
    // Copied and called after unlocking, so the observer may use the context from any thread, or
    // replace itself.
    const std::function<void(bool, const StoreError &)> observer = m_impl->saveObserver;
    locker.unlock();
    if (observer)
        observer(written, failure);
    return written;
}

// An empty function removes the observer. It runs on the thread that called save(), and only in a
// context without a parent.
void ManagedObjectContext::setSaveObserver(std::function<void(bool, const StoreError &)> observer)
{
    QMutexLocker locker(&m_mutex);
    m_impl->saveObserver = std::move(observer);
}

void ManagedObjectContext::rollback()
{
    QMutexLocker locker(&m_mutex);
    const QList<ManagedObject *> done = m_impl->changed;
    m_impl->changed.clear();
    m_impl->changedSet.clear();
    // Leaf records hidden by a pending cascade show up in fetches again.
    m_impl->cascades.clear();
    for (ManagedObject *object : done) {
        // Nothing below knows an inserted record, so it is dropped; a pointer already handed out
        // then reads as deleted.
        if (object->m_state == ManagedObject::State::Inserted) {
            m_impl->forget(object);
            continue;
        }
        // Read back what the parent or the store holds.
        object->m_state = ManagedObject::State::Clean;
        std::optional<Row> row = m_impl->row(object->m_id, nullptr);
        if (row)
            object->m_values = std::move(row->values);
        else
            m_impl->forget(object);
    }
}

// Runs after each record's own willSave(). A save in progress goes on with the hook it copied at
// its start.
void ManagedObjectContext::setWillSaveHook(std::function<void(ManagedObject &)> hook)
{
    QMutexLocker locker(&m_mutex);
    m_impl->willSaveHook = std::move(hook);
}

// ManagedObject accessors live here, beside the lock they take.

QVariant ManagedObject::value(const QString &key) const
{
    QMutexLocker locker(&m_context->m_mutex);
    const Attribute *attribute = m_entity->attribute(key);
    return attribute ? detail::fromStorage(*attribute, m_values.value(key)) : QVariant();
}

// Unknown keys and deleted records are ignored without notice. A value with no stored form removes
// the attribute, which makes it absent again.
void ManagedObject::setValue(const QString &key, const QVariant &value)
{
    QMutexLocker locker(&m_context->m_mutex);
    const Attribute *attribute = m_entity->attribute(key);
    if (!attribute || m_state == State::Deleted)
        return;
    const QVariant stored = detail::toStorage(*attribute, value);
    if (stored.isValid())
        m_values.insert(key, stored);
    else
        m_values.remove(key);
    // Only a clean record becomes updated. An inserted one keeps its state, so it is still saved
    // as an insertion, with the new value.
    if (m_state == State::Clean) {
        m_state = State::Updated;
        m_context->m_impl->markChanged(this);
    }
}

// The store holds only the key of the related record; the entity comes from the attribute. A
// stored 12 with destination "Project" gives the id of Project 12. Any other kind of attribute
// gives a null id.
ObjectId ManagedObject::relatedObjectId(const QString &key) const
{
    QMutexLocker locker(&m_context->m_mutex);
    const Attribute *attribute = m_entity->attribute(key);
    if (!attribute || attribute->type != AttributeType::ToOne)
        return {};
    const QVariant stored = m_values.value(key);
    return stored.isValid() ? ObjectId(attribute->destination, stored.toLongLong()) : ObjectId();
}

ManagedObject *ManagedObject::relatedObject(const QString &key) const
{
    // The lock is free again between the two calls, and objectWithID() takes it itself, reading
    // the related record if it is not loaded.
    const ObjectId id = relatedObjectId(key);
    return id.isNull() ? nullptr : m_context->objectWithID(id);
}

// Only the id is kept, so the object may come from another context; relatedObject() then finds
// this context's own object for it.
void ManagedObject::setRelatedObject(const QString &key, const ManagedObject *object)
{
    setValue(key, QVariant::fromValue(object ? object->objectID() : ObjectId()));
}

// Also true for a record that came from a child's save, until this context itself is saved.
bool ManagedObject::isInserted() const
{
    QMutexLocker locker(&m_context->m_mutex);
    return m_state == State::Inserted;
}

// False for a record inserted and then changed before the first save.
bool ManagedObject::isUpdated() const
{
    QMutexLocker locker(&m_context->m_mutex);
    return m_state == State::Updated;
}

// Stays true after the save for a pointer the caller still holds.
bool ManagedObject::isDeleted() const
{
    QMutexLocker locker(&m_context->m_mutex);
    return m_state == State::Deleted;
}

} // namespace mirevale::store
