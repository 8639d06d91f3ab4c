/*
 * Supplies the table of file types and the profile popups that the flow pages are built on. A
 * derived constructor calls awakeFromNib(), which creates one popup per processor of the type and
 * then has the virtual setupButton() fill each one. Popups are told apart through
 * m_processorButtons, so a button must be in that map before it is filled. Settings and flow are
 * fetched through the writer on every call instead of being kept here.
 */
#include "ui/panes/settings/settings_flow_base_controller.h"

#include "model/identifiers.h"
#include "store/log.h"
#include "ui/panes/settings/settings_writer.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>

namespace mirevale::ui {

namespace p = model::processor;
namespace t = model::filetype;

const QList<FlowType> &FlowType::all()
{
    const auto key = [](const char *name) { return QString::fromLatin1(name); };
    // A type's position here is the index by which SettingsFlowController looks it up, so the type
    // popup must list the types in the same order. The processors of a type appear on the page
    // from top to bottom as written.
    static const QList<FlowType> types{
        {key(t::Css), QStringLiteral("Css"), {{key(p::Sass), QStringLiteral("btnSass")}}},
        {key(t::Less), QStringLiteral("Less"), {{key(p::Less), QStringLiteral("btnLess")}}},
        {key(t::Sass), QStringLiteral("Sass"), {{key(p::Sass), QStringLiteral("btnSass")}}},
        {key(t::Stylus), QStringLiteral("Stylus"), {{key(p::Stylus), QStringLiteral("btnStylus")}}},
        {key(t::Js),
         QStringLiteral("Javascript"),
         {{key(p::Jshint), QStringLiteral("btnJSHint")},
          {key(p::Uglify), QStringLiteral("btnUglify")}}},
        {key(t::Coffee),
         QStringLiteral("Coffee"),
         {{key(p::Coffee), QStringLiteral("btnCoffee")},
          {key(p::Jshint), QStringLiteral("btnJSHint")},
          {key(p::Uglify), QStringLiteral("btnUglify")}}},
        {key(t::Jinja), QStringLiteral("Jinja"), {{key(p::Jinja), QStringLiteral("btnJinja")}}},
    };
    return types;
}

SettingsFlowBaseController::SettingsFlowBaseController(SettingsWriter &writer, const FlowType &type,
                                                       QWidget *parent)
    : QWidget(parent)
    , m_writer(writer)
    , m_type(type)
{}

model::Settings &SettingsFlowBaseController::settings() const
{
    return *m_writer.settings();
}

model::Flow SettingsFlowBaseController::flow() const
{
    return settings().flowForType(m_type.fileType);
}

bool SettingsFlowBaseController::isCoffee() const
{
    return m_type.fileType == QLatin1String(t::Coffee);
}

// Searches the map by value, which is cheap for at most three popups. A button that is not in it
// gives an empty string.
QString SettingsFlowBaseController::processorForButton(const QComboBox *button) const
{
    for (auto entry = m_processorButtons.cbegin(); entry != m_processorButtons.cend(); ++entry) {
        if (entry.value() == button)
            return entry.key();
    }
    return {};
}

// Must be called from the derived constructor's body: during this class's own constructor the
// virtual call would not reach the derived setupButton(). Rows are inserted from `row` on, so
// CoffeeScript's three popups starting at 0 take rows 0, 1 and 2.
void SettingsFlowBaseController::awakeFromNib(QFormLayout *layout, int row)
{
    for (const auto &[processor, outlet] : m_type.processors) {
        auto *button = new QComboBox(this);
        button->setObjectName(outlet);
        const QString name = store::Log::processorString(processor);
        button->setAccessibleName(name);
        auto *label = new QLabel(name, this);
        label->setBuddy(button);
        layout->insertRow(row++, label, button);
        m_processorButtons.insert(processor, button);
    }
    // A second pass, because filling a popup asks processorForButton() for its key. It runs in key
    // order, not page order, which makes no difference to the result.
    for (QComboBox *button : std::as_const(m_processorButtons))
        setupButton(button);
}

void SettingsFlowBaseController::setupButton(QComboBox *button)
{
    button->clear();
}

void SettingsFlowBaseController::addBaseEntries(QComboBox *button)
{
    const QString processor = processorForButton(button);
    button->addItem(QStringLiteral("Do not process"));
    const QStringList ids = settings().profileIdsForProcessor(processor);
    if (ids.isEmpty())
        return;
    // The separator takes an index of its own. If "Do not process" is at n, the profile ids.at(i)
    // is at n + 2 + i, and the derived pages rely on this offset. Without profiles there is no
    // separator either.
    button->insertSeparator(button->count());
    for (const QString &id : ids) {
        const model::ProfilePtr profile = settings().profile(processor, id);
        // A profile that cannot be found still gets an entry, with an empty name, so that popup
        // positions stay aligned with the id list.
        button->addItem(profile ? profile->name() : QString(), id);
    }
}

} // namespace mirevale::ui
