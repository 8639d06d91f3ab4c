// Published stylesheet frameworks, as a user builds and watches them: their partials are
// tracked through @use, @forward and @import, never compiled alone, and packages are found in
// the project's node_modules.
#include "support/files.h"
#include "support/project_folder.h"
#include "support/run_mirevale.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <signal.h>

namespace {

// Tests copy from this folder into a project of their own, so the builds leave the installed
// packages as they are.
const QString Packages = QStringLiteral(MIREVALE_FIXTURES "/processing/frameworks/node_modules");
// Holds the Node.js binary and the modules that the direct runs below use for their reference
// output.
const QString Tools = QStringLiteral(MIREVALE_SOURCE_DIR "/resources/scripts");

using mirevale::testing::copyTree;
using mirevale::testing::readFile;
using mirevale::testing::Run;
using mirevale::testing::runMirevale;
using mirevale::testing::writeFile;

// The Sass command itself, as a user would run it on the same sources.
QByteArray sassDirectly(const QString &source, const QStringList &loadPaths = {})
{
    // Gives the reference for byte comparisons: compressed output without a source map.
    QProcess process;
    QStringList arguments{Tools + QStringLiteral("/node_modules/sass/sass.js"),
                          QStringLiteral("--style=compressed"), QStringLiteral("--no-source-map"),
                          QStringLiteral("--quiet")};
    // Load paths are searched in the order given, and each needs an option of its own.
    for (const QString &path : loadPaths)
        arguments << QStringLiteral("--load-path=%1").arg(path);
    process.start(Tools + QStringLiteral("/node/node"), arguments << source);
    // Qt's default wait is 30 seconds, which a large framework could exceed, so the limit is set
    // to 200 seconds.
    process.waitForFinished(200000);
    // A failed run gives a word that is no stylesheet rather than an empty result, so two empty
    // sides cannot pass as equal.
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray("failed");
}

// Outputs written below a folder (none is expected from partials).
QStringList cssBelow(const QString &folder)
{
    // The paths returned start with the folder as it was passed in, and their order is that of the
    // directory walk. A caller that compares several of them has to sort first.
    QStringList found;
    QDirIterator it(folder, {QStringLiteral("*.css")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

// Takes a path relative to the packages folder, and is true for a file or a folder.
bool installed(const QString &relative)
{
    return QFileInfo::exists(Packages + QLatin1Char('/') + relative);
}

// Sets an option of every profile of a processor in the project's settings file, written
// first from a scan as adding the project does.
void setProfileOption(const mirevale::testing::ProjectFolder &folder, const QString &processor,
                      const QString &key, const QJsonValue &value)
{
    // The scan sees what is in the folder at this moment, so sources must be copied in before the
    // first call. A second call finds the file and edits it.
    if (!folder.exists(QStringLiteral(".weftwork")))
        folder.writeScannedSettings();
    QJsonObject settings = folder.readSettings();
    QJsonObject profiles = settings.value(QLatin1String("profiles")).toObject();
    QJsonObject ofProcessor = profiles.value(processor).toObject();
    // With no profile for the processor the loop does nothing, and an empty object is stored under
    // its name.
    for (auto it = ofProcessor.begin(); it != ofProcessor.end(); ++it) {
        QJsonObject profile = it.value().toObject();
        profile.insert(key, value);
        // A QJsonObject read from another is a copy, so each level has to be put back into its
        // parent: the profile here, then the processor's profiles, then the settings.
        it.value() = profile;
    }
    profiles.insert(processor, ofProcessor);
    settings.insert(QLatin1String("profiles"), profiles);
    folder.writeSettings(settings);
}

// The lines of a build's output that name files below a folder.
QStringList linesAbout(const QString &out, const QString &folder)
{
    QStringList found;
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        // The space before the folder ties the match to the start of a path: with js/src/, a line
        // naming js/src/modal.js counts and one naming lib/js/src/modal.js does not.
        if (line.contains(QLatin1Char(' ') + folder))
            found << line;
    }
    return found;
}

// Small projects kept with the fixtures, used by the CoffeeScript and TypeScript tests.
const QString Scripts = QStringLiteral(MIREVALE_FIXTURES "/processing/scripts");
// Sets options in the one profile of processor, as a user's settings file holds them.
void setProfileOptions(const mirevale::testing::ProjectFolder &folder, const QString &processor,
                       const QJsonObject &options)
{
    // The settings file must already exist here, unlike in setProfileOption, which writes it when
    // needed.
    QJsonObject settings = folder.readSettings();
    QJsonObject profiles = settings.value(QStringLiteral("profiles")).toObject();
    QJsonObject byId = profiles.value(processor).toObject();
    // Needs at least one profile for the processor, as begin() of an empty object must not be
    // dereferenced. With several profiles the one with the lowest key is changed, since
    // QJsonObject keeps its keys sorted.
    QJsonObject profile = byId.begin().value().toObject();
    // Options given replace those of the same name, and the profile's other options stay as they
    // were.
    for (auto it = options.begin(); it != options.end(); ++it)
        profile.insert(it.key(), it.value());
    byId.insert(byId.begin().key(), profile);
    profiles.insert(processor, byId);
    settings.insert(QStringLiteral("profiles"), profiles);
    folder.writeSettings(settings);
}

// PostCSS with autoprefixer on a stylesheet, as a build script of a project would run them.
QByteArray prefixedDirectly(const QByteArray &css)
{
    QProcess process;
    // With -e there is no script path among the arguments, so process.argv[1] is the modules
    // folder passed last. Both packages are loaded from there by full path, whatever the working
    // directory. The undefined from tells PostCSS that the input has no file name.
    process.start(Tools + QStringLiteral("/node/node"),
                  {QStringLiteral("-e"),
                   QStringLiteral("const postcss = require(process.argv[1] + '/postcss');"
                                  "const autoprefixer = require(process.argv[1] + '/autoprefixer');"
                                  "let css = '';"
                                  "process.stdin.on('data', (c) => { css += c; });"
                                  "process.stdin.on('end', () => process.stdout.write("
                                  "postcss([autoprefixer]).process(css, {from: undefined}).css));"),
                   Tools + QStringLiteral("/node_modules")});
    process.write(css);
    // The script starts its work when its input ends. Without this call it would wait for more
    // until the time limit.
    process.closeWriteChannel();
    process.waitForFinished(200000);
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray("failed");
}

// The log records of a build, one per file and processor, with their text.
QStringList recordsOf(const QString &root)
{
    // Reads the records through the logs command, in a process of its own, so it sees what the
    // build has stored and not just what it printed.
    const Run logs = runMirevale({QStringLiteral("logs"), root, QStringLiteral("--json")});
    // With --json each record stands on one line, so splitting at line ends gives one entry per
    // record.
    return logs.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestFrameworks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and data row, so without the packages the whole class is skipped,
    // including the tests that use the Scripts fixtures. Two files stand for the installation as a
    // whole.
    void init()
    {
        if (!installed(QStringLiteral("bulma/bulma.scss")) ||
            !installed(QStringLiteral("bootstrap533/scss/bootstrap.scss")))
            QSKIP("The framework sources are not installed: run npm ci in "
                  "tests/fixtures/processing/frameworks");
    }

    void savedBulmaPartialRebuildsBulma()
    {
        // The copy keeps the package's own layout, with bulma.scss beside its sass folder, so that
        // its relative loads still resolve.
        const mirevale::testing::ProjectFolder folder(QStringLiteral("bulma"));
        const QString root = folder.root();
        QVERIFY(QFile::copy(Packages + QStringLiteral("/bulma/bulma.scss"),
                            root + QStringLiteral("/bulma.scss")));
        copyTree(Packages + QStringLiteral("/bulma/sass"), root + QStringLiteral("/sass"));
        const QString partial = root + QStringLiteral("/sass/utilities/initial-variables.scss");
        QByteArray variables = readFile(partial);
        // Guards the replacement further down: if the fixture spelled the colour otherwise,
        // replace() would change nothing and the save would carry no new content.
        QVERIFY(variables.contains("$turquoise: hsl(171, 100%, 41%)"));

        QProcess watch;
        mirevale::testing::startMirevale(watch, {QStringLiteral("watch"), root});
        QVERIFY(watch.waitForStarted());
        QByteArray out;
        // Appends to the same buffer on each call, so out holds the run from its start and the
        // final checks can search all of it.
        const auto readUntil = [&](const QByteArray &text) {
            return mirevale::testing::readUntil(watch, out, text, 150000);
        };
        QVERIFY2(readUntil("Press Ctrl-C to stop."), out.constData());
        // Saves that share a batch with the project's own writes are not routed: wait for
        // the first rescan's writes to pass.
        mirevale::testing::waitForRest(watch, out);

        variables.replace("$turquoise: hsl(171, 100%, 41%)", "$turquoise: hsl(171, 100%, 29%)");
        writeFile(partial, variables);
        // The saved file is the partial, but the line awaited names bulma.scss, the stylesheet
        // that loads it.
        QVERIFY2(readUntil("Sass bulma.scss: "), out.constData());

        ::kill(pid_t(watch.processId()), SIGTERM);
        // What was printed between the last read and the exit is still in the process's buffer and
        // is fetched next, so the search for partials covers the full output.
        QVERIFY(watch.waitForFinished(30000));
        out += watch.readAllStandardOutput();
        const QByteArray built = readFile(root + QStringLiteral("/bulma.css"));
        // A size far above that of an error text or a stub shows that the real framework was
        // built.
        QVERIFY(built.size() > 100000);
        // A new project's profile adds the vendor prefixes.
        QCOMPARE(built, prefixedDirectly(sassDirectly(root + QStringLiteral("/bulma.scss"))));
        QVERIFY(built.contains("171"));
        // The partials are compiled only through bulma.scss.
        QVERIFY2(!out.contains("Sass sass/"), out.constData());
        // Looks at the disk as well as the messages: a partial compiled without a word would leave
        // a stylesheet here.
        QCOMPARE(cssBelow(root + QStringLiteral("/sass")), QStringList());
    }

    // The two mixins partials that nothing imports any more are never compiled alone.
    void stockBootstrapBuildsWithWarningsOnly()
    {
        const mirevale::testing::ProjectFolder folder(QStringLiteral("bootstrap"));
        const QString root = folder.root();
        copyTree(Packages + QStringLiteral("/bootstrap533/scss"), root + QStringLiteral("/scss"));
        // Makes sure the unused partial is in the copy, as otherwise the check that scss/mixins/
        // is not mentioned would prove nothing.
        QVERIFY(QFileInfo::exists(root + QStringLiteral("/scss/mixins/_alert.scss")));

        const Run run = runMirevale({QStringLiteral("build"), root});
        QVERIFY2(run.status == 0, qPrintable(run.out.right(3000) + run.err.right(2000)));
        // Looks for the failure mark alone. Warnings are allowed here, as the stock sources may
        // cause them.
        QVERIFY2(!run.out.contains(QStringLiteral("\u2718")), qPrintable(run.out.left(3000)));
        QVERIFY(!run.out.contains(QStringLiteral("scss/mixins/")));
        QStringList outputs = cssBelow(root);
        // The directory walk promises no order, while the comparison below depends on one.
        outputs.sort();
        QCOMPARE(outputs, QStringList({root + QStringLiteral("/scss/bootstrap-grid.css"),
                                       root + QStringLiteral("/scss/bootstrap-reboot.css"),
                                       root + QStringLiteral("/scss/bootstrap-utilities.css"),
                                       root + QStringLiteral("/scss/bootstrap.css")}));
        QVERIFY(readFile(root + QStringLiteral("/scss/bootstrap.css")).contains(".btn-primary"));
    }

    // Sources of the project load packages by name from its node_modules folder, and a
    // package's partial leads to the project file that loads it.
    void packagesLoadFromNodeModules()
    {
        // The packages go where npm would put them, and the two sources name them without any
        // relative path. No load path is set.
        const mirevale::testing::ProjectFolder folder(QStringLiteral("site"));
        const QString root = folder.root();
        copyTree(Packages + QStringLiteral("/bulma/sass"),
                 root + QStringLiteral("/node_modules/bulma/sass"));
        copyTree(Packages + QStringLiteral("/bootstrap533/scss"),
                 root + QStringLiteral("/node_modules/bootstrap/scss"));
        writeFile(root + QStringLiteral("/css/site.scss"), "@use \"bulma/sass\";\n");
        writeFile(root + QStringLiteral("/css/boot.scss"),
                  "@import \"bootstrap/scss/bootstrap\";\n");

        // The two arguments take different routes. The button partial lies in a package and has to
        // lead to css/site.scss, which loads it, while css/boot.scss is named directly.
        const Run run = runMirevale({QStringLiteral("build"), root,
                                     QStringLiteral("node_modules/bulma/sass/elements/button.scss"),
                                     QStringLiteral("css/boot.scss")});
        QVERIFY2(run.status == 0, qPrintable(run.out.right(3000) + run.err.right(2000)));
        QVERIFY2(run.out.contains(QStringLiteral("Sass css/site.scss: ")), qPrintable(run.out));
        QVERIFY(readFile(root + QStringLiteral("/css/site.css")).contains(".button"));
        QVERIFY(readFile(root + QStringLiteral("/css/boot.css")).contains(".btn-primary"));
        // Neither the named partial nor another file of the packages may get an output of its own.
        QCOMPARE(cssBelow(root + QStringLiteral("/node_modules")), QStringList());
    }

    // A minified library dropped into a project is no source: nothing of it is linted,
    // minified or printed, and the project's own script still is.
    void vendoredBundleIsLeftAlone()
    {
        const mirevale::testing::ProjectFolder folder(QStringLiteral("vendored"));
        const QString root = folder.root();
        // QFile::copy does not create missing folders, so the target folder has to exist first.
        QDir().mkpath(root + QStringLiteral("/js/vendor"));
        QVERIFY(
            QFile::copy(Packages + QStringLiteral("/bootstrap533/dist/js/bootstrap.bundle.min.js"),
                        root + QStringLiteral("/js/vendor/bootstrap.bundle.min.js")));
        writeFile(root + QStringLiteral("/js/app.js"), "window.ready = true;\n");

        const Run run = runMirevale({QStringLiteral("build"), root});
        QVERIFY2(run.status == 0, qPrintable(run.out.right(3000) + run.err.right(2000)));
        // Searches the whole output, so a lint message, a minifier line or source text quoted from
        // the bundle would each fail if it names bootstrap.
        QVERIFY2(!run.out.contains(QStringLiteral("bootstrap")), qPrintable(run.out.left(3000)));
        QVERIFY2(run.out.contains(QStringLiteral("JSHint js/app.js: No issues found.")),
                 qPrintable(run.out));
        // A bound on the total length also catches text of the bundle that does not contain its
        // name.
        QVERIFY(run.out.size() < 1000);
        QVERIFY(QFileInfo::exists(root + QStringLiteral("/js/app.out.js")));
        // The exact listing shows that no minified copy was written beside the library.
        QCOMPARE(QDir(root + QStringLiteral("/js/vendor")).entryList(QDir::Files),
                 QStringList{QStringLiteral("bootstrap.bundle.min.js")});
    }

    // Bootstrap's sources (modules, object spread, numeric separators) lint clean with ESLint
    // and minify with both minifiers.
    void bootstrapSourcesLintCleanWithEslint_data()
    {
        // The first column is the value stored in the profile, the second the name printed in the
        // build's output. They differ for UglifyJS, which is stored as uglifyjs.
        QTest::addColumn<QString>("minifier");
        QTest::addColumn<QString>("minifierName");
        QTest::newRow("UglifyJS") << "uglifyjs"
                                  << "UglifyJS";
        QTest::newRow("terser") << "terser"
                                << "terser";
    }
    void bootstrapSourcesLintCleanWithEslint()
    {
        QFETCH(QString, minifier);
        QFETCH(QString, minifierName);
        const mirevale::testing::ProjectFolder folder(QStringLiteral("bootstrap-js"));
        const QString root = folder.root();
        copyTree(Packages + QStringLiteral("/bootstrap533/js/src"),
                 root + QStringLiteral("/js/src"));
        // The numeric separator is the syntax this test depends on, so its presence in the fixture
        // is confirmed before the build.
        QVERIFY(readFile(root + QStringLiteral("/js/src/util/index.js")).contains("1_000_000"));
        // The linter is an option of the jshint profile, so choosing ESLint does not move the
        // settings to another processor. This first call also writes the settings file, after the
        // sources are in place.
        setProfileOption(folder, QStringLiteral("jshint"), QStringLiteral("linter"),
                         QStringLiteral("eslint"));
        setProfileOption(folder, QStringLiteral("uglify"), QStringLiteral("minifier"), minifier);

        const Run run = runMirevale({QStringLiteral("build"), root});
        QVERIFY2(run.status == 0, qPrintable(run.out.right(3000) + run.err.right(2000)));
        const QStringList lines = linesAbout(run.out, QStringLiteral("js/src/"));
        // One line for each script below js/src. A package version with more or fewer sources
        // needs a new number here and in the minifier check.
        QCOMPARE(lines.filter(QStringLiteral("\u2714 ESLint ")).size(), 26);
        // Both filters must pick the same lines, so no file may pass ESLint with issues noted, and
        // no other tool may report a clean file here.
        QCOMPARE(lines.filter(QStringLiteral("\u2714 ESLint ")),
                 lines.filter(QStringLiteral(": No issues found.")));
        QCOMPARE(lines.filter(QStringLiteral("\u2714 %1 ").arg(minifierName)).size(), 26);
        // Searches the full output and not just the lines about js/src/. A mention of JSHint would
        // mean that the linter option had not been taken up.
        QVERIFY2(!run.out.contains(QStringLiteral("\u26a0")) &&
                     !run.out.contains(QStringLiteral("\u2718")) &&
                     !run.out.contains(QStringLiteral("JSHint")),
                 qPrintable(run.out.left(4000)));
        // The minifier writes 1_000_000 as 1e6. Finding the short form and not the long one shows
        // that the literal was parsed as a number, not copied.
        const QByteArray minified = readFile(root + QStringLiteral("/js/src/util/index.out.js"));
        QVERIFY2(minified.contains("1e6") && !minified.contains("1_000_000"), minified.constData());
    }

    // The whole package as it is published: stylesheets, script sources and built files.
    void bootstrapPackageBuildsWithEslint()
    {
        const mirevale::testing::ProjectFolder folder(QStringLiteral("bootstrap-all"));
        const QString root = folder.root();
        // Keeps the folders as they are in the package, with dist included so that its minified
        // files are there to be passed over.
        for (const char *part : {"scss", "js/src", "dist"})
            copyTree(Packages + QStringLiteral("/bootstrap533/") + QLatin1String(part),
                     root + QLatin1Char('/') + QLatin1String(part));
        // Has to come after the copies, because this call writes the settings from a scan of the
        // folder.
        setProfileOption(folder, QStringLiteral("jshint"), QStringLiteral("linter"),
                         QStringLiteral("eslint"));

        const Run run = runMirevale({QStringLiteral("build"), root});
        QVERIFY2(run.status == 0, qPrintable(run.out.right(3000) + run.err.right(2000)));
        QVERIFY2(!run.out.contains(QStringLiteral("\u2718")), qPrintable(run.out.left(4000)));
        // The built files are left alone.
        QVERIFY2(!run.out.contains(QStringLiteral(".min.")), qPrintable(run.out.left(4000)));
        // One output of each kind is checked, so a build that skipped the stylesheets or the
        // scripts could not pass on its status alone.
        QVERIFY(QFileInfo::exists(root + QStringLiteral("/scss/bootstrap.css")));
        QVERIFY(QFileInfo::exists(root + QStringLiteral("/js/src/modal.out.js")));
    }

    // CoffeeScript 2 output of a hubot-style robot lints clean with the default profile.
    void hubotCoffeeScriptLintsClean()
    {
        const mirevale::testing::ProjectFolder folder(QStringLiteral("hubot"));
        const QString root = folder.root();
        copyTree(Scripts + QStringLiteral("/hubot"), root);

        // The test writes no settings before the build, so the robot is checked with what a new
        // project gets.
        const Run run = runMirevale({QStringLiteral("build"), root});
        QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
        // The names end in .js: the linter's subject is the compiled script, not the CoffeeScript
        // source.
        QVERIFY2(run.out.contains(QStringLiteral("\u2714 JSHint src/robot.js: No issues found.")),
                 qPrintable(run.out));
        QVERIFY2(
            run.out.contains(QStringLiteral("\u2714 JSHint scripts/ping.js: No issues found.")),
            qPrintable(run.out));
        // Warnings leave the status at 0, so their mark has to be looked for separately.
        QVERIFY2(!run.out.contains(QStringLiteral("\u26a0")), qPrintable(run.out));
    }

    // Two modules, an interface and a class with private fields: both compile, and saving
    // the imported module rebuilds the module that imports it.
    void typescriptProjectRebuildsTheImporter()
    {
        const mirevale::testing::ProjectFolder folder(QStringLiteral("typescript"));
        const QString root = folder.root();
        copyTree(Scripts + QStringLiteral("/typescript"), root);

        // A full build comes first, so both modules have their outputs before the watch starts and
        // the later save is a change to a built project.
        const Run build = runMirevale({QStringLiteral("build"), root});
        QVERIFY2(build.status == 0, qPrintable(build.out + build.err));
        QVERIFY2(build.out.contains(QStringLiteral("\u2714 TypeScript src/app.ts: ")),
                 qPrintable(build.out));
        QVERIFY2(build.out.contains(QStringLiteral("\u2714 TypeScript src/shapes.ts: ")),
                 qPrintable(build.out));
        // A declaration file holds types alone and has nothing to emit, so it may be neither
        // reported nor given a script.
        QVERIFY2(!build.out.contains(QStringLiteral("settings.d.ts")), qPrintable(build.out));
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/src/settings.js")));
        // TypeScript turns private fields into WeakMap lookups for targets that lack them, so the
        // word shows that the class went through the compiler.
        QVERIFY(readFile(root + QStringLiteral("/src/shapes.js")).contains("WeakMap"));

        QProcess watch;
        mirevale::testing::startMirevale(watch, {QStringLiteral("watch"), root});
        QVERIFY(watch.waitForStarted());
        QByteArray out;
        QVERIFY2(mirevale::testing::readUntil(watch, out, "Press Ctrl-C to stop.", 60000),
                 out.constData());
        mirevale::testing::waitForRest(watch, out);
        // Drops what was printed so far, so the lines awaited below have to come from the save and
        // not from the first scan.
        out.clear();
        QByteArray shapes = readFile(root + QStringLiteral("/src/shapes.ts"));
        shapes.replace("'square'", "'tile'");
        writeFile(root + QStringLiteral("/src/shapes.ts"), shapes);
        // The saved module is shapes.ts, but the wait is for app.ts, which imports it. The next
        // wait follows the chain one step further, to the minified form of the compiled app.js.
        QVERIFY2(mirevale::testing::readUntil(watch, out, "TypeScript src/app.ts: ", 60000),
                 out.constData());
        QVERIFY2(mirevale::testing::readUntil(watch, out, "UglifyJS src/app.js: ", 60000),
                 out.constData());
        ::kill(pid_t(watch.processId()), SIGTERM);
        QVERIFY(watch.waitForFinished(30000));
        out += watch.readAllStandardOutput();
        QVERIFY2(out.contains("TypeScript src/shapes.ts: "), out.constData());
        // Confirms the replacement too: had the source not contained the quoted word, the output
        // would still lack the new one.
        QVERIFY(readFile(root + QStringLiteral("/src/shapes.js")).contains("tile"));
    }

    // Foundation's own stylesheets import each other by names below its scss folder, which
    // the profile names as a load path.
    void foundationBuildsWithALoadPath()
    {
        // Builds the same project twice, first without the load path and then with it, so the
        // change of result can be put down to that one option.
        const mirevale::testing::ProjectFolder folder(QStringLiteral("foundation"));
        // Both folders are copied side by side, as in the package, so relative loads from one to
        // the other still resolve.
        for (const QString &part : {QStringLiteral("scss"), QStringLiteral("_vendor")})
            copyTree(Packages + QStringLiteral("/foundation-sites/") + part,
                     folder.path(QStringLiteral("node_modules/foundation-sites/") + part));
        folder.write(QStringLiteral("css/app.scss"),
                     "@import 'foundation';\n@include foundation-everything;\n");
        // Written after app.scss, so that the scan finds a Sass source. The later call to
        // setProfileOptions needs this file and a sass profile in it.
        folder.writeScannedSettings();
        const Run without = runMirevale({QStringLiteral("build"), folder.root()});
        // The status alone could come from some other error, so the message has to name the
        // missing stylesheet.
        QVERIFY2(without.status == 1 &&
                     without.out.contains(QStringLiteral("Can't find stylesheet")),
                 qPrintable(without.out.left(2000)));

        // The path is given relative to the project's root, as a user would write it in a settings
        // file shared between machines.
        setProfileOptions(folder, QStringLiteral("sass"),
                          {{QStringLiteral("loadPaths"),
                            QJsonArray{QStringLiteral("node_modules/foundation-sites/scss")}}});
        const Run run = runMirevale({QStringLiteral("build"), folder.root()});
        QVERIFY2(run.status == 0, qPrintable(run.out.right(3000) + run.err.right(2000)));
        // The class comes from the mixin that app.scss includes, so it shows that the framework's
        // code ran and was not merely found.
        QVERIFY(folder.read(QStringLiteral("css/app.css")).contains(".callout"));
        // The graph finds the partials where the compiler does.
        QVERIFY2(
            runMirevale({QStringLiteral("files"), folder.root()})
                .out.contains(QStringLiteral("node_modules/foundation-sites/scss/_global.scss")),
            "the load path's partials are imports");
    }

    void semanticUiBuildsWithMathAlways()
    {
        const mirevale::testing::ProjectFolder folder(QStringLiteral("semantic"));
        copyTree(Packages + QStringLiteral("/semantic-ui-less"),
                 folder.path(QStringLiteral("semantic")));
        // The package ships its theme configuration as an example, and the stylesheets import it
        // under the name without that ending, so the copy must exist before the build.
        QVERIFY(QFile::copy(folder.path(QStringLiteral("semantic/theme.config.example")),
                            folder.path(QStringLiteral("semantic/theme.config"))));
        folder.writeScannedSettings();
        // Less 4 leaves a plain division outside parentheses as written, while these sources, made
        // for older releases, expect it to be worked out.
        setProfileOptions(
            folder, QStringLiteral("less"),
            {{QStringLiteral("math"), QStringLiteral("always")}, {QStringLiteral("format"), 0}});
        // Names the one entry file, as the package holds many other stylesheets that are not the
        // subject of this test.
        const Run run = runMirevale(
            {QStringLiteral("build"), folder.root(), QStringLiteral("semantic/semantic.less")});
        QVERIFY2(run.status == 0, qPrintable(run.out.right(3000) + run.err.right(2000)));
        const QByteArray css = folder.read(QStringLiteral("semantic/semantic.css"));
        // The complete framework is over a million bytes, so a build that lost a part of its
        // components is likely to fall short.
        QVERIFY2(css.size() > 1000000, css.left(500).constData());
        QVERIFY(css.contains(".ui.button"));
    }

    void stylusUsesNibFromNodeModules()
    {
        const mirevale::testing::ProjectFolder folder(QStringLiteral("nib"));
        copyTree(Packages + QStringLiteral("/nib"),
                 folder.path(QStringLiteral("node_modules/nib")));
        // clearfix() is a mixin of nib and not of Stylus itself, so the source compiles to the
        // expected rule just when the package is found.
        folder.write(QStringLiteral("styles/site.styl"),
                     "@import 'nib'\n.box\n  border-radius 3px\n  clearfix()\n");
        folder.writeScannedSettings();
        // The plugin is given by its package name, which has to be looked up in the project's
        // node_modules folder.
        setProfileOptions(folder, QStringLiteral("stylus"),
                          {{QStringLiteral("plugins"), QJsonArray{QStringLiteral("nib")}},
                           {QStringLiteral("format"), 0}});
        const Run run = runMirevale({QStringLiteral("build"), folder.root()});
        QVERIFY2(run.status == 0, qPrintable(run.out.right(3000) + run.err.right(2000)));
        const QByteArray css = folder.read(QStringLiteral("styles/site.css"));
        // The source has no :after rule, so finding one shows that nib's mixin was expanded.
        QVERIFY2(css.contains("border-radius: 3px") && css.contains(".box:after"), css.constData());
    }

    // Bootstrap from the project's packages: its warnings are its own, and the prefixes are
    // exactly what PostCSS and autoprefixer add to the compiler's output.
    void bootstrapQuietlyWithPrefixes()
    {
        const mirevale::testing::ProjectFolder folder(QStringLiteral("quiet"));
        copyTree(Packages + QStringLiteral("/bootstrap533/scss"),
                 folder.path(QStringLiteral("node_modules/bootstrap/scss")));
        // The import goes by package name, so Bootstrap counts as a dependency and quietDeps
        // applies to its warnings.
        folder.write(QStringLiteral("css/site.scss"), "@import \"bootstrap/scss/bootstrap\";\n");
        folder.writeScannedSettings();
        setProfileOptions(
            folder, QStringLiteral("sass"),
            {{QStringLiteral("quietDeps"), true}, {QStringLiteral("autoprefix"), true}});
        const Run run =
            runMirevale({QStringLiteral("build"), folder.root(), QStringLiteral("css/site.scss")});
        QVERIFY2(run.status == 0, qPrintable(run.out.right(3000) + run.err.right(2000)));
        // The log is read rather than the printed output, to see how much of the compiler's text
        // was stored.
        const QStringList records = recordsOf(folder.root());
        QVERIFY(!records.isEmpty());
        // Limits each record to less than 1024 bytes, counted in UTF-8. Bootstrap's own
        // deprecation warnings, if kept, would take far more room.
        for (const QString &record : records)
            QVERIFY2(record.toUtf8().size() < 1024, qPrintable(record.left(2000)));
        const QByteArray css = folder.read(QStringLiteral("css/site.css"));
        // Without this check the comparison below could pass with no prefix on either side.
        QVERIFY(css.contains("-webkit-"));
        // The Sass command is not told of the project, so it gets node_modules as a load path to
        // find the same package. The prefixes are added to its output afterwards, in the order the
        // build is expected to follow.
        QCOMPARE(css,
                 prefixedDirectly(sassDirectly(folder.path(QStringLiteral("css/site.scss")),
                                               {folder.path(QStringLiteral("node_modules"))})));
    }
};

// Creates a QCoreApplication, which is enough for the processes and timers used here, so the tests
// run without a display.
QTEST_GUILESS_MAIN(TestFrameworks)
#include "test_frameworks.moc"
