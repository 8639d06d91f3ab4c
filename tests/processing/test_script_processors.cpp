// Concatenation, JSHint, UglifyJS and CoffeeScript through the real tools, and the two
// script chains.
#include "helpers/pipeline_fixture.h"
#include "support/files.h"

#include "model/file_record.h"
#include "model/identity.h"
#include "model/profile.h"
#include "processing/processor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace mirevale;
using testing::LogRow;
using testing::PipelineFixture;
using testing::StubResources;

// Drives the script steps over small throwaway projects and checks what they leave behind: output
// files, log records and notifications. A test writes its sources into a PipelineFixture, scans
// them into settings, adjusts imports or profiles, and then calls either one step of a Processor
// or process(), which runs the whole chain for a file. The order matters: sources exist before the
// scan, and profile values are set before the step that should see them. Imports and load paths
// are project-relative. Qt Test runs the private slots as tests, and a slot ending in _data
// supplies the rows for its namesake.
class ScriptProcessorsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void concatenatesImportsDepthFirst();
    void refusedConcatenationIsAnError();
    void unreadablePieceFailsTheConcatenation();
    void missingResourceIsAnError_data();
    void missingResourceIsAnError();
    void jshintRecordsEveryIssue();
    void chainStopsAtAJshintError();
    void cleanScriptIsLintedAndMinified();
    void coffeeIsCompiledLintedAndMinified();
    void coffeeFailureStopsTheChain();
    void uglifyFailureMessage_data();
    void uglifyFailureMessage();
    void lintStepRunsTheChosenLinter_data();
    void lintStepRunsTheChosenLinter();
    void eslintTakesTheProjectConfiguration();
    void switchingTheLinterReplacesTheOtherRecords();
    void minifyStepRunsTheChosenMinifier_data();
    void minifyStepRunsTheChosenMinifier();
    void coffeeOutputLintsCleanByDefault();
    void typescriptIsCompiledLintedAndMinified();
    void typescriptSyntaxErrorStopsTheChain();
    void typescriptWithoutEsbuildsPlatformPackageSaysHowToInstallIt();
    void oneMapLeadsThroughTheChain_data();
    void oneMapLeadsThroughTheChain();
    void importFoundOnlyThroughALoadPathRuns_data();
    void importFoundOnlyThroughALoadPathRuns();
    void minifyBesideLintIsTheSequentialRun_data();
    void minifyBesideLintIsTheSequentialRun();
};

namespace {

// The project's one profile of the processor, as the defaults give it.
model::ProfilePtr onlyProfile(model::Settings &settings, const char *processor)
{
    // The pointer leads to the settings' own profile, not a detached copy: a setValue() through it
    // is seen by the next Processor run without another scan, which the tests that switch linter
    // or minifier depend on.
    return settings.profile(QLatin1String(processor), QLatin1String(model::ZeroId));
}

} // namespace

// Calls concatenate() alone, so nothing lints or minifies the joined text afterwards and its bytes
// can be compared exactly.
void ScriptProcessorsTest::concatenatesImportsDepthFirst()
{
    PipelineFixture fixture;
    fixture.write(QStringLiteral("js/a.js"), "var a = 1;");
    fixture.write(QStringLiteral("js/b.js"), "var b = 2;\n");
    fixture.write(QStringLiteral("js/c.js"), "var c = 3;");
    fixture.write(QStringLiteral("js/app.js"), "var app = a + b + c;");
    auto settings = fixture.scannedSettings();
    auto app = settings->fileAtPath(QStringLiteral("js/app.js"));
    app->setImports({QStringLiteral("js/a.js"), QStringLiteral("js/b.js")});
    // The nested import is what makes the order visible. app lists a then b, and b lists c, so
    // going depth first gives a, c, b, app: a file comes after everything it imports.
    settings->fileAtPath(QStringLiteral("js/b.js"))->setImports({QStringLiteral("js/c.js")});
    // The imports were set by hand after the scan, so the import index is invalidated before
    // anything is processed.
    settings->invalidateImportIndex();

    QCOMPARE(processing::Processor(*app, fixture.environment()).concatenate(),
             processing::SeveritySuccess);
    // One newline goes between pieces whether or not a piece already ends in one. a.js and c.js
    // have no final newline and the next piece starts on the following line; b.js ends in its own,
    // so an empty line appears before app.js.
    QCOMPARE(fixture.read(QStringLiteral("js/app.out.js")),
             QByteArray("var a = 1;\nvar c = 3;\nvar b = 2;\n\nvar app = a + b + c;"));
    const auto logs = fixture.logs(QStringLiteral("js/app.js"), QStringLiteral("imports"));
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].severity, 0);
    // The record lists the pieces in the order they were joined, with the importing file last, so
    // it can be checked against the output above.
    QCOMPARE(logs[0].message, QStringLiteral("Successfully merged imports in js/app.out.js :\n"
                                             "js/a.js\njs/c.js\njs/b.js\njs/app.js"));
}

// An output path that leaves the project through a symbolic link must be refused, and the refusal
// must end the chain with an error.
void ScriptProcessorsTest::refusedConcatenationIsAnError()
{
    // Declared before the fixture and so destroyed after it: the target folder still exists while
    // the link in the project points to it.
    QTemporaryDir outside;
    PipelineFixture fixture;
    fixture.write(QStringLiteral("lib.js"), "var lib = 1;");
    fixture.write(QStringLiteral("app.js"), "lib();");
    // QFile::link() takes the target first and the link's name second. Here dist inside the
    // project becomes a way to the outside folder, so dist/app.js looks like a project path but
    // would be written elsewhere.
    QVERIFY(QFile::link(outside.path(), fixture.path(QStringLiteral("dist"))));
    auto settings = fixture.scannedSettings();
    auto app = settings->fileAtPath(QStringLiteral("app.js"));
    app->setImports({QStringLiteral("lib.js")});
    app->setOutputPath(QStringLiteral("dist/app.js"));
    settings->invalidateImportIndex();

    QCOMPARE(processing::process(*app, fixture.environment()), processing::SeverityError);
    // The error alone would not show that nothing was written through the link, so the target
    // folder is inspected too.
    QVERIFY(QDir(outside.path()).isEmpty());
    const auto logs = fixture.logs();
    // Asked for without a path, the records cover the whole project. A single one, from imports,
    // shows that neither lint nor minify went on after the refusal.
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].processor, QStringLiteral("imports"));
    QCOMPARE(fixture.notifier.deliveries()[0].body, QStringLiteral("✘ Imports"));
}

// Covers a piece that the scan saw but that has vanished before the join. The chain must fail at
// its first step instead of joining what is left.
void ScriptProcessorsTest::unreadablePieceFailsTheConcatenation()
{
    PipelineFixture fixture;
    fixture.write(QStringLiteral("js/lib.js"), "var lib = 1;");
    fixture.write(QStringLiteral("js/app.js"), "lib();");
    auto settings = fixture.scannedSettings();
    auto app = settings->fileAtPath(QStringLiteral("js/app.js"));
    app->setImports({QStringLiteral("js/lib.js")});
    settings->invalidateImportIndex();
    // The piece is gone by the time the pass runs.
    QVERIFY(QFile::remove(fixture.path(QStringLiteral("js/lib.js"))));

    QCOMPARE(processing::process(*app, fixture.environment()), processing::SeverityError);
    // No partial output either: app.js itself was still readable, but a join without lib.js would
    // be a script that cannot run.
    QVERIFY(!fixture.exists(QStringLiteral("js/app.out.js")));
    const auto logs = fixture.logs();
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].processor, QStringLiteral("imports"));
    QCOMPARE(logs[0].severity, 2);
    // Just the start is compared, because it names the piece by its project path; whatever follows
    // is left open and shown if the check fails.
    QVERIFY2(logs[0].message.startsWith(QStringLiteral("Cannot read js/lib.js")),
             qPrintable(logs[0].message));
    QCOMPARE(fixture.notifier.deliveries()[0].body, QStringLiteral("✘ Imports"));
}

// Each row damages one resource that a tool needs, by removing it or by giving it unusable
// contents.
void ScriptProcessorsTest::missingResourceIsAnError_data()
{
    QTest::addColumn<QString>("processor");
    QTest::addColumn<QString>("resource");    // under the resource folder
    QTest::addColumn<QByteArray>("contents"); // empty: the file is removed
    QTest::newRow("uglify.json missing") << "uglify"
                                         << "uglify.json" << QByteArray();
    // The file exists here but holds cut-off JSON, so checking for existence is not enough to pass
    // this row: the contents have to be parsed before the tool is started.
    QTest::newRow("uglify.json not a list") << "uglify"
                                            << "uglify.json" << QByteArray("{\"opt\"");
    QTest::newRow("jshint.json missing") << "jshint"
                                         << "jshint.json" << QByteArray();
    QTest::newRow("reporter missing") << "jshint"
                                      << "scripts/jshintreporter.js" << QByteArray();
}

// Works on a stub resource folder, so files can be deleted from it freely, and the stub's list of
// calls shows whether a tool was started.
void ScriptProcessorsTest::missingResourceIsAnError()
{
    QFETCH(QString, processor);
    QFETCH(QString, resource);
    QFETCH(QByteArray, contents);
    StubResources stubs;
    const QString path = stubs.folder() + QLatin1Char('/') + resource;
    // Both branches return a success flag, so a failed removal or write stops the row here rather
    // than letting it run against an intact resource.
    QVERIFY(contents.isEmpty() ? QFile::remove(path) : testing::writeFile(path, contents));
    PipelineFixture fixture;
    fixture.write(QStringLiteral("app.js"), "window.a = 1;\n");
    auto settings = fixture.scannedSettings();
    auto app = settings->fileAtPath(QStringLiteral("app.js"));

    processing::Processor run(*app, fixture.environment());
    // The row's processor picks the step to call directly. Through process(), a uglify row would
    // first have to get past the lint.
    QCOMPARE(processor == QLatin1String("uglify") ? run.uglifyjs() : run.jshint(),
             processing::SeverityError);
    // The tool never ran without what it needs, and the record says what is missing.
    QVERIFY(stubs.calls().isEmpty());
    QVERIFY(!fixture.exists(QStringLiteral("app.out.js")));
    const auto logs = fixture.logs(QStringLiteral("app.js"), processor);
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].severity, 2);
    // The message must hold the full path of the resource, not just its name, so the user can find
    // the file to restore.
    QVERIFY2(logs[0].message.contains(path), qPrintable(logs[0].message));
}

// One script with a warning and an error checks three things: that both are recorded, that each
// record keeps its own severity, and that the step as a whole returns the error.
void ScriptProcessorsTest::jshintRecordsEveryIssue()
{
    PipelineFixture fixture;
    fixture.write(QStringLiteral("bad.js"), "var a = 1\nvar c = ;\n");
    auto settings = fixture.scannedSettings();
    auto file = settings->fileAtPath(QStringLiteral("bad.js"));

    QCOMPARE(processing::Processor(*file, fixture.environment()).jshint(),
             processing::SeverityError);
    QList<LogRow> logs = fixture.logs(QStringLiteral("bad.js"), QStringLiteral("jshint"));
    // Messages are gathered first and searched afterwards, so the test does not depend on the
    // order in which JSHint reports its issues.
    QStringList messages;
    QList<int> severities;
    for (const LogRow &row : logs) {
        messages << row.message;
        severities << row.severity;
    }
    // A message consists of the text, the position and, on a new line, the source line concerned.
    // Columns count from 1: "var a = 1" has nine characters, so the missing semicolon is at column
    // 10, just past the end.
    QVERIFY2(
        messages.contains(QStringLiteral("Missing semicolon. (Line 1 / Column 10)\nvar a = 1")),
        qPrintable(messages.join(QStringLiteral(" | "))));
    QVERIFY(messages.contains(QStringLiteral(
        "Expected an identifier and instead saw ';'. (Line 2 / Column 9)\nvar c = ;")));
    QVERIFY(severities.contains(1));
    QVERIFY(severities.contains(2));
    // The searches above would let further records through. This loop pins them down: apart from
    // the missing identifier, whatever JSHint reports for this script must be a warning.
    for (const LogRow &row : logs) {
        const bool error = row.message.startsWith(QStringLiteral("Expected an identifier"));
        QCOMPARE(row.severity, error ? 2 : 1);
    }
}

// The broken line sits in the imported file, so the join succeeds and the error first shows up
// when the joined text is linted.
void ScriptProcessorsTest::chainStopsAtAJshintError()
{
    PipelineFixture fixture;
    fixture.write(QStringLiteral("lib.js"), "var lib = ;");
    fixture.write(QStringLiteral("app.js"), "lib();");
    auto settings = fixture.scannedSettings();
    auto app = settings->fileAtPath(QStringLiteral("app.js"));
    app->setImports({QStringLiteral("lib.js")});
    settings->invalidateImportIndex();

    QCOMPARE(processing::process(*app, fixture.environment()), processing::SeverityError);
    // JSHint checked the joined file, under its own path; UglifyJS did not run.
    QVERIFY(!fixture.logs(QStringLiteral("app.out.js"), QStringLiteral("jshint")).isEmpty());
    // An empty result is meaningful because the line above found JSHint records under the same
    // path; the path is right and the minify left nothing.
    QVERIFY(fixture.logs(QStringLiteral("app.out.js"), QStringLiteral("uglify")).isEmpty());
    // The joined text is still there byte for byte, since a minify would have replaced it in
    // place. The output of a chain stopped at the lint is therefore the plain join.
    QCOMPARE(fixture.read(QStringLiteral("app.out.js")), QByteArray("var lib = ;\nlib();"));
    const auto deliveries = fixture.notifier.deliveries();
    QCOMPARE(deliveries.size(), 1);
    QCOMPARE(deliveries[0].title, QStringLiteral("app.js - Error"));
    // The notification lists the steps up to the one that failed. UglifyJS is left out rather than
    // shown as skipped.
    QCOMPARE(deliveries[0].body, QStringLiteral("✔ Imports ➜ ✘ JSHint"));
}

// A script without imports has no join step: the source itself is linted and minified, so both
// records belong to app.js while the result goes to app.out.js.
void ScriptProcessorsTest::cleanScriptIsLintedAndMinified()
{
    PipelineFixture fixture;
    fixture.write(
        QStringLiteral("app.js"),
        "function square(number) {\n    return number * number;\n}\nwindow.square = square;\n");
    auto settings = fixture.scannedSettings();
    auto app = settings->fileAtPath(QStringLiteral("app.js"));

    QCOMPARE(processing::process(*app, fixture.environment()), processing::SeveritySuccess);
    const auto logs = fixture.logs(QStringLiteral("app.js"));
    // Two records in the order of the steps, lint first. A clean lint leaves a record of its own,
    // so it can be told apart from a lint that never ran.
    QCOMPARE(logs.size(), 2);
    QCOMPARE(logs[0].message, QStringLiteral("No issues found."));
    QCOMPARE(logs[1].message, QStringLiteral("File minified successfully to app.out.js"));
    const QByteArray minified = fixture.read(QStringLiteral("app.out.js"));
    // window.square has to survive because it is a property other scripts can use. The spaced
    // product must be gone, as minifying at least strips the blanks around the operator.
    QVERIFY2(minified.contains("window.square"), minified.constData());
    QVERIFY(!minified.contains("number * number"));
    QCOMPARE(fixture.notifier.deliveries()[0].body, QStringLiteral("✔ JSHint ➜ ✔ UglifyJS"));
}

// Here records are split over two paths: the compile is logged under the .coffee source, the lint
// and minify under the .js file it produced.
void ScriptProcessorsTest::coffeeIsCompiledLintedAndMinified()
{
    PipelineFixture fixture;
    fixture.write(QStringLiteral("src/app.coffee"),
                  "square = (n) -> n * n\nwindow.square = square\n");
    auto settings = fixture.scannedSettings();
    auto app = settings->fileAtPath(QStringLiteral("src/app.coffee"));

    QCOMPARE(processing::process(*app, fixture.environment()), processing::SeveritySuccess);
    const QList<LogRow> coffee = fixture.logs(QStringLiteral("src/app.coffee"));
    QCOMPARE(coffee.size(), 1);
    QCOMPARE(coffee[0].message, QStringLiteral("File compiled successfully."));
    // The compiled file is checked and minified in place, under its own path.
    QCOMPARE(fixture.logs(QStringLiteral("src/app.js"), QStringLiteral("jshint")).size(), 1);
    const auto uglify = fixture.logs(QStringLiteral("src/app.js"), QStringLiteral("uglify"));
    QCOMPARE(uglify.size(), 1);
    QCOMPARE(uglify[0].message, QStringLiteral("File minified successfully to src/app.js"));
    const QByteArray minified = fixture.read(QStringLiteral("src/app.js"));
    // The compiler's output and the minified one share a path, so the test has to tell them apart
    // by content: a file without a single newline is the minified version.
    QVERIFY2(minified.contains("window.square") && !minified.contains('\n'), minified.constData());
    QCOMPARE(fixture.notifier.deliveries()[0].body,
             QStringLiteral("✔ Coffee ➜ ✔ JSHint ➜ ✔ UglifyJS"));
}

// The multiplication lacks its right operand, so CoffeeScript cannot parse the file. With no
// compiled script there is nothing to lint or minify, and the single record must come from the
// compiler.
void ScriptProcessorsTest::coffeeFailureStopsTheChain()
{
    PipelineFixture fixture;
    fixture.write(QStringLiteral("app.coffee"), "square = (n) -> n *\n");
    auto settings = fixture.scannedSettings();
    auto app = settings->fileAtPath(QStringLiteral("app.coffee"));

    QCOMPARE(processing::process(*app, fixture.environment()), processing::SeverityError);
    const auto logs = fixture.logs();
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].processor, QStringLiteral("coffee"));
    QVERIFY2(logs[0].message.contains(QStringLiteral("error")), qPrintable(logs[0].message));
    QVERIFY(!fixture.exists(QStringLiteral("app.js")));
    QCOMPARE(fixture.notifier.deliveries()[0].body, QStringLiteral("✘ Coffee"));
}

void ScriptProcessorsTest::uglifyFailureMessage_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("message");
    // UglifyJS counts columns from 0: in "var a = ;" the semicolon is the ninth character, hence
    // column 8. JSHint counts from 1, so the two tools give different numbers for the same spot.
    QTest::newRow("parse error") << QByteArray("var a = ;\n")
                                 << QStringLiteral("Unexpected token: punc «;» (line 1, column 8)");
}

// Calls the minify step directly. In the full chain JSHint would reject this source first, and
// UglifyJS's own message would never be recorded.
void ScriptProcessorsTest::uglifyFailureMessage()
{
    QFETCH(QByteArray, source);
    QFETCH(QString, message);

    PipelineFixture fixture;
    fixture.write(QStringLiteral("bad.js"), source);
    auto settings = fixture.scannedSettings();
    auto file = settings->fileAtPath(QStringLiteral("bad.js"));

    QCOMPARE(processing::Processor(*file, fixture.environment()).uglifyjs(),
             processing::SeverityError);
    const auto logs = fixture.logs(QStringLiteral("bad.js"), QStringLiteral("uglify"));
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].message, message);
    // A failed minify must not leave an output file, not even an empty one.
    QVERIFY(!fixture.exists(QStringLiteral("bad.out.js")));
}

// A row sets the linter and language version of the profile and names the processor that the
// records must carry. Severity 0 is clean, 1 a warning and 2 an error.
void ScriptProcessorsTest::lintStepRunsTheChosenLinter_data()
{
    QTest::addColumn<QString>("linter"); // "" for a profile without the key
    QTest::addColumn<int>("esversion");  // -1 for a profile without the key
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("processor"); // of the records
    QTest::addColumn<int>("severity");
    QTest::addColumn<QString>("message"); // of the first record

    const QByteArray modern = "const twice = (n) => n * 2;\nwindow.twice = twice;\n";
    const QByteArray module = "import {a} from './a.js';\nexport const b = a?.c ?? 2;\n";
    // With neither key in the profile the step falls back to JSHint, which objects to const but
    // only warns.
    QTest::newRow("JSHint, older profile")
        << "" << -1 << modern << "jshint" << 1
        << "'const' is available in ES6 (use 'esversion: 6') or Mozilla JS extensions (use "
           "moz). (Line 1 / Column 1)\nconst twice = (n) => n * 2;";
    QTest::newRow("JSHint, newer profile")
        << "jshint" << 11 << modern << "jshint" << 0 << "No issues found.";
    QTest::newRow("JSHint, a module") << "" << 11 << module << "jshint" << 0 << "No issues found.";
    // Numeric separators and private class fields are newer than ES2020, yet with esversion 11 the
    // ESLint row expects no issue.
    QTest::newRow("ESLint, a module")
        << "eslint" << 11
        << QByteArray(module + "export const c = 1_000_000;\nclass D { #e = 1; get e() { return "
                               "this.#e; } }\nexport {D};\n")
        << "eslint" << 0 << "No issues found.";
    QTest::newRow("ESLint, the profile's checks")
        << "eslint" << 11 << QByteArray("var a = 1;\nwindow.b = c;\n") << "eslint" << 1
        << "'a' is assigned a value but never used. (no-unused-vars) (Line 1 / Column 5)\n"
           "var a = 1;";
    QTest::newRow("ESLint, a parse error")
        << "eslint" << 5 << modern << "eslint" << 2
        << "Parsing error: The keyword 'const' is reserved (Line 1 / Column 1)\n"
           "const twice = (n) => n * 2;";
}

// The method is called jshint() whichever linter the profile names. It stands for the lint step,
// and the choice shows in the processor of the records.
void ScriptProcessorsTest::lintStepRunsTheChosenLinter()
{
    QFETCH(QString, linter);
    QFETCH(int, esversion);
    QFETCH(QByteArray, source);
    QFETCH(QString, processor);
    QFETCH(int, severity);
    QFETCH(QString, message);
    PipelineFixture fixture;
    fixture.write(QStringLiteral("js/app.js"), source);
    auto settings = fixture.scannedSettings();
    const model::ProfilePtr profile = onlyProfile(*settings, model::processor::Jshint);
    // The key is written in every row, with Undefined standing for a profile that does not have
    // it. The linter key, in contrast, is left untouched when the row gives none.
    profile->setValue(QStringLiteral("esversion"),
                      esversion < 0 ? QJsonValue(QJsonValue::Undefined) : QJsonValue(esversion));
    if (!linter.isEmpty())
        profile->setValue(QStringLiteral("linter"), linter);
    auto app = settings->fileAtPath(QStringLiteral("js/app.js"));

    QCOMPARE(int(processing::Processor(*app, fixture.environment()).jshint()), severity);
    QStringList messages;
    for (const LogRow &log : fixture.logs(QStringLiteral("js/app.js"))) {
        // Every record of the file is checked, so a row fails if the other linter leaves anything
        // behind as well.
        QCOMPARE(log.processor, processor);
        messages << log.message;
    }
    // Looks for the expected message anywhere among the records, so a row may produce more than
    // the one it names.
    QVERIFY2(messages.contains(message), qPrintable(messages.join(QLatin1String("\n--\n"))));
}

// A project's own eslint.config.mjs decides the rules. It lies in the root while the script is in
// js/, so it has to be found from a subfolder.
void ScriptProcessorsTest::eslintTakesTheProjectConfiguration()
{
    PipelineFixture fixture;
    fixture.write(QStringLiteral("eslint.config.mjs"),
                  "export default [{rules: {semi: ['error', 'always']}}];\n");
    fixture.write(QStringLiteral("js/app.js"), "export const a = 1\n");
    auto settings = fixture.scannedSettings();
    onlyProfile(*settings, model::processor::Jshint)
        ->setValue(QStringLiteral("linter"), QStringLiteral("eslint"));
    auto app = settings->fileAtPath(QStringLiteral("js/app.js"));

    // The rule is set to 'error' in the project's file, and that level must come through as the
    // result of the step.
    QCOMPARE(processing::Processor(*app, fixture.environment()).jshint(),
             processing::SeverityError);
    const auto logs = fixture.logs(QStringLiteral("js/app.js"), QStringLiteral("eslint"));
    QCOMPARE(logs.size(), 1);
    // "export const a = 1" is 18 characters long, so the missing semicolon is reported at column
    // 19. The rule's name in brackets shows that the project's semi rule spoke.
    QCOMPARE(logs[0].message, QStringLiteral("Missing semicolon. (semi) (Line 1 / Column 19)\n"
                                             "export const a = 1"));
}

// Lints one file three times, with JSHint, ESLint and JSHint again. A run has to clear the records
// of the other linter as well as its own, or findings of a linter no longer in use would stay on
// the file.
void ScriptProcessorsTest::switchingTheLinterReplacesTheOtherRecords()
{
    PipelineFixture fixture;
    fixture.write(QStringLiteral("app.js"), "var a = 1;\n");
    auto settings = fixture.scannedSettings();
    const model::ProfilePtr profile = onlyProfile(*settings, model::processor::Jshint);
    auto app = settings->fileAtPath(QStringLiteral("app.js"));
    processing::Processor(*app, fixture.environment()).jshint();
    QCOMPARE(fixture.logs(QStringLiteral("app.js")).first().processor, QStringLiteral("jshint"));

    profile->setValue(QStringLiteral("linter"), QStringLiteral("eslint"));
    processing::Processor(*app, fixture.environment()).jshint();
    auto logs = fixture.logs(QStringLiteral("app.js"));
    // One record in total, asked for without a processor so that a leftover from JSHint would be
    // counted.
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].processor, QStringLiteral("eslint"));

    // Switching back is checked separately, because replacing JSHint's records with ESLint's does
    // not prove the reverse.
    profile->setValue(QStringLiteral("linter"), QStringLiteral("jshint"));
    processing::Processor(*app, fixture.environment()).jshint();
    logs = fixture.logs(QStringLiteral("app.js"));
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].processor, QStringLiteral("jshint"));
}

// The two tools treat a template literal differently: UglifyJS turns it into n+"px" and terser
// keeps the backquotes. The bytes of the output thus show which one ran, independently of the
// record. An empty minifier leaves the profile at its default, UglifyJS.
void ScriptProcessorsTest::minifyStepRunsTheChosenMinifier_data()
{
    QTest::addColumn<QString>("minifier");
    QTest::addColumn<QString>("processor");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("UglifyJS") << ""
                              << "uglify" << QByteArray("const unit=n=>n+\"px\";window.unit=unit;");
    QTest::newRow("terser") << "terser"
                            << "terser" << QByteArray("const unit=n=>`${n}px`;window.unit=unit;");
}

// As with the lint, uglifyjs() is the minify step for either tool, and the record carries the name
// of the one that ran.
void ScriptProcessorsTest::minifyStepRunsTheChosenMinifier()
{
    QFETCH(QString, minifier);
    QFETCH(QString, processor);
    QFETCH(QByteArray, output);
    PipelineFixture fixture;
    fixture.write(QStringLiteral("app.js"), "const unit = (n) => `${n}px`;\nwindow.unit = unit;\n");
    auto settings = fixture.scannedSettings();
    if (!minifier.isEmpty())
        onlyProfile(*settings, model::processor::Uglify)
            ->setValue(QStringLiteral("minifier"), minifier);
    auto app = settings->fileAtPath(QStringLiteral("app.js"));

    QCOMPARE(processing::Processor(*app, fixture.environment()).uglifyjs(),
             processing::SeveritySuccess);
    QCOMPARE(fixture.read(QStringLiteral("app.out.js")), output);
    const auto logs = fixture.logs(QStringLiteral("app.js"));
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].processor, processor);
    QCOMPARE(logs[0].message, QStringLiteral("File minified successfully to app.out.js"));
}

void ScriptProcessorsTest::oneMapLeadsThroughTheChain_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("compiler"); // its profile makes a map too; empty: a join
    QTest::addColumn<QString>("minifier");
    QTest::addColumn<QString>("output");
    // The lists have to be written in sorted order, since the test sorts the map's sources before
    // comparing. "../lib/util.js" comes before "main.js" because a dot sorts before a letter.
    QTest::addColumn<QStringList>("sources"); // of the final map, relative to the output

    QTest::newRow("CoffeeScript, UglifyJS") << "src/app.coffee"
                                            << "coffee"
                                            << ""
                                            << "src/app.js" << QStringList{"app.coffee"};
    QTest::newRow("TypeScript, terser") << "src/shapes.ts"
                                        << "typescript"
                                        << "terser"
                                        << "src/shapes.js" << QStringList{"shapes.ts"};
    QTest::newRow("joined scripts, UglifyJS")
        << "src/main.js"
        << ""
        << ""
        << "src/main.out.js" << QStringList{"../lib/util.js", "main.js"};
    QTest::newRow("joined scripts, terser")
        << "src/main.js"
        << ""
        << "terser"
        << "src/main.out.js" << QStringList{"../lib/util.js", "main.js"};
}

// Compiled (or joined), linted, minified in place: the last map leads back to the sources.
void ScriptProcessorsTest::oneMapLeadsThroughTheChain()
{
    QFETCH(QString, source);
    QFETCH(QString, compiler);
    QFETCH(QString, minifier);
    QFETCH(QString, output);
    QFETCH(QStringList, sources);

    // Sources for all rows are written every time, but only the row's own file is processed; the
    // others must not turn up in its map.
    PipelineFixture fixture;
    fixture.write(QStringLiteral("src/app.coffee"), "square = (x) -> x * x\nwindow.s = square 3\n");
    fixture.write(QStringLiteral("src/shapes.ts"),
                  "export const area = (w: number, h: number): number => w * h;\n");
    fixture.write(QStringLiteral("lib/util.js"),
                  "window.twice = function (n) { return 2 * n; };\n");
    fixture.write(QStringLiteral("src/main.js"), "window.four = window.twice(2);\n");
    auto settings = fixture.scannedSettings();
    auto file = settings->fileAtPath(source);
    QVERIFY(file);
    // A join gets its map from the minify profile set below. A compile has a profile of its own,
    // which must also ask for a map; otherwise the minifier would have nothing to lead it back
    // past the compiled script.
    if (compiler.isEmpty())
        file->setImports({QStringLiteral("lib/util.js")});
    else
        file->profileForProcessor(compiler)->setValue(QStringLiteral("sourceMap"), 2);
    const model::ProfilePtr minify = onlyProfile(*settings, model::processor::Uglify);
    minify->setValue(QStringLiteral("sourceMap"), 2);
    if (!minifier.isEmpty())
        minify->setValue(QStringLiteral("minifier"), minifier);

    // A lint warning does not stop the chain, so anything short of an error is accepted; these
    // sources are about maps, not style.
    QVERIFY(processing::process(*file, fixture.environment()) != processing::SeverityError);
    const QByteArray minified = fixture.read(output);
    // The reference is the bare file name because the map lies beside the script: src/app.js ends
    // with a reference to app.js.map.
    const QByteArray comment =
        "//# sourceMappingURL=" + QFileInfo(output).fileName().toUtf8() + ".map";
    QVERIFY2(minified.trimmed().endsWith(comment), minified.constData());
    const QJsonObject map = QJsonDocument::fromJson(fixture.read(output + ".map")).object();
    QStringList named;
    for (const QJsonValue &value : map.value(QStringLiteral("sources")).toArray())
        named.append(value.toString());
    named.sort();
    // An exact comparison also rules out intermediate files. If the minifier's map stopped at the
    // compiled or joined script, that name would appear here.
    QCOMPARE(named, sources);
    // The right source names alone would not make a usable map; without mappings no position could
    // be traced back to them.
    QVERIFY(!map.value(QStringLiteral("mappings")).toString().isEmpty());
}

// The module lies in shared, which no import text mentions; the load path in the profile is the
// link between the two. In each row the importer ends up printing twice(2).
void ScriptProcessorsTest::importFoundOnlyThroughALoadPathRuns_data()
{
    QTest::addColumn<QString>("importer");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("module"); // in the load path "shared"
    QTest::addColumn<QByteArray>("moduleText");
    QTest::addColumn<QString>("processor"); // whose profile has the load path
    QTest::addColumn<QString>("output");    // what node runs
    QTest::addColumn<QString>("written");   // the import as written in the list; empty: the text's
    QTest::addColumn<bool>("inGraph");      // (CoffeeScript's graph is the inspector's list)

    QTest::newRow("TypeScript")
        << "src/app.ts"
        << QByteArray("import { twice } from \"util/twice\";\nconsole.log(twice(2) as number);\n")
        << "shared/util/twice.ts"
        << QByteArray("export const twice = (n: number): number => 2 * n;\n") << "typescript"
        << "src/app.js"
        << "" << true;
    QTest::newRow("CoffeeScript") << "src/app.coffee"
                                  << QByteArray(
                                         "import {twice} from 'util/twice'\nconsole.log twice 2\n")
                                  << "shared/util/twice.coffee"
                                  << QByteArray("export twice = (n) -> 2 * n\n") << "coffee"
                                  << "src/app.js"
                                  << "" << false;
    // Plain scripts have no import statement to read, so the name goes into the hand-written list,
    // and the load path belongs to the jshint profile.
    QTest::newRow("joined script")
        << "app/main.js" << QByteArray("console.log(twice(2));\n") << "shared/twice.js"
        << QByteArray("function twice(n) { return 2 * n; }\n") << "jshint"
        << "app/main.out.js"
        << "twice.js" << true;
}

// A name found only through the profile's load paths: the graph holds it, and the outputs run
// as they are.
void ScriptProcessorsTest::importFoundOnlyThroughALoadPathRuns()
{
    QFETCH(QString, importer);
    QFETCH(QByteArray, text);
    QFETCH(QString, module);
    QFETCH(QByteArray, moduleText);
    QFETCH(QString, processor);
    QFETCH(QString, output);
    QFETCH(QString, written);
    QFETCH(bool, inGraph);

    PipelineFixture fixture;
    // Makes node treat the .js outputs as ES modules; the compiled scripts keep their import and
    // export statements.
    fixture.write(QStringLiteral("package.json"), R"({"type":"module"})");
    fixture.write(importer, text);
    fixture.write(module, moduleText);
    auto settings = fixture.scannedSettings();
    // The temporary from toLatin1() lives until the end of this full statement, long enough for
    // the lookup. The load path must be set before imports are resolved below.
    onlyProfile(*settings, processor.toLatin1().constData())
        ->setValue(QStringLiteral("loadPaths"), QJsonArray{QStringLiteral("shared")});
    auto file = settings->fileAtPath(importer);
    auto imported = settings->fileAtPath(module);
    QVERIFY(file && imported);
    if (written.isEmpty()) {
        file->readImports();
    } else {
        // A name of the hand-written list is looked for where the profile says, at the scan.
        file->setImports({written});
        settings->refreshFiles();
        // The list now holds the resolved project path: "twice.js" as written has become
        // "shared/twice.js".
        QCOMPARE(file->imports(), QStringList{module});
    }
    // Checks the graph from the other end: the module knows who imports it. The CoffeeScript row
    // expects an empty list here and still has to run.
    QCOMPARE(imported->imported(), inGraph ? QStringList{importer} : QStringList());

    // The module goes first, so its output exists before node loads the importer's. Warnings are
    // accepted, as the point is whether the result runs.
    for (const auto &record : {imported, file})
        QVERIFY(processing::process(*record, fixture.environment()) != processing::SeverityError);
    QProcess node;
    node.setWorkingDirectory(fixture.root());
    node.start(QStringLiteral("node"), {fixture.path(output)});
    // Also false when node cannot be started, so a missing node fails here instead of at the
    // output comparison. The limit is 30 seconds.
    QVERIFY(node.waitForFinished(30000));
    // Compared before the standard output so that a failed import shows node's own message. Node
    // takes a bare name such as util/twice for a package, so an output that kept it as written
    // would end here.
    QCOMPARE(node.readAllStandardError(), QByteArray());
    QCOMPARE(node.readAllStandardOutput(), QByteArray("4\n"));
}

void ScriptProcessorsTest::coffeeOutputLintsCleanByDefault()
{
    // CoffeeScript 2 writes classes, "!= null" and node's require: none of it is the user's.
    PipelineFixture fixture;
    // The samples are copied into the temporary project, so compiled files do not land in the
    // source tree.
    const QString hubot = QStringLiteral(MIREVALE_FIXTURES "/processing/scripts/hubot");
    for (const char *file : {"src/robot.coffee", "scripts/ping.coffee"}) {
        QFile source(hubot + QLatin1Char('/') + QLatin1String(file));
        QVERIFY(source.open(QIODevice::ReadOnly));
        fixture.write(QLatin1String(file), source.readAll());
    }
    auto settings = fixture.scannedSettings();
    for (const char *file : {"src/robot.coffee", "scripts/ping.coffee"}) {
        auto record = settings->fileAtPath(QLatin1String(file));
        // Success is stricter than "no error": one JSHint warning on the compiled code would
        // already lower the result. The profiles are left at their defaults, which is what is
        // being tested.
        QCOMPARE(processing::process(*record, fixture.environment()), processing::SeveritySuccess);
        const QString output = QString(QLatin1String(file)).replace(".coffee", ".js");
        const auto lint = fixture.logs(output, QStringLiteral("jshint"));
        QCOMPARE(lint.size(), 1);
        QCOMPARE(lint[0].message, QStringLiteral("No issues found."));
    }
}

// Takes sample sources through the full TypeScript chain. A declaration file contains types and no
// code, so the scan must mark it as ignored.
void ScriptProcessorsTest::typescriptIsCompiledLintedAndMinified()
{
    PipelineFixture fixture;
    const QString project = QStringLiteral(MIREVALE_FIXTURES "/processing/scripts/typescript");
    for (const char *file : {"src/shapes.ts", "src/app.ts", "src/settings.d.ts"}) {
        QFile source(project + QLatin1Char('/') + QLatin1String(file));
        QVERIFY(source.open(QIODevice::ReadOnly));
        fixture.write(QLatin1String(file), source.readAll());
    }
    auto settings = fixture.scannedSettings();
    QVERIFY(settings->fileAtPath(QStringLiteral("src/settings.d.ts"))->isIgnored());
    auto shapes = settings->fileAtPath(QStringLiteral("src/shapes.ts"));
    // Imported, and compiled all the same.
    QCOMPARE(shapes->imported(), QStringList{QStringLiteral("src/app.ts")});
    QVERIFY(!shapes->isIgnored());

    QCOMPARE(processing::process(*shapes, fixture.environment()), processing::SeveritySuccess);
    QCOMPARE(fixture.notifier.deliveries()[0].body,
             QStringLiteral("✔ TypeScript ➜ ✔ JSHint ➜ ✔ UglifyJS"));
    QCOMPARE(fixture.logs(QStringLiteral("src/shapes.ts"))[0].message,
             QStringLiteral("File compiled successfully."));
    QCOMPARE(fixture.logs(QStringLiteral("src/shapes.js"), QStringLiteral("jshint"))[0].message,
             QStringLiteral("No issues found."));
    const QByteArray minified = fixture.read(QStringLiteral("src/shapes.js"));
    // The default target lowers the private field; the types are gone.
    QVERIFY2(minified.contains("WeakMap") && minified.contains("export") &&
                 !minified.contains("interface") && !minified.contains('\n'),
             minified.constData());
    QVERIFY(!fixture.exists(QStringLiteral("src/settings.js")));
}

void ScriptProcessorsTest::typescriptSyntaxErrorStopsTheChain()
{
    PipelineFixture fixture;
    fixture.write(QStringLiteral("src/bad.ts"), "const a = 1;\nlet x: number = ;\n");
    auto settings = fixture.scannedSettings();
    auto bad = settings->fileAtPath(QStringLiteral("src/bad.ts"));

    QCOMPARE(processing::process(*bad, fixture.environment()), processing::SeverityError);
    const auto logs = fixture.logs();
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].processor, QStringLiteral("typescript"));
    QCOMPARE(logs[0].severity, 2);
    QCOMPARE(logs[0].message,
             QStringLiteral("src/bad.ts:2:17: error: Unexpected \";\"\n    let x: number = ;"));
    QVERIFY(!fixture.exists(QStringLiteral("src/bad.js")));
    QCOMPARE(fixture.notifier.deliveries()[0].body, QStringLiteral("✘ TypeScript"));
}

// Rebuilds the state of an installation that has esbuild's main package but not the one with the
// binary, and expects advice on how to install it rather than a raw failure.
void ScriptProcessorsTest::typescriptWithoutEsbuildsPlatformPackageSaysHowToInstallIt()
{
    // A copy of esbuild's package that cannot reach the platform package beside the real one.
    StubResources stub(StubResources::RealScripts);
    const QString real = QStringLiteral(MIREVALE_SOURCE_DIR "/resources/scripts");
    // QFile::remove() does not delete folders, so what goes here is a link; the real node_modules
    // it leads to stays untouched.
    QVERIFY(QFile::remove(stub.scripts() + QStringLiteral("/node_modules")));
    // Just the esbuild folder is copied. Its platform package is a sibling under node_modules, so
    // it is absent from the stub.
    testing::copyTree(real + QStringLiteral("/node_modules/esbuild"),
                      stub.scripts() + QStringLiteral("/node_modules/esbuild"));
    QFile adapter(real + QStringLiteral("/esbuild/bin/transform"));
    QVERIFY(adapter.open(QIODevice::ReadOnly));
    // The adapter's text is placed in the stub as well. A script run from the real tree would look
    // for packages there and find the platform package after all.
    stub.replace(QStringLiteral("esbuild/bin/transform"), adapter.readAll());
    PipelineFixture fixture;
    fixture.write(QStringLiteral("src/a.ts"), "export const a: number = 1;\n");
    auto settings = fixture.scannedSettings();
    auto record = settings->fileAtPath(QStringLiteral("src/a.ts"));

    QCOMPARE(processing::process(*record, fixture.environment()), processing::SeverityError);
    const auto logs = fixture.logs();
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].processor, QStringLiteral("typescript"));
    // Compares up to "in " because the folder that follows depends on where the stub was created.
    // The package name in the text is the one for Linux on x64.
    QVERIFY2(logs[0].message.startsWith(
                 QStringLiteral("esbuild cannot run: its platform package @esbuild/linux-x64 is "
                                "not installed. Run \"npm ci --ignore-scripts\" in ")),
             qPrintable(logs[0].message));
    QVERIFY(!fixture.exists(QStringLiteral("src/a.js")));
}

// Rows cover a lint that passes, warns or fails, with and without a join, and a minify that fails
// by itself. The outcome is that of the whole chain.
void ScriptProcessorsTest::minifyBesideLintIsTheSequentialRun_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("joined"); // with lib.js before it: the minify takes the join's map
    QTest::addColumn<int>("outcome");

    const QByteArray clean = "window.square = function (n) {\n    return n * n;\n};\n";
    QTest::newRow("lint passes") << clean << false << int(processing::SeveritySuccess);
    QTest::newRow("lint passes, joined") << clean << true << int(processing::SeveritySuccess);
    // Both lines lack a semicolon, which JSHint merely warns about, so the minify result still
    // counts.
    QTest::newRow("lint warns") << QByteArray("window.a = 1\nwindow.b = 2\n") << false
                                << int(processing::SeverityWarning);
    QTest::newRow("lint warns, joined")
        << QByteArray("window.a = 1\n") << true << int(processing::SeverityWarning);
    QTest::newRow("lint fails the chain")
        << QByteArray("var c = ;\n") << false << int(processing::SeverityError);
    QTest::newRow("lint fails the chain, joined")
        << QByteArray("var c = ;\n") << true << int(processing::SeverityError);
    // JSHint skips what it is told to ignore; UglifyJS cannot parse it.
    QTest::newRow("minify fails")
        << QByteArray("/* jshint ignore:start */\nwindow.x = ;\n/* jshint ignore:end */\n") << false
        << int(processing::SeverityError);
}

// The minify started beside the lint leaves what the one after the lint leaves: the output,
// its map, every record and the notification; a chain the lint stops keeps the last minify's
// output and record.
void ScriptProcessorsTest::minifyBesideLintIsTheSequentialRun()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, joined);
    QFETCH(int, outcome);

    // Everything a run leaves that can be compared, reduced to plain values, so it outlives the
    // fixture that produced it.
    struct Run {
        int outcome = -1;
        QByteArray output, map;
        QStringList records, notices;
        QStringList steps; // the processors of the records, oldest first
    };
    // Each call builds its own project, so the second run cannot pick up output, records or
    // settings from the first. The flag is the one difference between the two.
    const auto runOnce = [&](bool beside) {
        PipelineFixture fixture;
        fixture.write(QStringLiteral("lib.js"), "window.twice = function (n) { return 2 * n; };\n");
        fixture.write(QStringLiteral("app.js"), "window.one = 1;\n");
        auto settings = fixture.scannedSettings();
        onlyProfile(*settings, model::processor::Uglify)->setValue(QStringLiteral("sourceMap"), 2);
        auto app = settings->fileAtPath(QStringLiteral("app.js"));
        if (joined) {
            app->setImports({QStringLiteral("lib.js")});
            settings->invalidateImportIndex();
        }
        processing::ProcessingEnvironment environment = fixture.environment();
        environment.minifyBesideLint = beside;
        // A first save that minifies, then the row's.
        processing::process(*app, environment);
        fixture.write(QStringLiteral("app.js"), script);
        Run run;
        run.outcome = processing::process(*app, environment);
        run.output = fixture.read(QStringLiteral("app.out.js"));
        run.map = fixture.read(QStringLiteral("app.out.js.map"));
        // Successive records of one processor count as one step: imports, jshint, jshint, uglify
        // becomes imports, jshint, uglify. The list is taken before the sort below, so it keeps
        // the order of the steps.
        for (const LogRow &row : fixture.logs()) {
            if (run.steps.isEmpty() || run.steps.last() != row.processor)
                run.steps << row.processor;
            // The message is filled in last, so a percent sign in it cannot be taken for a
            // placeholder. The project folder differs between the runs and is replaced by ROOT;
            // without that, a message with a full path would never match.
            run.records << QStringLiteral("%1 %2 %3 %4")
                               .arg(row.processor, row.path)
                               .arg(row.severity)
                               .arg(QString(row.message).replace(fixture.root(), "ROOT"));
        }
        // Records of one moment come in no particular order.
        run.records.sort();
        for (const auto &delivery : fixture.notifier.deliveries())
            run.notices << delivery.title + QLatin1Char(' ') + delivery.body;
        return run;
    };
    // The sequential run is the yardstick: it is checked against the row, and the other run
    // against it.
    const Run sequential = runOnce(false);
    const Run beside = runOnce(true);

    QCOMPARE(sequential.outcome, outcome);
    QCOMPARE(beside.outcome, sequential.outcome);
    // Guards the comparison that follows, which would also hold if both runs had produced nothing.
    // The map gets the same guard.
    QVERIFY(!sequential.output.isEmpty());
    QCOMPARE(beside.output, sequential.output);
    QVERIFY(sequential.map.contains("\"mappings\""));
    QCOMPARE(beside.map, sequential.map);
    QCOMPARE(beside.records, sequential.records);
    QCOMPARE(beside.steps, sequential.steps);
    // Holds the notifications of both passes in the order they were sent, so an extra or missing
    // one in either pass is noticed.
    QCOMPARE(beside.notices, sequential.notices);
}

// Supplies main() with a QCoreApplication, so the tests need no display. The .moc include after it
// is required because a class with Q_OBJECT is defined in a source file rather than a header.
QTEST_GUILESS_MAIN(ScriptProcessorsTest)
#include "test_script_processors.moc"
