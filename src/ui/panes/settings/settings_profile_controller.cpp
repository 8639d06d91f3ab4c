/*
 * Runs the profile chooser of one processor: it fills the popup from the settings, tracks which
 * profile is selected and writes additions, renames, deletions and imports. The selection is held
 * as a UUID and copied into the hash shared through the page context, so a later controller for
 * the same processor starts from it. Edits to profiles go through the writer's change() with a
 * callback that looks the data up again in the settings it is handed and returns false when it
 * alters nothing. Adding, renaming, deleting and importing end in refreshProfiles(), which repairs
 * the selection, rebuilds the popup and tells the delegate.
 */
#include "ui/panes/settings/settings_profile_controller.h"

#include "ui_settings_profile_controller.h"

#include "model/identity.h"
#include "ui/panes/settings/settings_import_window_controller.h"

namespace mirevale::ui {

// context.writer must not be null, while chosenProfiles and otherProjects may be unset. The popup
// stays empty until refreshProfiles() is called.
SettingsProfileController::SettingsProfileController(const SettingsPageContext &context,
                                                     const QString &processor, QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::SettingsProfileController>())
    , m_writer(*context.writer)
    , m_processor(processor)
    , m_chosenProfiles(context.chosenProfiles)
{
    // Seeds the member directly, since the value comes from the shared hash and need not be
    // written back. A processor without an entry gives an empty UUID, which refreshProfiles()
    // replaces with the first profile.
    if (m_chosenProfiles)
        m_selectedProfileUUID = m_chosenProfiles->value(processor);
    m_ui->setupUi(this);
    m_profileWindowController = new SettingsProfileWindowController(*this, this);
    m_importWindowController = new SettingsImportWindowController(
        m_writer, processor,
        context.otherProjects ? context.otherProjects() : QList<model::ProjectHandle>(), this);
    connect(m_ui->btnProfiles, &QComboBox::activated, this,
            &SettingsProfileController::selectedProfileChangedAction);
    connect(m_ui->btnAdd, &QPushButton::clicked, this, &SettingsProfileController::addProfile);
    connect(m_ui->btnEdit, &QPushButton::clicked, this, &SettingsProfileController::editProfile);
    connect(m_ui->btnDelete, &QPushButton::clicked, this,
            &SettingsProfileController::deleteProfile);
    connect(m_ui->btnImport, &QPushButton::clicked, this,
            &SettingsProfileController::importProfiles);
    connect(m_importWindowController, &SettingsImportWindowController::sheetEnded, this,
            &SettingsProfileController::importProfilesFinished);
}

// Defined here because destroying the unique_ptr needs the complete Ui class, which the header
// only forward-declares.
SettingsProfileController::~SettingsProfileController() = default;

QComboBox *SettingsProfileController::btnProfiles() const
{
    return m_ui->btnProfiles;
}

QPushButton *SettingsProfileController::btnDelete() const
{
    return m_ui->btnDelete;
}

model::ProfilePtr SettingsProfileController::selectedProfile() const
{
    if (m_selectedProfileUUID.isEmpty())
        return nullptr;
    return settings().profile(m_processor, m_selectedProfileUUID);
}

void SettingsProfileController::refreshProfiles()
{
    // With profiles A and B, a selection of C becomes A here. Without profiles the old selection
    // is kept, indexOf() gives -1 and the popup shows no choice.
    const QStringList ids = settings().profileIdsForProcessor(m_processor);
    // A selected profile that is gone (deleted elsewhere) gives way to the first one.
    if ((m_selectedProfileUUID.isEmpty() || !ids.contains(m_selectedProfileUUID)) && !ids.isEmpty())
        setSelectedProfileUUID(ids.first());
    QComboBox *popup = m_ui->btnProfiles;
    popup->clear();
    for (const QString &id : ids) {
        const model::ProfilePtr profile = settings().profile(m_processor, id);
        popup->addItem(profile ? profile->name() : QString(), id);
    }
    // QComboBox emits activated only for a choice by the user, so clearing and refilling the popup
    // does not run selectedProfileChangedAction(). That is why the delegate is called explicitly
    // below.
    popup->setCurrentIndex(int(ids.indexOf(m_selectedProfileUUID)));
    if (m_delegate)
        m_delegate->selectedProfileChanged();
    // Deleting needs two profiles so that one remains; deleteProfile() checks this again against
    // the settings it changes.
    m_ui->btnDelete->setEnabled(ids.size() >= 2);
    m_ui->btnEdit->setEnabled(!ids.isEmpty());
}

// The index is resolved against the UUID list of the settings; value() turns an index outside the
// list into an empty UUID, which means no selection.
void SettingsProfileController::selectedProfileChangedAction(int index)
{
    const QStringList ids = settings().profileIdsForProcessor(m_processor);
    setSelectedProfileUUID(ids.value(index));
    if (m_delegate)
        m_delegate->selectedProfileChanged();
}

// Keeps the member and the shared hash in step; later changes of the selection should go through
// here, or a reopened page would return to an older profile.
void SettingsProfileController::setSelectedProfileUUID(const QString &uuid)
{
    m_selectedProfileUUID = uuid;
    if (m_chosenProfiles)
        m_chosenProfiles->insert(m_processor, uuid);
}

void SettingsProfileController::addProfile()
{
    m_profileWindowController->updateWithProfile(nullptr, QString());
    m_profileWindowController->beginSheet();
}

void SettingsProfileController::editProfile()
{
    m_profileWindowController->updateWithProfile(selectedProfile(), m_selectedProfileUUID);
    m_profileWindowController->beginSheet();
}

void SettingsProfileController::profileCancelled()
{
    m_profileWindowController->endSheet();
}

// An empty uuid creates a profile under a fresh UUID, any other renames that profile. The sheet is
// closed first, so it also goes away when no default profile exists and the method returns early.
void SettingsProfileController::profileSavedWithUUIDName(const QString &uuid, const QString &name)
{
    profileCancelled();
    const bool create = uuid.isEmpty();
    const QString id = create ? model::newUuidString() : uuid;
    QJsonObject initial;
    if (create) {
        const model::ProfilePtr fresh = model::Profile::defaultProfileForProcessor(m_processor);
        if (!fresh)
            return;
        initial = fresh->toDictionary();
    }
    const QString processor = m_processor;
    // Captures values instead of this, so the callback does not depend on the widget. Saving an
    // unchanged name returns false.
    m_writer.change([processor, id, name, create, initial](model::Settings &settings) {
        model::ProfilePtr profile = settings.profile(processor, id);
        if (!profile) {
            // A renamed profile deleted meanwhile stays deleted.
            if (!create)
                return false;
            // This map is a copy, so the new entry reaches the settings through setProfiles().
            model::ProfilesByProcessor all = settings.profiles();
            profile = model::Profile::fromDictionary(processor, initial);
            all[processor].insert(id, profile);
            settings.setProfiles(all);
        } else if (profile->name() == name) {
            return false;
        }
        profile->setName(name);
        return true;
    });
    // If the renamed profile has disappeared meanwhile, refreshProfiles() replaces this selection
    // with the first remaining profile.
    setSelectedProfileUUID(id);
    refreshProfiles();
}

void SettingsProfileController::deleteProfile()
{
    if (m_selectedProfileUUID.isEmpty())
        return;
    const QString processor = m_processor;
    const QString id = m_selectedProfileUUID;
    // The UUID is copied beforehand because the callback must keep referring to the profile chosen
    // at the click, not to the member that is reset below.
    m_writer.change([processor, id](model::Settings &settings) {
        model::ProfilesByProcessor all = settings.profiles();
        model::ProfileMap &mine = all[processor];
        // The last profile of a processor stays, also when others deleted the rest meanwhile.
        if (!mine.contains(id) || mine.size() < 2)
            return false;
        mine.remove(id);
        settings.setProfiles(all);
        // Its files take the first remaining profile, so that they go on being processed.
        const QString replacement = settings.profileIdsForProcessor(processor).value(0);
        for (const model::FilePtr &file : settings.files()) {
            QMap<QString, QString> profiles = file->profiles();
            const auto named = profiles.find(processor);
            if (named != profiles.end() && named.value() == id) {
                named.value() = replacement;
                file->setProfiles(profiles);
            }
        }
        return true;
    });
    // Clearing the selection makes refreshProfiles() pick the first profile, also when the
    // callback refused to delete.
    setSelectedProfileUUID(QString());
    refreshProfiles();
}

void SettingsProfileController::importProfiles()
{
    m_importWindowController->beginSheet();
}

void SettingsProfileController::importProfilesFinished()
{
    refreshProfiles();
}

} // namespace mirevale::ui
