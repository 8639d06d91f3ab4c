#pragma once

#include "store/managed_object.h"

#include <QList>
#include <QString>

namespace mirevale::store {

class Project;

// A named, ordered folder of projects in the project list (entity "Group").
class Group : public ManagedObject {
public:
    static constexpr char EntityName[] = "Group";

    QString name() const;
    void setName(const QString &name);
    QString uuid() const;
    void setUuid(const QString &uuid);
    bool open() const;
    void setOpen(bool open);
    int order() const;
    void setOrder(int order);

    // The group's projects in this context, in no particular order. Deleting a group deletes
    // them with it.
    QList<Project *> projects() const;

protected:
    void awakeFromInsert() override;
};

} // namespace mirevale::store
