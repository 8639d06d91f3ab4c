#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace bench {

// Notes when a widget is painted.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget *widget) { widget->installEventFilter(this); }
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Returns once the widget has been painted again: at once (`repaint`), or when the event loop
// comes to it, as after a change (`update`).
enum class Paint { Now, Later };
inline void waitForPaint(QWidget *widget, Paint when)
{
    PaintWatch watch(widget);
    if (when == Paint::Now)
        widget->repaint();
    else
        widget->update();
    while (!watch.painted)
        QCoreApplication::processEvents();
}

} // namespace bench
