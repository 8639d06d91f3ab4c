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
#include <QTemporaryDir>
#include <QTest>

using namespace mirevale;
using testing::LogRow;
using testing::PipelineFixture;
using testing::StubResources;

// Runs the script steps over small projects written to disk and checks what they leave behind. A
// test writes its sources into a PipelineFixture, scans them into settings, looks up one file
// record and then runs either a single Processor step or the whole chain through process(). The
// sources have to exist before the scan, because the records are looked up in its result, and
// imports set by hand are followed by invalidateImportIndex() before the run. The outcome is read
// from the returned severity, the output files, the log rows and, for chains, the notifier's
// deliveries, whose body shows how far the chain got.
class ScriptProcessorsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void concatenatesImportsDepthFirst();
    void refusedConcatenationIsAnError();
    void unreadablePieceFailsTheConcatenation();
    // Qt Test matches a slot ending in _data to the slot of the same name without it, fills the
    // table first and then runs the test once per row. Renaming one of the two without the other
    // breaks the pair.
    void missingResourceIsAnError_data();
    void missingResourceIsAnError();
    void jshintRecordsEveryIssue();
    void chainStopsAtAJshintError();
    void cleanScriptIsLintedAndMinified();
    void coffeeIsCompiledLintedAndMinified();
    void coffeeFailureStopsTheChain();
    void uglifyFailureMessage_data();
    void uglifyFailureMessage();
};

void ScriptProcessorsTest::concatenatesImportsDepthFirst()
{
    PipelineFixture fixture;
    fixture.write(QStringLiteral("js/a.js"), "var a = 1;");
    // This is the one piece that ends in a newline, which decides where the blank line in the
    // joined file comes from.
    fixture.write(QStringLiteral("js/b.js"), "var b = 2;\n");
    fixture.write(QStringLiteral("js/c.js"), "var c = 3;");
    fixture.write(QStringLiteral("js/app.js"), "var app = a + b + c;");
    auto settings = fixture.scannedSettings();
    auto app = settings->fileAtPath(QStringLiteral("js/app.js"));
    // The imports nest: app.js takes a.js and then b.js, and b.js takes c.js. The list order
    // matters because the output follows it.
    app->setImports({QStringLiteral("js/a.js"), QStringLiteral("js/b.js")});
    settings->fileAtPath(QStringLiteral("js/b.js"))->setImports({QStringLiteral("js/c.js")});
    // The import lists were changed after the scan, so the index is dropped before the step walks
    // them.
    settings->invalidateImportIndex();

    QCOMPARE(processing::Processor(*app, fixture.environment()).concatenate(),
             processing::SeveritySuccess);
    // Each import is written before the file that needs it, so c.js lands between a.js and b.js
    // and app.js comes last. Pieces are joined with one newline whether or not they already end in
    // one: b.js brings its own, so "var b = 2;\n" plus the joining newline gives the empty line
    // before app.js.
    QCOMPARE(fixture.read(QStringLiteral("js/app.out.js")),
             QByteArray("var a = 1;\nvar c = 3;\nvar b = 2;\n\nvar app = a + b + c;"));
    const auto logs = fixture.logs(QStringLiteral("js/app.js"), QStringLiteral("imports"));
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].severity, 0);
    // The message lists the merged files in the order they were written, with app.js itself as the
    // last piece.
    QCOMPARE(logs[0].message, QStringLiteral("Successfully merged imports in js/app.out.js :\n"
                                             "js/a.js\njs/c.js\njs/b.js\njs/app.js"));
}

void ScriptProcessorsTest::refusedConcatenationIsAnError()
{
    // Declared before the fixture, so it is destroyed after it and the link never outlives its
    // target during the test.
    QTemporaryDir outside;
    PipelineFixture fixture;
    fixture.write(QStringLiteral("lib.js"), "var lib = 1;");
    fixture.write(QStringLiteral("app.js"), "lib();");
    // The output path dist/app.js looks as if it lies in the project, but dist is a link, so
    // writing there would land in the outside folder.
    QVERIFY(QFile::link(outside.path(), fixture.path(QStringLiteral("dist"))));
    auto settings = fixture.scannedSettings();
    auto app = settings->fileAtPath(QStringLiteral("app.js"));
    app->setImports({QStringLiteral("lib.js")});
    app->setOutputPath(QStringLiteral("dist/app.js"));
    settings->invalidateImportIndex();

    QCOMPARE(processing::process(*app, fixture.environment()), processing::SeverityError);
    // The link's target must stay completely empty, which also rules out a temporary or partial
    // file under another name.
    QVERIFY(QDir(outside.path()).isEmpty());
    const auto logs = fixture.logs();
    // The logs are read without a filter, so a row from a later step, under whatever path, would
    // raise the count above one.
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].processor, QStringLiteral("imports"));
    QCOMPARE(fixture.notifier.deliveries()[0].body, QStringLiteral("✘ Imports"));
}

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
    // app.js itself is still readable, but the join must not be written with a piece left out.
    QVERIFY(!fixture.exists(QStringLiteral("js/app.out.js")));
    const auto logs = fixture.logs();
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].processor, QStringLiteral("imports"));
    QCOMPARE(logs[0].severity, 2);
    // The path is the project-relative one. Just the start is compared, so the text after it may
    // vary.
    QVERIFY2(logs[0].message.startsWith(QStringLiteral("Cannot read js/lib.js")),
             qPrintable(logs[0].message));
    QCOMPARE(fixture.notifier.deliveries()[0].body, QStringLiteral("✘ Imports"));
}

void ScriptProcessorsTest::missingResourceIsAnError_data()
{
    QTest::addColumn<QString>("processor");
    QTest::addColumn<QString>("resource");    // under the resource folder
    QTest::addColumn<QByteArray>("contents"); // empty: the file is removed
    QTest::newRow("uglify.json missing") << "uglify"
                                         << "uglify.json" << QByteArray();
    // The contents break off after a key, so the file exists but cannot be parsed as JSON, let
    // alone as a list of options.
    QTest::newRow("uglify.json not a list") << "uglify"
                                            << "uglify.json" << QByteArray("{\"opt\"");
    QTest::newRow("jshint.json missing") << "jshint"
                                         << "jshint.json" << QByteArray();
    QTest::newRow("reporter missing") << "jshint"
                                      << "scripts/jshintreporter.js" << QByteArray();
}

void ScriptProcessorsTest::missingResourceIsAnError()
{
    QFETCH(QString, processor);
    QFETCH(QString, resource);
    QFETCH(QByteArray, contents);
    StubResources stubs;
    const QString path = stubs.folder() + QLatin1Char('/') + resource;
    // Both branches are checked, because a resource that was not really removed or overwritten
    // would make the test prove nothing. Since no contents means removal, the table cannot
    // describe a resource that exists with zero bytes.
    QVERIFY(contents.isEmpty() ? QFile::remove(path) : testing::writeFile(path, contents));
    PipelineFixture fixture;
    fixture.write(QStringLiteral("app.js"), "window.a = 1;\n");
    auto settings = fixture.scannedSettings();
    auto app = settings->fileAtPath(QStringLiteral("app.js"));

    processing::Processor run(*app, fixture.environment());
    // The step is called directly instead of through process(), where JSHint runs ahead of
    // UglifyJS and the uglify rows would depend on its result too.
    QCOMPARE(processor == QLatin1String("uglify") ? run.uglifyjs() : run.jshint(),
             processing::SeverityError);
    // The tool never ran without what it needs, and the record says what is missing.
    QVERIFY(stubs.calls().isEmpty());
    QVERIFY(!fixture.exists(QStringLiteral("app.out.js")));
    const auto logs = fixture.logs(QStringLiteral("app.js"), processor);
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].severity, 2);
    // The message has to name the full path under the stub folder, so the expected text is the
    // same path that was damaged above.
    QVERIFY2(logs[0].message.contains(path), qPrintable(logs[0].message));
}

void ScriptProcessorsTest::jshintRecordsEveryIssue()
{
    PipelineFixture fixture;
    fixture.write(QStringLiteral("bad.js"), "var a = 1\nvar c = ;\n");
    auto settings = fixture.scannedSettings();
    auto file = settings->fileAtPath(QStringLiteral("bad.js"));

    QCOMPARE(processing::Processor(*file, fixture.environment()).jshint(),
             processing::SeverityError);
    QList<LogRow> logs = fixture.logs(QStringLiteral("bad.js"), QStringLiteral("jshint"));
    QStringList messages;
    QList<int> severities;
    for (const LogRow &row : logs) {
        messages << row.message;
        severities << row.severity;
    }
    QVERIFY2(
        messages.contains(QStringLiteral("Missing semicolon. (Line 1 / Column 10)\nvar a = 1")),
        qPrintable(messages.join(QStringLiteral(" | "))));
    QVERIFY(messages.contains(QStringLiteral(
        "Expected an identifier and instead saw ';'. (Line 2 / Column 9)\nvar c = ;")));
    QVERIFY(severities.contains(1));
    QVERIFY(severities.contains(2));
    // Any further issue JSHint reports must be a warning. The loop would also pass on an empty
    // list, which the checks above exclude.
    for (const LogRow &row : logs) {
        const bool error = row.message.startsWith(QStringLiteral("Expected an identifier"));
        QCOMPARE(row.severity, error ? 2 : 1);
    }
}

void ScriptProcessorsTest::chainStopsAtAJshintError()
{
    PipelineFixture fixture;
    // The fault sits in the import, not in app.js, so it can be found just by linting the joined
    // text.
    fixture.write(QStringLiteral("lib.js"), "var lib = ;");
    fixture.write(QStringLiteral("app.js"), "lib();");
    auto settings = fixture.scannedSettings();
    auto app = settings->fileAtPath(QStringLiteral("app.js"));
    app->setImports({QStringLiteral("lib.js")});
    settings->invalidateImportIndex();

    QCOMPARE(processing::process(*app, fixture.environment()), processing::SeverityError);
    // JSHint checked the joined file, under its own path; UglifyJS did not run.
    QVERIFY(!fixture.logs(QStringLiteral("app.out.js"), QStringLiteral("jshint")).isEmpty());
    QVERIFY(fixture.logs(QStringLiteral("app.out.js"), QStringLiteral("uglify")).isEmpty());
    // The joined file stays on disk unminified after the failure, with its newline and spaces
    // intact.
    QCOMPARE(fixture.read(QStringLiteral("app.out.js")), QByteArray("var lib = ;\nlib();"));
    const auto deliveries = fixture.notifier.deliveries();
    QCOMPARE(deliveries.size(), 1);
    // The whole chain gives one delivery, titled with the source app.js although the failing check
    // ran on app.out.js.
    QCOMPARE(deliveries[0].title, QStringLiteral("app.js - Error"));
    // Steps appear in the order they ran, and a step that was never reached is left out instead of
    // being shown as failed.
    QCOMPARE(deliveries[0].body, QStringLiteral("✔ Imports ➜ ✘ JSHint"));
}

void ScriptProcessorsTest::cleanScriptIsLintedAndMinified()
{
    PipelineFixture fixture;
    // There are no imports, so the chain has no concatenation step: JSHint reads app.js itself and
    // UglifyJS writes app.out.js next to it. The function is assigned to window so that it counts
    // as used and its property name has to survive.
    fixture.write(
        QStringLiteral("app.js"),
        "function square(number) {\n    return number * number;\n}\nwindow.square = square;\n");
    auto settings = fixture.scannedSettings();
    auto app = settings->fileAtPath(QStringLiteral("app.js"));

    QCOMPARE(processing::process(*app, fixture.environment()), processing::SeveritySuccess);
    const auto logs = fixture.logs(QStringLiteral("app.js"));
    // A clean lint still leaves a row, so two rows mean both steps ran, in this order.
    QCOMPARE(logs.size(), 2);
    QCOMPARE(logs[0].message, QStringLiteral("No issues found."));
    QCOMPARE(logs[1].message, QStringLiteral("File minified successfully to app.out.js"));
    const QByteArray minified = fixture.read(QStringLiteral("app.out.js"));
    QVERIFY2(minified.contains("window.square"), minified.constData());
    // The original spelling disappears if the spaces are removed or the parameter is renamed, so
    // the check does not depend on which of them UglifyJS does.
    QVERIFY(!minified.contains("number * number"));
    QCOMPARE(fixture.notifier.deliveries()[0].body, QStringLiteral("✔ JSHint ➜ ✔ UglifyJS"));
}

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
    // Unlike a plain script, the compiled file is not given an .out.js copy: the minified text
    // replaces src/app.js.
    QCOMPARE(uglify[0].message, QStringLiteral("File minified successfully to src/app.js"));
    const QByteArray minified = fixture.read(QStringLiteral("src/app.js"));
    // CoffeeScript writes its result over several lines, so the absence of any newline shows that
    // the minified text took its place.
    QVERIFY2(minified.contains("window.square") && !minified.contains('\n'), minified.constData());
    QCOMPARE(fixture.notifier.deliveries()[0].body,
             QStringLiteral("✔ Coffee ➜ ✔ JSHint ➜ ✔ UglifyJS"));
}

void ScriptProcessorsTest::coffeeFailureStopsTheChain()
{
    PipelineFixture fixture;
    // The multiplication has no right operand, so the compiler fails before it has any JavaScript
    // to give.
    fixture.write(QStringLiteral("app.coffee"), "square = (n) -> n *\n");
    auto settings = fixture.scannedSettings();
    auto app = settings->fileAtPath(QStringLiteral("app.coffee"));

    QCOMPARE(processing::process(*app, fixture.environment()), processing::SeverityError);
    const auto logs = fixture.logs();
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].processor, QStringLiteral("coffee"));
    QVERIFY2(logs[0].message.contains(QStringLiteral("error")), qPrintable(logs[0].message));
    // No app.js may appear, since the following steps take the compiled file as their input.
    QVERIFY(!fixture.exists(QStringLiteral("app.js")));
    QCOMPARE(fixture.notifier.deliveries()[0].body, QStringLiteral("✘ Coffee"));
}

void ScriptProcessorsTest::uglifyFailureMessage_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("message");
    // UglifyJS counts columns from 0, so the semicolon, the ninth character of "var a = ;", is at
    // column 8. JSHint gives 9 for the same position.
    QTest::newRow("parse error") << QByteArray("var a = ;\n")
                                 << QStringLiteral("Unexpected token: punc «;» (line 1, column 8)");
}

void ScriptProcessorsTest::uglifyFailureMessage()
{
    QFETCH(QByteArray, source);
    QFETCH(QString, message);

    PipelineFixture fixture;
    fixture.write(QStringLiteral("bad.js"), source);
    auto settings = fixture.scannedSettings();
    auto file = settings->fileAtPath(QStringLiteral("bad.js"));

    // Calling the step directly is needed here, because in the chain JSHint would reject this
    // source and UglifyJS would not be reached.
    QCOMPARE(processing::Processor(*file, fixture.environment()).uglifyjs(),
             processing::SeverityError);
    const auto logs = fixture.logs(QStringLiteral("bad.js"), QStringLiteral("uglify"));
    QCOMPARE(logs.size(), 1);
    // The whole message is compared, so a stack trace or other tool output around the parse error
    // would fail the test.
    QCOMPARE(logs[0].message, message);
    QVERIFY(!fixture.exists(QStringLiteral("bad.out.js")));
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc include after it is
// required because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(ScriptProcessorsTest)
#include "test_script_processors.moc"
