// Build Project in the project window: the toolbar button and Ctrl+B run the build of
// `mirevale build DIR` in the background, with its progress, Cancel and summary at the foot of
// the window and its records in the Logs pane; and the preference that builds a project once
// when it is added.
#include "ui/panes/files/helpers/files_fixture.h"

#include "model/file_record.h"
#include "model/user_defaults.h"
#include "shell/project_build.h"
#include "store/log.h"
#include "ui/panes/logs/log_table_view.h"
#include "ui/panes/logs/logs_controller.h"
#include "ui/preferences/preferences_window_controller.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

using namespace mirevale;
using ui::testing::FilesFixture;

namespace {

const QStringList Sources{"less/site.less", "scss/app.scss"};

} // namespace

class TestBuildProject : public QObject {
    Q_OBJECT

    std::unique_ptr<FilesFixture> m_fixture;
    FilesFixture &f() { return *m_fixture; }
    ui::ProjectWindowController *window() { return f().window(); }

    void writeSources()
    {
        f().write(QStringLiteral("less/site.less"), "@c: #123456;\na { color: @c; }\n");
        f().write(QStringLiteral("scss/_colors.scss"), "$c: #abcdef;\n");
        f().write(QStringLiteral("scss/app.scss"), "@use 'colors';\nb { color: colors.$c; }\n");
    }

    // The output of each source, as the project's settings place it.
    QStringList outputs()
    {
        model::Settings settings(model::ProjectHandle::forFolder(f().root()));
        QStringList paths;
        for (const QString &source : Sources) {
            const model::FilePtr file = settings.fileAtPath(source);
            if (file && file->outputPath())
                paths.append(f().path(*file->outputPath()));
        }
        return paths;
    }

    QStringList logRows()
    {
        window()->showLogs();
        QAbstractItemModel *rows = window()->logsController()->tableView()->model();
        QStringList texts;
        for (int row = 0; row < rows->rowCount(); ++row)
            texts.append(rows->index(row, 0).data(Qt::AccessibleTextRole).toString());
        return texts;
    }

    QWidget *buildButton()
    {
        return window()->toolbar()->widgetForAction(
            window()->findChild<QAction *>(QStringLiteral("build")));
    }

    void waitForBuild()
    {
        QVERIFY(QTest::qWaitFor([this] { return !window()->isBuilding(); }, 120000));
        f().desktop().delegate().waitForBackgroundWork();
    }

private Q_SLOTS:
    void init() { m_fixture = std::make_unique<FilesFixture>(); }
    void cleanup() { m_fixture.reset(); }

    void buildsFromTheToolbarAndTheKeys_data()
    {
        QTest::addColumn<bool>("keys");
        QTest::newRow("toolbar button") << false;
        QTest::newRow("Ctrl+B") << true;
    }

    void buildsFromTheToolbarAndTheKeys()
    {
        QFETCH(bool, keys);
        writeSources();
        f().open();
        const QStringList built = outputs();
        QCOMPARE(built.size(), 2);
        // Adding built nothing: the preference is off by default.
        for (const QString &output : built)
            QVERIFY2(!QFileInfo::exists(output), qPrintable(output));
        QVERIFY(!window()->statusBar()->isVisible());

        // Every state the foot of the window shows while the build runs.
        QStringList shown;
        bool disabledWhileRunning = true;
        shell::ProjectBuild &build =
            f().desktop().delegate().projectBuild(f().desktop().list().modelProject(f().record()));
        connect(&build, &shell::ProjectBuild::progressed, this, [&] {
            if (!build.isRunning())
                return;
            shown.append(window()->buildStatus()->text());
            disabledWhileRunning = disabledWhileRunning && !buildButton()->isEnabled() &&
                                   window()->buildProgress()->isVisible() &&
                                   window()->buildCancel()->isVisible();
        });

        QVERIFY(buildButton()->isEnabled());
        if (keys) {
            QVERIFY(QTest::qWaitForWindowActive(window()));
            f().desktop().window()->validateActions();
            QTest::keySequence(window(), QKeySequence(Qt::CTRL | Qt::Key_B));
        } else {
            QTest::mouseClick(buildButton(), Qt::LeftButton);
        }
        QVERIFY(window()->isBuilding());
        QVERIFY(!buildButton()->isEnabled());
        f().desktop().window()->validateActions();
        QVERIFY(!f().desktop().window()->action("buildItem")->isEnabled() ||
                !f().desktop().app().windows().projectWindowController());
        // A second request while it runs starts nothing.
        QTest::mouseClick(buildButton(), Qt::LeftButton);
        waitForBuild();

        QVERIFY(disabledWhileRunning);
        QVERIFY2(shown.filter(QRegularExpression(QStringLiteral(
                                  "^Building [0-2] of 2 files: (less/site.less|scss/app.scss)$")))
                         .size() >= 1,
                 qPrintable(shown.join(QLatin1Char('|'))));
        for (const QString &output : built)
            QVERIFY2(QFileInfo::exists(output), qPrintable(output));
        QVERIFY(QRegularExpression(QStringLiteral("^2 compiled in \\d+\\.\\d s$"))
                    .match(window()->buildStatus()->text())
                    .hasMatch());
        QVERIFY(window()->statusBar()->isVisible());
        QVERIFY(!window()->buildProgress()->isVisible());
        QVERIFY(!window()->buildCancel()->isVisible());
        QVERIFY(buildButton()->isEnabled());

        // The runs logged as `build` logs them: one record per processor and file.
        const QStringList rows = logRows();
        QCOMPARE(rows.size(), 2);
        QVERIFY(!rows.filter(QStringLiteral("Less less/site.less")).isEmpty());
        QVERIFY(!rows.filter(QStringLiteral("Sass scss/app.scss")).isEmpty());
        QCOMPARE(store::Log::logsForProject(*f().desktop().delegate().managedObjectContext(),
                                            f().record())
                     .size(),
                 2);
    }

    // Cancelled before the first run: nothing is written, nothing logged.
    void cancelStopsTheBuild()
    {
        writeSources();
        f().open();
        QTest::mouseClick(buildButton(), Qt::LeftButton);
        QVERIFY(window()->buildCancel()->isVisible());
        QTest::mouseClick(window()->buildCancel(), Qt::LeftButton);
        waitForBuild();
        QVERIFY(window()->buildStatus()->text().startsWith(QStringLiteral("Cancelled")));
        for (const QString &output : outputs())
            QVERIFY2(!QFileInfo::exists(output), qPrintable(output));
        QVERIFY(logRows().isEmpty());
        QVERIFY(buildButton()->isEnabled());
    }

    // The General preference, checked in its pane: the next project added is built once.
    void thePreferenceBuildsAProjectWhenAdded()
    {
        ui::PreferencesWindowController *preferences = f().desktop().app().showPreferences();
        auto *box = preferences->findChild<QCheckBox *>(QStringLiteral("btnBuildWhenAdded"));
        QVERIFY(box);
        QVERIFY(QTest::qWaitForWindowExposed(preferences));
        QVERIFY(box->isVisible());
        QVERIFY(!box->isChecked());
        // On the box itself: the row is wider than its box and label.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QVERIFY(
            model::UserDefaults().boolValue(QLatin1String(model::UserDefaults::BuildWhenAdded)));
        preferences->close();

        writeSources();
        f().open();
        for (const QString &output : outputs())
            QVERIFY2(QFileInfo::exists(output), qPrintable(output));
        QCOMPARE(logRows().size(), 2);
        QVERIFY(QRegularExpression(QStringLiteral("^2 compiled in "))
                    .match(window()->buildStatus()->text())
                    .hasMatch());
    }
};

QTEST_MAIN(TestBuildProject)
#include "test_build_project.moc"
