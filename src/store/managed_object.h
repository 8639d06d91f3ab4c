#pragma once

#include "store/object_id.h"

#include <QHash>
#include <QString>
#include <QVariant>

namespace mirevale::store {

class ManagedObjectContext;
struct Entity;
namespace detail {
struct ObjectAccess;
}

// One record of the store as seen by one context. Owned by its context and touched only
// through it; other threads reach the same record with objectWithID() in a context of their
// own. Accessors are safe while a child context merges into this one.
class ManagedObject {
public:
    ManagedObject() = default;
    ManagedObject(const ManagedObject &) = delete;
    ManagedObject &operator=(const ManagedObject &) = delete;
    virtual ~ManagedObject() = default;

    const ObjectId &objectID() const { return m_id; }
    const Entity &entity() const { return *m_entity; }
    ManagedObjectContext *managedObjectContext() const { return m_context; }

    // An invalid QVariant for an attribute never set (an absent value).
    QVariant value(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);

    // To-one relations: the related record in this same context, or nullptr.
    ManagedObject *relatedObject(const QString &key) const;
    ObjectId relatedObjectId(const QString &key) const;
    void setRelatedObject(const QString &key, const ManagedObject *object);

    // What the pending save does to this record; valid in willSave() too.
    bool isInserted() const;
    bool isUpdated() const;
    bool isDeleted() const;

protected:
    // Runs once, right after the record is inserted into a context.
    virtual void awakeFromInsert() {}
    // Runs before the record is saved (inserted, updated or deleted) by any context.
    virtual void willSave() {}

    template <class T>
    T *related(const QString &key) const
    {
        return dynamic_cast<T *>(relatedObject(key));
    }

private:
    friend class ManagedObjectContext;
    friend struct detail::ObjectAccess;

    ObjectId m_id;
    const Entity *m_entity = nullptr;
    ManagedObjectContext *m_context = nullptr;
    QHash<QString, QVariant> m_values;
    enum class State { Clean, Inserted, Updated, Deleted } m_state = State::Clean;
    // Handed out to a caller; objects nobody was given can be dropped after a save.
    bool m_vended = false;
};

} // namespace mirevale::store
