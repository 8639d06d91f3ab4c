/*
 * Builds a running desktop with one project and opens its window on the settings, then gives tests
 * short ways to drive the pane and look at the result. The accessors go through the window on each
 * call, so they reach the page that is current at that moment. Edits reach the settings file with
 * a delay: a test changes something, calls waitWritten(), and then reads the file, a newly built
 * settings object or the output of a separate run.
 */
#pragma once

// A project window on the Settings pane over a real store and a real settings file, with
// the alerts and the profile sheets answered by the test.

#include "support/files.h"
#include "support/run_mirevale.h"
#include "ui/desktop_fixture.h"

#include "model/identity.h"
#include "model/settings.h"
#include "shell/settings_editor.h"
#include "store/project_record.h"
#include "ui/panes/settings/settings_controller.h"
#include "ui/panes/settings/settings_sheets.h"
#include "ui/project/project_window_controller.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace mirevale::ui::testing {

class SettingsFixture {
public:
    // The project "site" with a file of every type, the two partials imported.
    SettingsFixture()
    {
        // Switched on before the window exists and off again in the destructor. The setting is not
        // tied to one fixture, so two must not overlap: the first one destroyed would switch it
        // off for the other.
        SettingsSheets::setTesting(true);
        m_desktop.start();
        const QString site = m_desktop.folder(QStringLiteral("site"));
        mirevale::testing::writeFile(site + QStringLiteral("/less/main.less"),
                                     "@import \"_vars\";\nbody { color: red; }\n");
        mirevale::testing::writeFile(site + QStringLiteral("/less/_vars.less"), "@a: 1;\n");
        mirevale::testing::writeFile(site + QStringLiteral("/less/other.less"),
                                     "p { margin: 0; }\n");
        mirevale::testing::writeFile(site + QStringLiteral("/scss/app.scss"), "a { b: c; }\n");
        mirevale::testing::writeFile(site + QStringLiteral("/css/plain.css"), "a { b: c; }\n");
        mirevale::testing::writeFile(site + QStringLiteral("/stylus/theme.styl"), "a\n  b c\n");
        mirevale::testing::writeFile(site + QStringLiteral("/js/main.js"), "var a = 1;\n");
        mirevale::testing::writeFile(site + QStringLiteral("/coffee/app.coffee"), "a = 1\n");
        mirevale::testing::writeFile(site + QStringLiteral("/templates/page.html.jinja"),
                                     "<p>{{ 1 }}</p>\n");
        // The files are written first, so the project is added over a folder that already holds
        // them.
        m_record = m_desktop.addProject(QStringLiteral("site"));
        m_window = m_desktop.app().windows().windowForRecord(m_record, true);
        m_window->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_window->showSettings();
    }
    ~SettingsFixture() { SettingsSheets::setTesting(false); }

    DesktopFixture &desktop() { return m_desktop; }
    ProjectWindowController *window() const { return m_window; }
    store::Project *record() const { return m_record; }
    SettingsController *pane() const { return m_window->settingsController(); }
    model::ProjectHandle handle() const { return m_window->project()->handle(); }
    QString folder() const { return handle().path(); }
    shell::SettingsEditor &editor()
    {
        return m_desktop.delegate().settingsEditor(m_window->project());
    }

    void select(int row) { pane()->tableView()->setCurrentRow(row); }
    template <class T>
    T *page() const
    {
        // Gives null when the current page is of another type, so callers check the result after
        // selecting a row.
        return qobject_cast<T *>(pane()->controller());
    }
    template <class T = QWidget>
    T *control(const QString &name) const
    {
        // Searches below the current page only, by object name and type, and gives null if nothing
        // matches. A pointer from one page should not be kept after another row is selected.
        return pane()->controller()->findChild<T *>(name);
    }
    // The entries of a popup, in order.
    static QStringList titles(const QComboBox *popup)
    {
        // An entry without text, such as a separator, counts too and gives an empty string, so
        // positions here match the popup's indexes.
        QStringList names;
        for (int i = 0; i < popup->count(); ++i)
            names.append(popup->itemText(i));
        return names;
    }
    // As a person picks an entry of a popup.
    static void choose(QComboBox *popup, int index)
    {
        popup->setCurrentIndex(index);
        // QComboBox sends activated() for a choice made by the user, not for setCurrentIndex(), so
        // the signal is sent by hand.
        Q_EMIT popup->activated(index);
    }

    // The window read the settings file again (in the background) and took what it found.
    bool refreshWindow()
    {
        // wait() counts signals that arrive while it is waiting. It gives false if the reload is
        // not reported within 10 seconds.
        QSignalSpy reloaded(m_window, &ProjectWindowController::settingsReloaded);
        m_window->didRefreshSettings();
        return reloaded.wait(10000);
    }
    // Every edit asked for is in the file.
    bool waitWritten()
    {
        // qWaitFor() keeps handling events while it polls, so work that depends on the event loop
        // can finish. The result is false if edits are still pending after 10 seconds.
        return QTest::qWaitFor([this] { return editor().pendingEdits() == 0; }, 10000);
    }
    // The exact bytes, for tests that care about formatting or about the file being left
    // untouched; file() gives the parsed content.
    QByteArray fileBytes() const
    {
        return mirevale::testing::readFile(folder() + QStringLiteral("/.weftwork"));
    }
    QJsonObject file() const
    {
        // Text that is missing or is not valid JSON parses to an empty object, so a test should
        // look for a key it expects rather than for the absence of one.
        return QJsonDocument::fromJson(
                   mirevale::testing::readFile(folder() + QStringLiteral("/.weftwork")))
            .object();
    }
    // A separate settings object for the same project handle, which lets a test compare what is
    // stored with what the window holds.
    std::unique_ptr<model::Settings> fresh() const
    {
        return std::make_unique<model::Settings>(handle());
    }

    // The records as a fresh command line lists them; empty when it failed.
    QJsonArray listedFiles() const
    {
        mirevale::testing::RunOptions options;
        options.timeoutMs = 60000;
        const mirevale::testing::Run run = mirevale::testing::runMirevale(
            {QStringLiteral("files"), folder(), QStringLiteral("--json")}, options);
        if (run.status != 0)
            return {};
        // Output that is valid JSON but not an array also ends up as an empty list.
        return QJsonDocument::fromJson(run.out.toUtf8()).array();
    }
    // Returns the first entry whose path is exactly equal, or an empty object when there is none.
    static QJsonObject listedFile(const QJsonArray &files, const QString &path)
    {
        for (const QJsonValue &entry : files) {
            if (entry.toObject().value(QStringLiteral("path")).toString() == path)
                return entry.toObject();
        }
        return {};
    }

private:
    DesktopFixture m_desktop;
    // Plain pointers obtained from m_desktop; the fixture never deletes them.
    store::Project *m_record = nullptr;
    ProjectWindowController *m_window = nullptr;
};

} // namespace mirevale::ui::testing
