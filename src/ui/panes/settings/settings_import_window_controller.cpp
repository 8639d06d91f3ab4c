/*
 * Copies the profiles of one processor from a chosen project into the current settings.
 * beginSheet() either opens the dialog or, under test, plays a queued answer; both ways lead to
 * save() or cancel(). save() reads the other project's settings, prepares the copies with new ids
 * and commits one edit that inserts them. Each way out passes through endSheet(), which emits
 * sheetEnded.
 */
#include "ui/panes/settings/settings_import_window_controller.h"

#include "ui_settings_import_window_controller.h"

#include "model/identity.h"
#include "model/settings.h"
#include "shell/settings_writer.h"
#include "store/log.h"
#include "ui/common/message_box.h"
#include "ui/panes/settings/settings_sheets.h"

namespace mirevale::ui {

SettingsImportWindowController::SettingsImportWindowController(shell::SettingsWriter &writer,
                                                               const QString &processor,
                                                               QList<model::ProjectHandle> projects,
                                                               QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::SettingsImportWindowController>())
    , m_writer(writer)
    , m_processor(processor)
    , m_projects(std::move(projects))
{
    m_ui->setupUi(this);
    setWindowModality(Qt::WindowModal);
    m_ui->txtLabel->setText(
        QString::fromUtf8(LabelFormat).arg(store::Log::processorString(m_processor)));
    // Entries follow the order of m_projects, because save() uses the popup position as an index
    // into that list.
    for (const model::ProjectHandle &project : std::as_const(m_projects))
        m_ui->btnProjects->addItem(project.name());
    connect(m_ui->btnSave, &QPushButton::clicked, this, &SettingsImportWindowController::save);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &SettingsImportWindowController::cancel);
}

SettingsImportWindowController::~SettingsImportWindowController() = default;

void SettingsImportWindowController::beginSheet()
{
    if (SettingsSheets::isTesting()) {
        QStringList items;
        for (int i = 0; i < m_ui->btnProjects->count(); ++i)
            items.append(m_ui->btnProjects->itemText(i));
        SettingsSheets::recordShown({objectName(), m_ui->txtLabel->text(), items});
        const std::optional<SettingsSheets::ImportAnswer> answer =
            SettingsSheets::takeImportAnswer();
        if (!answer) {
            cancel();
            return;
        }
        // findText() gives -1 for a name that is not offered, and save() then cancels.
        m_ui->btnProjects->setCurrentIndex(m_ui->btnProjects->findText(answer->project));
        m_ui->btnPrefix->setChecked(answer->prefix);
        save();
        return;
    }
    open();
}

void SettingsImportWindowController::endSheet()
{
    hide();
    // The result is Accepted after a cancel as well, so result() does not tell whether anything
    // was imported. Hiding the dialog does not emit finished(), so listeners need sheetEnded.
    setResult(QDialog::Accepted);
    Q_EMIT sheetEnded();
}

void SettingsImportWindowController::save()
{
    const int index = m_ui->btnProjects->currentIndex();
    // Also covers an empty project list, where the popup has no current entry and its index is -1.
    if (index < 0 || index >= m_projects.size()) {
        cancel();
        return;
    }
    const model::ProjectHandle &source = m_projects.at(index);
    const model::Settings theirs(source);
    if (theirs.isBroken()) {
        // The sheet is hidden first, so the warning appears over the parent and not over the
        // sheet.
        endSheet();
        MessageBox::ask(parentWidget(), QMessageBox::Warning,
                        QStringLiteral("The settings of %1 cannot be read.").arg(source.name()),
                        theirs.readProblem(), {QStringLiteral("OK")});
        return;
    }
    // The copies and their new ids are made once, so that applying the import again (to
    // settings read later) adds the same profiles, not more.
    QList<std::pair<QString, QJsonObject>> copies;
    const model::ProfileMap profiles = theirs.profiles().value(m_processor);
    for (const model::ProfilePtr &profile : profiles) {
        if (!profile)
            continue;
        // The name is changed on a copy, so the profile read from the other project stays as it
        // was.
        const model::ProfilePtr copy = profile->copy();
        if (m_ui->btnPrefix->isChecked())
            copy->setName(QString::fromUtf8(PrefixFormat).arg(source.name(), profile->name()));
        // Stores a dictionary, not the profile object, so that each run of the edit builds its own
        // profiles.
        copies.append({model::newUuidString(), copy->toDictionary()});
    }
    const QString processor = m_processor;
    m_writer.commit([processor, copies](model::Settings &settings) {
        model::ProfilesByProcessor all = settings.profiles();
        // Creates an empty map if this processor has no profiles yet. The reference points into
        // the local copy, which setProfiles() then stores.
        model::ProfileMap &mine = all[processor];
        for (const auto &[id, dictionary] : copies)
            mine.insert(id, model::Profile::fromDictionary(processor, dictionary));
        settings.setProfiles(all);
        return true;
    });
    endSheet();
}

void SettingsImportWindowController::cancel()
{
    endSheet();
}

} // namespace mirevale::ui
