/*
 * Builds a project folder on disk, registers it with the test desktop, opens its window and drives
 * the Files pane through the same selection models and check box a user works with. Files and
 * prepared settings come first, then open(); the window and pane pointers stay null until it has
 * run. After an edit, wait() lets the background work finish, and only then do stored() and
 * entry() have the outcome to read from the settings file.
 */
#pragma once

// A project folder of the test's own, registered in a real store, and its window's Files
// pane; the desktop's open and reveal requests, alerts and panels answered by the test.

#include "support/files.h"
#include "support/project_folder.h"
#include "ui/desktop_fixture.h"

#include "model/settings.h"
#include "shell/settings_editor.h"
#include "store/project_record.h"
#include "ui/app/window_manager.h"
#include "ui/common/workspace.h"
#include "ui/panes/files/file_cell_view.h"
#include "ui/panes/files/files_controller.h"
#include "ui/project/project_window_controller.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTreeView>

namespace mirevale::ui::testing {

class FilesFixture {
public:
    FilesFixture()
    {
        // The switch is static, not part of this object, so it goes on before the desktop starts
        // and the destructor has to turn it off again.
        Workspace::setTesting(true);
        m_desktop.start();
        m_root = m_desktop.folder(QStringLiteral("site"));
    }
    ~FilesFixture() { Workspace::setTesting(false); }

    DesktopFixture &desktop() { return m_desktop; }
    const QString &root() const { return m_root; }
    QString path(const QString &relative) const { return m_root + QLatin1Char('/') + relative; }

    void write(const QString &relative, const QByteArray &text = {})
    {
        mirevale::testing::writeFile(path(relative), text);
    }
    void write(const QStringList &relatives)
    {
        for (const QString &relative : relatives)
            write(relative);
    }

    // Settings written before the project is added (profiles, ignored paths).
    void prepare(const model::SettingsEdit &edit)
    {
        const shell::SettingsEditor::Result result = shell::SettingsEditor::apply(
            model::ProjectHandle::forFolder(m_root), [&edit](model::Settings &settings) {
                // The files were written just before, so the list is refreshed first; the edit can
                // then look them up by path.
                settings.refreshFiles();
                // The edit's own result is handed on, so an edit has to return true for the check
                // below to hold.
                return edit(settings);
            });
        QVERIFY(result.written);
    }

    // Registers the folder and opens its window on the Files pane.
    void open()
    {
        m_record = m_desktop.addProject(QStringLiteral("site"));
        QVERIFY(m_record);
        m_window = m_desktop.app().windows().windowForRecord(m_record, true);
        m_window->resize(900, 640);
        m_window->showWindow();
        // A failed check returns from this helper alone, not from the test that called it.
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_pane = m_window->filesController();
        QVERIFY(m_pane);
    }

    store::Project *record() const { return m_record; }
    ProjectWindowController *window() const { return m_window; }
    FilesController *pane() const { return m_pane; }
    model::Project *project() const { return m_window->project(); }

    // Edits written, inspectors replaced.
    void wait()
    {
        m_desktop.delegate().waitForBackgroundWork();
        // Objects given to deleteLater() are destroyed here, so a pointer to a replaced inspector
        // must be fetched again after wait().
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QStringList rows() const { return mirevale::testing::pathsOf(m_pane->files()); }
    // Gives -1 when the file is not listed, for example when a filter hides it.
    int row(const QString &relative) const { return int(rows().indexOf(relative)); }
    model::FilePtr file(const QString &relative) const
    {
        return m_pane->settings()->fileAtPath(relative);
    }

    // The Subfolders box checked the way the user checks it (it may open checked already).
    void includeSubfolders()
    {
        auto *box = m_pane->findChild<QCheckBox *>(QStringLiteral("btnSubdirs"));
        QVERIFY(box);
        // A click toggles, so clicking a box that opened checked would clear it.
        if (!box->isChecked())
            QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(box->isChecked());
    }

    void selectFolder(const QString &relative)
    {
        const QModelIndex index = m_pane->treeModel()->indexOfPath(relative);
        QVERIFY(index.isValid());
        m_pane->outlineView()->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect);
    }
    void selectRow(const QString &relative)
    {
        const int at = row(relative);
        QVERIFY2(at >= 0, qPrintable(relative));
        m_pane->tableView()->selectionModel()->setCurrentIndex(m_pane->listModel()->index(at),
                                                               QItemSelectionModel::ClearAndSelect);
    }

    // The entry of the settings file on disk.
    QJsonObject stored() const
    {
        // Parsed afresh on each call; text that is not valid JSON gives an empty object.
        return QJsonDocument::fromJson(
                   mirevale::testing::readFile(path(QStringLiteral(".weftwork"))))
            .object();
    }
    QJsonObject entry(const QString &relative) const
    {
        // A missing key gives an empty object at each level, so tests can ask what an absent entry
        // contains.
        return stored().value(QLatin1String("files")).toObject().value(relative).toObject();
    }

    static void addProfile(model::Settings &settings, const QString &processor, const QString &id,
                           const QString &name)
    {
        // A copy is changed and set back as a whole; the id is a key under its processor only.
        model::ProfilesByProcessor profiles = settings.profiles();
        model::ProfilePtr profile = model::Profile::defaultProfileForProcessor(processor);
        profile->setName(name);
        profiles[processor].insert(id, profile);
        settings.setProfiles(profiles);
    }

private:
    DesktopFixture m_desktop;
    QString m_root;
    // Borrowed pointers, filled in by open() and not deleted here.
    store::Project *m_record = nullptr;
    ProjectWindowController *m_window = nullptr;
    FilesController *m_pane = nullptr;
};

} // namespace mirevale::ui::testing
