#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace mirevale::store {

class ManagedObject;

enum class AttributeType {
    String, // QString; a null QString is stored as NULL
    Bool,
    Int,   // qint64
    Data,  // QByteArray
    Date,  // QDateTime, kept in UTC with millisecond precision
    ToOne, // ObjectId of a record of `destination`
};

struct Attribute {
    QString name; // key used by values, predicates and sort keys
    AttributeType type = AttributeType::String;
    QString column;      // SQL column; only ever taken from here, never from callers
    QString destination; // ToOne: the entity pointed to
};

// A to-one relationship elsewhere whose records go when the record they point to is deleted.
struct CascadeRule {
    QString entityName; // e.g. "Project"
    QString key;        // e.g. "group"
};

struct Entity {
    QString name;
    QString table;
    std::vector<Attribute> attributes;
    std::vector<CascadeRule> cascades; // records deleted with a record of this entity
    std::function<std::unique_ptr<ManagedObject>()> make;

    const Attribute *attribute(const QString &key) const;
};

// The entities of the store: "Group", "Project", "Log".
class ObjectModel {
public:
    // The model of the current schema version.
    static const ObjectModel &standard();

    int version() const { return m_version; }
    const Entity *entity(const QString &name) const;
    const std::vector<Entity> &entities() const { return m_entities; }

    ObjectModel(int version, std::vector<Entity> entities)
        : m_version(version)
        , m_entities(std::move(entities))
    {}

private:
    int m_version;
    std::vector<Entity> m_entities;
};

} // namespace mirevale::store
