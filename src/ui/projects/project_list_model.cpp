/*
 * Adapts the project list to Qt's tree model interface and turns edits and drops made in a view
 * back into changes to the list. rebuild() copies the groups and their projects into a snapshot,
 * and index(), parent() and rowCount() answer from that copy alone. An index carries a pointer to
 * its group or project, and the parent row stored for that pointer tells which of the two it is.
 * setData() and dropMimeData() leave the snapshot as it is: they go through the undoable edits if
 * set, else straight to the list, whose signals then refresh the model.
 */
#include "ui/projects/project_list_model.h"

#include "ui/projects/list_edits.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace mirevale::ui {

using shell::ProjectList;
using store::Group;
using store::Project;

ProjectListModel::ProjectListModel(ProjectList &list, QObject *parent)
    : QAbstractItemModel(parent)
    , m_list(list)
{
    // The two signals differ in cost: a change of the list resets the model, a change of one item
    // repaints one row.
    connect(&m_list, &ProjectList::listChanged, this, &ProjectListModel::rebuild);
    connect(&m_list, &ProjectList::itemChanged, this, &ProjectListModel::itemChanged);
    rebuild();
}

// Takes the whole snapshot anew inside a model reset, which invalidates the indexes handed out
// before. With a group A holding p and q and a group B holding r, m_projects becomes {{p, q},
// {r}}, and m_parentRow has A and B at -1, p and q at 0, and r at 1.
void ProjectListModel::rebuild()
{
    beginResetModel();
    m_groups = m_list.groups();
    m_projects.clear();
    m_parentRow.clear();
    for (qsizetype row = 0; row < m_groups.size(); ++row) {
        Group *group = m_groups.at(row);
        m_parentRow.insert(group, -1);
        const QList<Project *> projects = m_list.projectsOfGroup(group);
        for (Project *project : projects)
            m_parentRow.insert(project, int(row));
        // Appended for an empty group too, so that a row number means the same group in m_projects
        // and in m_groups.
        m_projects.append(projects);
    }
    endResetModel();
}

void ProjectListModel::itemChanged(store::ManagedObject *item)
{
    // An item that is not in the snapshot gives an invalid index and is passed over.
    const QModelIndex index = indexForItem(item);
    if (index.isValid())
        Q_EMIT dataChanged(index, index);
}

// The inverse of itemForIndex(). The row is found by comparing pointers; null or an item outside
// the snapshot gives an invalid index.
QModelIndex ProjectListModel::indexForItem(const store::ManagedObject *item) const
{
    const auto it = m_parentRow.constFind(item);
    if (it == m_parentRow.cend())
        return {};
    // The stored -1 is what makes the cast to Group right here. Past this branch the value is a
    // group's row, so the item is a Project.
    if (it.value() < 0) {
        const qsizetype row = m_groups.indexOf(static_cast<const Group *>(item));
        return createIndex(int(row), 0, const_cast<store::ManagedObject *>(item));
    }
    const qsizetype row = m_projects.at(it.value()).indexOf(static_cast<const Project *>(item));
    return createIndex(int(row), 0, const_cast<store::ManagedObject *>(item));
}

store::ManagedObject *ProjectListModel::itemForIndex(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<store::ManagedObject *>(index.internalPointer()) : nullptr;
}

// The fallback 0 makes a pointer that is not in the snapshot count as no group, just as the
// fallback -1 in projectForIndex() makes it no project. Neither cast is made on an unknown item.
Group *ProjectListModel::groupForIndex(const QModelIndex &index) const
{
    store::ManagedObject *item = itemForIndex(index);
    return item && m_parentRow.value(item, 0) < 0 ? static_cast<Group *>(item) : nullptr;
}

Project *ProjectListModel::projectForIndex(const QModelIndex &index) const
{
    store::ManagedObject *item = itemForIndex(index);
    return item && m_parentRow.value(item, -1) >= 0 ? static_cast<Project *>(item) : nullptr;
}

QModelIndex ProjectListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid()) {
        if (row >= m_groups.size())
            return {};
        return createIndex(row, 0, m_groups.at(row));
    }
    // Only a group, stored as -1, has children. Its own row then picks the list of its projects.
    if (parent.internalPointer() && m_parentRow.value(itemForIndex(parent), 0) < 0) {
        const QList<Project *> &projects = m_projects.at(parent.row());
        if (row >= projects.size())
            return {};
        return createIndex(row, 0, projects.at(row));
    }
    return {};
}

// A project's stored value is the row of its group, so 2 gives the index of the third group.
// Groups and the invalid index come out as -1 and have no parent.
QModelIndex ProjectListModel::parent(const QModelIndex &child) const
{
    const int groupRow = m_parentRow.value(itemForIndex(child), -1);
    if (groupRow < 0)
        return {};
    return createIndex(groupRow, 0, m_groups.at(groupRow));
}

int ProjectListModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_groups.size());
    // The fallback 0 gives an unknown item no children, like a project.
    if (parent.column() != 0 || m_parentRow.value(itemForIndex(parent), 0) >= 0)
        return 0;
    return int(m_projects.at(parent.row()).size());
}

int ProjectListModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant ProjectListModel::data(const QModelIndex &index, int role) const
{
    if (Group *group = groupForIndex(index)) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return group->name();
        case Qt::AccessibleTextRole:
            return QStringLiteral("Group %1").arg(group->name());
        case IsGroupRole:
            return true;
        case UuidRole:
            return group->uuid();
        default:
            return {};
        }
    }
    if (Project *project = projectForIndex(index)) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return project->name();
        case Qt::CheckStateRole:
            return project->enabled() ? Qt::Checked : Qt::Unchecked;
        case Qt::ToolTipRole:
            return project->path();
        case Qt::AccessibleTextRole:
            return project->name();
        case Qt::AccessibleDescriptionRole:
            return QStringLiteral("%1, %2").arg(project->path(), project->enabled()
                                                                     ? QStringLiteral("enabled")
                                                                     : QStringLiteral("disabled"));
        case IsGroupRole:
            return false;
        case UuidRole:
            return project->uuid();
        default:
            return {};
        }
    }
    return {};
}

// No dataChanged is sent from here; it follows from the list's own signals. A check state set on a
// group is refused with false.
bool ProjectListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (m_edits && (role == Qt::EditRole || role == Qt::CheckStateRole)) {
        store::ManagedObject *item = itemForIndex(index);
        if (role == Qt::EditRole)
            return item && m_edits->rename(item, value.toString());
        Project *project = projectForIndex(index);
        // Only Qt::Checked, which is 2, enables. The values 0 and 1 (partly checked) both disable.
        return project && m_edits->setEnabled(project, value.toInt() == Qt::Checked);
    }
    if (role == Qt::EditRole) {
        if (Group *group = groupForIndex(index))
            return m_list.renameGroup(group, value.toString());
        if (Project *project = projectForIndex(index))
            return m_list.renameProject(project, value.toString());
    }
    if (role == Qt::CheckStateRole) {
        if (Project *project = projectForIndex(index))
            return m_list.setProjectEnabled(project, value.toInt() == Qt::Checked);
    }
    return false;
}

Qt::ItemFlags ProjectListModel::flags(const QModelIndex &index) const
{
    // The empty area below the rows takes drops too.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable |
                          Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    // Project rows alone get a check box, and the view need not ask them for children.
    if (projectForIndex(index))
        flags |= Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
    return flags;
}

QStringList ProjectListModel::mimeTypes() const
{
    // The URI list is accepted from outside only; mimeData() writes one of the first two formats.
    return {QLatin1String(GroupMimeType), QLatin1String(ProjectMimeType),
            QLatin1String(UriListMimeType)};
}

QMimeData *ProjectListModel::mimeData(const QModelIndexList &indexes) const
{
    // Only one item is dragged at a time.
    if (indexes.size() != 1)
        return nullptr;
    const ProjectList::DragData drag = ProjectList::dragItem(itemForIndex(indexes.first()));
    if (drag.type.isEmpty())
        return nullptr;
    // The caller takes over the new object. Only the uuid travels, as UTF-8, and dragData() reads
    // it back on the drop.
    auto *data = new QMimeData;
    data->setData(QLatin1String(drag.type == QLatin1String(ProjectList::GroupType)
                                    ? GroupMimeType
                                    : ProjectMimeType),
                  drag.uuid.toUtf8());
    return data;
}

Qt::DropActions ProjectListModel::supportedDropActions() const
{
    // File managers offer copies or links of the folders they drag.
    return Qt::MoveAction | Qt::CopyAction | Qt::LinkAction;
}

Qt::DropActions ProjectListModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

ProjectList::DragData ProjectListModel::dragData(const QMimeData *data)
{
    ProjectList::DragData drag;
    if (!data)
        return drag;
    // The format tells the type, so the data itself needs no more than the uuid.
    if (data->hasFormat(QLatin1String(GroupMimeType))) {
        drag.type = QLatin1String(ProjectList::GroupType);
        drag.uuid = QString::fromUtf8(data->data(QLatin1String(GroupMimeType)));
        return drag;
    }
    if (data->hasFormat(QLatin1String(ProjectMimeType))) {
        drag.type = QLatin1String(ProjectList::ProjectType);
        drag.uuid = QString::fromUtf8(data->data(QLatin1String(ProjectMimeType)));
    }
    // URLs that do not name a local file are skipped, so a drag of web links leaves the paths
    // empty.
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            drag.paths.append(url.toLocalFile());
    }
    return drag;
}

// At most one of the two pointers is set, as an item is either a group or a project. Both are null
// for a drop at the top level.
ProjectList::DropTarget ProjectListModel::proposedTarget(int row, const QModelIndex &parent) const
{
    return {groupForIndex(parent), projectForIndex(parent), row};
}

bool ProjectListModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                       const QModelIndex &parent) const
{
    return m_list.validateDrop(dragData(data), proposedTarget(row, parent)).has_value();
}

bool ProjectListModel::dropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                    const QModelIndex &parent)
{
    const ProjectList::DragData drag = dragData(data);
    // The same check as in canDropMimeData(), made again for the final position. The target it
    // returns, not the proposed one, is what gets carried out.
    const std::optional<ProjectList::DropTarget> target =
        m_list.validateDrop(drag, proposedTarget(row, parent));
    if (!target)
        return false;
    return m_edits ? m_edits->drop(drag, *target) : m_list.acceptDrop(drag, *target);
}

} // namespace mirevale::ui
