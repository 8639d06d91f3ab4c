#pragma once

#include <QColor>
#include <QWidget>

namespace mirevale::ui {

// A plain view that fills its bounds with its background colour.
class ColorView : public QWidget {
    Q_OBJECT
public:
    explicit ColorView(QWidget *parent = nullptr);

    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_backgroundColor = Qt::transparent;
};

} // namespace mirevale::ui
