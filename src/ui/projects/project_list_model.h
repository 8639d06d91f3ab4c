#pragma once

#include "shell/project_list.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>

#include <optional>

class QMimeData;

namespace mirevale::ui {

class ListEdits;

// The outline's data source: groups at the top level, each group's projects below it, drawn
// from the project list and rebuilt whenever it changes. Editing a name renames, the check
// state enables or disables, and drops move or add as the list decides.
class ProjectListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr char GroupMimeType[] = "application/x-mirevale-group";
    static constexpr char ProjectMimeType[] = "application/x-mirevale-project";
    static constexpr char UriListMimeType[] = "text/uri-list";

    enum Role { IsGroupRole = Qt::UserRole + 1, UuidRole };

    explicit ProjectListModel(shell::ProjectList &list, QObject *parent = nullptr);

    shell::ProjectList &list() const { return m_list; }
    // Renames, checks and drops go through `edits`, so that they can be undone; without, to
    // the list directly.
    void setEdits(ListEdits *edits) { m_edits = edits; }

    QModelIndex indexForItem(const store::ManagedObject *item) const;
    store::ManagedObject *itemForIndex(const QModelIndex &index) const;
    store::Group *groupForIndex(const QModelIndex &index) const;
    store::Project *projectForIndex(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

    // What a drag carries, read back from its MIME data.
    static shell::ProjectList::DragData dragData(const QMimeData *data);
    // The list's drop target for the view's drop position (row -1: onto the item).
    shell::ProjectList::DropTarget proposedTarget(int row, const QModelIndex &parent) const;

private:
    void rebuild();
    void itemChanged(store::ManagedObject *item);

    shell::ProjectList &m_list;
    ListEdits *m_edits = nullptr;
    // A snapshot of the list, so that the view never sees it half changed.
    QList<store::Group *> m_groups;
    QList<QList<store::Project *>> m_projects;
    // A project's group row; groups map to -1.
    QHash<const store::ManagedObject *, int> m_parentRow;
};

} // namespace mirevale::ui
