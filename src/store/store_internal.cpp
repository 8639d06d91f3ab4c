/*
 * Converts attribute values between their model form and the form stored in the database, and
 * applies predicates, sort orders and cascade deletes to rows in memory. Comparisons work on the
 * storage form: text, bytes or 64-bit integers, with an invalid QVariant standing for empty. A
 * predicate's value therefore goes through predicateStorage before matches compares it with a row.
 */
#include "store/store_internal.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTimeZone>

#include <algorithm>

namespace mirevale::store::detail {

qint64 newKey()
{
    // Random keys are final at insertion and never meet a key made by another process.
    for (;;) {
        // The shift clears the top bit, so the key is never negative as a qint64. Zero is drawn
        // again because keyOf reads it as no record.
        const qint64 key = qint64(QRandomGenerator::global()->generate64() >> 1);
        if (key != 0)
            return key;
    }
}

namespace {

// Reduces an ObjectId or a plain number to a record key. Null, a null ObjectId, 0 and text that is
// not a number all become the invalid variant, so an empty relation has one storage form.
QVariant keyOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.canConvert<ObjectId>() && value.metaType() == QMetaType::fromType<ObjectId>()) {
        const ObjectId id = value.value<ObjectId>();
        return id.isNull() ? QVariant() : QVariant(id.key());
    }
    const qint64 key = value.toLongLong();
    return key == 0 ? QVariant() : QVariant(key);
}

} // namespace

QVariant toStorage(const Attribute &attribute, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (attribute.type) {
    case AttributeType::String:
        return value.toString();
    case AttributeType::Bool:
        return qint64(value.toBool() ? 1 : 0);
    case AttributeType::Int:
        return value.toLongLong();
    case AttributeType::Data:
        return value.toByteArray();
    case AttributeType::Date:
        // A QDateTime becomes milliseconds since the epoch, so one second past it is stored as
        // 1000. Any other type is taken to be such a count already.
        if (value.metaType() == QMetaType::fromType<QDateTime>()) {
            const QDateTime date = value.toDateTime();
            return date.isValid() ? QVariant(date.toMSecsSinceEpoch()) : QVariant();
        }
        return value.toLongLong();
    case AttributeType::ToOne:
        return keyOf(value);
    }
    return {};
}

QVariant fromStorage(const Attribute &attribute, const QVariant &value)
{
    // A null that still carries a type is valid and passes this check, so an Int then reads as 0
    // and a relation as an ObjectId with key 0.
    if (!value.isValid())
        return {};
    switch (attribute.type) {
    case AttributeType::String:
    case AttributeType::Data:
        return value;
    case AttributeType::Bool:
        // NULL stays unset: a choice never made differs from "no".
        return value.isNull() ? QVariant() : QVariant(value.toLongLong() != 0);
    case AttributeType::Int:
        return value.toLongLong();
    case AttributeType::Date:
        return QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
    case AttributeType::ToOne:
        return QVariant::fromValue(ObjectId(attribute.destination, value.toLongLong()));
    }
    return {};
}

QVariant predicateStorage(const Entity &entity, const QString &key, const QVariant &value)
{
    if (key == QLatin1String("SELF"))
        return keyOf(value);
    const Attribute *attribute = entity.attribute(key);
    return attribute ? toStorage(*attribute, value) : QVariant();
}

bool storageEqual(const QVariant &a, const QVariant &b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    return storageCompare(a, b) == 0;
}

int storageCompare(const QVariant &a, const QVariant &b)
{
    // Empty sorts before any value: empty against 5 gives 0 - 1 = -1, and two empties give 0. Only
    // invalid counts as empty, so both sides must already be in storage form.
    if (!a.isValid() || !b.isValid())
        return int(a.isValid()) - int(b.isValid());
    // The type of the left side decides how both are compared, so the two must come from the same
    // attribute.
    const QMetaType type = a.metaType();
    if (type == QMetaType::fromType<QString>())
        return a.toString().compare(b.toString());
    if (type == QMetaType::fromType<QByteArray>())
        return a.toByteArray().compare(b.toByteArray());
    const qint64 x = a.toLongLong();
    const qint64 y = b.toLongLong();
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool matches(const Entity &entity, const std::optional<Predicate> &predicate, const Row &row)
{
    if (!predicate)
        return true;
    for (const Predicate::Comparison &comparison : predicate->comparisons()) {
        QVariant actual;
        if (comparison.key == QLatin1String("SELF")) {
            actual = row.id.key();
        } else {
            // An unknown key rejects the row even for NotEqual.
            if (!entity.attribute(comparison.key))
                return false;
            actual = row.values.value(comparison.key);
        }
        const bool equal =
            storageEqual(actual, predicateStorage(entity, comparison.key, comparison.value));
        // Empty is an ordinary value here, unlike NULL in an SQL comparison: a row with no group
        // matches a group NotEqual 5, and also a group Equal null.
        if (equal != (comparison.op == Predicate::Operator::Equal))
            return false;
    }
    return true;
}

void sortRows(QList<Row> &rows, const QList<SortDescriptor> &sort)
{
    if (sort.isEmpty())
        return;
    // The first descriptor that differs decides. Sorted by order and then name, (1, "b") and (1,
    // "a") tie on order and "a" comes first. Full ties keep their earlier order, and a descending
    // key puts empty values last.
    std::stable_sort(rows.begin(), rows.end(), [&sort](const Row &a, const Row &b) {
        for (const SortDescriptor &descriptor : sort) {
            const int result =
                storageCompare(a.values.value(descriptor.key), b.values.value(descriptor.key));
            if (result != 0)
                return descriptor.ascending ? result < 0 : result > 0;
        }
        return false;
    });
}

// The set is looked up by entity name, then by relation, giving the keys of deleted parents. One
// matching relation is enough. Only direct parents are tested, so a deeper descendant is found
// only once its own parent's key is in the set.
bool isCascadeDeleted(const CascadeSet &cascades, const Entity &entity, const Values &values)
{
    const auto byKey = cascades.constFind(entity.name);
    if (byKey == cascades.constEnd())
        return false;
    for (auto it = byKey->constBegin(); it != byKey->constEnd(); ++it) {
        const QVariant parent = values.value(it.key());
        if (parent.isValid() && it.value().contains(parent.toLongLong()))
            return true;
    }
    return false;
}

} // namespace mirevale::store::detail
