#include "ui/panes/settings/settings_fields_controller.h"

#include "ui_settings_fields_controller.h"

#include "store/log.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace mirevale::ui {

QList<const model::OptionDescriptor *>
SettingsFieldsController::fieldsForProcessor(const QString &processor)
{
    QList<const model::OptionDescriptor *> fields;
    const model::ProcessorKind *kind = model::processorKind(processor);
    if (!kind || kind->page != model::SettingsPageKind::Fields)
        return fields;
    for (const model::OptionDescriptor &option : kind->options) {
        if (!option.outlet.isEmpty() &&
            (option.kind == model::OptionKind::Switch || option.kind == model::OptionKind::Choice ||
             option.kind == model::OptionKind::NamedChoice))
            fields.append(&option);
    }
    return fields;
}

SettingsFieldsController::SettingsFieldsController(const SettingsPageContext &context,
                                                   const QString &processor, QWidget *parent)
    : SettingsProcessorController(context, processor, parent)
    , m_ui(std::make_unique<Ui::SettingsFieldsController>())
{
    m_ui->setupUi(this);
    setObjectName(pageName(processor));
    setAccessibleName(QStringLiteral("%1 options").arg(store::Log::processorString(processor)));

    for (const model::OptionDescriptor *option : fieldsForProcessor(processor)) {
        Field field{option};
        if (option->kind == model::OptionKind::Switch) {
            auto *check = new QCheckBox(option->label, m_ui->fields);
            check->setObjectName(option->outlet);
            check->setAccessibleName(option->label);
            check->setToolTip(option->help);
            connect(check, &QCheckBox::toggled, this, [this, option](bool on) {
                if (!m_loading)
                    setProfileValue(option->key, on);
            });
            m_ui->fieldsLayout->addWidget(check);
            field.check = check;
        } else {
            auto *box = new QGroupBox(option->label, m_ui->fields);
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
                if (!checked || m_loading)
                    return;
                m_toggled = true;
                QTimer::singleShot(0, this, [this] { m_toggled = false; });
                choiceChanged(*option, row);
            });
            connect(group, &QButtonGroup::idClicked, this, [this, option](int row) {
                if (!std::exchange(m_toggled, false))
                    choiceChanged(*option, row);
            });
            m_ui->fieldsLayout->addWidget(box);
            field.group = group;
        }
        m_fields.append(field);
    }
    loadView(m_ui->boxProfile);
}

SettingsFieldsController::~SettingsFieldsController() = default;

void SettingsFieldsController::selectedProfileChanged()
{
    const model::ProfilePtr chosen = profile();
    m_ui->fields->setEnabled(chosen != nullptr);
    const QJsonObject values = chosen ? chosen->toDictionary() : QJsonObject();
    const QScopedValueRollback loading(m_loading, true);
    for (const Field &field : std::as_const(m_fields)) {
        const model::OptionDescriptor &option = *field.option;
        const QJsonValue stored = values.value(option.key);
        if (field.check) {
            field.check->setChecked(stored.toBool());
            continue;
        }
        int row = -1;
        if (option.kind == model::OptionKind::NamedChoice) {
            const QString style = stored.toString();
            for (int i = 0; i < option.rows.size() && row < 0; ++i) {
                if (option.rows.at(i).compare(style, Qt::CaseInsensitive) == 0)
                    row = i;
            }
        } else {
            const int value = stored.toInt();
            row = value >= 0 && value < option.rows.size() ? value : option.fallbackRow;
        }
        QButtonGroup *group = field.group;
        group->setExclusive(false);
        for (QAbstractButton *button : group->buttons())
            button->setChecked(group->id(button) == row);
        group->setExclusive(true);
    }
}

void SettingsFieldsController::choiceChanged(const model::OptionDescriptor &option, int row)
{
    if (option.kind == model::OptionKind::NamedChoice)
        setProfileValue(option.key, option.rows.value(row).toLower());
    else
        setProfileValue(option.key, row >= 0 && row < option.rows.size() ? row : 0);
}

} // namespace mirevale::ui
