/*
 * Sets up the tree for the project list and handles its keys, row backgrounds and drags. Opening
 * and removing are only signalled, so the receiver decides what happens; a rename goes through the
 * open editor into the model. A drag takes its data from the model, which also receives the drop
 * if it lands here.
 */
#include "ui/projects/project_outline_view.h"

#include "ui/common/accessible_views.h"
#include "ui/projects/project_list_model.h"
#include "ui/projects/project_row_delegate.h"
#include "ui/projects/table_row_view.h"

#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>

namespace mirevale::ui {

namespace {
// Before any instance exists: interfaces are cached while widgets are built.
[[maybe_unused]] const bool accessible =
    (AccessibleViews::registerCheckableTree(ProjectOutlineView::staticMetaObject.className()),
     true);
} // namespace

ProjectOutlineView::ProjectOutlineView(QWidget *parent)
    : QTreeView(parent)
{
    setHeaderHidden(true);
    // Group and project rows differ in height (22 and 44), so one row's height cannot stand for
    // the others.
    setUniformRowHeights(false);
    setItemDelegate(new ProjectRowDelegate(this));
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectRows);
    // Only the platform's edit key opens the name editor, so a click or double click does not.
    setEditTriggers(EditKeyPressed);
    setDragDropMode(DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setAnimated(false);
    setIndentation(14);
    setAccessibleName(QStringLiteral("Projects"));
}

ProjectListModel *ProjectOutlineView::listModel() const
{
    return qobject_cast<ProjectListModel *>(model());
}

bool ProjectOutlineView::commitPendingEdit()
{
    if (state() != EditingState)
        return true;
    QWidget *editor = indexWidget(currentIndex());
    if (!editor)
        return true;
    // Must come before closeEditor(): this writes the text through the model's setData(), and
    // closing then gives the editor up.
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

void ProjectOutlineView::drawRow(QPainter *painter, const QStyleOptionViewItem &options,
                                 const QModelIndex &index) const
{
    // The background goes first, so that the base class paints the content on top. It starts at x
    // 0 and spans the viewport, so the indentation is covered too.
    if (!index.data(ProjectListModel::IsGroupRole).toBool()) {
        const bool selected = selectionModel() && selectionModel()->isSelected(index);
        TableRowView::draw(*painter,
                           QRect(0, options.rect.top(), viewport()->width(), options.rect.height()),
                           options.palette, selected);
    }
    QTreeView::drawRow(painter, options, index);
}

void ProjectOutlineView::keyPressEvent(QKeyEvent *event)
{
    // While a name is edited, Enter and Delete must not open or remove the project, so the keys go
    // to the base class.
    if (state() != EditingState) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The index is invalid when there is no current row; receivers must expect that.
            Q_EMIT openRequested(currentIndex());
            return;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            Q_EMIT removeRequested();
            return;
        default:
            break;
        }
    }
    QTreeView::keyPressEvent(event);
}

void ProjectOutlineView::startDrag(Qt::DropActions)
{
    // The list moves the item itself; the view must not remove the dragged row afterwards.
    const QModelIndexList indexes = selectedIndexes();
    if (indexes.size() != 1 || !model())
        return;
    QMimeData *data = model()->mimeData(indexes);
    if (!data)
        return;
    auto *drag = new QDrag(this);
    // The drag object takes ownership of the data. exec() then returns only when the drag has
    // ended.
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

} // namespace mirevale::ui
