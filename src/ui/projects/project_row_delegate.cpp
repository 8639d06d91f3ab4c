#include "ui/projects/project_row_delegate.h"

#include "ui/common/desktop_palette.h"
#include "ui/projects/project_list_model.h"

#include <QApplication>
#include <QPainter>

namespace mirevale::ui {

namespace {
bool isGroup(const QModelIndex &index)
{
    return index.data(ProjectListModel::IsGroupRole).toBool();
}
} // namespace

QSize ProjectRowDelegate::sizeHint(const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(isGroup(index) ? GroupRowHeight : ProjectRowHeight);
    return size;
}

void ProjectRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    if (isGroup(index) || !DesktopPalette::isDark(option.palette))
        return;
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    if (!(item.features & QStyleOptionViewItem::HasCheckIndicator))
        return;
    const QWidget *widget = option.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    const QRect box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &item, widget);
    QColor border = option.palette.color(QPalette::Text);
    border.setAlphaF(0.7f);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(border, 1.0));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 2.0, 2.0);
    painter->restore();
}

void ProjectRowDelegate::initStyleOption(QStyleOptionViewItem *option,
                                         const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (isGroup(index)) {
        // A header: small bold text in a quieter colour.
        option->font.setBold(true);
        option->font.setPointSizeF(option->font.pointSizeF() * 0.9);
        option->palette.setColor(QPalette::Text, option->palette.color(QPalette::PlaceholderText));
    } else {
        option->font.setPointSizeF(option->font.pointSizeF() * 1.1);
    }
}

} // namespace mirevale::ui
