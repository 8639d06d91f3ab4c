#pragma once

#include "ui/panes/settings/settings_processor_controller.h"

#include "model/processor_registry.h"

#include <QList>
#include <QStringList>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;

namespace Ui {
class SettingsFieldsController;
}

namespace mirevale::ui {

// The option page of a processor whose profile is a few choices and switches (Less, Sass,
// Stylus, CoffeeScript, Jinja): its controls are made from the option descriptors of the
// processor's registry entry, in their order, each bound to one key of the profile's stored
// form. A radio group for a choice (a NamedChoice stores the selected title lower-cased and
// selects the title equal to a stored value ignoring case; a Choice stores the row, and a
// stored value that is no row selects the descriptor's fallback row; a retired value selects
// its replacement's row, titled for it, and writes nothing until a row is chosen), a check box
// for a switch, a line for a text, and a line of comma-separated items for a list. Each
// control's tool tip is the descriptor's help.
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
    void choiceChanged(const model::OptionDescriptor &option, int row);

    std::unique_ptr<Ui::SettingsFieldsController> m_ui;
    // Each field with its radio group or its check box.
    struct Field {
        const model::OptionDescriptor *option;
        QButtonGroup *group = nullptr;
        QCheckBox *check = nullptr;
        QLineEdit *edit = nullptr;
    };
    void editFinished(const Field &field);
    QList<Field> m_fields;
    bool m_loading = false; // the view set from the profile, not by the user
    bool m_toggled = false; // a choice written on its toggle, which its click then repeats
};

} // namespace mirevale::ui
