// The command lines the processors build, observed through stub tools that record them.
#include "helpers/pipeline_fixture.h"

#include "model/file_record.h"
#include "model/identity.h"
#include "model/profile.h"
#include "processing/processor.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace mirevale;
using testing::PipelineFixture;
using testing::profileOf;
using testing::ScopedEnvironment;
using testing::StubResources;

namespace {

// The id sass() pairs with the sass processor when it gives a plain .css file a profile by hand.
const QString Zero = QLatin1String(model::ZeroId);

} // namespace

// Each test follows the same path: create the stub tools and a fixture project, write a source
// file, scan the project into settings, adjust one profile, run the processor, then compare the
// calls the stubs recorded and the logs the fixture kept. Profile changes come after
// scannedSettings() because they are made on the settings it returns, and before the run because
// the run builds its command line from them. Everything is local to one test function, so each
// data row starts with its own stubs and project.
class ProcessorArgumentsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test matches a slot ending in _data to the slot of the same name without the suffix, and
    // runs the latter once per row. Renaming one half of a pair breaks the link, and the QFETCH
    // calls then find no data.
    void less_data();
    void less();
    void sass_data();
    void sass();
    void stylusFeedsTheSourceFromItsFolder_data();
    void stylusFeedsTheSourceFromItsFolder();
    void newerOptions_data();
    void newerOptions();
    void coffee_data();
    void coffee();
    void jshintGetsAConfigurationOfItsOwn();
    void jshintWithoutAReportIsAnError();
    void uglifyOptionGroups_data();
    void uglifyOptionGroups();
    void jinja_data();
    void jinja();
    void warningsOnSuccessGoToTheMessageNotTheOutput();
    void failureKeepsTheOutputAndReportsBothStreams();
    void toolThatCannotStartIsAnErrorNamingIt();
};

// The options column lists only the arguments that vary, in the order the command line must have
// them: output format first, then strict imports, then line numbers.
void ProcessorArgumentsTest::less_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("imports");
    QTest::addColumn<bool>("comments");
    QTest::addColumn<bool>("mediaquery");
    QTest::addColumn<QStringList>("options");

    QTest::newRow("plain") << 0 << false << false << false << QStringList();
    QTest::newRow("compress") << 1 << false << false << false
                              << QStringList{QStringLiteral("--compress")};
    QTest::newRow("clean-css") << 2 << false << false << false
                               << QStringList{QStringLiteral("--clean-css")};
    // A format other than 1 or 2 adds no argument and is not an error, so 7 gives the same command
    // line as 0.
    QTest::newRow("unknown format") << 7 << false << false << false << QStringList();
    QTest::newRow("strict imports")
        << 0 << true << false << false << QStringList{QStringLiteral("--strict-imports")};
    QTest::newRow("comments") << 0 << false << true << false
                              << QStringList{QStringLiteral("--line-numbers=comments")};
    QTest::newRow("mediaquery") << 0 << false << false << true
                                << QStringList{QStringLiteral("--line-numbers=mediaquery")};
    // comments and mediaquery share one argument: either alone names itself, while both together
    // become the single --line-numbers=all, not two --line-numbers arguments.
    QTest::newRow("all together") << 2 << true << true << true
                                  << QStringList{QStringLiteral("--clean-css"),
                                                 QStringLiteral("--strict-imports"),
                                                 QStringLiteral("--line-numbers=all")};
}

// Compares the whole argument list, so an extra, missing or reordered argument fails the row. The
// varying options sit between the fixed start (script, --no-color) and the fixed end (include
// path, source file).
void ProcessorArgumentsTest::less()
{
    QFETCH(int, format);
    QFETCH(bool, imports);
    QFETCH(bool, comments);
    QFETCH(bool, mediaquery);
    QFETCH(QStringList, options);

    StubResources stubs;
    PipelineFixture fixture;
    QVERIFY(fixture.isValid());
    fixture.write(QStringLiteral("css/main.less"), "a { b: c }");
    auto settings = fixture.scannedSettings();
    auto profile = profileOf<model::LessProfile>(*settings);
    profile->setFormat(format);
    profile->setImports(imports);
    profile->setComments(comments);
    profile->setMediaquery(mediaquery);
    // Automatic prefixing is on unless it is switched off, and would add arguments such as
    // --autoprefix and --browsers-root that are missing from the expected list.
    profile->setValue(QStringLiteral("autoprefix"), false);

    auto file = settings->fileAtPath(QStringLiteral("css/main.less"));
    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeveritySuccess);

    const QList<StubResources::Call> calls = stubs.calls();
    // A failed QCOMPARE returns from the test function, so calls[0] below is not reached with an
    // empty list.
    QCOMPARE(calls.size(), 1);
    // The compiler is a script run by node: node is the recorded program and lessc its first
    // argument. The sass and jinja tests differ, as there the script itself is the program.
    QCOMPARE(calls[0].program, stubs.script(QStringLiteral("node/node")));
    const QStringList expected =
        QStringList{stubs.script(QStringLiteral("less/bin/lessc")), QStringLiteral("--no-color")} +
        options +
        QStringList{QStringLiteral("--include-path=") + fixture.root(),
                    fixture.path(QStringLiteral("css/main.less"))};
    QCOMPARE(calls[0].arguments, expected);
    // What the tool printed is the compiled file.
    QCOMPARE(fixture.read(QStringLiteral("css/main.css")),
             expected.join(QLatin1Char('\n')).toUtf8() + '\n');
    // The second argument narrows the logs to one processor, and exactly one entry is expected for
    // the run.
    const auto logs = fixture.logs(QStringLiteral("css/main.less"), QStringLiteral("less"));
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].message, QStringLiteral("File compiled successfully."));
}

// The tool column holds the executable expected for each source name. The suffix decides it
// without regard to case, so b.SCSS runs scss just as a.scss does, and a .css file that is given a
// sass profile runs scss as well.
void ProcessorArgumentsTest::sass_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<int>("debug");
    QTest::addColumn<QStringList>("options");

    // The encoding arguments are expected in every row, ahead of any debugging option.
    const QStringList encoding{QStringLiteral("-E"), QStringLiteral("utf-8")};
    QTest::newRow("scss") << "a.scss"
                          << "scss" << 0 << encoding;
    QTest::newRow("sass") << "a.sass"
                          << "sass" << 0 << encoding;
    QTest::newRow("upper-case SCSS") << "b.SCSS"
                                     << "scss" << 0 << encoding;
    QTest::newRow("css with a sass profile") << "plain.css"
                                             << "scss" << 0 << encoding;
    QTest::newRow("line numbers") << "a.scss"
                                  << "scss" << 1
                                  << encoding + QStringList{QStringLiteral("--line-numbers")};
    QTest::newRow("debug info") << "a.scss"
                                << "scss" << 2
                                << encoding + QStringList{QStringLiteral("--debug-info")};
}

// Runs one source through the executable its name calls for and compares the full argument list:
// style, encoding, debugging option, load path, source.
void ProcessorArgumentsTest::sass()
{
    QFETCH(QString, source);
    QFETCH(QString, tool);
    QFETCH(int, debug);
    QFETCH(QStringList, options);

    StubResources stubs;
    PipelineFixture fixture;
    fixture.write(source, "a\n  b: c");
    auto settings = fixture.scannedSettings();
    auto profile = profileOf<model::SassProfile>(*settings);
    profile->setStyle(QStringLiteral("expanded"));
    profile->setDebug(debug);
    profile->setValue(QStringLiteral("autoprefix"), false);
    // Left unset, quietDeps adds --quiet-deps, as the newer options rows show, and the exact
    // comparison below would fail.
    profile->setValue(QStringLiteral("quietDeps"), false);
    auto file = settings->fileAtPath(source);
    QVERIFY(file);
    // Only the plain.css row comes here. Its profile is assigned explicitly by processor name and
    // id, while the .scss and .sass rows use the one they have after the scan.
    if (file->fileType() == QLatin1String("css"))
        file->setProfiles({{QStringLiteral("sass"), Zero}});

    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeveritySuccess);
    const QList<StubResources::Call> calls = stubs.calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].program, stubs.script(QStringLiteral("sass/bin/") + tool));
    const QStringList expected =
        QStringList{QStringLiteral("--style=expanded")} + options +
        QStringList{QStringLiteral("--load-path=") + fixture.root(), fixture.path(source)};
    QCOMPARE(calls[0].arguments, expected);
}

// Only format 1 has an argument of its own. Format 2 gives the same command line as 0, and the
// remaining switches follow in a fixed order: compress, line numbers, firebug.
void ProcessorArgumentsTest::stylusFeedsTheSourceFromItsFolder_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("comments");
    QTest::addColumn<bool>("mediaquery");
    QTest::addColumn<QStringList>("options");

    QTest::newRow("plain") << 0 << false << false << QStringList();
    QTest::newRow("compress") << 1 << false << false << QStringList{QStringLiteral("--compress")};
    QTest::newRow("other format") << 2 << false << false << QStringList();
    QTest::newRow("everything") << 1 << true << true
                                << QStringList{QStringLiteral("--compress"),
                                               QStringLiteral("--line-numbers"),
                                               QStringLiteral("--firebug")};
}

// Stylus receives the source on standard input, with the file's own folder as working directory.
// The path therefore appears in the arguments only as a name: --filename carries the absolute path
// and --display-name the one relative to the project, here styles/site.styl.
void ProcessorArgumentsTest::stylusFeedsTheSourceFromItsFolder()
{
    QFETCH(int, format);
    QFETCH(bool, comments);
    QFETCH(bool, mediaquery);
    QFETCH(QStringList, options);

    StubResources stubs;
    PipelineFixture fixture;
    fixture.write(QStringLiteral("styles/site.styl"), "body\n  color red\n");
    auto settings = fixture.scannedSettings();
    auto profile = profileOf<model::StylusProfile>(*settings);
    profile->setFormat(format);
    profile->setComments(comments);
    profile->setMediaquery(mediaquery);
    profile->setValue(QStringLiteral("autoprefix"), false);

    auto file = settings->fileAtPath(QStringLiteral("styles/site.styl"));
    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeveritySuccess);
    const QList<StubResources::Call> calls = stubs.calls();
    QCOMPARE(calls.size(), 1);
    // Named, so that messages name the file; imports also looked for in the project folder.
    const QStringList named{QStringLiteral("--filename=") +
                                fixture.path(QStringLiteral("styles/site.styl")),
                            QStringLiteral("--display-name=styles/site.styl"),
                            QStringLiteral("--include-path=") + fixture.root()};
    QCOMPARE(calls[0].arguments,
             QStringList{stubs.script(QStringLiteral("stylus/bin/stylus"))} + options + named);
    // The bytes must arrive unchanged, final newline included.
    QCOMPARE(calls[0].standardInput, QByteArray("body\n  color red\n"));
    QCOMPARE(calls[0].workingDirectory, fixture.path(QStringLiteral("styles")));
}

// Each row lists arguments that must be there and arguments that must not, without fixing their
// order or naming the rest. Options left out of a row keep the profile's defaults, and several
// rows test just that.
void ProcessorArgumentsTest::newerOptions_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("processor");
    QTest::addColumn<QJsonObject>("options");
    QTest::addColumn<QStringList>("present"); // arguments the run has, "{root}" the project's
    QTest::addColumn<QStringList>("absent");

    // The blank plugin entry must not turn into an empty --use=. Arguments are compared whole, so
    // "--use=" in the absent list does not clash with --use=less-plugin-x in the present one.
    QTest::newRow("less math, strict units, plugins")
        << "a.less"
        << "less"
        << QJsonObject{{"autoprefix", false},
                       {"math", "always"},
                       {"strictUnits", true},
                       {"plugins", QJsonArray{"less-plugin-x", " "}}}
        << QStringList{"--math=always", "--strict-units=on", "--plugins-root={root}",
                       "--use=less-plugin-x"}
        << QStringList{"--autoprefix", "--use="};
    // With no option set, a Less run still asks for prefixes and names its output file, but passes
    // no math, unit or plugin arguments.
    QTest::newRow("less defaults: no math, prefixes from the project")
        << "a.less"
        << "less" << QJsonObject{}
        << QStringList{"--autoprefix", "--browsers-root={root}", "--output={root}/a.css"}
        << QStringList{"--math=parens-division", "--strict-units=on", "--plugins-root={root}"};
    // quietDeps is not set here, so --quiet-deps comes from the default. Each silenced deprecation
    // gets an argument of its own. Load paths are resolved against the project root: vendor/scss
    // is passed on, while ../outside, which leaves the project, is dropped.
    QTest::newRow("sass quiet dependencies, silenced deprecations, load path")
        << "a.scss"
        << "sass"
        << QJsonObject{{"autoprefix", false},
                       {"silenceDeprecations", QJsonArray{"if-function", "global-builtin"}},
                       {"loadPaths", QJsonArray{"vendor/scss", "../outside"}}}
        << QStringList{"--quiet-deps", "--silence-deprecation=if-function",
                       "--silence-deprecation=global-builtin", "--load-path={root}/vendor/scss"}
        << QStringList{"--autoprefix", "--load-path={root}/../outside"};
    // sourceMap 2 asks for a map in a separate file. The map URL is just the file name, a.css.map,
    // while --output has the full path of the stylesheet.
    QTest::newRow("sass file map with its sources")
        << "a.scss"
        << "sass"
        << QJsonObject{{"autoprefix", false},
                       {"quietDeps", false},
                       {"sourceMap", 2},
                       {"sourceMapContents", true}}
        << QStringList{"--source-map=file", "--source-map-url=a.css.map", "--output={root}/a.css",
                       "--source-map-contents"}
        << QStringList{"--quiet-deps", "--line-numbers"};
    // This row and the next differ only in the sourceMap key. While it is unset, debug 1 still
    // yields --line-numbers.
    QTest::newRow("sass debugging until a map is chosen")
        << "a.scss"
        << "sass" << QJsonObject{{"autoprefix", false}, {"debug", 1}}
        << QStringList{"--line-numbers"} << QStringList{"--source-map=inline"};
    // A stored sourceMap of 0 is not the same as no value: it counts as a choice of no map and
    // overrides debug, so neither --line-numbers nor a map argument appears.
    QTest::newRow("sass map chosen over debugging")
        << "a.scss"
        << "sass" << QJsonObject{{"autoprefix", false}, {"debug", 1}, {"sourceMap", 0}}
        << QStringList{} << QStringList{"--line-numbers", "--source-map=inline"};
    // sourceMap 1 asks for an inline map. Load paths reach Stylus as --include-path, where Sass
    // gets --load-path.
    QTest::newRow("stylus plugins, inline map")
        << "a.styl"
        << "stylus"
        << QJsonObject{{"autoprefix", false},
                       {"plugins", QJsonArray{"nib"}},
                       {"sourceMap", 1},
                       {"loadPaths", QJsonArray{"lib"}}}
        << QStringList{"--plugins-root={root}", "--use=nib", "--source-map=inline",
                       "--include-path={root}/lib"}
        << QStringList{"--source-map-contents"};
    // Both values are passed on as written, relative to the project and not joined to its root.
    QTest::newRow("jinja template folder and data")
        << "t/page.html.jinja"
        << "jinja" << QJsonObject{{"templateFolder", "t"}, {"dataFile", "data.json"}}
        << QStringList{"--template-folder=t", "--data=data.json"} << QStringList{};
}

// The newer options, each as its tool's argument; absent, today's arguments.
void ProcessorArgumentsTest::newerOptions()
{
    QFETCH(QString, source);
    QFETCH(QString, processor);
    QFETCH(QJsonObject, options);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);

    StubResources stubs;
    PipelineFixture fixture;
    fixture.write(source, "a\n  b: c");
    auto settings = fixture.scannedSettings();
    auto file = settings->fileAtPath(source);
    QVERIFY(file);
    // The processor differs from row to row, so the profile is looked up by name and its options
    // are set by key instead of through a typed class.
    const model::ProfilePtr profile = file->profileForProcessor(processor);
    QVERIFY(profile);
    // Sets only the keys the row names. Setting the others too, even to their default values,
    // would defeat the rows that depend on a key being unset, such as sourceMap.
    for (auto it = options.begin(); it != options.end(); ++it)
        profile->setValue(it.key(), it.value());

    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeveritySuccess);
    const QList<StubResources::Call> calls = stubs.calls();
    QCOMPARE(calls.size(), 1);
    const QStringList arguments = calls[0].arguments;
    // The project's root is known only once the fixture exists, so the rows write {root} and it is
    // filled in here. The argument is taken by value because replace() changes the string in
    // place.
    const auto filled = [&fixture](QString argument) {
        return argument.replace(QLatin1String("{root}"), fixture.root());
    };
    // contains() compares whole arguments and ignores their position. On failure the full command
    // line is printed, since a bare false would not show what was passed instead.
    for (const QString &argument : present)
        QVERIFY2(arguments.contains(filled(argument)), qPrintable(arguments.join(' ')));
    for (const QString &argument : absent)
        QVERIFY2(!arguments.contains(filled(argument)), qPrintable(arguments.join(' ')));
}

// --print is expected in both rows, and --bare follows it when the profile asks for it.
void ProcessorArgumentsTest::coffee_data()
{
    QTest::addColumn<bool>("bare");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("wrapped") << false << QStringList{QStringLiteral("--print")};
    QTest::newRow("bare") << true
                          << QStringList{QStringLiteral("--print"), QStringLiteral("--bare")};
}

void ProcessorArgumentsTest::coffee()
{
    QFETCH(bool, bare);
    QFETCH(QStringList, options);

    StubResources stubs;
    PipelineFixture fixture;
    fixture.write(QStringLiteral("app.coffee"), "x = 1\n");
    auto settings = fixture.scannedSettings();
    profileOf<model::CoffeeProfile>(*settings)->setBare(bare);
    auto file = settings->fileAtPath(QStringLiteral("app.coffee"));

    // Calls the CoffeeScript step directly instead of going through process(), so the result and
    // the single recorded call are those of this step.
    QCOMPARE(processing::Processor(*file, fixture.environment()).coffee(),
             processing::SeveritySuccess);
    const QList<StubResources::Call> calls = stubs.calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].arguments,
             QStringList{stubs.script(QStringLiteral("coffee-script/bin/coffee"))} + options +
                 QStringList{fixture.path(QStringLiteral("app.coffee"))});
}

// JSHint is given a configuration file written for this run alone. The test checks its place among
// the arguments, its name and folder, its contents, and that it is gone afterwards.
void ProcessorArgumentsTest::jshintGetsAConfigurationOfItsOwn()
{
    StubResources stubs;
    PipelineFixture fixture;
    fixture.write(QStringLiteral("js/app.js"), "var a = 1;\n");
    auto settings = fixture.scannedSettings();
    // The indent option is only ticked in the profile. Its value comes from this project setting,
    // which is why the written configuration has indent 4 and not true.
    settings->setJavascriptIndentation(4);
    auto profile = profileOf<model::JshintProfile>(*settings);
    profile->setOptions({QStringLiteral("indent"), QStringLiteral("curly")});
    // Globals are a comma-separated list in which a leading + marks a name the code may assign to.
    // "$, +app" becomes {"$": false, "app": true}, with the space and the + removed.
    profile->setGlobals(QStringLiteral("$, +app"));
    auto file = settings->fileAtPath(QStringLiteral("js/app.js"));

    QCOMPARE(processing::Processor(*file, fixture.environment()).jshint(),
             processing::SeveritySuccess);
    const QList<StubResources::Call> calls = stubs.calls();
    QCOMPARE(calls.size(), 1);
    const QStringList arguments = calls[0].arguments;
    // The size is checked first because the arguments are then read by index, up to arguments[3].
    QCOMPARE(arguments.size(), 4);
    QCOMPARE(arguments[0], stubs.script(QStringLiteral("jshint/bin/jshint")));
    QCOMPARE(arguments[1], fixture.path(QStringLiteral("js/app.js")));
    QCOMPARE(arguments[3],
             QStringLiteral("--reporter=") + stubs.script(QStringLiteral("jshintreporter.js")));

    QVERIFY(arguments[2].startsWith(QStringLiteral("--config=")));
    // "--config=" is 9 characters long, so mid(9) leaves the path alone.
    const QFileInfo configuration(arguments[2].mid(9));
    QCOMPARE(configuration.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    // The file name carries the project's uuid, followed by a dash and a further part that is not
    // checked here.
    QVERIFY2(configuration.fileName().startsWith(QStringLiteral("jshint-") +
                                                 fixture.handle().uuid() + QLatin1Char('-')),
             qPrintable(configuration.fileName()));
    QVERIFY(configuration.fileName().endsWith(QStringLiteral(".json")));
    QVERIFY2(!configuration.exists(), "the run's configuration is removed after the run");

    // The file no longer exists at this point, so its contents come from what the stub recorded
    // while it ran.
    const QJsonObject written = QJsonDocument::fromJson(calls[0].configuration).object();
    // The parentheses around the expected object are needed: the preprocessor does not treat
    // braces as grouping, and would split the macro's arguments at the commas inside. esversion 11
    // is expected although this test does not set it.
    QCOMPARE(
        written,
        (QJsonObject{{QStringLiteral("indent"), 4},
                     {QStringLiteral("curly"), true},
                     {QStringLiteral("esversion"), 11},
                     {QStringLiteral("globals"),
                      QJsonObject{{QStringLiteral("$"), false}, {QStringLiteral("app"), true}}}}));
    const auto logs = fixture.logs(QStringLiteral("js/app.js"), QStringLiteral("jshint"));
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].message, QStringLiteral("No issues found."));
    QCOMPARE(logs[0].severity, 0);
}

// Output that is not a report must not pass for a file without issues. The result is an error, and
// the message quotes the tool's text on its second line so that the cause can be read in the log.
void ProcessorArgumentsTest::jshintWithoutAReportIsAnError()
{
    StubResources stubs;
    // The stub takes its output from this variable, so it is set before the run and stays in scope
    // until the test ends.
    ScopedEnvironment report("MIREVALE_STUB_REPORT", QByteArray("ERROR: Can't find config file"));
    PipelineFixture fixture;
    fixture.write(QStringLiteral("app.js"), "var a = 1;\n");
    auto settings = fixture.scannedSettings();
    auto file = settings->fileAtPath(QStringLiteral("app.js"));

    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeverityError);
    const auto logs = fixture.logs(QStringLiteral("app.js"));
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].processor, QStringLiteral("jshint"));
    QCOMPARE(logs[0].message,
             QStringLiteral("JSHint gave no report.\nERROR: Can't find config file"));
}

// Ticked names fall into groups: a switch such as --beautify, followed by one argument that joins
// its sub-options with commas. Unticked sub-options are written out as false, not left out, and a
// sub-option whose switch is unticked is ignored.
void ProcessorArgumentsTest::uglifyOptionGroups_data()
{
    QTest::addColumn<QStringList>("ticked");
    QTest::addColumn<QStringList>("options");

    // beautify without dashes is a sub-option of --beautify. That switch is not ticked, so the
    // entry leaves no trace in the expected arguments.
    QTest::newRow("the default profile")
        << QStringList{QStringLiteral("--mangle"), QStringLiteral("--compress"),
                       QStringLiteral("beautify")}
        << QStringList{QStringLiteral("--mangle"), QStringLiteral("toplevel=false"),
                       QStringLiteral("--compress"),
                       QStringLiteral("sequences=false,dead_code=false")};
    // indent-level is a number, not a tick, and takes its 2 from the project's JavaScript
    // indentation.
    QTest::newRow("beautify with its sub-options unticked")
        << QStringList{QStringLiteral("--beautify")}
        << QStringList{QStringLiteral("--beautify"),
                       QStringLiteral("beautify=false,comments=false,indent-level=2")};
    // The order of the ticks does not matter: --ie8 is ticked first but comes last, after the
    // group. It has no sub-options and so no second argument. toplevel belongs to --mangle, which
    // is not ticked, and is dropped.
    QTest::newRow("ticked sub-options and a bare switch")
        << QStringList{QStringLiteral("--ie8"), QStringLiteral("comments"),
                       QStringLiteral("--beautify"), QStringLiteral("toplevel")}
        << QStringList{QStringLiteral("--beautify"),
                       QStringLiteral("beautify=false,comments=true,indent-level=2"),
                       QStringLiteral("--ie8")};
    QTest::newRow("nothing ticked") << QStringList() << QStringList();
}

void ProcessorArgumentsTest::uglifyOptionGroups()
{
    QFETCH(QStringList, ticked);
    QFETCH(QStringList, options);

    StubResources stubs;
    PipelineFixture fixture;
    fixture.write(QStringLiteral("app.js"), "var a = 1;\n");
    auto settings = fixture.scannedSettings();
    settings->setJavascriptIndentation(2);
    profileOf<model::UglifyProfile>(*settings)->setOptions(ticked);
    auto file = settings->fileAtPath(QStringLiteral("app.js"));

    QCOMPARE(processing::Processor(*file, fixture.environment()).uglifyjs(),
             processing::SeveritySuccess);
    const QList<StubResources::Call> calls = stubs.calls();
    QCOMPARE(calls.size(), 1);
    // The source file comes before the options here, unlike in the Less, Sass and CoffeeScript
    // command lines, where it comes last.
    const QStringList expected = QStringList{stubs.script(QStringLiteral("uglify-js/bin/uglifyjs")),
                                             fixture.path(QStringLiteral("app.js"))} +
                                 options;
    QCOMPARE(calls[0].arguments, expected);
    const auto logs = fixture.logs(QStringLiteral("app.js"), QStringLiteral("uglify"));
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].message, QStringLiteral("File minified successfully to app.out.js"));
    // No argument names the output file, so its presence is checked on disk.
    QVERIFY(fixture.exists(QStringLiteral("app.out.js")));
}

// The last row has a file name that starts with two dashes and would read as an option if it were
// passed without a separator.
void ProcessorArgumentsTest::jinja_data()
{
    QTest::addColumn<bool>("autoescape");
    QTest::addColumn<QString>("source");
    QTest::newRow("root, no autoescape") << false << "index.jinja";
    QTest::newRow("sub-folder, autoescape") << true << "pages/about.html.jinja";
    QTest::newRow("named like an option") << false << "--help.html.jinja";
}

// The script receives the project root and the template's path within it as two separate
// arguments, not one joined path. Options must come before the separator, so --autoescape is
// placed ahead of it.
void ProcessorArgumentsTest::jinja()
{
    QFETCH(bool, autoescape);
    QFETCH(QString, source);

    StubResources stubs;
    PipelineFixture fixture;
    fixture.write(source, "{{ 1 }}");
    auto settings = fixture.scannedSettings();
    profileOf<model::JinjaProfile>(*settings)->setAutoescape(autoescape);
    auto file = settings->fileAtPath(source);

    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeveritySuccess);
    const QList<StubResources::Call> calls = stubs.calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].program, stubs.script(QStringLiteral("jinja/jinja.py")));
    // The paths come after "--", so that no template name is taken for an option.
    QStringList expected;
    if (autoescape)
        expected << QStringLiteral("--autoescape");
    expected << QStringLiteral("--") << fixture.root() << source;
    QCOMPARE(calls[0].arguments, expected);
    const auto logs = fixture.logs(source, QStringLiteral("jinja"));
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].message, QStringLiteral("Template compiled successfully."));
}

// A tool may write to standard error and still succeed. The text is then added to the log message
// on a line of its own, and must not end up in the compiled stylesheet.
void ProcessorArgumentsTest::warningsOnSuccessGoToTheMessageNotTheOutput()
{
    StubResources stubs;
    ScopedEnvironment warning("MIREVALE_STUB_STDERR", QByteArray("Deprecation: slash division"));
    PipelineFixture fixture;
    fixture.write(QStringLiteral("main.less"), "a { b: c }");
    auto settings = fixture.scannedSettings();
    profileOf<model::LessProfile>(*settings)->setFormat(0);
    auto file = settings->fileAtPath(QStringLiteral("main.less"));

    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeveritySuccess);
    QVERIFY(!fixture.read(QStringLiteral("main.css")).contains("Deprecation"));
    const auto logs = fixture.logs(QStringLiteral("main.less"));
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].message,
             QStringLiteral("File compiled successfully.\nDeprecation: slash division"));
}

// When the tool exits with an error, the previous output file stays as it was, although the tool
// also wrote to standard output. That text goes into the message instead, ahead of what came from
// standard error.
void ProcessorArgumentsTest::failureKeepsTheOutputAndReportsBothStreams()
{
    StubResources stubs;
    ScopedEnvironment failure("MIREVALE_STUB_EXIT", QByteArray("1"));
    ScopedEnvironment text("MIREVALE_STUB_STDERR", QByteArray("boom\n"));
    PipelineFixture fixture;
    fixture.write(QStringLiteral("main.less"), "a { b: c }");
    // Output from an earlier run, there to show whether a failed run overwrites it.
    fixture.write(QStringLiteral("main.css"), "old");
    auto settings = fixture.scannedSettings();
    // Without prefixing the command line is down to the four arguments spelled out in the expected
    // message, which the stub prints one per line.
    profileOf<model::LessProfile>(*settings)->setValue(QStringLiteral("autoprefix"), false);
    profileOf<model::LessProfile>(*settings)->setFormat(0);
    auto file = settings->fileAtPath(QStringLiteral("main.less"));

    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeverityError);
    QCOMPARE(fixture.read(QStringLiteral("main.css")), QByteArray("old"));
    const auto logs = fixture.logs(QStringLiteral("main.less"));
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].severity, 2);
    // The whole message is compared: the four printed arguments, then "boom". The newline the
    // stub's error text ends with is not part of it.
    QCOMPARE(
        logs[0].message,
        QStringList({stubs.script(QStringLiteral("less/bin/lessc")), QStringLiteral("--no-color"),
                     QStringLiteral("--include-path=") + fixture.root(),
                     fixture.path(QStringLiteral("main.less")), QStringLiteral("boom")})
            .join(QLatin1Char('\n')));
}

// Covers two ways a tool can be missing. jinja.py is itself the program to start, while lessc is a
// script handed to node, whose own stub is left in place. In both cases the log must give the full
// path of the missing script, so for Less it is not enough to name node.
void ProcessorArgumentsTest::toolThatCannotStartIsAnErrorNamingIt()
{
    StubResources stubs;
    // The removal is verified because the test would prove nothing about a missing tool if the
    // script were still there.
    QVERIFY(QFile::remove(stubs.script(QStringLiteral("jinja/jinja.py"))));
    QVERIFY(QFile::remove(stubs.script(QStringLiteral("less/bin/lessc"))));
    PipelineFixture fixture;
    fixture.write(QStringLiteral("index.jinja"), "x");
    fixture.write(QStringLiteral("main.less"), "a { b: c }");
    auto settings = fixture.scannedSettings();

    for (const QString &source : {QStringLiteral("index.jinja"), QStringLiteral("main.less")}) {
        auto file = settings->fileAtPath(source);
        QCOMPARE(processing::process(*file, fixture.environment()), processing::SeverityError);
        const auto logs = fixture.logs(source);
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs[0].severity, 2);
        const QString tool = source.endsWith(QStringLiteral(".less"))
                                 ? QStringLiteral("less/bin/lessc")
                                 : QStringLiteral("jinja/jinja.py");
        QVERIFY2(logs[0].message.contains(stubs.script(tool)), qPrintable(logs[0].message));
    }
    // The output name is the source name without .jinja, so index.jinja would have produced index.
    // Neither failed run may leave an output file behind.
    QVERIFY(!fixture.exists(QStringLiteral("index")));
    QVERIFY(!fixture.exists(QStringLiteral("main.css")));
}

// Runs the tests with a QCoreApplication, so no display is needed. The class is declared in this
// source file and uses Q_OBJECT, so its generated moc code has to be included here, after the
// declaration.
QTEST_GUILESS_MAIN(ProcessorArgumentsTest)
#include "test_processor_arguments.moc"
