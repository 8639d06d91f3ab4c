/*
 * Runs the mirevale program as a separate process and judges it by exit status, the two output
 * streams and the files it leaves behind. Each test starts from its own temporary home, so state
 * passes from one run to the next only through the store on disk. The expected statuses follow one
 * scheme: 0 for success, 1 for a well-formed command that fails, 2 for wrong usage. One test fills
 * the store in process through the application's delegate, because it needs contents that the add
 * command refuses to make.
 */
#include "shell/app_delegate.h"
#include "support/files.h"
#include "support/run_mirevale.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

using Result = mirevale::testing::Run;
using mirevale::testing::readFile;
using mirevale::testing::writeFile;

} // namespace

// Qt Test calls init() before each test function and again before each row of a data-driven one,
// so no row sees projects registered by another.
class TestProjectCommands : public QObject {
    Q_OBJECT

    std::unique_ptr<mirevale::testing::TemporaryFolders> m_dir;

    QString home() const { return m_dir->filePath(QStringLiteral("home")); }
    // Tests read this file byte by byte and plant a broken one in its place, so the path must stay
    // the one the program uses under the isolated home.
    QString storeFile() const
    {
        return home() + QStringLiteral("/data/com.ondrik.mirevale/Mirevale.storedata");
    }

    // aStoreThatCannotBeOpened() asks for "site" more than once and relies on getting the same
    // path back.
    QString folder(const QString &name) { return m_dir->folder(name); }

    Result run(const QStringList &args)
    {
        mirevale::testing::RunOptions options;
        options.environment = mirevale::testing::isolatedHome(home());
        options.timeoutMs = 60000;
        return mirevale::testing::runMirevale(args, options);
    }

private Q_SLOTS:
    void init()
    {
        // Replacing the pointer drops the previous test's folders, so a path kept from an earlier
        // test must not be used.
        m_dir = std::make_unique<mirevale::testing::TemporaryFolders>();
        // home() only composes a path; the directory itself is made here.
        QDir().mkpath(home());
    }

    void addListAndEdit()
    {
        const QString site = folder(QStringLiteral("site"));
        // Gives the project a source file whose name must turn up in the settings file that add
        // writes.
        writeFile(site + QStringLiteral("/main.less"), "a { b: c; }\n");
        const QString blog = folder(QStringLiteral("blog"));

        Result result = run({QStringLiteral("add"), site});
        QCOMPARE(result.status, 0);
        QCOMPARE(result.out, QStringLiteral("Added \"site\" to group \"Projects\"\n"));
        // The settings file was written before the command ended.
        QVERIFY(readFile(site + QStringLiteral("/.weftwork")).contains("main.less"));
        // Nothing in this test has made the group "Work" before, so add must create it.
        QCOMPARE(
            run({QStringLiteral("add"), blog, QStringLiteral("--group"), QStringLiteral("Work")})
                .status,
            0);
        // A folder is registered once: adding it again says where it is.
        const QString canonicalSite = QFileInfo(site).canonicalFilePath();
        // The program prints canonical paths. The temporary folder may itself lie behind a
        // symbolic link, so the expected text is built from canonical paths too.
        const QString canonicalBlog = QFileInfo(blog).canonicalFilePath();
        // The --group given here has no effect: the answer still names "Projects", and the status
        // is 0 because the folder is registered as asked.
        result =
            run({QStringLiteral("add"), site, QStringLiteral("--group"), QStringLiteral("Work")});
        QCOMPARE(result.status, 0);
        QCOMPARE(result.out,
                 QStringLiteral("%1 is already registered as \"site\" in group \"Projects\"\n")
                     .arg(canonicalSite));
        // Without --group, into the existing group "Projects".
        const QString shop = folder(QStringLiteral("shop"));
        // "Work" was the last group named, yet a plain add still goes to "Projects".
        QCOMPARE(run({QStringLiteral("add"), shop}).out,
                 QStringLiteral("Added \"shop\" to group \"Projects\"\n"));

        QCOMPARE(run({QStringLiteral("disable"), QStringLiteral("blog")}).status, 0);
        // A project can be named by its folder as well as by its name: disable used the name,
        // rename uses the path.
        result = run({QStringLiteral("rename"), blog, QStringLiteral("Journal")});
        QCOMPARE(result.status, 0);
        QCOMPARE(result.out, QStringLiteral("Renamed \"blog\" to \"Journal\"\n"));

        const QString canonicalShop = QFileInfo(shop).canonicalFilePath();
        result = run({QStringLiteral("list")});
        QCOMPARE(result.status, 0);
        // The numbers pair texts with arguments whatever their order: %3 is shop, although it
        // stands before %2, the renamed blog. The empty box shows that being disabled survived the
        // rename.
        QCOMPARE(result.out, QStringLiteral("Projects\n  [x] site  %1\n  [x] shop  %3\nWork\n"
                                            "  [ ] Journal  %2\n")
                                 .arg(canonicalSite, canonicalBlog, canonicalShop));

        QCOMPARE(run({QStringLiteral("enable"), QStringLiteral("Journal")}).status, 0);
        QCOMPARE(run({QStringLiteral("remove"), QStringLiteral("Journal")}).status, 0);
        // Removing a project only unregisters it; the folder stays on disk.
        QVERIFY(QFileInfo(blog).isDir());
        // A group that loses its last project is still listed, marked as empty.
        result = run({QStringLiteral("list")});
        QCOMPARE(result.out,
                 QStringLiteral("Projects\n  [x] site  %1\n  [x] shop  %2\nWork\n  (empty)\n")
                     .arg(canonicalSite, canonicalShop));
    }

    // An older store may hold one folder twice, and two folders may share a name.
    void removeFolderHeldTwice()
    {
        const QString site = folder(QStringLiteral("site"));
        // Its last path component is the same as the first folder's, so both projects end up named
        // "site".
        const QString other = folder(QStringLiteral("elsewhere/site"));
        // Points this process at the data directory that the commands started by run() use. It has
        // to be set before the delegate is built, or the projects would go into another store.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home() + QStringLiteral("/data")));
        {
            // The block ends the delegate's life before the first command runs, so the two do not
            // work on the store at the same time.
            mirevale::shell::AppDelegate app;
            app.applicationWillFinishLaunching();
            QVERIFY(app.managedObjectContext());
            app.loadProjects();
            // Adds straight to the project list, past the check by which the add command turns
            // away a folder it already has. The result is two entries for site and one for other.
            for (const QString &path : {site, site, other})
                QVERIFY(app.projectList().addProjectAtUrl(path, nullptr, 0));
            app.waitForBackgroundWork();
        }

        // By name the two folders are told apart by nothing: refused rather than guessed.
        Result result = run({QStringLiteral("remove"), QStringLiteral("site")});
        // All three entries answer to the name: two of site and one of other.
        QCOMPARE(result.status, 1);
        QVERIFY(result.err.contains(QStringLiteral("3 projects")));

        // A path is unambiguous, so every entry for that folder goes at once, here 2 of the 3.
        result = run({QStringLiteral("remove"), site});
        QCOMPARE(result.status, 0);
        QCOMPARE(
            result.out,
            QStringLiteral("Removed 2 projects of %1\n").arg(QFileInfo(site).canonicalFilePath()));
        result = run({QStringLiteral("list")});
        // A path ends its line in the listing, so the newline makes this match the whole path and
        // not the start of a longer one.
        QVERIFY2(!result.out.contains(QFileInfo(site).canonicalFilePath() + QLatin1Char('\n')),
                 qPrintable(result.out));
        QVERIFY(result.out.contains(QFileInfo(other).canonicalFilePath()));
    }

    // Registered, but the settings file is a link, which is never written through.
    void addWhoseSettingsCannotBeWritten()
    {
        const QString site = folder(QStringLiteral("site"));
        writeFile(site + QStringLiteral("/settings.json"), "{}\n");
        // A relative link target is resolved from the link's own folder, so .weftwork leads to the
        // settings.json beside it.
        QVERIFY(QFile::link(QStringLiteral("settings.json"), site + QStringLiteral("/.weftwork")));

        const Result result = run({QStringLiteral("add"), site});
        // The failure covers only the settings file. The registration stands, which is why the
        // list below must show the project.
        QCOMPARE(result.status, 1);
        QVERIFY2(result.err.contains(QStringLiteral("\"site\" is registered, but its settings file "
                                                    "could not be written")),
                 qPrintable(result.err));
        QVERIFY(!result.out.contains(QStringLiteral("Added")));
        QVERIFY(run({QStringLiteral("list")}).out.contains(QStringLiteral("[x] site")));
        // Unchanged contents at the link's target show that nothing was written through it.
        QCOMPARE(readFile(site + QStringLiteral("/settings.json")), QByteArray("{}\n"));
    }

    void everyCommandHasHelp_data()
    {
        QTest::addColumn<QString>("command");
        // The names are listed by hand here and again in overviewOfTheCommands(); a new command is
        // covered only once it is added to both.
        for (const char *command : {"add", "browser", "build", "disable", "enable", "files", "list",
                                    "logs", "remove", "rename", "watch"})
            QTest::newRow(command) << QString::fromLatin1(command);
    }
    void everyCommandHasHelp()
    {
        QFETCH(QString, command);
        const Result result = run({command, QStringLiteral("--help")});
        QCOMPARE(result.status, 0);
        QVERIFY2(result.out.startsWith(QStringLiteral("Usage: mirevale ") + command),
                 qPrintable(result.out));
        QVERIFY(result.err.isEmpty());
        // init() gave this row a fresh home, so a store file could only come from the help run
        // itself.
        QVERIFY(!QFileInfo::exists(storeFile())); // help does nothing else
    }

    void version()
    {
        const Result result = run({QStringLiteral("--version")});
        QCOMPARE(result.status, 0);
        // Exactly three numbers and nothing after them: "mirevale 1.2.3" passes, "mirevale 1.2"
        // and "mirevale 1.2.3-beta" do not.
        QVERIFY2(QRegularExpression(QStringLiteral("^mirevale \\d+\\.\\d+\\.\\d+\n$"))
                     .match(result.out)
                     .hasMatch(),
                 qPrintable(result.out));
    }

    // The overview of the commands, as help and after a wrong command: every command, in
    // lines that fit a terminal.
    void overviewOfTheCommands_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "";
        QTest::newRow("help") << QStringList{"help"} << 0 << "";
        QTest::newRow("unknown command") << QStringList{"frob"} << 2 << "unknown command \"frob\"";
        QTest::newRow("unknown option") << QStringList{"--frob"} << 2 << "unknown option --frob";
    }
    void overviewOfTheCommands()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, said);
        const Result result = run(args);
        QCOMPARE(result.status, status);
        // Help that was asked for goes to standard output; the same overview after a mistake goes
        // to standard error.
        const QString overview = status == 0 ? result.out : result.err;
        // With the argument frob the text must begin with the line: mirevale: unknown command
        // "frob", and the usage must follow on the next line.
        QVERIFY2(overview.startsWith(said.isEmpty() ? QStringLiteral("Usage: mirevale COMMAND")
                                                    : QStringLiteral("mirevale: ") + said +
                                                          QStringLiteral("\nUsage: mirevale")),
                 qPrintable(overview));
        for (const QString &line : overview.split(QLatin1Char('\n')))
            QVERIFY2(line.size() <= 80, qPrintable(line));
        // Which use opens the window, since no command does.
        QVERIFY2(overview.contains(QStringLiteral("With no command, mirevale opens its window")) ||
                     overview.contains(QStringLiteral("This build has no desktop application")),
                 qPrintable(overview));
        // The two leading spaces and the space or newline after the name make this match a whole
        // entry, so "enable" is not found inside "disable".
        for (const char *command : {"add", "browser", "build", "disable", "enable", "files", "list",
                                    "logs", "remove", "rename", "watch"})
            QVERIFY2(overview.contains(QStringLiteral("\n  ") + QLatin1String(command) +
                                       QLatin1Char(' ')) ||
                         overview.contains(QStringLiteral("\n  ") + QLatin1String(command) +
                                           QLatin1Char('\n')),
                     command);
    }

    void unknownOptionIsNamed_data()
    {
        // Qt Test calls a data function before init(), so this row's folder does not exist yet.
        // "@DIR@" holds its place until the test itself runs.
        QTest::addColumn<QStringList>("args");
        QTest::newRow("list") << QStringList{"list", "--all"};
        QTest::newRow("add") << QStringList{"add", "@DIR@", "--all"};
        QTest::newRow("build") << QStringList{"build", "@DIR@", "--all"};
        QTest::newRow("watch") << QStringList{"watch", "--all"};
        QTest::newRow("logs") << QStringList{"logs", "@DIR@", "--all"};
        QTest::newRow("enable") << QStringList{"enable", "--all"};
        // No project "site" is registered here, yet the expected status is 2 and not 1: the option
        // is refused before the project is looked up.
        QTest::newRow("remove, after its argument") << QStringList{"remove", "site", "--all"};
        QTest::newRow("files") << QStringList{"files", "@DIR@", "--all"};
    }
    void unknownOptionIsNamed()
    {
        QFETCH(QStringList, args);
        // Turns {"add", "@DIR@", "--all"} into the same list with a real folder in the middle, so
        // the option is the only thing wrong.
        args.replaceInStrings(QStringLiteral("@DIR@"), folder(QStringLiteral("site")));
        const Result result = run(args);
        QCOMPARE(result.status, 2);
        // The usage shown must be that of the command in question, not the general one.
        QVERIFY2(result.err.startsWith(QStringLiteral("mirevale: unknown option --all\nUsage: "
                                                      "mirevale ") +
                                       args.first()),
                 qPrintable(result.err));
    }

    void failuresLeaveTheStoreAlone_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing folder")
            << QStringList{"add", "/nonexistent/folder"} << 1 << "no such folder";
        QTest::newRow("unknown project") << QStringList{"remove", "nothing"} << 1 << "no project";
        QTest::newRow("unknown to enable") << QStringList{"enable", "nothing"} << 1 << "no project";
        QTest::newRow("unknown to rename")
            << QStringList{"rename", "nothing", "x"} << 1 << "no project";
        QTest::newRow("add without folder") << QStringList{"add"} << 2 << "";
        QTest::newRow("group without name") << QStringList{"add", "/tmp", "--group"} << 2 << "";
        // "site" is registered by the test, so only the missing new name can make this fail.
        QTest::newRow("rename without name") << QStringList{"rename", "site"} << 2 << "";
        QTest::newRow("list with argument") << QStringList{"list", "x"} << 2 << "";
    }

    void failuresLeaveTheStoreAlone()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, message);
        // Registers one project first, so that the store exists and holds something a failing
        // command could damage.
        QCOMPARE(run({QStringLiteral("add"), folder(QStringLiteral("site"))}).status, 0);
        const QByteArray before = readFile(storeFile());
        // Without contents here, the comparison at the end would prove nothing.
        QVERIFY(!before.isEmpty());
        const Result result = run(args);
        QCOMPARE(result.status, status);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        // Compared byte for byte, so even a rewrite that keeps the same projects counts as a
        // change if it alters the file.
        QCOMPARE(readFile(storeFile()), before);
    }

    void aStoreThatCannotBeOpened()
    {
        // 4096 equal bytes are no valid store, so opening it has to fail.
        writeFile(storeFile(), QByteArray(4096, '\x5a'));
        const QByteArray before = readFile(storeFile());
        // One command that reads and two that write: none may replace the broken file with a new
        // one.
        for (const QStringList &args :
             {QStringList{"list"}, QStringList{"add", folder(QStringLiteral("site"))},
              QStringList{"remove", "site"}}) {
            const Result result = run(args);
            QCOMPARE(result.status, 1);
            QVERIFY2(result.err.contains(QStringLiteral("could not be opened")),
                     qPrintable(result.err));
            QVERIFY(result.err.contains(QStringLiteral("Failed to initialize the store")));
        }
        QCOMPARE(readFile(storeFile()), before);
        // add must give up before it touches the project folder, or it would leave settings for a
        // project that was never registered.
        QVERIFY(!QFile::exists(folder(QStringLiteral("site")) + QStringLiteral("/.weftwork")));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestProjectCommands)
#include "test_project_commands.moc"
