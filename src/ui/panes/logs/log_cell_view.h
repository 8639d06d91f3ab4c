#pragma once

#include <QRect>
#include <QStyledItemDelegate>

namespace mirevale::ui {

class LogsController;
struct LogRow;

// Draws one log row: the title strip (`titleView`) in the record's background colour with
// the processor badge (`txtOrigin`), the path (`txtPath`) and the date (`txtDate`) in its
// text colour, and below it the wrapped message (`txtMessage`) in the fixed-pitch font.
class LogCellView : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int TitleHeight = 24;
    static constexpr int MessageTop = 28;
    static constexpr int Margin = 5;

    struct Geometry {
        QRect titleView;
        QRect txtOrigin;
        QRect txtPath;
        QRect txtDate;
        QRect txtMessage;
    };

    explicit LogCellView(LogsController &controller, QObject *parent = nullptr);

    Geometry geometry(const LogRow &row, const QRect &rect, const QFontMetrics &title) const;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    LogsController &m_controller;
};

// The badge drawing of a text field: clipped to a rounded rectangle of radius 3, and, when
// bezeled, outlined 2 points wide in (0.51, 0.643, 0.804).
class RoundedTextFieldCell {
public:
    static QColor bezelColor();
    static void draw(QPainter &painter, const QRect &rect, const QColor &fill,
                     const QColor &textColor, const QString &text, bool bezeled);
};

} // namespace mirevale::ui
