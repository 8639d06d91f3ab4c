#pragma once

#include "ui/panes/settings/settings_processor_controller.h"

#include <QJsonArray>

#include <memory>

class QComboBox;
class QListWidget;
class QListWidgetItem;

namespace mirevale::model {
struct OptionDescriptor;
}

namespace Ui {
class SettingsOptionListController;
}

namespace mirevale::ui {

class SettingsOptionFields;

// The option page of JSHint and UglifyJS: the option list read from the processor's JSON
// list in the resources (rows with "category" are headers; "opt" names the option, "help"
// explains it), a check box per option bound to the profile's options, and for JSHint the
// globals, kept in the profile at each keystroke and written when their editing ends. On the
// UglifyJS page a "--" option heads the sub-options that follow it. The processor's choices
// (JSHint's linter and language version, UglifyJS's minifier) are popups above the list, made
// from their descriptors; a profile without the key shows the choice of that case. The other
// options with a control (UglifyJS's source map) are fields below the list, as on the pages
// of SettingsFieldsController.
class SettingsOptionListController : public SettingsProcessorController {
    Q_OBJECT
public:
    SettingsOptionListController(const SettingsPageContext &context, const QString &processor,
                                 QWidget *parent = nullptr);
    ~SettingsOptionListController() override;

    // The rows of the processor's list; empty (after a warning) when it cannot be read.
    static QJsonArray loadOptions(const QString &processor);

    const QJsonArray &options() const { return m_options; }
    QListWidget *tableView() const;

    void selectedProfileChanged() override;
    void optionToggled(QListWidgetItem *item);
    void globalsChanged(const QString &text);
    void controlTextDidEndEditing();
    void commitEditing() override { controlTextDidEndEditing(); }

private:
    bool isJshint() const;
    bool isHeaderRow(int row) const;
    bool isGroupRow(int row) const;
    void reloadData();
    void selectionChanged();
    void addChoices();
    void choiceChosen(const model::OptionDescriptor &option, int row);

    struct Choice {
        const model::OptionDescriptor *option;
        QComboBox *popup;
    };
    QList<Choice> m_choices;
    SettingsOptionFields *m_fields = nullptr;

    std::unique_ptr<Ui::SettingsOptionListController> m_ui;
    QJsonArray m_options;
    bool m_loading = false;
    bool m_selecting = false;
    QString m_writtenGlobals;
};

} // namespace mirevale::ui
