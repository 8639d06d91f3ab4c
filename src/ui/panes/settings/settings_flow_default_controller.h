#pragma once

#include "ui/panes/settings/settings_flow_base_controller.h"

#include <QPointer>

#include <memory>

class QFrame;

namespace Ui {
class SettingsFlowDefaultController;
}

namespace mirevale::ui {

// The Default tab of a file type: the profile each processor gives new files of the type
// (or "Do not process") and the output pattern. Changes go to the flows and the file at once
// (the pattern when its editing ends); existing records keep their own choices. For
// CoffeeScript, no CoffeeScript profile means no JSHint and no UglifyJS either.
class SettingsFlowDefaultController : public SettingsFlowBaseController {
    Q_OBJECT
public:
    SettingsFlowDefaultController(shell::SettingsWriter &writer, const FlowType &type,
                                  QWidget *parent = nullptr);
    ~SettingsFlowDefaultController() override;

    // The flow's "output" pattern; empty for none.
    QString output() const;
    // Kept in the shown settings only; written by controlTextDidEndEditing().
    void setOutput(const QString &output);

    void buttonChanged(QComboBox *button);
    void compilerChanged();
    void controlTextDidEndEditing();
    void showOutputHelp();
    // The open help popover, or nullptr.
    QFrame *outputHelpPopover() const { return m_popover; }

protected:
    void setupButton(QComboBox *button) override;

private:
    void processorChanged(QComboBox *button);

    std::unique_ptr<Ui::SettingsFlowDefaultController> m_ui;
    QString m_writtenOutput;
    QPointer<QFrame> m_popover;
};

} // namespace mirevale::ui
