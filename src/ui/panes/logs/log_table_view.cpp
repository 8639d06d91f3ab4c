/*
 * Shows a model's rows as a vertical list with a height per row, measuring a row when its real
 * height is needed and counting the rest at an estimate. The heights are kept as prefix sums, from
 * which painting, hit testing and cursor moves derive pixel positions. New rows, a new width or a
 * reset lead to invalidateRowHeights, which forgets the heights and then has layoutVisible measure
 * what is in view and adjust the scroll range. Scroll bar changes made by the layout run under
 * m_adjusting, so that they do not start another layout.
 */
#include "ui/panes/logs/log_table_view.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <limits>

namespace mirevale::ui {

void RowHeights::reset(int count, int height)
{
    m_heights.assign(size_t(std::max(0, count)), height);
    m_tree.assign(m_heights.size() + 1, 0);
    const size_t n = m_heights.size();
    // Builds the tree in one linear pass: each node is complete when reached and is added to its
    // parent. i & (~i + 1) is the lowest set bit, so node 6 covers rows 4 and 5 and passes its sum
    // to node 8.
    for (size_t i = 1; i <= n; ++i) {
        m_tree[i] += m_heights[i - 1];
        const size_t parent = i + (i & (~i + 1));
        if (parent <= n)
            m_tree[parent] += m_tree[i];
    }
}

void RowHeights::setHeight(int row, int height)
{
    // The row must exist. With 8 rows, a change of row 4 adds the difference to nodes 5, 6 and 8.
    const qint64 delta = height - m_heights[size_t(row)];
    if (delta == 0)
        return;
    m_heights[size_t(row)] = height;
    for (size_t i = size_t(row) + 1; i < m_tree.size(); i += i & (~i + 1))
        m_tree[i] += delta;
}

qint64 RowHeights::top(int row) const
{
    qint64 sum = 0;
    for (size_t i = size_t(std::clamp(row, 0, count())); i > 0; i -= i & (~i + 1))
        sum += m_tree[i];
    return sum;
}

int RowHeights::rowAt(qint64 y) const
{
    const size_t n = m_heights.size();
    if (n == 0 || y <= 0)
        return 0;
    size_t step = 1;
    while (step * 2 <= n)
        step *= 2;
    size_t pos = 0;
    // Takes each block whose sum still fits into y, so pos ends as the number of rows wholly above
    // y. With three rows of 40, y = 39 gives row 0 and y = 40 gives row 1; y = 120 takes all three
    // and is cut back to row 2.
    for (; step > 0; step /= 2) {
        if (pos + step <= n && m_tree[pos + step] <= y) {
            pos += step;
            y -= m_tree[pos];
        }
    }
    return int(std::min(pos, n - 1));
}

LogTableView::LogTableView(QWidget *parent)
    : QAbstractItemView(parent)
{
    setVerticalScrollMode(ScrollPerPixel);
    // A scroll bar that came and went would change the width and the heights with it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(NoSelection);
    setSelectionBehavior(SelectRows);
    verticalScrollBar()->setSingleStep(20);
}

int LogTableView::rows() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int LogTableView::estimate() const
{
    return m_estimate > 0 ? m_estimate : 40;
}

int LogTableView::rowHeight(int row) const
{
    if (row < 0 || row >= m_heights.count())
        return 0;
    if (!m_isMeasured[size_t(row)]) {
        m_isMeasured[size_t(row)] = true;
        ++m_measured;
        // At least 1, since rowAt passes over a row of height 0 unless it is the last.
        m_heights.setHeight(row, m_measure ? std::max(1, m_measure(row)) : estimate());
    }
    return m_heights.height(row);
}

void LogTableView::invalidateRowHeights(int estimate)
{
    m_estimate = estimate;
    // The row at the top stays there, as far into it as it can.
    const int top = m_heights.rowAt(verticalScrollBar()->value());
    // Taken from the old heights, before they are reset. With rows of 40 and a value of 100, the
    // top row is 2 and 20 pixels of it are hidden; if it then measures 15, the offset is held to
    // 14 and the row stays in view.
    const qint64 into = verticalScrollBar()->value() - m_heights.top(top);
    m_heights.reset(rows(), this->estimate());
    m_isMeasured.assign(size_t(m_heights.count()), false);
    m_measured = 0;
    if (m_heights.count() == 0) {
        updateScrollRange();
        viewport()->update();
        return;
    }
    const int height = rowHeight(top);
    // The bar clamps its value to its range, so the range must reflect the new heights before the
    // position is put back.
    updateScrollRange();
    m_adjusting = true;
    verticalScrollBar()->setValue(int(m_heights.top(top) + std::min<qint64>(into, height - 1)));
    m_adjusting = false;
    layoutVisible();
    viewport()->update();
}

void LogTableView::updateScrollRange()
{
    // Narrowing the range can move the value, which would call scrollContentsBy. The earlier flag
    // is restored, not cleared, so a caller that has set it keeps its guard.
    const bool adjusting = m_adjusting;
    m_adjusting = true;
    QScrollBar *bar = verticalScrollBar();
    const qint64 maximum = std::max<qint64>(0, m_heights.total() - viewport()->height());
    bar->setRange(0, int(std::min<qint64>(maximum, std::numeric_limits<int>::max())));
    bar->setPageStep(viewport()->height());
    m_adjusting = adjusting;
}

std::pair<int, int> LogTableView::visibleRows() const
{
    if (m_heights.count() == 0)
        return {0, -1};
    const qint64 top = verticalScrollBar()->value();
    const int first = m_heights.rowAt(top);
    const int last = m_heights.rowAt(top + std::max(0, viewport()->height() - 1));
    return {first, last};
}

void LogTableView::layoutVisible()
{
    if (m_heights.count() != rows())
        invalidateRowHeights(m_estimate);
    // Measuring rows changes where the ones below begin, so again until nothing new is
    // measured; at the bottom, the bottom stays in view.
    for (int pass = 0; pass < 16; ++pass) {
        const QScrollBar *bar = verticalScrollBar();
        // Read before measuring, which moves the maximum. A value of 0 does not count as the
        // bottom, so a list that fits its view stays at its top when it grows.
        const bool atBottom = bar->value() > 0 && bar->value() >= bar->maximum();
        const int before = m_measured;
        // In a view 100 high, rows estimated at 40 that turn out to be 20 are measured as 0 to 2,
        // then 3, then 4; the fourth pass finds nothing new and stops.
        const auto [first, last] = visibleRows();
        for (int row = first; row <= last; ++row)
            rowHeight(row);
        updateScrollRange();
        if (atBottom && bar->value() < bar->maximum()) {
            m_adjusting = true;
            verticalScrollBar()->setValue(bar->maximum());
            m_adjusting = false;
        }
        if (m_measured == before)
            break;
    }
}

void LogTableView::doItemsLayout()
{
    QAbstractItemView::doItemsLayout();
    if (m_heights.count() != rows())
        invalidateRowHeights(m_estimate);
    layoutVisible();
    viewport()->update();
}

void LogTableView::reset()
{
    QAbstractItemView::reset();
    m_heights.reset(0, estimate());
    m_isMeasured.clear();
    m_measured = 0;
    // The old offset means nothing for the new rows, and invalidateRowHeights would otherwise
    // carry it into the first row.
    m_adjusting = true;
    verticalScrollBar()->setValue(0);
    m_adjusting = false;
    invalidateRowHeights(m_estimate);
}

void LogTableView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    invalidateRowHeights(m_estimate);
}

void LogTableView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // The model still counts the rows at this point, so the heights are reset from the event loop,
    // after the removal.
    QMetaObject::invokeMethod(
        this, [this] { invalidateRowHeights(m_estimate); }, Qt::QueuedConnection);
}

int LogTableView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

QRect LogTableView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_heights.count())
        return {};
    const int height = rowHeight(index.row());
    const qint64 top = m_heights.top(index.row()) - verticalScrollBar()->value();
    return QRect(0, int(std::clamp<qint64>(top, -(1 << 30), 1 << 30)), viewport()->width(), height);
}

QModelIndex LogTableView::indexAt(const QPoint &point) const
{
    if (!model() || m_heights.count() == 0 || point.y() < 0 || point.x() < 0 ||
        point.x() >= viewport()->width())
        return {};
    const qint64 y = qint64(verticalScrollBar()->value()) + point.y();
    // rowAt answers with the last row for anything below the bottom, so the empty space there is
    // ruled out first.
    if (y >= m_heights.total())
        return {};
    return model()->index(m_heights.rowAt(y), 0, rootIndex());
}

void LogTableView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.row() >= m_heights.count())
        return;
    const int height = rowHeight(index.row());
    updateScrollRange();
    const qint64 top = m_heights.top(index.row());
    const qint64 shown = verticalScrollBar()->value();
    const int view = viewport()->height();
    qint64 value = shown;
    switch (hint) {
    case PositionAtTop:
        value = top;
        break;
    case PositionAtBottom:
        value = top + height - view;
        break;
    case PositionAtCenter:
        value = top + height / 2 - view / 2;
        break;
    case EnsureVisible:
        // A row below the view is brought up to the bottom edge: top 300, height 40 and a view of
        // 100 give 240. A height of 150 would give 350, past the row's own top, so 300 is used and
        // its beginning shows.
        if (top < shown)
            value = top;
        else if (top + height > shown + view)
            value = std::min(top, top + height - view);
        break;
    }
    verticalScrollBar()->setValue(
        int(std::clamp<qint64>(value, 0, verticalScrollBar()->maximum())));
}

QModelIndex LogTableView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int count = rows();
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    int row = current.isValid() ? current.row() : visibleRows().first;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        row = std::max(0, row - 1);
        break;
    case MoveDown:
    case MoveNext:
        // With no current row, the first move down lands on the top visible row itself, not the
        // one after it.
        row = current.isValid() ? std::min(count - 1, row + 1) : row;
        break;
    case MovePageUp:
        // A page is counted in pixels: from row 5 of rows 40 tall, a view of 100 leads from 200 to
        // 100, which is row 2.
        row = m_heights.rowAt(m_heights.top(row) - viewport()->height());
        break;
    case MovePageDown:
        row = m_heights.rowAt(m_heights.top(row) + viewport()->height());
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = count - 1;
        break;
    default:
        break;
    }
    return model()->index(row, 0, rootIndex());
}

void LogTableView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!model() || !selectionModel())
        return;
    const QRect shown = rect.normalized();
    const QModelIndex first = indexAt(QPoint(0, std::max(0, shown.top())));
    const QModelIndex last = indexAt(QPoint(0, std::min(viewport()->height() - 1, shown.bottom())));
    if (!first.isValid())
        return;
    const QModelIndex end = last.isValid() ? last : model()->index(rows() - 1, 0, rootIndex());
    selectionModel()->select(QItemSelection(first, end), command);
}

QRegion LogTableView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const auto [first, last] = visibleRows();
    for (const QItemSelectionRange &range : selection) {
        // Clipped to the visible rows, so a long selection does not measure rows out of view.
        const int top = std::max(range.top(), first);
        const int bottom = std::min(range.bottom(), last);
        for (int row = top; row <= bottom; ++row)
            region += visualRect(model()->index(row, 0, rootIndex()));
    }
    return region;
}

void LogTableView::updateGeometries()
{
    updateScrollRange();
    QAbstractItemView::updateGeometries();
}

void LogTableView::scrollContentsBy(int, int)
{
    if (m_adjusting)
        return;
    // Rows measured as they come into view move the ones below them: drawn again, not moved.
    layoutVisible();
    viewport()->update();
}

void LogTableView::resizeEvent(QResizeEvent *event)
{
    QAbstractItemView::resizeEvent(event);
    const int width = viewport()->width();
    // A change of height alone keeps the measured rows, since wrapping depends on the width.
    // m_width starts at -1, so the first resize notifies too.
    if (width != m_width) {
        m_width = width;
        if (m_didResize)
            m_didResize();
    }
    updateScrollRange();
    layoutVisible();
}

void LogTableView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    if (!model())
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QRect area = event->rect();
    const auto [first, last] = visibleRows();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        option.rect = visualRect(index);
        if (!option.rect.intersects(area))
            continue;
        // One option serves every row, so the previous row's state has to be cleared.
        option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (index == currentIndex() && hasFocus())
            option.state |= QStyle::State_HasFocus;
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

} // namespace mirevale::ui
