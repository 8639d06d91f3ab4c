/*
 * Paints the background of an unselected row from three greys derived from the palette, and leaves
 * a selected row or an empty rectangle untouched.
 */
#include "ui/projects/table_row_view.h"

#include "ui/common/desktop_palette.h"

#include <QLinearGradient>
#include <QPainter>

namespace mirevale::ui {

TableRowView::Colors TableRowView::colors(const QPalette &palette)
{
    return {DesktopPalette::grey(palette, 0.98), DesktopPalette::grey(palette, 0.90),
            DesktopPalette::grey(palette, 0.80)};
}

void TableRowView::draw(QPainter &painter, const QRect &rect, const QPalette &palette,
                        bool selected)
{
    // A selected row keeps the style's selection drawing.
    if (selected || rect.isEmpty())
        return;
    const Colors shades = colors(palette);
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, shades.top);
    gradient.setColorAt(1, shades.bottom);
    painter.fillRect(rect, gradient);
    // QRect::bottom() is top + height - 1, so a row 44 high at y 0 gets its line at y 43, over the
    // gradient.
    painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), shades.line);
}

} // namespace mirevale::ui
