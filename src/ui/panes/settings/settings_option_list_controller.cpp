/*
 * Fills a settings page from a processor's JSON catalogue and its descriptors, and carries changes
 * into the chosen profile. The catalogue is read once, and row n of the list shows entry n of
 * m_options, so headers, groups and help are looked up by row. selectedProfileChanged refreshes
 * the controls from the profile; toggles, popups and fields go the other way, through the settings
 * writer, and find the profile by its id. m_loading and m_selecting keep changes made by the code
 * from being handled as the user's.
 */
#include "ui/panes/settings/settings_option_list_controller.h"

#include "ui_settings_option_list_controller.h"

#include "model/identifiers.h"
#include "model/processor_registry.h"
#include "processing/tools/tool_paths.h"
#include "store/log.h"
#include "ui/common/check_box_delegate.h"
#include "ui/panes/settings/settings_option_fields.h"

#include <QComboBox>
#include <QDebug>
#include <QFile>
#include <QFormLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTimer>

namespace mirevale::ui {

namespace {
constexpr int OptionRole = Qt::UserRole + 1;
constexpr int RowHeight = 22;
} // namespace

SettingsOptionListController::SettingsOptionListController(const SettingsPageContext &context,
                                                           const QString &processor,
                                                           QWidget *parent)
    : SettingsProcessorController(context, processor, parent)
    , m_ui(std::make_unique<Ui::SettingsOptionListController>())
    , m_options(loadOptions(processor))
{
    m_ui->setupUi(this);
    setObjectName(pageName(processor));
    setAccessibleName(QStringLiteral("%1 options").arg(store::Log::processorString(processor)));
    m_ui->globalsRow->setVisible(isJshint());
    addChoices();

    QListWidget *list = m_ui->tableView;
    list->setItemDelegate(new CheckBoxDelegate(list));
    bool inGroup = false;
    for (int row = 0; row < m_options.size(); ++row) {
        const QJsonObject entry = m_options.at(row).toObject();
        auto *item = new QListWidgetItem(list);
        if (isHeaderRow(row)) {
            const QString category = entry.value(QStringLiteral("category")).toString();
            item->setText(category);
            item->setData(Qt::AccessibleTextRole, category);
            // Has no ItemIsUserCheckable, the flag by which reloadData and optionToggled pass over
            // headers. A header can still be selected, so selectionChanged has to move on from it.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        } else {
            const QString option = entry.value(QStringLiteral("opt")).toString();
            const bool group = isGroupRow(row);
            // Stays true once the first "--" row has come: of the rows "a", "--b", "c", only "c"
            // is indented.
            inGroup = inGroup || group;
            // Sub-options sit under the "--" option they belong to.
            item->setText(group || !inGroup ? option : QStringLiteral("    ") + option);
            item->setData(OptionRole, option);
            item->setData(Qt::AccessibleTextRole, option);
            item->setToolTip(entry.value(QStringLiteral("help")).toString());
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
        item->setSizeHint(QSize(0, RowHeight));
        if (isHeaderRow(row))
            item->setBackground(palette().color(QPalette::Window));
        if (isHeaderRow(row) || isGroupRow(row)) {
            QFont font = item->font();
            font.setBold(true);
            item->setFont(font);
        }
    }
    // Connected after the rows are filled; otherwise each setCheckState above would reach
    // optionToggled as if the user had toggled the option.
    connect(list, &QListWidget::itemChanged, this, &SettingsOptionListController::optionToggled);
    connect(list, &QListWidget::currentRowChanged, this,
            &SettingsOptionListController::selectionChanged);
    // textEdited comes from the user's edits only; the setText in selectedProfileChanged does not
    // send it, so showing a profile writes nothing back.
    connect(m_ui->txtGlobals, &QLineEdit::textEdited, this,
            &SettingsOptionListController::globalsChanged);
    connect(m_ui->txtGlobals, &QLineEdit::editingFinished, this,
            &SettingsOptionListController::controlTextDidEndEditing);
    // Comes last because filling the chooser loads the controls, so the rows, m_choices and
    // m_fields must be there.
    loadView(m_ui->boxProfile);
}

// Splits the processor's descriptors between popups and m_fields. The popups' handlers and
// m_choices keep pointers into kind->options, so that list must stay in place for as long as the
// page lives.
void SettingsOptionListController::addChoices()
{
    const model::ProcessorKind *kind = model::processorKind(processor());
    if (!kind)
        return;
    auto *form = new QFormLayout;
    QList<const model::OptionDescriptor *> others;
    for (const model::OptionDescriptor &option : kind->options) {
        // The choice of a step's tool and the like are popups above the list; every other
        // option with a control (the map's) is a field below it.
        const bool isPopup = (option.kind == model::OptionKind::Choice ||
                              option.kind == model::OptionKind::NamedChoice) &&
                             option.outlet.startsWith(QLatin1String("btn"));
        if (!isPopup) {
            others.append(&option);
            continue;
        }
        auto *popup = new QComboBox(this);
        popup->setObjectName(option.outlet);
        popup->setAccessibleName(option.label);
        popup->setToolTip(option.help);
        popup->addItems(option.rows);
        // activated is sent for the user's choice, not for the setCurrentIndex in
        // selectedProfileChanged.
        connect(popup, &QComboBox::activated, this,
                [this, descriptor = &option](int row) { choiceChosen(*descriptor, row); });
        form->addRow(option.label, popup);
        m_choices.append({&option, popup});
    }
    m_fields = new SettingsOptionFields(
        others, [this] { return profile(); }, this);
    if (m_fields->isEmpty()) {
        delete m_fields;
        m_fields = nullptr;
    } else {
        m_ui->layout->insertWidget(m_ui->layout->indexOf(m_ui->textField) + 1, m_fields);
        connect(
            m_fields, &SettingsOptionFields::valueChosen, this,
            [this](const QString &key, const QJsonValue &value) { setProfileValue(key, value); });
    }
    // No layout has taken the form, so it has no owner and is deleted by hand.
    if (m_choices.isEmpty()) {
        delete form;
        return;
    }
    m_ui->layout->insertLayout(1, form);
}

void SettingsOptionListController::choiceChosen(const model::OptionDescriptor &option, int row)
{
    const QString id = profileController()->selectedProfileUUID();
    if (id.isEmpty() || row < 0 || row >= option.rows.size())
        return;
    // A Choice stores the number that values has for the row, or the row itself where it has none:
    // with values 10 and 20, row 1 stores 20 and row 2 stores 2. selectedProfileChanged applies
    // the same rule to find the row again.
    const QJsonValue value = option.kind == model::OptionKind::NamedChoice
                                 ? QJsonValue(option.rows.at(row).toLower())
                                 : QJsonValue(option.values.value(row, row));
    const QString processor = this->processor();
    const QString key = option.key;
    writer().change([processor, id, key, value](model::Settings &settings) {
        const model::ProfilePtr profile = settings.profile(processor, id);
        // An absent key differs from any value, so choosing the row already shown as the default
        // still stores it.
        if (!profile || profile->toDictionary().value(key) == value)
            return false;
        profile->setValue(key, value);
        return true;
    });
}

// The child widgets outlive m_ui and m_options, as QWidget's destructor deletes them later. A line
// losing focus or a list losing its rows could then still send signals, and the handlers would use
// members already gone.
SettingsOptionListController::~SettingsOptionListController()
{
    m_ui->txtGlobals->disconnect(this);
    m_ui->tableView->disconnect(this);
}

// A processor that is not registered has no catalogue name, so the path is the bare folder and the
// call ends in the first warning with an empty array.
QJsonArray SettingsOptionListController::loadOptions(const QString &processor)
{
    const model::ProcessorKind *kind = model::processorKind(processor);
    const QString path = tools::ToolPaths::resourceFolder() + QLatin1Char('/') +
                         (kind ? kind->catalogue : QString());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("Cannot read the option list %1").arg(path);
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Also catches valid JSON of another shape, such as an object; the error text then reports no
    // parse error.
    if (!document.isArray()) {
        qWarning().noquote() << QStringLiteral("The option list %1 is not a JSON array: %2")
                                    .arg(path, error.errorString());
        return {};
    }
    return document.array();
}

QListWidget *SettingsOptionListController::tableView() const
{
    return m_ui->tableView;
}

bool SettingsOptionListController::isJshint() const
{
    return processor() == QLatin1String(model::processor::Jshint);
}

bool SettingsOptionListController::isHeaderRow(int row) const
{
    return isJshint() && m_options.at(row).toObject().contains(QStringLiteral("category"));
}

bool SettingsOptionListController::isGroupRow(int row) const
{
    return !isJshint() && m_options.at(row)
                              .toObject()
                              .value(QStringLiteral("opt"))
                              .toString()
                              .startsWith(QStringLiteral("--"));
}

void SettingsOptionListController::selectedProfileChanged()
{
    const model::ProfilePtr chosen = profile();
    m_ui->tableView->setEnabled(chosen != nullptr);
    m_ui->txtGlobals->setEnabled(chosen != nullptr);
    // A row that is already current is kept when the profile changes. On the first load JSHint
    // starts at row 1 rather than 0, and setting the row makes selectionChanged fill in the help.
    if (m_ui->tableView->currentRow() < 0) {
        if (isJshint() && m_ui->tableView->count() >= 2)
            m_ui->tableView->setCurrentRow(1);
        else if (!isJshint() && m_ui->tableView->count() > 0)
            m_ui->tableView->setCurrentRow(0);
    }
    reloadData();
    const QJsonObject values = chosen ? chosen->toDictionary() : QJsonObject();
    for (const Choice &choice : std::as_const(m_choices)) {
        const model::OptionDescriptor &option = *choice.option;
        choice.popup->setEnabled(chosen != nullptr);
        const QJsonValue stored = values.value(option.key);
        // Absent: the first row (the step's own tool), or the choice's fallback.
        int row = option.kind == model::OptionKind::NamedChoice ? 0 : option.fallbackRow;
        // There is no break, so the last matching row wins. The isDouble test matters for an
        // absent key: toInt would turn it into 0 and pick a row whose value is 0 instead of the
        // fallback.
        for (int i = 0; i < option.rows.size(); ++i) {
            const bool same =
                option.kind == model::OptionKind::NamedChoice
                    ? option.rows.at(i).compare(stored.toString(), Qt::CaseInsensitive) == 0
                    : stored.isDouble() && option.values.value(i, i) == stored.toInt();
            if (same)
                row = i;
        }
        const QSignalBlocker quiet(choice.popup);
        choice.popup->setCurrentIndex(row);
    }
    if (m_fields) {
        m_fields->setEnabled(chosen != nullptr);
        m_fields->load(chosen);
    }
    if (isJshint()) {
        const auto jshint = model::Profile::as<model::JshintProfile>(chosen);
        m_writtenGlobals = jshint ? jshint->globals() : QString();
        m_ui->txtGlobals->setText(m_writtenGlobals);
    }
}

// Checks a box when the profile's "options" array holds the option's exact name. With no profile
// the array is empty, and every box is cleared.
void SettingsOptionListController::reloadData()
{
    const model::ProfilePtr chosen = profile();
    const QJsonArray stored =
        chosen ? chosen->toDictionary().value(QStringLiteral("options")).toArray() : QJsonArray();
    // setCheckState sends itemChanged, which would otherwise run optionToggled, and that calls
    // this method again.
    m_loading = true;
    for (int row = 0; row < m_ui->tableView->count(); ++row) {
        QListWidgetItem *item = m_ui->tableView->item(row);
        if (!(item->flags() & Qt::ItemIsUserCheckable))
            continue;
        item->setCheckState(stored.contains(item->data(OptionRole).toString()) ? Qt::Checked
                                                                               : Qt::Unchecked);
    }
    m_loading = false;
}

// Edits the stored list rather than gathering the checked rows, so names the catalogue does not
// have are kept. From ["a"], checking "b" gives ["a", "b"], and unchecking "a" then gives ["b"].
void SettingsOptionListController::optionToggled(QListWidgetItem *item)
{
    if (m_loading || !item || !(item->flags() & Qt::ItemIsUserCheckable))
        return;
    const QString id = profileController()->selectedProfileUUID();
    if (id.isEmpty())
        return;
    const QString option = item->data(OptionRole).toString();
    const bool on = item->checkState() == Qt::Checked;
    const QString processor = this->processor();
    writer().change([processor, id, option, on](model::Settings &settings) {
        const model::ProfilePtr profile = settings.profile(processor, id);
        if (!profile)
            return false;
        QJsonObject dictionary = profile->toDictionary();
        QStringList options;
        for (const QJsonValue &value : dictionary.value(QStringLiteral("options")).toArray())
            options.append(value.toString());
        if (options.contains(option) == on)
            return false;
        if (on)
            options.append(option);
        else
            options.removeAll(option);
        dictionary.insert(QStringLiteral("options"), QJsonArray::fromStringList(options));
        // The profile is not changed in place: one built from the dictionary takes its id's slot
        // in a copy of the map, which is then set whole.
        model::ProfilesByProcessor all = settings.profiles();
        all[processor].insert(id, model::Profile::fromDictionary(processor, dictionary));
        settings.setProfiles(all);
        return true;
    });
    // An option listed twice (under two groups) shows the same state in both rows.
    reloadData();
}

void SettingsOptionListController::globalsChanged(const QString &text)
{
    if (const auto jshint = model::Profile::as<model::JshintProfile>(profile()))
        jshint->setGlobals(text);
}

void SettingsOptionListController::controlTextDidEndEditing()
{
    if (!isJshint())
        return;
    const QString id = profileController()->selectedProfileUUID();
    // Compared with m_writtenGlobals and not with the profile, which globalsChanged has already
    // given the new text.
    const QString text = m_ui->txtGlobals->text();
    if (id.isEmpty() || text == m_writtenGlobals)
        return;
    // Noted before the commit, so that a commitEditing after the line's own editingFinished finds
    // nothing left to write.
    m_writtenGlobals = text;
    const QString processor = this->processor();
    writer().commit([processor, id, text](model::Settings &settings) {
        const auto jshint =
            model::Profile::as<model::JshintProfile>(settings.profile(processor, id));
        if (!jshint || jshint->globals() == text)
            return false;
        jshint->setGlobals(text);
        return true;
    });
}

void SettingsOptionListController::selectionChanged()
{
    if (m_selecting)
        return;
    int row = m_ui->tableView->currentRow();
    // Moves from a header to the row beneath: with a header at row 4, row 5 becomes current and
    // its help is shown. m_selecting makes the nested call from setCurrentRow return at once. A
    // header in the last row has nowhere to go and stays current.
    if (row >= 0 && isHeaderRow(row) && row + 1 < m_ui->tableView->count()) {
        m_selecting = true;
        m_ui->tableView->setCurrentRow(row + 1);
        m_selecting = false;
        ++row;
        // A press selects the header after telling us of it: select the row again once the
        // press is done, so that the header is not left highlighted.
        QTimer::singleShot(0, this, [this, row] {
            m_selecting = true;
            m_ui->tableView->setCurrentRow(row);
            m_selecting = false;
        });
    }
    m_ui->textField->setText(
        row < 0 ? QString()
                : m_options.at(row).toObject().value(QStringLiteral("help")).toString());
}

} // namespace mirevale::ui
