#pragma once

#include <QColor>
#include <QPalette>
#include <QRect>

class QPainter;

namespace mirevale::ui {

// The drawing of a project row: when it is not selected, a vertical gradient from white 0.98
// at the top to 0.90 at the bottom and a 1-point line of white 0.80 along its bottom edge
// (the matching shades in a dark palette).
class TableRowView {
public:
    struct Colors {
        QColor top;
        QColor bottom;
        QColor line;
    };
    static Colors colors(const QPalette &palette);
    static void draw(QPainter &painter, const QRect &rect, const QPalette &palette, bool selected);
};

} // namespace mirevale::ui
