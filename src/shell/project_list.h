#pragma once

#include "model/project.h"
#include "shell/settings_editor.h"
#include "shell/user_interface.h"
#include "store/group.h"
#include "store/managed_object_context.h"
#include "store/project_record.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace mirevale::shell {

// The ordered groups and projects of the main window, and every edit of them. Each edit
// saves the store at once. Main thread only; windows follow its signals and answer its
// questions through UserInterface.
class ProjectList : public QObject {
    Q_OBJECT
public:
    using ContextProvider = std::function<store::ManagedObjectContext *()>;
    // Rescans a project's files in the background (after it is enabled).
    using Refresher = std::function<void(model::Project *project)>;
    // The background step after a project is added: rescan and write its settings file.
    using SettingsWriter = std::function<SettingsEditor::Result(const model::ProjectHandle &)>;
    // Called on the main thread when that step is done, with its result.
    using AddDone = std::function<void(const SettingsEditor::Result &)>;

    static constexpr char NewGroupName[] = "New group";
    static constexpr char DefaultGroupName[] = "Projects";
    // Pasteboard types of the list's own drags.
    static constexpr char GroupType[] = "Group";
    static constexpr char ProjectType[] = "Project";

    // `context` is asked at each use; without a context the list stays empty and every edit
    // fails. `delegate` becomes the delegate of every project.
    ProjectList(ContextProvider context, UserInterface *ui, model::ProjectDelegate *delegate);
    ~ProjectList() override;

    // Groups by `order`; each group's projects by `order`, then `name`.
    void load();

    const QList<store::Group *> &groups() const { return m_groups; }
    // Group uuid to its ordered projects.
    const QHash<QString, QList<store::Project *>> &projectsByGroup() const
    {
        return m_projectsByGroup;
    }
    QList<store::Project *> projectsOfGroup(const store::Group *group) const;
    // Every project, group by group in list order.
    QList<store::Project *> projects() const;
    store::Group *groupWithUuid(const QString &uuid) const;
    store::Project *projectWithUuid(const QString &uuid) const;
    // The group a project is listed under.
    store::Group *groupOfProject(const store::Project *project) const;

    // The in-memory project beside a record: its folder, delegate and view state. Made on
    // first use, kept while the record is listed; its stored attributes follow the record.
    model::Project *modelProject(store::Project *record);

    // A new group at the end of the list, open; nullptr when the save failed (the group is
    // then dropped again).
    store::Group *addGroup(const QString &name = QLatin1String(NewGroupName));

    // Where the list's add command puts a project: the selected group, the selected
    // project's group, or none (a new group "Projects"); always at the end.
    struct Selection {
        store::Group *group = nullptr;
        store::Project *project = nullptr;
    };
    store::Project *addProject(const QString &folder, Selection selection, AddDone done = {});
    // Registers a folder (stored canonically) at `index` of `group`, or of a new group
    // "Projects" when `group` is nullptr. After the save, rescans and writes the settings
    // file in the background and then calls `done` on the main thread. nullptr when the save
    // failed: "Error adding project : %@" is logged and nothing of the attempt remains.
    store::Project *addProjectAtUrl(const QString &folder, store::Group *group, int index,
                                    AddDone done = {});

    // The listed project whose folder is `folder` (compared canonically), or nullptr. An
    // older store may list one folder twice: projectsAtPath gives them all, in list order.
    store::Project *projectAtPath(const QString &folder) const;
    QList<store::Project *> projectsAtPath(const QString &folder) const;
    // The first group of that name in list order, or nullptr.
    store::Group *groupNamed(const QString &name) const;

    // Remove, then save; "Error removing project : %@" is logged when the save fails.
    bool removeGroup(store::Group *group);
    bool removeProject(store::Project *project);
    // The list's remove command on the selection; beeps when there is none.
    bool removeSelection(Selection selection);

    // Each saves; the follow-up (rescan, reselection, window titles) only after a good save.
    bool setProjectEnabled(store::Project *project, bool enabled);
    bool renameGroup(store::Group *group, const QString &name);
    bool renameProject(store::Project *project, const QString &name);
    bool setGroupOpen(store::Group *group, bool open);

    // What a removed group or project was, to put it back as it was (undo): same uuid, name,
    // folder and choices. The folder and its settings file are never touched either way.
    struct GroupState {
        QString uuid;
        QString name;
        bool open = true;
    };
    struct ProjectState {
        QString uuid;
        QString name;
        bool enabled = true;
        QByteArray bookmark;
        bool hideIgnored = false;
        std::optional<bool> showSubdirs; // absent: never chosen
        int previewPort = 0;
    };
    static GroupState stateOf(const store::Group *group);
    static ProjectState stateOf(const store::Project *project);
    // Puts a group back at `index` of the list, empty; nullptr when the save failed.
    store::Group *restoreGroup(const GroupState &state, int index);
    // Puts a project back at `index` of `group` and watches it again, without the rescan and
    // write of an added project; nullptr when the save failed.
    store::Project *restoreProject(const ProjectState &state, store::Group *group, int index);

    // Moves as a drop does: insert at `index`, then remove from the old place. An unknown
    // uuid does nothing (and is no failure).
    bool moveGroup(const QString &uuid, int index);
    bool moveProject(const QString &uuid, store::Group *target, int index);

    // Drag and drop. A target with neither group nor project is the top level; a child index
    // of -1 is a drop onto the item itself.
    struct DragData {
        QString type; // GroupType, ProjectType, or empty for folders from the file manager
        QString uuid;
        QStringList paths; // local paths on the pasteboard
    };
    struct DropTarget {
        store::Group *group = nullptr;
        store::Project *project = nullptr;
        int childIndex = -1;
        friend bool operator==(const DropTarget &, const DropTarget &) = default;
    };
    static DragData dragItem(const store::ManagedObject *item);
    // The retargeted drop, or std::nullopt when refused.
    std::optional<DropTarget> validateDrop(const DragData &drag, const DropTarget &proposed) const;
    // Performs a validated drop; always true.
    bool acceptDrop(const DragData &drag, const DropTarget &target);
    // The folder a drop of files adds: the last folder among the dropped paths.
    static QString droppedFolder(const DragData &drag);

    // Rescans a project's files in the background.
    void refreshFiles(model::Project *project)
    {
        if (m_refresher && project)
            m_refresher(project);
    }

    void setRefresher(Refresher refresher) { m_refresher = std::move(refresher); }
    void setSettingsWriter(SettingsWriter writer) { m_settingsWriter = std::move(writer); }
    // Background steps still running.
    int pendingBackgroundWork() const { return m_pending; }

    // The default background step: the rescan-and-write through the settings editor.
    static SettingsEditor::Result refreshAndWriteSettings(const model::ProjectHandle &project);

Q_SIGNALS:
    // Groups or projects were loaded, added, removed or moved.
    void listChanged();
    // A group or project changed an attribute shown in the list (name, enabled, open).
    void itemChanged(store::ManagedObject *item);
    // A folder was added (not put back by an undo) and its settings file is written; the
    // project is still listed.
    void projectAdded(store::Project *project);

private:
    bool save(store::StoreError *error = nullptr);
    void renumber(const QList<store::Project *> &projects);
    void forgetModels(const QList<store::Project *> &projects);
    static void syncModel(store::Project *record, model::Project &project);

    ContextProvider m_context;
    UserInterface *m_ui;
    model::ProjectDelegate *m_delegate;
    QList<store::Group *> m_groups;
    QHash<QString, QList<store::Project *>> m_projectsByGroup;
    std::map<QString, std::unique_ptr<model::Project>> m_models;
    Refresher m_refresher;
    SettingsWriter m_settingsWriter;
    int m_pending = 0;
    // Guards late callbacks of background steps.
    std::unique_ptr<QObject> m_guard;
};

} // namespace mirevale::shell
