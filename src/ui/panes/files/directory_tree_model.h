#pragma once

#include "model/settings.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

namespace mirevale::ui {

// One folder of the tree: its project-relative path ("" for the root folder).
struct DirectoryNode {
    QString path;
    DirectoryNode *parent = nullptr;
    int row = 0; // among its parent's children
    std::vector<std::unique_ptr<DirectoryNode>> children;
};

// The folders that hold file records, at any depth, under one top-level item for the root
// ("/"). Siblings come in the order they first occur in the path-sorted records.
class DirectoryTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int PathRole = Qt::UserRole + 1;

    using QAbstractItemModel::QAbstractItemModel;
    ~DirectoryTreeModel() override;

    struct Marks {
        QList<const DirectoryNode *> expand; // folders that were expanded before
        const DirectoryNode *select = nullptr;
    };
    // Builds a new tree from the records; the nodes whose paths are in `expanded` or equal
    // `selected` are marked.
    Marks rebuild(const model::FileMap &files, const QSet<QString> &expanded,
                  const QString &selected);

    // nullptr before the first rebuild.
    const DirectoryNode *rootNode() const { return m_root.get(); }
    const DirectoryNode *node(const QModelIndex &index) const;
    QModelIndex indexOf(const DirectoryNode *node) const;
    QModelIndex indexOfPath(const QString &path) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::unique_ptr<DirectoryNode> m_root;
    QHash<QString, DirectoryNode *> m_byPath;
};

} // namespace mirevale::ui
