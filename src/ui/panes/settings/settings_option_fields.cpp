/*
 * Turns option descriptors into a column of controls and keeps them in step with a profile. The
 * constructor makes one m_fields entry for each descriptor that withControls lets through. load
 * pushes stored values into the controls with m_loading raised, so that the signals this sets off
 * are not taken for the user's. The user's own edits leave as valueChosen, straight from a check
 * box or by way of editFinished and choiceChanged. Nothing here writes to a profile; that is left
 * to whoever listens to the signal.
 */
#include "ui/panes/settings/settings_option_fields.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace mirevale::ui {

// Keeps the order and hands the pointers on as they came, so the descriptors must outlive the list
// and, as the constructor's handlers hold them too, the widget.
QList<const model::OptionDescriptor *>
SettingsOptionFields::withControls(const QList<const model::OptionDescriptor *> &options)
{
    QList<const model::OptionDescriptor *> fields;
    for (const model::OptionDescriptor *option : options) {
        if (option->shown && !option->outlet.isEmpty() &&
            (option->kind == model::OptionKind::Switch ||
             option->kind == model::OptionKind::Choice ||
             option->kind == model::OptionKind::NamedChoice ||
             option->kind == model::OptionKind::Text || option->kind == model::OptionKind::List))
            fields.append(option);
    }
    return fields;
}

SettingsOptionFields::SettingsOptionFields(const QList<const model::OptionDescriptor *> &options,
                                           std::function<model::ProfilePtr()> current,
                                           QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_current(std::move(current))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    for (const model::OptionDescriptor *option : withControls(options)) {
        // Just one of check, edit and group is set below; load tells the kinds of control apart by
        // which pointer is not null.
        Field field{option};
        if (option->kind == model::OptionKind::Switch) {
            auto *check = new QCheckBox(option->label, this);
            check->setObjectName(option->outlet);
            check->setAccessibleName(option->label);
            check->setToolTip(option->help);
            connect(check, &QCheckBox::toggled, this, [this, option](bool on) {
                // load's setChecked also sends toggled; without this test, showing a profile would
                // report its values as the user's choices.
                if (!m_loading)
                    Q_EMIT valueChosen(option->key, on);
            });
            m_layout->addWidget(check);
            field.check = check;
        } else if (option->kind == model::OptionKind::Text ||
                   option->kind == model::OptionKind::List) {
            auto *row = new QWidget(this);
            auto *form = new QFormLayout(row);
            form->setContentsMargins(0, 0, 0, 0);
            auto *edit = new QLineEdit(row);
            edit->setObjectName(option->outlet);
            edit->setAccessibleName(option->label);
            edit->setToolTip(option->help);
            if (option->kind == model::OptionKind::List)
                edit->setPlaceholderText(QStringLiteral("none (separate items with commas)"));
            auto *label = new QLabel(option->label + QLatin1Char(':'), row);
            label->setBuddy(edit);
            label->setToolTip(option->help);
            form->addRow(label, edit);
            m_layout->addWidget(row);
            field.edit = edit;
            // The handler keeps the position this field takes at the append below, not a reference
            // to it: m_fields is still growing, and an append can move its elements.
            const int index = int(m_fields.size());
            connect(edit, &QLineEdit::editingFinished, this, [this, index] {
                if (!m_loading)
                    editFinished(m_fields.at(index));
            });
        } else {
            auto *box = new QGroupBox(option->label, this);
            box->setObjectName(option->outlet);
            box->setAccessibleName(option->label);
            box->setToolTip(option->help);
            auto *rows = new QVBoxLayout(box);
            auto *group = new QButtonGroup(box);
            for (int row = 0; row < option->rows.size(); ++row) {
                auto *radio = new QRadioButton(option->rows.at(row), box);
                radio->setObjectName(QStringLiteral("%1_%2").arg(option->outlet).arg(row));
                radio->setAccessibleName(option->rows.at(row));
                group->addButton(radio, row);
                rows->addWidget(radio);
            }
            // Toggled: the keyboard and screen readers choose too. Clicked as well, for the row
            // shown for a value that is none of them, which stays checked when clicked.
            connect(group, &QButtonGroup::idToggled, this, [this, option](int row, bool checked) {
                // Moving between rows sends this twice, once with checked false for the row left;
                // only the row gained counts.
                if (!checked || m_loading)
                    return;
                m_toggled = true;
                // A click that toggles sends idClicked right after, and that one is dropped. When
                // no click follows, the timer lowers the flag once the event loop runs again, so
                // that a later click is not swallowed.
                QTimer::singleShot(0, this, [this] { m_toggled = false; });
                choiceChanged(*option, row);
            });
            connect(group, &QButtonGroup::idClicked, this, [this, option](int row) {
                if (!std::exchange(m_toggled, false))
                    choiceChanged(*option, row);
            });
            m_layout->addWidget(box);
            field.group = group;
        }
        m_fields.append(field);
    }
}

void SettingsOptionFields::load(const model::ProfilePtr &profile)
{
    const QJsonObject values = profile ? profile->toDictionary() : QJsonObject();
    const QScopedValueRollback loading(m_loading, true);
    for (const Field &field : std::as_const(m_fields)) {
        const model::OptionDescriptor &option = *field.option;
        const QJsonValue stored = values.value(option.key);
        if (field.check) {
            field.check->setChecked(stored.toBool());
            continue;
        }
        if (field.edit) {
            // A stored ["a", "b"] is shown as "a, b", which editFinished splits again.
            QStringList items;
            for (const QJsonValue &item : stored.toArray())
                items.append(item.toString());
            field.edit->setText(option.kind == model::OptionKind::List
                                    ? items.join(QStringLiteral(", "))
                                    : stored.toString());
            continue;
        }
        int row = -1;
        QString retiredTitle;
        if (option.kind == model::OptionKind::NamedChoice) {
            const QString style = stored.toString();
            // The first title that matches wins. Retired values are looked at only while row is
            // still -1, and if none matches either, no button is checked.
            for (int i = 0; i < option.rows.size() && row < 0; ++i) {
                if (option.rows.at(i).compare(style, Qt::CaseInsensitive) == 0)
                    row = i;
            }
            for (const auto &[value, replacement] : option.retired) {
                if (row < 0 && value.compare(style, Qt::CaseInsensitive) == 0) {
                    row = replacement.first;
                    retiredTitle = replacement.second;
                }
            }
        } else {
            const int value = profile && !option.legacyKey.isEmpty()
                                  ? model::choiceRow(*profile, option)
                                  : stored.toInt();
            // Without a legacyKey an absent value reads as 0 and so picks the first row, if there
            // is one. The fallback is for numbers outside the rows: with three rows, 0 to 2 stand,
            // while 3 or -1 gives fallbackRow.
            row = value >= 0 && value < option.rows.size() ? value : option.fallbackRow;
        }
        QButtonGroup *group = field.group;
        // An exclusive group refuses to uncheck its checked button, so the old choice could not be
        // cleared when row is -1.
        group->setExclusive(false);
        for (QAbstractButton *button : group->buttons()) {
            const int id = group->id(button);
            button->setChecked(id == row);
            // Every title is set anew, since an earlier load may have left a retired value's title
            // on a row.
            const QString title =
                id == row && !retiredTitle.isEmpty() ? retiredTitle : option.rows.value(id);
            button->setText(title);
            button->setAccessibleName(title);
        }
        group->setExclusive(true);
    }
}

// Asks for the profile at this moment, as the one given to load may have been replaced since.
// Clearing a field whose key is set does go on, and sends an empty text or an empty list.
void SettingsOptionFields::editFinished(const Field &field)
{
    const model::OptionDescriptor &option = *field.option;
    const QString text = field.edit->text().trimmed();
    // Leaving an empty field that was never set writes nothing.
    const model::ProfilePtr profile = m_current ? m_current() : nullptr;
    if (text.isEmpty() && (!profile || !profile->hasValue(option.key)))
        return;
    if (option.kind == model::OptionKind::Text) {
        Q_EMIT valueChosen(option.key, text);
        return;
    }
    QJsonArray items;
    // Blank items are dropped: "a, ,b," gives ["a", "b"], where the skip flag removes the empty
    // end and the trimmed test the lone space.
    for (const QString &item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!item.trimmed().isEmpty())
            items.append(item.trimmed());
    }
    Q_EMIT valueChosen(option.key, items);
}

void SettingsOptionFields::choiceChanged(const model::OptionDescriptor &option, int row)
{
    // A row chosen: a retired value's title gives way to the row's own.
    for (const Field &field : std::as_const(m_fields)) {
        if (field.option != &option || !field.group)
            continue;
        for (QAbstractButton *button : field.group->buttons()) {
            button->setText(option.rows.value(field.group->id(button)));
            button->setAccessibleName(button->text());
        }
    }
    // The title goes out in lower case, which load still matches as it ignores case. A number
    // outside the rows is sent as 0.
    if (option.kind == model::OptionKind::NamedChoice)
        Q_EMIT valueChosen(option.key, option.rows.value(row).toLower());
    else
        Q_EMIT valueChosen(option.key, row >= 0 && row < option.rows.size() ? row : 0);
}

} // namespace mirevale::ui
