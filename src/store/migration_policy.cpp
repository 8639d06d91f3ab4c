/*
 * Gives the projects of a store that had no groups a common one. The group is inserted when the
 * mapping of the project entity begins, so that it exists by the time the projects are attached,
 * one call each.
 */
#include "store/migration_policy.h"

#include "store/group.h"
#include "store/project_record.h"

namespace mirevale::store {

bool ProjectMigrationPolicy::beginEntityMapping(const QString &entityName,
                                                ManagedObjectContext &destination)
{
    if (entityName != QLatin1String(Project::EntityName))
        return true;
    auto *group = destination.insertNewObject<Group>();
    if (!group)
        return false;
    group->setName(QStringLiteral("Projects"));
    group->setOpen(true);
    group->setOrder(0);
    return true;
}

bool ProjectMigrationPolicy::createRelationshipsForDestinationInstance(
    ManagedObject &instance, ManagedObjectContext &destination)
{
    auto *project = dynamic_cast<Project *>(&instance);
    if (!project)
        return true;
    // The last group fetched is the one made when the mapping began.
    const QList<Group *> groups = destination.fetch<Group>();
    // With no group to attach to, false ends the migration and its transaction is rolled back.
    if (groups.isEmpty())
        return false;
    project->setGroup(groups.last());
    return true;
}

} // namespace mirevale::store
