#pragma once

#include "model/profile.h"
#include "ui/panes/settings/settings_page.h"
#include "ui/panes/settings/settings_profile_controller.h"

#include <QJsonValue>

namespace mirevale::ui {

// A page that edits the profiles of one processor: the profile chooser in its boxProfile
// and the options of the chosen profile.
class SettingsProcessorController : public SettingsPage, public SettingsProfileControllerDelegate {
    Q_OBJECT
public:
    SettingsProcessorController(const SettingsPageContext &context, const QString &processor,
                                QWidget *parent = nullptr);

    const QString &processor() const { return m_processor; }
    SettingsProfileController *profileController() const { return m_profileController; }
    // The profile chosen in the chooser; nullptr for none.
    model::ProfilePtr profile() const { return m_profileController->selectedProfile(); }

    // The page's class as the accessibility tree and the tests know it, such as
    // "SettingsLessController".
    static QString pageName(const QString &processor);

protected:
    // Puts the chooser into the page's box and fills it, which loads the controls.
    void loadView(QWidget *boxProfile);
    // Writes one key of the chosen profile's stored form; false when it already held it.
    bool setProfileValue(const QString &key, const QJsonValue &value);

private:
    QString m_processor;
    SettingsProfileController *m_profileController;
};

} // namespace mirevale::ui
