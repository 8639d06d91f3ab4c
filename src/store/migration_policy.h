#pragma once

#include "store/managed_object_context.h"

namespace mirevale::store {

// Builds what the migration of an older store cannot copy. Migration runs inside one
// transaction: the records of the old store are copied into `destination` (a context over
// the new schema) and saved only when every callback answered true.
class MigrationPolicy {
public:
    virtual ~MigrationPolicy() = default;
    // Once per migrated entity, before its records are copied.
    virtual bool beginEntityMapping(const QString &entityName, ManagedObjectContext &destination)
    {
        (void)entityName;
        (void)destination;
        return true;
    }
    // Once per copied record, after every record of its entity is copied.
    virtual bool createRelationshipsForDestinationInstance(ManagedObject &instance,
                                                           ManagedObjectContext &destination)
    {
        (void)instance;
        (void)destination;
        return true;
    }
};

// From the model without groups: every project goes into one group "Projects", open, first.
class ProjectMigrationPolicy : public MigrationPolicy {
public:
    bool beginEntityMapping(const QString &entityName, ManagedObjectContext &destination) override;
    bool createRelationshipsForDestinationInstance(ManagedObject &instance,
                                                   ManagedObjectContext &destination) override;
};

} // namespace mirevale::store
