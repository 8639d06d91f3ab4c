#pragma once

#include "ui/panes/settings/settings_processor_controller.h"

#include "model/processor_registry.h"

#include <QList>

#include <memory>

namespace Ui {
class SettingsFieldsController;
}

namespace mirevale::ui {

class SettingsOptionFields;

// The option page of a processor whose profile is a few choices and switches (Less, Sass,
// Stylus, PostCSS, CoffeeScript, Jinja, TypeScript): its controls are made from the option
// descriptors of the processor's registry entry, in their order (SettingsOptionFields).
class SettingsFieldsController : public SettingsProcessorController {
    Q_OBJECT
public:
    // The descriptors that get a control, in order.
    static QList<const model::OptionDescriptor *> fieldsForProcessor(const QString &processor);

    SettingsFieldsController(const SettingsPageContext &context, const QString &processor,
                             QWidget *parent = nullptr);
    ~SettingsFieldsController() override;

    void selectedProfileChanged() override;

private:
    std::unique_ptr<Ui::SettingsFieldsController> m_ui;
    SettingsOptionFields *m_fields;
};

} // namespace mirevale::ui
