#pragma once

#include "model/profile.h"

#include <QDialog>

#include <memory>

namespace Ui {
class SettingsProfileWindowController;
}

namespace mirevale::ui {

class SettingsProfileWindowControllerDelegate {
public:
    virtual ~SettingsProfileWindowControllerDelegate() = default;
    // `uuid` is empty for a new profile.
    virtual void profileSavedWithUUIDName(const QString &uuid, const QString &name) = 0;
    virtual void profileCancelled() = 0;
};

// The sheet that names a new profile or renames one: a window-modal dialog on the pane's
// window.
class SettingsProfileWindowController : public QDialog {
    Q_OBJECT
public:
    SettingsProfileWindowController(SettingsProfileWindowControllerDelegate &delegate,
                                    QWidget *parent);
    ~SettingsProfileWindowController() override;

    // nullptr and "" for a new profile: the field is empty.
    void updateWithProfile(const model::ProfilePtr &profile, const QString &uuid);
    // Shows the sheet; under test the answer queued in SettingsSheets is given at once.
    void beginSheet();
    void endSheet();

    void save();
    void cancel();

    const QString &profileUuid() const { return m_profileUuid; }

protected:
    void reject() override { cancel(); }

private:
    std::unique_ptr<Ui::SettingsProfileWindowController> m_ui;
    SettingsProfileWindowControllerDelegate &m_delegate;
    QString m_profileUuid;
};

} // namespace mirevale::ui
