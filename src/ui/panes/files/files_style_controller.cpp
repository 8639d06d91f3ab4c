/*
 * Builds the inspector for a stylesheet or template and passes the user's profile choices to the
 * base class. The constructor fills one popup for the compiler of the file's type; addLaterSteps
 * adds more for the other processors of types whose compiler is chosen per file. Whether the
 * popups are live is settled once, in the constructor, while updateView refreshes only the process
 * button. The type's processor and label come from the model's file kinds, and an unknown type
 * gives null strings.
 */
#include "ui/panes/files/files_style_controller.h"

#include "ui_files_style_controller.h"

#include "model/processor_registry.h"
#include "ui/panes/files/import_list_model.h"

#include <QHBoxLayout>
#include <QLabel>

namespace mirevale::ui {

FilesStyleController::FilesStyleController(model::FilePtr file, model::Project *project,
                                           QWidget *parent)
    : FileInspector(std::move(file), project, parent)
    , m_ui(std::make_unique<Ui::FilesStyleController>())
{
    m_ui->setupUi(this);
    setUpTables(m_ui->tblImports, m_ui->tblImported);
    m_ui->tblImports->setDragDropMode(QAbstractItemView::DragOnly);
    m_ui->tblImported->setDragDropMode(QAbstractItemView::DragOnly);

    // The file parameter was moved into the base class, so only m_file may be read from here on.
    const QString type = m_file->fileType().value_or(QString());
    m_ui->txtProcessor->setText(QStringLiteral("%1 :").arg(processorName(type)));
    // A file whose compiler is chosen per file is processed even when imported.
    const model::FileKind *kind = model::fileKind(type);
    // Being imported locks a file only when its kind has no per-file compiler; an unknown type
    // counts as having none. Output files and ignored paths are locked whatever their kind.
    const bool locked = m_file->isOutput() || m_file->isIgnoredPath() ||
                        (!(kind && kind->perFileCompiler) && m_file->isImported());
    if (locked) {
        m_ui->btnProfile->addItem(QLatin1String(NoProfile));
        m_ui->btnProfile->setEnabled(false);
    } else {
        fillProfilePopup(m_ui->btnProfile, processor());
    }
    // The activated signal comes only from the user's choice, so filling the popup above never
    // writes a profile.
    connect(m_ui->btnProfile, &QComboBox::activated, this, &FilesStyleController::profileChanged);
    addLaterSteps(kind, locked);
    connect(m_ui->btnProcess, &QPushButton::clicked, this, &FileInspector::process);
    updateView();
}

// Defined here because the unique_ptr needs the complete generated class to delete it.
FilesStyleController::~FilesStyleController() = default;

void FilesStyleController::addLaterSteps(const model::FileKind *kind, bool locked)
{
    // Plain CSS: PostCSS after (or without) Sass, chosen per file like the compiler.
    if (!kind || !kind->perFileCompiler)
        return;
    // The compiler already has btnProfile, so it is taken out of this copy: of Sass and PostCSS
    // with Sass as compiler, only PostCSS is left.
    QStringList later = kind->processors;
    later.removeAll(kind->compiler);
    if (later.isEmpty())
        return;
    auto *steps = new QWidget(this);
    auto *row = new QHBoxLayout(steps);
    row->setContentsMargins(0, 0, 0, 0);
    for (const QString &id : std::as_const(later)) {
        const model::ProcessorKind *processor = model::processorKind(id);
        if (!processor || !processor->hasProfiles())
            continue;
        auto *popup = new QComboBox(steps);
        popup->setObjectName(processor->flowOutlet);
        popup->setAccessibleName(QStringLiteral("%1 profile").arg(processor->logName));
        popup->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        auto *label = new QLabel(QStringLiteral("%1 :").arg(processor->logName), steps);
        label->setBuddy(popup);
        if (locked) {
            popup->addItem(QLatin1String(NoProfile));
            popup->setEnabled(false);
        } else {
            fillProfilePopup(popup, id);
        }
        // The id is captured by value, since the loop's reference ends before the user can choose.
        connect(popup, &QComboBox::activated, this,
                [this, id, popup] { setProfile(id, selectedProfileId(popup)); });
        row->addWidget(label);
        row->addWidget(popup);
    }
    row->addStretch(1);
    // In the place of the spacer between the compiler's popup and the button.
    m_ui->layout->removeItem(m_ui->spacer);
    // removeItem hands the spacer back to the caller, so it is deleted here and its pointer
    // cleared.
    delete m_ui->spacer;
    m_ui->spacer = nullptr;
    m_ui->layout->addWidget(steps, 0, 2);
}

QString FilesStyleController::processorForType(const QString &fileType)
{
    const model::FileKind *kind = model::fileKind(fileType);
    return kind ? kind->compiler : QString();
}

QString FilesStyleController::processorName(const QString &fileType)
{
    const model::FileKind *kind = model::fileKind(fileType);
    return kind ? kind->inspectorLabel : QString();
}

QString FilesStyleController::processor() const
{
    return processorForType(m_file->fileType().value_or(QString()));
}

// The index is not needed: the id is read from the popup itself.
void FilesStyleController::profileChanged(int)
{
    setProfile(processor(), selectedProfileId(m_ui->btnProfile));
}

void FilesStyleController::updateView()
{
    // This follows isIgnored alone, not the locked state that governs the popups.
    m_ui->btnProcess->setEnabled(!m_file->isIgnored());
}

} // namespace mirevale::ui
