#pragma once

#include "model/processor_registry.h"
#include "model/profile.h"

#include <QJsonValue>
#include <QList>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QVBoxLayout;

namespace mirevale::ui {

// The controls of some of a processor's option descriptors, in their order, each bound to one
// key of the profile's stored form. A radio group for a choice (a NamedChoice stores the
// selected title lower-cased and selects the title equal to a stored value ignoring case; a
// Choice stores the row, and a stored value that is no row selects the descriptor's fallback
// row; a retired value selects its replacement's row, titled for it, and writes nothing until a
// row is chosen), a check box for a switch, a line for a text, and a line of comma-separated
// items for a list. Each control's tool tip is the descriptor's help.
class SettingsOptionFields : public QWidget {
    Q_OBJECT
public:
    // The descriptors of these that can have a control.
    static QList<const model::OptionDescriptor *>
    withControls(const QList<const model::OptionDescriptor *> &options);

    // current: the profile edited now (which each write replaces).
    SettingsOptionFields(const QList<const model::OptionDescriptor *> &options,
                         std::function<model::ProfilePtr()> current, QWidget *parent = nullptr);

    bool isEmpty() const { return m_fields.isEmpty(); }
    // Shows the profile's values (none: every control empty).
    void load(const model::ProfilePtr &profile);

Q_SIGNALS:
    // The user chose a value of one key.
    void valueChosen(const QString &key, const QJsonValue &value);

private:
    struct Field {
        const model::OptionDescriptor *option;
        QButtonGroup *group = nullptr;
        QCheckBox *check = nullptr;
        QLineEdit *edit = nullptr;
    };
    void editFinished(const Field &field);
    void choiceChanged(const model::OptionDescriptor &option, int row);

    QVBoxLayout *m_layout;
    QList<Field> m_fields;
    std::function<model::ProfilePtr()> m_current;
    bool m_loading = false; // the view set from the profile, not by the user
    bool m_toggled = false; // a choice written on its toggle, which its click then repeats
};

} // namespace mirevale::ui
