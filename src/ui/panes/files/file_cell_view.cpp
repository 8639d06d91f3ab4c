/*
 * Draws the rows of the file list, edits the output path in place and decides what a mouse press
 * turns into. One calculation, outputRect, places the output path for painting, for the editor and
 * for the click test, so these three stay aligned. The view holds back a press on an unselected
 * row until the mouse either moves far enough to drag it or is released, which selects it. Editing
 * by mouse starts from the view's own handlers, which ask the delegate whether the point lies on
 * the output text.
 */
#include "ui/panes/files/file_cell_view.h"

#include "ui/panes/files/file_list_model.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <utility>

namespace mirevale::ui {

OutputPathTextField::OutputPathTextField(QWidget *parent)
    : QLineEdit(parent)
{
    setObjectName(QStringLiteral("txtOutputPath"));
    setAccessibleName(QStringLiteral("Output path"));
    setFrame(false);
    QPalette colors = palette();
    colors.setColor(QPalette::Text, editingColor(colors));
    setPalette(colors);
}

QColor OutputPathTextField::editingColor(const QPalette &palette)
{
    return FileCellView::isDark(palette) ? palette.color(QPalette::Text) : QColor(Qt::black);
}

bool FileCellView::isDark(const QPalette &palette)
{
    // Judged by the row background: a lightness from 0 to 127 counts as dark, 128 and above as
    // light.
    return palette.color(QPalette::Base).lightness() < 128;
}

QColor FileCellView::outputPathColor(const QPalette &palette, bool selected)
{
    if (selected || isDark(palette))
        return QColor::fromRgbF(0.5f, 0.8f, 0.5f, 1.0f);
    return QColor::fromRgbF(0.2f, 0.6f, 0.2f, 1.0f);
}

QColor FileCellView::ignoredColor(const QPalette &palette)
{
    if (isDark(palette)) {
        // Halfway between the text and the row, whatever the theme's disabled colour is.
        const QColor text = palette.color(QPalette::Text);
        const QColor base = palette.color(QPalette::Base);
        // White text on a black base gives 0.5 in each channel.
        return QColor::fromRgbF((text.redF() + base.redF()) / 2,
                                (text.greenF() + base.greenF()) / 2,
                                (text.blueF() + base.blueF()) / 2, 1.0f);
    }
    return QColor::fromRgbF(0.667f, 0.667f, 0.667f, 1.0f);
}

int FileCellView::pathWidth(const QStyleOptionViewItem &option, const QString &path) const
{
    return option.fontMetrics.horizontalAdvance(path);
}

// Adds up the same offsets paint uses. For a row from x = 0, 400 wide, with a path 100 wide: the
// text starts at 26, the arrow at 26 + 100 + 10 = 136 and the output path at 136 + 16 + 4 = 156.
// right() is 399, so the width is 243.
QRect FileCellView::outputRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.data(FileListModel::OutputShownRole).toBool())
        return {};
    const QRect row = option.rect;
    const int textLeft = row.left() + 4 + ImageSize + 6;
    const int arrowLeft = textLeft + pathWidth(option, index.data().toString()) + Spacing;
    const int left = arrowLeft + ImageSize + 4;
    // At least 40 pixels remain for the output path, even when a long path leaves less room; the
    // rectangle may then reach past the row's right edge.
    return QRect(left, row.top(), std::max(row.right() - left, 40), row.height());
}

QRect FileCellView::outputTextRect(const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    QRect rect = outputRect(option, index);
    if (rect.isEmpty())
        return rect;
    const QString target = index.data(FileListModel::OutputPathRole).toString();
    // A target 80 wide in a rectangle of 243 gives a clickable width of 84. A target too long for
    // the rectangle is cut to it, as its drawn text is elided.
    rect.setWidth(std::min(rect.width(), option.fontMetrics.horizontalAdvance(target) + 4));
    return rect;
}

void FileCellView::paint(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const bool selected = opt.state & QStyle::State_Selected;
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // The background and selection only; the row's parts are drawn below.
    opt.text.clear();
    opt.icon = QIcon();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const QRect row = option.rect;
    const int imageTop = row.top() + (row.height() - ImageSize) / 2;
    const QIcon image = FileListModel::image(index.data(FileListModel::ImageRole).toString());
    image.paint(painter, QRect(row.left() + 4, imageTop, ImageSize, ImageSize));

    painter->save();
    const QString path = index.data().toString();
    const int textLeft = row.left() + 4 + ImageSize + 6;
    QColor textColor =
        selected ? opt.palette.color(QPalette::HighlightedText) : opt.palette.color(QPalette::Text);
    // Tested after the selection, so an ignored row keeps its grey even while it is selected.
    if (index.data(FileListModel::IgnoredRole).toBool())
        textColor = ignoredColor(opt.palette);
    painter->setPen(textColor);
    painter->setFont(opt.font);
    const QRect textRect(textLeft, row.top(), row.right() - textLeft, row.height());
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                      opt.fontMetrics.elidedText(path, Qt::ElideMiddle, textRect.width()));

    // Measured with the option as the view passed it, since onOutputText also measures without
    // initStyleOption; changing one alone could move the drawn text away from its click area.
    const QRect output = outputRect(option, index);
    if (!output.isEmpty()) {
        const QIcon arrow = FileListModel::image(index.data(FileListModel::ArrowRole).toString());
        // Steps back from the output path by the image and its gap of 4, which is the arrowLeft of
        // outputRect: 156 - 16 - 4 = 136 in the example there.
        arrow.paint(painter, QRect(output.left() - ImageSize - 4, imageTop, ImageSize, ImageSize));
        painter->setPen(outputPathColor(opt.palette, selected));
        const QString target = index.data(FileListModel::OutputPathRole).toString();
        painter->drawText(output, Qt::AlignVCenter | Qt::AlignLeft,
                          opt.fontMetrics.elidedText(target, Qt::ElideMiddle, output.width()));
    }
    painter->restore();
}

QSize FileCellView::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), RowHeight);
}

QWidget *FileCellView::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                    const QModelIndex &index) const
{
    // Returning no editor keeps a row without an output path from being edited, even when the edit
    // key asks for it.
    if (!index.data(FileListModel::OutputShownRole).toBool())
        return nullptr;
    return new OutputPathTextField(parent);
}

void FileCellView::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The cast relies on createEditor making no other kind of editor; setModelData depends on this
    // too.
    static_cast<OutputPathTextField *>(editor)->setText(index.data(Qt::EditRole).toString());
}

void FileCellView::setModelData(QWidget *editor, QAbstractItemModel *model,
                                const QModelIndex &index) const
{
    // Leaving the field untouched must not pin the computed path as the user's own.
    const QString text = static_cast<OutputPathTextField *>(editor)->text();
    if (text != index.data(Qt::EditRole).toString())
        model->setData(index, text, Qt::EditRole);
}

void FileCellView::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    QRect rect = outputRect(option, index);
    // Starts 2 pixels further left than the drawn text and leaves one pixel free above and below,
    // so a row of 22 holds an editor of 20.
    rect.adjust(-2, 1, 0, -1);
    editor->setGeometry(rect);
}

FileTableView::FileTableView(QWidget *parent)
    : QListView(parent)
    , m_cell(new FileCellView(this))
{
    setItemDelegate(m_cell);
    // Holds because sizeHint gives each row the same RowHeight; rows of differing heights would
    // need this turned off.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Only the edit key starts an edit through the base class. Clicks are left out because the
    // mouse handlers below call editOutputPath themselves, and only for the output text.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

bool FileTableView::editOutputPath(int row)
{
    // Without a model the index is invalid and its data is empty, so the role test below also
    // covers that case.
    const QModelIndex index = model() ? model()->index(row, 0) : QModelIndex();
    if (!index.data(FileListModel::OutputShownRole).toBool())
        return false;
    setCurrentIndex(index);
    edit(index);
    // edit() returns nothing, so the view's state tells whether an editor really opened.
    return state() == QAbstractItemView::EditingState;
}

bool FileTableView::onOutputText(const QModelIndex &index, const QPoint &position) const
{
    if (!index.isValid())
        return false;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The rectangle must be set before measuring, as outputRect works from it. visualRect uses
    // viewport coordinates, the same as the mouse position.
    option.rect = visualRect(index);
    return m_cell->outputTextRect(option, index).contains(position);
}

void FileTableView::mousePressEvent(QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    m_pending = QPersistentModelIndex();
    m_afterDoubleClick = false;
    // Must be read before the base class handles the press, because that may change the selection.
    // The release uses it to tell a first click, which selects, from a click on a row already
    // selected, which may edit.
    m_pressedSelected = index.isValid() && selectionModel() && selectionModel()->isSelected(index);
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier &&
        index.isValid() && !m_pressedSelected && state() != EditingState) {
        // The base class does not see this press, so the selection stays as it is until the
        // release.
        m_pending = index;
        m_pressedAt = position;
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void FileTableView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pending.isValid()) {
        QListView::mouseMoveEvent(event);
        return;
    }
    // Small movements still count as a click. With a start distance of 10, moving 6 across and 3
    // down (9) does nothing yet, while 6 and 4 (10) starts the drag.
    if (!(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - m_pressedAt).manhattanLength() <
            QApplication::startDragDistance())
        return;
    const QModelIndex dragged = m_pending;
    // Cleared before the drag runs, so that a later release cannot select the dragged row. The
    // index is copied first because the drag data still needs it.
    m_pending = QPersistentModelIndex();
    QMimeData *data = model()->mimeData({dragged});
    if (!data)
        return;
    auto *drag = new QDrag(this);
    // The drag takes ownership of the data.
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void FileTableView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    if (m_pending.isValid()) {
        const QModelIndex pressed = m_pending;
        m_pending = QPersistentModelIndex();
        // Selects the row that was pressed, not the one now under the mouse. Releasing another
        // button drops the pending press without selecting.
        if (event->button() == Qt::LeftButton && selectionModel())
            selectionModel()->setCurrentIndex(pressed, QItemSelectionModel::ClearAndSelect);
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
    // Read and reset in one step, so the release that ends a double click is not taken for a
    // single click on the output text, and the next click starts afresh.
    const bool afterDoubleClick = std::exchange(m_afterDoubleClick, false);
    if (event->button() == Qt::LeftButton && m_pressedSelected && !afterDoubleClick &&
        state() != EditingState && onOutputText(index, position))
        editOutputPath(index.row());
}

void FileTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Opening is the pane's answer to doubleClicked; the output text is edited instead.
    m_pending = QPersistentModelIndex();
    // Qt sends one more release after this event; the flag is for that one.
    m_afterDoubleClick = true;
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return;
    if (onOutputText(index, position))
        editOutputPath(index.row());
    else
        Q_EMIT doubleClicked(index);
}

} // namespace mirevale::ui
