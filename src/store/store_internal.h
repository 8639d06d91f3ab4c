#pragma once

// Shared by the context and the coordinator; not part of the store's interface.

#include "store/managed_object.h"
#include "store/object_model.h"
#include "store/predicate.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

namespace mirevale::store::detail {

// Values are kept in their storage form: QString, QByteArray or qint64 (booleans, dates in
// milliseconds since the epoch, relations as keys); an invalid QVariant is a null.
using Values = QHash<QString, QVariant>;

struct Row {
    ObjectId id;
    Values values;
};

// Records of `entityName` whose relation `key` holds one of `parents` are gone.
using CascadeSet = QHash<QString, QHash<QString, QSet<qint64>>>;

struct Changes {
    QList<Row> inserted;
    QList<Row> updated;
    QList<ObjectId> deleted;
    CascadeSet cascades;
    bool isEmpty() const
    {
        return inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty() && cascades.isEmpty();
    }
};

struct ObjectAccess {
    static Values &values(ManagedObject &object) { return object.m_values; }
    static const Values &values(const ManagedObject &object) { return object.m_values; }
};

qint64 newKey();

QVariant toStorage(const Attribute &attribute, const QVariant &value);
QVariant fromStorage(const Attribute &attribute, const QVariant &value);
// The storage form of a predicate's value for the key ("SELF" included).
QVariant predicateStorage(const Entity &entity, const QString &key, const QVariant &value);

// Null-safe: two nulls are equal.
bool storageEqual(const QVariant &a, const QVariant &b);
// Nulls first, like SQLite.
int storageCompare(const QVariant &a, const QVariant &b);

bool matches(const Entity &entity, const std::optional<Predicate> &predicate, const Row &row);
void sortRows(QList<Row> &rows, const QList<SortDescriptor> &sort);
bool isCascadeDeleted(const CascadeSet &cascades, const Entity &entity, const Values &values);

} // namespace mirevale::store::detail
