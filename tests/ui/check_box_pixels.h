#pragma once

#include <QAbstractItemView>
#include <QColor>
#include <QImage>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <algorithm>

namespace mirevale::ui::testing {

// The lightest pixel of the left edge of the check box drawn in a view's row: how well an
// unchecked box shows against the row.
inline int lightestCheckBoxEdge(QAbstractItemView *view, const QModelIndex &index)
{
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.rect = view->visualRect(index);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box =
        view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
    const QImage image = view->viewport()->grab().toImage();
    int lightest = 0;
    for (int y = box.top() + 2; y < box.bottom() - 1; ++y)
        lightest = std::max(lightest, QColor(image.pixel(box.left(), y)).lightness());
    return lightest;
}

} // namespace mirevale::ui::testing
