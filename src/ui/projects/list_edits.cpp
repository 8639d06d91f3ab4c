#include "ui/projects/list_edits.h"

#include "store/group.h"
#include "store/project_record.h"

#include <QUndoCommand>

#include <optional>

namespace mirevale::ui {

using shell::ProjectList;
using store::Group;
using store::Project;

namespace {

// A new group's first rename (its name typed in place) belongs to the New Group command.
constexpr int NamingId = 1;

// Where a project sits: its group's uuid and its index there.
struct Place {
    QString group;
    int index = 0;
};

Place placeOf(const ProjectList &list, const Project *project)
{
    const Group *group = list.groupOfProject(project);
    return {group ? group->uuid() : QString(), int(list.projectsOfGroup(group).indexOf(project))};
}

int indexOf(const ProjectList &list, const Group *group)
{
    return int(list.groups().indexOf(group));
}

// The list moves as a drop does (insert, then remove the old entry): the drop index that
// leaves the item at `position`.
int dropIndex(int position, int current, bool sameList)
{
    return sameList && current >= 0 && position > current ? position + 1 : position;
}

bool putProject(ProjectList &list, const QString &uuid, const Place &place)
{
    Project *project = list.projectWithUuid(uuid);
    Group *target = list.groupWithUuid(place.group);
    if (!project || !target)
        return false;
    const Group *now = list.groupOfProject(project);
    const int current = int(list.projectsOfGroup(now).indexOf(project));
    return list.moveProject(uuid, target, dropIndex(place.index, current, now == target));
}

bool putGroup(ProjectList &list, const QString &uuid, int position)
{
    Group *group = list.groupWithUuid(uuid);
    if (!group)
        return false;
    return list.moveGroup(uuid, dropIndex(position, indexOf(list, group), true));
}

// An edit already done when it is pushed: the stack's first redo() does nothing. A command
// whose group or project is gone, or whose edit the store refused, leaves the stack.
class ListCommand : public QUndoCommand {
public:
    ListCommand(ProjectList &list, const QString &text)
        : QUndoCommand(text)
        , m_list(list)
    {}

    void redo() final
    {
        if (m_pushed) {
            m_pushed = false;
            return;
        }
        if (!apply())
            setObsolete(true);
    }
    void undo() final
    {
        if (!revert())
            setObsolete(true);
    }

protected:
    virtual bool apply() = 0;
    virtual bool revert() = 0;

    ProjectList &m_list;

private:
    bool m_pushed = true;
};

class RenameCommand : public ListCommand {
public:
    RenameCommand(ProjectList &list, bool group, const QString &uuid, const QString &from,
                  const QString &to)
        : ListCommand(list, QStringLiteral("Rename"))
        , m_group(group)
        , m_uuid(uuid)
        , m_from(from)
        , m_to(to)
    {}

    int id() const override { return NamingId; }
    bool renamesGroup(const QString &uuid) const { return m_group && m_uuid == uuid; }
    const QString &newName() const { return m_to; }

protected:
    bool apply() override { return name(m_to); }
    bool revert() override { return name(m_from); }

private:
    bool name(const QString &name)
    {
        if (m_group) {
            Group *group = m_list.groupWithUuid(m_uuid);
            return group && m_list.renameGroup(group, name);
        }
        Project *project = m_list.projectWithUuid(m_uuid);
        return project && m_list.renameProject(project, name);
    }

    bool m_group;
    QString m_uuid;
    QString m_from;
    QString m_to;
};

class EnableCommand : public ListCommand {
public:
    EnableCommand(ProjectList &list, const QString &uuid, bool enabled)
        : ListCommand(list, enabled ? QStringLiteral("Enable Project")
                                    : QStringLiteral("Disable Project"))
        , m_uuid(uuid)
        , m_enabled(enabled)
    {}

protected:
    bool apply() override { return set(m_enabled); }
    bool revert() override { return set(!m_enabled); }

private:
    bool set(bool enabled)
    {
        Project *project = m_list.projectWithUuid(m_uuid);
        return project && m_list.setProjectEnabled(project, enabled);
    }

    QString m_uuid;
    bool m_enabled;
};

class MoveProjectCommand : public ListCommand {
public:
    MoveProjectCommand(ProjectList &list, const QString &uuid, const Place &from, const Place &to)
        : ListCommand(list, QStringLiteral("Move Project"))
        , m_uuid(uuid)
        , m_from(from)
        , m_to(to)
    {}

protected:
    bool apply() override { return putProject(m_list, m_uuid, m_to); }
    bool revert() override { return putProject(m_list, m_uuid, m_from); }

private:
    QString m_uuid;
    Place m_from;
    Place m_to;
};

class MoveGroupCommand : public ListCommand {
public:
    MoveGroupCommand(ProjectList &list, const QString &uuid, int from, int to)
        : ListCommand(list, QStringLiteral("Move Group"))
        , m_uuid(uuid)
        , m_from(from)
        , m_to(to)
    {}

protected:
    bool apply() override { return putGroup(m_list, m_uuid, m_to); }
    bool revert() override { return putGroup(m_list, m_uuid, m_from); }

private:
    QString m_uuid;
    int m_from;
    int m_to;
};

class NewGroupCommand : public ListCommand {
public:
    NewGroupCommand(ProjectList &list, const ProjectList::GroupState &state, int index)
        : ListCommand(list, QStringLiteral("New Group"))
        , m_state(state)
        , m_index(index)
    {}

    int id() const override { return NamingId; }
    bool mergeWith(const QUndoCommand *other) override
    {
        const auto *rename = dynamic_cast<const RenameCommand *>(other);
        if (m_named || !rename || !rename->renamesGroup(m_state.uuid))
            return false;
        m_state.name = rename->newName();
        m_named = true;
        return true;
    }

protected:
    bool apply() override { return m_list.restoreGroup(m_state, m_index) != nullptr; }
    bool revert() override
    {
        // Projects put in it since came by edits of their own, undone before this one; a
        // group that still holds some is never removed with them.
        Group *group = m_list.groupWithUuid(m_state.uuid);
        if (!group || !m_list.projectsOfGroup(group).isEmpty())
            return false;
        m_state = ProjectList::stateOf(group);
        m_index = indexOf(m_list, group);
        return m_list.removeGroup(group);
    }

private:
    ProjectList::GroupState m_state;
    int m_index;
    bool m_named = false;
};

// Adding and removing a project are each other's undo; the group made for it goes and comes
// back with it.
class ProjectPresence {
public:
    ProjectPresence(ProjectList &list, Project *project, bool groupMade)
        : m_list(list)
        , m_state(ProjectList::stateOf(project))
        , m_place(placeOf(list, project))
    {
        if (groupMade) {
            const Group *group = list.groupOfProject(project);
            m_group = ProjectList::stateOf(group);
            m_groupIndex = indexOf(list, group);
        }
    }

    bool take()
    {
        Project *project = m_list.projectWithUuid(m_state.uuid);
        if (!project)
            return false;
        m_state = ProjectList::stateOf(project);
        m_place = placeOf(m_list, project);
        if (!m_list.removeProject(project))
            return false;
        if (m_group) {
            Group *group = m_list.groupWithUuid(m_group->uuid);
            if (group && m_list.projectsOfGroup(group).isEmpty()) {
                m_group = ProjectList::stateOf(group);
                m_groupIndex = indexOf(m_list, group);
                m_list.removeGroup(group);
            }
        }
        return true;
    }

    bool putBack()
    {
        if (m_group && !m_list.groupWithUuid(m_group->uuid) &&
            !m_list.restoreGroup(*m_group, m_groupIndex))
            return false;
        Group *group = m_list.groupWithUuid(m_place.group);
        return group && m_list.restoreProject(m_state, group, m_place.index);
    }

private:
    ProjectList &m_list;
    ProjectList::ProjectState m_state;
    Place m_place;
    std::optional<ProjectList::GroupState> m_group;
    int m_groupIndex = 0;
};

class AddProjectCommand : public ListCommand {
public:
    AddProjectCommand(ProjectList &list, Project *project, bool groupMade)
        : ListCommand(list, QStringLiteral("Add Project"))
        , m_presence(list, project, groupMade)
    {}

protected:
    bool apply() override { return m_presence.putBack(); }
    bool revert() override { return m_presence.take(); }

private:
    ProjectPresence m_presence;
};

class RemoveProjectCommand : public ListCommand {
public:
    RemoveProjectCommand(ProjectList &list, Project *project)
        : ListCommand(list, QStringLiteral("Remove Project"))
        , m_presence(list, project, false)
    {}

    bool firstApply() { return m_presence.take(); }

protected:
    bool apply() override { return m_presence.take(); }
    bool revert() override { return m_presence.putBack(); }

private:
    ProjectPresence m_presence;
};

class RemoveGroupCommand : public ListCommand {
public:
    RemoveGroupCommand(ProjectList &list, Group *group)
        : ListCommand(list, QStringLiteral("Remove Group"))
        , m_state(ProjectList::stateOf(group))
        , m_index(indexOf(list, group))
    {
        for (const Project *project : list.projectsOfGroup(group))
            m_projects.append(ProjectList::stateOf(project));
    }

    bool apply() override
    {
        Group *group = m_list.groupWithUuid(m_state.uuid);
        return group && m_list.removeGroup(group);
    }

protected:
    bool revert() override
    {
        Group *group = m_list.restoreGroup(m_state, m_index);
        if (!group)
            return false;
        for (qsizetype i = 0; i < m_projects.size(); ++i)
            m_list.restoreProject(m_projects.at(i), group, int(i));
        return true;
    }

private:
    ProjectList::GroupState m_state;
    int m_index;
    QList<ProjectList::ProjectState> m_projects;
};

} // namespace

ListEdits::ListEdits(ProjectList &list, QObject *parent)
    : QObject(parent)
    , m_list(list)
{}

bool ListEdits::rename(store::ManagedObject *item, const QString &name)
{
    if (auto *group = dynamic_cast<Group *>(item)) {
        const QString old = group->name();
        if (old == name)
            return true;
        if (!m_list.renameGroup(group, name))
            return false;
        m_stack.push(new RenameCommand(m_list, true, group->uuid(), old, name));
        return true;
    }
    auto *project = dynamic_cast<Project *>(item);
    if (!project)
        return false;
    const QString old = project->name();
    if (old == name)
        return true;
    if (!m_list.renameProject(project, name))
        return false;
    m_stack.push(new RenameCommand(m_list, false, project->uuid(), old, name));
    return true;
}

bool ListEdits::setEnabled(Project *project, bool enabled)
{
    if (!project)
        return false;
    if (project->enabled() == enabled)
        return true;
    if (!m_list.setProjectEnabled(project, enabled))
        return false;
    m_stack.push(new EnableCommand(m_list, project->uuid(), enabled));
    return true;
}

Group *ListEdits::addGroup()
{
    Group *group = m_list.addGroup();
    if (group)
        m_stack.push(
            new NewGroupCommand(m_list, ProjectList::stateOf(group), indexOf(m_list, group)));
    return group;
}

Project *ListEdits::addProject(const QString &folder, ProjectList::Selection selection)
{
    const qsizetype groups = m_list.groups().size();
    Project *project = m_list.addProject(folder, selection);
    if (project)
        m_stack.push(new AddProjectCommand(m_list, project, m_list.groups().size() > groups));
    return project;
}

bool ListEdits::remove(ProjectList::Selection selection)
{
    if (selection.project) {
        auto *command = new RemoveProjectCommand(m_list, selection.project);
        if (!command->firstApply()) {
            delete command;
            return false;
        }
        m_stack.push(command);
        return true;
    }
    if (selection.group) {
        auto *command = new RemoveGroupCommand(m_list, selection.group);
        if (!command->apply()) {
            delete command;
            return false;
        }
        m_stack.push(command);
        return true;
    }
    return m_list.removeSelection(selection);
}

bool ListEdits::drop(const ProjectList::DragData &drag, const ProjectList::DropTarget &target)
{
    if (drag.type == QLatin1String(ProjectList::GroupType)) {
        const Group *group = m_list.groupWithUuid(drag.uuid);
        const int from = indexOf(m_list, group);
        m_list.acceptDrop(drag, target);
        const int to = indexOf(m_list, group);
        if (group && from != to)
            m_stack.push(new MoveGroupCommand(m_list, drag.uuid, from, to));
        return true;
    }
    if (drag.type == QLatin1String(ProjectList::ProjectType)) {
        const Project *project = m_list.projectWithUuid(drag.uuid);
        const Place from = project ? placeOf(m_list, project) : Place{};
        m_list.acceptDrop(drag, target);
        const Place to = project ? placeOf(m_list, project) : Place{};
        if (project && (from.group != to.group || from.index != to.index))
            m_stack.push(new MoveProjectCommand(m_list, drag.uuid, from, to));
        return true;
    }
    const QString folder = ProjectList::droppedFolder(drag);
    if (folder.isEmpty())
        return true;
    const qsizetype groups = m_list.groups().size();
    Project *project =
        m_list.addProjectAtUrl(folder, target.group, target.group ? target.childIndex : 0);
    if (project)
        m_stack.push(new AddProjectCommand(m_list, project, m_list.groups().size() > groups));
    return true;
}

} // namespace mirevale::ui
