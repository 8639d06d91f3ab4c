// The map of joined scripts, read back by the source-map library the tools themselves use.
#include "helpers/pipeline_fixture.h"
#include "processing/joined_source_map.h"
#include "support/files.h"

#include "model/file_record.h"
#include "model/identifiers.h"
#include "model/profile.h"
#include "processing/processor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace mirevale;

namespace {

// An absolute path fixed at build time, so the lookup does not depend on the directory the test is
// started from.
const QString Scripts = QStringLiteral(MIREVALE_SOURCE_DIR "/resources/scripts");

// Where the library says each "line:column" of the output (1-based line, 0-based column)
// comes from: "source:line:column".
QStringList lookUp(const QByteArray &map, const QStringList &positions)
{
    QProcess node;
    // With -e there is no script file in process.argv, so the extra arguments start at index 1:
    // the library's path, then the map's text, then the positions from index 3 on.
    const QStringList arguments{
        QStringLiteral("-e"),
        QStringLiteral("const {SourceMapConsumer} = require(process.argv[1]);"
                       "const map = new SourceMapConsumer(JSON.parse(process.argv[2]));"
                       "for (const at of process.argv.slice(3)) {"
                       "  const [line, column] = at.split(':').map(Number);"
                       "  const o = map.originalPositionFor({line, column});"
                       "  console.log(`${o.source}:${o.line}:${o.column}`);"
                       "}"),
        Scripts + QStringLiteral("/node_modules/source-map-js"), QString::fromUtf8(map)};
    // If node cannot start, or the script throws before printing, the result is an empty list, so
    // the caller's comparison fails instead of passing unnoticed. A position without a mapping
    // prints as "null:null:null".
    node.start(QStringLiteral("node"), arguments + positions);
    node.waitForFinished(30000);
    return QString::fromUtf8(node.readAllStandardOutput())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// The first test calls joinedSourceMap directly with made-up paths; the second runs the whole
// pipeline on real files and checks the map that ends up beside or inside the output.
class JoinedSourceMapTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void leadsEveryTokenToItsPiece_data();
    void leadsEveryTokenToItsPiece();
    void joinWithoutAMinifierWritesItsOwnMap_data();
    void joinWithoutAMinifierWritesItsOwnMap();
};

void JoinedSourceMapTest::leadsEveryTokenToItsPiece_data()
{
    QTest::addColumn<QString>("position"); // in the output
    QTest::addColumn<QString>("original");

    // Output: 1 "var a = 1;"  2 ""  3 "  b(a);"  4 "" (lib/a.js, which ends in a line break,
    //         then the join's own)  5 "// é ü"  6 "call(ünï, x);"  (app/b.js)
    QTest::newRow("first token") << "1:0"
                                 << "../lib/a.js:1:0";
    // The library picks the nearest mapping at or before the column. In "var a = 1;" the token a
    // starts at column 4, so column 5 resolves to 4; a map with one entry per line would give 0.
    QTest::newRow("inside a word") << "1:5"
                                   << "../lib/a.js:1:4";
    QTest::newRow("indented") << "3:2"
                              << "../lib/a.js:3:2";
    QTest::newRow("second piece after the break") << "5:0"
                                                  << "b.js:1:0";
    // Columns count characters, not bytes. In "call(ünï, x);" the x is at column 10, while its
    // UTF-8 byte offset is 12 because ü and ï take two bytes each.
    QTest::newRow("past characters of two bytes") << "6:10"
                                                  << "b.js:2:10";
}

void JoinedSourceMapTest::leadsEveryTokenToItsPiece()
{
    QFETCH(QString, position);
    QFETCH(QString, original);

    // Sources are expected relative to the folder of the output, /site/app: the file in /site/lib
    // becomes "../lib/a.js" and the one beside the output just "b.js".
    const QByteArray map = processing::joinedSourceMap(
        {{QStringLiteral("/site/lib/a.js"), "var a = 1;\n\n  b(a);\n"},
         {QStringLiteral("/site/app/b.js"), "// \xc3\xa9 \xc3\xbc\ncall(\xc3\xbcn\xc3\xaf, x);"}},
        QStringLiteral("/site/app/all.js"));
    const QJsonObject object = QJsonDocument::fromJson(map).object();
    QCOMPARE(object.value(QStringLiteral("file")).toString(), QStringLiteral("all.js"));
    // A missing key also reads as an empty string here, so the map may leave sourceRoot out.
    QCOMPARE(object.value(QStringLiteral("sourceRoot")).toString(), QString());
    QCOMPARE(object.value(QStringLiteral("sources")).toArray(),
             QJsonArray({QStringLiteral("../lib/a.js"), QStringLiteral("b.js")}));
    QCOMPARE(lookUp(map, {position}), QStringList{original});
}

void JoinedSourceMapTest::joinWithoutAMinifierWritesItsOwnMap_data()
{
    QTest::addColumn<int>("choice"); // the lint profile's: 1 inline, 2 a file
    QTest::addColumn<bool>("contents");
    QTest::newRow("file") << 2 << false;
    QTest::newRow("inline, with the sources' text") << 1 << true;
}

// Joined and linted, not minified: the join's own map is the output's, with its comment.
void JoinedSourceMapTest::joinWithoutAMinifierWritesItsOwnMap()
{
    QFETCH(int, choice);
    QFETCH(bool, contents);

    testing::PipelineFixture fixture;
    const QByteArray first("var a = 1;\n\n  b(a);\n");
    // Unlike the piece in the direct test, this one ends in a line break, which the output is
    // expected to drop and sourcesContent to keep.
    const QByteArray second("// \xc3\xa9 \xc3\xbc\ncall(\xc3\xbcn\xc3\xaf, x);\n");
    fixture.write(QStringLiteral("lib/a.js"), first);
    fixture.write(QStringLiteral("app/b.js"), second);
    // Both files have to be on disk before this scan, so that it can find them.
    auto settings = fixture.scannedSettings();
    auto file = settings->fileAtPath(QStringLiteral("app/b.js"));
    QVERIFY(file);
    // The import puts lib/a.js ahead of app/b.js in the joined output.
    file->setImports({QStringLiteral("lib/a.js")});
    QMap<QString, QString> profiles = file->profiles();
    // With this profile gone no minifier runs, so the lint profile's settings below decide where
    // the map goes and whether it carries the sources' text.
    profiles.remove(QLatin1String(model::processor::Uglify));
    file->setProfiles(profiles);
    const model::ProfilePtr lint =
        file->profileForProcessor(QLatin1String(model::processor::Jshint));
    QVERIFY(lint);
    lint->setValue(QStringLiteral("sourceMap"), choice);
    lint->setValue(QStringLiteral("sourceMapContents"), contents);

    // Anything short of an error is accepted, so lint warnings about these snippets do not fail
    // the test.
    QVERIFY(processing::process(*file, fixture.environment()) != processing::SeverityError);
    const QByteArray output = fixture.read(QStringLiteral("app/b.out.js"));
    const QByteArray joined = first + '\n' + second.trimmed() + "\n//# sourceMappingURL=";
    QVERIFY2(output.startsWith(joined) && output.endsWith('\n'), output.constData());
    // What remains after the expected prefix is the map's address: a file name or a data URL.
    const QByteArray url = output.mid(joined.size()).trimmed();
    QByteArray map;
    if (choice == 2) {
        QCOMPARE(url, QByteArray("b.out.js.map"));
        map = fixture.read(QStringLiteral("app/b.out.js.map"));
    } else {
        // An inline map is decoded from the data URL itself, and no map file may be left beside
        // the output.
        const QByteArray prefix("data:application/json;charset=utf-8;base64,");
        QVERIFY2(url.startsWith(prefix), url.constData());
        map = QByteArray::fromBase64(url.mid(prefix.size()));
        QVERIFY(!fixture.exists(QStringLiteral("app/b.out.js.map")));
    }
    const QJsonObject object = QJsonDocument::fromJson(map).object();
    QCOMPARE(object.value(QStringLiteral("sources")).toArray(),
             QJsonArray({QStringLiteral("../lib/a.js"), QStringLiteral("b.js")}));
    QCOMPARE(object.value(QStringLiteral("sourceRoot")).toString(), QString());
    // The key must be absent when the text was not asked for; an empty array would fail too.
    QCOMPARE(object.contains(QStringLiteral("sourcesContent")), contents);
    if (contents)
        QCOMPARE(object.value(QStringLiteral("sourcesContent")).toArray(),
                 QJsonArray({QString::fromUtf8(first), QString::fromUtf8(second)}));
    // Output lines: 1-4 from lib/a.js (its last line break, then the join's), 5-6 from b.js.
    QCOMPARE(lookUp(map, {QStringLiteral("1:5"), QStringLiteral("3:2"), QStringLiteral("5:0"),
                          QStringLiteral("6:10")}),
             (QStringList{QStringLiteral("../lib/a.js:1:4"), QStringLiteral("../lib/a.js:3:2"),
                          QStringLiteral("b.js:1:0"), QStringLiteral("b.js:2:10")}));
}

// No window system is needed, so the test also runs without a display.
QTEST_GUILESS_MAIN(JoinedSourceMapTest)
#include "test_joined_source_map.moc"
