/*
 * Fills the whole widget with one stored colour; setting a colour stores it and schedules a
 * repaint through update().
 */
#include "ui/common/color_view.h"

#include <QPainter>

namespace mirevale::ui {

ColorView::ColorView(QWidget *parent)
    : QWidget(parent)
{}

void ColorView::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

void ColorView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), m_backgroundColor);
}

} // namespace mirevale::ui
