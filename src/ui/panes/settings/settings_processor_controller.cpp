/*
 * Joins a page to the chooser of one processor's profiles and gives its subclasses a way to write
 * single keys. The constructor makes the chooser and sets the page as its delegate. A subclass
 * must call loadView only once its own controls exist, since that fills the chooser and so loads
 * them.
 */
#include "ui/panes/settings/settings_processor_controller.h"

#include "model/processor_registry.h"

#include <QVBoxLayout>

namespace mirevale::ui {

SettingsProcessorController::SettingsProcessorController(const SettingsPageContext &context,
                                                         const QString &processor, QWidget *parent)
    : SettingsPage(context, parent)
    , m_processor(processor)
    , m_profileController(new SettingsProfileController(context, processor, this))
{
    setObjectName(pageName(processor));
    m_profileController->setObjectName(QStringLiteral("SettingsProfileController"));
    m_profileController->setDelegate(this);
}

QString SettingsProcessorController::pageName(const QString &processor)
{
    const model::ProcessorKind *kind = model::processorKind(processor);
    return kind ? kind->pageName : QString();
}

void SettingsProcessorController::loadView(QWidget *boxProfile)
{
    auto *layout = new QVBoxLayout(boxProfile);
    layout->setContentsMargins(0, 0, 0, 0);
    // The chooser was made as the page's child; the layout moves it into the box.
    layout->addWidget(m_profileController);
    m_profileController->refreshProfiles();
}

// Puts the key into a copy of the dictionary, builds a new profile from it and stores that under
// the same id. With no profile chosen, the writer is not called.
bool SettingsProcessorController::setProfileValue(const QString &key, const QJsonValue &value)
{
    const QString processor = m_processor;
    const QString id = m_profileController->selectedProfileUUID();
    if (id.isEmpty())
        return false;
    return writer().change([processor, id, key, value](model::Settings &settings) {
        const model::ProfilePtr profile = settings.profile(processor, id);
        if (!profile)
            return false;
        QJsonObject dictionary = profile->toDictionary();
        if (dictionary.value(key) == value)
            return false;
        dictionary.insert(key, value);
        model::ProfilesByProcessor all = settings.profiles();
        all[processor].insert(id, model::Profile::fromDictionary(processor, dictionary));
        settings.setProfiles(all);
        return true;
    });
}

} // namespace mirevale::ui
