/*
 * Checks that tools run inside long-lived worker processes give the same results as fresh
 * processes. request() turns a table row into a ToolRequest, ToolRunner::runOnce gives the
 * reference result, a WarmTools set runs the same request, and sameRun() compares the two. The
 * counters workersStarted and oneShotRuns then tell whether a worker really served a run or a
 * process of its own did. initTestCase writes the sources that later tests read, so it has to run
 * first. The rows of sameAsOneShot share one set of workers, while other tests build sets of their
 * own with the limits they need.
 */
#include "helpers/tool_fixture.h"
#include "processing/tools/tool_paths.h"
#include "processing/tools/tool_runner.h"
#include "processing/tools/warm_tools.h"
#include "processing/tools/warm_worker.h"
#include "support/processes.h"
#include "support/project_folder.h"
#include "support/run_mirevale.h"
#include "support/scoped_env.h"
#include "support/stub_tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <future>

#include <signal.h>
#include <thread>
#include <unistd.h>

using namespace mirevale::tools;
using namespace mirevale::tools::test;
using namespace std::chrono_literals;

namespace {

// The path is joined at compile time from the MIREVALE_FIXTURES macro and names the installed
// packages. The folder may be absent: sameAsOneShot and projectPluginsRunInTheirProjectsWorker
// look for it first and skip.
const QString Frameworks = QStringLiteral(MIREVALE_FIXTURES "/processing/frameworks/node_modules");

// Whether a process of the group runs (ended ones may linger unreaped).
// A worker this process started, other than those in `known`: a child of ours running the
// worker script.
pid_t workerChild(const QSet<pid_t> &known = {})
{
    // The parent pid in /proc is text, so our own pid is kept as text too and the two are compared
    // without parsing.
    const QString own = QString::number(::getpid());
    // The listing also holds folders that are no processes. They drop out below, either because
    // they have no stat file or because their second field is not our pid.
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // A process may end between the listing and this open, so a failure here just means the
        // next entry.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The command name sits in brackets and may hold blanks or brackets itself, hence the last
        // ")". From "123 (node) S 77 123 ..." this keeps "S 77 123 ...", so field 0 is the state,
        // 1 the parent and 2 the process group.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // value() gives an empty array when there are too few fields, where an index would be out
        // of range. This keeps direct children only; what a worker starts itself has another
        // parent.
        if (fields.value(1) != own.toLatin1())
            continue;
        // The arguments in cmdline are separated by NUL bytes, so the raw bytes are searched. A
        // child that has not yet executed node still shows our own command line, and one that has
        // ended shows none, so neither is taken for a worker; callers poll until the script name
        // appears.
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (command.open(QIODevice::ReadOnly) && command.readAll().contains("worker.js") &&
            !known.contains(pid_t(entry.toInt())))
            return pid_t(entry.toInt());
    }
    // 0 is never the pid of a child, so it can stand for "none found".
    return 0;
}

// Looks for a live member of the process group by scanning /proc and stops at the first one. The
// caller passes a worker's pid as the group, which covers the compiler below it as long as the
// worker leads a group of its own.
bool groupRunning(pid_t group)
{
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid pgrp ...; comm may hold blanks, so read after its ")".
        const QByteArray line = stat.readAll();
        // Same layout as in workerChild: "S 77 123 ..." splits into state, parent and group.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // The size check guards the two index accesses. State Z is a zombie, which has ended but
        // has not been waited for; counting it would make a stopped worker look alive until its
        // parent reaps it.
        if (fields.size() > 2 && fields[2].toInt() == group && fields[0] != "Z")
            return true;
    }
    // Processes that vanished during the scan were skipped, so they count as ended.
    return false;
}

using mirevale::testing::ScopedEnvironment;

using mirevale::testing::ProjectFolder;
using mirevale::testing::StubResources;

// Puts both results in full into the failure message, since a mismatch may lie in any of the
// compared fields and the two runs cannot be told apart by one of them alone.
QByteArray difference(const ToolResult &warm, const ToolResult &once)
{
    return "warm: " + describe(warm) + "\n\none-shot: " + describe(once);
}

// Compares the outputs byte for byte, along with the way the run ended and the message for the
// user. The cancelled flag is not part of it, so tests that cancel a run check that flag
// themselves.
bool sameRun(const ToolResult &a, const ToolResult &b)
{
    return a.started == b.started && a.timedOut == b.timedOut && a.crashed == b.crashed &&
           a.exitCode == b.exitCode && a.standardOutput == b.standardOutput &&
           a.standardError == b.standardError && a.message == b.message;
}

} // namespace

// Qt Test calls the private slots in the order of declaration and pairs a slot with the one of the
// same name ending in _data, which fills its table. Tests share the sources in m_sources, so a
// test that changes a file there changes it for those after it.
class TestWarmTools : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this slot by its name once, before the first test.
    void initTestCase();
    void sameAsOneShot_data();
    void sameAsOneShot();
    void lessPluginsAndOptionsArePerCompile();
    void stylusLineNumbersStayRightAfterTheFirstCompile();
    void jshintSearchesItsIgnoreFileEveryRun();
    void workerSurvivesAToolThatExits();
    void uncaughtErrorIsRunOnItsOwn();
    void projectEslintConfigurationRunsInItsProjectsWorker();
    void projectPluginsRunInTheirProjectsWorker_data();
    void projectPluginsRunInTheirProjectsWorker();
    void projectCodeStaysInItsProject_data();
    void projectCodeStaysInItsProject();
    void runawayCompileIsStoppedWithItsWorker_data();
    void runawayCompileIsStoppedWithItsWorker();
    void runawayDoesNotHoldUpOtherFiles();
    void workerKilledMidCompileIsRunOnceOnItsOwn();
    void workersAreRecycled_data();
    void workersAreRecycled();
    void idleWorkerExits();
    void anotherWorkerOnlyWhileMoreRunsWait();
    void warmUpStartsTheToolsAhead();
    void toolsForFollowTheRegistry_data();
    void toolsForFollowTheRegistry();
    void oneSassCompilerTakesSeveralTargets();
    void cancelledRunBesideOthersRunsThemOnTheirOwn();
    void workerThatCannotStartFallsBack_data();
    void workerThatCannotStartFallsBack();
    void sassUsesTheJavaScriptBuildWithoutItsPlatformPackage();
    void toolRunnerUsesTheInstalledWorkers();
    void buildUsesOneWorkerPerToolPerFourThreads();

private:
    // Replaces the three placeholders wherever they stand in the text and leaves everything else
    // as it is. Other braces pass through, which the ESLint rows rely on when they hand over "{}"
    // or a lone "{" as options. With a root of /tmp/x, "--load-path={dir}/scss" becomes
    // "--load-path=/tmp/x/scss".
    QString fill(QString text) const
    {
        return text.replace(QLatin1String("{dir}"), m_sources.root())
            .replace(QLatin1String("{frameworks}"), Frameworks)
            .replace(QLatin1String("{scripts}"), ToolPaths::scriptsFolder());
    }
    ToolRequest request(const QString &program, const QStringList &arguments,
                        const QString &workingDirectory = {}, const QString &input = {}) const;

    // Holds the sources for the whole run, and its root also serves as the project key of
    // requests. It is declared before m_warm so that it is destroyed after it: the workers' set
    // goes first, then the folder they read from.
    ProjectFolder m_sources;
    // One set for the whole table, so that every row also runs after the rows before it in
    // the same workers.
    std::unique_ptr<WarmTools> m_warm;
};

// Builds a request from the strings of a table row, filling placeholders in each of them. Here
// `input` is the path of a file whose content becomes standard input, not the input text itself.
ToolRequest TestWarmTools::request(const QString &program, const QStringList &arguments,
                                   const QString &workingDirectory, const QString &input) const
{
    ToolRequest r;
    // The Sass tools are programs of their own; any other name selects node, and then the first
    // argument has to be the script to run.
    if (program == QLatin1String("sass"))
        r.program = ToolPaths::sass();
    else if (program == QLatin1String("scss"))
        r.program = ToolPaths::scss();
    else
        r.program = ToolPaths::node();
    for (const QString &argument : arguments)
        r.arguments << fill(argument);
    // An empty folder leaves the request's default in place instead of setting an empty path.
    if (!workingDirectory.isEmpty())
        r.workingDirectory = fill(workingDirectory);
    if (!input.isEmpty()) {
        QFile file(fill(input));
        // Aborts the whole test program: without its input a row would compare two runs on nothing
        // and could pass without testing the source it names.
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(file.fileName()));
        r.standardInput = file.readAll();
    }
    // Wide enough for the large frameworks on a slow machine. Tests about timeouts set a shorter
    // one on the request they get back.
    r.timeout = 2min;
    return r;
}

void TestWarmTools::initTestCase()
{
    // Created here and kept until the test object goes, so the workers live through the table of
    // sameAsOneShot with the default limits.
    m_warm = std::make_unique<WarmTools>(WarmTools::Limits{});
    m_sources.write(QStringLiteral("less/vars.less"), "@c: #336699;\n@w: 10px;\n");
    // Covers an import without extension, a comment, a mixin, arithmetic, a colour function and a
    // media query, so each output option has something to act on. The width (@w * 2) comes to 20px
    // with the 10px from vars.less.
    m_sources.write(QStringLiteral("less/site.less"),
                    "@import \"vars\";\n// a comment\n.mixin(@x) { border: @x solid @c; }\n"
                    ".a { .mixin(1px); width: (@w * 2); }\n@media screen { .b { color: "
                    "darken(@c, 10%); } }\n");
    // @missing is defined nowhere, so the compile fails with a message that names the file and
    // shows the source.
    m_sources.write(QStringLiteral("less/broken.less"), ".a { color: @missing; }\n");
    // @debug and @warn write to standard error, which sameRun compares too. A worker therefore has
    // to catch these messages and pass them on in the same text and order as a fresh process.
    m_sources.write(QStringLiteral("scss/_part.scss"),
                    "@debug \"partial\";\n@mixin m { @warn \"careful\"; x: y; }\n");
    // Uses the module system and the older @import side by side, so both ways of loading run in a
    // worker, and including the mixin sets off the warning in the partial.
    m_sources.write(QStringLiteral("scss/app.scss"),
                    "@use 'sass:math';\n@import 'part';\n$c: #369;\n.a { .b { color: $c; width: "
                    "math.div(10px, 3); @include m; } }\n");
    m_sources.write(QStringLiteral("scss/app.sass"),
                    "$c: #369\n.a\n  color: $c\n  .b\n    margin: 0\n");
    // Nested rules in a file ending in .css, which the compiler handles by other syntax rules than
    // a .scss file.
    m_sources.write(QStringLiteral("scss/plain.css"), ".a { .b { color: red; } }\n");
    // px and em cannot be added, so this partial fails. broken.scss imports it, which puts two
    // files into the trace of the error.
    m_sources.write(QStringLiteral("scss/_bad.scss"), ".q { width: 1px + 1em; }\n");
    m_sources.write(QStringLiteral("scss/broken.scss"), "@import 'bad';\n");
    // The loop has no end, so a compile of this file stops only when something kills it: a timeout
    // or a cancellation.
    m_sources.write(QStringLiteral("scss/runaway.scss"), "$i: 0;\n@while true { $i: $i + 1; }\n");
    m_sources.write(QStringLiteral("styl/mixins.styl"), "pad(n)\n  padding n\n");
    // The import is relative and the source reaches Stylus through standard input, so mixins.styl
    // is found through the working directory.
    m_sources.write(QStringLiteral("styl/site.styl"),
                    "@import 'mixins'\nc = #369\n.a\n  color c\n  pad(2px)\n  .b\n    margin 1px\n"
                    "@media screen\n  .c\n    color red\n");
    m_sources.write(QStringLiteral("styl/broken.styl"), ".a\n  color: unknown-fn(\n");
    // Holds style issues (missing semicolons, ==, an undeclared b) and a syntax error at "foo(;",
    // so the linter has several kinds of report to print.
    m_sources.write(QStringLiteral("js/issues.js"), "var a = 1\nif (a == 2) { b = 3 }\nfoo(;\n");
    m_sources.write(QStringLiteral("js/clean.js"), "var x = 1;\nwindow.y = x + 1;\n");
    // The unused variable and the branch that never runs give the minifiers' options something to
    // remove or keep. The constant condition is also what the rule in eslint.config.mjs reports.
    m_sources.write(
        QStringLiteral("js/app.js"),
        "function add(first, second) {\n  var unused = 3;\n  return first + second;\n}\n"
        "if (false) { console.log('never'); }\nwindow.total = add(1, 2);\n");
    m_sources.write(QStringLiteral("js/bad.js"), "var = ;\n");
    m_sources.write(QStringLiteral("js/config.json"),
                    R"({"undef":true,"eqeqeq":true,"indent":4,"globals":{"window":true}})");
    // Cut off in the middle of a value, so it cannot be parsed as JSON and JSHint gives up before
    // it lints.
    m_sources.write(QStringLiteral("js/broken-config.json"), "{\"undef\": tru");
    m_sources.write(QStringLiteral("js/modern.js"),
                    "import {a} from './a.js';\nexport const b = a?.c ?? 1_000;\nvar unused;\n");
    // The private field #side is what a compiler has to rewrite when the target is older than the
    // syntax.
    m_sources.write(QStringLiteral("ts/shape.ts"),
                    "export class Square {\n  #side: number;\n  constructor(side: number) "
                    "{ this.#side = side; }\n}\n");
    m_sources.write(QStringLiteral("ts/view.tsx"), "export const V = () => <b>{1}</b>;\n");
    m_sources.write(QStringLiteral("ts/bad.ts"), "let x: number = ;\n");
    // This configuration is a module, so loading it executes code of the project. That is why it
    // may not run in a shared worker.
    m_sources.write(QStringLiteral("eslint.config.mjs"),
                    "export default [{rules: {'no-constant-condition': 'error'}}];\n");
    m_sources.write(QStringLiteral("coffee/app.coffee"), "square = (x) -> x * x\nalert square 3\n");
    m_sources.write(QStringLiteral("coffee/broken.coffee"), "square = (x) -> x *\n");
    // The import path does not start in this folder; it resolves only with --load-path pointing to
    // the frameworks.
    m_sources.write(QStringLiteral("scss/boot.scss"),
                    "@import \"bootstrap/scss/bootstrap\";\n.x { color: darken(red, 5%); }\n");
    // user-select is a property that still needs vendor prefixes for some browsers, so
    // --autoprefix has something to add.
    m_sources.write(QStringLiteral("css/plain.css"), ".a { user-select: none; }\n");
    // A small map that names ../src/app.ts as its source. The rows with --source-map-in pass it as
    // the map of an earlier step.
    m_sources.write(QStringLiteral("js/previous.map"),
                    R"({"version":3,"sources":["../src/app.ts"],"names":[],"mappings":"AAAA"})");
    // Returns 42, while the package less-answer below returns 43. The different numbers show which
    // of the two a compile has loaded.
    m_sources.write(QStringLiteral("less/plugin.js"),
                    "module.exports = { install(less, manager, functions) {\n"
                    "  functions.add('answer', () => new less.tree.Dimension(42)); } };\n");
    m_sources.write(QStringLiteral("node_modules/less-answer/package.json"),
                    R"({"name":"less-answer","version":"1.0.0","main":"index.js"})");
    m_sources.write(QStringLiteral("node_modules/less-answer/index.js"),
                    "module.exports = { install(less) { less.functions.functionRegistry.add(\n"
                    "  'answer', () => new less.tree.Dimension(43)); } };\n");
    m_sources.write(QStringLiteral("less/plugged.less"),
                    "@plugin \"plugin\";\n.a { width: answer(); }\n");
    // Calls answer() without loading a plugin, so the function exists only when the command line
    // names one through --use.
    m_sources.write(QStringLiteral("less/answered.less"), ".a { width: answer(); }\n");
}

// The order of the rows matters: the workers live through the table, and several rows repeat an
// earlier request right after a failure or another option, to show that nothing was left behind.
// Placeholders stay unfilled here, since the test looks for {frameworks} in them before it calls
// request().
void TestWarmTools::sameAsOneShot_data()
{
    QTest::addColumn<QString>("program"); // node, sass or scss
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("workingDirectory");
    // Path of the file to feed to standard input, or empty for none.
    QTest::addColumn<QString>("input");

    const QString lessc = QStringLiteral("{scripts}/less/bin/lessc");
    const QString site = QStringLiteral("{dir}/less/site.less");
    // Less: each format, strict imports, each line-number choice, a failure.
    QTest::newRow("less") << "node" << QStringList{lessc, "--no-color", site} << ""
                          << "";
    // Minifying goes through a plugin, and the plugin manager belongs to the process, so this is
    // the option most likely to reach into the next row.
    QTest::newRow("less clean-css")
        << "node" << QStringList{lessc, "--no-color", "--clean-css", site} << ""
        << "";
    // The request of the row "less" once more. If the minifier of the previous row were still
    // active in the worker, this output would come out on one line.
    QTest::newRow("less after clean-css") << "node" << QStringList{lessc, "--no-color", site} << ""
                                          << "";
    QTest::newRow("less compress")
        << "node" << QStringList{lessc, "--no-color", "--compress", site} << ""
        << "";
    QTest::newRow("less strict imports")
        << "node" << QStringList{lessc, "--no-color", "--strict-imports", site} << ""
        << "";
    QTest::newRow("less line numbers all")
        << "node" << QStringList{lessc, "--no-color", "--line-numbers=all", site} << ""
        << "";
    QTest::newRow("less line numbers comments")
        << "node" << QStringList{lessc, "--no-color", "--line-numbers=comments", site} << ""
        << "";
    QTest::newRow("less line numbers mediaquery")
        << "node" << QStringList{lessc, "--no-color", "--line-numbers=mediaquery", site} << ""
        << "";
    QTest::newRow("less include path")
        << "node" << QStringList{lessc, "--no-color", "--include-path={dir}/less", site} << ""
        << "";
    QTest::newRow("less failure") << "node"
                                  << QStringList{lessc, "--no-color", "{dir}/less/broken.less"}
                                  << ""
                                  << "";
    // none.less is never written, so this covers the error for a source that cannot be read, as
    // opposed to one that cannot be compiled.
    QTest::newRow("less missing source")
        << "node" << QStringList{lessc, "--no-color", "{dir}/less/none.less"} << ""
        << "";

    // Sass: both tools, each style, the encoding pair, each debug choice, messages.
    const QString app = QStringLiteral("{dir}/scss/app.scss");
    // The Sass rows vary the working directory because messages print file paths relative to it.
    // app.scss always writes messages, so a worker that used its own folder instead of the
    // request's would show up in standard error.
    QTest::newRow("scss expanded")
        << "scss" << QStringList{"--style=expanded", "-E", "utf-8", app} << "{dir}"
        << "";
    QTest::newRow("scss compressed") << "scss" << QStringList{"--style=compressed", app} << ""
                                     << "";
    QTest::newRow("scss nested line numbers")
        << "scss" << QStringList{"--style=nested", "--line-numbers", app} << "{dir}/scss"
        << "";
    // Run from the root folder, where the relative path of the source differs from the one in the
    // rows above.
    QTest::newRow("scss compact debug info")
        << "scss" << QStringList{"--style=compact", "--debug-info", app} << "/"
        << "";
    QTest::newRow("scss load path")
        << "scss" << QStringList{"--style=expanded", "--load-path={dir}/scss", app} << ""
        << "";
    QTest::newRow("sass indented")
        << "sass" << QStringList{"--style=expanded", "-E", "utf-8", "{dir}/scss/app.sass"} << ""
        << "";
    // A .css source given to the scss tool, which selects the plain CSS syntax by the file name.
    QTest::newRow("css through scss")
        << "scss" << QStringList{"--style=expanded", "{dir}/scss/plain.css"} << ""
        << "";
    // The error lies in _bad.scss and is reached through broken.scss, so the text of the trace
    // with both files has to match as well.
    QTest::newRow("scss failure with trace")
        << "scss" << QStringList{"--style=expanded", "{dir}/scss/broken.scss"} << "{dir}"
        << "";
    // The same failure from another folder: the worker may not reuse paths it worked out for the
    // previous run.
    QTest::newRow("scss failure from elsewhere")
        << "scss" << QStringList{"--style=expanded", "{dir}/scss/broken.scss"} << "/"
        << "";
    // An option the tool does not know ends the run before anything compiles, and the usage
    // message and exit code have to match too.
    QTest::newRow("scss usage") << "scss" << QStringList{"--bogus", app} << ""
                                << "";

    // Stylus reads standard input in the source's folder.
    const QString stylus = QStringLiteral("{scripts}/stylus/bin/stylus");
    QTest::newRow("stylus") << "node" << QStringList{stylus} << "{dir}/styl"
                            << "{dir}/styl/site.styl";
    QTest::newRow("stylus compress") << "node" << QStringList{stylus, "--compress"} << "{dir}/styl"
                                     << "{dir}/styl/site.styl";
    // Stylus takes line numbers from its parsed nodes, and the rows before this one have parsed
    // the same source. stylusLineNumbersStayRightAfterTheFirstCompile goes into that case further.
    QTest::newRow("stylus line numbers")
        << "node" << QStringList{stylus, "--line-numbers"} << "{dir}/styl"
        << "{dir}/styl/site.styl";
    QTest::newRow("stylus firebug") << "node" << QStringList{stylus, "--firebug"} << "{dir}/styl"
                                    << "{dir}/styl/site.styl";
    QTest::newRow("stylus all options")
        << "node" << QStringList{stylus, "--compress", "--line-numbers", "--firebug"}
        << "{dir}/styl"
        << "{dir}/styl/site.styl";
    QTest::newRow("stylus failure") << "node" << QStringList{stylus} << "{dir}/styl"
                                    << "{dir}/styl/broken.styl";
    QTest::newRow("stylus usage") << "node" << QStringList{stylus, "--bogus"} << "{dir}/styl"
                                  << "{dir}/styl/site.styl";

    // JSHint with the reporter; a configuration it cannot parse makes it exit at once.
    const QString jshint = QStringLiteral("{scripts}/jshint/bin/jshint");
    // The reporter is a script in the scripts folder, so JSHint loads it from there in both kinds
    // of run.
    const QString reporter = QStringLiteral("--reporter={scripts}/jshintreporter.js");
    QTest::newRow("jshint issues")
        << "node"
        << QStringList{jshint, "{dir}/js/issues.js", "--config={dir}/js/config.json", reporter}
        << ""
        << "";
    QTest::newRow("jshint clean") << "node"
                                  << QStringList{jshint, "{dir}/js/clean.js",
                                                 "--config={dir}/js/config.json", reporter}
                                  << ""
                                  << "";
    QTest::newRow("jshint broken configuration")
        << "node"
        << QStringList{jshint, "{dir}/js/clean.js", "--config={dir}/js/broken-config.json",
                       reporter}
        << ""
        << "";
    // none.json does not exist, which is another failure than a file with broken JSON, and JSHint
    // has a message of its own for it.
    QTest::newRow("jshint missing configuration")
        << "node"
        << QStringList{jshint, "{dir}/js/clean.js", "--config={dir}/js/none.json", reporter} << ""
        << "";
    // The request of "jshint issues" again, after two rows whose configuration could not be used.
    // Exit status, buffered output and settings of those runs may not show here.
    QTest::newRow("jshint after exit")
        << "node"
        << QStringList{jshint, "{dir}/js/issues.js", "--config={dir}/js/config.json", reporter}
        << ""
        << "";

    // UglifyJS: option groups with sub-options, flags, failures.
    const QString uglify = QStringLiteral("{scripts}/uglify-js/bin/uglifyjs");
    QTest::newRow("uglify plain") << "node" << QStringList{uglify, "{dir}/js/app.js"} << ""
                                  << "";
    // "--compress" is followed by its sub-options as a separate argument. Dead code is removed
    // while unused=false keeps `var unused`, so the output shows whether both values arrived.
    QTest::newRow("uglify compress mangle")
        << "node"
        << QStringList{uglify, "{dir}/js/app.js", "--compress", "dead_code=true,unused=false",
                       "--mangle"}
        << ""
        << "";
    QTest::newRow("uglify beautify")
        << "node"
        << QStringList{uglify, "{dir}/js/app.js", "--beautify", "indent-level=4", "--toplevel"}
        << ""
        << "";
    QTest::newRow("uglify parse error")
        << "node" << QStringList{uglify, "{dir}/js/bad.js", "--compress"} << ""
        << "";
    QTest::newRow("uglify usage") << "node" << QStringList{uglify, "{dir}/js/app.js", "--bogus"}
                                  << ""
                                  << "";
    // Follows a run that ended in the usage message, to show that the worker still parses a
    // correct command line afterwards.
    QTest::newRow("uglify after usage")
        << "node" << QStringList{uglify, "{dir}/js/app.js", "--mangle"} << ""
        << "";

    // ESLint with a profile's configuration, terser, and esbuild's transform.
    const QString eslint = QStringLiteral("{scripts}/eslint/bin/eslint");
    // The options are given as text on the command line, not as a file of the project, so these
    // rows load no project code and a shared worker can serve them.
    const QString rules =
        QStringLiteral(R"({"sourceType": "module", "rules": {"no-unused-vars": "warn"}})");
    QTest::newRow("eslint issues")
        << "node" << QStringList{eslint, "{dir}/js/modern.js", "--options", rules} << ""
        << "";
    QTest::newRow("eslint parse error")
        << "node" << QStringList{eslint, "{dir}/js/bad.js", "--options", "{}"} << ""
        << "";
    // The lone "{" is deliberately incomplete JSON. fill() leaves it alone because it is none of
    // the three placeholders.
    QTest::newRow("eslint bad options")
        << "node" << QStringList{eslint, "{dir}/js/app.js", "--options", "{"} << ""
        << "";
    const QString terser = QStringLiteral("{scripts}/terser/bin/terser");
    QTest::newRow("terser compress mangle")
        << "node"
        << QStringList{terser, "{dir}/js/modern.js", "--compress", "unsafe=true", "--mangle"} << ""
        << "";
    QTest::newRow("terser parse error") << "node" << QStringList{terser, "{dir}/js/bad.js"} << ""
                                        << "";
    const QString esbuild = QStringLiteral("{scripts}/esbuild/bin/transform");
    QTest::newRow("esbuild") << "node" << QStringList{esbuild, "{dir}/ts/shape.ts"} << ""
                             << "";
    // Turns JSX into calls and sets another target than the row before, so a setting kept from one
    // transform would change the output of the other.
    QTest::newRow("esbuild es2022 react")
        << "node"
        << QStringList{esbuild, "{dir}/ts/view.tsx", "--target", "es2022", "--jsx", "react"} << ""
        << "";
    QTest::newRow("esbuild syntax error") << "node" << QStringList{esbuild, "{dir}/ts/bad.ts"} << ""
                                          << "";
    // The first esbuild request again, right after a syntax error.
    QTest::newRow("esbuild after error")
        << "node" << QStringList{esbuild, "{dir}/ts/shape.ts"} << ""
        << "";

    // CoffeeScript, bare or not, and a failure.
    const QString coffee = QStringLiteral("{scripts}/coffee-script/bin/coffee");
    QTest::newRow("coffee") << "node" << QStringList{coffee, "--print", "{dir}/coffee/app.coffee"}
                            << ""
                            << "";
    // --bare leaves out the function wrapped around the output. The later row without it shows
    // that the choice does not stay in the worker.
    QTest::newRow("coffee bare") << "node"
                                 << QStringList{coffee, "--print", "--bare",
                                                "{dir}/coffee/app.coffee"}
                                 << ""
                                 << "";
    QTest::newRow("coffee failure")
        << "node" << QStringList{coffee, "--print", "{dir}/coffee/broken.coffee"} << ""
        << "";
    // Repeats the row "coffee" after a failed compile and after --bare.
    QTest::newRow("coffee after failure")
        << "node" << QStringList{coffee, "--print", "{dir}/coffee/app.coffee"} << ""
        << "";

    // Published frameworks, with their many imports and warnings.
    const QString bootstrap5 = QStringLiteral("{frameworks}/bootstrap/scss");
    // The path keeps the {frameworks} placeholder until the test runs, which lets the test skip
    // these rows when the packages are not installed. Their many imports and warnings exercise a
    // worker's file loading and message handling more than the small sources do.
    QTest::newRow("bootstrap 5") << "scss"
                                 << QStringList{"--style=expanded", "-E", "utf-8",
                                                bootstrap5 + "/bootstrap.scss"}
                                 << "{frameworks}"
                                 << "";
    QTest::newRow("bootstrap 5 grid compressed")
        << "scss"
        << QStringList{"--style=compressed", "--line-numbers", bootstrap5 + "/bootstrap-grid.scss"}
        << ""
        << "";
    QTest::newRow("bootstrap 5 utilities")
        << "scss" << QStringList{"--style=expanded", bootstrap5 + "/bootstrap-utilities.scss"}
        << "{frameworks}"
        << "";
    QTest::newRow("bootstrap 5 reboot")
        << "scss" << QStringList{"--style=expanded", bootstrap5 + "/bootstrap-reboot.scss"} << ""
        << "";
    const QString bootstrap3 = QStringLiteral("{frameworks}/bootstrap-less/bootstrap");
    QTest::newRow("bootstrap 3") << "node"
                                 << QStringList{lessc, "--no-color", bootstrap3 + "/bootstrap.less"}
                                 << ""
                                 << "";
    QTest::newRow("bootstrap 3 clean-css")
        << "node" << QStringList{lessc, "--no-color", "--clean-css", bootstrap3 + "/bootstrap.less"}
        << ""
        << "";
    QTest::newRow("bootstrap 3 theme line numbers")
        << "node"
        << QStringList{lessc, "--no-color", "--line-numbers=all", bootstrap3 + "/theme.less"} << ""
        << "";
    QTest::newRow("bulma") << "scss"
                           << QStringList{"--style=expanded", "{frameworks}/bulma/bulma.scss"}
                           << "{frameworks}"
                           << "";
    QTest::newRow("bulma compressed")
        << "scss"
        << QStringList{"--style=compressed", "--line-numbers", "{frameworks}/bulma/bulma.scss"}
        << ""
        << "";

    // Maps, prefixes and the compilers' newer options, in the same workers.
    const QString mapTo = QStringLiteral("--source-map-file={dir}/run.map");
    // These options share one map file between the rows. That works because rows run one after
    // another; two of them at the same time would write to the same path.
    const QStringList mapped{"--source-map=file", mapTo, "--source-map-url=out.css.map",
                             "--output={dir}/out.css"};
    // --browsers-root is the folder where the search for a browser list starts, here the test's
    // own folder, so no list outside the test decides the prefixes.
    const QStringList prefixed{"--autoprefix", "--browsers-root={dir}"};
    // Option lists are joined in front and the source comes last, as lessc takes the first
    // argument that is no option as its input.
    QTest::newRow("less map and prefixes")
        << "node" << QStringList{lessc, "--no-color"} + mapped + prefixed + QStringList{site} << ""
        << "";
    QTest::newRow("less math always, strict units")
        << "node" << QStringList{lessc, "--no-color", "--math=always", "--strict-units=on", site}
        << ""
        << "";
    QTest::newRow("scss map with contents and prefixes")
        << "scss"
        << QStringList{"--style=expanded", "--source-map-contents"} + mapped + prefixed +
               QStringList{app}
        << ""
        << "";
    // boot.scss finds Bootstrap through the load path, --quiet-deps mutes warnings from there, and
    // its own darken() call is covered by the silenced deprecation. The placeholder in the load
    // path is also what makes the test skip this row without the frameworks.
    QTest::newRow("scss quiet dependencies, silenced deprecations")
        << "scss"
        << QStringList{"--style=compressed", "--quiet-deps", "--silence-deprecation=global-builtin",
                       "--load-path={frameworks}", "{dir}/scss/boot.scss"}
        << ""
        << "";
    // --filename gives a name to a source that arrives on standard input; without it a map would
    // have no file to point to.
    QTest::newRow("stylus include path, map, prefixes")
        << "node"
        << QStringList{stylus, "--include-path={dir}/less", "--filename={dir}/styl/site.styl"} +
               mapped + prefixed
        << "{dir}/styl"
        << "{dir}/styl/site.styl";
    // --display-name differs from --filename, so the message shows which of the two the worker
    // uses for the user's eyes.
    QTest::newRow("stylus failure named")
        << "node"
        << QStringList{stylus, "--filename={dir}/styl/broken.styl",
                       "--display-name=styl/broken.styl"}
        << "{dir}/styl"
        << "{dir}/styl/broken.styl";
    // The previous map is chained in, so the new map has to lead back to ../src/app.ts instead of
    // js/app.js.
    QTest::newRow("uglify map through the previous one")
        << "node"
        << QStringList{uglify,
                       "{dir}/js/app.js",
                       "--compress",
                       "--source-map=file",
                       mapTo,
                       "--source-map-url=app.js.map",
                       "--output={dir}/js/app.js",
                       "--source-map-in={dir}/js/previous.map"}
        << ""
        << "";
    // An inline map becomes part of standard output, so sameRun compares the map itself here, not
    // just the code.
    QTest::newRow("coffee map inline")
        << "node"
        << QStringList{coffee, "--print", "{dir}/coffee/app.coffee", "--source-map=inline",
                       "--output={dir}/coffee/app.js"}
        << ""
        << "";
    QTest::newRow("terser map through the previous one")
        << "node"
        << QStringList{"{scripts}/terser/bin/terser",
                       "{dir}/js/app.js",
                       "--compress",
                       "--mangle",
                       "--source-map=file",
                       mapTo,
                       "--source-map-url=app.js.map",
                       "--output={dir}/js/app.js",
                       "--source-map-in={dir}/js/previous.map"}
        << ""
        << "";
    QTest::newRow("esbuild map with contents")
        << "node" << QStringList{"{scripts}/esbuild/bin/transform",
                                 "{dir}/ts/shape.ts",
                                 "--source-map=file",
                                 mapTo,
                                 "--source-map-url=shape.js.map",
                                 "--output={dir}/ts/shape.js",
                                 "--source-map-contents"}
        << ""
        << "";
    QTest::newRow("postcss prefixes and map")
        << "node"
        << QStringList{"{scripts}/postcss/bin/postcss", "{dir}/css/plain.css"} + mapped + prefixed
        << ""
        << "";
}

// Runs a row three times: once in a fresh process for reference and twice in the shared workers.
// The first warm run may start a worker, the second meets one that has already done this very job.
void TestWarmTools::sameAsOneShot()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, workingDirectory);
    QFETCH(QString, input);
    // The check reads the arguments before request() fills them, since afterwards the placeholder
    // is gone.
    if (arguments.join(QLatin1Char(' ')).contains(QLatin1String("{frameworks}")) &&
        !QFileInfo::exists(Frameworks))
        QSKIP("the frameworks are not installed (build-aux/install-deps.sh)");

    const ToolRequest r = request(program, arguments, workingDirectory, input);
    const ToolResult once = ToolRunner::runOnce(r);
    // Two runs that both failed to start could compare as equal, so the reference has to have
    // started for the comparison to mean anything.
    QVERIFY2(once.started, describe(once).constData());
    const std::optional<ToolResult> warm = m_warm->run(r);
    // An empty optional means the set did not take the run and leaves it to the caller. Tools in
    // this table are hosted, so that counts as a failure.
    QVERIFY(warm);
    QVERIFY2(sameRun(*warm, once), difference(*warm, once).constData());
    // The same worker again, now that it has this run behind it.
    const std::optional<ToolResult> again = m_warm->run(r);
    QVERIFY2(sameRun(*again, once), difference(*again, once).constData());
    // The set is shared by the table, so this counter adds up over the rows: one run that fell
    // back makes this row and the following ones fail. Without the check a fallback would pass
    // unnoticed, because its result is right by definition.
    QCOMPARE(m_warm->oneShotRuns(), 0);
}

void TestWarmTools::lessPluginsAndOptionsArePerCompile()
{
    // One process keeps Less's plugin manager and options; a compile after a minified one
    // must not come out minified.
    WarmTools warm(WarmTools::Limits{});
    const QString lessc = ToolPaths::lessc();
    const QString site = m_sources.path(QStringLiteral("less/site.less"));
    const ToolRequest plain = ToolRunner::nodeRequest(lessc, {QStringLiteral("--no-color"), site});
    const ToolResult expected = ToolRunner::runOnce(plain);
    // Makes the test able to fail: the normal output has to have more than three line breaks, or
    // it could not be told from a minified one, which has at most one.
    QVERIFY(expected.standardOutput.count('\n') > 3);
    // --clean-css minifies through a plugin and --compress through an option of the compiler, so
    // the two can leave traces in different places. Each is followed by a plain compile.
    for (const QString &option : {QStringLiteral("--clean-css"), QStringLiteral("--compress")}) {
        const ToolResult minified =
            *warm.run(ToolRunner::nodeRequest(lessc, {QStringLiteral("--no-color"), option, site}));
        QVERIFY2(minified.standardOutput.count('\n') <= 1, describe(minified).constData());
        const ToolResult after = *warm.run(plain);
        QVERIFY2(sameRun(after, expected), difference(after, expected).constData());
    }
    // Four runs, minified and plain in turn, in one process. With a second worker the plain runs
    // might have met a clean process and proved nothing.
    QCOMPARE(warm.workersStarted(), 1);
}

void TestWarmTools::stylusLineNumbersStayRightAfterTheFirstCompile()
{
    WarmTools warm(WarmTools::Limits{});
    // The source comes from standard input, so its import of mixins is looked up from this working
    // directory.
    const QString folder = m_sources.path(QStringLiteral("styl"));
    ProjectFolder edits;
    // The same source under several line numbers: the parse cache would reuse the first.
    const QByteArray body = "@import 'mixins'\n.a\n  color red\n  pad(1px)\n";
    for (const QByteArray &lead : {QByteArray(), QByteArray("\n\n\n"), QByteArray("\n")}) {
        // Both options write source positions into the CSS, in different forms, and both depend on
        // the line numbers of the parsed nodes.
        for (const QString &option :
             {QStringLiteral("--line-numbers"), QStringLiteral("--firebug")}) {
            ToolRequest r = ToolRunner::nodeRequest(ToolPaths::stylus(), {option});
            r.workingDirectory = folder;
            r.standardInput = lead + body;
            const ToolResult once = ToolRunner::runOnce(r);
            const ToolResult warmRun = *warm.run(r);
            QVERIFY2(sameRun(warmRun, once), difference(warmRun, once).constData());
            // Plain compiles keep using the cache in between.
            ToolRequest plain = r;
            // Drops the option but keeps folder and input, so a plain compile of the same text
            // sits between two that print line numbers. It must neither show line numbers nor
            // spoil those of the next run.
            plain.arguments = QStringList{ToolPaths::stylus()};
            const ToolResult plainOnce = ToolRunner::runOnce(plain);
            const ToolResult plainWarm = *warm.run(plain);
            QVERIFY2(sameRun(plainWarm, plainOnce), difference(plainWarm, plainOnce).constData());
        }
    }
}

void TestWarmTools::jshintSearchesItsIgnoreFileEveryRun()
{
    WarmTools warm(WarmTools::Limits{});
    ProjectFolder project;
    // write() returns the path of the file, which goes straight into the command line.
    const QString script =
        project.write(QStringLiteral("lib/issues.js"), "if (a == 2) { b = 3 }\n");
    const QString config = project.write(QStringLiteral("config.json"), R"({"undef":true})");
    ToolRequest r = ToolRunner::nodeRequest(
        ToolPaths::jshint(), {script, QStringLiteral("--config=%1").arg(config),
                              QStringLiteral("--reporter=%1").arg(ToolPaths::jshintReporter())});
    // JSHint looks for .jshintignore from the working directory, so the project root is where the
    // file has to take effect.
    r.workingDirectory = project.root();

    const ToolResult before = *warm.run(r);
    // The reporter writes a "code" field for an issue it lists. Its presence proves that the file
    // was linted, and its absence further down that it was ignored.
    QVERIFY2(before.standardOutput.contains("\"code\""), describe(before).constData());
    QVERIFY2(sameRun(before, ToolRunner::runOnce(r)), describe(before).constData());

    // An ignore file that appears later counts from the next run on, and so does its removal.
    project.write(QStringLiteral(".jshintignore"), "lib/issues.js\n");
    const ToolResult ignored = *warm.run(r);
    const ToolResult ignoredOnce = ToolRunner::runOnce(r);
    // Checks the fresh process first: if the ignore file had no effect at all, both runs would
    // agree and the comparison below would pass for the wrong reason.
    QVERIFY2(!ignoredOnce.standardOutput.contains("\"code\""), describe(ignoredOnce).constData());
    QVERIFY2(sameRun(ignored, ignoredOnce), difference(ignored, ignoredOnce).constData());

    QVERIFY(QFile::remove(project.path(QStringLiteral(".jshintignore"))));
    const ToolResult again = *warm.run(r);
    // With the ignore file gone the result has to return to the first one. A worker that
    // remembered the found file, or the failed search before it, would go wrong in one of the
    // three runs.
    QVERIFY2(sameRun(again, before), difference(again, before).constData());
    // One worker saw the folder without the file, with it and without it again, which is the
    // condition for the test to say anything about remembered lookups.
    QCOMPARE(warm.workersStarted(), 1);
}

void TestWarmTools::workerSurvivesAToolThatExits()
{
    // JSHint ends a run with a bad configuration through process.exit; the worker answers
    // with that status and serves the next run itself.
    WarmTools warm(WarmTools::Limits{});
    const QString clean = m_sources.path(QStringLiteral("js/clean.js"));
    const QString reporter = QStringLiteral("--reporter=%1").arg(ToolPaths::jshintReporter());
    const ToolRequest broken = ToolRunner::nodeRequest(
        ToolPaths::jshint(),
        {clean,
         QStringLiteral("--config=%1").arg(m_sources.path(QStringLiteral("js/broken-config.json"))),
         reporter});
    const ToolRequest good = ToolRunner::nodeRequest(
        ToolPaths::jshint(),
        {clean, QStringLiteral("--config=%1").arg(m_sources.path(QStringLiteral("js/config.json"))),
         reporter});
    // Two rounds give the order broken, good, broken, good, so a good run follows a failed one and
    // the other way round.
    for (int round = 0; round < 2; ++round) {
        const ToolResult failed = *warm.run(broken);
        QCOMPARE(failed.exitCode, 1);
        // The text comes from JSHint itself and shows that the exit status 1 stands for the bad
        // configuration, not for a lint result or a broken worker.
        QVERIFY2(failed.standardError.contains("Can't parse config file"),
                 describe(failed).constData());
        const ToolResult passed = *warm.run(good);
        QCOMPARE(passed.exitCode, 0);
        // The reporter's output for a file without issues is an empty list. Leftover issues or
        // messages from the failed run would appear here.
        QCOMPARE(passed.standardOutput, QByteArray("[]\n"));
    }
    // Together the two counters say that one process took all four runs: the exit call neither
    // ended the worker nor pushed a run out to a process of its own.
    QCOMPARE(warm.workersStarted(), 1);
    QCOMPARE(warm.oneShotRuns(), 0);
}

void TestWarmTools::uncaughtErrorIsRunOnItsOwn()
{
    // A tool that dies of an uncaught error prints node's own report; only a run of its own
    // gives exactly that, so the worker hands such a run back.
    StubResources stub(StubResources::RealScripts, StubResources::NotCurrent);
    stub.replace(
        QStringLiteral("uglify-js/bin/uglifyjs"),
        "'use strict';\nprocess.stdout.write('partial');\n"
        "if (process.argv[2] === 'throw') setTimeout(() => { throw new Error('boom'); }, 1);\n");
    // Has to be set before ToolPaths is asked for the script, as the paths are taken from this
    // folder. The scope ends with the test, which restores the variable for the next one.
    ScopedEnvironment resources("MIREVALE_RESOURCES", stub.folder().toUtf8());
    WarmTools warm(WarmTools::Limits{});
    const ToolRequest throwing =
        ToolRunner::nodeRequest(ToolPaths::uglifyjs(), {QStringLiteral("throw")});
    const ToolResult result = *warm.run(throwing);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.standardError.contains("Error: boom"), describe(result).constData());
    // Exactly one "partial": what the worker had collected before the error is dropped, and the
    // output comes from the second run alone. Joining the two would give "partialpartial".
    QCOMPARE(result.standardOutput, QByteArray("partial"));
    QVERIFY2(sameRun(result, ToolRunner::runOnce(throwing)), describe(result).constData());
    // Counts the run that was handed back. The direct runOnce call above does not pass through
    // this set and is not counted.
    QCOMPARE(warm.oneShotRuns(), 1);
    // A fresh worker serves the next run.
    const ToolResult next =
        *warm.run(ToolRunner::nodeRequest(ToolPaths::uglifyjs(), {QStringLiteral("fine")}));
    QCOMPARE(next.exitCode, 0);
    QCOMPARE(next.standardOutput, QByteArray("partial"));
    QCOMPARE(warm.oneShotRuns(), 1);
    // The worker that met the uncaught error is not used again, since its state is unknown after
    // that, so the second run makes the count two.
    QCOMPARE(warm.workersStarted(), 2);
}

void TestWarmTools::projectEslintConfigurationRunsInItsProjectsWorker()
{
    // The configuration is the project's code: a shared worker refuses it even when asked
    // straight, and a worker of that project alone runs it as a process of its own would.
    ToolRequest r =
        request(QStringLiteral("node"),
                {QStringLiteral("{scripts}/eslint/bin/eslint"), QStringLiteral("{dir}/js/app.js"),
                 QStringLiteral("--config"), QStringLiteral("{dir}/eslint.config.mjs")},
                QString(), QString());
    const ToolResult once = ToolRunner::runOnce(r);
    QVERIFY2(once.succeeded(), describe(once).constData());
    // The constant condition in app.js is reported by the one rule the project configuration sets,
    // which proves that the configuration was loaded.
    QVERIFY2(once.standardOutput.contains("(no-constant-condition)"), describe(once).constData());

    QString error;
    // Starts a worker directly, past WarmTools, to see what the worker itself decides when the set
    // in front of it makes no choice.
    WarmWorker::Options options;
    options.idleExit = 1min;
    const std::unique_ptr<WarmWorker> worker = WarmWorker::start(
        ToolPaths::node(), ToolPaths::scriptsFolder() + "/worker/worker.js", options, &error);
    QVERIFY2(worker, qPrintable(error));
    // The script and its arguments are passed apart here: the first argument of a node request is
    // the script and the rest belongs to the tool.
    const WarmWorker::Answer answer =
        worker->serve(r, r.arguments.first(), r.arguments.mid(1), m_sources.root());
    // Fallback means that the worker did not run it and the caller has to. The refusal is an
    // outcome of its own and not a result with an error, so it cannot be mistaken for the tool's
    // answer.
    QCOMPARE(answer.outcome, WarmWorker::Outcome::Fallback);

    // The key says which project the code belongs to and the flag that the run will load such
    // code. With both set, WarmTools can pick a worker kept to that project.
    r.projectKey = m_sources.root();
    r.loadsProjectCode = true;
    WarmTools warm(WarmTools::Limits{});
    for (int round = 0; round < 2; ++round) {
        const std::optional<ToolResult> served = warm.run(r);
        QVERIFY(served);
        QVERIFY2(sameRun(*served, once), difference(*served, once).constData());
    }
    // Equal results alone would also come from a fallback; the counter shows that the project's
    // worker did the work in both rounds.
    QCOMPARE(warm.oneShotRuns(), 0);
}

void TestWarmTools::projectPluginsRunInTheirProjectsWorker_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("workingDirectory");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QByteArray>("output"); // part of it
    // The request names them, and says so (loadsProjectCode) as the stylesheet processors do;
    // else the shared worker finds them and hands the run on to the project's.
    QTest::addColumn<bool>("named");

    // The plugin is named inside plugged.less, so nobody knows of it before the compile and
    // `named` is false. 42 is the value from less/plugin.js.
    QTest::newRow("less @plugin") << QStringList{"{scripts}/less/bin/lessc", "--no-color",
                                                 "{dir}/less/plugged.less"}
                                  << ""
                                  << "" << QByteArray("width: 42;") << false;
    // The package is found below --plugins-root and its function gives 43, which tells it apart
    // from the plugin file next to the sources.
    QTest::newRow("less plugin package")
        << QStringList{"{scripts}/less/bin/lessc", "--no-color", "--plugins-root={dir}",
                       "--use=less-answer", "{dir}/less/answered.less"}
        << ""
        << "" << QByteArray("width: 43;") << true;
    // Frameworks ends in node_modules, so the folder above it is the root in which the package nib
    // is looked up. "padding: 2px" comes from the call pad(2px) in site.styl.
    QTest::newRow("stylus use") << QStringList{"{scripts}/stylus/bin/stylus",
                                               "--plugins-root={frameworks}/..", "--use=nib"}
                                << "{dir}/styl"
                                << "{dir}/styl/site.styl" << QByteArray("padding: 2px") << true;
}

// A plugin is the project's own code: it runs warm, but only in a worker that serves its project
// alone.
void TestWarmTools::projectPluginsRunInTheirProjectsWorker()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, workingDirectory);
    QFETCH(QString, input);
    QFETCH(QByteArray, output);
    QFETCH(bool, named);
    if (!QFileInfo::exists(Frameworks))
        QSKIP("the frameworks are not installed (build-aux/install-deps.sh)");

    WarmTools warm(WarmTools::Limits{});
    ToolRequest r = request(QStringLiteral("node"), arguments, workingDirectory, input);
    // The key is set in every row, as the set needs to know the project even when it learns about
    // the plugin only during the compile.
    r.projectKey = m_sources.root();
    r.loadsProjectCode = named;
    const ToolResult once = ToolRunner::runOnce(r);
    // Confirms on the reference run that the plugin had its effect, so the comparison below cannot
    // pass with two outputs that both lack it.
    QVERIFY2(once.standardOutput.contains(output), describe(once).constData());
    for (int round = 0; round < 2; ++round) {
        const std::optional<ToolResult> result = warm.run(r);
        QVERIFY(result);
        QVERIFY2(sameRun(*result, once), difference(*result, once).constData());
    }
    QCOMPARE(warm.oneShotRuns(), 0);
    // Counts the workers kept to a project. A shared worker has an empty project and is passed
    // over; one may be there when it was the first to meet the plugin.
    int own = 0;
    for (const WarmTools::WorkerState &state : warm.workers()) {
        if (!state.project.isEmpty()) {
            QCOMPARE(state.project, m_sources.root());
            // Both rounds were compiled by this worker, so the second run went back to it instead
            // of starting another.
            QCOMPARE(state.compiles, 2);
            ++own;
        }
    }
    // One project needs one worker of its own, however the run got there.
    QCOMPARE(own, 1);
}

// Each row gives a plugin that adds a function leak() to the tool's shared state, a source that
// uses it and one that calls leak() without loading anything. If the second source ever prints the
// leaked text, project code has reached a shared process.
void TestWarmTools::projectCodeStaysInItsProject_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QByteArray>("pluginSource");
    // Source for the project that has the plugin; the next column is for a project that has none
    // and calls the same function.
    QTest::addColumn<QByteArray>("withPlugin");
    QTest::addColumn<QByteArray>("withoutPlugin");
    // A package the profile's "Plugins" names (the run says it loads project code), rather
    // than one the stylesheet loads.
    QTest::addColumn<bool>("named");
    // Each plugin changes what the tool's process shares, as a careless one may.
    const QByteArray lessLeak("less.functions.functionRegistry.add('leak', () =>\n"
                              "    new less.tree.Anonymous('leaked-from-A'));\n");
    // Finds Stylus's own modules in node's module cache and adds a function to the table of
    // built-ins. That change outlasts the compile and would be seen by later ones in the same
    // process.
    const QByteArray stylusLeak("const cached = (end) => require.cache[Object.keys(require.cache)\n"
                                "    .find((name) => name.endsWith(end))].exports;\n"
                                "module.exports = () => () => {\n"
                                "    const nodes = cached('/stylus/lib/nodes/index.js');\n"
                                "    cached('/stylus/lib/functions/index.js').leak = () =>\n"
                                "        new nodes.Literal('leaked-from-A');\n"
                                "};\n");
    QTest::newRow("Less @plugin") << QStringLiteral("less") << QStringLiteral("p.js") << lessLeak
                                  << QByteArray("@plugin \"p.js\";\n.a { x: leak(); }\n")
                                  << QByteArray(".b { y: leak(); }\n") << false;
    // A package exports install(less) and gets the compiler as an argument, so the leaking line is
    // wrapped in such a function. The file used with @plugin above finds `less` in its scope and
    // needs no wrapper.
    QTest::newRow("Less Plugins") << QStringLiteral("less")
                                  << QStringLiteral("node_modules/leak/index.js")
                                  << "module.exports = { install(less) {\n" + lessLeak + "} };\n"
                                  << QByteArray(".a { x: leak(); }\n")
                                  << QByteArray(".b { y: leak(); }\n") << true;
    QTest::newRow("Stylus use()") << QStringLiteral("stylus") << QStringLiteral("plug.js")
                                  << stylusLeak << QByteArray("use(\"plug.js\")\n.a\n  x leak()\n")
                                  << QByteArray(".b\n  y leak()\n") << false;
    // No use() in the stylesheet: the package is loaded because the command line names it.
    QTest::newRow("Stylus Plugins")
        << QStringLiteral("stylus") << QStringLiteral("node_modules/leak/index.js") << stylusLeak
        << QByteArray(".a\n  x leak()\n") << QByteArray(".b\n  y leak()\n") << true;
}

void TestWarmTools::projectCodeStaysInItsProject()
{
    QFETCH(QString, tool);
    QFETCH(QString, plugin);
    QFETCH(QByteArray, pluginSource);
    QFETCH(QByteArray, withPlugin);
    QFETCH(QByteArray, withoutPlugin);
    QFETCH(bool, named);
    // Builds the request for a project in the form the tool expects. Less gets a file, written
    // into the project each time, and Stylus gets standard input with the project as its working
    // directory.
    const auto compile = [&](const ProjectFolder &project, const QByteArray &source, bool plugins) {
        QStringList options{QStringLiteral("--compress")};
        // "leak" is a package name, looked up below the root, so the project has to hold
        // node_modules/leak with a package.json.
        if (plugins)
            options << QStringLiteral("--plugins-root=%1").arg(project.root())
                    << QStringLiteral("--use=leak");
        ToolRequest r;
        if (tool == QLatin1String("less")) {
            r = ToolRunner::nodeRequest(
                ToolPaths::lessc(),
                QStringList{QStringLiteral("--no-color")} + options +
                    QStringList{project.write(QStringLiteral("style.less"), source)});
        } else {
            r = ToolRunner::nodeRequest(ToolPaths::stylus(), options);
            r.workingDirectory = project.root();
            r.standardInput = source;
        }
        r.projectKey = project.root();
        // Says only what the command line shows. For a plugin loaded by the stylesheet the flag
        // stays false, and the shared worker has to notice it by itself.
        r.loadsProjectCode = plugins;
        return r;
    };

    WarmTools::Limits limits;
    limits.workersPerTool = 1;
    // Fewer than the four projects created below, so workers of earlier projects have to make room
    // and the limit is really reached.
    limits.projectWorkers = 2;
    WarmTools warm(limits);
    ProjectFolder b(QStringLiteral("b"));
    const ToolRequest plain = compile(b, withoutPlugin, false);
    const ToolResult plainOnce = ToolRunner::runOnce(plain);
    // In a fresh process leak() is unknown, so the reference for the project without plugin must
    // not hold the text. Otherwise the later comparisons would hide a leak.
    QVERIFY2(!plainOnce.standardOutput.contains("leaked"), describe(plainOnce).constData());
    // More projects with plugins than workers may serve them.
    std::vector<std::unique_ptr<ProjectFolder>> projects;
    for (int i = 0; i < 4; ++i) {
        projects.push_back(std::make_unique<ProjectFolder>(QStringLiteral("a%1").arg(i)));
        projects.back()->write(plugin, pluginSource);
        // Only a package needs the manifest; a plugin loaded by path is read directly.
        if (named)
            projects.back()->write(QStringLiteral("node_modules/leak/package.json"),
                                   R"({"name":"leak","version":"1.0.0","main":"index.js"})");
        const ToolRequest r = compile(*projects.back(), withPlugin, named);
        const ToolResult once = ToolRunner::runOnce(r);
        // Shows that the plugin worked in the reference run, which gives the later comparison its
        // meaning.
        QVERIFY2(once.standardOutput.contains("leaked-from-A"), describe(once).constData());
        // Runs with and without the plugin alternate, twice for each project. A leak into the
        // shared worker would show in the plain run that follows at once.
        for (int round = 0; round < 2; ++round) {
            const ToolResult served = *warm.run(r);
            QVERIFY2(sameRun(served, once), difference(served, once).constData());
            const ToolResult other = *warm.run(plain);
            QVERIFY2(sameRun(other, plainOnce), difference(other, plainOnce).constData());
        }
        // There is exactly one worker without a project, the one that serves the plain runs, and
        // no run with a plugin has replaced or added one.
        int shared = 0;
        for (const WarmTools::WorkerState &state : warm.workers())
            shared += state.project.isEmpty() ? 1 : 0;
        QCOMPARE(shared, 1);
        // One shared worker and at most two for projects, so never more than three, although four
        // projects come by.
        QVERIFY(int(warm.workers().size()) <= 1 + limits.projectWorkers);
    }
    QCOMPARE(warm.oneShotRuns(), 0);

    // Without a project to keep it to, such a run runs on its own.
    ToolRequest keyless = compile(*projects.front(), withPlugin, named);
    // Clears the key but keeps the flag: the run is known to load project code, and there is no
    // project to bind a worker to.
    keyless.projectKey.clear();
    keyless.loadsProjectCode = true;
    const ToolResult alone = *warm.run(keyless);
    QVERIFY(alone.standardOutput.contains("leaked-from-A"));
    // The first run of this test to get a process of its own; the counter stood at 0 after the
    // loop.
    QCOMPARE(warm.oneShotRuns(), 1);
}

void TestWarmTools::runawayCompileIsStoppedWithItsWorker_data()
{
    QTest::addColumn<bool>("cancel"); // else the timeout stops it
    QTest::newRow("timeout") << false;
    QTest::newRow("cancelled") << true;
}

void TestWarmTools::runawayCompileIsStoppedWithItsWorker()
{
    QFETCH(bool, cancel);
    WarmTools warm(WarmTools::Limits{});
    const ToolRequest small =
        request(QStringLiteral("scss"),
                {QStringLiteral("--style=expanded"), QStringLiteral("{dir}/scss/app.scss")});
    // An ordinary compile first, so that there is a worker with a known pid before the runaway
    // reaches it.
    QCOMPARE(warm.run(small)->exitCode, 0);
    QCOMPARE(warm.workers().size(), size_t(1));
    const pid_t first = warm.workers().front().pid;

    ToolRequest runaway =
        request(QStringLiteral("scss"),
                {QStringLiteral("--style=expanded"), QStringLiteral("{dir}/scss/runaway.scss")});
    // The two ways of stopping must not overtake each other. When cancelling, the timeout of 60 s
    // lies far behind the cancellation after 1 s; otherwise 3 s are enough to show that the
    // timeout works.
    runaway.timeout = cancel ? 60s : 3s;
    // Declared after the request it refers to, so it is destroyed before it. The destructor of a
    // future from std::async waits for its thread, which keeps the reference in the lambda valid
    // even if a check below returns early.
    std::future<void> canceller;
    if (cancel) {
        canceller = std::async(std::launch::async, [&] {
            std::this_thread::sleep_for(1s);
            runaway.cancellation.cancel();
        });
    }
    const ToolResult stopped = *warm.run(runaway);
    // As a run of its own would end; the cancelled one is compared after the fact.
    const ToolResult once = ToolRunner::runOnce(runaway);
    QVERIFY(!stopped.succeeded());
    // Exactly one of the two flags is set, depending on the row, so the caller can tell a timeout
    // from a cancellation.
    QCOMPARE(stopped.timedOut, !cancel);
    QCOMPARE(stopped.cancelled, cancel);
    // True in both rows: the process was killed and did not exit by itself.
    QVERIFY(stopped.crashed);
    if (cancel)
        QCOMPARE(stopped.message,
                 QStringLiteral("%1 was stopped: the run was cancelled.").arg(ToolPaths::scss()));
    else
        QVERIFY2(sameRun(stopped, once), difference(stopped, once).constData());
    // The worker and the compiler it started are gone.
    QVERIFY(mirevale::testing::processGone(first));
    // Sass runs its compiler as a process of its own, so the end of the worker alone is not
    // enough. The check polls for up to 5 s because the group's processes end one after another.
    QTRY_VERIFY_WITH_TIMEOUT(!groupRunning(first), 5000);

    const ToolResult next = *warm.run(small);
    QCOMPARE(next.exitCode, 0);
    // The stopped worker counts as one and its replacement as the second; the runaway did not make
    // the set give up on the tool.
    QCOMPARE(warm.workersStarted(), 2);
    QVERIFY(warm.workers().front().pid != first);
}

void TestWarmTools::runawayDoesNotHoldUpOtherFiles()
{
    WarmTools::Limits limits;
    limits.workersPerTool = 1;
    // How long a run waits for a worker before it goes another way. It is far below the runaway's
    // 8 s, so waiting for the runaway to end is no option for the second file.
    limits.patience = 300ms;
    WarmTools warm(limits);
    ToolRequest runaway =
        request(QStringLiteral("scss"),
                {QStringLiteral("--style=expanded"), QStringLiteral("{dir}/scss/runaway.scss")});
    // Has to outlast the warm run and the reference run of the other file, since the test then
    // checks that the runaway is still going.
    runaway.timeout = 8s;
    auto stuck = std::async(std::launch::async, [&] { return *warm.run(runaway); });
    // Waits until the runaway has its worker. Without this the other file might come first and
    // find the worker free.
    QTRY_COMPARE_WITH_TIMEOUT(warm.workersStarted(), 1, 10000);
    QTest::qWait(200);

    const ToolRequest other =
        request(QStringLiteral("scss"),
                {QStringLiteral("--style=expanded"), QStringLiteral("{dir}/scss/app.scss")});
    const ToolResult served = *warm.run(other);
    QVERIFY2(sameRun(served, ToolRunner::runOnce(other)), describe(served).constData());
    // Served while the runaway still holds the only worker.
    QCOMPARE(stuck.wait_for(0s), std::future_status::timeout);
    // Waits for the rest of the 8 s and confirms that the runaway ended by its timeout and not by
    // some other failure.
    QVERIFY(stuck.get().timedOut);
}

// A worker killed while it compiles: the file is compiled once more, on its own, and the result
// is the one a run of its own gives.
void TestWarmTools::workerKilledMidCompileIsRunOnceOnItsOwn()
{
    m_sources.write(QStringLiteral("scss/slow.scss"),
                    // About 3 s of compiling on a quiet machine: still running when it is killed.
                    "$x: 0;\n@for $i from 1 through 20000000 { $x: $x + 1; }\n.a { w: $x; }\n");
    WarmTools warm(WarmTools::Limits{});
    const ToolRequest slow =
        request(QStringLiteral("scss"),
                {QStringLiteral("--style=expanded"), QStringLiteral("{dir}/scss/slow.scss")});
    // The workers of the other tests are left alone.
    QSet<pid_t> others;
    // Collects one worker after another until none is left that is not in the set. With the pids
    // of earlier tests' workers known, the next new one must belong to the set of this test.
    for (pid_t pid = workerChild(); pid != 0; pid = workerChild(others))
        others.insert(pid);
    auto running = std::async(std::launch::async, [&] { return *warm.run(slow); });
    pid_t worker = 0;
    // Assigns inside the condition, so the macro's repeated evaluation looks again each time and
    // leaves the pid in `worker` once it is found.
    QTRY_VERIFY_WITH_TIMEOUT((worker = workerChild(others)) != 0, 10000);
    // Gives the worker time to start the compile. Killing it sooner would test a failed start
    // instead of a death in the middle of a run.
    QTest::qWait(800);
    // Makes sure that the compile has not finished yet; otherwise the kill would hit an idle
    // worker.
    QCOMPARE(running.wait_for(0s), std::future_status::timeout);
    // SIGKILL cannot be handled, so the worker has no chance to report anything and the set has to
    // notice the loss by itself.
    QCOMPARE(::kill(worker, SIGKILL), 0);
    const ToolResult result = running.get();
    const ToolResult once = ToolRunner::runOnce(slow);
    QVERIFY2(sameRun(result, once), difference(result, once).constData());
    QVERIFY(result.succeeded());
    // Once more: on its own, or by a new worker.
    QCOMPARE(warm.oneShotRuns() + warm.workersStarted(), 2);
}

void TestWarmTools::workersAreRecycled_data()
{
    QTest::addColumn<int>("compiles");
    QTest::addColumn<qint64>("residentLimit");
    QTest::addColumn<int>("expectedWorkers"); // for five runs
    // Five runs at two for each worker are split into 2, 2 and 1, which takes three workers. 400
    // shifted by 20 bits is 419430400 bytes, or 400 MiB, far more than this small script needs.
    QTest::newRow("after two compiles") << 2 << (qint64(400) << 20) << 3;
    // A limit of one byte is exceeded by any running process, so each worker is replaced after a
    // single run and five runs take five.
    QTest::newRow("above the memory limit") << 500 << qint64(1) << 5;
    // Neither limit is reached within five runs, so the first worker serves them all.
    QTest::newRow("within both limits") << 500 << (qint64(400) << 20) << 1;
}

void TestWarmTools::workersAreRecycled()
{
    QFETCH(int, compiles);
    QFETCH(qint64, residentLimit);
    QFETCH(int, expectedWorkers);
    WarmTools::Limits limits;
    limits.compilesPerWorker = compiles;
    limits.residentBytesLimit = residentLimit;
    WarmTools warm(limits);
    const ToolRequest r = ToolRunner::nodeRequest(ToolPaths::uglifyjs(),
                                                  {m_sources.path(QStringLiteral("js/app.js"))});
    const ToolResult expected = ToolRunner::runOnce(r);
    QSet<pid_t> pids;
    for (int i = 0; i < 5; ++i) {
        const ToolResult result = *warm.run(r);
        QVERIFY2(sameRun(result, expected), difference(result, expected).constData());
        for (const WarmTools::WorkerState &state : warm.workers()) {
            pids.insert(state.pid);
            // The memory limit works on this number; if it could not be read and stayed 0, no
            // worker would ever be above the limit.
            QVERIFY(state.residentBytes > 0);
        }
    }
    QCOMPARE(warm.workersStarted(), expectedWorkers);
    QCOMPARE(warm.oneShotRuns(), 0);
    // An upper bound only: a worker that has left the list by the time it is read adds no pid, so
    // the set may hold fewer than were started.
    QVERIFY(pids.size() <= expectedWorkers);
}

void TestWarmTools::idleWorkerExits()
{
    WarmTools::Limits limits;
    // Short, so that the test does not have to wait long; the request below finishes first and the
    // idle time starts after it.
    limits.idleExit = 500ms;
    WarmTools warm(limits);
    const ToolRequest r = ToolRunner::nodeRequest(ToolPaths::uglifyjs(),
                                                  {m_sources.path(QStringLiteral("js/app.js"))});
    QCOMPARE(warm.run(r)->exitCode, 0);
    // Taken while the worker is still listed, because the list is expected to be empty later.
    const pid_t pid = warm.workers().front().pid;
    // It leaves by itself (its threads end after its main one); the set notices when it looks.
    QTRY_VERIFY_WITH_TIMEOUT(mirevale::testing::processGone(pid), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(warm.workers().empty(), 10000);
    QCOMPARE(warm.run(r)->exitCode, 0);
    // The worker that left is replaced on demand, and its going is no failure: the run gets a new
    // worker and not a process of its own.
    QCOMPARE(warm.workersStarted(), 2);
    QCOMPARE(warm.oneShotRuns(), 0);
}

void TestWarmTools::anotherWorkerOnlyWhileMoreRunsWait()
{
    StubResources stub(StubResources::RealScripts, StubResources::NotCurrent);
    // Prints the pid of the process it runs in after 300 ms. The delay makes runs started together
    // overlap, and the output tells which worker served each.
    stub.replace(QStringLiteral("stylus/bin/stylus"),
                 "'use strict';\nsetTimeout(() => process.stdout.write(`${process.pid}`), 300);\n");
    ScopedEnvironment resources("MIREVALE_RESOURCES", stub.folder().toUtf8());
    WarmTools::Limits limits;
    limits.workersPerTool = 3;
    // Applies to workers beyond the first of a tool, which are to leave sooner than the first. It
    // decides how long the last check has to wait.
    limits.extraIdleExit = 1s;
    WarmTools warm(limits);
    const ToolRequest r = ToolRunner::nodeRequest(ToolPaths::stylus(), {});
    // One file at a time never needs a second worker.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(warm.run(r)->exitCode, 0);
    // Three runs in a row found the worker free each time, so there was never a reason for a
    // second.
    QCOMPARE(warm.workersStarted(), 1);
    // Five at once: more wait than one worker serves, but never more workers than the limit.
    std::vector<std::future<ToolResult>> runs;
    for (int i = 0; i < 5; ++i)
        runs.push_back(std::async(std::launch::async, [&] { return *warm.run(r); }));
    // A set keeps each pid once, so its size is the number of workers that took part.
    QSet<QByteArray> pids;
    for (std::future<ToolResult> &run : runs)
        pids.insert(run.get().standardOutput);
    // At least two, since five runs of 300 ms were waiting together, and at most the three that
    // the limit allows. The exact number depends on timing.
    QVERIFY2(pids.size() >= 2 && pids.size() <= 3, QByteArray::number(pids.size()).constData());
    // The runs beyond the third waited for a worker instead of getting a process of their own.
    QCOMPARE(warm.oneShotRuns(), 0);
    // The extra ones leave when idle; the first stays.
    QTRY_COMPARE_WITH_TIMEOUT(int(warm.workers().size()), 1, 15000);
}

void TestWarmTools::warmUpStartsTheToolsAhead()
{
    WarmTools warm(WarmTools::Limits{});
    // Takes the names of the tools and returns without waiting for them; the check below polls
    // until both workers are there.
    warm.warmUp({QStringLiteral("sass"), QStringLiteral("uglify-js")});
    warm.warmUp({QStringLiteral("sass")}); // already on its way
    // Two workers for three names given: the second call for sass finds one on its way and adds
    // none.
    QTRY_COMPARE_WITH_TIMEOUT(int(warm.workers().size()), 2, 20000);
    ToolRequest r;
    // The program is scss while the warmed tool is called sass, so this also shows that both
    // programs belong to the same worker.
    r.program = ToolPaths::scss();
    r.arguments = QStringList{m_sources.path(QStringLiteral("scss/app.scss"))};
    const ToolResult once = ToolRunner::runOnce(r);
    const ToolResult served = *warm.run(r);
    QVERIFY2(sameRun(served, once), difference(served, once).constData());
    // Still two, so the run used the worker that was started ahead. A third would mean that
    // warming up had been for nothing.
    QCOMPARE(warm.workersStarted(), 2);
}

// The rows give file types and the tools chosen for them, and expect the names of the tools to
// start, in order.
void TestWarmTools::toolsForFollowTheRegistry_data()
{
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QStringList>("chosen"); // what the profiles run
    QTest::addColumn<QStringList>("tools");
    // Without a choice the defaults apply: a linter and a minifier for scripts, then the compiler
    // for sass. The result follows the order of the types.
    QTest::newRow("stylesheets and scripts")
        << QStringList{"js", "sass"} << QStringList{} << QStringList{"jshint", "uglify-js", "sass"};
    // The names in a profile differ from those of the tools: "typescript" stands for esbuild and
    // "uglify" for uglify-js.
    QTest::newRow("typescript") << QStringList{"ts"}
                                << QStringList{"typescript", "jshint", "uglify"}
                                << QStringList{"esbuild", "jshint", "uglify-js"};
    // ESLint and terser take the place of the default linter and minifier when they are chosen,
    // and the defaults are then not started beside them.
    QTest::newRow("second choices")
        << QStringList{"coffee", "less"} << QStringList{"eslint", "terser", "coffee", "less"}
        << QStringList{"coffee-script", "eslint", "terser", "less"};
    QTest::newRow("both linters in use")
        << QStringList{"js"} << QStringList{"jshint", "eslint", "uglify"}
        << QStringList{"jshint", "eslint", "uglify-js"};
    // Templates run in python, which no worker hosts.
    QTest::newRow("nothing warm") << QStringList{"jinja", "unknown"} << QStringList{"jinja"}
                                  << QStringList{};
}

void TestWarmTools::toolsForFollowTheRegistry()
{
    QFETCH(QStringList, types);
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, tools);
    // Compares the lists including their order, so neither a duplicate nor a changed sequence
    // passes.
    QCOMPARE(WarmTools::toolsFor(types, chosen), tools);
    // A tool's name is also the name of its folder below the scripts, which ties the expected
    // names to what is installed.
    for (const QString &tool : tools)
        QVERIFY2(QFileInfo::exists(ToolPaths::scriptsFolder() + QLatin1Char('/') + tool),
                 qPrintable(tool));
}

// The four targets of a Bootstrap save at once: one compiler takes them all, with the results
// of runs of their own, rather than a compiler pair being started for each waiting one.
void TestWarmTools::oneSassCompilerTakesSeveralTargets()
{
    WarmTools::Limits limits;
    // Up to three workers would be allowed, so the single worker at the end is a decision of the
    // set and not forced by the limit.
    limits.workersPerTool = 3;
    limits.patience = 60s; // the fifth waits for a slot, however loaded the machine
    WarmTools warm(limits);
    const QString bootstrap5 = Frameworks + QStringLiteral("/bootstrap/scss/");
    std::vector<ToolRequest> targets;
    for (const char *name :
         {"bootstrap", "bootstrap-grid", "bootstrap-reboot", "bootstrap-utilities"}) {
        targets.push_back(request(QStringLiteral("scss"),
                                  {QStringLiteral("--style=expanded"),
                                   bootstrap5 + QLatin1String(name) + QLatin1String(".scss")}));
    }
    // A failing file among the good ones: its error has to reach its own run and may not touch
    // those that compile beside it.
    targets.push_back(request(QStringLiteral("scss"), {QStringLiteral("--style=expanded"),
                                                       QStringLiteral("{dir}/scss/broken.scss")}));
    // The second round meets a compiler that has already served five runs, one of them with an
    // error.
    for (int round = 0; round < 2; ++round) {
        std::vector<std::future<ToolResult>> runs;
        for (const ToolRequest &target : targets)
            runs.push_back(std::async(std::launch::async, [&] { return *warm.run(target); }));
        // Results are matched by index, so an answer delivered to the wrong run shows as a
        // difference even though each answer is correct in itself.
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const ToolResult served = runs[i].get();
            const ToolResult once = ToolRunner::runOnce(targets[i]);
            QVERIFY2(sameRun(served, once), difference(served, once).constData());
        }
    }
    // Five at once: four share the compiler, the fifth waits for a slot.
    QCOMPARE(warm.workersStarted(), 1);
    QCOMPARE(warm.oneShotRuns(), 0);
}

// A run cancelled while its compiler serves others stops the compiler; the others are run again
// on their own, and the next run gets a new compiler (the tool is not taken for broken).
void TestWarmTools::cancelledRunBesideOthersRunsThemOnTheirOwn()
{
    m_sources.write(QStringLiteral("scss/slow.scss"),
                    "$x: 0;\n@for $i from 1 through 20000000 { $x: $x + 1; }\n.a { w: $x; }\n");
    WarmTools warm(WarmTools::Limits{});
    // Not const, because its cancellation is triggered below while the run is in progress.
    ToolRequest runaway =
        request(QStringLiteral("scss"),
                {QStringLiteral("--style=expanded"), QStringLiteral("{dir}/scss/runaway.scss")});
    const ToolRequest slow =
        request(QStringLiteral("scss"),
                {QStringLiteral("--style=expanded"), QStringLiteral("{dir}/scss/slow.scss")});
    // Both start at about the same time and are expected in the same compiler; the one without end
    // is cancelled, the slow one is the bystander.
    auto stopped = std::async(std::launch::async, [&] { return *warm.run(runaway); });
    auto beside = std::async(std::launch::async, [&] { return *warm.run(slow); });
    QTRY_COMPARE_WITH_TIMEOUT(warm.workersStarted(), 1, 10000);
    // Time for both requests to reach the compiler, so that the cancellation meets the slow file
    // in the middle of its work.
    QTest::qWait(800);
    runaway.cancellation.cancel();
    QVERIFY(stopped.get().cancelled);
    const ToolResult result = beside.get();
    const ToolResult once = ToolRunner::runOnce(slow);
    QVERIFY2(sameRun(result, once), difference(result, once).constData());
    // Still the first worker: the slow file was finished by a process of its own and no new
    // compiler was started for it.
    QCOMPARE(warm.workersStarted(), 1);

    const ToolRequest small =
        request(QStringLiteral("scss"),
                {QStringLiteral("--style=expanded"), QStringLiteral("{dir}/scss/app.scss")});
    // The slow file may have raised this counter, so the last check compares with its value from
    // here instead of 0.
    const int oneShot = warm.oneShotRuns();
    const ToolResult next = *warm.run(small);
    QVERIFY2(sameRun(next, ToolRunner::runOnce(small)), describe(next).constData());
    // The next run gets a new compiler. If the stop had been counted as a fault of the tool, the
    // run would have gone to a process of its own.
    QCOMPARE(warm.workersStarted(), 2);
    QCOMPARE(warm.oneShotRuns(), oneShot);
}

// Each row breaks the start of a worker at another point: no script, an early exit, silence, an
// end of input right after the ready message, and no node at all. The runs have to end as they
// would without workers.
void TestWarmTools::workerThatCannotStartFallsBack_data()
{
    QTest::addColumn<QByteArray>("workerScript"); // empty: none at all
    QTest::addColumn<bool>("withoutNode");
    QTest::newRow("worker missing") << QByteArray() << false;
    QTest::newRow("worker exits at once") << QByteArray("process.exit(3);\n") << false;
    // Keeps the process alive by reading standard input but never says it is ready, so only the
    // start timeout ends the wait.
    QTest::newRow("worker never answers") << QByteArray("process.stdin.resume();\n") << false;
    // Reports ready on descriptor 3 and then closes its input. The start succeeds, and the trouble
    // appears when the first request is written. The timer keeps the process alive for 60 s, so it
    // does not give itself away by exiting.
    QTest::newRow("worker stops reading after saying ready")
        << QByteArray("const fs = require('fs');\nfs.writeSync(3, '{\"ready\": true}\\n');\n"
                      "fs.closeSync(0);\nsetTimeout(() => {}, 60000);\n")
        << false;
    QTest::newRow("node missing") << QByteArray("unused") << true;
}

void TestWarmTools::workerThatCannotStartFallsBack()
{
    QFETCH(QByteArray, workerScript);
    QFETCH(bool, withoutNode);
    StubResources stub(StubResources::RealScripts, StubResources::NotCurrent);
    // Takes away the stub's own entry for the worker first, so that the folder holds just the
    // script of the row, or none.
    QFile::remove(stub.scripts() + QStringLiteral("/worker"));
    if (!workerScript.isEmpty())
        stub.replace(QStringLiteral("worker/worker.js"), workerScript);
    ScopedEnvironment resources("MIREVALE_RESOURCES", stub.folder().toUtf8());
    std::optional<ScopedEnvironment> path;
    // node is found through PATH, so a folder that does not exist hides it. The optional lets the
    // variable be changed in this row alone and restored at the end of the scope.
    if (withoutNode)
        path.emplace("PATH", QByteArray("/nonexistent"));

    WarmTools::Limits limits;
    limits.patience = 200ms;
    // Bounds the wait for a worker that never answers; the default might make this row take much
    // longer.
    limits.startTimeout = 1s;
    WarmTools warm(limits);
    // One source that works and one that fails, since a fallback has to keep errors and exit codes
    // too. The second run also meets the state that the failed start has left.
    for (const QString &name : {QStringLiteral("js/app.js"), QStringLiteral("js/bad.js")}) {
        ToolRequest r = ToolRunner::nodeRequest(ToolPaths::uglifyjs(), {m_sources.path(name)});
        r.timeout = 20s;
        const ToolResult once = ToolRunner::runOnce(r);
        const std::optional<ToolResult> warmRun = warm.run(r);
        // Either the set deals with the failure itself or it returns nothing and the caller runs
        // the tool, as done here. Both are accepted as long as the result is right.
        const ToolResult result = warmRun ? *warmRun : ToolRunner::runOnce(r);
        QVERIFY2(sameRun(result, once), difference(result, once).constData());
    }
    // Two runs but at most one start: after a failure the tool is not tried again for the next
    // file, which would cost the start timeout each time.
    QVERIFY(warm.workersStarted() <= 1);
}

void TestWarmTools::sassUsesTheJavaScriptBuildWithoutItsPlatformPackage()
{
    // The adapter looks for the VM's platform package beside itself; a resource folder
    // without it compiles with the JavaScript build, to the same CSS and messages.
    StubResources stub(StubResources::RealScripts, StubResources::NotCurrent);
    // Replaces the stub's node_modules by a real folder that can be filled entry by entry. A link
    // to the whole folder would bring the platform package back in.
    QFile::remove(stub.scripts() + QStringLiteral("/node_modules"));
    QDir().mkpath(stub.scripts() + QStringLiteral("/node_modules"));
    const QDir real(ToolPaths::scriptsFolder() + QStringLiteral("/node_modules"));
    const QString platform = QStringLiteral("sass-embedded-linux-x64");
    for (const QString &entry : real.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        // Links each package but the one for the platform, so the rest of Sass is complete and its
        // absence is the only difference.
        if (entry != platform)
            QFile::link(real.filePath(entry),
                        stub.scripts() + QStringLiteral("/node_modules/") + entry);
    }
    // The adapter is copied, so that node resolves its packages from the stub folder.
    for (const QString &file :
         {QStringLiteral("sass/bin/scss"), QStringLiteral("sass/lib/adapter.js")}) {
        QFile source(ToolPaths::scriptsFolder() + QLatin1Char('/') + file);
        QVERIFY(source.open(QIODevice::ReadOnly));
        stub.replace(file, source.readAll());
    }

    // Asks ToolPaths at each call, not once. The same lambda therefore gives the installed tool
    // before the variable is set and the stub's afterwards.
    const auto scss = [&](const QString &source) {
        ToolRequest r;
        r.program = ToolPaths::scss();
        r.arguments = QStringList{QStringLiteral("--style=expanded"), m_sources.path(source)};
        return r;
    };
    const QString app = QStringLiteral("scss/app.scss");
    const QString broken = QStringLiteral("scss/broken.scss");
    // The reference runs have to come before the environment changes, as they stand for the
    // installed build.
    const ToolResult vmRun = ToolRunner::runOnce(scss(app));
    const ToolResult vmFailure = ToolRunner::runOnce(scss(broken));

    ScopedEnvironment resources("MIREVALE_RESOURCES", stub.folder().toUtf8());
    // Guards the test itself: if the path still led to the installed tool, both sides would use
    // the same build and agree trivially.
    QVERIFY(ToolPaths::scss().startsWith(stub.folder()));
    WarmTools warm(WarmTools::Limits{});
    for (int round = 0; round < 2; ++round) {
        const ToolResult jsRun = *warm.run(scss(app));
        QVERIFY2(sameRun(jsRun, vmRun), difference(jsRun, vmRun).constData());
        // The failure is compared as well, since the two builds have to agree on the text of
        // messages and traces and not just on the CSS.
        const ToolResult jsFailure = *warm.run(scss(broken));
        QVERIFY2(sameRun(jsFailure, vmFailure), difference(jsFailure, vmFailure).constData());
    }
    // The same without a worker, which shows that the choice of the build lies in the adapter and
    // not in the worker.
    const ToolResult jsOnce = ToolRunner::runOnce(scss(app));
    QVERIFY2(sameRun(jsOnce, vmRun), difference(jsOnce, vmRun).constData());
}

void TestWarmTools::toolRunnerUsesTheInstalledWorkers()
{
    const ToolRequest r = ToolRunner::nodeRequest(
        ToolPaths::coffee(),
        {QStringLiteral("--print"), m_sources.path(QStringLiteral("coffee/app.coffee"))});
    // The starting state: without an Installation in scope there is no set for ToolRunner to use.
    QVERIFY(!WarmTools::installed());
    {
        // With this variable at 0 an Installation has no effect, which
        // buildUsesOneWorkerPerToolPerFourThreads uses to switch workers off in a build.
        ScopedEnvironment off("MIREVALE_WARM_TOOLS", "0");
        WarmTools::Installation none;
        QVERIFY(!WarmTools::installed());
    }
    // Lives outside the scope below, so the counters and the list can still be read after the
    // installations have ended.
    std::shared_ptr<WarmTools> seen;
    {
        WarmTools::Installation outer;
        // A second Installation inside the first is allowed; the set found afterwards is used for
        // the rest of the scope.
        WarmTools::Installation inner;
        seen = WarmTools::installed();
        QVERIFY(seen);
        QCOMPARE(ToolRunner::run(r).standardOutput, ToolRunner::runOnce(r).standardOutput);
        // ToolRunner::run went through the set, while runOnce beside it passed it by, so just one
        // worker was started.
        QCOMPARE(seen->workersStarted(), 1);
        // Tools the workers do not host run on their own, without a worker.
        ToolRequest probe;
        probe.program = ToolPaths::jinja();
        // The result does not matter, only the way the run takes: the counters after it must not
        // have moved.
        ToolRunner::run(probe);
        QCOMPARE(seen->workersStarted(), 1);
        QCOMPARE(seen->oneShotRuns(), 0);
    }
    QVERIFY(!WarmTools::installed());
    // The set is still usable through the shared pointer, although it is no longer the installed
    // one.
    QVERIFY(seen->workers().size() <= 1);
}

void TestWarmTools::buildUsesOneWorkerPerToolPerFourThreads()
{
    // A stub compiler that prints the process it runs in: the outputs of a build tell which
    // runs shared a worker.
    StubResources stub(StubResources::RealScripts, StubResources::NotCurrent);
    // The output is valid CSS with the pid in it, so it passes through later steps of a build and
    // ends up in the written file.
    stub.replace(QStringLiteral("stylus/bin/stylus"),
                 "'use strict';\nprocess.stdout.write(`.pid { order: ${process.pid} }`);\n");
    ProjectFolder project;
    const int files = 12;
    for (int i = 0; i < files; ++i)
        project.write(QStringLiteral("s%1.styl").arg(i), ".a\n  color red\n");

    // Runs a whole build as a separate process and returns its status with the distinct contents
    // of the CSS files. Equal contents mean the same process compiled them, so the size of the set
    // is the number of processes.
    const auto build = [&](bool warm) {
        mirevale::testing::RunOptions options;
        options.environment = {QStringLiteral("MIREVALE_RESOURCES=") + stub.folder()};
        if (!warm)
            options.environment.append(QStringLiteral("MIREVALE_WARM_TOOLS=0"));
        options.timeoutMs = 120000;
        const mirevale::testing::Run run =
            mirevale::testing::runMirevale({QStringLiteral("build"), project.root()}, options);
        QSet<QByteArray> pids;
        for (int i = 0; i < files; ++i) {
            // A missing file is left out instead of failing here. In the build without workers it
            // would make the count fall below 12, which the last check catches.
            if (project.exists(QStringLiteral("s%1.css").arg(i)))
                pids.insert(project.read(QStringLiteral("s%1.css").arg(i)));
        }
        return std::make_pair(run.status, pids);
    };
    const auto [warmStatus, warmPids] = build(true);
    QCOMPARE(warmStatus, 0);
    // The build runs on the same machine and so is expected to see the same number of threads as
    // this process.
    const int threads = QThread::idealThreadCount();
    // One worker for each four threads, rounded down but never below one: 16 threads allow four, 6
    // allow one and 2 still allow one. Fewer than allowed is fine, as not each build needs them
    // all.
    QVERIFY2(warmPids.size() >= 1 && warmPids.size() <= std::max(1, threads / 4),
             QByteArray::number(warmPids.size()).constData());
    // The second build overwrites the CSS files of the first. The pids of the first are already in
    // its set, so nothing is lost.
    const auto [onceStatus, oncePids] = build(false);
    QCOMPARE(onceStatus, 0);
    // Without workers each of the 12 files is compiled by its own process. This also shows that
    // the stub tells processes apart, which the first check depends on.
    QCOMPARE(oncePids.size(), files);
}

// Provides main() with a core application and no GUI, so the tests need no display. The moc output
// is included below because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestWarmTools)
#include "test_warm_tools.moc"
