/*
 * Applies one set of choices to the existing files of a type and to the type's flow. The popups
 * only hold choices; reset() collects them, packs them into a single edit for the writer and
 * reports the result in a message box. compilerChanged() keeps the later steps of a chain at "Do
 * not process" while no compiler is available. The Entry and OutputEntry values are popup
 * positions, so they must match the order in which the entries are added.
 */
#include "ui/panes/settings/settings_flow_reset_controller.h"

#include "ui_settings_flow_reset_controller.h"

#include "model/identifiers.h"
#include "shell/settings_writer.h"
#include "ui/common/message_box.h"

#include <QComboBox>

#include <optional>

namespace mirevale::ui {

SettingsFlowResetController::SettingsFlowResetController(shell::SettingsWriter &writer,
                                                         const FlowType &type, QWidget *parent)
    : SettingsFlowBaseController(writer, type, parent)
    , m_ui(std::make_unique<Ui::SettingsFlowResetController>())
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("SettingsFlow%1ResetController").arg(type.className));
    awakeFromNib(m_ui->processorsLayout, 0);
    QComboBox *output = m_ui->btnOutputPath;
    output->addItem(QStringLiteral("Keep current settings"));
    // The separator occupies position 1, which is why ResetAllOutputs is 2 and
    // ResetComputedOutputs is 3.
    output->insertSeparator(1);
    output->addItem(QStringLiteral("Reset all paths"));
    output->addItem(QStringLiteral("Reset all except user-defined paths"));
    output->setCurrentIndex(KeepOutputs);
    connect(m_ui->btnReset, &QPushButton::clicked, this, &SettingsFlowResetController::reset);
    if (!chainCompiler().isEmpty()) {
        connect(processorButtons().value(chainCompiler()), &QComboBox::activated, this,
                &SettingsFlowResetController::compilerChanged);
        // Run once by hand, since activated does not fire for the initial selection.
        compilerChanged();
    }
}

SettingsFlowResetController::~SettingsFlowResetController() = default;

void SettingsFlowResetController::setupButton(QComboBox *button)
{
    SettingsFlowBaseController::setupButton(button);
    button->addItem(QStringLiteral("Keep current settings"));
    button->insertSeparator(1);
    // Two entries already exist, so "Do not process" lands at 2, the next separator at 3 and the
    // first profile at 4, as the Entry values expect.
    addBaseEntries(button);
    button->setCurrentIndex(KeepEntry);
}

void SettingsFlowResetController::compilerChanged()
{
    QComboBox *compiler = processorButtons().value(chainCompiler());
    if (!compiler)
        return;
    const int index = compiler->currentIndex();
    // "Keep current settings" counts as having a compiler only if the flow names one now; "Do not
    // process" at position 2 never does.
    const bool usable = (index == KeepEntry && !flow().value(chainCompiler()).isEmpty()) ||
                        index >= FirstProfileEntry;
    for (QComboBox *button : laterButtons()) {
        // This is a real choice, not just a display state: reset() reads the disabled popups too
        // and removes their processors. When the compiler becomes usable again, they stay at this
        // entry until the user changes them.
        if (!usable)
            button->setCurrentIndex(NoneEntry);
        button->setEnabled(usable);
    }
}

void SettingsFlowResetController::reset()
{
    // Per processor: std::nullopt keeps, "" removes, an id sets.
    QList<std::pair<QString, std::optional<QString>>> choices;
    for (auto entry = processorButtons().cbegin(); entry != processorButtons().cend(); ++entry) {
        const int index = entry.value()->currentIndex();
        const QStringList ids = settings().profileIdsForProcessor(entry.key());
        // A kept processor gets no entry at all, so every optional in the list holds a value and
        // the edit can dereference it. With ids a and b, position 5 gives index 1 and thus b; a
        // position beyond the ids is skipped like a kept one.
        if (index == NoneEntry)
            choices.append({entry.key(), QString()});
        else if (index >= FirstProfileEntry && !ids.isEmpty() &&
                 index - FirstProfileEntry < ids.size())
            choices.append({entry.key(), ids.at(index - FirstProfileEntry)});
    }
    const int output = m_ui->btnOutputPath->currentIndex();
    const QString fileType = this->fileType();
    // Captures copies of the choices, so the edit does not read the popups when it runs.
    const auto edit = [fileType, choices, output](model::Settings &settings) {
        model::Flows flows = settings.flows();
        bool flowChanged = false;
        for (const model::FilePtr &file : settings.files()) {
            if (file->fileType() != fileType)
                continue;
            // Starts from the file's own profiles, so processors that were kept retain their
            // entries.
            QMap<QString, QString> profiles = file->profiles();
            for (const auto &[processor, choice] : choices) {
                model::Flow &flow = flows[fileType];
                if (choice->isEmpty()) {
                    flow.remove(processor);
                    profiles.remove(processor);
                } else {
                    flow.insert(processor, *choice);
                    profiles.insert(processor, *choice);
                }
                flowChanged = true;
            }
            file->setProfiles(profiles);
            // Resetting all paths drops the user's path before the output path is computed. The
            // other reset computes the path too, but leaves the user's path set.
            if (output == ResetAllOutputs)
                file->setOutputUserPath(std::nullopt);
            if (output == ResetAllOutputs || output == ResetComputedOutputs)
                file->setOutputPath(file->computeOutputPath());
        }
        // The flows were edited in a local copy, so they have to be stored back, unlike the files,
        // which are changed through their pointers.
        if (flowChanged)
            settings.setFlows(flows);
        settings.ignoreOutputFiles();
        // Written also when nothing changed, as the confirmation says it was done.
        return true;
    };
    const QString typeName = model::File::fileTypeString(fileType).value_or(fileType);
    // The message box belongs to the top-level window, not to this page, which is replaced when
    // the type or tab changes.
    QWidget *window = this->window();
    writer().change(edit, this, [window, typeName](const model::SettingsEditResult &result) {
        if (result.written)
            MessageBox::ask(window, QMessageBox::Information, QString::fromUtf8(SuccessMessage),
                            QString::fromUtf8(SuccessInformation).arg(typeName),
                            {QStringLiteral("OK")});
        else
            MessageBox::ask(window, QMessageBox::Warning,
                            QStringLiteral("%1 settings were not reset.").arg(typeName),
                            result.problem, {QStringLiteral("OK")});
    });
}

} // namespace mirevale::ui
