#pragma once

#include "model/profile.h"
#include "ui/panes/settings/settings_page.h"
#include "ui/panes/settings/settings_profile_window_controller.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QPushButton;

namespace Ui {
class SettingsProfileController;
}

namespace mirevale::ui {

class SettingsImportWindowController;

class SettingsProfileControllerDelegate {
public:
    virtual ~SettingsProfileControllerDelegate() = default;
    // Another profile is chosen (or the list was filled): show selectedProfile().
    virtual void selectedProfileChanged() = 0;
};

// The profile chooser of a processor page: a popup of the processor's profiles in name
// order, and buttons that add, rename, delete (never the last one) and import profiles.
// Every change is written at once.
class SettingsProfileController : public QWidget, public SettingsProfileWindowControllerDelegate {
    Q_OBJECT
public:
    SettingsProfileController(const SettingsPageContext &context, const QString &processor,
                              QWidget *parent = nullptr);
    ~SettingsProfileController() override;

    void setDelegate(SettingsProfileControllerDelegate *delegate) { m_delegate = delegate; }
    const QString &processor() const { return m_processor; }
    // Empty for none.
    const QString &selectedProfileUUID() const { return m_selectedProfileUUID; }
    // nullptr for none.
    model::ProfilePtr selectedProfile() const;

    void refreshProfiles();
    void selectedProfileChangedAction(int index);
    void addProfile();
    void editProfile();
    void deleteProfile();
    void importProfiles();
    void importProfilesFinished();

    void profileSavedWithUUIDName(const QString &uuid, const QString &name) override;
    void profileCancelled() override;

    QComboBox *btnProfiles() const;
    QPushButton *btnDelete() const;
    SettingsProfileWindowController *profileWindowController() const
    {
        return m_profileWindowController;
    }
    SettingsImportWindowController *importWindowController() const
    {
        return m_importWindowController;
    }

private:
    model::Settings &settings() const { return *m_writer.settings(); }
    void setSelectedProfileUUID(const QString &uuid);

    std::unique_ptr<Ui::SettingsProfileController> m_ui;
    shell::SettingsWriter &m_writer;
    QString m_processor;
    QString m_selectedProfileUUID;
    std::shared_ptr<QHash<QString, QString>> m_chosenProfiles;
    SettingsProfileWindowController *m_profileWindowController;
    SettingsImportWindowController *m_importWindowController;
    SettingsProfileControllerDelegate *m_delegate = nullptr;
};

} // namespace mirevale::ui
