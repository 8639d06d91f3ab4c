/*
 * Turns the registry's file kinds into flow types and gives each flow page one profile popup per
 * processor. A derived constructor calls awakeFromNib(), which makes the popups, records them by
 * processor key and then fills them through the virtual setupButton(). Derived pages turn popup
 * positions into profile ids, so the entry order made by addBaseEntries() is a contract with them.
 */
#include "ui/panes/settings/settings_flow_base_controller.h"

#include "model/processor_registry.h"
#include "shell/settings_writer.h"
#include "store/log.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>

namespace mirevale::ui {

const QList<FlowType> &FlowType::all()
{
    // Built once, on the first call; later calls return the same list.
    static const QList<FlowType> types = [] {
        QList<FlowType> all;
        for (const model::FileKind &kind : model::fileKinds()) {
            FlowType type{kind.id, kind.flowName, {}};
            // A per-file compiler has a popup too: it gives new files their profile.
            QStringList processors = kind.processors;
            if (kind.perFileCompiler)
                processors.prepend(kind.compiler);
            for (const QString &id : std::as_const(processors)) {
                // Processors that are unknown to the registry or have no profiles get no popup.
                const model::ProcessorKind *processor = model::processorKind(id);
                if (processor && processor->hasProfiles())
                    type.processors.append({id, processor->flowOutlet});
            }
            all.append(type);
        }
        return all;
    }();
    return types;
}

SettingsFlowBaseController::SettingsFlowBaseController(shell::SettingsWriter &writer,
                                                       const FlowType &type, QWidget *parent)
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

QString SettingsFlowBaseController::chainCompiler() const
{
    const model::FileKind *kind = model::fileKind(m_type.fileType);
    // A chain needs a compiler that is not per-file and at least two processors, so a kind with a
    // single processor yields an empty string.
    if (!kind || kind->compiler.isEmpty() || kind->perFileCompiler || kind->processors.size() < 2)
        return {};
    return kind->compiler;
}

QList<QComboBox *> SettingsFlowBaseController::laterButtons() const
{
    QList<QComboBox *> buttons;
    const QString compiler = chainCompiler();
    // Walks the type's list because the QMap is sorted by key and would lose the popup order.
    for (const auto &[processor, outlet] : m_type.processors) {
        if (processor != compiler && m_processorButtons.contains(processor))
            buttons.append(m_processorButtons.value(processor));
    }
    return buttons;
}

QString SettingsFlowBaseController::processorForButton(const QComboBox *button) const
{
    for (auto entry = m_processorButtons.cbegin(); entry != m_processorButtons.cend(); ++entry) {
        if (entry.value() == button)
            return entry.key();
    }
    return {};
}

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
    // A second pass, since setupButton() may call processorForButton(), which finds a popup only
    // once it is in the map.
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
    // The separator takes an index of its own: in a popup that was empty before, "Do not process"
    // is 0, the separator 1 and the profiles start at 2.
    button->insertSeparator(button->count());
    for (const QString &id : ids) {
        const model::ProfilePtr profile = settings().profile(processor, id);
        // A profile that cannot be found still gets an entry, with an empty name, so that later
        // positions keep matching the id list.
        button->addItem(profile ? profile->name() : QString(), id);
    }
}

} // namespace mirevale::ui
