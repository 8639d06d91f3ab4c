#pragma once

#include "ui/panes/settings/settings_processor_controller.h"

#include <QJsonArray>

#include <memory>

class QListWidget;
class QListWidgetItem;

namespace Ui {
class SettingsOptionListController;
}

namespace mirevale::ui {

// The option page of JSHint and UglifyJS: the option list read from the processor's JSON
// list in the resources (rows with "category" are headers; "opt" names the option, "help"
// explains it), a check box per option bound to the profile's options, and for JSHint the
// globals, kept in the profile at each keystroke and written when their editing ends. On the
// UglifyJS page a "--" option heads the sub-options that follow it.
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

    std::unique_ptr<Ui::SettingsOptionListController> m_ui;
    QJsonArray m_options;
    bool m_loading = false;
    bool m_selecting = false;
    QString m_writtenGlobals;
};

} // namespace mirevale::ui
