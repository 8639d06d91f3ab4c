/*
 * Drives a chain of three views: choosing a folder sets the project's path filter and rebuilds the
 * file list, and the row selected there decides which inspector is shown. New settings enter at
 * the head of the chain through updateWithSettings(). Edits run the other way, from a row, a menu
 * action or an inspector into writeSettings(), and come back through adoptSettings(), which swaps
 * records in place when the paths are the same. The flags m_updating and m_settingBoxes mark
 * selections and boxes set by the code itself, so that their signals do not start the chain again.
 */
#include "ui/panes/files/files_controller.h"

#include "ui_files_controller.h"

#include "model/processor_registry.h"
#include "shell/app_delegate.h"
#include "shell/settings_writer.h"
#include "store/project_record.h"
#include "ui/common/file_dialog.h"
#include "ui/common/message_box.h"
#include "ui/common/workspace.h"
#include "ui/panes/files/file_cell_view.h"
#include "ui/panes/files/file_inspector.h"
#include "ui/panes/files/files_script_controller.h"
#include "ui/panes/files/files_style_controller.h"

#include <QButtonGroup>
#include <QDebug>
#include <QFileInfo>
#include <QMenu>
#include <QSet>
#include <QTreeView>

#include <algorithm>
#include <functional>

namespace mirevale::ui {

namespace {

// Scripts get the script inspector; the other kinds the stylesheet one.
bool isStyleType(const QString &type)
{
    // A type without a registry entry is not a style type, so it does not get the stylesheet
    // inspector by default.
    const model::FileKind *kind = model::fileKind(type);
    return kind && kind->category != model::FileCategory::Scripts;
}

bool samePaths(const model::FileMap &a, const model::FileMap &b)
{
    // The loop tests only the right end, so equal sizes are what keeps the left iterator in range.
    // Comparing a.css, b.css with a.css, c.css fails at the second key.
    if (a.size() != b.size())
        return false;
    auto left = a.keyBegin();
    for (auto right = b.keyBegin(); right != b.keyEnd(); ++right, ++left) {
        if (*left != *right)
            return false;
    }
    return true;
}

} // namespace

FilesController::FilesController(shell::AppDelegate &app, store::Project *record, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_record(record)
    , m_project(app.projectList().modelProject(record))
    , m_ui(std::make_unique<Ui::FilesController>())
{
    m_ui->setupUi(this);
    m_ui->splitter->setSizes({180, 640});
    m_ui->inspectorSplitter->setSizes({360, 200});
    m_ui->outlineView->setModel(&m_tree);
    m_ui->outlineView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_ui->tableView->setModel(&m_list);

    // setModel() gives a view a new selection model, so these connections must come after it.
    // Setting another model later would leave them on the old one.
    connect(m_ui->outlineView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] {
                if (!m_updating)
                    outlineViewSelectionDidChange();
            });
    connect(m_ui->tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] {
                if (!m_updating)
                    tableViewSelectionDidChange();
            });
    connect(&m_list, &FileListModel::outputPathEdited, this,
            &FilesController::fileChangeOutputPath);
    connect(m_ui->tableView, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
        // openSource() works on m_clickedRow and not on the selection, so the row is stored first.
        m_clickedRow = index.row();
        openSource();
    });

    // Toggled, not clicked: the keyboard and screen readers change them too.
    auto *categories = new QButtonGroup(this);
    categories->setExclusive(true);
    // The button ids are the category values, which lets the handler cast an id straight back to a
    // category.
    categories->addButton(m_ui->btnAll, int(model::FileCategory::All));
    categories->addButton(m_ui->btnStyles, int(model::FileCategory::Stylesheets));
    categories->addButton(m_ui->btnScripts, int(model::FileCategory::Scripts));
    categories->addButton(m_ui->btnTemplates, int(model::FileCategory::Templates));
    connect(categories, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // Switching within an exclusive group toggles two buttons, one off and one on. Only the
        // one switched on rebuilds the list.
        if (checked && !m_settingBoxes)
            showFileCategory(model::FileCategory(id));
    });
    connect(m_ui->btnIgnored, &QCheckBox::toggled, this, [this] {
        if (!m_settingBoxes)
            toggleIgnored();
    });
    connect(m_ui->btnSubdirs, &QCheckBox::toggled, this, [this] {
        if (!m_settingBoxes)
            toggleSubdirs();
    });

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("fileMenu"));
    m_menu->addAction(m_ui->meiOpenSource);
    m_menu->addAction(m_ui->meiOpenTarget);
    m_menu->addAction(m_ui->meiEditTarget);
    connect(m_ui->meiOpenSource, &QAction::triggered, this, &FilesController::openSource);
    connect(m_ui->meiOpenTarget, &QAction::triggered, this, &FilesController::openTarget);
    connect(m_ui->meiEditTarget, &QAction::triggered, this, &FilesController::editTarget);
    connect(m_ui->tableView, &QWidget::customContextMenuRequested, this,
            &FilesController::showContextMenu);
}

FilesController::~FilesController()
{
    // The inspector loses its delegate first, so that nothing it does while being destroyed can
    // call back into this pane.
    if (m_fileController)
        m_fileController->setDelegate(nullptr);
    delete m_fileController;
    // The views are child widgets, destroyed by the base class after the member models are gone,
    // so they let go of the models here.
    m_ui->tableView->setModel(nullptr);
    m_ui->outlineView->setModel(nullptr);
}

QTreeView *FilesController::outlineView() const
{
    return m_ui->outlineView;
}

FileTableView *FilesController::tableView() const
{
    return m_ui->tableView;
}

shell::SettingsEditor &FilesController::editor()
{
    return m_app.settingsEditor(m_project);
}

void FilesController::updateWithSettings(const model::SettingsPtr &settings)
{
    // Settings edited in place keep their address, so the pointer comparison below cannot see a
    // changed profile. The names can.
    const QStringList profiles = profileNames(settings);
    if (settings == m_settings) {
        // Edited in place by another pane (a profile added, renamed, deleted): the inspector
        // is made again so that its popups offer what there is now.
        if (m_fileController && profiles != m_profileNames)
            setInspector(nullptr);
        m_profileNames = profiles;
        // If the inspector was dropped above, the selection step at the end of updateFileList()
        // makes a new one. Otherwise the record is the same and its inspector stays.
        updateFileList();
        return;
    }
    m_profileNames = profiles;
    m_settings = settings;
    // Edits still on their way to the file are applied to the settings shown from now on.
    if (m_writer)
        m_writer->setSettings(settings);
    // A root folder with no file of its own would open on an empty list.
    if (!m_subdirsDecided && settings && m_record && !m_record->hasShowSubdirs() &&
        !settings->files().isEmpty()) {
        // Decided once, at the first settings that have files, and only while the stored record
        // holds no choice. With just css/a.css and js/b.js every path has a slash, so subfolders
        // are shown; a main.css at the root leaves them off. The result goes to the project and
        // not to the stored record, which toggleSubdirs() writes.
        m_subdirsDecided = true;
        const bool rootFiles =
            std::any_of(settings->files().keyBegin(), settings->files().keyEnd(),
                        [](const QString &path) { return !path.contains(QLatin1Char('/')); });
        m_project->setShowSubdirs(!rootFiles);
    }
    // Without the flag, setting the boxes would run toggleIgnored() and toggleSubdirs(), which
    // save the values as if the user had chosen them.
    m_settingBoxes = true;
    m_ui->btnIgnored->setChecked(m_project->hideIgnored());
    m_ui->btnSubdirs->setChecked(m_project->showSubdirs());
    m_settingBoxes = false;
    updateDirectoryTree();
}

QStringList FilesController::profileNames(const model::SettingsPtr &settings)
{
    QStringList names;
    if (!settings)
        return names;
    // One string per profile: processor uglify, id p1 and name Small give uglify/p1/Small. Adding,
    // deleting or renaming a profile therefore changes the list.
    const model::ProfilesByProcessor &all = settings->profiles();
    for (auto processor = all.cbegin(); processor != all.cend(); ++processor) {
        for (auto profile = processor.value().cbegin(); profile != processor.value().cend();
             ++profile)
            names.append(processor.key() + QLatin1Char('/') + profile.key() + QLatin1Char('/') +
                         (profile.value() ? profile.value()->name() : QString()));
    }
    return names;
}

void FilesController::updateDirectoryTree()
{
    QTreeView *view = m_ui->outlineView;
    QString selected;
    const QModelIndex current = view->selectionModel()->selectedIndexes().value(0);
    // The root is the node without a parent. Choosing it leaves the path empty, as does having
    // nothing selected.
    if (const DirectoryNode *node = m_tree.node(current); node && node->parent)
        selected = node->path;
    QSet<QString> expanded;
    if (m_tree.rootNode()) {
        std::function<void(const DirectoryNode *)> walk = [&](const DirectoryNode *node) {
            // The rows shown: below a collapsed folder there are none.
            if (!view->isExpanded(m_tree.indexOf(node)))
                return;
            expanded.insert(node->path);
            for (const auto &child : node->children)
                walk(child.get());
        };
        walk(m_tree.rootNode());
    }

    // The rebuild and the new selection would send signals while the tree is half restored. They
    // are held back, and outlineViewSelectionDidChange() runs once at the end, even for the same
    // folder, because the files below it may be new.
    m_updating = true;
    const DirectoryTreeModel::Marks marks =
        m_tree.rebuild(m_settings ? m_settings->files() : model::FileMap(), expanded, selected);
    // An empty set, as on the first build, holds no earlier state to restore, so the root is
    // opened.
    if (expanded.isEmpty() || expanded.contains(QString()))
        view->expand(m_tree.indexOf(m_tree.rootNode()));
    for (const DirectoryNode *node : marks.expand)
        view->expand(m_tree.indexOf(node));

    // The remembered folder when it can be seen, else the root.
    const DirectoryNode *select = marks.select;
    // This asks the view, so it has to follow the expansions above. For a/b/c the walk tests a/b,
    // then a, then the root; if one of them is closed, c cannot be seen and the selection goes to
    // the root.
    for (const DirectoryNode *up = select ? select->parent : nullptr; up; up = up->parent) {
        if (!view->isExpanded(m_tree.indexOf(up)))
            select = nullptr;
    }
    if (!select)
        select = m_tree.rootNode();
    view->selectionModel()->setCurrentIndex(m_tree.indexOf(select),
                                            QItemSelectionModel::ClearAndSelect);
    m_updating = false;
    outlineViewSelectionDidChange();
}

void FilesController::outlineViewSelectionDidChange()
{
    const QModelIndex current = m_ui->outlineView->selectionModel()->selectedIndexes().value(0);
    const DirectoryNode *node = m_tree.node(current);
    // The filter is kept in the project, which updateFileList() hands to the search. Choosing the
    // root clears it.
    m_project->setPathFilter(node && node->parent ? node->path : QString());
    updateFileList();
}

void FilesController::updateFileList()
{
    FileTableView *view = m_ui->tableView;
    // The top and selected rows are held as records, because the reset below clears the selection
    // and row numbers may shift. With no such row the index gives -1, and file() returns null.
    const model::FilePtr top = m_list.file(view->indexAt(QPoint(1, 1)).row());
    const model::FilePtr selected =
        m_list.file(view->selectionModel()->selectedIndexes().value(0).row());
    const QString topPath = top ? top->path() : QString();
    const QString selectedPath = selected ? selected->path() : QString();

    m_updating = true;
    m_list.setFiles(m_settings ? m_settings->filesContainingSearchInDirectory(*m_project)
                               : QList<model::FilePtr>());
    // No row will be selected below, so the inspector of the last file would otherwise stay on
    // show.
    if (m_list.files().isEmpty())
        setInspector(nullptr);

    // A selected file that no longer passes the filter gives -1, and the first row takes its
    // place.
    int row = selected ? m_list.rowOfPath(selectedPath) : -1;
    if (row < 0)
        row = 0;
    if (!m_list.files().isEmpty())
        view->selectionModel()->setCurrentIndex(m_list.index(row),
                                                QItemSelectionModel::ClearAndSelect);
    // Putting the same file back at the top edge keeps the scroll position over a rebuild. If that
    // file is gone, the selected row is brought into view instead.
    const int topRow = top ? m_list.rowOfPath(topPath) : -1;
    if (topRow >= 0)
        view->scrollTo(m_list.index(topRow), QAbstractItemView::PositionAtTop);
    else if (!m_list.files().isEmpty())
        view->scrollTo(m_list.index(row));
    m_updating = false;
    // Makes up for the signals held back above. When the selected record is still the inspector's
    // own, the call changes nothing.
    if (!m_list.files().isEmpty())
        tableViewSelectionDidChange();

    // The category can also be set by a call such as showScripts(), so the buttons are brought in
    // line with the project. Without the flag this would call showFileCategory(), which comes back
    // here.
    const model::FileCategory category = m_project->fileCategory();
    m_settingBoxes = true;
    m_ui->btnAll->setChecked(category == model::FileCategory::All);
    m_ui->btnStyles->setChecked(category == model::FileCategory::Stylesheets);
    m_ui->btnScripts->setChecked(category == model::FileCategory::Scripts);
    m_ui->btnTemplates->setChecked(category == model::FileCategory::Templates);
    m_settingBoxes = false;
}

void FilesController::tableViewSelectionDidChange()
{
    const model::FilePtr file =
        m_list.file(m_ui->tableView->selectionModel()->selectedIndexes().value(0).row());
    if (!file)
        return;
    // The same record still selected (the list was rebuilt around it) keeps its inspector.
    if (m_fileController && m_fileController->file() == file)
        return;
    // A type that is neither style nor script leaves the pointer null, and setInspector() then
    // just removes the old inspector.
    const QString type = file->fileType().value_or(QString());
    FileInspector *inspector = nullptr;
    if (isStyleType(type))
        inspector = new FilesStyleController(file, m_project, m_ui->fileView);
    else if (model::isScriptType(type))
        inspector = new FilesScriptController(file, m_project, m_ui->fileView);
    if (inspector)
        inspector->setDelegate(this);
    setInspector(inspector);
}

void FilesController::setInspector(FileInspector *inspector)
{
    if (m_fileController) {
        // It may be the caller further up the stack (its edit changed the list).
        m_fileController->setDelegate(nullptr);
        // The deletion waits for the event loop, so the old inspector is hidden and taken out of
        // the layout now. Otherwise it would still be seen beside the new one.
        m_fileController->hide();
        m_ui->fileViewLayout->removeWidget(m_fileController);
        m_fileController->deleteLater();
    }
    m_fileController = inspector;
    if (inspector) {
        m_ui->fileViewLayout->addWidget(inspector);
        inspector->show();
    }
}

void FilesController::refreshFiles()
{
    if (!m_settings)
        return;
    // This comes before the list is brought up to date, so that the rows show the resulting
    // ignored marks. While ignored files are hidden a changed mark can add or remove rows, for
    // which a redraw is not enough.
    m_settings->ignoreOutputFiles();
    if (m_project->hideIgnored())
        updateFileList();
    else
        m_list.redrawAll();
}

shell::SettingsWriter &FilesController::settingsWriter()
{
    if (!m_writer) {
        m_writer = new shell::SettingsWriter(editor(), this);
        connect(m_writer, &shell::SettingsWriter::writeFailed, this,
                [this](const QString &problem) {
                    qWarning().noquote() << problem;
                    MessageBox::ask(window(), QMessageBox::Warning,
                                    QStringLiteral("The project's settings file was not written."),
                                    problem, {QStringLiteral("OK")});
                });
    }
    // adoptSettings() may replace m_settings without telling the writer. Catching up here keeps
    // the next edit from going to the records of the old settings.
    if (m_writer->settings() != m_settings)
        m_writer->setSettings(m_settings);
    return *m_writer;
}

bool FilesController::writeSettings(const model::SettingsEdit &edit)
{
    // The edit's own result is returned at once; the settings come later through the callback.
    // After two quick edits the first result may lack the second edit, so it is passed over, and
    // the one that arrives with nothing pending is adopted.
    return settingsWriter().change(edit, this, [this](const shell::SettingsEditor::Result &result) {
        // Settings of an earlier edit would hide the later ones shown already.
        if (result.settings && editor().pendingEdits() == 0 && m_writer->pendingEdits() == 0)
            adoptSettings(result.settings);
    });
}

void FilesController::adoptSettings(const model::SettingsPtr &fresh)
{
    // Broken settings are dropped and the pane goes on showing the ones it has.
    if (fresh == m_settings || fresh->isBroken())
        return;
    // Added or removed files can change the folders too, so the tree, the list and the inspector
    // all go through the full update.
    if (!m_settings || !samePaths(m_settings->files(), fresh->files())) {
        Q_EMIT settingsReplaced(fresh);
        updateWithSettings(fresh);
        return;
    }
    // The same records in newer settings: rows and inspector stay, their records are swapped.
    // Both run in path order, so one walk pairs them.
    QList<model::FilePtr> records;
    records.reserve(m_list.files().size());
    // The iterator only moves forward. For rows a.css and c.css against a.css, b.css and c.css it
    // stops at a.css, then steps over b.css to c.css, so pairing takes one pass over the files. A
    // row not met that way is looked up by path.
    auto next = fresh->files().cbegin();
    for (const model::FilePtr &file : m_list.files()) {
        while (next != fresh->files().cend() && next.key() < file->path())
            ++next;
        records.append(next != fresh->files().cend() && next.key() == file->path()
                           ? next.value()
                           : fresh->fileAtPath(file->path()));
    }
    // These copies keep the old settings and records alive through the swap. Without them the
    // assignments below could drop the last reference and free everything on this thread.
    model::SettingsPtr old = m_settings;
    QList<model::FilePtr> rows = m_list.files();
    m_settings = fresh;
    m_list.replaceRecords(records);
    // The inspector keeps its widgets and gets the record of the same path, which the new settings
    // have because samePaths() held.
    if (m_fileController)
        m_fileController->rebind(fresh->fileAtPath(m_fileController->file()->path()));
    Q_EMIT settingsReplaced(fresh);
    if (m_project->hideIgnored())
        updateFileList();
    // Tens of thousands of records are let go of off the main thread, where nothing else
    // holds them by now.
    m_app.taskPool().start(
        [old = std::move(old), rows = std::move(rows)](const tools::CancellationToken &) {});
}

void FilesController::fileChangeOutputPath(const model::FilePtr &file, const QString &outputPath)
{
    if (!file)
        return;
    // The edit carries the path and not the record, because it may be applied to other settings
    // than those shown, where the file has a record of its own or none.
    const QString path = file->path();
    // Empty text is stored as no user path, which also turns the row's arrow inactive.
    const std::optional<QString> user =
        outputPath.isEmpty() ? std::nullopt : std::optional<QString>(outputPath);
    writeSettings([path, user](model::Settings &settings) {
        const model::FilePtr record = settings.fileAtPath(path);
        if (!record)
            return false;
        record->setOutputUserPath(user);
        // Computed only after the user path is stored, so that the result belongs to the new
        // choice and not to the previous one.
        record->setOutputPath(record->computeOutputPath());
        return true;
    });
    refreshFiles();
}

void FilesController::showFileCategory(model::FileCategory category)
{
    m_project->setFileCategory(category);
    updateFileList();
}

bool FilesController::saveStore()
{
    // A failed save is only logged. The callers ignore the result and rebuild the list from the
    // project, so the choice still holds for this session.
    store::ManagedObjectContext *context = m_app.managedObjectContext();
    if (!context)
        return false;
    store::StoreError error;
    if (context->save(&error))
        return true;
    qWarning().noquote() << "Error saving the Files pane's view state";
    return false;
}

void FilesController::toggleIgnored()
{
    const bool hide = m_ui->btnIgnored->isChecked();
    // The list is filtered by the project, while the record carries the choice into the store.
    // After forgetProject() the record is null and only the project is set.
    m_project->setHideIgnored(hide);
    if (m_record)
        m_record->setHideIgnored(hide);
    saveStore();
    updateFileList();
}

void FilesController::toggleSubdirs()
{
    const bool show = m_ui->btnSubdirs->isChecked();
    m_project->setShowSubdirs(show);
    if (m_record)
        m_record->setShowSubdirs(show);
    saveStore();
    updateFileList();
}

model::FilePtr FilesController::clickedFile() const
{
    // Row -1 or one past the end gives null, on which the row actions do nothing.
    return m_list.file(m_clickedRow);
}

void FilesController::openSource()
{
    if (const model::FilePtr file = clickedFile())
        Workspace::openFile(file->absolutePath());
}

void FilesController::openTarget()
{
    const model::FilePtr file = clickedFile();
    if (file && file->outputPath())
        Workspace::revealFile(file->outputAbsolutePath());
}

void FilesController::editTarget()
{
    const model::FilePtr file = clickedFile();
    if (!file || !m_settings)
        return;
    const model::ProjectHandle project = m_settings->project();
    FileDialog::Panel panel;
    panel.message = QStringLiteral("Choose where %1 is written").arg(file->path());
    panel.confinedTo = project.path();
    // The dialog starts from the present output, split into folder and name, or else from the
    // project's root folder with no name filled in.
    if (file->outputPath() && !file->outputPath()->isEmpty()) {
        const QFileInfo output(file->outputAbsolutePath());
        panel.folder = output.absolutePath();
        panel.name = output.fileName();
    } else {
        panel.folder = project.path();
    }
    // A path that has no relative form in the project lies outside it and is refused. The handle
    // is captured by value, so the check does not depend on m_settings, which may be replaced
    // while the dialog is open.
    panel.validate = [project](const QString &path) -> std::optional<FileDialog::Refusal> {
        if (project.relativePath(path))
            return std::nullopt;
        return FileDialog::Refusal{QLatin1String(TargetRefused),
                                   QLatin1String(TargetRefusedSuggestion)};
    };
    const QString chosen = FileDialog::saveFile(window(), panel);
    if (chosen.isEmpty())
        return;
    if (const std::optional<QString> relative = project.relativePath(chosen))
        fileChangeOutputPath(file, *relative);
}

void FilesController::menuWillOpen()
{
    const model::FilePtr file = clickedFile();
    if (!file)
        return;
    const bool output = file->hasOutput();
    // A file without output offers only its source. With one, opening the target also needs the
    // file to exist on disk when the menu opens; choosing another target does not.
    m_ui->meiOpenSource->setVisible(true);
    m_ui->meiOpenTarget->setVisible(output);
    m_ui->meiEditTarget->setVisible(output);
    if (output)
        m_ui->meiOpenTarget->setEnabled(QFileInfo::exists(file->outputAbsolutePath()));
}

void FilesController::showContextMenu(const QPoint &position)
{
    // Stored before menuWillOpen(), which reads it, as do the actions later. A click below the
    // last row gives -1 and no menu.
    m_clickedRow = m_ui->tableView->indexAt(position).row();
    if (m_clickedRow < 0)
        return;
    menuWillOpen();
    // The position is relative to the viewport, as indexAt() takes it, while popup() needs screen
    // coordinates. popup() returns at once, so the chosen action runs later and finds its file
    // through the stored row.
    m_menu->popup(m_ui->tableView->viewport()->mapToGlobal(position));
}

} // namespace mirevale::ui
