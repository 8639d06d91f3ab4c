#include "ui/panes/settings/settings_fields_controller.h"

#include "ui_settings_fields_controller.h"

#include "model/identifiers.h"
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

namespace p = model::processor;

const SettingsFieldsController::Fields &
SettingsFieldsController::fieldsForProcessor(const QString &processor)
{
    static const QMap<QString, Fields> table{
        {QLatin1String(p::Less),
         {{{QStringLiteral("mtxFormat"),
            QStringLiteral("format"),
            QStringLiteral("Output"),
            {QStringLiteral("Not compressed"), QStringLiteral("Compressed (--compress)"),
             QStringLiteral("Optimised with clean-css (--clean-css)")}}},
          {{QStringLiteral("btnForceImports"), QStringLiteral("imports"),
            QStringLiteral("Strict imports (--strict-imports)")},
           {QStringLiteral("btnComments"), QStringLiteral("comments"),
            QStringLiteral("Source line numbers in comments")},
           {QStringLiteral("btnMediaQuery"), QStringLiteral("mediaquery"),
            QStringLiteral("Source line numbers as media queries")}}}},
        {QLatin1String(p::Sass),
         {{{QStringLiteral("mtxStyle"),
            QStringLiteral("style"),
            QStringLiteral("Output style"),
            {QStringLiteral("Nested"), QStringLiteral("Expanded"), QStringLiteral("Compact"),
             QStringLiteral("Compressed")},
            true,
            -1},
           {QStringLiteral("mtxDebug"),
            QStringLiteral("debug"),
            QStringLiteral("Debugging"),
            {QStringLiteral("None"), QStringLiteral("Line numbers (--line-numbers)"),
             QStringLiteral("Debug information (--debug-info)")},
            false,
            -1}},
          {}}},
        {QLatin1String(p::Stylus),
         {{{QStringLiteral("mtxStyle"),
            QStringLiteral("format"),
            QStringLiteral("Output"),
            {QStringLiteral("Not compressed"), QStringLiteral("Compressed (--compress)")}}},
          {{QStringLiteral("btnComments"), QStringLiteral("comments"),
            QStringLiteral("Source line numbers in comments (--line-numbers)")},
           {QStringLiteral("btnMediaQuery"), QStringLiteral("mediaquery"),
            QStringLiteral("Debug information for browser tools (--firebug)")}}}},
        {QLatin1String(p::Coffee),
         {{},
          {{QStringLiteral("btnBare"), QStringLiteral("bare"),
            QStringLiteral("Bare: no top-level function wrapper (--bare)")}}}},
        {QLatin1String(p::Jinja),
         {{},
          {{QStringLiteral("btnAutoescape"), QStringLiteral("autoescape"),
            QStringLiteral("Escape HTML in every output (--autoescape)")}}}},
    };
    static const Fields none;
    const auto found = table.constFind(processor);
    return found == table.cend() ? none : *found;
}

SettingsFieldsController::SettingsFieldsController(const SettingsPageContext &context,
                                                   const QString &processor, QWidget *parent)
    : SettingsProcessorController(context, processor, parent)
    , m_ui(std::make_unique<Ui::SettingsFieldsController>())
    , m_fields(fieldsForProcessor(processor))
{
    m_ui->setupUi(this);
    setObjectName(pageName(processor));
    setAccessibleName(QStringLiteral("%1 options").arg(store::Log::processorString(processor)));

    for (int index = 0; index < m_fields.choices.size(); ++index) {
        const Choice &choice = m_fields.choices.at(index);
        auto *box = new QGroupBox(choice.title, m_ui->fields);
        box->setObjectName(choice.outlet);
        box->setAccessibleName(choice.title);
        auto *rows = new QVBoxLayout(box);
        auto *group = new QButtonGroup(box);
        for (int row = 0; row < choice.rows.size(); ++row) {
            auto *radio = new QRadioButton(choice.rows.at(row), box);
            radio->setObjectName(QStringLiteral("%1_%2").arg(choice.outlet).arg(row));
            radio->setAccessibleName(choice.rows.at(row));
            group->addButton(radio, row);
            rows->addWidget(radio);
        }
        // Toggled: the keyboard and screen readers choose too. Clicked as well, for the row
        // shown for a value that is none of them, which stays checked when clicked.
        connect(group, &QButtonGroup::idToggled, this, [this, index](int row, bool checked) {
            if (!checked || m_loading)
                return;
            m_toggled = true;
            QTimer::singleShot(0, this, [this] { m_toggled = false; });
            choiceChanged(index, row);
        });
        connect(group, &QButtonGroup::idClicked, this, [this, index](int row) {
            if (!std::exchange(m_toggled, false))
                choiceChanged(index, row);
        });
        m_ui->fieldsLayout->addWidget(box);
        m_choiceBoxes.append(box);
        m_choiceGroups.append(group);
    }
    for (int index = 0; index < m_fields.switches.size(); ++index) {
        const Switch &entry = m_fields.switches.at(index);
        auto *check = new QCheckBox(entry.title, m_ui->fields);
        check->setObjectName(entry.outlet);
        check->setAccessibleName(entry.title);
        connect(check, &QCheckBox::toggled, this, [this, index](bool on) {
            if (!m_loading)
                switchChanged(index, on);
        });
        m_ui->fieldsLayout->addWidget(check);
        m_switches.append(check);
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
    for (int index = 0; index < m_fields.choices.size(); ++index) {
        const Choice &choice = m_fields.choices.at(index);
        const QJsonValue stored = values.value(choice.key);
        int row = -1;
        if (choice.stringValues) {
            const QString style = stored.toString();
            for (int i = 0; i < choice.rows.size() && row < 0; ++i) {
                if (choice.rows.at(i).compare(style, Qt::CaseInsensitive) == 0)
                    row = i;
            }
        } else {
            const int value = stored.toInt();
            row = value >= 0 && value < choice.rows.size() ? value : choice.fallbackRow;
        }
        QButtonGroup *group = m_choiceGroups.at(index);
        group->setExclusive(false);
        for (QAbstractButton *button : group->buttons())
            button->setChecked(group->id(button) == row);
        group->setExclusive(true);
    }
    for (int index = 0; index < m_fields.switches.size(); ++index)
        m_switches.at(index)->setChecked(values.value(m_fields.switches.at(index).key).toBool());
}

void SettingsFieldsController::choiceChanged(int index, int row)
{
    const Choice &choice = m_fields.choices.at(index);
    if (choice.stringValues)
        setProfileValue(choice.key, choice.rows.value(row).toLower());
    else
        setProfileValue(choice.key, row >= 0 && row < choice.rows.size() ? row : 0);
}

void SettingsFieldsController::switchChanged(int index, bool on)
{
    setProfileValue(m_fields.switches.at(index).key, on);
}

} // namespace mirevale::ui
