// The settings file's text: records read from any JSON the file may hold, and written byte for
// byte as QJsonDocument writes them.
#include "model/identity.h"
#include "model/pieces.h"
#include "model/settings.h"
#include "model/user_defaults.h"
#include "support/project_folder.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>

using namespace mirevale::model;
using mirevale::testing::ProjectFolder;

namespace {

// Keying by path makes the result independent of the order of settings.files(), so it compares
// directly with a parsed JSON object. A path listed twice would leave one entry here.
QJsonObject recordsOf(const Settings &settings)
{
    QJsonObject records;
    for (const FilePtr &record : settings.files())
        records.insert(record->path(), record->toDictionary());
    return records;
}

// Keeps the order of settings.files(), so a comparison with the expected list checks that order as
// well as which records are marked as outputs.
QStringList outputsOf(const Settings &settings)
{
    QStringList outputs;
    for (const FilePtr &record : settings.files()) {
        if (record->isOutput())
            outputs.append(record->path());
    }
    return outputs;
}

// Big settings are read, written and checked in pieces on threads of their own; these sizes
// make pieces of a few records, so that small texts take that way too.
const PieceSizes Whole;
const PieceSizes Small{16, 1};

// Swaps the sizes behind pieceSizes() for the life of a scope. It needs a named object, as a
// temporary would put Whole back at once. The destructor sets Whole and not the earlier value, so
// two of these must not be nested. QVERIFY and QCOMPARE return from the test when they fail, and
// the destructor still resets the sizes for the next row.
class UsingPieces {
public:
    explicit UsingPieces(const PieceSizes &sizes) { pieceSizes() = sizes; }
    ~UsingPieces() { pieceSizes() = Whole; }
};

// The bytes are returned unparsed, because the tests compare the file byte for byte, spacing and
// escapes included.
QByteArray settingsText(const ProjectFolder &folder)
{
    return folder.read(Settings::settingsFileName());
}

} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
// row. The tests keep their files in a ProjectFolder of their own; what they share is the
// application id and the piece sizes.
class TestSettingsFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each data row. The fixed id is the one that the "this
    // installation" row carries in its text, so that row can be told from another writer's.
    void init()
    {
        UserDefaults().setValue(QLatin1String(UserDefaults::AppId),
                                QStringLiteral("11111111-2222-3333-4444-555555555555"));
    }

    void recordsReadAsTheTextSays_data();
    void recordsReadAsTheTextSays();
    void textThatIsNotJsonIsBroken_data();
    void textThatIsNotJsonIsBroken();
    void writtenAsQJsonDocumentWrites_data();
    void writtenAsQJsonDocumentWrites();
    void writerFoundWithoutReadingTheRecords_data();
    void writerFoundWithoutReadingTheRecords();
};

// The text column is the file as found. The records column is the JSON that toDictionary() must
// give back by path; it is parsed before the comparison, so its spacing and member order are free.
// The outputs column lists the records that another record produces.
void TestSettingsFile::recordsReadAsTheTextSays_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("records");
    QTest::addColumn<QStringList>("outputs");

    const QByteArray zero = "00000000-0000-0000-0000-000000000000";
    // The layout that Settings itself writes. The output a.css has no record of its own, so the
    // list of outputs stays empty, and b.less must survive as a record without members.
    QTest::newRow("as written") << QByteArray(R"({
    "files": {
        "a.less": {
            "imports": [
                "b.less"
            ],
            "output": "a.css",
            "profiles": {
                "less": "X"
            }
        },
        "b.less": {
        }
    },
    "id": "x"
})") << QByteArray(R"({"a.less": {"imports": ["b.less"], "output": "a.css",
                                      "profiles": {"less": "X"}}, "b.less": {}})")
                                << QStringList();
    QTest::newRow("escapes")
        << QByteArray(R"({"files":{"d\u00e9j\u00E0\/a.less":{"output":"\ud83d\ude00\t\"\\.css",)"
                      R"("imports":["d\u00e9j\u00e0/b.less"]}}})")
        << QByteArray(R"({"déjà/a.less": {"output": "😀\t\"\\.css",
                                                  "imports": ["déjà/b.less"]}})")
        << QStringList();
    QTest::newRow("raw UTF-8") << QByteArray(R"({"files":{"ｃｓｓ/😀.less":{"output":"é.css"}}})")
                               << QByteArray(R"({"ｃｓｓ/😀.less": {"output": "é.css"}})")
                               << QStringList();
    QTest::newRow("members in any order, the key escaped")
        << QByteArray(R"({"ignored":"x","fil\u0065s":{"a.js":{"profiles":{"jshint":")" + zero +
                      R"("},"output":"a.out.js"}},"javascriptIndentation":2})")
        << QByteArray(R"({"a.js": {"output": "a.out.js", "profiles": {"jshint": ")" + zero +
                      R"("}}})")
        << QStringList();
    // None of the seven entries becomes a record: three have paths that lead out or are not in
    // plain form, four have values that are not objects. The settings still count as readable.
    QTest::newRow("records that are not objects, or lead out")
        << QByteArray(R"({"files":{"../up.less":{},"/abs.less":{},"a/./b.less":{},)"
                      R"("c.less":null,"d.less":[],"e.less":"x","f.less":true}})")
        << QByteArray("{}") << QStringList();
    // A member of the wrong type is dropped on its own and its record stays. Of the four imports
    // the one string remains, "yes" is not taken for true, and the less profile is kept although
    // sass beside it is not a string.
    QTest::newRow("members of other types")
        << QByteArray(R"({"files":{"a.scss":{"imports":"b.scss","output":null,"profiles":[]},)"
                      R"("d.scss":{"imports":[null,{},"a.scss",["x"]],"isUserOutput":"yes",)"
                      R"("output":"d.css","profiles":{"sass":false,"less":"Y"},"more":{"a":[]}}}})")
        << QByteArray(R"({"a.scss": {}, "d.scss": {"imports": ["a.scss"], "output": "d.css",
                                                    "profiles": {"less": "Y"}}})")
        << QStringList();
    // Dropping the output drops isUserOutput with it, since the mark means nothing without a path.
    // The import ./c.less is left out and not rewritten as c.less; the single c.less in the result
    // comes from the third entry.
    QTest::newRow("outputs and imports leading out")
        << QByteArray(R"({"files":{"a.less":{"imports":["../b.less","./c.less","c.less"],)"
                      R"("output":"../a.css","isUserOutput":true}}})")
        << QByteArray(R"({"a.less": {"imports": ["c.less"]}})") << QStringList();
    // Here the output is a path inside the project, so the mark stays, unlike in the row before.
    QTest::newRow("user output") << QByteArray(R"({"files":{"a.less":{"isUserOutput":true,)"
                                               R"("output":"x/a.css"}}})")
                                 << QByteArray(R"({"a.less": {"isUserOutput": true,
                                                              "output": "x/a.css"}})")
                                 << QStringList();
    // What other writers may leave: QJsonDocument's reading holds for these.
    QTest::newRow("a record twice: the last")
        << QByteArray(R"({"files":{"a.less":{"output":"1.css"},"a.less":{"output":"2.css"}}})")
        << QByteArray(R"({"a.less": {"output": "2.css"}})") << QStringList();
    // The rule for repeated keys holds inside a record too: 2.css replaces 1.css.
    QTest::newRow("a member twice: the last")
        << QByteArray(R"({"files":{"a.less":{"output":"1.css","output":"2.css"}}})")
        << QByteArray(R"({"a.less": {"output": "2.css"}})") << QStringList();
    // Each path must keep its own members when the keys are not sorted. The order itself cannot
    // show here, because QJsonObject sorts its keys.
    QTest::newRow("records out of order")
        << QByteArray(R"({"files":{"b.less":{},"a.less":{"output":"a.css"}}})")
        << QByteArray(R"({"a.less": {"output": "a.css"}, "b.less": {}})") << QStringList();
    // The number 5 is no output path and is dropped. The reader must also step over -1.5e3
    // exactly, or it would lose its place before b.less.
    QTest::newRow("numbers among the records")
        << QByteArray(R"({"files":{"a.less":{"output":5,"x":-1.5e3},"b.less":{"output":"b.css"}}})")
        << QByteArray(R"({"a.less": {}, "b.less": {"output": "b.css"}})") << QStringList();
    // An ordinary literal, since a raw one would not turn \xEF\xBB\xBF into the three bytes of the
    // mark. They stand before the opening brace and must be skipped.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF{\"files\":{\"a.less\":{}}}")
                                     << QByteArray(R"({"a.less": {}})") << QStringList();
    // Half a surrogate pair has no UTF-8 form, so the expected text has to spell it as an escape
    // as well.
    QTest::newRow("lone surrogate") << QByteArray(R"({"files":{"a\udc00.less":{}}})")
                                    << QByteArray(R"({"a\udc00.less": {}})") << QStringList();
    QTest::newRow("an escape JSON does not have")
        << QByteArray(R"({"files":{"a\q.less":{}}})") << QByteArray(R"({"aq.less": {}})")
        << QStringList();
    // b.css is marked through a.less. The output ./d.js is kept as written in c.js and still marks
    // the record d.js. The record e.js names itself and is not marked.
    QTest::newRow("outputs that are records")
        << QByteArray(R"({"files":{"a.less":{"output":"b.css","profiles":{"less":"Z"}},"b.css":{},)"
                      R"("c.js":{"output":"./d.js","profiles":{"uglify":"Z"}},"d.js":{},)"
                      R"("e.js":{"output":"e.js","profiles":{"jshint":"Z"}}},)"
                      R"("profiles":{"less":{"Z":{"name":"L"}},"uglify":{"Z":{"name":"U"}}}})")
        << QByteArray(R"({"a.less": {"output": "b.css", "profiles": {"less": "Z"}}, "b.css": {},
                          "c.js": {"output": "./d.js", "profiles": {"uglify": "Z"}}, "d.js": {},
                          "e.js": {"output": "e.js", "profiles": {"jshint": "Z"}}})")
        << QStringList{"b.css", "d.js"};
    QTest::newRow("no records") << QByteArray(R"({"files":{},"id":"x"})") << QByteArray("{}")
                                << QStringList();
    // An array in place of the records reads as no records at all, and the file does not count as
    // broken.
    QTest::newRow("records not an object")
        << QByteArray(R"({"files":["a.less"],"id":"x"})") << QByteArray("{}") << QStringList();
}

void TestSettingsFile::recordsReadAsTheTextSays()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, records);
    QFETCH(QStringList, outputs);
    ProjectFolder folder;
    folder.write(Settings::settingsFileName(), text);

    // The same file is read under both sizes against the same expectations, so a result that
    // depends on where the text was cut shows up in the second round.
    for (const PieceSizes &sizes : {Whole, Small}) {
        // Made before the settings and so destroyed after them: the sizes hold for the whole life
        // of the object that reads.
        const UsingPieces using_(sizes);
        const Settings settings(folder.handle());
        QVERIFY2(!settings.isBroken(), qPrintable(settings.readProblem()));
        QCOMPARE(recordsOf(settings), QJsonDocument::fromJson(records).object());
        QCOMPARE(outputsOf(settings), outputs);
    }
}

void TestSettingsFile::textThatIsNotJsonIsBroken_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("problem");

    // Columns count from 1: {"files":{" takes columns 1 to 11, the letter a is column 12, and the
    // byte 0xff is column 13.
    QTest::newRow("invalid UTF-8") << QByteArray("{\"files\":{\"a\xff.less\":{}}}")
                                   << QStringLiteral("invalid UTF8 string at line 1, column 13");
    // C0 AF is a two-byte spelling of the slash, 0x2F. UTF-8 allows the shortest form alone, so
    // this must not pass as a path separator.
    QTest::newRow("overlong UTF-8") << QByteArray("{\"files\":{\"a\xc0\xaf.less\":{}}}")
                                    << QStringLiteral("invalid UTF8 string");
    // The text ends after a complete member, with the braces still open; the record read so far
    // must not be kept.
    QTest::newRow("a record cut short")
        << QByteArray(R"({"files":{"a.less":{"output":"a.css")") << QStringLiteral("unterminated");
    QTest::newRow("bad escape") << QByteArray(R"({"files":{"a\u00.less":{}}})")
                                << QStringLiteral("invalid escape sequence");
    QTest::newRow("text after the object") << QByteArray(R"({"files":{"a.less":{}}} {})")
                                           << QStringLiteral("garbage at the end of the document");
    // The slip is inside one record, yet the whole file counts as broken, unlike a valid value of
    // the wrong type, which costs just its member.
    QTest::newRow("a misspelt true") << QByteArray(R"({"files":{"a.less":{"isUserOutput":tru}}})")
                                     << QStringLiteral("illegal value");
}

void TestSettingsFile::textThatIsNotJsonIsBroken()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, problem);
    ProjectFolder folder;
    folder.write(Settings::settingsFileName(), text);

    Settings settings(folder.handle());
    QVERIFY(settings.isBroken());
    QVERIFY2(settings.readProblem().contains(problem), qPrintable(settings.readProblem()));
    QVERIFY(settings.files().isEmpty());
    // Writing must refuse here, as the object holds no records and would replace the user's text
    // with an empty set. The comparison below shows that the bytes stayed as they were.
    QVERIFY(!settings.write());
    QCOMPARE(settingsText(folder), text);
}

// The text goes into record paths, imports, outputs and profiles, so a single row tries the
// escaping in keys as well as in values. The inPieces column selects the Small sizes.
void TestSettingsFile::writtenAsQJsonDocumentWrites_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("inPieces");

    QTest::newRow("ASCII") << QStringLiteral("plain-name_1") << false;
    QTest::newRow("quote and backslash") << QStringLiteral("a\"b\\c") << false;
    QTest::newRow("controls") << QStringLiteral("a\x01\b\f\n\r\t\x1f") << false;
    // JSON requires an escape for neither character. The slash also puts the files one directory
    // deeper.
    QTest::newRow("DEL and slash") << QStringLiteral("a\x7f/b") << false;
    QTest::newRow("two-byte UTF-8") << QStringLiteral("déjà") << false;
    QTest::newRow("three-byte UTF-8") << QStringLiteral("ｃｓｓ\uFFFE") << false;
    QTest::newRow("surrogate pair") << QStringLiteral("😀") << false;
    // Built from a QChar, because C++ does not allow a lone surrogate as an escape in a string
    // literal.
    QTest::newRow("lone high surrogate") << QString(QChar(0xd83d)) + QStringLiteral("x") << false;
    QTest::newRow("lone low surrogate") << QStringLiteral("x") + QChar(0xde00) << false;
    QTest::newRow("in pieces") << QStringLiteral("déjà\"😀") << true;
}

// The expected bytes are not spelled out: the written text is parsed by QJsonDocument and written
// again, and both texts must agree in order, indentation and escapes.
void TestSettingsFile::writtenAsQJsonDocumentWrites()
{
    QFETCH(QString, text);
    QFETCH(bool, inPieces);
    // Placed at the top so that the sizes cover the first write and the reading back below.
    const UsingPieces using_(inPieces ? Small : Whole);
    ProjectFolder folder;
    {
        Settings settings(folder.handle());
        FileMap records;
        // The map and the caller share one File, so what is set on the returned pointer afterwards
        // is seen through the map too.
        auto add = [&](const QString &path) {
            auto record = std::make_shared<File>(path, &settings);
            records.insert(path, record);
            return record;
        };
        const FilePtr main = add(QStringLiteral("css/") + text + QStringLiteral(".less"));
        main->setImports({QStringLiteral("css/_") + text + QStringLiteral(".less"),
                          QStringLiteral("css/b.less")});
        main->setOutputPath(QStringLiteral("out/") + text + QStringLiteral(".css"));
        // The text serves once as a value and once as a key, and as a key it must also be sorted
        // against "less" as QJsonObject sorts.
        main->setProfiles({{QStringLiteral("less"), text}, {text, QStringLiteral("x")}});
        const FilePtr user = add(QStringLiteral("js/") + text + QStringLiteral(".js"));
        user->setOutputPath(QStringLiteral("min/") + text + QStringLiteral(".js"));
        user->setOutputUserPath(user->outputPath());
        // One record gets an empty set of profiles and the next is never given any; neither may
        // upset the layout.
        add(QStringLiteral("css/_") + text + QStringLiteral(".less"))->setProfiles({});
        add(QStringLiteral("css/b.less"));
        settings.setFiles(records);
        QVERIFY(settings.write());

        const QByteArray written = settingsText(folder);
        const QJsonDocument document = QJsonDocument::fromJson(written);
        QCOMPARE(written, document.toJson(QJsonDocument::Indented));
        // The comparison above would also hold for wrong records in the right layout, so the
        // content is checked against the objects here.
        QCOMPARE(document.object().value(QLatin1String("files")).toObject(), recordsOf(settings));
    }
    // Read back, the same records are written again.
    const QByteArray first = settingsText(folder);
    Settings again(folder.handle());
    // The four are the less file, the js file and the two imports.
    QCOMPARE(again.files().size(), 4);
    QVERIFY(again.write());
    QCOMPARE(settingsText(folder), first);
}

// The int stands for three answers: 0 for our own file, 1 for another writer's, and -1 for an
// empty optional.
void TestSettingsFile::writerFoundWithoutReadingTheRecords_data()
{
    QTest::addColumn<QByteArray>("text"); // none: no file
    QTest::addColumn<int>("external");    // -1: a whole read tells

    // The records come before the id, so the id is found only after passing over them.
    const QByteArray records = R"("files":{"a.less":{"output":"a.css"}})";
    QTest::newRow("this installation")
        << "{" + records + R"(,"id":"11111111-2222-3333-4444-555555555555"})" << 0;
    QTest::newRow("another writer")
        << "{" + records + R"(,"id":"00000000-0000-0000-0000-000000000000"})" << 1;
    QTest::newRow("no id") << "{" + records + "}" << 1;
    // The closing brace is missing, so there must be no answer at all instead of a guess.
    QTest::newRow("not JSON") << "{" + records << -1;
    QTest::newRow("no file") << QByteArray() << -1;
}

void TestSettingsFile::writerFoundWithoutReadingTheRecords()
{
    QFETCH(QByteArray, text);
    QFETCH(int, external);
    ProjectFolder folder;
    // A null array means that no file is made, which an empty text could not express.
    if (!text.isNull())
        folder.write(Settings::settingsFileName(), text);

    const std::optional<bool> found = Settings::fileIsExternal(folder.handle());
    QCOMPARE(found.has_value(), external >= 0);
    if (found) {
        QCOMPARE(*found, external == 1);
        // The quick look must agree with what a complete read of the same file says.
        QCOMPARE(*found, Settings(folder.handle()).isExternal());
    }
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
