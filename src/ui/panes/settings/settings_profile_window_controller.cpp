/*
 * Asks for one profile name and hands the answer to a delegate, storing nothing itself.
 * updateWithProfile() comes before beginSheet(), since it sets both the text shown and the uuid
 * that save() passes back. Saving and cancelling only notify the delegate and leave the dialog
 * open; endSheet() is what hides it.
 */
#include "ui/panes/settings/settings_profile_window_controller.h"

#include "ui_settings_profile_window_controller.h"

#include "ui/panes/settings/settings_sheets.h"

namespace mirevale::ui {

SettingsProfileWindowController::SettingsProfileWindowController(
    SettingsProfileWindowControllerDelegate &delegate, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::SettingsProfileWindowController>())
    , m_delegate(delegate)
{
    m_ui->setupUi(this);
    setWindowModality(Qt::WindowModal);
    connect(m_ui->btnSave, &QPushButton::clicked, this, &SettingsProfileWindowController::save);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &SettingsProfileWindowController::cancel);
}

SettingsProfileWindowController::~SettingsProfileWindowController() = default;

void SettingsProfileWindowController::updateWithProfile(const model::ProfilePtr &profile,
                                                        const QString &uuid)
{
    m_profileUuid = uuid;
    m_ui->txtName->setText(profile ? profile->name() : QString());
    // With the old name selected, typing replaces it at once.
    m_ui->txtName->selectAll();
}

void SettingsProfileWindowController::beginSheet()
{
    // Under test the delegate is called before beginSheet() returns, so a caller must have its own
    // state ready beforehand.
    if (SettingsSheets::isTesting()) {
        SettingsSheets::recordShown({objectName(), m_ui->txtName->text(), {}});
        const std::optional<QString> answer = SettingsSheets::takeNameAnswer();
        if (!answer) {
            cancel();
            return;
        }
        m_ui->txtName->setText(*answer);
        save();
        return;
    }
    open();
    m_ui->txtName->setFocus();
}

void SettingsProfileWindowController::endSheet()
{
    // close() would end in reject(), which is overridden to call cancel() and would notify the
    // delegate once more.
    hide();
    setResult(QDialog::Accepted);
}

void SettingsProfileWindowController::save()
{
    m_delegate.profileSavedWithUUIDName(m_profileUuid, m_ui->txtName->text());
}

void SettingsProfileWindowController::cancel()
{
    m_delegate.profileCancelled();
}

} // namespace mirevale::ui
