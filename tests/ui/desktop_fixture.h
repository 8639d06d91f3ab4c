/*
 * Builds a complete DesktopApplication for one test and takes it down again. The constructor
 * clears stored state and puts dialogs in test mode before the application exists; start() then
 * runs it and waits for its window. Since those modes are static, two fixtures must not overlap.
 */
#pragma once

// The desktop application over a real store in the test's own data folder, with the alerts
// and open panels answered by the test.

#include "support/app_data.h"
#include "support/files.h"

#include "model/user_defaults.h"
#include "shell/app_delegate.h"
#include "ui/app/desktop_application.h"
#include "ui/app/main_window.h"
#include "ui/app/window_manager.h"
#include "ui/common/file_dialog.h"
#include "ui/common/message_box.h"
#include "ui/projects/project_list_model.h"
#include "ui/projects/project_outline_view.h"

#include <QDir>
#include <QTest>

#include <memory>

namespace mirevale::ui::testing {

class DesktopFixture {
public:
    explicit DesktopFixture(CommandRunner runner = {})
    {
        mirevale::testing::resetApplicationState();
        // Test applications run side by side: none of them takes the LiveReload port.
        model::UserDefaults().setValue(QLatin1String(model::UserDefaults::LiveReloadPort), 0);
        MessageBox::setTesting(true);
        FileDialog::setTesting(true);
        m_app = std::make_unique<DesktopApplication>(std::move(runner));
    }
    ~DesktopFixture()
    {
        // The application goes first, so an alert raised while it shuts down still meets the test
        // mode.
        m_app.reset();
        MessageBox::setTesting(false);
        FileDialog::setTesting(false);
    }

    void start()
    {
        m_app->start();
        // A failed QVERIFY leaves only start(); the calling test runs on, though marked as failed.
        QVERIFY(QTest::qWaitForWindowExposed(window()));
    }

    DesktopApplication &app() { return *m_app; }
    shell::AppDelegate &delegate() { return m_app->appDelegate(); }
    shell::ProjectList &list() { return m_app->appDelegate().projectList(); }
    MainWindow *window() { return m_app->mainWindow(); }
    ProjectOutlineView *view() { return window()->outlineView(); }
    ProjectListModel *model() { return window()->listModel(); }

    QString folder(const QString &name) { return m_folders.folder(name); }
    QString file(const QString &name) { return m_folders.file(name); }

    store::Project *addProject(const QString &name, store::Group *group = nullptr)
    {
        // Appends to the group: with one project in it the index is 1. Without a group the index
        // is 0.
        const int index = group ? int(list().projectsOfGroup(group).size()) : 0;
        store::Project *project = list().addProjectAtUrl(folder(name), group, index);
        // The settings file is written in the background; after this wait callers can rely on it.
        delegate().waitForBackgroundWork();
        return project;
    }

private:
    mirevale::testing::TemporaryFolders m_folders;
    std::unique_ptr<DesktopApplication> m_app;
};

} // namespace mirevale::ui::testing
