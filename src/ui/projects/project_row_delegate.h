#pragma once

#include "ui/common/check_box_delegate.h"

namespace mirevale::ui {

// Group rows 22 points tall in a header style, project rows 44 points with the enabled check
// box before the name.
class ProjectRowDelegate : public CheckBoxDelegate {
    Q_OBJECT
public:
    static constexpr int GroupRowHeight = 22;
    static constexpr int ProjectRowHeight = 44;

    using CheckBoxDelegate::CheckBoxDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

} // namespace mirevale::ui
