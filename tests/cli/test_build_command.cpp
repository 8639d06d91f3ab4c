// mirevale build and mirevale logs, run as a user runs them, against the real tools.
#include "support/app_data.h"
#include "support/files.h"
#include "support/run_mirevale.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

namespace {

using mirevale::testing::copyTree;
using mirevale::testing::readFile;
using mirevale::testing::Run;
using mirevale::testing::runMirevale;
using mirevale::testing::storeFilePath;
using mirevale::testing::writeFile;

// Runs SQL on the store behind the application's back.
bool sabotage(const QStringList &statements)
{
    return mirevale::testing::runSql(storeFilePath(), statements);
}

// Gives the tool's standard output, or nothing when it exits with an error. Callers check the size
// of the built file as well, so that two empty results cannot pass as equal.
QByteArray toolOutput(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(180000);
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
}

// Filled by npm ci in the fixtures folder. The tests that read from here skip themselves when the
// sources they need are not there.
const QString Frameworks = QStringLiteral(MIREVALE_FIXTURES "/processing/frameworks/node_modules");
const QString Scripts = QStringLiteral(MIREVALE_SOURCE_DIR "/resources/scripts");

} // namespace

class TestBuildCommand : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A store left damaged by an earlier run must not fail this one.
    void initTestCase() { QFile::remove(storeFilePath()); }
    // Qt Test runs these slots in the order of their declaration, and they share one store file. A
    // test that damages the store has to repair or remove it before it ends, or the ones declared
    // after it fail for the wrong reason.
    void buildsEveryFileAndRegistersTheFolder();
    void logsListNewestFirst();
    void pathBuildsTheFilesAtTheTopOfItsImports();
    void existingSettingsFileIsNotRewritten();
    void plainStylesheetsOnlyWhenPostcssIsChosen();
    void failureExitsWithOne();
    void unreadableSettingsBuildNothingAndStayAsTheyAre();
    void badUsage_data();
    void badUsage();
    void unknownProjectHasNoLogs();
    void compilesPublishedSassLikeTheToolItself();
    void compilesPublishedLessLikeTheToolItself();
    void dependencyFoldersAreLeftAlone_data();
    void dependencyFoldersAreLeftAlone();
    void pathThatIsNoRecordIsNamed();
    void storeThatCannotBeWrittenIsSaid();
    void damagedLogsTableIsAnError();
    void summaryQuietAndJson();
    void coloursOnATerminalUnlessNoColor_data();
    void coloursOnATerminalUnlessNoColor();

private:
    // The name asked for matters beyond the path: a project registered by building takes its name
    // from its folder, so "site" is what the first test expects in the output.
    mirevale::testing::TemporaryFolders m_folders;
};

// Builds one file of each of several types in a folder that has no settings yet, so what is
// checked here are the defaults of a new project: which tools run, where their output goes and
// what is registered.
void TestBuildCommand::buildsEveryFileAndRegistersTheFolder()
{
    const QString root = m_folders.folder(QStringLiteral("site"));
    writeFile(root + QStringLiteral("/css/_vars.scss"), "$c: red;\n");
    writeFile(root + QStringLiteral("/css/main.scss"), "@import 'vars';\na { color: $c; }\n");
    writeFile(root + QStringLiteral("/css/theme.less"), "@c: blue;\nb { color: @c; }\n");
    // Two tools handle this file, a checker and a minifier, and each reports a line of its own.
    // The minified copy needs another name because the source already ends in .js.
    writeFile(root + QStringLiteral("/js/app.js"),
              "window.app = function (x) {\n    return x;\n};\n");
    writeFile(root + QStringLiteral("/index.html.jinja"), "<p>{{ 'hi' }}</p>");

    const Run run = runMirevale({QStringLiteral("build"), root});
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    QVERIFY(run.out.contains(QStringLiteral("Registered the project \"site\"")));
    QVERIFY2(run.out.contains(QStringLiteral("✔ Sass css/main.scss: File compiled successfully.")),
             qPrintable(run.out));
    QVERIFY(run.out.contains(QStringLiteral("✔ Less css/theme.less: File compiled successfully.")));
    QVERIFY(run.out.contains(QStringLiteral("✔ JSHint js/app.js: No issues found.")));
    QVERIFY(run.out.contains(
        QStringLiteral("✔ UglifyJS js/app.js: File minified successfully to js/app.out.js")));
    QVERIFY(run.out.contains(
        QStringLiteral("✔ Jinja index.html.jinja: Template compiled successfully.")));
    // The partial is built only through the file that imports it.
    QVERIFY(!run.out.contains(QStringLiteral("css/_vars.scss")));

    // The default profile compresses, hence no spaces and no last semicolon. Trimming keeps the
    // check independent of a newline at the end of the file.
    QCOMPARE(readFile(root + QStringLiteral("/css/main.css")).trimmed(),
             QByteArray("a{color:red}"));
    QCOMPARE(readFile(root + QStringLiteral("/index.html")), QByteArray("<p>hi</p>"));
    QVERIFY(QFileInfo::exists(root + QStringLiteral("/js/app.out.js")));
    // A folder registered by building gets its settings file, as adding it would.
    QVERIFY(QFileInfo::exists(root + QStringLiteral("/.weftwork")));

    // The folder is known to the store by now, so a second build must succeed without registering
    // it again.
    const Run again = runMirevale({QStringLiteral("build"), root});
    QCOMPARE(again.status, 0);
    QVERIFY(!again.out.contains(QStringLiteral("Registered")));
}

// Builds two files in separate runs and expects the later one at the top. The files are told apart
// by name, since the printed time has whole seconds and both records may show the same one.
void TestBuildCommand::logsListNewestFirst()
{
    const QString root = m_folders.folder(QStringLiteral("logged"));
    writeFile(root + QStringLiteral("/a.less"), "a { b: c; }\n");
    writeFile(root + QStringLiteral("/b.less"), "a { b: c; }\n");
    QCOMPARE(runMirevale({QStringLiteral("build"), root, QStringLiteral("a.less")}).status, 0);
    // Keeps the times of the two records apart, so that their order is not left to chance when
    // both builds are quick.
    QTest::qWait(20);
    QCOMPARE(runMirevale({QStringLiteral("build"), root, QStringLiteral("b.less")}).status, 0);

    const Run run = runMirevale({QStringLiteral("logs"), root});
    QCOMPARE(run.status, 0);
    // One line per record; further lines of a message are indented below it.
    static const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));
    QStringList lines;
    // Sorts the output into first lines, which begin with a date and time, and continuation lines,
    // which must begin with four spaces. A line that is neither fails the test, so stray text
    // cannot slip through.
    for (const QString &line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (stamp.match(line).hasMatch())
            lines.append(line);
        else
            QVERIFY2(line.startsWith(QStringLiteral("    ")), qPrintable(line));
    }
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].contains(QStringLiteral("✔ Less b.less: File compiled successfully.")),
             qPrintable(run.out));
    QVERIFY(lines[1].contains(QStringLiteral("✔ Less a.less: ")));
}

// A partial has no output of its own, so asking for it has to build the files that import it. Here
// _vars.scss leads to one.scss and two.scss, while other.scss does not import it and must stay
// unbuilt.
void TestBuildCommand::pathBuildsTheFilesAtTheTopOfItsImports()
{
    const QString root = m_folders.folder(QStringLiteral("partials"));
    writeFile(root + QStringLiteral("/_vars.scss"), "$c: red;\n");
    writeFile(root + QStringLiteral("/one.scss"), "@import 'vars';\na { color: $c; }\n");
    writeFile(root + QStringLiteral("/two.scss"), "@import 'vars';\nb { color: $c; }\n");
    writeFile(root + QStringLiteral("/other.scss"), "c { d: e; }\n");

    // As the folder is given relative to where the command runs, so is the path.
    const Run run =
        runMirevale({QStringLiteral("build"), root, root + QStringLiteral("/_vars.scss")});
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    QVERIFY(run.out.contains(QStringLiteral("✔ Sass one.scss")));
    QVERIFY(run.out.contains(QStringLiteral("✔ Sass two.scss")));
    QVERIFY(!run.out.contains(QStringLiteral("other.scss")));
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/other.css")));
    QVERIFY(QFileInfo::exists(root + QStringLiteral("/two.css")));
}

// A settings file that is already there is the user's: the build works with what it says, finds
// files it does not list, and leaves it byte for byte as it was.
void TestBuildCommand::existingSettingsFileIsNotRewritten()
{
    const QString root = m_folders.folder(QStringLiteral("configured"));
    writeFile(root + QStringLiteral("/main.less"), "a { b: c; }\n");
    // Hand-written: no files listed, Less without compression.
    const QByteArray settings = R"({
    "javascriptIndentation": 2,
    "flows": { "less": { "less": "11111111-1111-1111-1111-111111111111", "output": "/out/*.css" } },
    "profiles": { "less": { "11111111-1111-1111-1111-111111111111": { "name": "Plain", "format": 0 } } }
}
)";
    // Written before the first build, so that registering the folder meets an existing file
    // instead of creating one. The flow names its profile by identifier, so the same identifier
    // has to stand in both parts of the text.
    writeFile(root + QStringLiteral("/.weftwork"), settings);

    const Run run = runMirevale({QStringLiteral("build"), root});
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    QCOMPARE(readFile(root + QStringLiteral("/.weftwork")), settings);
    // New files are found, and built with the file's own settings.
    QVERIFY(run.out.contains(QStringLiteral("✔ Less main.less: File compiled successfully.\n")));
    QVERIFY(readFile(root + QStringLiteral("/out/main.css")).contains("b: c;"));
}

// Plain CSS needs no compiling, so by default it is neither built nor mentioned. The same rule is
// then built in a second project whose settings choose a PostCSS profile for the type, which shows
// that the choice makes the difference.
void TestBuildCommand::plainStylesheetsOnlyWhenPostcssIsChosen()
{
    const QByteArray rule("a { user-select: none; }\n");
    const QString plain = m_folders.folder(QStringLiteral("plain"));
    writeFile(plain + QStringLiteral("/css/site.css"), rule);
    Run run = runMirevale({QStringLiteral("build"), plain});
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    QVERIFY2(!run.out.contains(QStringLiteral("css/site.css")), qPrintable(run.out));
    QVERIFY(!QFileInfo::exists(plain + QStringLiteral("/css/site.out.css")));

    // Chosen for the type, as the Defaults page writes it.
    const QString chosen = m_folders.folder(QStringLiteral("chosen"));
    writeFile(chosen + QStringLiteral("/css/site.css"), rule);
    // A pattern without a leading slash stays beside the source: css/site.css becomes
    // css/site.out.css. The output needs a name different from the source, since both end in .css.
    writeFile(chosen + QStringLiteral("/.weftwork"), R"({
    "flows": { "css": { "postcss": "00000000-0000-0000-0000-000000000000", "output": "*.out.css" } },
    "profiles": { "postcss": { "00000000-0000-0000-0000-000000000000": { "name": "Prefixes", "autoprefix": true } } }
}
)");
    run = runMirevale({QStringLiteral("build"), chosen});
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    QVERIFY2(
        run.out.contains(QStringLiteral("✔ PostCSS css/site.css: File processed successfully.\n")),
        qPrintable(run.out));
    // The source has only the unprefixed property, so the prefixed one must come from the
    // profile's autoprefix setting.
    QVERIFY(readFile(chosen + QStringLiteral("/css/site.out.css")).contains("-webkit-user-select"));
    // The input of a CSS to CSS step must come through unchanged.
    QCOMPARE(readFile(chosen + QStringLiteral("/css/site.css")), rule);

    // The help text has to tell users about this choice, and has to list postcss among the types
    // that know the autoprefix option.
    const Run help = runMirevale({QStringLiteral("build"), QStringLiteral("--help")});
    QVERIFY(help.out.contains(QStringLiteral("names a PostCSS profile")));
    QVERIFY2(help.out.contains(QStringLiteral("autoprefix (less, sass, stylus, postcss)")),
             qPrintable(help.out));
}

// One file that fails makes the whole run exit with 1 but does not stop it: the other file is
// still compiled, reported and written.
void TestBuildCommand::failureExitsWithOne()
{
    const QString root = m_folders.folder(QStringLiteral("broken"));
    // The closing brace is left out, which the compiler reports as an error.
    writeFile(root + QStringLiteral("/bad.less"), "a { b: c\n");
    writeFile(root + QStringLiteral("/good.less"), "a { b: c; }\n");

    const Run run = runMirevale({QStringLiteral("build"), root});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.out.contains(QStringLiteral("✘ Less bad.less: ")), qPrintable(run.out));
    QVERIFY(run.out.contains(QStringLiteral("✔ Less good.less")));
    QVERIFY(QFileInfo::exists(root + QStringLiteral("/good.css")));
}

// When the settings cannot be parsed, building with defaults could write output to the wrong
// places, and saving would destroy the user's edits. So the run fails, names the file on standard
// error, and touches neither the settings nor the output.
void TestBuildCommand::unreadableSettingsBuildNothingAndStayAsTheyAre()
{
    const QString root = m_folders.folder(QStringLiteral("hand-edited"));
    writeFile(root + QStringLiteral("/main.less"), "a { b: c; }\n");
    // Cut off in the middle of an object, as a half-finished edit would be.
    const QByteArray broken = "{ \"flows\": { \"less\": ";
    writeFile(root + QStringLiteral("/.weftwork"), broken);

    const Run run = runMirevale({QStringLiteral("build"), root});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains(QStringLiteral(".weftwork")), qPrintable(run.err));
    QCOMPARE(readFile(root + QStringLiteral("/.weftwork")), broken);
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/main.css")));
}

// Status 2 stands for a command line that makes no sense, such as a folder left out or a path
// outside the project. Status 1 stands for a well-formed command that could not be carried out,
// such as a folder that does not exist.
void TestBuildCommand::badUsage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::newRow("no folder") << QStringList{QStringLiteral("build")} << 2;
    // The dot is a placeholder that badUsage replaces with a real folder, so the row fails because
    // of the path and not because of the folder.
    QTest::newRow("path outside the project")
        << QStringList{QStringLiteral("build"), QStringLiteral("."), QStringLiteral("/etc/passwd")}
        << 2;
    QTest::newRow("missing folder")
        << QStringList{QStringLiteral("build"), QStringLiteral("/nonexistent/site")} << 1;
    QTest::newRow("logs without a folder") << QStringList{QStringLiteral("logs")} << 2;
}

void TestBuildCommand::badUsage()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    const QString root = m_folders.folder(QStringLiteral("usage"));
    // Changes the row's own copy of the arguments, which is why they are fetched without const.
    // Rows without a dot run as they are written.
    for (QString &arg : args) {
        if (arg == QLatin1String("."))
            arg = root;
    }
    QCOMPARE(runMirevale(args).status, status);
}

// The logs command must not register a folder as building does: one that was never built gets an
// error on standard error and status 1, not an empty list.
void TestBuildCommand::unknownProjectHasNoLogs()
{
    const Run run =
        runMirevale({QStringLiteral("logs"), m_folders.folder(QStringLiteral("never-built"))});
    QCOMPARE(run.status, 1);
    QVERIFY(run.err.contains(QStringLiteral("no project")));
}

// Compiles a large published stylesheet through the build command and directly with the bundled
// compiler, and expects the same bytes. This catches options that the build passes wrongly as well
// as text that leaks into the result.
void TestBuildCommand::compilesPublishedSassLikeTheToolItself()
{
    const QString sources = Frameworks + QStringLiteral("/bootstrap/scss");
    if (!QFileInfo::exists(sources + QStringLiteral("/bootstrap.scss")))
        QSKIP("The framework sources are not installed: run npm ci in "
              "tests/fixtures/processing/frameworks");
    // Works on a copy because the build writes its output beside the sources and a settings file
    // into the project folder, which would otherwise change the fixtures.
    const QString root = m_folders.folder(QStringLiteral("bootstrap5"));
    copyTree(sources, root + QStringLiteral("/scss"), QStringLiteral("tests/"));

    const Run run =
        runMirevale({QStringLiteral("build"), root, QStringLiteral("scss/bootstrap.scss")});
    QVERIFY2(run.status == 0, qPrintable(run.out.left(2000) + run.err.left(2000)));
    const QByteArray built = readFile(root + QStringLiteral("/scss/bootstrap.css"));
    // These options have to match what a new project's default profile passes. When that default
    // changes, this list has to change with it, or the comparison fails although nothing is
    // broken.
    const QByteArray direct = toolOutput(
        Scripts + QStringLiteral("/sass/bin/scss"),
        {QStringLiteral("--style=compressed"), QStringLiteral("-E"), QStringLiteral("utf-8"),
         QStringLiteral("--autoprefix"), QStringLiteral("--browsers-root=") + root,
         root + QStringLiteral("/scss/bootstrap.scss")});
    // Guards the comparison below. If the direct run fails, its result is empty, and a build that
    // wrote nothing would then look equal to it.
    QVERIFY(built.size() > 100000);
    QVERIFY(built.contains(".btn-primary"));
    // The tool's deprecation warnings go to the log, never into the stylesheet; a new
    // project's profile adds the vendor prefixes.
    QCOMPARE(built, direct);
}

// The Less counterpart of the test above. It builds the whole project rather than one named file,
// so the import structure decides what counts as a file to build.
void TestBuildCommand::compilesPublishedLessLikeTheToolItself()
{
    const QString sources = Frameworks + QStringLiteral("/bootstrap-less/bootstrap");
    if (!QFileInfo::exists(sources + QStringLiteral("/bootstrap.less")))
        QSKIP("The framework sources are not installed: run npm ci in "
              "tests/fixtures/processing/frameworks");
    const QString root = m_folders.folder(QStringLiteral("bootstrap3"));
    copyTree(sources, root + QStringLiteral("/less"));
    // index.less only imports bootstrap.less, which would make that a partial.
    QFile::remove(root + QStringLiteral("/less/index.less"));

    const Run run = runMirevale({QStringLiteral("build"), root});
    QVERIFY2(run.status == 0, qPrintable(run.out.left(2000) + run.err.left(2000)));
    const QByteArray built = readFile(root + QStringLiteral("/less/bootstrap.css"));
    // The Less compiler is a script, so the bundled node runs it and takes the script's path as
    // the first argument. The remaining options mirror the default profile, as in the Sass test.
    const QByteArray direct = toolOutput(
        Scripts + QStringLiteral("/node/node"),
        {Scripts + QStringLiteral("/less/bin/lessc"), QStringLiteral("--no-color"),
         QStringLiteral("--compress"), QStringLiteral("--autoprefix"),
         QStringLiteral("--browsers-root=") + root, root + QStringLiteral("/less/bootstrap.less")});
    QVERIFY(built.size() > 100000);
    QCOMPARE(built, direct);
}

// Each row pairs extra arguments with the complete list of files they should build. Without
// arguments only the project's own file is built; the option adds both dependency folders; naming
// a file inside one builds that file alone, without needing the option.
void TestBuildCommand::dependencyFoldersAreLeftAlone_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("built");
    const QString app = QStringLiteral("app.less");
    const QString npm = QStringLiteral("node_modules/pkg/a.less");
    const QString bower = QStringLiteral("bower_components/lib/b.less");
    QTest::newRow("whole project") << QStringList{} << QStringList{app};
    QTest::newRow("--include-dependencies")
        << QStringList{QStringLiteral("--include-dependencies")} << QStringList{app, npm, bower};
    QTest::newRow("named") << QStringList{npm} << QStringList{npm};
}

void TestBuildCommand::dependencyFoldersAreLeftAlone()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, built);
    // Each row gets a folder of its own. Output left by one row would otherwise be taken for
    // output of the next.
    const QString root = m_folders.folder(QStringLiteral("deps-%1").arg(QTest::currentDataTag()));
    const QStringList all{QStringLiteral("app.less"), QStringLiteral("node_modules/pkg/a.less"),
                          QStringLiteral("bower_components/lib/b.less")};
    for (const QString &file : all)
        writeFile(root + QLatin1Char('/') + file, "a { b: c; }\n");

    const Run run = runMirevale(QStringList{QStringLiteral("build"), root} + args);
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    for (const QString &file : all) {
        const QString output = root + QLatin1Char('/') + QString(file).replace(".less", ".css");
        // Compares in both directions: a file in the row's list must have output, and a file
        // outside it must have none. The next check holds the report to the same list, so for the
        // plain run node_modules/pkg/a.less may be neither written nor mentioned.
        QCOMPARE(QFileInfo::exists(output), built.contains(file));
        QCOMPARE(run.out.contains(QStringLiteral("Less %1:").arg(file)), built.contains(file));
    }
    // The records are there all the same.
    const QJsonObject files = QJsonDocument::fromJson(readFile(root + QStringLiteral("/.weftwork")))
                                  .object()
                                  .value(QLatin1String("files"))
                                  .toObject();
    // Files in dependency folders are recorded even when they are not built.
    for (const QString &file : all)
        QVERIFY2(files.contains(file), qPrintable(file));
}

// A name that matches no file of the project is a usage error with status 2. The build must not
// fall back to building everything, so a.less has to stay without output.
void TestBuildCommand::pathThatIsNoRecordIsNamed()
{
    const QString root = m_folders.folder(QStringLiteral("no-record"));
    writeFile(root + QStringLiteral("/a.less"), "a { b: c; }\n");
    const Run run = runMirevale({QStringLiteral("build"), root, QStringLiteral("nosuch.less")});
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(QStringLiteral("nosuch.less is not a file of the project")),
             qPrintable(run.err));
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/a.css")));
}

// The store takes no more records: the build says so once and fails, and logs never shows
// the older success as the last word.
void TestBuildCommand::storeThatCannotBeWrittenIsSaid()
{
    const QString root = m_folders.folder(QStringLiteral("unrecorded"));
    writeFile(root + QStringLiteral("/a.less"), "a { b: c; }\n");
    writeFile(root + QStringLiteral("/b.less"), "a { b: c; }\n");
    QCOMPARE(runMirevale({QStringLiteral("build"), root}).status, 0);
    // The trigger aborts each insert into the logs table with this message, while existing rows
    // stay readable. That imitates a full disk without needing one.
    QVERIFY(sabotage({QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON logs BEGIN "
                                     "SELECT RAISE(ABORT, 'disk is full'); END")}));

    // The file compiled before and fails now, so the success still in the store is out of date.
    // That is the situation in which showing the old records would mislead.
    writeFile(root + QStringLiteral("/a.less"), "a { b: c\n");
    const Run run = runMirevale({QStringLiteral("build"), root});
    QCOMPARE(run.status, 1);
    // Two files are built and neither result can be stored, yet the message may appear only once.
    // The count matters more than the status here, because the broken a.less makes the build exit
    // with 1 anyway.
    QCOMPARE(run.err.count(QStringLiteral("the store could not be written")), 1);
    QVERIFY2(run.err.contains(QStringLiteral("disk is full")), qPrintable(run.err));
    Run logs = runMirevale({QStringLiteral("logs"), root});
    QCOMPARE(logs.status, 1);
    QVERIFY2(logs.err.contains(QStringLiteral("could not be recorded")), qPrintable(logs.err));

    // Once the store takes records again, the next build clears the mark.
    QVERIFY(sabotage({QStringLiteral("DROP TRIGGER refuse")}));
    // The status is 1 again, but now only because a.less is still broken. The results are stored
    // this time, which is why logs succeeds below and shows the failure.
    QCOMPARE(runMirevale({QStringLiteral("build"), root}).status, 1);
    logs = runMirevale({QStringLiteral("logs"), root});
    QCOMPARE(logs.status, 0);
    QVERIFY(logs.out.contains(QStringLiteral("\u2718 Less a.less")));
    QVERIFY(!logs.err.contains(QStringLiteral("could not be recorded")));
}

// Runs the same two files, one good and one bad, through the three forms of output. The exit
// status stays 1 in all of them, since the form must not change the outcome.
void TestBuildCommand::summaryQuietAndJson()
{
    const QString root = m_folders.folder(QStringLiteral("forms"));
    writeFile(root + QStringLiteral("/good.less"), "a { b: c; }\n");
    writeFile(root + QStringLiteral("/bad.less"), "a { b: c\n");
    // The line break at the start makes the summary begin a line, and the end anchor makes it the
    // last one. Only the duration is left open, as in "1 compiled, 1 failed in 0.4 s".
    static const QRegularExpression summary(
        QStringLiteral("\n1 compiled, 1 failed in \\d+\\.\\d s\n$"));

    Run run = runMirevale({QStringLiteral("build"), root});
    QCOMPARE(run.status, 1);
    QVERIFY2(summary.match(run.out).hasMatch(), qPrintable(run.out));
    QVERIFY(run.out.contains(QStringLiteral("✔ Less good.less")));

    run = runMirevale({QStringLiteral("build"), root, QStringLiteral("--quiet")});
    QCOMPARE(run.status, 1);
    QVERIFY2(summary.match(run.out).hasMatch(), qPrintable(run.out));
    // Quiet drops the successes but keeps the failures and the summary.
    QVERIFY(!run.out.contains(QStringLiteral("good.less")));
    QVERIFY(run.out.contains(QStringLiteral("✘ Less bad.less")));

    // Standard output holds the records alone, one JSON object a line.
    run = runMirevale({QStringLiteral("build"), root, QStringLiteral("--json")});
    QCOMPARE(run.status, 1);
    // With JSON the summary moves to standard error so that standard output can be parsed line by
    // line. It may be the first thing printed there, so a line break is put in front for the
    // pattern to match.
    QVERIFY(summary.match(QLatin1Char('\n') + run.err).hasMatch());
    QSet<QString> paths;
    for (const QString &line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonObject record = QJsonDocument::fromJson(line.toUtf8()).object();
        QVERIFY2(!record.isEmpty(), qPrintable(line));
        QCOMPARE(record.value("processor").toString(), QStringLiteral("less"));
        // Severity is 2 for the file that failed and 0 for the one that compiled.
        QCOMPARE(record.value("severity").toInt(), record.value("path") == "bad.less" ? 2 : 0);
        QVERIFY(record.value("date").isString());
        paths.insert(record.value("path").toString());
    }
    // Compared as a set, because the order in which the two files finish is not part of the
    // promise.
    QCOMPARE(paths, (QSet<QString>{QStringLiteral("good.less"), QStringLiteral("bad.less")}));

    const Run logs = runMirevale({QStringLiteral("logs"), root, QStringLiteral("--json")});
    QCOMPARE(logs.status, 0);
    const QStringList lines = logs.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Three builds of two files have run by now, yet two lines are expected, not six. Reading the
    // logs succeeds with status 0 even though one of the records is a failure.
    QCOMPARE(lines.size(), 2);
    for (const QString &line : lines)
        QVERIFY(QJsonDocument::fromJson(line.toUtf8()).object().contains("message"));
}

void TestBuildCommand::coloursOnATerminalUnlessNoColor_data()
{
    QTest::addColumn<QString>("noColor");
    QTest::addColumn<bool>("coloured");
    // An empty value means that the variable is left unset, not that it is set to nothing.
    QTest::newRow("terminal") << QString() << true;
    QTest::newRow("NO_COLOR") << QStringLiteral("1") << false;
}

void TestBuildCommand::coloursOnATerminalUnlessNoColor()
{
    QFETCH(QString, noColor);
    QFETCH(bool, coloured);
    const QString root = m_folders.folder(QStringLiteral("tty-%1").arg(QTest::currentDataTag()));
    writeFile(root + QStringLiteral("/a.less"), "a { b: c; }\n");
    // script(1) gives the command a terminal of its own.
    QProcess process;
    // Starts from the environment of the test run and removes NO_COLOR first, so that a developer
    // who has it set does not turn the first row into the second.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("NO_COLOR"));
    if (!noColor.isEmpty())
        environment.insert(QStringLiteral("NO_COLOR"), noColor);
    process.setProcessEnvironment(environment);
    // The options keep script quiet, make it pass on the exit status of the command, and give that
    // command as one string for a shell, hence the quotes around both paths. The recording it
    // would write to a file goes to /dev/null.
    process.start(QStringLiteral("script"),
                  {QStringLiteral("-qec"),
                   QStringLiteral("'%1' build '%2'").arg(QStringLiteral(MIREVALE_EXE), root),
                   QStringLiteral("/dev/null")});
    QVERIFY(process.waitForFinished(180000));
    QCOMPARE(process.exitCode(), 0);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(out.contains(QStringLiteral("Less a.less: File compiled successfully.")),
             qPrintable(out));
    // Only the mark is coloured: the green code stands before it and the reset right after it,
    // ahead of the tool's name.
    QCOMPARE(out.contains(QStringLiteral("\x1b[32m✔\x1b[0m Less a.less")), coloured);
    // Without colour no escape character may appear anywhere, which also covers codes other than
    // the one around the mark.
    QCOMPARE(out.contains(QLatin1Char('\x1b')), coloured);
}

// Overwrites part of the logs table in the store file and expects the command to report that the
// records cannot be read. An unreadable table must not be shown as a project without records.
void TestBuildCommand::damagedLogsTableIsAnError()
{
    const QString root = m_folders.folder(QStringLiteral("damaged"));
    for (int i = 0; i < 3; ++i)
        writeFile(root + QStringLiteral("/f%1.less").arg(i), "a { b: c; }\n");
    QCOMPARE(runMirevale({QStringLiteral("build"), root}).status, 0);

    // One page of the logs table overwritten.
    int pageSize = 0;
    int rootPage = 0;
    {
        // The connection and the query live in this block so that both are gone before
        // removeDatabase is called; Qt requires that no object still uses a connection when it is
        // removed.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        db.setDatabaseName(storeFilePath());
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("PRAGMA page_size")) && query.next());
        pageSize = query.value(0).toInt();
        QVERIFY(query.exec(QStringLiteral(
                    "SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = 'logs'")) &&
                query.next());
        rootPage = query.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    // Page 1 holds the database header and the schema. Damage there would make the whole store
    // unreadable, whereas this test is about the logs table alone.
    QVERIFY(pageSize > 0 && rootPage > 1);
    QFile store(storeFilePath());
    QVERIFY(store.open(QIODevice::ReadWrite));
    // SQLite counts its pages from 1, so the first page starts at offset 0. With pages of 4096
    // bytes, root page 3 starts at 2 * 4096 = 8192.
    QVERIFY(store.seek(qint64(rootPage - 1) * pageSize));
    // These bytes cover the start of the page, where SQLite keeps the page's type and cell count,
    // so reading the table meets an invalid page at its root.
    store.write(QByteArray(64, '\xff'));
    store.close();

    const Run logs = runMirevale({QStringLiteral("logs"), root});
    QCOMPARE(logs.status, 1);
    QVERIFY2(logs.err.contains(QStringLiteral("the log records cannot be read")),
             qPrintable(logs.err));
    QVERIFY(!logs.err.contains(QStringLiteral("No log records")));
    QVERIFY(QFile::remove(storeFilePath())); // the next test starts with a new one
}

// The tests need an event loop for processes and waiting but no window, so they also run where
// there is no display.
QTEST_GUILESS_MAIN(TestBuildCommand)
#include "test_build_command.moc"
