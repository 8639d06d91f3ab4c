/*
 * Lets the style paint the whole item and then, in a dark palette, outlines its check box on top.
 */
#include "ui/common/check_box_delegate.h"

#include "ui/common/desktop_palette.h"

#include <QApplication>
#include <QPainter>

namespace mirevale::ui {

void CheckBoxDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    if (!DesktopPalette::isDark(option.palette))
        return;
    QStyleOptionViewItem item = option;
    // The option arrives without the index's data; this fills in the features and contents that
    // the test and the box's position below depend on.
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
    // The half-pixel inset keeps the one-pixel line inside the box: from x 10 with width 16 it
    // runs from 10.5 to 25.5.
    painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 2.0, 2.0);
    painter->restore();
}

} // namespace mirevale::ui
