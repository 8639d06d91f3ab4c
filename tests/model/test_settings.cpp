/*
 * Drives a project's settings through a real .weftwork file: the defaults without one, what
 * loading keeps or drops, how output flags are derived, and when writing is refused. Settings
 * reads the file while it is constructed, so the fixtures must be on disk before the object is
 * made, and later changes to the file need a new object. The installation's id, set before each
 * test, decides whether a file counts as external and is what write() stores. Damage inside valid
 * JSON costs single values, whereas a file that cannot be read or parsed blocks writing, so that
 * its content survives.
 */
#include "model/identity.h"
#include "model/settings.h"
#include "model/user_defaults.h"
#include "support/files.h"
#include "support/project_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace mirevale::model;
using mirevale::testing::ProjectFolder;

namespace {

// A fixed id lets the expected JSON name the writer.
const char AppIdValue[] = "11111111-2222-3333-4444-555555555555";

// Stops the whole run on a malformed fixture. Otherwise a typing error would give an empty object,
// and tests that expect missing values could pass for the wrong reason.
QJsonObject json(const char *text)
{
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(QByteArray(text), &error).object();
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture: %s", qPrintable(error.errorString()));
    return object;
}

// This installation's identity, in the test's private user defaults.
void setAppId(const QString &id)
{
    UserDefaults().setValue(QLatin1String(UserDefaults::AppId), id);
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() before every test function and every data row, so no test depends on an
    // id left by another.
    void init() { setAppId(QLatin1String(AppIdValue)); }

    void missingFileReadsDefaults();
    void existingFileWithoutIndentationReadsZero();
    void writerIdentity_data();
    void writerIdentity();
    void writeLeavesEmptyValuesOut();
    void writeAsExternalStoresZeroId();
    void roundTripKeepsEverything();
    void unknownProcessorDoesNotStopLoading();
    void unexpectedTypesAreSkipped();
    void pathsLeadingOutsideAreDropped_data();
    void pathsLeadingOutsideAreDropped();
    void brokenFileIsNeverOverwritten_data();
    void brokenFileIsNeverOverwritten();
    void unreadableFileIsNeverOverwritten();
    void linkedFileIsNeverWrittenThrough_data();
    void linkedFileIsNeverWrittenThrough();
    void assigningFilesCopiesTheMapAndSharesRecords();
    void profileIdsAreOrderedByName();
    void outputFlagsFollowThePassOrder();
    void outputFlagsGoByPlaceAndSparesSources();
    void builtFilesAreOutputsUnlessSetByHand();
};

void TestSettings::missingFileReadsDefaults()
{
    ProjectFolder folder;
    Settings settings(folder.handle());

    // This default belongs to a missing file. A file that exists but lacks the key gives 0, as the
    // next test shows.
    QCOMPARE(settings.javascriptIndentation(), 4u);
    QVERIFY(!settings.isExternal());
    QVERIFY(!settings.isBroken());
    QVERIFY(!settings.ignoredPaths());
    QVERIFY(settings.files().isEmpty());
    QCOMPARE(settings.profiles().keys(),
             QStringList({"coffee", "jinja", "jshint", "less", "postcss", "sass", "stylus",
                          "typescript", "uglify"}));
    // Each processor starts with exactly one profile, stored under the zero id that the default
    // flows refer to.
    for (const ProfileMap &profiles : settings.profiles()) {
        QCOMPARE(profiles.keys(), QStringList{QLatin1String(ZeroId)});
        QVERIFY(profiles.first());
    }
    QVERIFY(Profile::as<SassProfile>(settings.profile("sass", QLatin1String(ZeroId))));

    const Flows flows = settings.flows();
    // Flows go by kind of file and profiles by processor, so the two key lists differ: the "ts"
    // flow names the "typescript" profile.
    QCOMPARE(flows.keys(),
             QStringList({"coffee", "css", "jinja", "js", "less", "sass", "stylus", "ts"}));
    QCOMPARE(
        flows["ts"],
        Flow({{"typescript", ZeroId}, {"jshint", ZeroId}, {"uglify", ZeroId}, {"output", "*.js"}}));
    // PostCSS is off until chosen: plain stylesheets only refresh the browsers.
    QCOMPARE(flows["css"], Flow({{"output", "*.out.css"}}));
    QCOMPARE(flows["js"], Flow({{"jshint", ZeroId}, {"uglify", ZeroId}, {"output", "*.out.js"}}));
    QCOMPARE(
        flows["coffee"],
        Flow({{"coffee", ZeroId}, {"jshint", ZeroId}, {"uglify", ZeroId}, {"output", "*.js"}}));
    QCOMPARE(flows["jinja"], Flow({{"jinja", ZeroId}, {"output", "*"}}));
    QCOMPARE(flows["stylus"], Flow({{"stylus", ZeroId}, {"output", "*.css"}}));

    // Reading defaults must not create the file; only a write does.
    QVERIFY(!QFile::exists(settings.settingsUrl()));
    QCOMPARE(settings.settingsUrl(), folder.path(".weftwork"));
}

void TestSettings::existingFileWithoutIndentationReadsZero()
{
    ProjectFolder folder;
    folder.writeSettings(json(R"({"id": "x", "version": 10100})"));
    Settings settings(folder.handle());
    // Defaults are not mixed into an existing file: the absent number reads as 0 instead of 4, and
    // flows and profiles stay empty.
    QCOMPARE(settings.javascriptIndentation(), 0u);
    QVERIFY(settings.flows().isEmpty());
    QVERIFY(settings.profiles().isEmpty());
    QVERIFY(!settings.isBroken());
}

void TestSettings::writerIdentity_data()
{
    QTest::addColumn<QJsonValue>("id");
    QTest::addColumn<bool>("external");

    QTest::newRow("own") << QJsonValue(AppIdValue) << false;
    QTest::newRow("zero") << QJsonValue(ZeroId) << true;
    QTest::newRow("other installation")
        << QJsonValue("AAAAAAAA-2222-3333-4444-555555555555") << true;
    // Undefined stands for leaving the key out, since the test inserts only defined values.
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << true;
    // An id of the wrong type matches no installation, so the file counts as external and still
    // loads.
    QTest::newRow("number") << QJsonValue(5) << true;
}

void TestSettings::writerIdentity()
{
    QFETCH(QJsonValue, id);
    QFETCH(bool, external);

    ProjectFolder folder;
    QJsonObject stored{{"javascriptIndentation", 2}};
    if (!id.isUndefined())
        stored.insert("id", id);
    folder.writeSettings(stored);
    Settings settings(folder.handle());
    QCOMPARE(settings.isExternal(), external);
    // Another writer's id changes the flag only; the values are read just the same.
    QCOMPARE(settings.javascriptIndentation(), 2u);
}

void TestSettings::writeLeavesEmptyValuesOut()
{
    ProjectFolder folder;
    Settings settings(folder.handle());
    // A missing file fills flows and profiles with defaults, which would be written out, so they
    // are cleared first.
    settings.setFlows({});
    settings.setProfiles({});
    settings.setIgnoredPaths(QString(""));
    QVERIFY(settings.write());

    const QJsonObject written = folder.readSettings();
    // The empty text in "ignored" is left out too, which is why the reread object has no value
    // there instead of an empty one.
    QCOMPARE(written,
             QJsonObject({{"id", AppIdValue}, {"version", 10100}, {"javascriptIndentation", 4}}));
    // QJsonDocument's indented form puts four spaces before a top-level key; the compact form
    // would have no line break at all.
    QVERIFY(folder.read(".weftwork").contains("\n    \"")); // indented

    Settings reread(folder.handle());
    QVERIFY(!reread.ignoredPaths());
    QVERIFY(!reread.isExternal());
}

void TestSettings::writeAsExternalStoresZeroId()
{
    ProjectFolder folder;
    Settings settings(folder.handle());
    QVERIFY(settings.writeAsExternal(true));
    QCOMPARE(folder.readSettings().value("id"), QJsonValue(ZeroId));
    // The zero id matches no installation, so the file counts as external even to the one that
    // wrote it.
    QVERIFY(Settings(folder.handle()).isExternal());
    // A plain write puts the installation's own id back: writing as external holds for that one
    // call.
    QVERIFY(settings.write());
    QCOMPARE(folder.readSettings().value("id"), QJsonValue(AppIdValue));
}

void TestSettings::roundTripKeepsEverything()
{
    ProjectFolder folder;
    // The fixture collects what a careless load or save would lose: a repeated import, a flow for
    // an unknown kind, an empty "uglify" map, a record without content, and values of 0 and false.
    const QJsonObject stored = json(R"({
        "id": "AAAAAAAA-2222-3333-4444-555555555555",
        "version": 10100,
        "javascriptIndentation": 2,
        "ignored": "vendor, tmp/",
        "flows": {
            "less": {"less": "B0000000-0000-0000-0000-000000000000", "output": "/css/*.css"},
            "js": {"jshint": "00000000-0000-0000-0000-000000000000"},
            "markdown": {"pandoc": "x"}
        },
        "profiles": {
            "less": {
                "B0000000-0000-0000-0000-000000000000": {"name": "Loud", "format": 0,
                    "imports": true, "comments": true, "mediaquery": false}
            },
            "jshint": {
                "00000000-0000-0000-0000-000000000000": {"name": "Lint",
                    "options": ["undef", "indent"], "globals": "$, +app"}
            },
            "uglify": {}
        },
        "files": {
            "less/site.less": {"imports": ["less/_a.less", "less/_a.less"],
                "output": "css/site.css",
                "profiles": {"less": "B0000000-0000-0000-0000-000000000000"}},
            "less/_a.less": {"output": "mine/a.css", "isUserOutput": true},
            "app.js": {"profiles": {"jshint": "00000000-0000-0000-0000-000000000000"}},
            "zz.js": {}
        }
    })");
    folder.writeSettings(stored);

    Settings settings(folder.handle());
    QCOMPARE(settings.files().size(), 4);
    const FilePtr partial = settings.fileAtPath("less/_a.less");
    QVERIFY(partial);
    // "isUserOutput" marks the path as chosen by hand, which is what outputUserPath() reports.
    QCOMPARE(partial->outputUserPath(), std::optional<QString>("mine/a.css"));
    // A record points back to the very object that loaded it, so the addresses are compared.
    QCOMPARE(partial->settings(), &settings);
    // Without "profiles" a record has none, whatever its flow names.
    QVERIFY(settings.fileAtPath("zz.js")->profiles().isEmpty());
    QVERIFY(settings.write());

    // Only the id may change, because write() signs the file with this installation's.
    QJsonObject expected = stored;
    expected.insert("id", AppIdValue);
    QCOMPARE(folder.readSettings(), expected);
}

void TestSettings::unknownProcessorDoesNotStopLoading()
{
    ProjectFolder folder;
    folder.writeSettings(json(R"({"javascriptIndentation": 4,
        "profiles": {"imagemin": {"A": {"name": "x"}},
                     "sass": {"S": {"name": "Sass", "style": "expanded", "debug": 1}}},
        "files": {"a.scss": {"profiles": {"sass": "S"}}}})"));
    Settings settings(folder.handle());
    QVERIFY(settings.profiles().contains("imagemin"));
    // The unknown processor keeps its place with an empty map, while its profile "x" is dropped.
    // Writing then stores the empty object.
    QVERIFY(settings.profiles()["imagemin"].isEmpty());
    // "sass" sorts after "imagemin", so finding its profile shows that loading went on past the
    // unknown name.
    QCOMPARE(settings.fileAtPath("a.scss")->profileForProcessor<SassProfile>()->style(),
             QStringLiteral("expanded"));
    QVERIFY(settings.write());
    QCOMPARE(folder.readSettings()["profiles"].toObject()["imagemin"], QJsonValue(QJsonObject()));
}

void TestSettings::unexpectedTypesAreSkipped()
{
    ProjectFolder folder;
    // Each value here has a wrong type or sits beside one that has. A bad value is dropped alone:
    // its neighbours load, and the file does not count as broken.
    folder.writeSettings(json(R"({
        "id": null, "javascriptIndentation": "8", "ignored": ["a"],
        "flows": {"less": 5, "sass": {"sass": 3, "output": "*.css"}, "js": null},
        "profiles": {"less": [], "sass": {"X": 7, "Y": {"name": "Y", "debug": "2"}}},
        "files": {
            "a.scss": {"imports": "b.scss", "output": 5, "profiles": ["sass"]},
            "b.scss": null,
            "c.scss": [],
            "d.scss": {"imports": [1, null, "a.scss"], "isUserOutput": "yes",
                       "output": "d.css", "profiles": {"sass": 3, "less": "Y"}}
        }})"));
    Settings settings(folder.handle());

    QVERIFY(!settings.isBroken());
    QVERIFY(settings.isExternal());
    // The text "8" is not converted to a number, so this reads as 0, like an absent key.
    QCOMPARE(settings.javascriptIndentation(), 0u);
    QVERIFY(!settings.ignoredPaths());
    // "less" and "js" are not objects and vanish whole. "sass" stays and loses only the step whose
    // value is a number.
    QCOMPARE(settings.flows().keys(), QStringList{"sass"});
    QCOMPARE(settings.flows()["sass"], Flow({{"output", "*.css"}}));
    QCOMPARE(settings.profiles()["sass"].keys(), QStringList{"Y"});
    // The text "2" is not converted either, and the profile itself stays.
    QCOMPARE(Profile::as<SassProfile>(settings.profile("sass", "Y"))->debug(), 0);
    // Records that are null or an array are dropped; a.scss stays although its fields are all
    // unusable.
    QCOMPARE(settings.files().keys(), QStringList({"a.scss", "d.scss"}));

    const FilePtr a = settings.fileAtPath("a.scss");
    QVERIFY(a->imports().isEmpty());
    QVERIFY(!a->outputPath());
    QVERIFY(a->profiles().isEmpty());
    const FilePtr d = settings.fileAtPath("d.scss");
    QCOMPARE(d->imports(), QStringList{"a.scss"});
    QCOMPARE(d->outputPath(), std::optional<QString>("d.css"));
    // The text "yes" does not count as true, so d.css is an ordinary output and not one chosen by
    // hand.
    QVERIFY(!d->outputUserPath());
    // The reference to "Y" survives although "less" has no such profile: loading checks its type,
    // not its target.
    QCOMPARE(d->profiles(), (QMap<QString, QString>{{"less", "Y"}}));
    QVERIFY(settings.write());
}

void TestSettings::pathsLeadingOutsideAreDropped_data()
{
    QTest::addColumn<QByteArray>("files");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("outputs"); // per remaining record, "" for none
    QTest::addColumn<QStringList>("imports"); // of the first remaining record

    QTest::newRow("absolute key") << QByteArray(R"({"/etc/x.css": {}, "a.css": {}})")
                                  << QStringList{"a.css"} << QStringList{""} << QStringList();
    // Keys must be in their plain form. "a/./b.less" and "a//b.less" stay inside the project but
    // would be second names for a/b.less, so they are dropped along with the climbing and empty
    // ones.
    QTest::newRow("climbing keys")
        << QByteArray(R"({"../x.less": {}, "a/../../b.less": {}, "a/./b.less": {},
                         "a//b.less": {}, "": {}, "a/b.less": {}})")
        << QStringList{"a/b.less"} << QStringList{""} << QStringList();
    // Outputs are judged by where they lead: "out/../c.css" ends inside the project and is kept as
    // spelled. A path outside is dropped even when marked as chosen by hand, and its record
    // remains.
    QTest::newRow("outputs") << QByteArray(R"({"a.less": {"output": "../../x.css"},
                                  "b.less": {"output": "/tmp/x.css", "isUserOutput": true},
                                  "c.less": {"output": "out/../c.css"}})")
                             << QStringList{"a.less", "b.less", "c.less"}
                             << QStringList{"", "", "out/../c.css"} << QStringList();
    // "b/../../c.less" enters one folder and climbs two, ending above the root. Only the plain
    // "b.less" is left.
    QTest::newRow("imports") << QByteArray(R"({"a.less": {"imports":
                                  ["../a.less", "/etc/passwd", "b/../../c.less", "b.less"]},
                                  "b.less": {}})")
                             << QStringList{"a.less", "b.less"} << QStringList{"", ""}
                             << QStringList{"b.less"};
    // System calls end a path at a NUL, so such a name could reach a different file than the one
    // checked. As a key it costs the record; as an output or import it costs only that value.
    QTest::newRow("NUL") << QByteArray(R"({"a\u0000.less": {}, "b.less": {"output":
                                  "b\u0000.css", "isUserOutput": true, "imports": ["c\u0000.less"]}})")
                         << QStringList{"b.less"} << QStringList{""} << QStringList();
}

void TestSettings::pathsLeadingOutsideAreDropped()
{
    QFETCH(QByteArray, files);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, outputs);
    QFETCH(QStringList, imports);

    ProjectFolder folder;
    QJsonObject stored{{"javascriptIndentation", 4}};
    stored.insert("files", QJsonDocument::fromJson(files).object());
    folder.writeSettings(stored);
    Settings settings(folder.handle());

    // The map's keys are sorted, so the rows list their paths in that order. This check also
    // ensures that the lookups below find their records.
    QCOMPARE(settings.files().keys(), paths);
    for (qsizetype i = 0; i < paths.size(); ++i)
        QCOMPARE(settings.fileAtPath(paths[i])->outputPath().value_or(""), outputs[i]);
    QCOMPARE(settings.fileAtPath(paths.first())->imports(), imports);
}

void TestSettings::brokenFileIsNeverOverwritten_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("problem");

    QTest::newRow("truncated") << QByteArray("{\"files\": {\"a.less\": ") << "not valid JSON";
    QTest::newRow("hand edit") << QByteArray("{\"ignored\": \"vendor\",}") << "not valid JSON";
    QTest::newRow("array") << QByteArray("[1, 2]") << "not a JSON object";
    QTest::newRow("empty") << QByteArray("") << "not valid JSON";
    // Raw control characters are not JSON, though the parser takes some of them.
    QTest::newRow("NUL in a key") << QByteArray("{\"files\": {\"a") + '\0' +
                                         QByteArray(".less\": {}}, \"javascriptIndentation\": 4}")
                                  << "not valid JSON";
    // From here on the reported problem differs: the parser accepts these bytes, and a separate
    // check for control characters refuses them.
    QTest::newRow("tab in a value")
        << QByteArray("{\"javascriptIndentation\": 4, \"ignored\": \"vendor,\ttmp\"}")
        << "control character";
    QTest::newRow("newline in a key")
        << QByteArray("{\"javascriptIndentation\": 4, \"ig\nnored\": \"vendor\"}")
        << "control character";
    // The value holds a backslash followed by the raw byte 0x01; the backslash does not make the
    // byte acceptable.
    QTest::newRow("escape of a control character")
        << QByteArray("{\"javascriptIndentation\": 4, \"ignored\": \"a\\\x01\"}")
        << "control character";
}

void TestSettings::brokenFileIsNeverOverwritten()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);

    ProjectFolder folder;
    folder.write(".weftwork", content);
    folder.write("a.less", "a { }");
    Settings settings(folder.handle());

    QVERIFY(settings.isBroken());
    // The message must name the file as well as the problem, so that the user can find and mend
    // it.
    QVERIFY2(settings.readProblem().contains(settings.settingsUrl()),
             qPrintable(settings.readProblem()));
    QVERIFY2(settings.readProblem().contains(problem), qPrintable(settings.readProblem()));
    // A file that was read but not understood counts as external, unlike one that could not be
    // read at all, as the next test shows.
    QVERIFY(settings.isExternal());
    QCOMPARE(settings.javascriptIndentation(), 0u);
    QVERIFY(settings.profiles().isEmpty());
    QVERIFY(settings.flows().isEmpty());

    // A broken file does not stop work in memory: the project's files are still found and get
    // records.
    settings.refreshFiles();
    QVERIFY(settings.fileAtPath("a.less"));
    // Must come before the write that causes the warning. Qt Test also fails the test if the
    // announced message never appears.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("Error writing settings file for project site"));
    // Even the explicit external write is refused, and the next line checks that not a byte has
    // changed.
    QVERIFY(!settings.writeAsExternal(true));
    QCOMPARE(folder.read(".weftwork"), content);

    // Mended by hand: writes go through again.
    folder.write(".weftwork", "{}");
    // A new object is needed, since the file is read on construction. An empty object is valid, so
    // nothing blocks the write.
    Settings mended(folder.handle());
    QVERIFY(!mended.isBroken());
    QVERIFY(mended.readProblem().isEmpty());
    QVERIFY(mended.write());
}

void TestSettings::unreadableFileIsNeverOverwritten()
{
    {
        // A folder in the settings file's place cannot be read, whoever runs the test.
        ProjectFolder folder;
        // Making the subfolder turns .weftwork itself into a folder, which cannot be opened as a
        // file even by the super-user.
        folder.mkdir(".weftwork/kept");
        Settings settings(folder.handle());
        QVERIFY(settings.isBroken());
        QVERIFY2(settings.readProblem().contains("cannot be read"),
                 qPrintable(settings.readProblem()));
        // No id could be read, so nothing suggests another writer.
        QVERIFY(!settings.isExternal());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Error writing settings file"));
        QVERIFY(!settings.write());
        // The refused write must not clear the folder away to make room for a file.
        QVERIFY(QFileInfo(folder.path(".weftwork/kept")).isDir());
    }
    // The super-user may read the file whatever its mode, so the rest would prove nothing. The
    // folder case above has already run by now.
    if (::geteuid() == 0)
        QSKIP("permissions do not bind the super-user");
    ProjectFolder folder;
    folder.write(".weftwork", "{\"javascriptIndentation\": 2}");
    // Write-only on purpose: the system would allow an overwrite, so the protection has to come
    // from the failed read.
    QFile::setPermissions(folder.path(".weftwork"), QFileDevice::WriteOwner);
    Settings settings(folder.handle());
    // Readable again before the checks, yet the object stays broken, because the failure belongs
    // to the read made on construction. The final comparison needs this permission too.
    QFile::setPermissions(folder.path(".weftwork"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QVERIFY(settings.isBroken());
    QVERIFY(settings.readProblem().contains("cannot be read"));
    QVERIFY(!settings.isExternal());
    QCOMPARE(settings.javascriptIndentation(), 0u);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Error writing settings file"));
    QVERIFY(!settings.write());
    QCOMPARE(folder.read(".weftwork"), QByteArray("{\"javascriptIndentation\": 2}"));
}

void TestSettings::assigningFilesCopiesTheMapAndSharesRecords()
{
    ProjectFolder folder;
    Settings settings(folder.handle());
    FileMap files{{"a.less", std::make_shared<File>("a.less", &settings)}};
    settings.setFiles(files);
    // Added to the local map after the hand-over, so Settings must still hold one record.
    files.insert("b.less", std::make_shared<File>("b.less", &settings));
    QCOMPARE(settings.files().size(), 1);
    // Compares the pointers: the map was copied, but both copies refer to the same record.
    QCOMPARE(settings.fileAtPath("a.less"), files["a.less"]);

    // The import index follows edits of the shared records.
    settings.setFiles(files);
    QVERIFY(files["b.less"]->imported().isEmpty());
    // imported() is the reverse of imports(): setting the list on a.less changes the answer of
    // b.less, without another setFiles().
    files["a.less"]->setImports({"b.less"});
    QCOMPARE(files["b.less"]->imported(), QStringList{"a.less"});
    files["a.less"]->setImports({});
    QVERIFY(files["b.less"]->imported().isEmpty());
}

void TestSettings::profileIdsAreOrderedByName()
{
    ProjectFolder folder;
    folder.writeSettings(json(R"({"profiles": {"less": {
        "1": {"name": "beta"}, "2": {"name": "Zeta"}, "3": {"name": "alpha"}, "4": {}}}})"));
    Settings settings(folder.handle());
    // Profile 4 has no name and comes first. The others compare by character code, which puts the
    // capital of "Zeta" before "alpha" and "beta".
    QCOMPARE(settings.profileIdsForProcessor("less"), QStringList({"4", "2", "3", "1"}));
    QVERIFY(settings.profileIdsForProcessor("sass").isEmpty());
}

void TestSettings::outputFlagsFollowThePassOrder()
{
    ProjectFolder folder;
    // Two chains: a.coffee makes a.js, which names a.out.js, while b.js has no file that makes it.
    // The second shows the normal result, a source whose output is flagged.
    folder.writeSettings(json(R"({"javascriptIndentation": 4,
        "flows": {"coffee": {"coffee": "Z"}, "js": {"uglify": "Z"}},
        "profiles": {"coffee": {"Z": {}}, "uglify": {"Z": {}}},
        "files": {
            "a.coffee": {"output": "a.js", "profiles": {"coffee": "Z"}},
            "a.js": {"output": "a.out.js", "profiles": {"uglify": "Z"}},
            "a.out.js": {},
            "b.js": {"output": "b.out.js", "profiles": {"uglify": "Z"}},
            "b.out.js": {}
        }})"));
    Settings settings(folder.handle());
    // a.coffee flags a.js first, so a.js no longer has an output to flag.
    QVERIFY(settings.fileAtPath("a.js")->isOutput());
    QVERIFY(settings.fileAtPath("a.js")->isIgnored());
    QVERIFY(!settings.fileAtPath("a.out.js")->isOutput());
    QVERIFY(settings.fileAtPath("b.out.js")->isOutput());
    QVERIFY(!settings.fileAtPath("a.coffee")->isOutput());
}

void TestSettings::outputFlagsGoByPlaceAndSparesSources()
{
    ProjectFolder folder;
    // "./css/../b.css" comes down to b.css once the folder and the step back cancel out, so
    // outputs have to be compared by place and not by text. css/app.scss is named as an output but
    // has an output and a profile of its own.
    folder.writeSettings(json(R"({"javascriptIndentation": 4,
        "flows": {"less": {"less": "Z"}, "sass": {"sass": "Z"}},
        "profiles": {"less": {"Z": {}}, "sass": {"Z": {}}},
        "files": {
            "a.less": {"output": "css/app.scss", "profiles": {"less": "Z"}},
            "b.less": {"output": "./css/../b.css", "profiles": {"less": "Z"}},
            "b.css": {},
            "css/app.scss": {"output": "css/app.css", "profiles": {"sass": "Z"}}
        }})"));
    Settings settings(folder.handle());
    // Found in another spelling.
    QVERIFY(settings.fileAtPath("b.css")->isOutput());
    // A source named as another file's output is still processed.
    QVERIFY(!settings.fileAtPath("css/app.scss")->isOutput());
    // In the test before, a.js is ignored although it too has an output and a profile; this .scss
    // file is not.
    QVERIFY(!settings.fileAtPath("css/app.scss")->isIgnored());
}

void TestSettings::builtFilesAreOutputsUnlessSetByHand()
{
    ProjectFolder folder;
    // The js flow names both jshint and uglify, and records with exactly these profiles follow the
    // flow. mine.min.js has uglify alone, which marks a choice made by hand.
    folder.writeSettings(json(R"({"javascriptIndentation": 4,
        "flows": {"js": {"jshint": "Z", "uglify": "Z"}, "css": {"sass": "Z"}},
        "profiles": {"jshint": {"Z": {}}, "uglify": {"Z": {}}, "sass": {"Z": {}}},
        "files": {
            "a.js": {"output": "a.out.js", "profiles": {"jshint": "Z", "uglify": "Z"},
                     "imports": ["b.js"]},
            "b.js": {"output": "b.out.js", "profiles": {"jshint": "Z", "uglify": "Z"}},
            "b.out.js": {"profiles": {"jshint": "Z", "uglify": "Z"}},
            "a.out.js": {"profiles": {"jshint": "Z", "uglify": "Z"}},
            "vendor/lib.min.js": {"profiles": {"jshint": "Z", "uglify": "Z"}},
            "vendor/lib.min.css": {"profiles": {"sass": "Z"}},
            "mine.min.js": {"profiles": {"uglify": "Z"}},
            "placed.min.js": {"output": "x/placed.js", "isUserOutput": true,
                              "profiles": {"jshint": "Z", "uglify": "Z"}},
            "joined.min.js": {"output": "joined.out.min.js", "imports": ["part.min.js"],
                              "profiles": {"jshint": "Z", "uglify": "Z"}},
            "part.min.js": {"profiles": {"jshint": "Z", "uglify": "Z"}}
        }})"));
    Settings settings(folder.handle());
    const auto record = [&](const char *path) { return settings.fileAtPath(path); };
    // b.js became an import of a.js: its stale output is no source.
    QVERIFY(!record("b.js")->hasOutput());
    for (const char *built : {"b.out.js", "vendor/lib.min.js", "vendor/lib.min.css"}) {
        // The file's name is the failure message, as the line number alone would not tell which
        // round failed.
        QVERIFY2(record(built)->isBuilt() && record(built)->isOutput(), built);
        QVERIFY2(record(built)->isIgnored() && !record(built)->hasOutput(), built);
    }
    // The output a record writes is that record's, not a built file.
    QVERIFY(record("a.out.js")->isOutput());
    // Being an output and being built are separate flags: a.js still writes this file, so only the
    // first is set.
    QVERIFY(!record("a.out.js")->isBuilt());
    // Choices made by hand keep a file a source: profiles, an output, imports.
    for (const char *chosen : {"mine.min.js", "placed.min.js", "joined.min.js"}) {
        QVERIFY2(!record(chosen)->isOutput() && !record(chosen)->isIgnored(), chosen);
        QVERIFY2(!record(chosen)->isBuilt(), chosen);
    }
    // A built file still joins into the file that imports it.
    QCOMPARE(record("joined.min.js")->recursiveImports(),
             QStringList({"part.min.js", "joined.min.js"}));
    // Ignored as a file of its own, yet still in the list above, which ends with the importing
    // file after what it imports.
    QVERIFY(record("part.min.js")->isIgnored());
}

void TestSettings::linkedFileIsNeverWrittenThrough_data()
{
    QTest::addColumn<bool>("inside");
    QTest::newRow("to a file inside") << true;
    QTest::newRow("to a file outside") << false;
}

void TestSettings::linkedFileIsNeverWrittenThrough()
{
    QFETCH(bool, inside);

    // A cloned project whose .weftwork links to some other file.
    ProjectFolder folder;
    QTemporaryDir elsewhere;
    // The two rows differ only in where the link leads; the content is the same, so different
    // results come from the place.
    const QString target =
        inside ? folder.path("conf/package.json") : elsewhere.filePath("package.json");
    const QByteArray content = R"({"javascriptIndentation": 2, "ignored": "vendor"})";
    QVERIFY(mirevale::testing::writeFile(target, content));
    // The inner link is relative, and the system resolves it from the folder that holds the link,
    // here the project's root.
    QVERIFY(QFile::link(inside ? QString("conf/package.json") : target, folder.path(".weftwork")));

    Settings settings(folder.handle());
    // Read only when it stays inside the project.
    QCOMPARE(settings.isBroken(), !inside);
    // The outer file holds the same 2 and "vendor", so 0 and no value show that its content was
    // not taken in.
    QCOMPARE(settings.javascriptIndentation(), inside ? 2u : 0u);
    QCOMPARE(settings.ignoredPaths(), inside ? std::optional<QString>("vendor") : std::nullopt);
    // A link inside the project loads and only stops writing, so its message is in writeProblem().
    // One leading outside fails at reading.
    QVERIFY2(inside ? settings.writeProblem().contains("symbolic link")
                    : settings.readProblem().contains("outside the project"),
             qPrintable(settings.readProblem() + settings.writeProblem()));

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("Error writing settings file for project site"));
    QVERIFY(!settings.writeAsExternal(true));
    // Replacing the link with a regular file would leave the target unchanged too, so both the
    // link and the target's content are checked.
    QVERIFY(QFileInfo(folder.path(".weftwork")).isSymLink());
    QCOMPARE(mirevale::testing::readFile(target), content);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
