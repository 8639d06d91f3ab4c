/*
 * Gives Qt's accessibility layer its own interfaces for widget classes registered by name.
 * Registration installs a factory, which answers Qt's requests with a tree or window interface, or
 * with nullptr for other classes. The tree works out its shown rows afresh from the view on each
 * query, and hands out row interfaces cached by persistent index, so a row keeps its identity
 * while rows are inserted or moved around it. The rows read from and act on the view and model
 * directly.
 */
#include "ui/common/accessible_views.h"

#include <QAccessibleActionInterface>
#include <QSet>
#include <QTreeView>
#include <QWidget>

namespace mirevale::ui {

namespace {

// Built on the first call, so a name can be registered whatever the order of static
// initialisation.
QSet<QString> &checkableTrees()
{
    static QSet<QString> names;
    return names;
}

QSet<QString> &windows()
{
    static QSet<QString> names;
    return names;
}

class AccessibleWindow : public QAccessibleWidget {
public:
    explicit AccessibleWindow(QWidget *window)
        : QAccessibleWidget(window, QAccessible::Window)
    {}
    QString text(QAccessible::Text type) const override
    {
        // An accessible name set on the widget wins; the title only fills in for a missing one.
        if (type == QAccessible::Name && widget()->accessibleName().isEmpty())
            return widget()->windowTitle();
        return QAccessibleWidget::text(type);
    }
};

// One shown row of the tree.
class AccessibleRow : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    AccessibleRow(QTreeView *view, const QModelIndex &index)
        : m_view(view)
        , m_index(index)
    {}

    bool isValid() const override { return m_view && m_index.isValid(); }
    // A row is no QObject, so Qt can't find its interface through an object; the tree registers it
    // under an id instead.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }

    QString text(QAccessible::Text type) const override
    {
        if (!isValid())
            return {};
        switch (type) {
        case QAccessible::Name: {
            // The model may give a spoken name of its own; without one, the displayed text is
            // read.
            const QString name = m_index.data(Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : name;
        }
        case QAccessible::Description:
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect row = m_view->visualRect(m_index);
        // visualRect is in viewport coordinates while accessibility expects screen ones; only the
        // corner needs mapping, the size stays.
        return QRect(m_view->viewport()->mapToGlobal(row.topLeft()), row.size());
    }
    QAccessible::Role role() const override { return QAccessible::TreeItem; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const Qt::ItemFlags flags = m_index.flags();
        state.selectable = flags.testFlag(Qt::ItemIsSelectable);
        state.focusable = true;
        if (m_view->selectionModel()) {
            state.selected = m_view->selectionModel()->isSelected(m_index);
            state.focused = m_view->hasFocus() && m_view->currentIndex() == m_index;
        }
        if (flags.testFlag(Qt::ItemIsUserCheckable)) {
            state.checkable = true;
            state.checked = m_index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        }
        if (m_index.model()->hasChildren(m_index)) {
            state.expandable = true;
            state.expanded = m_view->isExpanded(m_index);
            state.collapsed = !state.expanded;
        }
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast to the action base matters: with two base classes its address differs from that
        // of the object, and the caller gets a bare void pointer.
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (!isValid())
            return names;
        if (m_index.flags().testFlag(Qt::ItemIsUserCheckable))
            names.append(toggleAction());
        // A row with children offers one of the two, after its present state, so the list has to
        // be asked for again once the row was expanded or collapsed.
        if (m_index.model()->hasChildren(m_index))
            names.append(m_view->isExpanded(m_index) ? QStringLiteral("Collapse")
                                                     : QStringLiteral("Expand"));
        names.append(setFocusAction());
        return names;
    }
    void doAction(const QString &name) override
    {
        if (!isValid())
            return;
        if (name == toggleAction() && m_index.flags().testFlag(Qt::ItemIsUserCheckable)) {
            // A partly checked box counts as unchecked, so toggling it checks it.
            const bool checked = m_index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            // The same path as a click on the box: the model's setData.
            const_cast<QAbstractItemModel *>(m_index.model())
                ->setData(m_index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        } else if (name == QLatin1String("Expand")) {
            m_view->expand(m_index);
        } else if (name == QLatin1String("Collapse")) {
            m_view->collapse(m_index);
        } else if (name == setFocusAction()) {
            m_view->setFocus(Qt::OtherFocusReason);
            m_view->setCurrentIndex(m_index);
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // Both members clear themselves, the pointer when the view is destroyed and the index when its
    // row is removed. isValid relies on this, since a screen reader can hold a row longer than
    // either lives.
    QPointer<QTreeView> m_view;
    QPersistentModelIndex m_index;
};

// Qt tries the object's own class name first and then those of its base classes, so a registered
// class covers its subclasses as well. Returning nullptr lets Qt go on looking.
QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (checkableTrees().contains(className)) {
        if (auto *tree = qobject_cast<QTreeView *>(object))
            return new AccessibleCheckableTree(tree);
    }
    if (windows().contains(className))
        return new AccessibleWindow(static_cast<QWidget *>(object));
    return nullptr;
}

void installFactory()
{
    // The initialiser of a static runs once, however many classes are registered.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

void AccessibleViews::registerCheckableTree(const char *className)
{
    installFactory();
    checkableTrees().insert(QString::fromLatin1(className));
}

void AccessibleViews::registerWindow(const char *className)
{
    installFactory();
    windows().insert(QString::fromLatin1(className));
}

AccessibleCheckableTree::AccessibleCheckableTree(QTreeView *view)
    : QAccessibleWidget(view, QAccessible::Tree)
{}

AccessibleCheckableTree::~AccessibleCheckableTree()
{
    // Registered interfaces belong to Qt's cache and would outlive the tree, so they are deleted
    // by id.
    for (const QAccessible::Id id : std::as_const(m_rows))
        QAccessible::deleteAccessibleInterface(id);
}

QTreeView *AccessibleCheckableTree::view() const
{
    return static_cast<QTreeView *>(widget());
}

QList<QModelIndex> AccessibleCheckableTree::shownRows() const
{
    QList<QModelIndex> rows;
    QAbstractItemModel *model = view()->model();
    if (!model)
        return rows;
    // indexBelow walks in display order, entering expanded rows and passing over the children of
    // collapsed ones. With group A open on P1 and P2 and group B closed, the result is A, P1, P2,
    // B. Rows scrolled out of sight are included.
    for (QModelIndex index = model->index(0, 0, view()->rootIndex()); index.isValid();
         index = view()->indexBelow(index))
        rows.append(index);
    return rows;
}

QAccessibleInterface *AccessibleCheckableTree::rowInterface(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    // Rows gone from the model leave interfaces that are no longer valid: let them go.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!it.key().isValid()) {
            QAccessible::deleteAccessibleInterface(it.value());
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    // Keyed on the first column, so that a hit on any cell of a row leads to the same interface.
    const QPersistentModelIndex key(index.siblingAtColumn(0));
    auto it = m_rows.constFind(key);
    if (it != m_rows.cend())
        return QAccessible::accessibleInterface(it.value());
    auto *row = new AccessibleRow(view(), key);
    // Registering hands the interface over to Qt's cache; only the id is kept, and later calls
    // look the interface up by it.
    m_rows.insert(key, QAccessible::registerAccessibleInterface(row));
    return row;
}

int AccessibleCheckableTree::childCount() const
{
    return int(shownRows().size());
}

QAccessibleInterface *AccessibleCheckableTree::child(int index) const
{
    // value() gives an invalid index when out of range, which rowInterface turns into nullptr:
    // with three rows, child(3) is nullptr.
    return rowInterface(shownRows().value(index));
}

int AccessibleCheckableTree::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child)
        return -1;
    const QList<QModelIndex> rows = shownRows();
    for (int i = 0; i < rows.size(); ++i) {
        // Only looks in the cache and creates nothing: a row that was never handed out can't be
        // the child asked about.
        const auto it = m_rows.constFind(QPersistentModelIndex(rows.at(i)));
        if (it != m_rows.cend() && QAccessible::accessibleInterface(it.value()) == child)
            return i;
    }
    return -1;
}

QAccessibleInterface *AccessibleCheckableTree::childAt(int x, int y) const
{
    const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
    // A point over empty space gives an invalid index, and so nullptr.
    return rowInterface(view()->indexAt(local));
}

QAccessibleInterface *AccessibleCheckableTree::focusChild() const
{
    return view()->hasFocus() ? rowInterface(view()->currentIndex()) : nullptr;
}

} // namespace mirevale::ui
