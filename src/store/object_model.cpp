/*
 * Describes the records the store can hold as one constant table: each entity with its SQL table,
 * its attributes and their columns, the records that go with it in cascade, and a factory for its
 * C++ object. Callers speak in attribute keys, and the coordinator turns them into columns through
 * entity() and attribute(), so a key such as "hideIgnored" becomes hide_ignored in one place. Both
 * lookups answer nullptr for a name the model does not have.
 */
#include "store/object_model.h"

#include "store/group.h"
#include "store/log.h"
#include "store/project_record.h"

namespace mirevale::store {

// A linear search with case-sensitive comparison. The result points into `attributes` and holds as
// long as that vector is not changed.
const Attribute *Entity::attribute(const QString &key) const
{
    for (const Attribute &candidate : attributes) {
        if (candidate.name == key)
            return &candidate;
    }
    return nullptr;
}

// The result points into the model, so it must not outlive it; for standard() that is the life of
// the process.
const Entity *ObjectModel::entity(const QString &name) const
{
    for (const Entity &candidate : m_entities) {
        if (candidate.name == name)
            return &candidate;
    }
    return nullptr;
}

const ObjectModel &ObjectModel::standard()
{
    using T = AttributeType;
    // Built on the first call, which C++ makes thread-safe. createSchema() makes its tables from
    // this list and checkSchema() refuses a file that lacks one of the columns, so a new column
    // also needs a new version and a migration step for existing files.
    static const ObjectModel model(
        3,
        {
            Entity{QStringLiteral("Group"),
                   QStringLiteral("groups"),
                   {
                       {QStringLiteral("name"), T::String, QStringLiteral("name"), {}},
                       {QStringLiteral("uuid"), T::String, QStringLiteral("uuid"), {}},
                       {QStringLiteral("open"), T::Bool, QStringLiteral("open"), {}},
                       {QStringLiteral("order"), T::Int, QStringLiteral("sort_order"), {}},
                   },
                   {{QStringLiteral("Project"), QStringLiteral("group")}},
                   [] { return std::make_unique<Group>(); }},
            Entity{QStringLiteral("Project"),
                   QStringLiteral("projects"),
                   {
                       {QStringLiteral("uuid"), T::String, QStringLiteral("uuid"), {}},
                       {QStringLiteral("enabled"), T::Bool, QStringLiteral("enabled"), {}},
                       {QStringLiteral("name"), T::String, QStringLiteral("name"), {}},
                       {QStringLiteral("bookmark"), T::Data, QStringLiteral("bookmark"), {}},
                       {QStringLiteral("group"), T::ToOne, QStringLiteral("group_id"),
                        QStringLiteral("Group")},
                       {QStringLiteral("order"), T::Int, QStringLiteral("sort_order"), {}},
                       {QStringLiteral("hideIgnored"), T::Bool, QStringLiteral("hide_ignored"), {}},
                       {QStringLiteral("showSubdirs"), T::Bool, QStringLiteral("show_subdirs"), {}},
                       {QStringLiteral("previewPort"), T::Int, QStringLiteral("preview_port"), {}},
                   },
                   {{QStringLiteral("Log"), QStringLiteral("project")}},
                   [] { return std::make_unique<Project>(); }},
            Entity{QStringLiteral("Log"),
                   QStringLiteral("logs"),
                   {
                       {QStringLiteral("severity"), T::Int, QStringLiteral("severity"), {}},
                       {QStringLiteral("processor"), T::String, QStringLiteral("processor"), {}},
                       {QStringLiteral("path"), T::String, QStringLiteral("path"), {}},
                       {QStringLiteral("message"), T::String, QStringLiteral("message"), {}},
                       {QStringLiteral("date"), T::Date, QStringLiteral("date"), {}},
                       {QStringLiteral("project"), T::ToOne, QStringLiteral("project_id"),
                        QStringLiteral("Project")},
                   },
                   {},
                   [] { return std::make_unique<Log>(); }},
        });
    return model;
}

} // namespace mirevale::store
