/*
 * Turns the keys of a path-sorted file map into a tree of folder nodes and serves it as a
 * one-column item model. rebuild() replaces the whole tree inside a model reset; parents own their
 * children, while m_byPath holds plain pointers for lookup by path. Each index carries its node's
 * pointer, so indexes and Marks from before a rebuild must not be used after it.
 */
#include "ui/panes/files/directory_tree_model.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>

namespace mirevale::ui {

DirectoryTreeModel::~DirectoryTreeModel() = default;

DirectoryTreeModel::Marks DirectoryTreeModel::rebuild(const model::FileMap &files,
                                                      const QSet<QString> &expanded,
                                                      const QString &selected)
{
    beginResetModel();
    Marks marks;
    m_byPath.clear();
    m_root = std::make_unique<DirectoryNode>();
    m_byPath.insert(QString(), m_root.get());
    // Runs once for each new node below the root. Nodes are made from the top down, so a parent
    // comes before its children in the expand list.
    const auto mark = [&](const DirectoryNode *node) {
        if (expanded.contains(node->path))
            marks.expand.append(node);
        if (!selected.isEmpty() && node->path == selected)
            marks.select = node;
    };

    // The map is sorted by path; consecutive records mostly share their folder.
    QString previous;
    bool first = true;
    for (auto it = files.keyBegin(); it != files.keyEnd(); ++it) {
        const QString &path = *it;
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        // A path with no slash, or only a leading one, lies directly in the root and adds no
        // folder.
        if (slash <= 0)
            continue;
        const QString folder = path.left(slash);
        // This only saves work: a folder that turns up again later is found through m_byPath.
        if (!first && folder == previous)
            continue;
        first = false;
        previous = folder;
        DirectoryNode *current = m_root.get();
        qsizetype from = 0;
        // For "a/b", the first round ends at 1 and makes "a"; the second starts at 2, finds no
        // slash, ends at 3 and makes "a/b". The start is then 4, past the size, and the loop
        // stops.
        while (from <= folder.size()) {
            qsizetype end = folder.indexOf(QLatin1Char('/'), from);
            if (end < 0)
                end = folder.size();
            const QString prefix = folder.left(end);
            DirectoryNode *child = m_byPath.value(prefix);
            if (!child) {
                auto made = std::make_unique<DirectoryNode>();
                made->path = prefix;
                made->parent = current;
                // Taken before the push_back, so the count equals the child's own position, which
                // indexOf() later uses as its row.
                made->row = int(current->children.size());
                child = made.get();
                current->children.push_back(std::move(made));
                m_byPath.insert(prefix, child);
                mark(child);
            }
            current = child;
            from = end + 1;
        }
    }
    // The root does not go through mark(), so it is added here, in front to keep parents first. It
    // is never marked as selected.
    if (expanded.contains(QString()))
        marks.expand.prepend(m_root.get());
    endResetModel();
    return marks;
}

const DirectoryNode *DirectoryTreeModel::node(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<const DirectoryNode *>(index.internalPointer()) : nullptr;
}

QModelIndex DirectoryTreeModel::indexOf(const DirectoryNode *node) const
{
    return node ? createIndex(node->row, 0, const_cast<DirectoryNode *>(node)) : QModelIndex();
}

QModelIndex DirectoryTreeModel::indexOfPath(const QString &path) const
{
    // An unknown path gives a null pointer here and so an invalid index.
    return indexOf(m_byPath.value(path));
}

QModelIndex DirectoryTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0 || !m_root)
        return {};
    if (!parent.isValid())
        return row == 0 ? indexOf(m_root.get()) : QModelIndex();
    const DirectoryNode *owner = node(parent);
    if (row >= int(owner->children.size()))
        return {};
    return indexOf(owner->children.at(size_t(row)).get());
}

QModelIndex DirectoryTreeModel::parent(const QModelIndex &child) const
{
    const DirectoryNode *item = node(child);
    // The root has no parent, which indexOf() turns into the invalid index that Qt expects for a
    // top-level item.
    return item ? indexOf(item->parent) : QModelIndex();
}

int DirectoryTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_root ? 1 : 0;
    if (parent.column() != 0)
        return 0;
    return int(node(parent)->children.size());
}

int DirectoryTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool DirectoryTreeModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant DirectoryTreeModel::data(const QModelIndex &index, int role) const
{
    const DirectoryNode *item = node(index);
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // "a/b" shows as "b"; in "a" no slash is found, so -1 + 1 gives 0 and the whole name is
        // kept.
        return item->parent ? item->path.mid(item->path.lastIndexOf(QLatin1Char('/')) + 1)
                            : QStringLiteral("/");
    case Qt::DecorationRole:
        return QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    case PathRole:
        return item->path;
    default:
        return {};
    }
}

} // namespace mirevale::ui
