/*
 * Paints a log row from rectangles computed afresh on each call. paint() fetches the row from the
 * controller by index, asks geometry() for the areas and draws the message with the controller's
 * layout, while sizeHint() takes the height from that same controller. Measuring and drawing have
 * to keep using the same message width and line breaks, or the text would no longer fit its row.
 */
#include "ui/panes/logs/log_cell_view.h"

#include "ui/common/desktop_palette.h"
#include "ui/panes/logs/log_list_model.h"
#include "ui/panes/logs/logs_controller.h"
#include "ui/panes/logs/message_layout.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

namespace mirevale::ui {

QColor RoundedTextFieldCell::bezelColor()
{
    return QColor::fromRgbF(0.51f, 0.643f, 0.804f, 1.0f);
}

void RoundedTextFieldCell::draw(QPainter &painter, const QRect &rect, const QColor &fill,
                                const QColor &textColor, const QString &text, bool bezeled)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), 3, 3);
    painter.setClipPath(path);
    painter.fillRect(rect, fill);
    painter.setPen(textColor);
    painter.drawText(rect, Qt::AlignCenter, text);
    if (bezeled) {
        // The outline is centred on the path, so the clip would cut away its outer half.
        painter.setClipping(false);
        painter.setPen(QPen(bezelColor(), 2));
        painter.drawPath(path);
    }
    painter.restore();
}

LogCellView::LogCellView(LogsController &controller, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_controller(controller)
{}

// Places the badge from the left and the date from the right, and gives the path what remains. For
// a row at 0 that is 400 wide, with a badge text of 30 and a date of 80, the badge covers 5 to 46,
// the date starts at 399 - 5 - 84 = 310 and the path gets 310 - 8 - 54 = 248.
LogCellView::Geometry LogCellView::geometry(const LogRow &row, const QRect &rect,
                                            const QFontMetrics &title) const
{
    Geometry g;
    g.titleView = QRect(rect.left(), rect.top(), rect.width(), TitleHeight);
    const int badgeWidth = title.horizontalAdvance(row.processorString) + 12;
    g.txtOrigin = QRect(rect.left() + Margin, rect.top() + 4, badgeWidth, TitleHeight - 8);
    const int dateWidth = title.horizontalAdvance(row.dateText()) + 4;
    g.txtDate = QRect(rect.right() - Margin - dateWidth, rect.top(), dateWidth, TitleHeight);
    const int pathLeft = g.txtOrigin.right() + 8;
    // In a narrow row the badge and date can meet; the path then gets width 0 instead of a
    // negative one.
    g.txtPath =
        QRect(pathLeft, rect.top(), std::max(0, g.txtDate.left() - 8 - pathLeft), TitleHeight);
    // This width has to equal LogsController::messageWidth(), which the lines are wrapped to.
    g.txtMessage = QRect(rect.left() + Margin, rect.top() + MessageTop, rect.width() - 2 * Margin,
                         rect.height() - MessageTop);
    return g;
}

QSize LogCellView::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    return {m_controller.rowWidth(), m_controller.heightOfRow(index.row())};
}

void LogCellView::paint(QPainter *painter, const QStyleOptionViewItem &option,
                        const QModelIndex &index) const
{
    const LogRow *row = m_controller.row(index.row());
    if (!row)
        return;
    const QPalette &palette = option.palette;
    const QColor background = DesktopPalette::recordBackground(palette, row->backgroundColor);
    const QColor text = DesktopPalette::recordText(palette, row->textColor);
    QFont titleFont = option.font;
    titleFont.setPointSizeF(titleFont.pointSizeF() * 0.9);
    const QFontMetrics title(titleFont);
    const Geometry g = geometry(*row, option.rect, title);

    painter->save();
    painter->fillRect(option.rect, palette.base());
    painter->fillRect(g.titleView, background);
    painter->setFont(titleFont);

    QFont badgeFont = titleFont;
    badgeFont.setBold(true);
    painter->setFont(badgeFont);
    // The badge swaps the colours: it is filled with the record's text colour and lettered in the
    // palette's base colour.
    RoundedTextFieldCell::draw(*painter, g.txtOrigin, text, palette.color(QPalette::Base),
                               row->processorString, false);
    painter->setFont(titleFont);

    // The raised background style: the text over a light shadow one point below.
    const QColor shadow =
        DesktopPalette::isDark(palette) ? QColor(0, 0, 0, 90) : QColor(255, 255, 255, 160);
    const QString path = title.elidedText(row->path, Qt::ElideMiddle, g.txtPath.width());
    // The shadow goes first, so that the text proper lands on top of it.
    for (const auto &[pen, offset] : {std::pair{shadow, 1}, std::pair{text, 0}}) {
        painter->setPen(pen);
        painter->drawText(g.txtPath.translated(0, offset), Qt::AlignLeft | Qt::AlignVCenter, path);
        painter->drawText(g.txtDate.translated(0, offset), Qt::AlignRight | Qt::AlignVCenter,
                          row->dateText());
    }

    const MessageLayout &layout = m_controller.messageLayout();
    painter->setFont(layout.font());
    painter->setPen(palette.color(QPalette::Text));
    // drawText() with a point takes the baseline, so the first line starts one ascent below the
    // top of the message area.
    int y = g.txtMessage.top() + layout.ascent();
    for (const MessageLayout::Line &line :
         layout.lines(row->message, m_controller.messageWidth())) {
        painter->drawText(g.txtMessage.left(), y, row->message.mid(line.start, line.length));
        y += layout.lineHeight();
    }
    painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1),
                      DesktopPalette::grey(palette, 0.85));
    painter->restore();
}

} // namespace mirevale::ui
