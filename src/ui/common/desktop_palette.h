#pragma once

#include <QColor>
#include <QPalette>

namespace mirevale::ui {

// The fixed greys of the row drawing are those of a light palette; a dark palette gets
// shades derived from its own base colour instead.
class DesktopPalette {
public:
    static bool isDark(const QPalette &palette);
    // Calibrated white `white` (0 to 1) in a light palette; the matching shade of a dark one.
    static QColor grey(const QPalette &palette, qreal white);
    // A log record's colours, toned down to the palette's base colour when it is dark.
    static QColor recordBackground(const QPalette &palette, const QColor &color);
    static QColor recordText(const QPalette &palette, const QColor &color);
};

} // namespace mirevale::ui
