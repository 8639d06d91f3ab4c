/*
 * Runs the bundled command-line tools on small sources and pins down the output, exit codes and
 * error texts that callers build on. A typical test writes its sources into a ProjectFolder, takes
 * the tool's location from ToolPaths and starts it through ToolRunner, by way of node for scripts
 * or directly for executables. The minifier and JSHint tests also read the option lists shipped as
 * JSON, so a list and its tool are checked against each other. Failed checks mostly print the
 * whole run through describe().
 */
#include "helpers/tool_fixture.h"
#include "model/processor_registry.h"
#include "processing/tools/temporary_run_file.h"
#include "processing/tools/tool_paths.h"
#include "processing/tools/tool_runner.h"
#include "support/files.h"
#include "support/project_folder.h"
#include "support/stub_tools.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace mirevale::tools;
using mirevale::testing::copyTree;
using mirevale::testing::ProjectFolder;
using mirevale::testing::StubResources;
using test::text;

namespace {

// For tools that are scripts: node is the program and the script its first concern, so the script
// needs no executable bit. That is why everyToolIsInPlace marks these tools as not direct.
ToolResult runNode(const QString &script, const QStringList &arguments)
{
    return ToolRunner::run(ToolRunner::nodeRequest(script, arguments));
}

// For tools that are executables themselves: sass, scss and jinja. Only program and arguments are
// set, so input and working directory keep the defaults of ToolRequest.
ToolResult runDirect(const QString &program, const QStringList &arguments)
{
    ToolRequest request;
    request.program = program;
    request.arguments = arguments;
    return ToolRunner::run(request);
}

// A file that cannot be opened, or whose JSON is not an array, gives an empty array. A caller that
// depends on having rows has to check for that, as jshintOptionListIsUnderstood does.
QJsonArray readArray(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

// The option groups a profile's ticked names give, walked over uglify.json the way the
// minifier's caller does, so that the list and the tool are checked together.
QStringList uglifyGroups(const QSet<QString> &ticked, int indentation)
{
    // The list is flat: a row whose name starts with -- opens a group, and the rows after it are
    // that group's sub-options until the next such row. The variables hold the group being
    // collected.
    QStringList arguments;
    QString group;
    QStringList values;
    bool open = false;
    // Writes out the collected group, if its switch was ticked, and marks it as done. It runs
    // whenever a new group begins and once more after the loop.
    const auto close = [&] {
        if (!open)
            return;
        // The indentation is not a row of the list, so it is added here, after the sub-options. It
        // therefore ends the value, as in --beautify followed by beautify=true,...,indent-level=4,
        // which minifiers() checks.
        if (group == QLatin1String("--beautify"))
            values << QStringLiteral("indent-level=%1").arg(indentation);
        arguments << group;
        // A switch without sub-options stands alone. Joining an empty list would pass an empty
        // string as a further argument.
        if (!values.isEmpty())
            arguments << values.join(QLatin1Char(','));
        open = false;
    };
    for (const QJsonValue &row : readArray(ToolPaths::uglifyOptions())) {
        const QString opt = row.toObject().value(QLatin1String("opt")).toString();
        if (opt.startsWith(QLatin1String("--"))) {
            close();
            group = opt;
            values.clear();
            // Sub-options count only while their own group's switch is ticked. A ticked beautify
            // without --beautify has no effect, which the default profile in minifiers_data relies
            // on.
            open = ticked.contains(opt);
        } else if (open) {
            // Inside an open group each sub-option is written out, as true when ticked and false
            // when not, so that the tool's own defaults do not decide about a box left unticked.
            values << opt + (ticked.contains(opt) ? QStringLiteral("=true")
                                                  : QStringLiteral("=false"));
        }
    }
    // No further switch row follows the last group, so it has to be closed here or it would be
    // lost.
    close();
    return arguments;
}

const QByteArray lessSource = "@color: red;\n"
                              ".a { color: @color; }\n"
                              "@media print { .a { color: black; } }\n";

const QByteArray stylusSource = "@import \"_vars\"\n"
                                ".a\n"
                                "  color c\n";

} // namespace

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once for each
// row. The test bodies create their own folders, so no row sees the files of another.
class TestToolSet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyToolIsInPlace_data();
    void everyToolIsInPlace();

    void lessc_data();
    void lessc();
    void lesscFailure();

    void sass_data();
    void sass();
    void sassDebugEmbedsSourceMap_data();
    void sassDebugEmbedsSourceMap();
    void sassFailure();

    void stylus_data();
    void stylus();
    void stylusFindsImportsOnlyFromSourceFolder();
    void stylusFailure();

    void jshintReporter();
    void jshintOptionListIsUnderstood();

    void minifiers_data();
    void minifiers();
    void minifierFailureCauseOnFirstLine_data();
    void minifierFailureCauseOnFirstLine();
    void terserTakesTheUglifyOptionsOfTheList();

    void eslint_data();
    void eslint();
    void eslintProjectConfiguration();
    void eslintUsage();

    void esbuild_data();
    void esbuild();
    void esbuildSyntaxErrorNamesFileLineAndColumn();
    void esbuildWithoutItsPlatformPackageSaysHowToInstallIt();

    void coffee_data();
    void coffee();

    void jinja_data();
    void jinja();
    void jinjaFailure();
};

void TestToolSet::everyToolIsInPlace_data()
{
    QTest::addColumn<QString>("path");
    // True for programs started without node in front, which also need the executable bit. Option
    // lists and node scripts only have to exist.
    QTest::addColumn<bool>("direct");
    QTest::newRow("node") << ToolPaths::node() << true;
    QTest::newRow("lessc") << ToolPaths::lessc() << false;
    QTest::newRow("sass") << ToolPaths::sass() << true;
    QTest::newRow("scss") << ToolPaths::scss() << true;
    QTest::newRow("stylus") << ToolPaths::stylus() << false;
    QTest::newRow("jshint") << ToolPaths::jshint() << false;
    QTest::newRow("jshintreporter") << ToolPaths::jshintReporter() << false;
    QTest::newRow("uglifyjs") << ToolPaths::uglifyjs() << false;
    QTest::newRow("terser") << ToolPaths::terser() << false;
    QTest::newRow("eslint") << ToolPaths::eslint() << false;
    QTest::newRow("esbuild") << ToolPaths::esbuild() << false;
    QTest::newRow("coffee") << ToolPaths::coffee() << false;
    QTest::newRow("jinja") << ToolPaths::jinja() << true;
    QTest::newRow("uglify.json") << ToolPaths::uglifyOptions() << false;
    QTest::newRow("jshint.json") << ToolPaths::jshintOptions() << false;
    // Every adapter and option list the registry names.
    for (const mirevale::model::ProcessorKind &kind : mirevale::model::processorKinds()) {
        // A processor kind may have no tool or no catalogue. An empty name would turn the path
        // into the folder itself and fail the check for a regular file, so such kinds add no row.
        if (!kind.tool.isEmpty())
            QTest::addRow("registry %s", qPrintable(kind.id))
                << ToolPaths::scriptsFolder() + QLatin1Char('/') + kind.tool << false;
        if (!kind.catalogue.isEmpty())
            QTest::addRow("registry %s catalogue", qPrintable(kind.id))
                << ToolPaths::resourceFolder() + QLatin1Char('/') + kind.catalogue << false;
    }
}

void TestToolSet::everyToolIsInPlace()
{
    QFETCH(QString, path);
    QFETCH(bool, direct);
    const QFileInfo info(path); // follows links into node_modules, so it checks the install
    // isFile is false for a missing path and for a dangling link alike, so a tool whose package
    // was not installed fails here with its path, before the other tests fail in less obvious
    // ways.
    QVERIFY2(info.isFile(), qPrintable(path));
    if (direct)
        QVERIFY2(info.isExecutable(), qPrintable(path));
}

void TestToolSet::lessc_data()
{
    // The compiled text has to contain each piece in present and no piece in absent, so that an
    // option is checked for what it adds and for what it must leave out.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    QTest::newRow("no option") << QStringList{}
                               << QStringList{QStringLiteral(".a {\n  color: red;\n}")}
                               << QStringList{QStringLiteral("/* line")};
    // The compiler regards --compress as deprecated and says so. The word must not turn up in the
    // stylesheet, where it would corrupt the result.
    QTest::newRow("compress") << QStringList{QStringLiteral("--compress")}
                              << QStringList{QStringLiteral(
                                     ".a{color:red}@media print{.a{color:black}}")}
                              << QStringList{QStringLiteral("deprecated")};
    // clean-css goes further than --compress: it also shortens colour names.
    QTest::newRow("clean-css") << QStringList{QStringLiteral("--clean-css")}
                               << QStringList{QStringLiteral(
                                      ".a{color:red}@media print{.a{color:#000}}")}
                               << QStringList{};
    QTest::newRow("strict imports") << QStringList{QStringLiteral("--strict-imports")}
                                    << QStringList{QStringLiteral(".a {")} << QStringList{};
    // The value all combines the two forms that the next rows ask for singly: a comment with the
    // line, and a media query carrying debug information.
    QTest::newRow("line numbers all")
        << QStringList{QStringLiteral("--line-numbers=all")}
        << QStringList{QStringLiteral("/* line 2, "), QStringLiteral("@media -sass-debug-info")}
        << QStringList{QStringLiteral("Warning")};
    QTest::newRow("line numbers comments") << QStringList{QStringLiteral("--line-numbers=comments")}
                                           << QStringList{QStringLiteral("/* line 2, ")}
                                           << QStringList{QStringLiteral("-sass-debug-info")};
    QTest::newRow("line numbers mediaquery")
        << QStringList{QStringLiteral("--line-numbers=mediaquery")}
        << QStringList{QStringLiteral("@media -sass-debug-info")}
        << QStringList{QStringLiteral("/* line")};
}

void TestToolSet::lessc()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    ProjectFolder folder;
    const QString source = folder.write(QStringLiteral("css/main.less"), lessSource);

    // Colour is turned off so that messages hold no terminal escape codes. The options come before
    // the source path.
    const ToolResult result =
        runNode(ToolPaths::lessc(),
                QStringList{QStringLiteral("--no-color")} + options + QStringList{source});
    QVERIFY2(result.succeeded(), test::describe(result).constData());
    const QString css = text(result.standardOutput);
    for (const QString &piece : present)
        QVERIFY2(css.contains(piece), qPrintable(css));
    // Deprecation notices belong on standard error, never in the compiled file.
    for (const QString &piece : absent)
        QVERIFY2(!css.contains(piece), qPrintable(css));
    // A clean compile prints nothing else, so its log message stays the plain success text.
    QCOMPARE(text(result.standardError), QString());
}

// started and exitCode are checked separately: a tool that could not be launched would also count
// as not succeeded, but would say nothing about how the compiler reports an undefined variable.
void TestToolSet::lesscFailure()
{
    ProjectFolder folder;
    const QString source = folder.write(QStringLiteral("bad.less"), ".a { color: @missing; }\n");
    const ToolResult result = runNode(ToolPaths::lessc(), {QStringLiteral("--no-color"), source});
    QVERIFY(result.started);
    QVERIFY(result.exitCode != 0);
    QVERIFY2(text(result.combinedOutput()).contains(QStringLiteral("@missing is undefined")),
             test::describe(result).constData());
}

void TestToolSet::sass_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("expected");

    // The import names vars and the file on disk is _vars.scss, so compiling it also exercises the
    // lookup of partials. Only that file defines the variable $c.
    const QByteArray scss = "@import \"vars\";\n.a { .b { color: $c; } }\n";
    const QString expanded = QStringLiteral(".a .b {\n  color: blue;\n}");
    QTest::newRow("scss expanded") << "scss"
                                   << "main.scss" << scss << "expanded" << expanded;
    QTest::newRow("scss compressed") << "scss"
                                     << "main.scss" << scss << "compressed"
                                     << ".a .b{color:blue}";
    // Styles of the older compiler have no counterpart any more and come out expanded.
    QTest::newRow("scss nested") << "scss"
                                 << "main.scss" << scss << "nested" << expanded;
    QTest::newRow("scss compact") << "scss"
                                  << "main.scss" << scss << "compact" << expanded;
    // A stylesheet with a Sass profile is compiled as SCSS, Sass features and all.
    QTest::newRow("css as scss") << "scss"
                                 << "main.css" << scss << "expanded" << expanded;
    // Same result from the indented syntax, which has no braces, semicolons or quotes around the
    // import. The partial it loads is still written as SCSS.
    QTest::newRow("indented syntax")
        << "sass"
        << "main.sass" << QByteArray("@import vars\n.a\n  .b\n    color: $c\n") << "expanded"
        << expanded;
    QTest::newRow("indented compressed")
        << "sass"
        << "main.sass" << QByteArray(".a\n  margin: 0\n") << "compressed"
        << ".a{margin:0}";
}

void TestToolSet::sass()
{
    QFETCH(QString, tool);
    QFETCH(QString, file);
    QFETCH(QByteArray, source);
    QFETCH(QString, style);
    QFETCH(QString, expected);
    ProjectFolder folder;
    // The partial lies in the folder of the source and no load path is given, so imports have to
    // be resolved relative to the importing file.
    folder.write(QStringLiteral("css/_vars.scss"), "$c: blue;\n");
    const QString path = folder.write(QStringLiteral("css/") + file, source);

    // The executable has to fit the syntax: sass reads the indented form and scss the one with
    // braces. The encoding is passed as two arguments, -E and its value.
    const ToolResult result = runDirect(
        tool == QLatin1String("sass") ? ToolPaths::sass() : ToolPaths::scss(),
        {QStringLiteral("--style=") + style, QStringLiteral("-E"), QStringLiteral("utf-8"), path});
    QVERIFY2(result.succeeded(), test::describe(result).constData());
    // The whole output is compared, apart from outer white space. Any extra line in the
    // stylesheet, such as a notice or a source map comment, would therefore fail the row.
    QCOMPARE(text(result.standardOutput).trimmed(), expected);
}

void TestToolSet::sassDebugEmbedsSourceMap_data()
{
    // Two different flags with one expected effect: both must lead to a source map embedded in the
    // output.
    QTest::addColumn<QString>("flag");
    QTest::newRow("line numbers") << QStringLiteral("--line-numbers");
    QTest::newRow("debug info") << QStringLiteral("--debug-info");
}

void TestToolSet::sassDebugEmbedsSourceMap()
{
    QFETCH(QString, flag);
    ProjectFolder folder;
    const QString path = folder.write(QStringLiteral("main.scss"), ".a { .b { margin: 0; } }\n");
    const ToolResult result =
        runDirect(ToolPaths::scss(), {QStringLiteral("--style=expanded"), flag, path});
    QVERIFY2(result.succeeded(), test::describe(result).constData());

    const QString css = text(result.standardOutput);
    // The rule comes first and unchanged, so the map may only be added after it.
    QVERIFY2(css.startsWith(QStringLiteral(".a .b {\n  margin: 0;\n}")), qPrintable(css));
    // The map has to be inline as a data URL, since only standard output is collected. The group
    // captures the base64 text alone, without the prefix.
    const QRegularExpression embedded(QStringLiteral(
        "sourceMappingURL=data:application/json;charset=utf-8;base64,([A-Za-z0-9+/=]+)"));
    const QRegularExpressionMatch match = embedded.match(css);
    QVERIFY2(match.hasMatch(), qPrintable(css));
    const QJsonObject map =
        QJsonDocument::fromJson(QByteArray::fromBase64(match.captured(1).toLatin1())).object();
    // Only the end of the source's name is compared, because the part before it depends on where
    // the test folder lies.
    QVERIFY2(map.value(QLatin1String("sources"))
                 .toArray()
                 .first()
                 .toString()
                 .endsWith(QStringLiteral("/main.scss")),
             qPrintable(css));
}

void TestToolSet::sassFailure()
{
    ProjectFolder folder;
    const QString path = folder.write(QStringLiteral("broken.scss"), ".a { color: $nope; }\n");
    const ToolResult result =
        runDirect(ToolPaths::scss(), {QStringLiteral("--style=expanded"), QStringLiteral("-E"),
                                      QStringLiteral("utf-8"), path});
    QVERIFY(result.started);
    QVERIFY(result.exitCode != 0);
    // On failure nothing may be on standard output, so a caller cannot mistake a partial
    // stylesheet or an error text for a result.
    QVERIFY(result.standardOutput.isEmpty());
    const QString message = text(result.combinedOutput());
    QVERIFY2(message.startsWith(QStringLiteral("Error: Undefined variable.")), qPrintable(message));
    // Line and column count from 1: in .a { color: $nope; } the dollar sign is the 13th character.
    QVERIFY2(message.contains(QStringLiteral("broken.scss 1:13")), qPrintable(message));
}

void TestToolSet::stylus_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("present");
    // Stylus writes the named colour red as #f00, so that is what the rows expect, even without
    // compression.
    QTest::newRow("no option") << QStringList{} << QStringLiteral(".a {\n  color: #f00;\n}");
    QTest::newRow("compress") << QStringList{QStringLiteral("--compress")}
                              << QStringLiteral(".a{color:#f00}");
    // The source arrives on standard input, so the line comment has no file to name and says
    // stdin.
    QTest::newRow("line numbers") << QStringList{QStringLiteral("--line-numbers")}
                                  << QStringLiteral("/* line 2 : stdin */");
    QTest::newRow("firebug") << QStringList{QStringLiteral("--firebug")}
                             << QStringLiteral("@media -stylus-debug-info");
}

void TestToolSet::stylus()
{
    QFETCH(QStringList, options);
    QFETCH(QString, present);
    ProjectFolder folder;
    folder.write(QStringLiteral("styles/_vars.styl"), "c = red\n");
    folder.write(QStringLiteral("styles/main.styl"), stylusSource);

    ToolRequest request = ToolRunner::nodeRequest(ToolPaths::stylus(), options);
    // The text is sent on standard input even though main.styl is on disk. Input has no folder of
    // its own, so the working directory decides where the import is looked for.
    request.standardInput = stylusSource;
    request.workingDirectory = folder.path(QStringLiteral("styles"));
    const ToolResult result = ToolRunner::run(request);
    QVERIFY2(result.succeeded(), test::describe(result).constData());
    QVERIFY2(text(result.standardOutput).contains(present), test::describe(result).constData());
}

// The counterpart of stylus(): same source and same partial, but started one folder higher. If
// this run passed, the tool would be searching somewhere else than the folder it was given.
void TestToolSet::stylusFindsImportsOnlyFromSourceFolder()
{
    ProjectFolder folder;
    folder.write(QStringLiteral("styles/_vars.styl"), "c = red\n");
    ToolRequest request = ToolRunner::nodeRequest(ToolPaths::stylus(), {});
    request.standardInput = stylusSource;
    request.workingDirectory = folder.root(); // one level above the partial
    const ToolResult result = ToolRunner::run(request);
    QVERIFY(result.started);
    QVERIFY(result.exitCode != 0);
    QVERIFY2(text(result.standardError)
                 .contains(QStringLiteral("failed to locate @import file _vars.styl")),
             test::describe(result).constData());
}

void TestToolSet::stylusFailure()
{
    ToolRequest request = ToolRunner::nodeRequest(ToolPaths::stylus(), {});
    request.standardInput = QByteArray(".a\n  color: nope(\n");
    const ToolResult result = ToolRunner::run(request);
    QVERIFY(result.started);
    QVERIFY(result.exitCode != 0);
    const QString message = text(result.combinedOutput());
    QVERIFY2(message.startsWith(QStringLiteral("stdin:3:1")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("expected \")\"")), qPrintable(message));
    QVERIFY2(!message.contains(QStringLiteral("    at ")), qPrintable(message)); // no stack trace
}

void TestToolSet::jshintReporter()
{
    ProjectFolder folder;
    // The two sources differ only in == against ===, so the single issue in the first can come
    // from nothing but the eqeqeq option in the configuration.
    const QString warned =
        folder.write(QStringLiteral("warned.js"), "var a = 1;\nif (a == 2) { a = 3; }\n");
    const QString clean =
        folder.write(QStringLiteral("clean.js"), "var a = 1;\nif (a === 2) { a = 3; }\n");
    // The configuration has to stay on disk for both runs, so the object is kept in the test's
    // scope and not inside the lambda.
    TemporaryRunFile config(QStringLiteral("jshint-test-"), QStringLiteral(".json"));
    QVERIFY(config.write("{\"eqeqeq\":true,\"globals\":{}}"));

    const auto lint = [&](const QString &path) {
        return runNode(ToolPaths::jshint(),
                       {path, QStringLiteral("--config=") + config.path(),
                        QStringLiteral("--reporter=") + ToolPaths::jshintReporter()});
    };

    const ToolResult one = lint(warned);
    // Only the start is checked, not succeeded(), because JSHint exits with a non-zero code when
    // it has found issues. The report on standard output is what decides.
    QVERIFY2(one.started, qPrintable(one.message));
    QJsonParseError error;
    const QJsonArray issues = QJsonDocument::fromJson(one.standardOutput, &error).array();
    // A failed parse would yield an empty array. Checking the error first makes the failure show
    // the raw output and not merely a wrong count.
    QVERIFY2(error.error == QJsonParseError::NoError, test::describe(one).constData());
    QCOMPARE(issues.size(), 1);
    const QJsonObject issue = issues.first().toObject().value(QLatin1String("error")).toObject();
    QCOMPARE(issue.value(QLatin1String("reason")).toString(),
             QStringLiteral("Expected '===' and instead saw '=='."));
    QCOMPARE(issue.value(QLatin1String("line")).toInt(), 2);
    // Counting from 1, the == of if (a == 2) takes up columns 7 and 8, so the column reported is
    // the one just after the operator.
    QCOMPARE(issue.value(QLatin1String("character")).toInt(), 9);
    QCOMPARE(issue.value(QLatin1String("evidence")).toString(),
             QStringLiteral("if (a == 2) { a = 3; }"));
    QCOMPARE(issue.value(QLatin1String("code")).toString(), QStringLiteral("W116"));

    const ToolResult none = lint(clean);
    QVERIFY2(none.started, qPrintable(none.message));
    // A file without issues still gives a report, an empty array and not empty output, so it can
    // be told from a run that printed nothing.
    QCOMPARE(none.standardOutput.trimmed(), QByteArray("[]"));
}

void TestToolSet::jshintOptionListIsUnderstood()
{
    // Every option of the list switched on at once, as a profile may tick them: JSHint must
    // know each name (an unknown one is reported as a "Bad option" error).
    const QJsonArray rows = readArray(ToolPaths::jshintOptions());
    QVERIFY(!rows.isEmpty());
    // The list begins with a category row. Such rows are headings without an option name, which is
    // why the loop skips them.
    QVERIFY(rows.first().toObject().contains(QLatin1String("category")));
    QJsonObject config;
    QSet<QString> names;
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        if (row.contains(QLatin1String("category")))
            continue;
        const QString opt = row.value(QLatin1String("opt")).toString();
        // Each option row needs a name, which becomes the key in the configuration, and a help
        // text. A row lacking either is printed whole.
        QVERIFY2(!opt.isEmpty() && !row.value(QLatin1String("help")).toString().isEmpty(),
                 qPrintable(QJsonDocument(row).toJson()));
        names.insert(opt);
        // indent takes a number of columns; the other options are switched on with true.
        config.insert(opt, opt == QLatin1String("indent") ? QJsonValue(4) : QJsonValue(true));
    }
    // These names have to stay in the list. Removing or renaming one there fails the test and
    // prints the name.
    for (const char *ticked : {"undef", "unused", "bitwise", "curly", "eqeqeq", "latedef", "newcap",
                               "noarg", "nonew", "trailing", "browser", "jquery"})
        QVERIFY2(names.contains(QLatin1String(ticked)), ticked);
    // In JSHint a global set to true may be assigned to, which suits the source's only line, app =
    // 1.
    config.insert(QStringLiteral("globals"), QJsonObject{{QStringLiteral("app"), true}});

    ProjectFolder folder;
    const QString source = folder.write(QStringLiteral("app.js"), "app = 1;\n");
    TemporaryRunFile file(QStringLiteral("jshint-test-"), QStringLiteral(".json"));
    QVERIFY(file.write(QJsonDocument(config).toJson(QJsonDocument::Compact)));
    const ToolResult result =
        runNode(ToolPaths::jshint(), {source, QStringLiteral("--config=") + file.path(),
                                      QStringLiteral("--reporter=") + ToolPaths::jshintReporter()});
    QVERIFY2(result.started, qPrintable(result.message));
    QJsonParseError parsed;
    const QJsonArray issues = QJsonDocument::fromJson(result.standardOutput, &parsed).array();
    // Without this check, output that is not JSON would give no issues, and the loop below would
    // pass without having looked at anything.
    QVERIFY2(parsed.error == QJsonParseError::NoError, test::describe(result).constData());
    for (const QJsonValue &issue : issues) {
        const QJsonObject found = issue.toObject().value(QLatin1String("error")).toObject();
        // With all options on at once other findings are to be expected and are let through. Only
        // E001, the code for an unknown option, counts.
        QVERIFY2(found.value(QLatin1String("code")).toString() != QLatin1String("E001"),
                 qPrintable(found.value(QLatin1String("reason")).toString()));
    }
}

void TestToolSet::minifiers_data()
{
    QTest::addColumn<QString>("minifier"); // the adapter's script
    QTest::addColumn<QStringList>("ticked");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("listAll"); // tick every row of the option list

    // Both minifiers must treat this older style alike, so its rows share one expected text.
    // counter and bump are top-level names and stay as they are; only the parameter step is
    // shortened.
    const QByteArray classic =
        "var counter = 0;\nfunction bump(step) { counter += step; return counter; }\n"
        "window.bump = bump;\n";
    // Uses an arrow function, a template literal and a numeric separator, so a parser that lacks
    // newer syntax fails. Both tools write 1_000_000 as 1e6.
    const QByteArray modern =
        "const unit = (size) => `${size}px`;\nwindow.unit = unit;\nwindow.big = 1_000_000;\n";
    // beautify is ticked without its switch --beautify, so uglifyGroups leaves that group out and
    // the output stays on one line.
    const QStringList defaults{QStringLiteral("--mangle"), QStringLiteral("--compress"),
                               QStringLiteral("beautify")};
    for (const QString &minifier : {ToolPaths::uglifyjs(), ToolPaths::terser()}) {
        const QString name = QFileInfo(minifier).fileName();
        QTest::addRow("%s default profile", qPrintable(name))
            << minifier << defaults << classic
            << QStringLiteral("var counter=0;function bump(u){return counter+=u}window.bump=bump;")
            << false;
        // Without --mangle the parameter keeps its name, and the four spaces of indentation come
        // from the value that minifiers() hands to uglifyGroups.
        QTest::addRow("%s beautify", qPrintable(name))
            << minifier << QStringList{QStringLiteral("--beautify"), QStringLiteral("beautify")}
            << classic
            << QStringLiteral("var counter = 0;\n\nfunction bump(step) {\n    counter += step;\n"
                              "    return counter;\n}\n\nwindow.bump = bump;")
            << false;
        // The null QString means that no exact text is expected. The point of this row is that the
        // tool accepts all options of the list together.
        QTest::addRow("%s every option", qPrintable(name))
            << minifier << QStringList{} << classic << QString() << true;
    }
    // Where the two differ: UglifyJS writes template literals as concatenations.
    QTest::newRow("uglifyjs modern")
        << ToolPaths::uglifyjs() << defaults << modern
        << QStringLiteral("const unit=i=>i+\"px\";window.unit=unit,window.big=1e6;") << false;
    QTest::newRow("terser modern")
        << ToolPaths::terser() << defaults << modern
        << QStringLiteral("const unit=i=>`${i}px`;window.unit=unit,window.big=1e6;") << false;
}

void TestToolSet::minifiers()
{
    QFETCH(QString, minifier);
    QFETCH(QStringList, ticked);
    QFETCH(QByteArray, source);
    QFETCH(QString, expected);
    QFETCH(bool, listAll);

    QSet<QString> names(ticked.begin(), ticked.end());
    // Adds the switches as well as their sub-options, so each group is opened and each of its
    // values becomes true.
    if (listAll) {
        for (const QJsonValue &row : readArray(ToolPaths::uglifyOptions()))
            names.insert(row.toObject().value(QLatin1String("opt")).toString());
    }
    ProjectFolder folder;
    const QString path = folder.write(QStringLiteral("app.js"), source);
    const QStringList groups = uglifyGroups(names, 4);
    // --beautify is the only switch in that row, so the last argument is its value list. The comma
    // in the expected ending shows that the list's own sub-options come before the indentation.
    if (ticked.contains(QLatin1String("--beautify")))
        QVERIFY2(groups.last().endsWith(QLatin1String(",indent-level=4")),
                 qPrintable(groups.join(QLatin1Char(' '))));

    const ToolResult result = runNode(minifier, QStringList{path} + groups);
    QVERIFY2(
        result.succeeded(),
        QByteArray(test::describe(result) + groups.join(QLatin1Char(' ')).toUtf8()).constData());
    // Tests for null, not for emptiness: only the row with every option leaves the text out, and
    // there any output will do.
    if (!expected.isNull())
        QCOMPARE(text(result.standardOutput).trimmed(), expected);
    else
        QVERIFY(!result.standardOutput.isEmpty());
}

void TestToolSet::minifierFailureCauseOnFirstLine_data()
{
    QTest::addColumn<QString>("minifier");
    QTest::addColumn<QString>("cause");
    QTest::newRow("uglifyjs") << ToolPaths::uglifyjs() << QStringLiteral("Unexpected token");
    QTest::newRow("terser") << ToolPaths::terser() << QStringLiteral("Unexpected token");
}

void TestToolSet::minifierFailureCauseOnFirstLine()
{
    QFETCH(QString, minifier);
    QFETCH(QString, cause);
    ProjectFolder folder;
    const QString source =
        folder.write(QStringLiteral("bad.js"), "var x = 1;\nif (x) {\n  foo(x;\n}\n");
    const ToolResult result = runNode(minifier, {source, QStringLiteral("--mangle")});
    QVERIFY(result.started);
    QVERIFY(result.exitCode != 0);
    // Only the first line is taken because uglifyFailureMessage makes its text from that line
    // alone. A tool that printed a heading or the quoted source first would hide the cause from
    // the user.
    const QString firstLine =
        text(result.combinedOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
    QVERIFY2(firstLine.startsWith(cause), qPrintable(firstLine));
    QVERIFY2(firstLine.endsWith(QStringLiteral("(line 3, column 7)")), qPrintable(firstLine));
}

void TestToolSet::terserTakesTheUglifyOptionsOfTheList()
{
    // --ie and --webkit are terser's ie8 and safari10; terser refuses names it lacks, so a
    // wrong mapping fails the run.
    ProjectFolder folder;
    const QString source = folder.write(
        QStringLiteral("app.js"),
        "/*! kept */\ntry { risky(); } catch (problem) { var problem = 1; report(problem); }\n");
    const ToolResult result =
        runNode(ToolPaths::terser(), {source, QStringLiteral("--ie"), QStringLiteral("--webkit"),
                                      QStringLiteral("--comments"), QStringLiteral("--mangle")});
    QVERIFY2(result.succeeded(), test::describe(result).constData());
    QVERIFY2(result.standardOutput.startsWith("/*! kept */"), result.standardOutput.constData());
}

void TestToolSet::eslint_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("options"); // the --options JSON
    QTest::addColumn<QStringList>("issues"); // "line:column code reason", in order

    // Both rules are set to warn, so their findings carry a W before the rule's name. A finding of
    // severity error carries an E.
    const QByteArray rules = R"({"no-undef": "warn", "no-unused-vars": "warn"})";
    QTest::newRow("clean module")
        << QByteArray("import {a} from './a.js';\nexport const b = a?.c ?? 1_000;\n")
        << QByteArray(R"({"sourceType": "module", "rules": )" + rules + "}") << QStringList{};
    QTest::newRow("warnings")
        << QByteArray("var a = 1;\nwindow.b = c;\n")
        << QByteArray(R"({"envs": ["browser"], "rules": )" + rules + "}")
        << QStringList{QStringLiteral("1:5 Wno-unused-vars 'a' is assigned a value but never used. "
                                      "(no-unused-vars)"),
                       QStringLiteral("2:12 Wno-undef 'c' is not defined. (no-undef)")};
    // The names come from three places: document from browser, $ from jquery, and hook and local
    // from globals. local is marked true, as the source assigns to it.
    QTest::newRow("environments and globals")
        << QByteArray("$(document).ready(hook);\nlocal = 2;\n")
        << QByteArray(R"({"envs": ["browser", "jquery"], "globals": {"hook": false, )"
                      R"("local": true}, "rules": )" +
                      rules + "}")
        << QStringList{};
    // In ECMAScript 5 let is an ordinary name, so the error falls on the x after it. A parse error
    // belongs to no rule, so its code is a bare E.
    QTest::newRow("older language")
        << QByteArray("let x = 1;\n") << QByteArray(R"({"ecmaVersion": 5})")
        << QStringList{QStringLiteral("1:5 E Parsing error: Unexpected token x")};
    // The directive names a rule of a plugin that these options do not load. That must not become
    // an issue of its own.
    QTest::newRow("plugin directive")
        << QByteArray("// eslint-disable-next-line unicorn/better-regex\nwindow.r = /a/;\n")
        << QByteArray(R"({"envs": ["browser"], "rules": )" + rules + "}") << QStringList{};
}

void TestToolSet::eslint()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, options);
    QFETCH(QStringList, issues);
    ProjectFolder folder;
    const QString path = folder.write(QStringLiteral("app.js"), source);
    const ToolResult result = runNode(
        ToolPaths::eslint(), {path, QStringLiteral("--options"), QString::fromUtf8(options)});
    // Issues do not make the run fail: even the row with a parse error has to end with success and
    // a report.
    QVERIFY2(result.succeeded(), test::describe(result).constData());
    QStringList found;
    for (const QJsonValue &issue : QJsonDocument::fromJson(result.standardOutput).array()) {
        QCOMPARE(issue[QLatin1String("file")].toString(), path);
        const QJsonObject error = issue[QLatin1String("error")].toObject();
        // Code and reason go in through a single arg() call, which replaces both markers at once.
        // A percent sign with a digit in the code is then not taken for the next marker.
        found << QStringLiteral("%1:%2 %3 %4")
                     .arg(error[QLatin1String("line")].toInt())
                     .arg(error[QLatin1String("character")].toInt())
                     .arg(error[QLatin1String("code")].toString(),
                          error[QLatin1String("reason")].toString());
        // The quoted line, as JSHint's reporter has it.
        QCOMPARE(error[QLatin1String("evidence")].toString(),
                 QString::fromUtf8(source)
                     .split(QLatin1Char('\n'))
                     .at(error[QLatin1String("line")].toInt() - 1));
    }
    // The order is compared too, so issues have to arrive sorted as the rows list them.
    QCOMPARE(found, issues);
}

void TestToolSet::eslintProjectConfiguration()
{
    ProjectFolder folder;
    // The entry that holds nothing but ignores applies to the whole configuration, so
    // vendor/lib.js is left out although it lacks a semicolon just like src/app.js.
    folder.write(QStringLiteral("eslint.config.mjs"),
                 "export default [{rules: {semi: ['error', 'always']}},\n"
                 "                {ignores: ['vendor/**']}];\n");
    const QString app = folder.write(QStringLiteral("src/app.js"), "export const a = 1\n");
    const QString vendor = folder.write(QStringLiteral("vendor/lib.js"), "var b = 2\n");
    const QString config = folder.path(QStringLiteral("eslint.config.mjs"));

    // --config takes the place of --options here: the rules come from the project's own file and
    // none are passed on the command line.
    const ToolResult result =
        runNode(ToolPaths::eslint(), {app, QStringLiteral("--config"), config});
    QVERIFY2(result.succeeded(), test::describe(result).constData());
    const QJsonArray issues = QJsonDocument::fromJson(result.standardOutput).array();
    QCOMPARE(issues.size(), 1);
    const QJsonObject error = issues[0][QLatin1String("error")].toObject();
    QCOMPARE(error[QLatin1String("reason")].toString(),
             QStringLiteral("Missing semicolon. (semi)"));
    // The code is the severity letter followed by the rule's name, E and semi, since the
    // configuration sets the rule to error.
    QCOMPARE(error[QLatin1String("code")].toString(), QStringLiteral("Esemi"));

    // What the configuration ignores has no issue.
    const ToolResult ignored =
        runNode(ToolPaths::eslint(), {vendor, QStringLiteral("--config"), config});
    QVERIFY2(ignored.succeeded(), test::describe(ignored).constData());
    QCOMPARE(ignored.standardOutput.trimmed(), QByteArray("[]"));

    // A configuration that throws is a failed run, with its cause.
    folder.write(QStringLiteral("eslint.config.mjs"), "throw new Error('broken config');\n");
    // The configuration was rewritten under the same path. A new node process loads it afresh, so
    // nothing of the earlier module is left over.
    const ToolResult broken =
        runNode(ToolPaths::eslint(), {app, QStringLiteral("--config"), config});
    QCOMPARE(broken.exitCode, 1);
    QVERIFY2(broken.standardError.contains("broken config"), test::describe(broken).constData());
}

void TestToolSet::eslintUsage()
{
    ProjectFolder folder;
    const QString app = folder.write(QStringLiteral("app.js"), "var a;\n");
    const ToolResult neither = runNode(ToolPaths::eslint(), {app});
    // A call with neither --options nor --config is wrong usage and has its own exit code,
    // distinct from the 1 for options that cannot be parsed, as the lone brace below.
    QCOMPARE(neither.exitCode, 64);
    const ToolResult broken =
        runNode(ToolPaths::eslint(), {app, QStringLiteral("--options"), QStringLiteral("{")});
    QCOMPARE(broken.exitCode, 1);
    QVERIFY(broken.standardOutput.isEmpty());
}

void TestToolSet::esbuild_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    // Has an interface, type annotations and a private field. The first two must always vanish,
    // while the fate of #side depends on the target.
    const QByteArray shape = "export interface Shape { area(): number }\n"
                             "export class Square implements Shape {\n  #side: number;\n"
                             "  constructor(side: number) { this.#side = side; }\n"
                             "  area(): number { return this.#side ** 2; }\n}\n";
    // With no --target the private field is rewritten with a WeakMap, so #side may not appear
    // anywhere. The next row raises the target and expects the reverse.
    QTest::newRow("default target lowers private fields")
        << "shape.ts" << shape << QStringList{}
        << QStringList{"export class Square {", "_side = new WeakMap();"}
        << QStringList{"interface", "#side", ": number"};
    QTest::newRow("es2022 keeps them")
        << "shape.ts" << shape << QStringList{"--target", "es2022"}
        << QStringList{"  #side;", "this.#side = side;"} << QStringList{"WeakMap", "interface"};
    const QByteArray view = "export const View = (props: {name: string}) => <b>{props.name}</b>;\n";
    // With no --jsx option the markup stays as written and only the type of the props goes. The
    // two rows after it turn the same markup into calls.
    QTest::newRow("jsx preserve") << "view.tsx" << view << QStringList{}
                                  << QStringList{"<b>{props.name}</b>"} << QStringList{"string"};
    QTest::newRow("jsx react") << "view.tsx" << view << QStringList{"--jsx", "react"}
                               << QStringList{"React.createElement(\"b\", null, props.name)"}
                               << QStringList{"<b>"};
    // This mode imports its helper from react/jsx-runtime by itself, whereas the row before relies
    // on a React name being in scope.
    QTest::newRow("jsx react-jsx")
        << "view.tsx" << view << QStringList{"--jsx", "react-jsx"}
        << QStringList{"from \"react/jsx-runtime\"", "jsx(\"b\""} << QStringList{"<b>"};
    // The .cts suffix marks a CommonJS module, whose export = n has to come out as an assignment
    // to module.exports.
    QTest::newRow("module and common variants")
        << "tool.cts" << QByteArray("const n: number = 1;\nexport = n;\n") << QStringList{}
        << QStringList{"module.exports = n;"} << QStringList{": number"};
}

void TestToolSet::esbuild()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, source);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    ProjectFolder folder;
    // The file is written under the row's own name because its suffix tells the adapter which
    // syntax to expect; no argument says so.
    const QString path = folder.write(name, source);
    const ToolResult result = runNode(ToolPaths::esbuild(), QStringList{path} + arguments);
    QVERIFY2(result.succeeded(), test::describe(result).constData());
    const QString js = text(result.standardOutput);
    for (const QString &part : present)
        QVERIFY2(js.contains(part), qPrintable(part + QStringLiteral(" in\n") + js));
    for (const QString &part : absent)
        QVERIFY2(!js.contains(part), qPrintable(part + QStringLiteral(" in\n") + js));
}

void TestToolSet::esbuildSyntaxErrorNamesFileLineAndColumn()
{
    ProjectFolder folder;
    const QString path =
        folder.write(QStringLiteral("bad.ts"), "const a = 1;\nlet x: number = ;\n");
    const ToolResult result = runNode(ToolPaths::esbuild(), {path});
    QCOMPARE(result.exitCode, 1);
    QVERIFY(result.standardOutput.isEmpty());
    // The whole of standard error is compared: path, line and column counted from 1, then the
    // source line indented by four spaces. In let x: number = ; the semicolon is the 17th
    // character.
    QCOMPARE(text(result.standardError),
             path + QStringLiteral(":2:17: error: Unexpected \";\"\n    let x: number = ;\n"));
}

void TestToolSet::esbuildWithoutItsPlatformPackageSaysHowToInstallIt()
{
    // A copy of esbuild's package that cannot reach the platform package beside the real one.
    StubResources stub(StubResources::Empty, StubResources::NotCurrent);
    // Read while the stub exists but is not the current resource folder, so this still names the
    // real scripts, from which the copies are taken.
    const QString real = ToolPaths::scriptsFolder();
    // Only the package esbuild itself is copied. Its platform package is a separate folder in
    // node_modules and is left behind, which creates the condition under test.
    copyTree(real + QStringLiteral("/node_modules/esbuild"),
             stub.scripts() + QStringLiteral("/node_modules/esbuild"));
    QFile adapter(ToolPaths::esbuild());
    QVERIFY(adapter.open(QIODevice::ReadOnly));
    stub.replace(QStringLiteral("esbuild/bin/transform"), adapter.readAll());
    // The adapter loads these two helpers. Without them it would fail on a missing module before
    // it ever came to look for the platform package.
    for (const QString &lib :
         {QStringLiteral("lib/source-maps.js"), QStringLiteral("lib/import-paths.js")}) {
        QFile library(real + QLatin1Char('/') + lib);
        QVERIFY(library.open(QIODevice::ReadOnly));
        stub.replace(lib, library.readAll());
    }
    ProjectFolder folder;
    const QString path = folder.write(QStringLiteral("a.ts"), "const a: number = 1;\n");

    const ToolResult result = runNode(stub.script(QStringLiteral("esbuild/bin/transform")), {path});
    QCOMPARE(result.exitCode, 69);
    // The message names the folder to run npm in with links resolved, so the expected path is made
    // canonical as well; a temporary folder may itself be reached through a link.
    QCOMPARE(text(result.standardError),
             QStringLiteral("esbuild cannot run: its platform package @esbuild/linux-x64 is not "
                            "installed. Run \"npm ci --ignore-scripts\" in %1 (in a source "
                            "checkout, \"make deps\" does this).\n")
                 .arg(QFileInfo(stub.scripts()).canonicalFilePath()));
}

void TestToolSet::coffee_data()
{
    QTest::addColumn<bool>("bare");
    QTest::newRow("wrapped") << false;
    QTest::newRow("bare") << true;
}

void TestToolSet::coffee()
{
    QFETCH(bool, bare);
    ProjectFolder folder;
    const QString source = folder.write(QStringLiteral("app.coffee"), "square = (x) -> x * x\n");
    // With --print the JavaScript goes to standard output, where the test reads it, and not into a
    // file beside the source.
    QStringList arguments{QStringLiteral("--print")};
    if (bare)
        arguments << QStringLiteral("--bare");
    // The source is appended last, after the options.
    const ToolResult result = runNode(ToolPaths::coffee(), arguments << source);
    QVERIFY2(result.succeeded(), test::describe(result).constData());
    const QString js = text(result.standardOutput);
    QVERIFY2(js.contains(QStringLiteral("square = function(x) {")), qPrintable(js));
    // One comparison serves both rows: the output starts with the wrapping function exactly when
    // --bare was not given.
    QCOMPARE(js.startsWith(QStringLiteral("(function() {")), !bare);

    const QString broken = folder.write(QStringLiteral("broken.coffee"), "a = (\n");
    const ToolResult failed = runNode(ToolPaths::coffee(), {QStringLiteral("--print"), broken});
    QVERIFY(failed.exitCode != 0);
    // The column points at the bracket that was never closed, the fifth character of a = (, and
    // not at the end of the input.
    QVERIFY2(text(failed.combinedOutput())
                 .contains(QStringLiteral("broken.coffee:1:5: error: missing )")),
             test::describe(failed).constData());
}

void TestToolSet::jinja_data()
{
    QTest::addColumn<QString>("templatePath");
    QTest::addColumn<bool>("autoescape");
    QTest::addColumn<QString>("expected");
    QTest::newRow("extends and include")
        << "pages/index.jinja" << false << "<html><nav>home</nav><b>bold</b></html>";
    // Only the value of the expression is escaped. The tags of the layout and of the included nav
    // are template text and stay as they are.
    QTest::newRow("autoescape") << "pages/index.jinja" << true
                                << "<html><nav>home</nav>&lt;b&gt;bold&lt;/b&gt;</html>";
}

void TestToolSet::jinja()
{
    QFETCH(QString, templatePath);
    QFETCH(bool, autoescape);
    QFETCH(QString, expected);
    ProjectFolder project;
    project.write(QStringLiteral("layout.html"), "<html>{% block body %}{% endblock %}</html>");
    project.write(QStringLiteral("parts/nav.html"), "<nav>home</nav>");
    project.write(QStringLiteral("pages/index.jinja"),
                  "{% extends \"layout.html\" %}{% block body %}"
                  "{% include \"parts/nav.html\" %}{{ \"<b>bold</b>\" }}{% endblock %}");

    // The first argument is the folder that template names are resolved against, the second the
    // template relative to it. The page lies in pages/, yet layout.html is found in the root.
    QStringList arguments{project.root(), templatePath};
    if (autoescape)
        arguments << QStringLiteral("--autoescape");
    const ToolResult result = runDirect(ToolPaths::jinja(), arguments);
    QVERIFY2(result.succeeded(), test::describe(result).constData());
    QCOMPARE(text(result.standardOutput), expected);
}

void TestToolSet::jinjaFailure()
{
    ProjectFolder project;
    project.write(QStringLiteral("bad.jinja"), "{% if %}");
    const ToolResult syntax =
        runDirect(ToolPaths::jinja(), {project.root(), QStringLiteral("bad.jinja")});
    QVERIFY(syntax.started);
    QVERIFY(syntax.exitCode != 0);
    // As with the other tools, a failed run leaves standard output empty, so no half-rendered page
    // can be stored.
    QVERIFY(syntax.standardOutput.isEmpty());
    QVERIFY2(
        text(syntax.standardError).contains(QStringLiteral("bad.jinja: Expected an expression")),
        test::describe(syntax).constData());

    // Templates load from the project folder only.
    project.write(QStringLiteral("escape.jinja"), "{% include \"../outside.html\" %}");
    const ToolResult outside =
        runDirect(ToolPaths::jinja(), {project.root(), QStringLiteral("escape.jinja")});
    QVERIFY(outside.exitCode != 0);
    // A name that climbs out of the root is reported like a template that does not exist, and the
    // run fails with it.
    QVERIFY2(text(outside.standardError).contains(QStringLiteral("not found")),
             test::describe(outside).constData());
}

QTEST_GUILESS_MAIN(TestToolSet)
#include "test_tool_set.moc"
