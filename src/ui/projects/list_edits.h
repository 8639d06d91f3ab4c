#pragma once

#include "shell/project_list.h"

#include <QObject>
#include <QUndoStack>

namespace mirevale::ui {

// The project list's edits made in the main window, each kept as a command on an undo stack:
// rename, move, enable or disable, new group, add and remove. The commands act on the list
// alone (no widget), find their group or project by uuid, and drop out of the stack when it is
// gone. Edits made by other routes (commands forwarded by the command line) are not on the
// stack; clear() forgets it then, so that no command works on a list it no longer knows.
class ListEdits : public QObject {
    Q_OBJECT
public:
    explicit ListEdits(shell::ProjectList &list, QObject *parent = nullptr);

    QUndoStack &stack() { return m_stack; }
    void clear() { m_stack.clear(); }

    // Each does the edit through the list and, when it went through, keeps it on the stack.
    bool rename(store::ManagedObject *item, const QString &name);
    bool setEnabled(store::Project *project, bool enabled);
    store::Group *addGroup();
    store::Project *addProject(const QString &folder, shell::ProjectList::Selection selection);
    bool remove(shell::ProjectList::Selection selection);
    // A validated drop: a move, or a folder added.
    bool drop(const shell::ProjectList::DragData &drag,
              const shell::ProjectList::DropTarget &target);

private:
    shell::ProjectList &m_list;
    QUndoStack m_stack;
};

} // namespace mirevale::ui
