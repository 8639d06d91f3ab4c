#pragma once

#include "model/file_record.h"
#include "model/project.h"
#include "model/settings_transaction.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QListView;

namespace mirevale::ui {

class FilesControllerDelegate;
class ImportListModel;

// What the two file inspectors share: the record, the Files pane as delegate, the tables of
// imports and importers (double click reveals, rows drag out), and processing now.
class FileInspector : public QWidget {
    Q_OBJECT
public:
    // The title of a profile popup's first entry.
    static constexpr char NoProfile[] = "Do not process";

    FileInspector(model::FilePtr file, model::Project *project, QWidget *parent);
    ~FileInspector() override;

    const model::FilePtr &file() const { return m_file; }
    FilesControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(FilesControllerDelegate *delegate) { m_delegate = delegate; }

    // The same record in newer settings (after a write came back): the view stays as it is.
    virtual void rebind(const model::FilePtr &file);

    // Hands the file to change routing, as a save would.
    void process();
    // Reveals the row's file of the table (the imports or the importers); no row: nothing.
    void openFile(QListView *table, int row);

    virtual void updateView() = 0;

    ImportListModel *importsModel() const { return m_imports; }
    ImportListModel *importedModel() const { return m_imported; }

    // Fills a profile popup: the first entry, then (when there are profiles) a separator and
    // one entry per profile by name, carrying its id; the file's profile is selected.
    void fillProfilePopup(QComboBox *popup, const QString &processor) const;
    // The id the popup's selected entry carries; a null string for the first entry.
    static QString selectedProfileId(const QComboBox *popup);

protected:
    // The tables' views, once the layout is loaded.
    void setUpTables(QListView *imports, QListView *imported);
    // Gives the edit to the pane (applied here at once, written through the editor); without
    // a pane it is applied to the record's settings only.
    bool writeSettings(const model::SettingsEdit &edit);
    void refreshPane();
    // Sets the processor's profile (none: removes its key; `alsoRemove` keys go too).
    void setProfile(const QString &processor, const QString &profileId,
                    const QStringList &alsoRemove = {});

    model::FilePtr m_file;
    model::Project *m_project;
    FilesControllerDelegate *m_delegate = nullptr;
    ImportListModel *m_imports = nullptr;
    ImportListModel *m_imported = nullptr;
    QPointer<QListView> m_importsView;
    QPointer<QListView> m_importedView;
};

} // namespace mirevale::ui
