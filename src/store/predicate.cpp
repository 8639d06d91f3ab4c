/*
 * Builds filters as flat lists of comparisons that the row matcher later reads as one conjunction.
 * The overloads for objects and ids reduce their argument to an ObjectId held in a QVariant, so a
 * single pair of functions fills the list.
 */
#include "store/predicate.h"

#include "store/managed_object.h"

namespace mirevale::store {

Predicate Predicate::equal(const QString &key, const QVariant &value)
{
    Predicate predicate;
    predicate.m_comparisons.append({key, Operator::Equal, value});
    return predicate;
}

Predicate Predicate::notEqual(const QString &key, const QVariant &value)
{
    Predicate predicate;
    predicate.m_comparisons.append({key, Operator::NotEqual, value});
    return predicate;
}

Predicate Predicate::equal(const QString &key, const ManagedObject *object)
{
    return equal(key, object ? object->objectID() : ObjectId());
}

Predicate Predicate::notEqual(const QString &key, const ManagedObject *object)
{
    return notEqual(key, object ? object->objectID() : ObjectId());
}

Predicate Predicate::equal(const QString &key, const ObjectId &id)
{
    // The explicit QVariant selects the general overload; passing the id itself would call this
    // function again without end.
    return equal(key, QVariant::fromValue(id));
}

Predicate Predicate::notEqual(const QString &key, const ObjectId &id)
{
    return notEqual(key, QVariant::fromValue(id));
}

Predicate Predicate::operator&&(const Predicate &other) const
{
    Predicate joined = *this;
    // Both operands stay unchanged; two comparisons joined with one give three, the left ones
    // first.
    joined.m_comparisons.append(other.m_comparisons);
    return joined;
}

} // namespace mirevale::store
