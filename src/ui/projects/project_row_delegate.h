#pragma once

#include <QStyledItemDelegate>

namespace mirevale::ui {

// Group rows 22 points tall in a header style, project rows 44 points with the enabled check
// box before the name.
class ProjectRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int GroupRowHeight = 22;
    static constexpr int ProjectRowHeight = 44;

    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // In a dark palette the style's unchecked box barely differs from the row; it gets a
    // border in the text colour.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

} // namespace mirevale::ui
