#pragma once

#include "model/settings.h"
#include "ui/panes/files/directory_tree_model.h"
#include "ui/panes/files/file_inspector.h"
#include "ui/panes/files/file_list_model.h"
#include "ui/panes/files/files_controller_delegate.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QMenu;
class QTreeView;

namespace mirevale::shell {
class AppDelegate;
class SettingsEditor;
class SettingsWriter;
} // namespace mirevale::shell
namespace mirevale::store {
class Project;
}
namespace Ui {
class FilesController;
}

namespace mirevale::ui {

class FileTableView;

// The Files pane: the folders holding file records, the filtered list of files with their
// outputs, and the inspector of the selected file. Edits are applied to the shown settings
// at once and written through the project's settings editor; the settings it hands back
// (the freshest file, the edit applied) then replace the shown ones.
class FilesController : public QWidget, public FilesControllerDelegate {
    Q_OBJECT
public:
    static constexpr char TargetRefused[] = "Can't save your target here !";
    static constexpr char TargetRefusedSuggestion[] =
        "Target files must be saved within your project's root folder.";

    FilesController(shell::AppDelegate &app, store::Project *record, QWidget *parent = nullptr);
    ~FilesController() override;

    // Other settings: stored, the check boxes set from the project, the tree rebuilt (and
    // through it the list). The same settings: the list rebuilt.
    void updateWithSettings(const model::SettingsPtr &settings);
    const model::SettingsPtr &settings() const { return m_settings; }
    // The project is being removed: its stored record is touched no more.
    void forgetProject() { m_record = nullptr; }

    // FilesControllerDelegate
    void refreshFiles() override;
    bool writeSettings(const model::SettingsEdit &edit) override;

    // The user's output path for the file (empty: the flow's pattern again), written.
    void fileChangeOutputPath(const model::FilePtr &file, const QString &outputPath);

    void showAll() { showFileCategory(model::FileCategory::All); }
    void showStyles() { showFileCategory(model::FileCategory::Stylesheets); }
    void showScripts() { showFileCategory(model::FileCategory::Scripts); }
    void showTemplates() { showFileCategory(model::FileCategory::Templates); }
    void showFileCategory(model::FileCategory category);
    void toggleIgnored();
    void toggleSubdirs();

    // The row actions work on the clicked row (-1: nothing).
    void setClickedRow(int row) { m_clickedRow = row; }
    int clickedRow() const { return m_clickedRow; }
    void openSource();
    void openTarget();
    void editTarget();
    // Shows and enables the menu items for the clicked row.
    void menuWillOpen();

    void updateDirectoryTree();
    void updateFileList();
    void outlineViewSelectionDidChange();
    void tableViewSelectionDidChange();

    const QList<model::FilePtr> &files() const { return m_list.files(); }
    const DirectoryNode *rootNode() const { return m_tree.rootNode(); }
    DirectoryTreeModel *treeModel() { return &m_tree; }
    FileListModel *listModel() { return &m_list; }
    QTreeView *outlineView() const;
    FileTableView *tableView() const;
    // The inspector of the selected file, or nullptr.
    FileInspector *fileController() const { return m_fileController; }

Q_SIGNALS:
    // Settings handed back by the editor now stand for the project.
    void settingsReplaced(const mirevale::model::SettingsPtr &settings);

private:
    shell::SettingsEditor &editor();
    // The one edit path of the pane, made on first use, showing m_settings.
    shell::SettingsWriter &settingsWriter();
    void adoptSettings(const model::SettingsPtr &fresh);
    // What the inspector's popups offer: every processor's profile ids and names.
    static QStringList profileNames(const model::SettingsPtr &settings);
    void setInspector(FileInspector *inspector);
    bool saveStore();
    model::FilePtr clickedFile() const;
    void showContextMenu(const QPoint &position);

    shell::AppDelegate &m_app;
    store::Project *m_record;
    model::Project *m_project;
    model::SettingsPtr m_settings;
    shell::SettingsWriter *m_writer = nullptr;
    std::unique_ptr<Ui::FilesController> m_ui;
    DirectoryTreeModel m_tree;
    FileListModel m_list;
    QMenu *m_menu;
    QPointer<FileInspector> m_fileController;
    int m_clickedRow = -1;
    QStringList m_profileNames;    // as the inspector was made with
    bool m_settingBoxes = false;   // check boxes and categories set from the project
    bool m_subdirsDecided = false; // the Subfolders box was set from the first files seen
    bool m_updating = false;       // selection signals of our own rebuilds are handled in place
};

} // namespace mirevale::ui
