#pragma once

#include <QAbstractItemView>

#include <functional>
#include <vector>

namespace mirevale::ui {

// The heights of a list's rows as prefix sums (a Fenwick tree): a row's top, the row at a
// height and a row's change of height each take a few steps, whatever the number of rows.
class RowHeights {
public:
    // Every row `height` tall.
    void reset(int count, int height);
    int count() const { return int(m_heights.size()); }
    int height(int row) const { return m_heights[size_t(row)]; }
    void setHeight(int row, int height);
    // The sum of the heights of the rows above `row`.
    qint64 top(int row) const;
    qint64 total() const { return top(count()); }
    // The row that covers `y` (the last one below the bottom, 0 above the top).
    int rowAt(qint64 y) const;

private:
    std::vector<int> m_heights;
    std::vector<qint64> m_tree; // 1-based
};

// The list of log rows. Only the rows that come into view (or that are asked for) are
// measured; the others count as the estimated height, so that showing, scrolling and a change
// of width never measure every row. A change of width re-measures the rows in view at once
// (no delayed layout, no animation); the row at the top stays there.
class LogTableView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit LogTableView(QWidget *parent = nullptr);

    // How tall a row is at the current width; asked once per row and width.
    void setRowMeasure(std::function<int(int row)> measure) { m_measure = std::move(measure); }
    void setColumnDidResize(std::function<void()> handler) { m_didResize = std::move(handler); }

    // The row's height, measured when first asked for.
    int rowHeight(int row) const;
    // Forgets every measured height (the rows count as `estimate` tall until measured again).
    void invalidateRowHeights(int estimate);
    int measuredRowCount() const { return m_measured; }

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void doItemsLayout() override;
    void reset() override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int rows() const;
    int estimate() const;
    // Measures the rows in view, and keeps the bottom in view when it was.
    void layoutVisible();
    void updateScrollRange();
    // Rows [first, last] that meet the viewport; first > last when none.
    std::pair<int, int> visibleRows() const;

    std::function<int(int)> m_measure;
    std::function<void()> m_didResize;
    mutable RowHeights m_heights;
    mutable std::vector<bool> m_isMeasured;
    mutable int m_measured = 0;
    int m_estimate = -1;
    int m_width = -1;
    bool m_relayoutPending = true;
    bool m_adjusting = false;
};

} // namespace mirevale::ui
