/*
 * Gives typed access to a group's stored attributes. Each getter and setter pair converts between
 * a C++ type and the value under one string key, so both must use the same key; nothing is cached
 * here.
 */
#include "store/group.h"

#include "model/identity.h"
#include "store/managed_object_context.h"
#include "store/project_record.h"

namespace mirevale::store {

QString Group::name() const
{
    return value(QStringLiteral("name")).toString();
}

void Group::setName(const QString &name)
{
    setValue(QStringLiteral("name"), name);
}

QString Group::uuid() const
{
    return value(QStringLiteral("uuid")).toString();
}

void Group::setUuid(const QString &uuid)
{
    setValue(QStringLiteral("uuid"), uuid);
}

bool Group::open() const
{
    return value(QStringLiteral("open")).toBool();
}

void Group::setOpen(bool open)
{
    setValue(QStringLiteral("open"), open);
}

int Group::order() const
{
    return int(value(QStringLiteral("order")).toLongLong());
}

void Group::setOrder(int order)
{
    setValue(QStringLiteral("order"), qint64(order));
}

QList<Project *> Group::projects() const
{
    // Queried from the context on each call, so the group must belong to one.
    return managedObjectContext()->fetch<Project>(Predicate::equal(QStringLiteral("group"), this));
}

void Group::awakeFromInsert()
{
    // Overwrites any uuid set before this hook runs.
    setUuid(model::newUuidString());
}

} // namespace mirevale::store
