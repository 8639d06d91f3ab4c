#pragma once

#include "store/managed_object.h"

#include <QByteArray>
#include <QString>

namespace mirevale::model {
class ProjectHandle;
}

namespace mirevale::store {

class Group;

// The stored form of one registered project folder (entity "Project"). The shell keeps a
// model::Project beside each for the members that are not stored.
class Project : public ManagedObject {
public:
    static constexpr char EntityName[] = "Project";

    QString uuid() const;
    void setUuid(const QString &uuid);
    bool enabled() const;
    void setEnabled(bool enabled);
    QString name() const;
    void setName(const QString &name);
    // The canonical absolute folder path, UTF-8.
    QByteArray bookmark() const;
    void setBookmark(const QByteArray &bookmark);
    int order() const;
    void setOrder(int order);
    bool hideIgnored() const;
    void setHideIgnored(bool hide);
    bool showSubdirs() const;
    // Whether the user ever chose (false for a new record).
    bool hasShowSubdirs() const;
    void setShowSubdirs(bool show);
    // The port of the project's preview server, kept so that its address stays; 0 for none
    // chosen yet.
    int previewPort() const;
    void setPreviewPort(int port);

    Group *group() const;
    void setGroup(const Group *group);

    // The folder path held by the bookmark ("" when empty).
    QString path() const;
    // The snapshot other threads use.
    model::ProjectHandle handle() const;

    // The record with that uuid in `context`, or nullptr.
    static Project *withUuid(ManagedObjectContext &context, const QString &uuid);

protected:
    void awakeFromInsert() override;
};

} // namespace mirevale::store
