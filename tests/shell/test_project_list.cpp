/*
 * Runs the project list through adding, moving, dropping, removing, renaming and failing saves of
 * projects and groups. For each test init() builds new folders, a recording interface and an
 * AppDelegate that owns the list. Adding a project ends in a background step, so tests wait for it
 * before they look at what it leaves. Results are read from the list, from the counters of the
 * recording interface and, through reloaded(), from the store as a second AppDelegate sees it.
 */
#include "shell/helpers/recording_interface.h"
#include "support/app_data.h"
#include "support/files.h"

#include "shell/app_delegate.h"
#include "store/log.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace mirevale;
using shell::AppDelegate;
using shell::ProjectList;
using shell::testing::RecordingInterface;
using store::Group;
using store::Project;

namespace {

QStringList names(const QList<Project *> &projects)
{
    QStringList result;
    for (Project *project : projects)
        result.append(project->name());
    return result;
}

QStringList groupNames(const QList<Group *> &groups)
{
    QStringList result;
    for (Group *group : groups)
        result.append(group->name());
    return result;
}

// The stored order values, not the positions. The two can differ, since removing a project leaves
// a gap.
QList<int> orders(const QList<Project *> &projects)
{
    QList<int> result;
    for (Project *project : projects)
        result.append(project->order());
    return result;
}

} // namespace

class TestProjectList : public QObject {
    Q_OBJECT

    std::unique_ptr<mirevale::testing::TemporaryFolders> m_folders;
    // Declared before m_app, which is given its raw pointer: members are destroyed in reverse
    // order, so the interface outlives the delegate even without cleanup().
    std::unique_ptr<RecordingInterface> m_ui;
    std::unique_ptr<AppDelegate> m_app;
    // Filled by the refresher that init() installs, in the order of the calls.
    QList<model::Project *> m_refreshed;

    ProjectList &list() { return m_app->projectList(); }

    QString folder(const QString &name) { return m_folders->folder(name); }

    // A negative index means the end of the group, or 0 when there is no group. The wait makes
    // sure the background step is over when the project is returned, so tests that need to see the
    // step in progress call addProjectAtUrl() themselves.
    Project *add(const QString &name, Group *group, int index = -1)
    {
        if (index < 0)
            index = group ? int(list().projectsOfGroup(group).size()) : 0;
        Project *project = list().addProjectAtUrl(folder(name), group, index);
        m_app->waitForBackgroundWork();
        return project;
    }

    // What a new launch reads from the file.
    QStringList reloaded()
    {
        // A second delegate without an interface loads the store while m_app is still alive, so
        // changes that were made in memory but not saved do not show up. Each group becomes one
        // line such as "Work:first@0,second@1", with the order value after the @; an empty group
        // gives "C:".
        AppDelegate other;
        other.loadProjects();
        QStringList lines;
        for (Group *group : other.projectList().groups()) {
            QStringList entries;
            for (Project *project : other.projectList().projectsOfGroup(group))
                entries.append(project->name() + QLatin1Char('@') +
                               QString::number(project->order()));
            lines.append(group->name() + QLatin1Char(':') + entries.join(QLatin1Char(',')));
        }
        return lines;
    }

private Q_SLOTS:
    void init()
    {
        // Comes before the delegate is built and loads its projects, so that nothing from the
        // previous test is read.
        mirevale::testing::resetApplicationState();
        m_folders = std::make_unique<mirevale::testing::TemporaryFolders>();
        m_ui = std::make_unique<RecordingInterface>();
        m_app = std::make_unique<AppDelegate>(m_ui.get());
        m_app->applicationWillFinishLaunching();
        m_app->loadProjects();
        // QTest runs all test functions on one object, so the pointers collected by the previous
        // test would still be here, and their projects are gone.
        m_refreshed.clear();
        // The refresher belongs to the list of this delegate and has to be set again for each
        // test. It only notes the project, which lets a test see which ones were handed over for a
        // rescan.
        list().setRefresher([this](model::Project *project) { m_refreshed.append(project); });
    }

    void cleanup()
    {
        // The delegate goes first because it holds a plain pointer to the interface.
        m_app.reset();
        m_ui.reset();
    }

    void addingWithNothingSelectedMakesAGroupAtTheEnd()
    {
        Group *work = list().addGroup(QStringLiteral("Work"));
        QVERIFY(work);
        Project *site = list().addProject(folder(QStringLiteral("site")), {});
        QVERIFY(site);
        m_app->waitForBackgroundWork();
        QCOMPARE(groupNames(list().groups()), (QStringList{"Work", "Projects"}));
        Group *made = list().groups().last();
        QVERIFY(made->open());
        // Orders count from 0, so the group after "Work" has 1.
        QCOMPARE(made->order(), 1);
        QCOMPARE(list().groupOfProject(site), made);
        QCOMPARE(site->group(), made);
        QCOMPARE(m_ui->selected, site);
        // The counter is back at 0 once the background step is over, so each start was matched by
        // an end.
        QCOMPARE(m_ui->progress, 0);

        // With a project selected, the next one goes to the end of that project's group.
        add(QStringLiteral("first"), work);
        // The selection holds a group and a project. Only the project is given here, and its group
        // is looked up from it.
        Project *second = list().addProject(folder(QStringLiteral("second")),
                                            {nullptr, list().projectsOfGroup(work).first()});
        m_app->waitForBackgroundWork();
        QCOMPARE(list().groupOfProject(second), work);
        QCOMPARE(names(list().projectsOfGroup(work)), (QStringList{"first", "second"}));
        QCOMPARE(reloaded(), (QStringList{"Work:first@0,second@1", "Projects:site@0"}));
    }

    void anAddedProjectIsStoredCanonicallyWithItsSettingsFile()
    {
        const QString real = folder(QStringLiteral("real"));
        QVERIFY(mirevale::testing::writeFile(real + QStringLiteral("/main.less"),
                                             "a { color: red; }\n"));
        const QString link = m_folders->filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(real, link));

        // Adds through the link without add(), because the next check needs the moment before the
        // background step has finished.
        Project *project = list().addProjectAtUrl(link, nullptr, 0);
        QVERIFY(project);
        QCOMPARE(m_ui->progress, 1); // until the background step is done
        m_app->waitForBackgroundWork();
        QCOMPARE(m_ui->progress, 0);
        // The link is resolved before the project is stored, which is also why the name is "real"
        // and not "link".
        QCOMPARE(project->path(), QFileInfo(real).canonicalFilePath());
        QCOMPARE(project->name(), QStringLiteral("real"));
        QVERIFY(project->enabled());
        QCOMPARE(list().modelProject(project)->path(), project->path());
        // The settings file is written into the real folder and already mentions the source file
        // found there.
        QVERIFY(
            mirevale::testing::readFile(real + QStringLiteral("/.weftwork")).contains("main.less"));
    }

    // Adding a folder again does not hand back the existing project. The path is therefore no key
    // for a project; the uuid is.
    void theSameFolderTwiceMakesTwoProjects()
    {
        Group *group = list().addGroup();
        Project *a = add(QStringLiteral("site"), group);
        Project *b = add(QStringLiteral("site"), group);
        QVERIFY(a && b && a != b);
        QVERIFY(a->uuid() != b->uuid());
        QCOMPARE(list().projects().size(), 2);
    }

    // The index is a gap in the list as it stands before the move, with the moved project still
    // counted. Moving a to gap 2 of a, b, c puts it between b and c; once a is taken out, that is
    // position 1. Gap 3 is the end.
    void movingProjectsRenumbers_data()
    {
        QTest::addColumn<QString>("moved");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("down one") << "a" << 2 << QStringList{"b", "a", "c"};
        QTest::newRow("up one") << "c" << 1 << QStringList{"a", "c", "b"};
        QTest::newRow("to the top") << "c" << 0 << QStringList{"c", "a", "b"};
        QTest::newRow("to the end") << "a" << 3 << QStringList{"b", "c", "a"};
        QTest::newRow("in place") << "b" << 1 << QStringList{"a", "b", "c"};
    }

    void movingProjectsRenumbers()
    {
        QFETCH(QString, moved);
        QFETCH(int, index);
        QFETCH(QStringList, expected);
        Group *group = list().addGroup();
        for (const char *name : {"a", "b", "c"})
            add(QLatin1String(name), group);
        Project *project = nullptr;
        for (Project *candidate : list().projectsOfGroup(group)) {
            if (candidate->name() == moved)
                project = candidate;
        }
        // A drop takes three steps: describe the dragged item, let validateDrop() turn the
        // proposed place into a final one, and pass that result to acceptDrop().
        const ProjectList::DragData drag = ProjectList::dragItem(project);
        const auto target = list().validateDrop(drag, {group, nullptr, index});
        QVERIFY(target);
        QVERIFY(list().acceptDrop(drag, *target));
        QCOMPARE(names(list().projectsOfGroup(group)), expected);
        // A move numbers the whole group again from 0 without gaps, even when the project stays in
        // place.
        QCOMPARE(orders(list().projectsOfGroup(group)), (QList<int>{0, 1, 2}));
        // "New group" is the name given by addGroup() without an argument. The saved orders must
        // match those in memory.
        QCOMPARE(reloaded().value(0), QStringLiteral("New group:%1@0,%2@1,%3@2")
                                          .arg(expected.at(0), expected.at(1), expected.at(2)));
    }

    void movingAProjectToAnotherGroup()
    {
        Group *from = list().addGroup(QStringLiteral("from"));
        Group *to = list().addGroup(QStringLiteral("to"));
        Project *a = add(QStringLiteral("a"), from);
        add(QStringLiteral("b"), from);
        add(QStringLiteral("x"), to);
        const ProjectList::DragData drag = ProjectList::dragItem(a);
        // Onto the group row itself: the top of that group.
        const auto target = list().validateDrop(drag, {to, nullptr, -1});
        // The index -1 stands for the row itself and is turned into 0, so a lands before x.
        QCOMPARE(*target, (ProjectList::DropTarget{to, nullptr, 0}));
        list().acceptDrop(drag, *target);
        QCOMPARE(a->group(), to);
        // Both groups are numbered again: b moves up from 1 to 0 in the old one, and x from 0 to 1
        // in the new one.
        QCOMPARE(reloaded(), (QStringList{"from:b@0", "to:a@0,x@1"}));
    }

    void groupDrops()
    {
        Group *a = list().addGroup(QStringLiteral("A"));
        Group *b = list().addGroup(QStringLiteral("B"));
        Group *c = list().addGroup(QStringLiteral("C"));
        Project *inB = add(QStringLiteral("p"), b);

        const ProjectList::DragData dragC = ProjectList::dragItem(c);
        // Groups do not nest. A group is refused on a project row as well as at an index below it.
        QVERIFY(!list().validateDrop(dragC, {b, inB, -1}));
        QVERIFY(!list().validateDrop(dragC, {b, inB, 0}));
        // Onto a group: just before it.
        auto target = list().validateDrop(dragC, {a, nullptr, -1});
        // No group and no project means the top level, and 0 is the position of A, the row it was
        // dropped on.
        QCOMPARE(*target, (ProjectList::DropTarget{nullptr, nullptr, 0}));
        list().acceptDrop(dragC, *target);
        QCOMPARE(groupNames(list().groups()), (QStringList{"C", "A", "B"}));
        // Onto the empty area: last.
        const ProjectList::DragData dragA = ProjectList::dragItem(a);
        target = list().validateDrop(dragA, {nullptr, nullptr, -1});
        // The index again counts the dragged group itself: with three groups the end is 3,
        // although A finds itself at position 2 afterwards.
        QCOMPARE(*target, (ProjectList::DropTarget{nullptr, nullptr, 3}));
        list().acceptDrop(dragA, *target);
        QCOMPARE(groupNames(list().groups()), (QStringList{"C", "B", "A"}));
        // The order of the groups is saved, and p has stayed in B through both moves.
        QCOMPARE(reloaded(), (QStringList{"C:", "B:p@0", "A:"}));

        // A uuid no longer known: nothing happens, and the drop still answers yes.
        QVERIFY(
            list().acceptDrop({QLatin1String(ProjectList::GroupType), QStringLiteral("gone"), {}},
                              {nullptr, nullptr, 0}));
        QCOMPARE(groupNames(list().groups()), (QStringList{"C", "B", "A"}));
    }

    // The index is compared only in rows that are accepted; the 0 in the refused rows is a filler.
    // A folder may go to the top level only while there is no group, and then the index stays -1.
    void folderDrops_data()
    {
        QTest::addColumn<QStringList>("items"); // "dir" or "file"
        QTest::addColumn<bool>("withGroup");
        QTest::addColumn<int>("target"); // 0 top level, 1 group row, 2 between, 3 project row
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("index");
        QTest::newRow("onto an empty list") << QStringList{"dir"} << false << 0 << true << -1;
        QTest::newRow("below the groups") << QStringList{"dir"} << true << 0 << false << 0;
        QTest::newRow("onto a group row") << QStringList{"dir"} << true << 1 << true << 0;
        QTest::newRow("between projects") << QStringList{"dir"} << true << 2 << true << 1;
        QTest::newRow("onto a project row") << QStringList{"dir"} << true << 3 << false << 0;
        QTest::newRow("two folders") << QStringList{"dir", "dir"} << true << 1 << false << 0;
        QTest::newRow("a file") << QStringList{"file"} << true << 1 << false << 0;
    }

    void folderDrops()
    {
        QFETCH(QStringList, items);
        QFETCH(bool, withGroup);
        QFETCH(int, target);
        QFETCH(bool, accepted);
        QFETCH(int, index);
        Group *group = nullptr;
        QList<Project *> existing;
        if (withGroup) {
            group = list().addGroup();
            // A braced list is evaluated from left to right, so "one" is certain to be added
            // before "two".
            existing = {add(QStringLiteral("one"), group), add(QStringLiteral("two"), group)};
        }
        ProjectList::DragData drag;
        // The items are really created on disk, so that a folder and a file differ in more than
        // their names.
        for (qsizetype i = 0; i < items.size(); ++i) {
            const QString path = m_folders->filePath(QStringLiteral("dropped%1").arg(i));
            if (items.at(i) == QLatin1String("dir")) {
                QDir().mkpath(path);
            } else {
                QVERIFY(mirevale::testing::writeFile(path));
            }
            drag.paths.append(path);
        }
        // Target 0 keeps the default value, which stands for the top level.
        ProjectList::DropTarget proposed;
        if (target == 1)
            proposed = {group, nullptr, -1};
        else if (target == 2)
            proposed = {group, nullptr, 1};
        else if (target == 3)
            proposed = {group, existing.first(), -1};

        const auto validated = list().validateDrop(drag, proposed);
        QCOMPARE(bool(validated), accepted);
        // For a refused drop the optional is empty and must not be read below.
        if (!accepted)
            return;
        QCOMPARE(validated->childIndex, index);
        list().acceptDrop(drag, *validated);
        m_app->waitForBackgroundWork();
        if (!withGroup) {
            // A drop on an empty list makes the group "Projects", just as adding with nothing
            // selected does.
            QCOMPARE(groupNames(list().groups()), QStringList{"Projects"});
            QCOMPARE(names(list().projects()), QStringList{"dropped0"});
        } else {
            // For the drop between projects this gives one, dropped0, two, so index 1.
            QCOMPARE(names(list().projectsOfGroup(group)).indexOf(QStringLiteral("dropped0")),
                     index);
        }
    }

    void removing()
    {
        Group *keep = list().addGroup(QStringLiteral("keep"));
        Group *doomed = list().addGroup(QStringLiteral("doomed"));
        add(QStringLiteral("a"), keep);
        Project *b = add(QStringLiteral("b"), keep);
        add(QStringLiteral("c"), keep);
        Project *d = add(QStringLiteral("d"), doomed);
        add(QStringLiteral("e"), doomed);
        // The log entry is saved with its project first, so that the count of 0 further down shows
        // that removing the project took the entry along.
        auto *log = m_app->managedObjectContext()->insertNewObject<store::Log>();
        log->setProject(d);
        QVERIFY(m_app->managedObjectContext()->save());

        // Created after the setup, so that the signals from adding are not counted.
        QSignalSpy listChanges(&list(), &shell::ProjectList::listChanged);
        QVERIFY(list().removeProject(b));
        QCOMPARE(listChanges.size(), 1);
        QCOMPARE(m_ui->closed, 1);
        // The others keep their order values; the gap is fine.
        QCOMPARE(orders(list().projectsOfGroup(keep)), (QList<int>{0, 2}));
        QVERIFY(list().removeGroup(doomed));
        // The group held d and e, which adds two to the one closed for b.
        QCOMPARE(m_ui->closed, 3);
        QCOMPARE(reloaded(), (QStringList{"keep:a@0,c@2"}));
        QCOMPARE(m_app->managedObjectContext()->fetch<store::Log>().size(), 0);
        // Only a and c are left in the store; the projects of the removed group went with it.
        QCOMPARE(m_app->managedObjectContext()->fetch<Project>().size(), 2);
        // The folders and their settings files stay.
        QVERIFY(QFile::exists(m_folders->filePath(QStringLiteral("d/.weftwork"))));
        QVERIFY(QFile::exists(m_folders->filePath(QStringLiteral("b/.weftwork"))));

        // With nothing selected the call answers false and beeps, and this is the first beep of
        // the test.
        QVERIFY(!list().removeSelection({}));
        QCOMPARE(m_ui->beeps, 1);
    }

    void enablingRescansAndRenamingRetitles()
    {
        Group *group = list().addGroup();
        Project *project = add(QStringLiteral("site"), group);
        QSignalSpy itemChanges(&list(), &shell::ProjectList::itemChanged);
        QVERIFY(list().setProjectEnabled(project, false));
        // Switching a project off changes the model but asks for no rescan.
        QVERIFY(m_refreshed.isEmpty());
        QVERIFY(!list().modelProject(project)->enabled());
        QVERIFY(list().setProjectEnabled(project, true));
        // Switching it on hands over the model object, not the stored one, and does so once.
        QCOMPARE(m_refreshed, QList<model::Project *>{list().modelProject(project)});

        QVERIFY(list().renameProject(project, QStringLiteral("Site")));
        // An empty name is accepted for a group, which is why the reloaded line below starts with
        // the colon.
        QVERIFY(list().renameGroup(group, QString()));
        QCOMPARE(m_ui->titleUpdates, 2);
        QCOMPARE(m_ui->selected, group);
        QCOMPARE(list().modelProject(project)->name(), QStringLiteral("Site"));
        QVERIFY(list().setGroupOpen(group, false));
        QCOMPARE(reloaded(), QStringList{":Site@0"});
        // Each edit told the list's views which row changed.
        QCOMPARE(itemChanges.size(), 5);
        // The five signals come from two calls of setProjectEnabled(), two renames and
        // setGroupOpen(), so the last one carries the group. The signal passes the base type, and
        // QCOMPARE needs both sides to have the same type.
        QCOMPARE(itemChanges.last().first().value<store::ManagedObject *>(),
                 static_cast<store::ManagedObject *>(group));
    }

    void failedSavesLeaveNothingBehind()
    {
        Group *group = list().addGroup(QStringLiteral("Work"));
        // Without its table the project cannot be written, so the next save fails.
        QVERIFY(mirevale::testing::dropTable(QStringLiteral("projects")));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Error adding project : ")));
        // No group is given, so the attempt also needs a new group. The checks below make sure
        // that neither this group nor the project remains and that the progress counter is back at
        // 0.
        QVERIFY(!list().addProjectAtUrl(folder(QStringLiteral("site")), nullptr, 0));
        QCOMPARE(m_ui->progress, 0);
        QCOMPARE(groupNames(list().groups()), QStringList{"Work"});
        QVERIFY(list().projects().isEmpty());
        // A later save must not write the failed attempt after all.
        QVERIFY(!m_app->managedObjectContext()->hasChanges());
        QVERIFY(list().renameGroup(group, QStringLiteral("Still")));
        // The rename saved the same context, so a group left over from the failed attempt would
        // have been written with it and counted here.
        QCOMPARE(m_app->managedObjectContext()->fetch<Group>().size(), 1);

        // Now saving groups fails too: the new group has to vanish from the list and the context
        // again, and a change to an existing group has to report false.
        QVERIFY(mirevale::testing::dropTable(QStringLiteral("groups")));
        QVERIFY(!list().addGroup());
        QCOMPARE(list().groups().size(), 1);
        QVERIFY(!m_app->managedObjectContext()->hasChanges());
        QVERIFY(!list().setGroupOpen(group, false));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestProjectList)
#include "test_project_list.moc"
