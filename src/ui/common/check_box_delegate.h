#pragma once

#include <QStyledItemDelegate>

namespace mirevale::ui {

// In a dark palette the style's unchecked box in an item view barely differs from the row; a
// view's check boxes get a border in the text colour there.
class CheckBoxDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};

} // namespace mirevale::ui
