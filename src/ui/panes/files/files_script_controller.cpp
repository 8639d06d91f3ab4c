/*
 * Runs the inspector of a script: its import tables and the profile popups for jshint, uglify and,
 * where the file's type has one, a compiler. The constructor reads the file's kind and lock state
 * once and sets up the controls to match. Import changes, whether from the buttons or a drop,
 * become settings edits that find the file by path; the table is then reloaded from m_file and the
 * pane is refreshed. Profile choices go through setProfile() instead.
 */
#include "ui/panes/files/files_script_controller.h"

#include "ui_files_script_controller.h"

#include "model/processor_registry.h"
#include "model/settings.h"
#include "store/log.h"
#include "ui/common/file_dialog.h"
#include "ui/common/segmented_control.h"
#include "ui/panes/files/import_drop.h"
#include "ui/panes/files/import_list_model.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QItemSelectionModel>

#include <algorithm>

namespace mirevale::ui {

FilesScriptController::FilesScriptController(model::FilePtr file, model::Project *project,
                                             QWidget *parent)
    : FileInspector(std::move(file), project, parent)
    , m_ui(std::make_unique<Ui::FilesScriptController>())
{
    m_ui->setupUi(this);
    setUpTables(m_ui->tblImports, m_ui->tblImported);
    m_ui->tblImported->setDragDropMode(QAbstractItemView::DragOnly);
    m_segImports = new SegmentedControl({QStringLiteral("+"), QStringLiteral("−")}, this,
                                        SegmentedControl::Mode::Momentary);
    m_segImports->setObjectName(QStringLiteral("segImports"));
    m_segImports->setAccessibleName(QStringLiteral("Add or remove imports"));
    m_ui->importsHeader->addStretch();
    m_ui->importsHeader->addWidget(m_segImports);
    connect(m_segImports, &SegmentedControl::segmentClicked, this,
            &FilesScriptController::manageImports);

    // The compiler's popup, for CoffeeScript and TypeScript.
    const model::FileKind *kind = model::fileKind(m_file->fileType().value_or(QString()));
    // The constructor's file argument was moved into the base class, so from here on only m_file
    // may be used. An empty compiler name means the type needs no compiling.
    m_compiler = kind ? kind->compiler : QString();
    const bool coffee = !m_compiler.isEmpty();
    // The form's own label and names serve for coffee, and another compiler puts its own in their
    // place. kind cannot be null here, since a compiler name was read from it.
    if (coffee && m_compiler != QLatin1String("coffee")) {
        const QString name = store::Log::processorString(m_compiler);
        m_ui->txtCoffeeProfile->setText(QStringLiteral("%1 :").arg(name));
        m_ui->btnCoffeeProfile->setObjectName(QStringLiteral("btn%1Profile").arg(kind->flowName));
        m_ui->btnCoffeeProfile->setAccessibleName(QStringLiteral("%1 profile").arg(name));
    }
    // The form always creates the compiler popup. For plain scripts it is deleted and the pointers
    // are cleared, so later code may touch it only when m_compiler is set.
    if (!coffee) {
        delete m_ui->txtCoffeeProfile;
        delete m_ui->btnCoffeeProfile;
        m_ui->txtCoffeeProfile = nullptr;
        m_ui->btnCoffeeProfile = nullptr;
    }

    const bool locked = isLocked();
    // Modules' imports are read from their text.
    const bool modules = kind && kind->importsModules;
    // Both ways of adding imports, the buttons and drops, are closed together for locked files and
    // for modules.
    m_segImports->setEnabled(!locked && !modules);
    m_imports->setAcceptsDrops(!locked && !modules);
    m_imports->setDropHandlers(
        [this](const QStringList &paths, int row, bool ontoRow) {
            return validateDrop(paths, row, ontoRow);
        },
        [this](const QStringList &paths, int row) { return acceptDrop(paths, row); });
    // A locked file's imports can still be dragged out, but nothing can be dropped on them.
    m_ui->tblImports->setDragDropMode(locked ? QAbstractItemView::DragOnly
                                             : QAbstractItemView::DragDrop);

    // The two lists are matched by index, so the compiler has to be put in front of both. For
    // coffee the processors are then coffee, jshint, uglify.
    QList<QComboBox *> popups = {m_ui->btnJshintProfile, m_ui->btnUglifyProfile};
    QStringList processors = {QStringLiteral("jshint"), QStringLiteral("uglify")};
    if (coffee) {
        popups.prepend(m_ui->btnCoffeeProfile);
        processors.prepend(m_compiler);
    }
    // A file imported by another gets no profile choice of its own, unless its kind uses modules,
    // where being imported does not matter. Without a choice a popup holds just the NoProfile
    // entry.
    const bool choosable = !locked && (modules || !m_file->isImported());
    for (qsizetype i = 0; i < popups.size(); ++i) {
        if (choosable) {
            fillProfilePopup(popups.at(i), processors.at(i));
        } else {
            popups.at(i)->addItem(QLatin1String(NoProfile));
            popups.at(i)->setEnabled(false);
        }
    }
    if (coffee)
        connect(m_ui->btnCoffeeProfile, &QComboBox::activated, this,
                &FilesScriptController::coffeeProfileChanged);
    connect(m_ui->btnJshintProfile, &QComboBox::activated, this,
            &FilesScriptController::jshintProfileChanged);
    connect(m_ui->btnUglifyProfile, &QComboBox::activated, this,
            &FilesScriptController::uglifyProfileChanged);
    connect(m_ui->btnProcess, &QPushButton::clicked, this, &FileInspector::process);
    updateView();
}

FilesScriptController::~FilesScriptController()
{
    // The handlers capture this, so they are cleared before the controller goes away and a late
    // drop cannot reach it.
    m_imports->setDropHandlers({}, {});
}

bool FilesScriptController::isLocked() const
{
    return m_file->isOutput() || m_file->isIgnoredPath();
}

void FilesScriptController::coffeeProfileChanged(int)
{
    const QString id = selectedProfileId(m_ui->btnCoffeeProfile);
    // Without a compiler profile the other two are reset as well, and both are named in the same
    // setProfile() call. QComboBox sends activated only for the user's own choice, so setting the
    // indexes here does not run their handlers.
    if (id.isEmpty()) {
        m_ui->btnJshintProfile->setCurrentIndex(0);
        m_ui->btnUglifyProfile->setCurrentIndex(0);
        setProfile(m_compiler, id, {QStringLiteral("jshint"), QStringLiteral("uglify")});
    } else {
        setProfile(m_compiler, id);
    }
}

void FilesScriptController::jshintProfileChanged(int)
{
    setProfile(QStringLiteral("jshint"), selectedProfileId(m_ui->btnJshintProfile));
}

void FilesScriptController::uglifyProfileChanged(int)
{
    setProfile(QStringLiteral("uglify"), selectedProfileId(m_ui->btnUglifyProfile));
}

void FilesScriptController::updateView()
{
    const bool ignored = m_file->isIgnored();
    m_ui->btnProcess->setEnabled(!ignored);
    if (!m_compiler.isEmpty()) {
        m_ui->btnJshintProfile->setEnabled(!ignored);
        m_ui->btnUglifyProfile->setEnabled(!ignored);
    }
}

void FilesScriptController::rebind(const model::FilePtr &file)
{
    // The base class goes first, because the paths below are read from m_file and have to come
    // from the new record.
    FileInspector::rebind(file);
    m_imported->setPaths(m_file->imported());
}

void FilesScriptController::manageImports(int segment)
{
    if (isLocked())
        return;
    // Segment 0 is the plus sign; the other one removes.
    if (segment == 0)
        addImports();
    else
        removeImports();
}

void FilesScriptController::addImports()
{
    const model::Settings *settings = m_file->settings();
    if (!settings)
        return;
    const model::ProjectHandle project = settings->project();
    FileDialog::Panel panel;
    panel.message = QStringLiteral("Choose the files %1 imports").arg(m_file->path());
    panel.folder = project.path();
    panel.confinedTo = project.path();
    // Only files with the script's own suffix are offered: js/app.coffee gives coffee, and a name
    // like a.min.js gives js.
    panel.suffixes = {QFileInfo(m_file->path()).suffix()};
    panel.validate = [project](const QString &path) -> std::optional<FileDialog::Refusal> {
        if (project.relativePath(path))
            return std::nullopt;
        return FileDialog::Refusal{QLatin1String(ImportRefused),
                                   QLatin1String(ImportRefusedSuggestion)};
    };
    const QStringList chosen = FileDialog::openFiles(window(), panel);
    if (chosen.isEmpty())
        return;
    const QString path = m_file->path();
    for (const QString &absolute : chosen) {
        const std::optional<QString> relative = project.relativePath(absolute);
        if (!relative)
            continue;
        const QString import = *relative;
        // Each chosen file is an edit of its own. addImport() returning null makes the edit return
        // false, so nothing is written for that file, and the others still go ahead.
        const bool added = writeSettings([path, import](model::Settings &fresh) {
            const model::FilePtr file = fresh.fileAtPath(path);
            return file && file->addImport(import) != nullptr;
        });
        if (added)
            reloadImports();
    }
    refreshPane();
}

void FilesScriptController::removeImports()
{
    const QModelIndexList selected = m_ui->tblImports->selectionModel()
                                         ? m_ui->tblImports->selectionModel()->selectedRows()
                                         : QModelIndexList();
    if (selected.isEmpty())
        return;
    QList<int> rows;
    for (const QModelIndex &index : selected)
        rows.append(index.row());
    // Rows are removed from the last to the first, so that the ones still to go keep their
    // numbers. With a, b, c and rows 0 and 2, c goes first, then a, leaving b; the other way round
    // c would have moved to row 1 and been missed.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    QStringList imports = m_file->imports();
    for (int row : rows) {
        if (row < imports.size())
            imports.removeAt(row);
    }
    setImports(imports);
    refreshPane();
}

void FilesScriptController::setImports(const QStringList &imports)
{
    const QString path = m_file->path();
    // Set on the shown record directly as well as through the edit, because reloadImports() reads
    // m_file. The edit looks its record up by path and returns false if the file is not in those
    // settings.
    m_file->setImports(imports);
    writeSettings([path, imports](model::Settings &settings) {
        const model::FilePtr file = settings.fileAtPath(path);
        if (!file)
            return false;
        file->setImports(imports);
        return true;
    });
    reloadImports();
}

void FilesScriptController::reloadImports()
{
    m_imports->setPaths(m_file->imports());
}

bool FilesScriptController::validateDrop(const QStringList &paths, int, bool ontoRow) const
{
    if (isLocked())
        return false;
    return ImportDrop::validate(*m_file, paths, ontoRow);
}

bool FilesScriptController::acceptDrop(const QStringList &paths, int row)
{
    const QStringList dropped = ImportDrop::relativePaths(*m_file, paths);
    // A negative row means the drop was not between rows, and the paths go to the end: with three
    // imports -1 becomes 3.
    const int at = row < 0 ? int(m_file->imports().size()) : row;
    setImports(ImportDrop::insert(m_file->imports(), dropped, at));
    refreshPane();
    return true;
}

} // namespace mirevale::ui
