/*
 * Chooses colours by whether a palette's window colour is dark. For a light palette the requested
 * colours come back unchanged; for a dark one they are blended with its base or text colour, or
 * with white. Nothing is cached, so a changed palette takes effect at the next call.
 */
#include "ui/common/desktop_palette.h"

namespace mirevale::ui {

namespace {

// Blends each channel linearly: t = 0 gives a, t = 1 gives b. Alpha is not carried over, the
// result is opaque.
QColor mix(const QColor &a, const QColor &b, qreal t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

} // namespace

bool DesktopPalette::isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor DesktopPalette::grey(const QPalette &palette, qreal white)
{
    if (!isDark(palette))
        return QColor::fromRgbF(float(white), float(white), float(white));
    // 1.0 (lightest in the light palette) maps onto the base colour, darker greys towards
    // the text colour, so that the relative contrast is kept.
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    // White 0.5 gives t = 0.3; black stops at 0.6, short of the full text colour.
    return mix(base, text, (1.0 - white) * 0.6);
}

QColor DesktopPalette::recordBackground(const QPalette &palette, const QColor &color)
{
    if (!isDark(palette))
        return color;
    // Only a tint of the record's colour remains: white over a base channel of 30 gives about 80.
    return mix(palette.color(QPalette::Base), color, 0.22);
}

QColor DesktopPalette::recordText(const QPalette &palette, const QColor &color)
{
    if (!isDark(palette))
        return color;
    // Lightened to stay readable on the dark background: black becomes a grey of about 89.
    return mix(color, QColor(Qt::white), 0.35);
}

QString DesktopPalette::checkedButtonStyle()
{
    return QStringLiteral("QToolButton:checked { background: palette(highlight); "
                          "color: palette(highlighted-text); }");
}

QPalette DesktopPalette::dark()
{
    // Roles not set below keep the default palette's colours.
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(45, 45, 48));
    palette.setColor(QPalette::WindowText, QColor(225, 225, 225));
    palette.setColor(QPalette::Base, QColor(30, 30, 32));
    palette.setColor(QPalette::AlternateBase, QColor(40, 40, 43));
    palette.setColor(QPalette::Text, QColor(225, 225, 225));
    palette.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    palette.setColor(QPalette::Button, QColor(50, 50, 54));
    palette.setColor(QPalette::ButtonText, QColor(225, 225, 225));
    palette.setColor(QPalette::Highlight, QColor(42, 110, 180));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

} // namespace mirevale::ui
