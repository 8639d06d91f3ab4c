// What users expect of the windows beyond each pane: the window with the logs in front after a
// failing run, Add Project's group with nothing selected, the removal question.
#include "ui/panes/files/helpers/files_fixture.h"

#include "model/project.h"
#include "model/user_defaults.h"
#include "store/group.h"
#include "store/project_record.h"
#include "ui/common/message_box.h"

#include <QAction>
#include <QApplication>
#include <QTextBrowser>

using namespace mirevale;
using ui::testing::FilesFixture;

class TestWindowBehaviour : public QObject {
    Q_OBJECT

    std::unique_ptr<FilesFixture> m_fixture;
    FilesFixture &f() { return *m_fixture; }
    ui::MainWindow *main() { return f().desktop().window(); }

    QStringList groups()
    {
        QStringList names;
        for (store::Group *group : f().desktop().list().groups())
            names.append(group->name());
        return names;
    }

private Q_SLOTS:
    void init() { m_fixture = std::make_unique<FilesFixture>(); }
    void cleanup() { m_fixture.reset(); }

    // The project window comes forward on its Logs pane and stays there, whatever window
    // was active when the run ended.
    void theLogsWindowEndsInFront()
    {
        model::UserDefaults().setValue(QLatin1String(model::UserDefaults::ShowLogs), true);
        f().write(QStringLiteral("less/bad.less"), "a { color: @missing; }\n");
        store::Project *record = f().desktop().addProject(QStringLiteral("site"));
        QVERIFY(record);
        QApplication::setActiveWindow(main());
        QTRY_COMPARE(QApplication::activeWindow(), main());

        model::Project *project = f().desktop().list().modelProject(record);
        project->delegate()->modifiedPathInProject(QStringLiteral("less/bad.less"), project);
        ui::ProjectWindowController *window = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                f().desktop().delegate().waitForBackgroundWork();
                window = f().desktop().app().windows().windowForRecord(record, false);
                return window && window->isVisible();
            },
            60000));
        QTRY_COMPARE(QApplication::activeWindow(), window);
        QCOMPARE(window->selectedSegment(), 1);
        // Nothing raises another window afterwards.
        QTest::qWait(200);
        QCOMPARE(QApplication::activeWindow(), window);
    }

    void addProjectWithNothingSelectedUsesTheProjectsGroup()
    {
        f().desktop().addProject(QStringLiteral("site"));
        QCOMPARE(groups(), QStringList{"Projects"});
        f().desktop().view()->selectionModel()->clearSelection();
        QApplication::setActiveWindow(main());
        QTRY_COMPARE(QApplication::activeWindow(), main());
        ui::FileDialog::answerNext(f().desktop().folder(QStringLiteral("blog")));
        f().desktop().view()->setFocus();
        QTest::keySequence(f().desktop().view(), QKeySequence(Qt::CTRL | Qt::Key_N));
        QCOMPARE(ui::FileDialog::lastMessage(), QLatin1String(ui::MainWindow::ChooseFolderMessage));
        f().desktop().delegate().waitForBackgroundWork();
        QCOMPARE(groups(), QStringList{"Projects"});
        QCOMPARE(f().desktop().list().projectsOfGroup(f().desktop().list().groups().first()).size(),
                 2);
    }

    // Offscreen no program opens Markdown, as on a desktop without one: F1 shows the guide in
    // a window of the application's own.
    void helpWithoutAProgramForMarkdown()
    {
        QApplication::setActiveWindow(main());
        QTRY_COMPARE(QApplication::activeWindow(), main());
        f().desktop().view()->setFocus();
        QTest::keyClick(f().desktop().view(), Qt::Key_F1);
        auto *help = qobject_cast<QTextBrowser *>(main()->helpWindow());
        QVERIFY(help);
        QTRY_VERIFY(help->isVisible());
        QVERIFY(help->isWindow());
        QVERIFY(help->toPlainText().contains(
            QStringLiteral("watches the folders of your web projects")));
        // Again: the same window, not a second one.
        QTest::keyClick(f().desktop().view(), Qt::Key_F1);
        QCOMPARE(main()->helpWindow(), help);
    }

    void removingAsksAQuestion()
    {
        f().desktop().addProject(QStringLiteral("site"));
        ui::ProjectListModel *model = f().desktop().model();
        f().desktop().view()->setCurrentIndex(model->index(0, 0, model->index(0, 0)));
        ui::MessageBox::answerNext(1);
        main()->action("remove")->trigger();
        const QList<ui::MessageBox::Question> asked = ui::MessageBox::takeQuestions();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().icon, QMessageBox::Question);
        QCOMPARE(groups(), QStringList{"Projects"});
    }
};

QTEST_MAIN(TestWindowBehaviour)
#include "test_window_behaviour.moc"
