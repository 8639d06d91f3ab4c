/*
 * Draws a file row as an image, a path and, where the model asks for it, an arrow and an output
 * path that can be edited in place. Painting, placing the editor and testing clicks all take the
 * output path's position from outputRect(), so they agree. A left click there leads through
 * editOutputPath() to the delegate's editor methods, and setModelData() passes the text back to
 * the model. The delegate keeps no row data; it reads the FileListModel roles each time.
 */
#include "ui/panes/files/file_cell_view.h"

#include "ui/panes/files/file_list_model.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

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
    // On a light base the text being edited is black, unlike the green that outputPathColor()
    // gives the drawn path.
    return FileCellView::isDark(palette) ? palette.color(QPalette::Text) : QColor(Qt::black);
}

bool FileCellView::isDark(const QPalette &palette)
{
    // Base is the colour behind the rows; DesktopPalette::isDark() reads Window instead, so the
    // two can disagree. Lightness runs from 0 to 255: 127 counts as dark, 128 as light.
    return palette.color(QPalette::Base).lightness() < 128;
}

QColor FileCellView::outputPathColor(const QPalette &palette, bool selected)
{
    // A selected row gets the lighter green in a light palette too.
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
        // A text channel of 0.9 over a base of 0.1 gives 0.5.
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

QRect FileCellView::outputRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The empty rectangle stands for "no output path": paint() skips that part, and no click can
    // fall inside it.
    if (!index.data(FileListModel::OutputShownRole).toBool())
        return {};
    const QRect row = option.rect;
    // These offsets must stay the same as in paint(), or the arrow and output path would no longer
    // follow the drawn path.
    const int textLeft = row.left() + 4 + ImageSize + 6;
    const int arrowLeft = textLeft + pathWidth(option, index.data().toString()) + Spacing;
    const int left = arrowLeft + ImageSize + 4;
    // The minimum keeps the rectangle from being empty when a long path uses up the row: a right
    // edge of 300 and a left of 280 leave 20, which is raised to 40.
    return QRect(left, row.top(), std::max(row.right() - left, 40), row.height());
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

    // The view uses the same painter for other rows, so the pen and font set here are undone at
    // the end.
    painter->save();
    const QString path = index.data().toString();
    const int textLeft = row.left() + 4 + ImageSize + 6;
    QColor textColor =
        selected ? opt.palette.color(QPalette::HighlightedText) : opt.palette.color(QPalette::Text);
    // This comes after the choice for selection, so an ignored row stays grey even when selected.
    if (index.data(FileListModel::IgnoredRole).toBool())
        textColor = ignoredColor(opt.palette);
    painter->setPen(textColor);
    painter->setFont(opt.font);
    const QRect textRect(textLeft, row.top(), row.right() - textLeft, row.height());
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                      opt.fontMetrics.elidedText(path, Qt::ElideMiddle, textRect.width()));

    const QRect output = outputRect(option, index);
    if (!output.isEmpty()) {
        const QIcon arrow = FileListModel::image(index.data(FileListModel::ArrowRole).toString());
        // The arrow goes into the gap that outputRect() leaves before its rectangle, ImageSize
        // plus 4 pixels wide.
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
    // Every row has the same height, as the view's uniform item sizes require.
    return QSize(option.rect.width(), RowHeight);
}

QWidget *FileCellView::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                    const QModelIndex &index) const
{
    // Without an editor the view does not enter its editing state, so rows with no output path
    // cannot be edited by key either.
    if (!index.data(FileListModel::OutputShownRole).toBool())
        return nullptr;
    return new OutputPathTextField(parent);
}

void FileCellView::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The cast holds because createEditor() makes no other kind of editor.
    static_cast<OutputPathTextField *>(editor)->setText(index.data(Qt::EditRole).toString());
}

void FileCellView::setModelData(QWidget *editor, QAbstractItemModel *model,
                                const QModelIndex &index) const
{
    model->setData(index, static_cast<OutputPathTextField *>(editor)->text(), Qt::EditRole);
}

void FileCellView::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    QRect rect = outputRect(option, index);
    // A rectangle with left 100, top 20 and height 22 becomes left 98, top 21 and height 20; the
    // right edge stays.
    rect.adjust(-2, 1, 0, -1);
    editor->setGeometry(rect);
}

FileTableView::FileTableView(QWidget *parent)
    : QListView(parent)
    , m_cell(new FileCellView(this))
{
    // A view does not take ownership of its delegate; m_cell is deleted because it is also the
    // view's child.
    setItemDelegate(m_cell);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Only the edit key starts editing by itself; mouse clicks are handled in mouseReleaseEvent().
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

bool FileTableView::editOutputPath(int row)
{
    // With no model the index is invalid, its data converts to false and nothing is edited.
    const QModelIndex index = model() ? model()->index(row, 0) : QModelIndex();
    if (!index.data(FileListModel::OutputShownRole).toBool())
        return false;
    setCurrentIndex(index);
    edit(index);
    // This form of edit() returns nothing, so the view's state tells whether an editor opened.
    return state() == QAbstractItemView::EditingState;
}

void FileTableView::mouseReleaseEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // The base class finishes its own click handling before an editor can open.
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !index.isValid())
        return;
    // Rebuilds the font and row rectangle that the delegate works with, so the click is tested
    // against the output path's place in the row.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    if (m_cell->outputRect(option, index).contains(event->position().toPoint()))
        editOutputPath(index.row());
}

void FileTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Opening is the pane's answer to doubleClicked; no editing starts here.
    const QModelIndex index = indexAt(event->position().toPoint());
    // The base handler, which would emit this signal, is not called, so it is emitted here.
    if (index.isValid())
        Q_EMIT doubleClicked(index);
}

} // namespace mirevale::ui
