#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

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
    // A style sheet that draws checked tool buttons in the palette's highlight: a style's
    // checked button can hardly be told from the others (or from the one the pointer rests
    // on) on a dark palette.
    static QString checkedButtonStyle();
    // A dark palette, as a dark desktop theme gives one: for the dark screenshots and tests.
    static QPalette dark();
};

} // namespace mirevale::ui
