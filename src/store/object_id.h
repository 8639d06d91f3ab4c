#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>

namespace mirevale::store {

// The identity of one record, the same in every context of one store. Keys are assigned
// at insertion, so an id is final from the start and can cross threads as a plain value.
class ObjectId {
public:
    ObjectId() = default;
    ObjectId(QString entityName, qint64 key)
        : m_entityName(std::move(entityName))
        , m_key(key)
    {}

    bool isNull() const { return m_key == 0; }
    const QString &entityName() const { return m_entityName; }
    qint64 key() const { return m_key; }

    friend bool operator==(const ObjectId &a, const ObjectId &b)
    {
        return a.m_key == b.m_key && a.m_entityName == b.m_entityName;
    }
    friend bool operator!=(const ObjectId &a, const ObjectId &b) { return !(a == b); }
    friend size_t qHash(const ObjectId &id, size_t seed = 0) { return qHash(id.m_key, seed); }

private:
    QString m_entityName;
    qint64 m_key = 0;
};

} // namespace mirevale::store

Q_DECLARE_METATYPE(mirevale::store::ObjectId)
