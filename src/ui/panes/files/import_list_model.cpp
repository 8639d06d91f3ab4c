/*
 * Serves a list of project-relative paths to a view and controls where files may be dropped on it.
 * Paths become absolute only when rows are dragged out, and dropped files go to the owner's two
 * functions as paths. A drop changes no rows by itself: the list changes only through setPaths.
 * The view checks the pointer's position before Qt's own handling, so drops on the middle of a row
 * never reach the model through it.
 */
#include "ui/panes/files/import_list_model.h"

#include "ui/panes/files/file_drag.h"
#include "ui/panes/files/file_list_model.h"

#include "model/file_record.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include <algorithm>

namespace mirevale::ui {

ImportListModel::ImportListModel(model::ProjectHandle project, QObject *parent)
    : QAbstractListModel(parent)
    , m_project(std::move(project))
{}

void ImportListModel::setPaths(const QStringList &paths)
{
    beginResetModel();
    m_paths = paths;
    endResetModel();
}

QString ImportListModel::absolutePath(int row) const
{
    // A row out of range gives a null string rather than a path.
    return row >= 0 && row < m_paths.size() ? m_project.absolutePath(m_paths.at(row)) : QString();
}

void ImportListModel::setDropHandlers(CanDrop canDrop, Drop drop)
{
    // Without the first function every drop is refused; without the second a drop may be offered
    // but is refused on release.
    m_canDrop = std::move(canDrop);
    m_drop = std::move(drop);
}

int ImportListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_paths.size());
}

QVariant ImportListModel::data(const QModelIndex &index, int role) const
{
    if (index.row() < 0 || index.row() >= m_paths.size())
        return {};
    const QString &path = m_paths.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // With no slash lastIndexOf gives -1, so the whole path is kept: "css/base.less" shows
        // "base.less", and "base.less" shows itself.
        return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    case Qt::ToolTipRole:
        return path;
    case Qt::DecorationRole: {
        const std::optional<QString> type = model::File::fileTypeForPath(path);
        return FileListModel::image(FileListModel::imageNameForType(type.value_or(QString())));
    }
    default:
        return {};
    }
}

Qt::ItemFlags ImportListModel::flags(const QModelIndex &index) const
{
    // The invalid index stands for the list as a whole; enabling drops there is what opens the
    // gaps and the empty area.
    if (!index.isValid())
        return m_acceptsDrops ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    // Rows take no drops onto them; the view then offers the gaps between them.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList ImportListModel::mimeTypes() const
{
    return {FileDrag::mimeType()};
}

QMimeData *ImportListModel::mimeData(const QModelIndexList &indexes) const
{
    QStringList paths;
    for (int row : FileDrag::rows(indexes))
        paths.append(absolutePath(row));
    return FileDrag::mimeData(paths);
}

Qt::DropActions ImportListModel::supportedDragActions() const
{
    // The list reorders itself on a drop; the view must never remove dragged rows.
    return Qt::CopyAction;
}

Qt::DropActions ImportListModel::supportedDropActions() const
{
    // A move offered by another program would let it delete the file.
    return Qt::CopyAction;
}

bool ImportListModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                      const QModelIndex &parent) const
{
    if (!m_acceptsDrops || !m_canDrop || !data || !data->hasUrls())
        return false;
    // A valid parent means the drop is onto a row, while the row number alone names a gap.
    return m_canDrop(FileDrag::paths(data), row, parent.isValid());
}

bool ImportListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row,
                                   int column, const QModelIndex &parent)
{
    // The whole test is repeated, so the second function never gets files that the first refuses.
    if (!canDropMimeData(data, action, row, column, parent) || !m_drop)
        return false;
    return m_drop(FileDrag::paths(data), row);
}

ImportTableView::ImportTableView(QWidget *parent)
    : QListView(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Matches the model, which supports copying alone.
    setDefaultDropAction(Qt::CopyAction);
    setDropIndicatorShown(true);
    setDragDropOverwriteMode(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setIconSize(QSize(16, 16));
}

bool ImportTableView::isOntoRowMiddle(const QPoint &position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return false;
    // The same bands as the view's own drop indicator.
    const QRect rect = visualRect(index);
    // For a row 22 pixels high the margin is 4, so offsets 4 to 17 from its top are the middle and
    // the 4 pixels at either edge belong to the gaps.
    const int margin = std::clamp(qRound(qreal(rect.height()) / 5.5), 2, 12);
    return position.y() - rect.top() >= margin && rect.bottom() - position.y() >= margin;
}

void ImportTableView::dragMoveEvent(QDragMoveEvent *event)
{
    // The base class is skipped here, as it would pick a gap by itself. The repaint clears an
    // indicator line left by an earlier move.
    if (isOntoRowMiddle(event->position().toPoint())) {
        event->ignore();
        setDropIndicatorShown(false);
        viewport()->update();
        return;
    }
    setDropIndicatorShown(true);
    QListView::dragMoveEvent(event);
}

void ImportTableView::dropEvent(QDropEvent *event)
{
    // A refused move may have left the indicator off, so it is restored for the next drag even if
    // this drop is refused.
    setDropIndicatorShown(true);
    if (isOntoRowMiddle(event->position().toPoint())) {
        event->ignore();
        return;
    }
    QListView::dropEvent(event);
}

} // namespace mirevale::ui
