/*
 * Gives typed access to the attributes of one stored project record. The getters look a value up
 * by attribute name and convert it, and the setters pass theirs to setValue or setRelatedObject,
 * so no copy is kept here. The folder path has no attribute of its own: path() decodes it from the
 * bookmark, and handle() takes it from there.
 */
#include "store/project_record.h"

#include "model/identity.h"
#include "model/project.h"
#include "store/group.h"
#include "store/managed_object_context.h"

namespace mirevale::store {

QString Project::uuid() const
{
    return value(QStringLiteral("uuid")).toString();
}

void Project::setUuid(const QString &uuid)
{
    setValue(QStringLiteral("uuid"), uuid);
}

bool Project::enabled() const
{
    return value(QStringLiteral("enabled")).toBool();
}

void Project::setEnabled(bool enabled)
{
    setValue(QStringLiteral("enabled"), enabled);
}

QString Project::name() const
{
    return value(QStringLiteral("name")).toString();
}

void Project::setName(const QString &name)
{
    setValue(QStringLiteral("name"), name);
}

QByteArray Project::bookmark() const
{
    return value(QStringLiteral("bookmark")).toByteArray();
}

void Project::setBookmark(const QByteArray &bookmark)
{
    setValue(QStringLiteral("bookmark"), bookmark);
}

int Project::order() const
{
    return int(value(QStringLiteral("order")).toLongLong());
}

void Project::setOrder(int order)
{
    // Widened to 64 bits, the integer type fromStorage also yields for an Int attribute.
    setValue(QStringLiteral("order"), qint64(order));
}

bool Project::hideIgnored() const
{
    return value(QStringLiteral("hideIgnored")).toBool();
}

void Project::setHideIgnored(bool hide)
{
    setValue(QStringLiteral("hideIgnored"), hide);
}

int Project::previewPort() const
{
    return value(QStringLiteral("previewPort")).toInt();
}

void Project::setPreviewPort(int port)
{
    setValue(QStringLiteral("previewPort"), qint64(port));
}

bool Project::showSubdirs() const
{
    return value(QStringLiteral("showSubdirs")).toBool();
}

bool Project::hasShowSubdirs() const
{
    // showSubdirs() reads false both for an unset value and for a stored no. Only this null test
    // tells them apart, so setShowSubdirs(false) already counts as a choice.
    return !value(QStringLiteral("showSubdirs")).isNull();
}

void Project::setShowSubdirs(bool show)
{
    setValue(QStringLiteral("showSubdirs"), show);
}

Group *Project::group() const
{
    return related<Group>(QStringLiteral("group"));
}

void Project::setGroup(const Group *group)
{
    setRelatedObject(QStringLiteral("group"), group);
}

QString Project::path() const
{
    return QString::fromUtf8(bookmark());
}

model::ProjectHandle Project::handle() const
{
    return model::ProjectHandle(uuid(), name(), path());
}

Project *Project::withUuid(ManagedObjectContext &context, const QString &uuid)
{
    const QList<Project *> found =
        context.fetch<Project>(Predicate::equal(QStringLiteral("uuid"), uuid));
    // No sort is requested, so if records shared a uuid, callers could not rely on which one is
    // returned.
    return found.isEmpty() ? nullptr : found.first();
}

void Project::awakeFromInsert()
{
    // showSubdirs is left unset here, which keeps hasShowSubdirs() false until a choice is made.
    setUuid(model::newUuidString());
    setEnabled(true);
}

} // namespace mirevale::store
