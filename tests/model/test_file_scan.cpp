/*
 * Checks how a scan of the project folder turns real files into records and how a rescan updates
 * them. Each test lays out files in its own temporary project, calls refreshFiles on a Settings
 * and compares the recorded paths, imports and outputs. Several then change the disk or the
 * records and scan again, because what matters is which records are kept, dropped or made anew.
 * The last test uses a scanned project to check the filters of the file list.
 */
#include "model/identity.h"
#include "model/settings.h"
#include "support/files.h"
#include "support/project_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace mirevale::model;
using mirevale::testing::pathsOf;
using mirevale::testing::ProjectFolder;

class TestFileScan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newFilesGetRecords();
    void versionControlFoldersAreSkipped();
    void renameReplacesTheRecord();
    void survivorsKeepTheirSettings();
    void staleImportsAreDropped();
    void importsAreReadForStylesheetsAndTemplates();
    void linksToFoldersAreNotEntered();
    void unreadableFolderKeepsItsRecords();
    void unusualNamesAreScanned();
    void namesThatAreNotUtf8AreReportedNotRecorded();
    void filesPaneList_data();
    void filesPaneList();
};

void TestFileScan::newFilesGetRecords()
{
    ProjectFolder folder;
    folder.write("src/a.less");
    folder.write("readme.md");
    folder.write("img/logo.png");
    Settings settings(folder.handle());
    settings.refreshFiles();

    // Files whose suffix gives no type, here md and png, get no record.
    QCOMPARE(settings.files().keys(), QStringList{"src/a.less"});
    const FilePtr record = settings.fileAtPath("src/a.less");
    QCOMPARE(record->profiles(), (QMap<QString, QString>{{"less", ZeroId}}));
    QCOMPARE(record->outputPath(), std::optional<QString>("src/a.css"));
    // A scan changes only the records in memory; saving them is a separate step.
    QVERIFY(!QFile::exists(settings.settingsUrl()));
}

void TestFileScan::versionControlFoldersAreSkipped()
{
    ProjectFolder folder;
    folder.write(".git/hooks/x.less");
    folder.write("sub/.svn/y.less");
    // Being hidden is no reason to skip a folder or file; only the version control folders are
    // left out.
    folder.write(".cache/z.less");
    folder.write(".hidden.less");
    folder.write("sub/.git"); // a file of that name is not a folder to skip
    Settings settings(folder.handle());
    settings.refreshFiles();
    QCOMPARE(settings.files().keys(), QStringList({".cache/z.less", ".hidden.less"}));
}

void TestFileScan::renameReplacesTheRecord()
{
    ProjectFolder folder;
    folder.write("a.less");
    Settings settings(folder.handle());
    settings.refreshFiles();
    // Two settings that differ from the defaults, so that anything carried over to the new name
    // would show.
    settings.fileAtPath("a.less")->setProfiles({});
    settings.fileAtPath("a.less")->setOutputUserPath(QString("x.css"));
    QVERIFY(QFile::rename(folder.path("a.less"), folder.path("b.less")));

    // Records are matched by path alone, so a rename looks like one file gone and another one new,
    // which starts with default values.
    settings.refreshFiles();
    QCOMPARE(settings.files().keys(), QStringList{"b.less"});
    const FilePtr renamed = settings.fileAtPath("b.less");
    QCOMPARE(renamed->profiles(), (QMap<QString, QString>{{"less", ZeroId}}));
    QCOMPARE(renamed->outputPath(), std::optional<QString>("b.css"));
}

void TestFileScan::survivorsKeepTheirSettings()
{
    ProjectFolder folder;
    folder.write("a.less");
    folder.write("lib.js");
    folder.write("main.js");
    Settings settings(folder.handle());
    settings.refreshFiles();
    const FilePtr less = settings.fileAtPath("a.less");
    less->setOutputUserPath(QString("dist/site.css"));
    less->setOutputPath(less->computeOutputPath());
    // This id belongs to no profile, yet the scan must keep it: an unknown id is no reason to
    // reset a record.
    less->setProfiles({{"less", "CUSTOM"}});
    settings.fileAtPath("main.js")->setImports({"lib.js"});
    QVERIFY(settings.write());

    Settings later(folder.handle());
    later.refreshFiles();
    QCOMPARE(later.fileAtPath("a.less")->outputPath(), std::optional<QString>("dist/site.css"));
    QCOMPARE(later.fileAtPath("a.less")->profiles().value("less"), QStringLiteral("CUSTOM"));
    // main.js is empty on disk, so this import can come only from the saved settings. For scripts
    // the scan does not replace the list with what it finds in the text.
    QCOMPARE(later.fileAtPath("main.js")->imports(), QStringList{"lib.js"});
    QCOMPARE(later.fileAtPath("lib.js")->imported(), QStringList{"main.js"});
}

void TestFileScan::staleImportsAreDropped()
{
    ProjectFolder folder;
    folder.write("main.js");
    folder.write("lib.js");
    folder.write("util.js");
    Settings settings(folder.handle());
    settings.refreshFiles();
    // Of these four, main.js goes because a file cannot import itself and util.js because it is
    // deleted below. The repeated lib.js stays, so two entries are left.
    settings.fileAtPath("main.js")->setImports({"lib.js", "main.js", "util.js", "lib.js"});
    QVERIFY(QFile::remove(folder.path("util.js")));

    settings.refreshFiles();
    QCOMPARE(settings.fileAtPath("main.js")->imports(), QStringList({"lib.js", "lib.js"}));
}

void TestFileScan::importsAreReadForStylesheetsAndTemplates()
{
    ProjectFolder folder;
    // 'base' is found as _base.scss in the same folder, while 'app' leads back to the file itself.
    folder.write("scss/app.scss", "@import 'base', 'colors';\n@import 'app';");
    folder.write("scss/_base.scss");
    folder.write("scss/_colors.scss");
    // gone.jinja is not on disk, so only the extended layout becomes an import.
    folder.write("index.html.jinja", "{% extends 'layout.jinja' %}{% include 'gone.jinja' %}");
    folder.write("layout.jinja");
    Settings settings(folder.handle());
    settings.refreshFiles();

    const FilePtr app = settings.fileAtPath("scss/app.scss");
    // The self-import found in the text is dropped by the rescan.
    QCOMPARE(app->imports(), QStringList({"scss/_base.scss", "scss/_colors.scss"}));
    QVERIFY(!app->isIgnored());
    QVERIFY(settings.fileAtPath("scss/_base.scss")->isIgnored());
    QCOMPARE(settings.fileAtPath("scss/_colors.scss")->targetFiles().first(), app);
    QCOMPARE(settings.fileAtPath("index.html.jinja")->imports(), QStringList{"layout.jinja"});
    QCOMPARE(settings.fileAtPath("index.html.jinja")->outputPath(),
             std::optional<QString>("index.html"));
}

void TestFileScan::linksToFoldersAreNotEntered()
{
    ProjectFolder folder;
    QTemporaryDir outside;
    mirevale::testing::writeFile(outside.path() + "/far.less");
    folder.write("real/a.less");
    folder.write("real/b.less");
    QVERIFY(QFile::link(folder.path("real"), folder.path("linked")));
    // This link points back to the project's root, so following it would lead the scan round in
    // circles.
    QVERIFY(QFile::link(folder.root(), folder.path("real/loop")));
    QVERIFY(QFile::link(outside.path(), folder.path("node_modules")));
    // A link to a file is recorded under its own name, unlike links to folders and links whose
    // target does not exist.
    QVERIFY(QFile::link(folder.path("real/a.less"), folder.path("alias.less")));
    QVERIFY(QFile::link(folder.path("nowhere.less"), folder.path("dangling.less")));

    Settings settings(folder.handle());
    settings.refreshFiles();
    QCOMPARE(settings.files().keys(), QStringList({"alias.less", "real/a.less", "real/b.less"}));
}

void TestFileScan::unreadableFolderKeepsItsRecords()
{
    ProjectFolder folder;
    folder.write("locked/a.less");
    folder.write("open/b.less");

    // Permissions do not bind the super-user, so then the scan runs in a child as nobody.
    auto scenario = [&folder]() {
        // The scenario returns a bool instead of using QVERIFY, because it may run in a child
        // process whose test failures would not reach the parent's report.
        Settings settings(folder.handle());
        settings.refreshFiles();
        settings.fileAtPath("locked/a.less")->setOutputUserPath(QString("mine.css"));
        settings.fileAtPath("locked/a.less")->setOutputPath(QString("mine.css"));
        // Without read and execute rights the folder cannot be listed. The scan then cannot tell
        // whether a.less still exists, so it must keep the record, while b.less in the readable
        // folder is really gone.
        QFile::setPermissions(folder.path("locked"), QFileDevice::WriteOwner);
        QFile::remove(folder.path("open/b.less"));
        settings.refreshFiles();
        // The rights are given back before returning, or the temporary folder could not be
        // removed.
        QFile::setPermissions(folder.path("locked"), QFileDevice::ReadOwner |
                                                         QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner);
        const FilePtr kept = settings.fileAtPath("locked/a.less");
        return settings.files().keys() == QStringList{"locked/a.less"} && kept &&
               kept->outputPath() == std::optional<QString>("mine.css");
    };
    if (::geteuid() != 0) {
        QVERIFY(scenario());
        return;
    }
    // The temporary folder above the project too, so that nobody may reach the project.
    for (const QString &path :
         {QFileInfo(folder.root()).path(), folder.root(), folder.path("locked"),
          folder.path("open"), folder.path("locked/a.less"), folder.path("open/b.less")})
        QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The group is changed first, since after setuid the process would no longer have the
        // right to do it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        ::_exit(scenario() ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // The exit status means something only if the child ended normally and was not killed by a
    // signal. A status of 3 means that the user could not be changed, 1 that the scenario failed.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

void TestFileScan::unusualNamesAreScanned()
{
    ProjectFolder folder;
    const QString partial = QString::fromUtf8("my styles/_bärlauch \"v2\".scss");
    const QString main = QString::fromUtf8("my styles/site 'main'.scss");
    folder.write(partial);
    folder.write(main, QString::fromUtf8("@import 'bärlauch \"v2\"';").toUtf8());
    Settings settings(folder.handle());
    settings.refreshFiles();

    // Keys come in character order, and the underscore sorts before the "s" of site.
    QCOMPARE(settings.files().keys(), QStringList({partial, main}));
    QCOMPARE(settings.fileAtPath(main)->imports(), QStringList{partial});
    QCOMPARE(settings.fileAtPath(main)->outputPath(),
             std::optional<QString>(QString::fromUtf8("my styles/site 'main'.css")));
    QVERIFY(settings.writeAsExternal(true));
    // No scan runs on this object, so the link between the two files must have come through the
    // saved settings.
    Settings reread(folder.handle());
    QCOMPARE(reread.fileAtPath(partial)->imported(), QStringList{main});
}

void TestFileScan::namesThatAreNotUtf8AreReportedNotRecorded()
{
    ProjectFolder folder;
    folder.write("ok.less");
    // Made beforehand because the plain mkdir used below creates just one level.
    folder.mkdir("old");
    // Latin-1 names, as an old archive unpacks them.
    for (const char *name : {"/b\xc3\xa4r-caf\xe9.less", "/old/\xff/x.scss", "/notes\xe9.txt"}) {
        // The path is put together as bytes, since a QString could not hold these names unchanged.
        const QByteArray path = QFile::encodeName(folder.root()) + name;
        // Only the name with the byte FF has a folder that does not exist yet; the cut at the last
        // slash leaves that folder's path.
        if (path.contains("\xff"))
            QVERIFY(::mkdir(path.left(path.lastIndexOf('/')).constData(), 0777) == 0);
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    Settings settings(folder.handle());
    settings.refreshFiles();

    QCOMPARE(settings.files().keys(), QStringList{"ok.less"});
    // Each bad byte is shown as a backslash, x and two hex digits. The txt file has a bad name as
    // well but is not reported, as its suffix would give it no record anyway.
    QCOMPARE(settings.undecodableFiles(), QStringList({QString::fromUtf8("bär-caf\\xE9.less"),
                                                       QString::fromUtf8("old/\\xFF/x.scss")}));
    // Valid UTF-8 around the bad byte is shown as it is; nothing of them reaches the file.
    QVERIFY(settings.writeAsExternal(true));
    QVERIFY(!folder.read(".weftwork").contains("\xef\xbf\xbd")); // no U+FFFD key
    // Names the temporary folder's cleanup cannot spell.
    const QByteArray root = QFile::encodeName(folder.root());
    // The files go first, because rmdir removes only an empty folder.
    for (const char *name : {"/b\xc3\xa4r-caf\xe9.less", "/old/\xff/x.scss", "/notes\xe9.txt"})
        ::unlink(QByteArray(root + name).constData());
    ::rmdir(QByteArray(root + "/old/\xff").constData());
}

void TestFileScan::filesPaneList_data()
{
    QTest::addColumn<QString>("pathFilter");
    QTest::addColumn<bool>("showSubdirs");
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("category");
    QTest::addColumn<bool>("hideIgnored");
    QTest::addColumn<QStringList>("listed");

    QTest::newRow("root only") << "" << false << "" << 0 << false
                               << QStringList({"a.js", "page.jinja", "x.SCSS"});
    // With subfolders the folder is compared in any case but as a whole name, so CSS/b.less is
    // listed and cssx/c.less is not.
    QTest::newRow("folder with subfolders, any case")
        << "css" << true << "" << 0 << false
        << QStringList({"CSS/b.less", "css/_p.less", "css/a.less", "css/deep/d.styl"});
    // Without subfolders the folder's case has to match, so CSS/b.less is missing here.
    QTest::newRow("folder alone") << "css" << false << "" << 0 << false
                                  << QStringList({"css/_p.less", "css/a.less"});
    QTest::newRow("everything") << "" << true << "" << 0 << false
                                << QStringList({"CSS/b.less", "a.js", "css/_p.less", "css/a.less",
                                                "css/deep/d.styl", "cssx/c.less", "page.jinja",
                                                "x.SCSS"});
    // "CSS/b.less" contains "S/" but not "s/", and in "cssx/" an x stands before the slash.
    QTest::newRow("search is case-sensitive")
        << "" << true << "s/" << 0 << false
        << QStringList({"css/_p.less", "css/a.less", "css/deep/d.styl"});
    QTest::newRow("stylesheets") << "" << false << "" << 1 << false << QStringList{"x.SCSS"};
    QTest::newRow("scripts") << "" << true << "" << 2 << false << QStringList{"a.js"};
    QTest::newRow("templates") << "" << true << "" << 3 << false << QStringList{"page.jinja"};
    // _p.less drops out because a.less imports it, which makes it ignored.
    QTest::newRow("hide ignored") << "css" << false << "" << 0 << true << QStringList{"css/a.less"};
}

void TestFileScan::filesPaneList()
{
    QFETCH(QString, pathFilter);
    QFETCH(bool, showSubdirs);
    QFETCH(QString, search);
    QFETCH(int, category);
    QFETCH(bool, hideIgnored);
    QFETCH(QStringList, listed);

    ProjectFolder folder;
    folder.write("css/a.less", "@import '_p.less';");
    // css and CSS have to be two folders for these rows, so the test needs a file system that
    // tells upper from lower case.
    for (const char *path : {"css/_p.less", "CSS/b.less", "cssx/c.less", "css/deep/d.styl", "a.js",
                             "page.jinja", "x.SCSS"})
        folder.write(path);
    Settings settings(folder.handle());
    settings.refreshFiles();

    // This Project only carries the filter values; the records come from the settings.
    Project project;
    project.setPathFilter(pathFilter);
    project.setShowSubdirs(showSubdirs);
    project.setSearchFilter(search);
    project.setFileCategory(FileCategory(category));
    project.setHideIgnored(hideIgnored);
    QCOMPARE(pathsOf(settings.filesContainingSearchInDirectory(project)), listed);
}

QTEST_GUILESS_MAIN(TestFileScan)
#include "test_file_scan.moc"
