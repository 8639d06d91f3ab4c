#include "ui/panes/files/files_style_controller.h"

#include "ui_files_style_controller.h"

#include "model/processor_registry.h"
#include "ui/panes/files/import_list_model.h"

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

    const QString type = m_file->fileType().value_or(QString());
    m_ui->txtProcessor->setText(QStringLiteral("%1 :").arg(processorName(type)));
    // A file whose compiler is chosen per file is processed even when imported.
    const model::FileKind *kind = model::fileKind(type);
    const bool locked = m_file->isOutput() || m_file->isIgnoredPath() ||
                        (!(kind && kind->perFileCompiler) && m_file->isImported());
    if (locked) {
        m_ui->btnProfile->addItem(QLatin1String(NoProfile));
        m_ui->btnProfile->setEnabled(false);
    } else {
        fillProfilePopup(m_ui->btnProfile, processor());
    }
    connect(m_ui->btnProfile, &QComboBox::activated, this, &FilesStyleController::profileChanged);
    connect(m_ui->btnProcess, &QPushButton::clicked, this, &FileInspector::process);
    updateView();
}

FilesStyleController::~FilesStyleController() = default;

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

void FilesStyleController::profileChanged(int)
{
    setProfile(processor(), selectedProfileId(m_ui->btnProfile));
}

void FilesStyleController::updateView()
{
    m_ui->btnProcess->setEnabled(!m_file->isIgnored());
}

} // namespace mirevale::ui
