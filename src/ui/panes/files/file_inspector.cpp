/*
 * Holds what file inspectors have in common: two path tables, the profile popup and the way a
 * changed profile reaches the settings. Edits go through writeSettings, which hands them to the
 * delegate if there is one and otherwise applies them to the settings of the record. setUpTables
 * must run before openFile, which tells the tables apart by the stored view.
 */
#include "ui/panes/files/file_inspector.h"

#include "ui/common/workspace.h"
#include "ui/panes/files/files_controller_delegate.h"
#include "ui/panes/files/import_list_model.h"

#include "model/settings.h"

#include <QComboBox>
#include <QListView>

namespace mirevale::ui {

FileInspector::FileInspector(model::FilePtr file, model::Project *project, QWidget *parent)
    : QWidget(parent)
    , m_file(std::move(file))
    , m_project(project)
{
    // The record itself must not be null, but it may have no settings; both models then get a
    // default handle.
    const model::Settings *settings = m_file->settings();
    const model::ProjectHandle handle = settings ? settings->project() : model::ProjectHandle();
    m_imports = new ImportListModel(handle, this);
    m_imported = new ImportListModel(handle, this);
}

FileInspector::~FileInspector()
{
    m_delegate = nullptr;
    // The models are children of this widget and are destroyed with it, so a view that still
    // exists lets go of them first. The QPointers are null for views already gone.
    if (m_importsView)
        m_importsView->setModel(nullptr);
    if (m_importedView)
        m_importedView->setModel(nullptr);
}

void FileInspector::setUpTables(QListView *imports, QListView *imported)
{
    m_importsView = imports;
    m_importedView = imported;
    m_imports->setPaths(m_file->imports());
    m_imported->setPaths(m_file->imported());
    imports->setModel(m_imports);
    imported->setModel(m_imported);
    connect(imports, &QListView::doubleClicked, this,
            [this, imports](const QModelIndex &index) { openFile(imports, index.row()); });
    connect(imported, &QListView::doubleClicked, this,
            [this, imported](const QModelIndex &index) { openFile(imported, index.row()); });
}

void FileInspector::rebind(const model::FilePtr &file)
{
    if (file)
        m_file = file;
}

void FileInspector::process()
{
    if (m_project && m_project->delegate())
        m_project->delegate()->modifiedPathInProject(m_file->path(), m_project);
}

void FileInspector::openFile(QListView *table, int row)
{
    // Any table other than the imports view is read as the importers.
    const ImportListModel *model = table == m_importsView ? m_imports : m_imported;
    const QString path = model->absolutePath(row);
    if (!path.isEmpty())
        Workspace::revealFile(path);
}

void FileInspector::fillProfilePopup(QComboBox *popup, const QString &processor) const
{
    popup->clear();
    popup->addItem(QLatin1String(NoProfile));
    const model::Settings *settings = m_file->settings();
    if (!settings)
        return;
    const QStringList ids = settings->profileIdsForProcessor(processor);
    if (ids.isEmpty())
        return;
    // The separator takes index 1, so profiles start at 2. The second of three ids has position 1
    // and is selected as entry 3. If the id is not found, the first entry stays current.
    popup->insertSeparator(1);
    for (const QString &id : ids) {
        const model::ProfilePtr profile = settings->profile(processor, id);
        popup->addItem(profile ? profile->name() : id, id);
    }
    // A profile named but gone is processed with the first one, which is shown.
    const qsizetype chosen = ids.indexOf(m_file->effectiveProfileIdForProcessor(processor));
    if (chosen >= 0)
        popup->setCurrentIndex(int(chosen) + 2);
}

QString FileInspector::selectedProfileId(const QComboBox *popup)
{
    // Covers no selection (-1), the first entry (0) and the separator (1).
    if (popup->currentIndex() < 2)
        return {};
    return popup->currentData().toString();
}

bool FileInspector::writeSettings(const model::SettingsEdit &edit)
{
    if (m_delegate)
        return m_delegate->writeSettings(edit);
    model::Settings *settings = m_file->settings();
    return settings && edit(*settings);
}

void FileInspector::refreshPane()
{
    if (m_delegate)
        m_delegate->refreshFiles();
}

void FileInspector::setProfile(const QString &processor, const QString &profileId,
                               const QStringList &alsoRemove)
{
    QMap<QString, QString> profiles = m_file->profiles();
    if (profileId.isEmpty())
        profiles.remove(processor);
    else
        profiles.insert(processor, profileId);
    // Runs after the insert, so a key that is also the processor's own would end up removed.
    for (const QString &key : alsoRemove)
        profiles.remove(key);
    const QString path = m_file->path();
    // The local record takes the map even if the pane shows other settings.
    m_file->setProfiles(profiles);
    // The edit finds its record by path, because the settings it receives may hold another object
    // for the same file. It captures copies, so it does not depend on this inspector. A path no
    // longer there makes it return false and change nothing.
    writeSettings([path, profiles](model::Settings &settings) {
        const model::FilePtr file = settings.fileAtPath(path);
        if (!file)
            return false;
        file->setProfiles(profiles);
        return true;
    });
    refreshPane();
    updateView();
}

} // namespace mirevale::ui
