/*
 * Caches the store's groups and projects as ordered lists and carries out the edits on them. load
 * fills m_groups and m_projectsByGroup, and the lookups by uuid, name, path or group read those
 * caches rather than the store, so an edit has to change records and caches together. Edits then
 * save, and their signals go out only once the save has succeeded. m_models holds a second object
 * for a project, keyed by the record's uuid, which modelProject brings up to date from the record.
 * Adding a folder continues after the save on a pool thread, whose result is queued back. Drops
 * pass through validateDrop, then acceptDrop, which uses the move and add methods.
 */
#include "shell/project_list.h"

#include "model/settings.h"
#include "watch/project_watcher.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>

namespace mirevale::shell {

using store::Group;
using store::Project;

namespace {

int clampIndex(int index, qsizetype size)
{
    // The upper bound is the size itself, not the last index, because inserting there appends. In
    // a list of three, -1 becomes 0 and 9 becomes 3, so QList::insert never gets an index out of
    // range.
    return int(std::clamp<qsizetype>(index, 0, size));
}

// Insert at the drop index, then remove the old entry: one place further on when the new
// one went in before it.
template <class T>
QList<T *> insertThenRemove(QList<T *> list, T *item, int index)
{
    // Looked up before the insertion, while the item is in the list at most once. Moving A in
    // A,B,C to index 2 gives A,B,A,C; 2 lies past the old place 0, so entry 0 goes and B,A,C is
    // left. Moving C to 0 gives C,A,B,C; the old entry has shifted from 2 to 3, and C,A,B is left.
    const qsizetype old = list.indexOf(item);
    index = clampIndex(index, list.size());
    list.insert(index, item);
    // An item that was not in the list is simply inserted. When index equals old, the copy lands
    // just before the original and the original is removed, so the order stays as it was.
    if (old >= 0)
        list.removeAt(index <= old ? old + 1 : old);
    return list;
}

} // namespace

ProjectList::ProjectList(ContextProvider context, UserInterface *ui,
                         model::ProjectDelegate *delegate)
    : m_context(std::move(context))
    , m_ui(ui)
    , m_delegate(delegate)
    , m_refresher([](model::Project *project) {
        // The handle is taken before the task starts, so the pool thread never touches the
        // model::Project. That object belongs to m_models and may be erased before the task runs.
        const model::ProjectHandle handle = project->handle();
        QThreadPool::globalInstance()->start(
            [handle] { watch::ProjectWatcher::refreshProject(handle); });
    })
    , m_settingsWriter(&ProjectList::refreshAndWriteSettings)
    , m_guard(std::make_unique<QObject>())
{}

ProjectList::~ProjectList() = default;

SettingsEditor::Result ProjectList::refreshAndWriteSettings(const model::ProjectHandle &project)
{
    // Checked when the step runs, not when the project was added, since the folder can disappear
    // in between. The failure travels back as text in result.problem, and the settings editor is
    // not called.
    if (!project.isValid() || !QFileInfo(project.path()).isDir()) {
        SettingsEditor::Result result;
        result.problem = QStringLiteral("the folder %1 is gone").arg(project.path());
        return result;
    }
    return SettingsEditor::apply(project, &SettingsEditor::rescan);
}

namespace {

QString canonicalFolder(const QString &folder)
{
    // canonicalFilePath resolves symbolic links but returns an empty string for a path that does
    // not exist. The fallback only makes the path absolute and tidies it: a missing /a/b/../c
    // becomes /a/c.
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

QList<Project *> ProjectList::projectsAtPath(const QString &folder) const
{
    // Only the argument is made canonical; the records' paths are compared as they are. This
    // relies on addProjectAtUrl having stored the canonical form.
    const QString path = canonicalFolder(folder);
    QList<Project *> found;
    for (Project *project : projects()) {
        if (project->path() == path)
            found.append(project);
    }
    return found;
}

Project *ProjectList::projectAtPath(const QString &folder) const
{
    const QList<Project *> found = projectsAtPath(folder);
    return found.isEmpty() ? nullptr : found.first();
}

Group *ProjectList::groupNamed(const QString &name) const
{
    for (Group *group : m_groups) {
        if (group->name() == name)
            return group;
    }
    return nullptr;
}

bool ProjectList::save(store::StoreError *error)
{
    // A missing context is reported as an ordinary save failure, so callers need just one error
    // path. error may be null when the caller has no use for the reason.
    store::ManagedObjectContext *context = m_context();
    if (!context) {
        if (error)
            *error =
                store::StoreError{QLatin1String(store::StoreErrorDomain), store::StoreSaveFailed,
                                  QStringLiteral("The changes could not be saved."),
                                  QStringLiteral("No store is open.")};
        return false;
    }
    return context->save(error);
}

void ProjectList::load()
{
    // The caches are emptied before the context is asked for, so a list without a store shows
    // nothing from an earlier load. m_models is kept: a project that is loaded again keeps its
    // model::Project object and only has its attributes refreshed.
    m_groups.clear();
    m_projectsByGroup.clear();
    store::ManagedObjectContext *context = m_context();
    if (!context)
        return;
    m_groups = context->fetch<Group>(std::nullopt, {{QStringLiteral("order")}});
    for (Group *group : std::as_const(m_groups)) {
        QList<Project *> projects = group->projects();
        // Equal order values are settled by name, and the stable sort leaves records equal in both
        // as the group returned them.
        std::stable_sort(projects.begin(), projects.end(), [](Project *a, Project *b) {
            if (a->order() != b->order())
                return a->order() < b->order();
            return a->name() < b->name();
        });
        m_projectsByGroup.insert(group->uuid(), projects);
        for (Project *project : std::as_const(projects))
            modelProject(project);
    }
    Q_EMIT listChanged();
}

QList<Project *> ProjectList::projectsOfGroup(const Group *group) const
{
    return group ? m_projectsByGroup.value(group->uuid()) : QList<Project *>();
}

QList<Project *> ProjectList::projects() const
{
    // Walks m_groups instead of the hash, because a QHash has no dependable order and callers such
    // as projectsAtPath promise list order.
    QList<Project *> all;
    for (const Group *group : m_groups)
        all.append(m_projectsByGroup.value(group->uuid()));
    return all;
}

Group *ProjectList::groupWithUuid(const QString &uuid) const
{
    for (Group *group : m_groups) {
        if (group->uuid() == uuid)
            return group;
    }
    return nullptr;
}

Project *ProjectList::projectWithUuid(const QString &uuid) const
{
    for (auto it = m_projectsByGroup.cbegin(); it != m_projectsByGroup.cend(); ++it) {
        for (Project *project : it.value()) {
            if (project->uuid() == uuid)
                return project;
        }
    }
    return nullptr;
}

Group *ProjectList::groupOfProject(const Project *project) const
{
    // Searches the cached lists, not the record's own group relation, so a project already taken
    // out of its list gives nullptr.
    for (Group *group : m_groups) {
        if (m_projectsByGroup.value(group->uuid()).contains(project))
            return group;
    }
    return nullptr;
}

// Copies one way only, from record to model; a value changed on the model alone is overwritten at
// the next call for those attributes.
void ProjectList::syncModel(Project *record, model::Project &project)
{
    project.setUuid(record->uuid());
    project.setName(record->name());
    project.setEnabled(record->enabled());
    project.setOrder(record->order());
    project.setHideIgnored(record->hideIgnored());
    // Unchosen, the Files pane decides from what the root folder holds.
    if (record->hasShowSubdirs())
        project.setShowSubdirs(record->showSubdirs());
    // The bookmark stands for the folder, so bookmark and URL are set together, and only when the
    // folder differs from what the model already has.
    if (project.bookmark() != record->bookmark()) {
        project.setBookmark(record->bookmark());
        project.setUrl(record->path());
    }
}

model::Project *ProjectList::modelProject(Project *record)
{
    if (!record)
        return nullptr;
    // Looking up an unknown uuid creates an empty slot, which is filled just below. The map owns
    // the object through a pointer, so the address handed out stays the same while other projects
    // come and go.
    std::unique_ptr<model::Project> &slot = m_models[record->uuid()];
    if (!slot) {
        slot = std::make_unique<model::Project>();
        slot->setDelegate(m_delegate);
    }
    syncModel(record, *slot);
    return slot.get();
}

// Destroys the model objects, so pointers that modelProject returned for these records must no
// longer be used.
void ProjectList::forgetModels(const QList<Project *> &projects)
{
    for (Project *project : projects)
        m_models.erase(project->uuid());
}

void ProjectList::renumber(const QList<Project *> &projects)
{
    // Makes each order equal to the list position, from 0 up. Records already in the right place
    // are not written: when A,B,C becomes B,A,C, C keeps 2 and is left alone.
    for (qsizetype i = 0; i < projects.size(); ++i) {
        if (projects.at(i)->order() != int(i))
            projects.at(i)->setOrder(int(i));
    }
}

Group *ProjectList::addGroup(const QString &name)
{
    store::ManagedObjectContext *context = m_context();
    if (!context)
        return nullptr;
    auto *group = context->insertNewObject<Group>();
    group->setName(name);
    group->setOpen(true);
    group->setOrder(int(m_groups.size()));
    if (!save()) {
        // Left in the context it would be written by the next save of anything else.
        context->deleteObject(group);
        return nullptr;
    }
    m_groups.append(group);
    m_projectsByGroup.insert(group->uuid(), {});
    Q_EMIT listChanged();
    // Comes after listChanged, so listeners have already heard of the group when its name is to be
    // edited.
    m_ui->beginEditingName(group);
    return group;
}

Project *ProjectList::addProject(const QString &folder, Selection selection, AddDone done)
{
    // A selected group wins over a selected project; the project's group is looked up only when no
    // group is given.
    Group *group = selection.group;
    if (!group && selection.project)
        group = groupOfProject(selection.project);
    // Nothing selected: the group `add` uses, never a second one of that name.
    if (!group)
        group = groupNamed(QLatin1String(DefaultGroupName));
    // The size as index means the end of the list. Without a group the new one starts empty, so 0
    // is the end there too.
    const int index = group ? int(projectsOfGroup(group).size()) : 0;
    return addProjectAtUrl(folder, group, index, std::move(done));
}

Project *ProjectList::addProjectAtUrl(const QString &folder, Group *group, int index, AddDone done)
{
    // Needs exactly one endProgress in return: on the missing context, on the failed save, or in
    // the queued callback after the background step. A new early return has to call it as well.
    m_ui->beginProgress();
    store::ManagedObjectContext *context = m_context();
    if (!context) {
        qWarning().noquote() << "Error adding project :"
                             << "No store is open.";
        m_ui->endProgress();
        return nullptr;
    }
    const QString path = canonicalFolder(folder);

    // Remembers whether the group was made here, since the failure path must delete a new group
    // but only restore an existing one. This method always makes a new group for a null one;
    // looking for an existing "Projects" group is left to addProject.
    Group *madeGroup = nullptr;
    if (!group) {
        madeGroup = group = context->insertNewObject<Group>();
        group->setName(QLatin1String(DefaultGroupName));
        group->setOpen(true);
        group->setOrder(int(m_groups.size()));
        m_groups.append(group);
    }
    auto *project = context->insertNewObject<Project>();
    project->setName(QFileInfo(path).fileName());
    project->setBookmark(path.toUtf8());
    project->setGroup(group);

    // The list as it was, kept for the failure path.
    const QList<Project *> before = m_projectsByGroup.value(group->uuid());
    QList<Project *> list = before;
    list.insert(clampIndex(index, list.size()), project);
    // Numbered before the save, so the new project and its shifted neighbours are stored together.
    // Inserting at 0 before A and B gives the new one 0, A 1 and B 2.
    renumber(list);
    m_projectsByGroup.insert(group->uuid(), list);
    modelProject(project);

    store::StoreError error;
    if (!save(&error)) {
        qWarning().noquote() << "Error adding project :" << error.text();
        // Undo the attempt, so that a later save does not write it after all.
        m_models.erase(project->uuid());
        // Follows the erase above, which still needs the record to read its uuid.
        context->deleteObject(project);
        if (madeGroup) {
            m_groups.removeOne(madeGroup);
            m_projectsByGroup.remove(madeGroup->uuid());
            context->deleteObject(madeGroup);
        } else {
            // An existing group gets its old list back, and renumbering returns the neighbours to
            // their positions: A from 1 to 0 and B from 2 to 1 after a failed insertion at 0.
            m_projectsByGroup.insert(group->uuid(), before);
            renumber(before);
        }
        m_ui->endProgress();
        return nullptr;
    }

    Q_EMIT listChanged();
    m_ui->selectItem(project);
    const model::ProjectHandle handle = project->handle();
    // Raised here and lowered in the queued callback, both on the main thread, so a plain int is
    // enough.
    ++m_pending;
    QPointer<QObject> guard(m_guard.get());
    // The task gets its own copy, so a later setSettingsWriter does not affect a step already
    // under way.
    SettingsWriter writer = m_settingsWriter;
    QThreadPool::globalInstance()->start([this, guard, handle, writer, done = std::move(done)] {
        const SettingsEditor::Result result = writer(handle);
        // Queued on m_guard, so the callback runs on the thread that object lives on, where the
        // counter, the caches and the user interface may be used.
        QMetaObject::invokeMethod(
            guard.data(),
            [this, done, result, uuid = handle.uuid()] {
                --m_pending;
                m_ui->endProgress();
                // Called whatever the result says, including when result.problem is set, and even
                // if the project has been removed meanwhile.
                if (done)
                    done(result);
                // Looked up again by uuid, because the project may have been removed while the
                // writer ran; the earlier pointer would then be stale and no signal is due.
                if (Project *added = projectWithUuid(uuid))
                    Q_EMIT projectAdded(added);
            },
            Qt::QueuedConnection);
    });
    return project;
}

ProjectList::GroupState ProjectList::stateOf(const Group *group)
{
    return {group->uuid(), group->name(), group->open()};
}

ProjectList::ProjectState ProjectList::stateOf(const Project *project)
{
    // Neither the group nor the position is part of the state, so a caller that wants to undo a
    // removal has to keep both for restoreProject.
    ProjectState state{project->uuid(),       project->name(),        project->enabled(),
                       project->bookmark(),   project->hideIgnored(), std::nullopt,
                       project->previewPort()};
    // A choice never made stays absent, and restoreProject then skips the setter, so the record
    // does not come back with a choice it never had.
    if (project->hasShowSubdirs())
        state.showSubdirs = project->showSubdirs();
    return state;
}

Group *ProjectList::restoreGroup(const GroupState &state, int index)
{
    store::ManagedObjectContext *context = m_context();
    // A uuid that is still listed is refused, which keeps a repeated restore from making a second
    // group with the same key in m_projectsByGroup.
    if (!context || groupWithUuid(state.uuid))
        return nullptr;
    auto *group = context->insertNewObject<Group>();
    group->setUuid(state.uuid);
    group->setName(state.name);
    group->setOpen(state.open);
    // Works on a copy, so m_groups still holds the old order if the save fails and can be used to
    // number the groups back.
    QList<Group *> groups = m_groups;
    groups.insert(clampIndex(index, groups.size()), group);
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (groups.at(i)->order() != int(i))
            groups.at(i)->setOrder(int(i));
    }
    if (!save()) {
        context->deleteObject(group);
        for (qsizetype i = 0; i < m_groups.size(); ++i)
            m_groups.at(i)->setOrder(int(i));
        return nullptr;
    }
    m_groups = groups;
    // Starts with no projects; they are put back one by one with restoreProject, which needs the
    // group returned here.
    m_projectsByGroup.insert(group->uuid(), {});
    Q_EMIT listChanged();
    return group;
}

Project *ProjectList::restoreProject(const ProjectState &state, Group *group, int index)
{
    store::ManagedObjectContext *context = m_context();
    if (!context || !group || projectWithUuid(state.uuid))
        return nullptr;
    auto *project = context->insertNewObject<Project>();
    project->setUuid(state.uuid);
    project->setName(state.name);
    project->setEnabled(state.enabled);
    project->setBookmark(state.bookmark);
    project->setHideIgnored(state.hideIgnored);
    if (state.showSubdirs)
        project->setShowSubdirs(*state.showSubdirs);
    project->setPreviewPort(state.previewPort);
    project->setGroup(group);
    const QList<Project *> before = m_projectsByGroup.value(group->uuid());
    QList<Project *> list = before;
    list.insert(clampIndex(index, list.size()), project);
    renumber(list);
    m_projectsByGroup.insert(group->uuid(), list);
    if (!save()) {
        context->deleteObject(project);
        m_projectsByGroup.insert(group->uuid(), before);
        renumber(before);
        return nullptr;
    }
    // The model is made only after the save, so the failure path above has none to erase.
    modelProject(project);
    Q_EMIT listChanged();
    m_ui->selectItem(project);
    return project;
}

bool ProjectList::removeGroup(Group *group)
{
    store::ManagedObjectContext *context = m_context();
    if (!context || !group)
        return false;
    // Taken out of the cache but held here, because the windows to close and the models to erase
    // are found through this list afterwards.
    const QList<Project *> affected = m_projectsByGroup.take(group->uuid());
    m_groups.removeOne(group);
    // Windows close while the records and their models still exist.
    m_ui->closeProjectWindows(affected);
    context->deleteObject(group);
    store::StoreError error;
    if (!save(&error)) {
        qWarning().noquote() << "Error removing project :" << error.text();
        return false;
    }
    forgetModels(affected);
    Q_EMIT listChanged();
    return true;
}

bool ProjectList::removeProject(Project *project)
{
    store::ManagedObjectContext *context = m_context();
    if (!context || !project)
        return false;
    // The remaining projects keep their numbers. A gap such as 0 and 2 sorts the same, and the
    // next renumber of the group closes it.
    if (Group *group = groupOfProject(project)) {
        QList<Project *> list = m_projectsByGroup.value(group->uuid());
        list.removeOne(project);
        m_projectsByGroup.insert(group->uuid(), list);
    }
    m_ui->closeProjectWindows({project});
    // Copied before the deletion, because the model is erased by this key only after the save,
    // when the record should no longer be read.
    const QString uuid = project->uuid();
    context->deleteObject(project);
    store::StoreError error;
    if (!save(&error)) {
        qWarning().noquote() << "Error removing project :" << error.text();
        return false;
    }
    m_models.erase(uuid);
    Q_EMIT listChanged();
    return true;
}

bool ProjectList::removeSelection(Selection selection)
{
    // The project is tested first, so a selection that names both removes just the project, not
    // its whole group.
    if (selection.project)
        return removeProject(selection.project);
    if (selection.group)
        return removeGroup(selection.group);
    m_ui->beep();
    return false;
}

bool ProjectList::setProjectEnabled(Project *project, bool enabled)
{
    if (!project)
        return false;
    project->setEnabled(enabled);
    // Brings the model in line with the new flag and gives the refresher its argument. Disabling
    // starts no rescan.
    model::Project *model = modelProject(project);
    if (!save())
        return false;
    Q_EMIT itemChanged(project);
    if (enabled && m_refresher)
        m_refresher(model);
    return true;
}

bool ProjectList::renameGroup(Group *group, const QString &name)
{
    if (!group)
        return false;
    group->setName(name);
    if (!save())
        return false;
    Q_EMIT itemChanged(group);
    m_ui->selectItem(group);
    m_ui->updateProjectWindowTitles();
    return true;
}

bool ProjectList::renameProject(Project *project, const QString &name)
{
    if (!project)
        return false;
    project->setName(name);
    // Called for its effect, not its result: it copies the new name into the model before the
    // window titles are updated.
    modelProject(project);
    if (!save())
        return false;
    Q_EMIT itemChanged(project);
    m_ui->selectItem(project);
    m_ui->updateProjectWindowTitles();
    return true;
}

bool ProjectList::setGroupOpen(Group *group, bool open)
{
    if (!group)
        return false;
    group->setOpen(open);
    if (!save())
        return false;
    Q_EMIT itemChanged(group);
    return true;
}

bool ProjectList::moveGroup(const QString &uuid, int index)
{
    Group *group = groupWithUuid(uuid);
    if (!group)
        return true;
    m_groups = insertThenRemove(m_groups, group, index);
    for (qsizetype i = 0; i < m_groups.size(); ++i) {
        if (m_groups.at(i)->order() != int(i))
            m_groups.at(i)->setOrder(int(i));
    }
    if (!save())
        return false;
    Q_EMIT listChanged();
    return true;
}

bool ProjectList::moveProject(const QString &uuid, Group *target, int index)
{
    Project *project = projectWithUuid(uuid);
    if (!project || !target)
        return true;
    Group *source = groupOfProject(project);
    // Within one group the project is still in the list, so the drop index counts it and
    // insertThenRemove makes up for that. In another group the index can be used directly.
    if (source == target) {
        const QList<Project *> list =
            insertThenRemove(m_projectsByGroup.value(target->uuid()), project, index);
        renumber(list);
        m_projectsByGroup.insert(target->uuid(), list);
    } else {
        if (source) {
            QList<Project *> old = m_projectsByGroup.value(source->uuid());
            old.removeOne(project);
            // Closes the gap the project leaves: 0 and 2 become 0 and 1.
            renumber(old);
            m_projectsByGroup.insert(source->uuid(), old);
        }
        QList<Project *> list = m_projectsByGroup.value(target->uuid());
        list.insert(clampIndex(index, list.size()), project);
        renumber(list);
        m_projectsByGroup.insert(target->uuid(), list);
        // The stored relation has to follow the cached lists, because load rebuilds them from each
        // group's own projects.
        project->setGroup(target);
    }
    if (!save())
        return false;
    Q_EMIT listChanged();
    return true;
}

ProjectList::DragData ProjectList::dragItem(const store::ManagedObject *item)
{
    // The drag carries a uuid instead of a pointer, so the drop looks the item up again and does
    // nothing if it has gone. A null item matches neither cast and gives empty data.
    if (const auto *group = dynamic_cast<const Group *>(item))
        return {QLatin1String(GroupType), group->uuid(), {}};
    if (const auto *project = dynamic_cast<const Project *>(item))
        return {QLatin1String(ProjectType), project->uuid(), {}};
    return {};
}

std::optional<ProjectList::DropTarget> ProjectList::validateDrop(const DragData &drag,
                                                                 const DropTarget &proposed) const
{
    if (drag.type == QLatin1String(GroupType)) {
        if (proposed.project)
            return std::nullopt;
        // A group cannot go inside another, so the drop is turned into one at the top level, in
        // front of that group: C dropped on B in A,B,C gets index 1 and gives A,C,B.
        if (proposed.group)
            return DropTarget{nullptr, nullptr, int(m_groups.indexOf(proposed.group))};
        // Dropped on the list as a whole, the group goes to the end.
        if (proposed.childIndex == -1)
            return DropTarget{nullptr, nullptr, int(m_groups.size())};
        return proposed;
    }
    QStringList folders;
    for (const QString &path : drag.paths) {
        if (QFileInfo(path).isDir())
            folders.append(path);
    }
    // A drag from outside must hold exactly one folder. Plain files beside it are not counted: one
    // folder and two files pass, two folders do not. The list's own project drags skip this test.
    if (drag.type != QLatin1String(ProjectType) && folders.size() != 1)
        return std::nullopt;
    if (proposed.project)
        return std::nullopt;
    if (!proposed.group) {
        // The top level takes such a drop only while there are no groups; for a folder, acceptDrop
        // then has a group made for it.
        if (m_groups.isEmpty())
            return proposed;
        return std::nullopt;
    }
    // Dropped onto the group itself, the item becomes its first entry.
    if (proposed.childIndex == -1)
        return DropTarget{proposed.group, nullptr, 0};
    return proposed;
}

QString ProjectList::droppedFolder(const DragData &drag)
{
    QString folder;
    for (const QString &path : drag.paths) {
        if (QFileInfo(path).isDir())
            folder = path;
    }
    return folder;
}

bool ProjectList::acceptDrop(const DragData &drag, const DropTarget &target)
{
    if (drag.type == QLatin1String(GroupType)) {
        // The result of the move is not passed on; the drop counts as handled even when the save
        // fails.
        moveGroup(drag.uuid, target.childIndex);
        return true;
    }
    if (drag.type == QLatin1String(ProjectType)) {
        moveProject(drag.uuid, target.group, target.childIndex);
        return true;
    }
    const QString folder = droppedFolder(drag);
    if (folder.isEmpty())
        return true;
    // Without a group the folder goes into a newly made one, where 0 is the only position.
    const int index = target.group ? target.childIndex : 0;
    addProjectAtUrl(folder, target.group, index);
    return true;
}

} // namespace mirevale::shell
