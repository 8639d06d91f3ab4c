/*
 * Gives the rows of the project list two looks, chosen by the model's IsGroupRole. sizeHint
 * replaces only the height of the base hint, and initStyleOption changes the font and text colour
 * after the base class has filled in the option.
 */
#include "ui/projects/project_row_delegate.h"

#include "ui/projects/project_list_model.h"

namespace mirevale::ui {

namespace {
bool isGroup(const QModelIndex &index)
{
    return index.data(ProjectListModel::IsGroupRole).toBool();
}
} // namespace

QSize ProjectRowDelegate::sizeHint(const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(isGroup(index) ? GroupRowHeight : ProjectRowHeight);
    return size;
}

void ProjectRowDelegate::initStyleOption(QStyleOptionViewItem *option,
                                         const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (isGroup(index)) {
        // A header: small bold text in a quieter colour.
        option->font.setBold(true);
        // Scales the size the base class put in: 10 points become 9 here and 11 in a project row.
        option->font.setPointSizeF(option->font.pointSizeF() * 0.9);
        option->palette.setColor(QPalette::Text, option->palette.color(QPalette::PlaceholderText));
    } else {
        option->font.setPointSizeF(option->font.pointSizeF() * 1.1);
    }
}

} // namespace mirevale::ui
