#pragma once

#include "store/object_id.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace mirevale::store {

class ManagedObject;

// Equality and inequality of attributes and relations, joined by "and":
//   Predicate::equal("project", project) && Predicate::equal("path", path)
// The key "SELF" compares the record itself ("SELF != %@"). A relation compares by
// ObjectId; a null object or ObjectId matches records whose relation is empty.
class Predicate {
public:
    enum class Operator { Equal, NotEqual };
    struct Comparison {
        QString key;
        Operator op = Operator::Equal;
        QVariant value; // an ObjectId for "SELF" and relations
    };

    static Predicate equal(const QString &key, const QVariant &value);
    static Predicate notEqual(const QString &key, const QVariant &value);
    static Predicate equal(const QString &key, const ManagedObject *object);
    static Predicate notEqual(const QString &key, const ManagedObject *object);
    static Predicate equal(const QString &key, const ObjectId &id);
    static Predicate notEqual(const QString &key, const ObjectId &id);

    Predicate operator&&(const Predicate &other) const;

    const QList<Comparison> &comparisons() const { return m_comparisons; }

private:
    QList<Comparison> m_comparisons;
};

struct SortDescriptor {
    QString key;
    bool ascending = true;
};

struct FetchRequest {
    QString entityName;
    std::optional<Predicate> predicate;
    QList<SortDescriptor> sortDescriptors;
    int fetchLimit = 0; // 0: no limit

    explicit FetchRequest(QString entity, std::optional<Predicate> where = std::nullopt,
                          QList<SortDescriptor> sort = {})
        : entityName(std::move(entity))
        , predicate(std::move(where))
        , sortDescriptors(std::move(sort))
    {}
};

} // namespace mirevale::store
