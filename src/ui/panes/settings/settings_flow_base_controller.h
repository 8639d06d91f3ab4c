#pragma once

#include "model/settings.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

class QComboBox;
class QFormLayout;

namespace mirevale::shell {
class SettingsWriter;
}

namespace mirevale::ui {

// What the flow pages of one file type differ in.
struct FlowType {
    QString fileType;  // "css", ...
    QString className; // "Css": the pages are SettingsFlowCssDefaultController and so on
    // Processor key -> outlet name, in the order of the popups.
    QList<std::pair<QString, QString>> processors;

    // The seven types in the order of the type popup.
    static const QList<FlowType> &all();
};

// What the Default and Reset pages of a flow share: the type, and one profile popup per
// processor of the type.
class SettingsFlowBaseController : public QWidget {
    Q_OBJECT
public:
    SettingsFlowBaseController(shell::SettingsWriter &writer, const FlowType &type,
                               QWidget *parent);

    const QString &fileType() const { return m_type.fileType; }
    model::Flow flow() const;
    // Processor key -> popup.
    const QMap<QString, QComboBox *> &processorButtons() const { return m_processorButtons; }
    QString processorForButton(const QComboBox *button) const;

protected:
    // Makes the popups into `layout` and fills each with setupButton().
    void awakeFromNib(QFormLayout *layout, int row);
    virtual void setupButton(QComboBox *button);
    // "Do not process", then the processor's profiles in name order after a separator.
    void addBaseEntries(QComboBox *button);

    model::Settings &settings() const;
    shell::SettingsWriter &writer() const { return m_writer; }
    const FlowType &type() const { return m_type; }
    // The compiler of a flow whose later steps work on its output (CoffeeScript's, whose
    // JSHint and UglifyJS run on the compiled script); empty for other flows.
    QString chainCompiler() const;
    // The popups of those later steps, in order.
    QList<QComboBox *> laterButtons() const;

private:
    shell::SettingsWriter &m_writer;
    FlowType m_type;
    QMap<QString, QComboBox *> m_processorButtons;
};

} // namespace mirevale::ui
