#pragma once

#include "model/project.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStringList>

#include <functional>

namespace mirevale::ui {

// A list of project-relative paths showing their last components; rows are dragged out as
// their absolute paths. Drops are left to the owner's two functions (none: no drops).
class ImportListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Files dropped (absolute paths) above `row` (-1 after the last row), or onto it.
    using CanDrop = std::function<bool(const QStringList &paths, int row, bool ontoRow)>;
    using Drop = std::function<bool(const QStringList &paths, int row)>;

    ImportListModel(model::ProjectHandle project, QObject *parent = nullptr);

    void setPaths(const QStringList &paths);
    const QStringList &paths() const { return m_paths; }
    QString absolutePath(int row) const;
    void setDropHandlers(CanDrop canDrop, Drop drop);
    void setAcceptsDrops(bool accepts) { m_acceptsDrops = accepts; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

private:
    model::ProjectHandle m_project;
    QStringList m_paths;
    CanDrop m_canDrop;
    Drop m_drop;
    bool m_acceptsDrops = false;
};

// The list view of an inspector's import table.
// Drops land between rows; the middle of a row is refused rather than snapped to a gap, so
// that what the indicator shows is where the file goes.
class ImportTableView : public QListView {
    Q_OBJECT
public:
    explicit ImportTableView(QWidget *parent = nullptr);
    // Whether a drop at the viewport position falls on a row's middle.
    bool isOntoRowMiddle(const QPoint &position) const;

protected:
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};

} // namespace mirevale::ui
