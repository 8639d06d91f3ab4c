#pragma once

#include <QAccessibleWidget>

class QTreeView;

namespace mirevale::ui {

// What a screen reader sees of the windows beyond Qt's defaults. A tree view whose class is
// registered here exposes its shown rows as items whose Toggle action flips their check box
// (Qt's own items toggle the selection instead); a window class registered here is a window,
// named by its title (a plain QWidget window is otherwise exposed as a filler).
namespace AccessibleViews {
void registerCheckableTree(const char *className);
void registerWindow(const char *className);
} // namespace AccessibleViews

// The tree view's interface: its children are the rows shown, top to bottom.
class AccessibleCheckableTree : public QAccessibleWidget {
public:
    explicit AccessibleCheckableTree(QTreeView *view);
    ~AccessibleCheckableTree() override;

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

    QTreeView *view() const;
    QList<QModelIndex> shownRows() const;
    QAccessibleInterface *rowInterface(const QModelIndex &index) const;

private:
    mutable QHash<QPersistentModelIndex, QAccessible::Id> m_rows;
};

} // namespace mirevale::ui
