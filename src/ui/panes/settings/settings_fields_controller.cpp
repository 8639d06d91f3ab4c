/*
 * Builds an options form for one processor and ties it to the selected profile. The constructor
 * passes the registry's option descriptors to a SettingsOptionFields widget and routes its chosen
 * values to setProfileValue(); selectedProfileChanged() reloads the widget from profile().
 */
#include "ui/panes/settings/settings_fields_controller.h"

#include "ui_settings_fields_controller.h"

#include "store/log.h"
#include "ui/panes/settings/settings_option_fields.h"

namespace mirevale::ui {

QList<const model::OptionDescriptor *>
SettingsFieldsController::fieldsForProcessor(const QString &processor)
{
    QList<const model::OptionDescriptor *> options;
    const model::ProcessorKind *kind = model::processorKind(processor);
    if (!kind || kind->page != model::SettingsPageKind::Fields)
        return options;
    // The list holds addresses of the registry entry's own descriptors, so it is usable only while
    // those options stay in place.
    for (const model::OptionDescriptor &option : kind->options)
        options.append(&option);
    return SettingsOptionFields::withControls(options);
}

SettingsFieldsController::SettingsFieldsController(const SettingsPageContext &context,
                                                   const QString &processor, QWidget *parent)
    : SettingsProcessorController(context, processor, parent)
    , m_ui(std::make_unique<Ui::SettingsFieldsController>())
{
    m_ui->setupUi(this);
    setObjectName(pageName(processor));
    setAccessibleName(QStringLiteral("%1 options").arg(store::Log::processorString(processor)));
    m_fields = new SettingsOptionFields(
        fieldsForProcessor(processor), [this] { return profile(); }, m_ui->fields);
    m_ui->fieldsLayout->addWidget(m_fields);
    connect(m_fields, &SettingsOptionFields::valueChosen, this,
            [this](const QString &key, const QJsonValue &value) { setProfileValue(key, value); });
    // Comes last because selectedProfileChanged() dereferences m_fields, which must exist before a
    // profile is loaded.
    loadView(m_ui->boxProfile);
}

SettingsFieldsController::~SettingsFieldsController() = default;

void SettingsFieldsController::selectedProfileChanged()
{
    // Without a profile the box is disabled, but load() still runs, with a null pointer.
    const model::ProfilePtr chosen = profile();
    m_ui->fields->setEnabled(chosen != nullptr);
    m_fields->load(chosen);
}

} // namespace mirevale::ui
