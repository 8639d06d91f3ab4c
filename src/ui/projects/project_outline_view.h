#pragma once

#include <QTreeView>

namespace mirevale::ui {

class ProjectListModel;

// The main window's outline: the row drawing of project rows, one item dragged at a time,
// Enter to open, Delete to remove, F2 to rename in place.
class ProjectOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit ProjectOutlineView(QWidget *parent = nullptr);

    ProjectListModel *listModel() const;
    // Pushes the text of an open in-place editor into the list; true when none was open or
    // the edit went through.
    bool commitPendingEdit();

Q_SIGNALS:
    void openRequested(const QModelIndex &index);
    void removeRequested();

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &options,
                 const QModelIndex &index) const override;
    void keyPressEvent(QKeyEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
};

} // namespace mirevale::ui
