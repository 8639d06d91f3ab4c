#pragma once

#include "model/processor_registry.h"
#include "model/settings.h"
#include "ui/panes/settings/settings_page.h"

#include <QStringList>
#include <QWidget>

#include <memory>

class QListWidget;

namespace mirevale::shell {
class SettingsWriter;
class SettingsEditor;
} // namespace mirevale::shell
namespace mirevale::store {
class ManagedObjectContext;
}
namespace Ui {
class SettingsController;
}

namespace mirevale::ui {

// The Settings pane of a project window: a source list of pages under two headers and the
// box that shows the chosen page. The page is made anew on every selection and whenever
// the window hands over other settings, so it always edits the window's current settings.
class SettingsController : public QWidget {
    Q_OBJECT
public:
    // Below the Processors header, one row per processor with a Settings page, in the
    // registry's order (rowOfProcessor); the first ones are named.
    enum Row {
        FilesHeader = 0,
        GeneralRow,
        DefaultsRow,
        ProcessorsHeader,
        FirstProcessorRow,
        LessRow = FirstProcessorRow,
        SassRow,
        StylusRow,
        PostcssRow,
        JshintRow,
        UglifyRow,
        CoffeeRow,
        JinjaRow,
        TypescriptRow,
    };
    static constexpr int RowHeight = 30;

    // Writes go through `editor`; the import sheet lists the projects of `context` other than
    // the one whose uuid is `projectUuid` (`context` may be nullptr: none).
    SettingsController(shell::SettingsEditor &editor, store::ManagedObjectContext *context,
                       const QString &projectUuid, QWidget *parent = nullptr);
    ~SettingsController() override;

    // The row titles.
    static const QStringList &items();
    // The processors with a page, in the order of their rows.
    static const QList<const model::ProcessorKind *> &pageProcessors();
    // -1 for a processor without a page.
    static int rowOfProcessor(const QString &processor);
    static bool isHeaderRow(int row) { return row == FilesHeader || row == ProcessorsHeader; }

    // Shown or reloaded by the window: rebuilds the selected page with these settings.
    void updateWithSettings(const model::SettingsPtr &settings);
    const model::SettingsPtr &settings() const;
    void tableViewDidSelectRow(int row);

    QListWidget *tableView() const;
    // The page shown; nullptr for none.
    SettingsPage *controller() const { return m_controller; }
    shell::SettingsWriter &writer() const { return *m_writer; }

    // The other projects of the store, sorted by name.
    static QList<model::ProjectHandle> otherProjects(store::ManagedObjectContext *context,
                                                     const QString &projectUuid);

Q_SIGNALS:
    // The settings file holds newer values than the window's settings: these are they.
    void settingsReplaced(const mirevale::model::SettingsPtr &settings);

private:
    void selectionChanged();
    SettingsPage *makePage(int row);
    void dropPage();
    void showProblem(const QString &problem);

    std::unique_ptr<Ui::SettingsController> m_ui;
    shell::SettingsWriter *m_writer;
    SettingsPageContext m_pageContext;
    SettingsPage *m_controller = nullptr;
    bool m_selecting = false;
    int m_shownRow = -1;
};

} // namespace mirevale::ui
