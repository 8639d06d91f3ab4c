#pragma once

#include "store/managed_object.h"
#include "store/object_id.h"
#include "store/predicate.h"
#include "store/store_error.h"

#include <QList>
#include <QRecursiveMutex>
#include <QString>
#include <QThread>
#include <QVariantHash>

#include <functional>
#include <memory>
#include <unordered_map>

namespace mirevale::store {

class PersistentStoreCoordinator;

// A scratch pad of records over the store. The main context belongs to the thread that made
// it (the main thread) and writes the store when saved. A private child context, made on any
// thread from a parent, sees the parent's records including its unsaved changes; saving it
// moves its changes into the parent only, under the parent's lock, so a background thread
// may save into the main context while the main thread keeps running.
//
// A background writer:
//   ManagedObjectContext child(ManagedObjectContext::mainContext());
//   child.performAndWait([&] {
//       store::Project *project = store::Project::withUuid(child, handle.uuid());
//       for (store::Log *old : store::Log::logsFor(child, project, path, "less"))
//           child.deleteObject(old);
//       auto *log = child.insertNewObject<store::Log>();
//       log->setProject(project); ...
//       if (child.save())
//           main->perform([main] { main->save(); });
//   });
class ManagedObjectContext {
public:
    enum class ConcurrencyType { MainQueue, PrivateQueue };

    // The main context over a coordinator, bound to the calling thread.
    explicit ManagedObjectContext(PersistentStoreCoordinator *coordinator);
    // A private child of `parent`; the parent must outlive it.
    explicit ManagedObjectContext(ManagedObjectContext *parent);
    ~ManagedObjectContext();
    ManagedObjectContext(const ManagedObjectContext &) = delete;
    ManagedObjectContext &operator=(const ManagedObjectContext &) = delete;

    // The application's main context, set by the shell once the store is open; nullptr
    // without a store. Safe to read from any thread.
    static ManagedObjectContext *mainContext();
    static void setMainContext(ManagedObjectContext *context);

    PersistentStoreCoordinator *persistentStoreCoordinator() const { return m_coordinator; }

    // Runs `work` on the context's own queue: for the main context its thread (blocking
    // when called from another one), for a private context the caller's thread under the
    // context's lock. Never call the blocking form of the main context from a thread the
    // main thread waits for.
    void performAndWait(const std::function<void()> &work);
    // Runs `work` later: the main context on its thread's event loop, a private context on
    // the shared thread pool. A private context must outlive work queued this way.
    void perform(std::function<void()> work);

    // A new record of the named entity; its awakeFromInsert() has run. nullptr for an
    // unknown entity.
    ManagedObject *insertNewObject(const QString &entityName);
    template <class T>
    T *insertNewObject()
    {
        return static_cast<T *>(insertNewObject(QString::fromLatin1(T::EntityName)));
    }

    // Records matching the request, in the order of its sort keys. A failed fetch counts as
    // empty; `error` says why.
    QList<ManagedObject *> executeFetchRequest(const FetchRequest &request,
                                               StoreError *error = nullptr);
    template <class T>
    QList<T *> fetch(std::optional<Predicate> predicate = std::nullopt,
                     QList<SortDescriptor> sort = {}, StoreError *error = nullptr)
    {
        QList<T *> result;
        const FetchRequest request(QString::fromLatin1(T::EntityName), std::move(predicate),
                                   std::move(sort));
        for (ManagedObject *object : executeFetchRequest(request, error))
            result.append(static_cast<T *>(object));
        return result;
    }
    int countForFetchRequest(const FetchRequest &request, StoreError *error = nullptr);

    // The keys of the records matching the request, in its order: nothing else is read and
    // nothing is kept, so a list over a million records costs a million keys. Empty when the
    // fetch failed (`error` says why).
    QList<qint64> fetchKeys(const FetchRequest &request, StoreError *error = nullptr);
    // The values of the `entityName` records with these keys, as ManagedObject::value() gives
    // them, in the order of `keys`; an empty hash for a record that is gone. Nothing is kept
    // in the context, so a list can read its rows a page at a time and let them go again.
    QList<QVariantHash> valuesForKeys(const QString &entityName, const QList<qint64> &keys,
                                      StoreError *error = nullptr);

    // Marks the record deleted, with the records its entity deletes in cascade.
    void deleteObject(ManagedObject *object);

    // Marks the `entityName` records with these keys deleted without reading them, as a list
    // that holds only keys (see fetchKeys) clears them. Records of an entity that deletes
    // others in cascade are read and deleted one by one.
    void deleteObjectsWithKeys(const QString &entityName, const QList<qint64> &keys);

    // The record with that id in this context (fetched from the parent or the store when not
    // registered yet), or nullptr when no such record exists.
    ManagedObject *objectWithID(const ObjectId &id);
    template <class T>
    T *objectWithID(const ObjectId &id)
    {
        return dynamic_cast<T *>(objectWithID(id));
    }

    bool hasChanges() const;
    // Main context: writes every change in one transaction; on failure nothing is written and
    // the changes stay pending. Child context: moves the changes into the parent.
    bool save(StoreError *error = nullptr);
    // Forgets every unsaved change.
    void rollback();

    // Main context: called after every save that had changes to write, with whether they were
    // written and, when not, why (the changes then stay pending for the next save). The
    // command line says at once when the store cannot be written.
    void setSaveObserver(std::function<void(bool written, const StoreError &error)> observer);

    // Called for every record about to be saved, after its own willSave(); the shell uses it
    // to start and stop the watch of a project record.
    void setWillSaveHook(std::function<void(ManagedObject &)> hook);

private:
    class Impl;
    friend class ManagedObject;
    friend class PersistentStoreCoordinator;

    ConcurrencyType m_type;
    ManagedObjectContext *m_parent = nullptr;
    PersistentStoreCoordinator *m_coordinator = nullptr;
    QThread *m_thread = nullptr;
    std::unique_ptr<Impl> m_impl;
    mutable QRecursiveMutex m_mutex;
};

} // namespace mirevale::store
