#pragma once

#include "ui/panes/settings/settings_processor_controller.h"

#include <QList>
#include <QStringList>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QGroupBox;

namespace Ui {
class SettingsFieldsController;
}

namespace mirevale::ui {

// The option page of a processor whose profile is a few choices and switches (Less, Sass,
// Stylus, CoffeeScript, Jinja): its controls are made from the processor's entry in
// fieldsForProcessor(), each bound to one key of the profile's stored form.
class SettingsFieldsController : public SettingsProcessorController {
    Q_OBJECT
public:
    // A radio group. With `stringValues` the selected title, lower-cased, is stored and a
    // stored value selects the title equal to it ignoring case; otherwise row i stores i and
    // a stored value that is no row selects `fallbackRow` (-1: none).
    struct Choice {
        QString outlet;
        QString key;
        QString title;
        QStringList rows;
        bool stringValues = false;
        int fallbackRow = 0;
    };
    // A check box: on stores true.
    struct Switch {
        QString outlet;
        QString key;
        QString title;
    };
    struct Fields {
        QList<Choice> choices;
        QList<Switch> switches;
    };
    static const Fields &fieldsForProcessor(const QString &processor);

    SettingsFieldsController(const SettingsPageContext &context, const QString &processor,
                             QWidget *parent = nullptr);
    ~SettingsFieldsController() override;

    void selectedProfileChanged() override;

private:
    void choiceChanged(int index, int row);
    void switchChanged(int index, bool on);

    std::unique_ptr<Ui::SettingsFieldsController> m_ui;
    const Fields &m_fields;
    QList<QButtonGroup *> m_choiceGroups;
    QList<QGroupBox *> m_choiceBoxes;
    QList<QCheckBox *> m_switches;
    bool m_loading = false; // the view set from the profile, not by the user
    bool m_toggled = false; // a choice written on its toggle, which its click then repeats
};

} // namespace mirevale::ui
