/*
 * Checks one File record at a time: the type its path gives, the output path worked out from a
 * flow's pattern or a user's choice, and when it counts as built, ignored or having an output.
 * Most tests are table-driven: a _data function adds the rows, and its namesake fetches one row,
 * sets up a fresh ProjectFolder and Settings and compares the answers. Records work through a
 * pointer to their Settings, so folder, settings and records are declared in that order and
 * destroyed in reverse. Tests about being imported or reread from disk first store their records
 * in the settings with addRecord.
 */
#include "model/identity.h"
#include "model/settings.h"
#include "support/project_folder.h"

#include <QDir>
#include <QJsonDocument>
#include <QTest>

using namespace mirevale::model;
using mirevale::testing::ProjectFolder;

namespace {

using Profiles = QMap<QString, QString>;

// Takes the current map, adds one record and hands the whole map back, so that records added
// earlier stay. The returned pointer shares the stored record, so callers can still set profiles
// or imports on it afterwards. The settings must outlive the record.
FilePtr addRecord(Settings &settings, const QString &path)
{
    FileMap files = settings.files();
    auto record = std::make_shared<File>(path, &settings);
    files.insert(path, record);
    settings.setFiles(files);
    return record;
}

void setOutputPattern(Settings &settings, const QString &type, const std::optional<QString> &p)
{
    // The edit is made on a local copy and takes effect only through setFlows below. Removing the
    // key, instead of storing an empty pattern, is what leads to the default suffix.
    Flows flows = settings.flows();
    if (p)
        flows[type].insert("output", *p);
    else
        flows[type].remove("output");
    settings.setFlows(flows);
}

} // namespace

class TestFileRecord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fileTypeForPath_data();
    void fileTypeForPath();
    void newRecordTakesProfilesFromItsFlow();
    void defaultOutputs_data();
    void defaultOutputs();
    void patternOutputs_data();
    void patternOutputs();
    void userOutput_data();
    void userOutput();
    void builtNames_data();
    void builtNames();
    void entryRoundTrip();
    void ignoredPaths_data();
    void ignoredPaths();
    void ignoreAndOutputRules_data();
    void ignoreAndOutputRules();
    void profileLookup();
    void absolutePathFromBaseDirPath_data();
    void absolutePathFromBaseDirPath();
    void unusualNamesWork();
};

void TestFileRecord::fileTypeForPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("type"); // "" for none
    QTest::addColumn<QString>("display");

    QTest::newRow("css") << "a/b.css"
                         << "css"
                         << "CSS";
    QTest::newRow("less") << "main.less"
                          << "less"
                          << "Less";
    QTest::newRow("sass") << "x.sass"
                          << "sass"
                          << "Sass";
    QTest::newRow("SCSS upper") << "style.SCSS"
                                << "sass"
                                << "Sass";
    QTest::newRow("styl") << "s.styl"
                          << "stylus"
                          << "Stylus";
    QTest::newRow("js") << "app.js"
                        << "js"
                        << "JavaScript";
    QTest::newRow("coffee") << "app.coffee"
                            << "coffee"
                            << "CoffeeScript";
    QTest::newRow("jinja") << "page.html.jinja"
                           << "jinja"
                           << "Jinja";
    QTest::newRow("txt") << "notes.txt"
                         << ""
                         << "";
    QTest::newRow("no extension") << "Makefile"
                                  << ""
                                  << "";
    // The dot belongs to the folder. A search for the last dot in the whole path would find
    // less/readme as the extension.
    QTest::newRow("dot in folder only") << "a.less/readme"
                                        << ""
                                        << "";
    QTest::newRow("stylus full name") << "a.stylus"
                                      << ""
                                      << "";
}

void TestFileRecord::fileTypeForPath()
{
    QFETCH(QString, path);
    QFETCH(QString, type);
    QFETCH(QString, display);

    QCOMPARE(File::fileTypeForPath(path).value_or(""), type);
    // The display name depends on the path alone, so a record without settings must be able to
    // give it.
    File record(path, nullptr);
    QCOMPARE(record.fileTypeString().value_or(""), display);
}

// A record takes its starting profiles from its type's flow when it is constructed. A coffee file
// starts with three, a css file and a file of no known type with none.
void TestFileRecord::newRecordTakesProfilesFromItsFlow()
{
    ProjectFolder folder;
    Settings settings(folder.handle());
    const File coffee("app.coffee", &settings);
    QCOMPARE(coffee.profiles(),
             Profiles({{"coffee", ZeroId}, {"jshint", ZeroId}, {"uglify", ZeroId}}));
    QVERIFY(coffee.imports().isEmpty());
    QVERIFY(!coffee.outputPath());
    QVERIFY(!coffee.isOutput());
    QVERIFY(File("a.css", &settings).profiles().isEmpty());
    QVERIFY(File("notes.txt", &settings).profiles().isEmpty());

    // A changed flow applies to records made afterwards, not to earlier ones.
    Flows flows = settings.flows();
    // Two of these keys must not become profiles of a coffee record: output holds the path
    // pattern, and imagemin is a processor that does not go with this type. Just coffee with C is
    // left.
    flows["coffee"] = Flow({{"coffee", "C"}, {"output", "*.js"}, {"imagemin", "P"}});
    settings.setFlows(flows);
    QCOMPARE(File("b.coffee", &settings).profiles(), Profiles({{"coffee", "C"}}));
    QCOMPARE(coffee.profiles().size(), 3);
}

// Outputs under the flows of fresh settings. Types that compile to another extension swap it, so
// less/main.less gives less/main.css. Files of type css and js keep theirs and get .out before it,
// which keeps main.out.css apart from its source main.css.
void TestFileRecord::defaultOutputs_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("output");

    QTest::newRow("less") << "less/main.less"
                          << "less/main.css";
    QTest::newRow("css") << "main.css"
                         << "main.out.css";
    QTest::newRow("js") << "app.js"
                        << "app.out.js";
    QTest::newRow("coffee") << "app.coffee"
                            << "app.js";
    // Just the final .jinja is dropped, and whatever stands before it becomes the output's
    // extension: page.html.jinja gives page.html, while index.jinja gives index with none.
    QTest::newRow("jinja page") << "page.html.jinja"
                                << "page.html";
    QTest::newRow("jinja bare") << "index.jinja"
                                << "index";
    QTest::newRow("scss") << "s/a.scss"
                          << "s/a.css";
    QTest::newRow("stylus") << "a.styl"
                            << "a.css";
}

void TestFileRecord::defaultOutputs()
{
    QFETCH(QString, path);
    QFETCH(QString, output);

    ProjectFolder folder;
    Settings settings(folder.handle());
    QCOMPARE(File(path, &settings).computeOutputPath(), std::optional<QString>(output));
}

void TestFileRecord::patternOutputs_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("pattern"); // "-" for no pattern
    QTest::addColumn<QString>("output");  // "" for none

    QTest::newRow("climb then folder") << "less/main.less"
                                       << "../css/*.css"
                                       << "css/main.css";
    QTest::newRow("rooted") << "less/main.less"
                            << "/build/*.min.css"
                            << "build/main.min.css";
    QTest::newRow("folder, default suffix") << "less/main.less"
                                            << "css"
                                            << "less/css/main.css";
    QTest::newRow("rooted folder") << "less/main.less"
                                   << "/css"
                                   << "css/main.css";
    QTest::newRow("root pattern") << "less/main.less"
                                  << "/*.css"
                                  << "main.css";
    QTest::newRow("no pattern") << "less/main.less"
                                << "-"
                                << "less/main.css";
    QTest::newRow("several stars") << "a.less"
                                   << "*-*.css"
                                   << "a-a.css";
    QTest::newRow("css onto itself") << "main.css"
                                     << "*.css"
                                     << "";
    QTest::newRow("above the root") << "main.less"
                                    << "../../x/*.css"
                                    << "";
    QTest::newRow("rooted climb") << "main.less"
                                  << "/../x/*.css"
                                  << "";
    // Resolved from folder a, this goes to a/b, back to a, to the root and then one step outside
    // the project.
    QTest::newRow("plain climb") << "a/main.less"
                                 << "b/../../../x"
                                 << "";
    QTest::newRow("home") << "main.less"
                          << "~/x/*.css"
                          << "";
    // Dropping .jinja would leave .weftwork, the project's settings file, so no output may be
    // given.
    QTest::newRow("onto the settings file") << ".weftwork.jinja"
                                            << "-"
                                            << "";
}

void TestFileRecord::patternOutputs()
{
    QFETCH(QString, path);
    QFETCH(QString, pattern);
    QFETCH(QString, output);

    ProjectFolder folder;
    Settings settings(folder.handle());
    // value() throws when a path has no type, so each row needs a known extension. The pattern is
    // set in that type's flow.
    const QString type = File::fileTypeForPath(path).value();
    setOutputPattern(settings, type,
                     pattern == "-" ? std::nullopt : std::optional<QString>(pattern));
    QCOMPARE(File(path, &settings).computeOutputPath().value_or(""), output);
}

// The rows write no files, so the path and the flow are all that looksBuilt has to go by. A css or
// js name ending in .min and its extension counts, whatever the case of min. Otherwise the name
// must fit the output pattern of its own type.
void TestFileRecord::builtNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("pattern"); // of the path's type; "-" for none
    QTest::addColumn<bool>("built");

    QTest::newRow("minified script") << "vendor/bootstrap.bundle.min.js"
                                     << "-" << true;
    QTest::newRow("minified stylesheet") << "css/site.MIN.css"
                                         << "-" << true;
    QTest::newRow("minified less is a source") << "a.min.less"
                                               << "-" << false;
    QTest::newRow("script output by default") << "js/b.out.js"
                                              << "-" << true;
    QTest::newRow("css output by default") << "b.out.css"
                                           << "-" << true;
    QTest::newRow("plain script") << "js/b.js"
                                  << "-" << false;
    // Without the suffix no base name is left, so no source could have this file as its output.
    QTest::newRow("just the suffix") << ".out.js"
                                     << "-" << false;
    QTest::newRow("user pattern") << "js/b.bundle.js"
                                  << "*.bundle.js" << true;
    QTest::newRow("default suffix no longer the pattern") << "b.out.js"
                                                          << "*.bundle.js" << false;
    QTest::newRow("rooted folder") << "dist/b.js"
                                   << "/dist/*.js" << true;
    QTest::newRow("outside the rooted folder") << "src/b.js"
                                               << "/dist/*.js" << false;
    QTest::newRow("relative folder") << "src/dist/b.js"
                                     << "dist/*.js" << true;
    // A source two folders deep, such as src/js/b.js, has its output here: two steps up to the
    // root, then down into build/js.
    QTest::newRow("climbing folder") << "build/js/b.js"
                                     << "../../build/js/*.js" << true;
    QTest::newRow("climbing folder elsewhere") << "src/b.js"
                                               << "../js/*.js" << false;
    QTest::newRow("folder with the default suffix") << "src/out/b.out.js"
                                                    << "out" << true;
    // This pattern fits any js file, so if it counted, plain sources would look built.
    QTest::newRow("own name beside the source") << "b.js"
                                                << "*.js" << false;
    // As an output pattern this would turn b.js into b-b.js, but a pattern with several stars is
    // not matched backwards.
    QTest::newRow("several stars") << "b-b.js"
                                   << "*-*.js" << false;
    QTest::newRow("pattern of another type") << "page.html.jinja"
                                             << "-" << false;
    QTest::newRow("pattern of another type, the user's") << "a.html.jinja"
                                                         << "*.html" << false;
}

void TestFileRecord::builtNames()
{
    QFETCH(QString, path);
    QFETCH(QString, pattern);
    QFETCH(bool, built);

    ProjectFolder folder;
    Settings settings(folder.handle());
    setOutputPattern(settings, File::fileTypeForPath(path).value(),
                     pattern == "-" ? std::nullopt : std::optional<QString>(pattern));
    QCOMPARE(File(path, &settings).looksBuilt(), built);
}

// The source is less/main.less in each row. A usable choice comes back exactly as typed. One that
// is empty, leaves the project or names the source itself gives way to the computed less/main.css.
void TestFileRecord::userOutput_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("output");

    QTest::newRow("chosen") << "dist/site.css"
                            << "dist/site.css";
    // The path resolves to out/site.css inside the project, so it is accepted, yet it is returned
    // unresolved.
    QTest::newRow("kept as typed") << "dist/../out/site.css"
                                   << "dist/../out/site.css";
    QTest::newRow("own path") << "less/main.less"
                              << "less/main.css";
    QTest::newRow("empty") << ""
                           << "less/main.css";
    QTest::newRow("outside") << "../../x.css"
                             << "less/main.css";
    QTest::newRow("climbs via folder") << "a/../../x.css"
                                       << "less/main.css";
    // A leading slash means the project root in a flow's pattern, but here it makes the path
    // absolute, and that is refused.
    QTest::newRow("absolute") << "/tmp/x.css"
                              << "less/main.css";
    // The own path is recognised in every spelling.
    QTest::newRow("own path, ./") << "./less/main.less"
                                  << "less/main.css";
    QTest::newRow("own path, //") << "less//main.less"
                                  << "less/main.css";
    QTest::newRow("own path, ../") << "js/../less/./main.less"
                                   << "less/main.css";
    // This resolves to the settings file, and computeOutputPath still returns it, unlike a flow's
    // pattern that ends there.
    QTest::newRow("settings file, refused when written") << "less/../.weftwork"
                                                         << "less/../.weftwork";
}

void TestFileRecord::userOutput()
{
    QFETCH(QString, user);
    QFETCH(QString, output);

    ProjectFolder folder;
    Settings settings(folder.handle());
    File record("less/main.less", &settings);
    record.setOutputUserPath(user);
    QCOMPARE(record.computeOutputPath(), std::optional<QString>(output));
}

// An entry leaves out what has nothing to say: an empty import list, an empty profile map, a
// computed output's user flag. A record of no known type gives an empty object.
void TestFileRecord::entryRoundTrip()
{
    ProjectFolder folder;
    Settings settings(folder.handle());

    File chosen("a.less", &settings);
    // The choice has to be set before the output is computed, or the entry would hold the default
    // a.css.
    chosen.setOutputUserPath(QString("dist/a.css"));
    chosen.setOutputPath(chosen.computeOutputPath());
    chosen.setImports({"b.less", "b.less"});
    const QJsonObject entry = chosen.toDictionary();
    QCOMPARE(entry, QJsonDocument::fromJson(R"({"output": "dist/a.css", "isUserOutput": true,
        "imports": ["b.less", "b.less"],
        "profiles": {"less": "00000000-0000-0000-0000-000000000000"}})")
                        .object());
    File back("a.less", &settings);
    // The entry does not hold the record's own path, so that is given to the constructor. Its one
    // output path together with isUserOutput restores both outputPath and outputUserPath.
    back.fromDictionary(entry);
    QCOMPARE(back.outputPath(), std::optional<QString>("dist/a.css"));
    QCOMPARE(back.outputUserPath(), std::optional<QString>("dist/a.css"));
    QCOMPARE(back.imports(), chosen.imports());

    File computed("b.less", &settings);
    computed.setOutputPath(computed.computeOutputPath());
    // A new less record starts with a less profile, so the map is emptied by hand. When read back,
    // the missing key must clear the starting profile of computedBack too, or switching off all
    // processors would not survive a reload.
    computed.setProfiles({});
    QCOMPARE(computed.toDictionary(), QJsonObject({{"output", "b.css"}}));
    File computedBack("b.less", &settings);
    computedBack.fromDictionary(computed.toDictionary());
    QVERIFY(!computedBack.outputUserPath());
    QVERIFY(computedBack.profiles().isEmpty());
    QCOMPARE(File("c.txt", &settings).toDictionary(), QJsonObject());
}

// The setting is a comma-separated list of paths from the project root. Spaces, tabs and outer
// slashes are trimmed, so the list below gives vendor and tmp. An entry covers the path itself and
// what lies below it, by whole folder names and with case: vendor/a.js matches, vendors/a.js does
// not.
void TestFileRecord::ignoredPaths_data()
{
    QTest::addColumn<QString>("ignored");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("result");

    const QString list = " /vendor/ ,\ttmp ";
    QTest::newRow("folder entry") << list << "vendor/a.js" << true;
    QTest::newRow("file named like the entry") << list << "vendor" << true;
    QTest::newRow("below second entry") << list << "tmp/x.less" << true;
    QTest::newRow("longer name") << list << "vendors/a.js" << false;
    QTest::newRow("deeper folder") << list << "lib/vendor/a.js" << false;
    QTest::newRow("case matters") << list << "Vendor/a.js" << false;
    // The blank after the comma has to be dropped, since an empty entry taken as a prefix would
    // fit any path.
    QTest::newRow("empty entry") << "a, "
                                 << "b.js" << false;
    QTest::newRow("first entry") << "a, "
                                 << "a/b.js" << true;
    QTest::newRow("star is a character") << "*.js"
                                         << "a.js" << false;
    QTest::newRow("star literal") << "*.js"
                                  << "*.js" << true;
    QTest::newRow("line break is not blank") << "\nvendor"
                                             << "vendor/a.js" << false;
    QTest::newRow("nested entry") << "lib/old"
                                  << "lib/old/x.js" << true;
    QTest::newRow("entry longer than path") << "lib/old/x"
                                            << "lib/old" << false;
    QTest::newRow("doubled slashes") << "lib//old/"
                                     << "lib/old/x.js" << true;
    QTest::newRow("slashes only") << "//,///"
                                  << "a.js" << false;
    QTest::newRow("blank entries around one") << " ,\t, app.js ,"
                                              << "app.js" << true;
}

void TestFileRecord::ignoredPaths()
{
    QFETCH(QString, ignored);
    QFETCH(QString, path);
    QFETCH(bool, result);

    ProjectFolder folder;
    Settings settings(folder.handle());
    QVERIFY(!File(path, &settings).isIgnoredPath());
    settings.setIgnoredPaths(ignored);
    const File record(path, &settings);
    QCOMPARE(record.isIgnoredPath(), result);
    // The reverse is not asked, because a record off the list can be ignored for other reasons,
    // such as having no profile.
    if (result)
        QVERIFY(record.isIgnored());

    // The parsed list follows the value, whether set or read again from the file.
    settings.setIgnoredPaths(QStringLiteral("elsewhere"));
    // This is the record from before the change, so its answer must come from the current list and
    // not from one kept at construction.
    QVERIFY(!record.isIgnoredPath());
    folder.writeSettings(QJsonObject{{"ignored", ignored}});
    settings.read();
    QCOMPARE(File(path, &settings).isIgnoredPath(), result);
}

// An ignored record has no output in any row, but the reverse does not hold: a script with jshint
// alone is not ignored and still writes nothing.
void TestFileRecord::ignoreAndOutputRules_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Profiles>("profiles");
    QTest::addColumn<QStringList>("imports");
    QTest::addColumn<bool>("imported");
    QTest::addColumn<bool>("ignored");
    QTest::addColumn<bool>("hasOutput");

    const QString z = QLatin1String(ZeroId);
    const QStringList none;
    QTest::newRow("less main") << "m.less" << Profiles{{"less", z}} << none << false << false
                               << true;
    QTest::newRow("less partial") << "p.less" << Profiles{{"less", z}} << none << true << true
                                  << false;
    QTest::newRow("less without profile")
        << "m.less" << Profiles() << none << false << true << false;
    QTest::newRow("scss partial") << "_v.scss" << Profiles{{"sass", z}} << none << true << true
                                  << false;
    // The leading underscore is enough to make an scss or sass file a partial. The rows below
    // limit this to the file's own name and to that type.
    QTest::newRow("scss partial nobody imports")
        << "css/_v.scss" << Profiles{{"sass", z}} << none << false << true << false;
    QTest::newRow("sass partial nobody imports")
        << "_v.sass" << Profiles{{"sass", z}} << none << false << true << false;
    QTest::newRow("underscore folder is no partial")
        << "_lib/m.scss" << Profiles{{"sass", z}} << none << false << false << true;
    QTest::newRow("underscore css is no partial")
        << "_a.css" << Profiles{{"sass", z}} << none << false << false << true;
    QTest::newRow("underscore less is no partial")
        << "_a.less" << Profiles{{"less", z}} << none << false << false << true;
    QTest::newRow("plain css") << "a.css" << Profiles() << none << false << true << false;
    QTest::newRow("css with sass")
        << "a.css" << Profiles{{"sass", z}} << none << false << false << true;
    // Being imported does not make a css file ignored, unlike the less, scss, js and jinja rows.
    QTest::newRow("css imported with sass")
        << "a.css" << Profiles{{"sass", z}} << none << true << false << true;
    QTest::newRow("js lint only") << "a.js" << Profiles{{"jshint", z}} << none << false << false
                                  << false;
    QTest::newRow("js nothing") << "a.js" << Profiles() << none << false << true << false;
    // Joining b.js into it is work enough, so imports alone give a script an output without any
    // profile.
    QTest::newRow("js concatenation only")
        << "a.js" << Profiles() << QStringList{"b.js"} << false << false << true;
    QTest::newRow("js minified") << "a.js" << Profiles{{"uglify", z}} << none << false << false
                                 << true;
    QTest::newRow("js imported") << "a.js" << Profiles{{"uglify", z}} << none << true << true
                                 << false;
    QTest::newRow("coffee") << "a.coffee" << Profiles{{"coffee", z}} << none << false << false
                            << true;
    QTest::newRow("jinja include")
        << "p.jinja" << Profiles{{"jinja", z}} << none << true << true << false;
    // Processed with the first profile in its place.
    QTest::newRow("deleted profile")
        << "m.less" << Profiles{{"less", "GONE"}} << none << false << false << true;
    // An empty id means that no profile is chosen, whereas the unknown id above still gets a
    // replacement.
    QTest::newRow("empty profile id")
        << "m.styl" << Profiles{{"stylus", ""}} << none << false << true << false;
    QTest::newRow("other type") << "notes.txt" << Profiles{{"less", z}} << none << false << false
                                << false;
}

void TestFileRecord::ignoreAndOutputRules()
{
    QFETCH(QString, path);
    QFETCH(Profiles, profiles);
    QFETCH(QStringList, imports);
    QFETCH(bool, imported);
    QFETCH(bool, ignored);
    QFETCH(bool, hasOutput);

    ProjectFolder folder;
    Settings settings(folder.handle());
    const FilePtr record = addRecord(settings, path);
    record->setProfiles(profiles);
    record->setImports(imports);
    // Besides the row's rules, hasOutput needs a stored path that is not empty, as the check
    // further down shows. With one set here, the row alone decides.
    record->setOutputPath(QString("out/x"));
    // The importer is a less file even for js and jinja rows, since being listed in its imports is
    // all that counts.
    if (imported)
        addRecord(settings, "importer.less")->setImports({path});

    QCOMPARE(record->isIgnored(), ignored);
    QCOMPARE(record->hasOutput(), hasOutput);

    record->setOutputPath(QString(""));
    QVERIFY(!record->hasOutput());
    record->setOutputPath(QString("out/x"));
    // A record marked as an output is ignored and has no output of its own, whatever the row
    // expected before.
    record->setIsOutput(true);
    QVERIFY(record->isIgnored());
    QVERIFY(!record->hasOutput());
}

void TestFileRecord::profileLookup()
{
    ProjectFolder folder;
    Settings settings(folder.handle());
    File record("m.less", &settings);

    QVERIFY(record.profileExistsForProcessor("less"));
    QCOMPARE(record.profileForProcessor<LessProfile>()->format(), 1);
    QVERIFY(!record.profileForProcessor<SassProfile>());
    QVERIFY(!record.profileExistsForProcessor("sass"));
    // The name imports counts as existing although no profile object stands behind it, so a true
    // answer here does not promise a pointer from profileForProcessor.
    QVERIFY(record.profileExistsForProcessor("imports"));
    QVERIFY(!record.profileForProcessor("imports"));

    // The profile of a processor comes only from that processor's map.
    record.setProfiles({{"sass", ZeroId}});
    QVERIFY(Profile::as<SassProfile>(record.profileForProcessor("sass")));
    QVERIFY(!record.profileForProcessor("less"));
    // A null string says that the id in the map was found. An unknown id comes back as it is,
    // while effectiveProfileIdForProcessor gives the id of the replacement.
    QVERIFY(record.missingProfileForProcessor("sass").isNull());
    // A name without a profile stands for the processor's first one, and says which it was.
    record.setProfiles({{"less", "UNKNOWN"}});
    QVERIFY(Profile::as<LessProfile>(record.profileForProcessor("less")));
    QVERIFY(record.profileExistsForProcessor("less"));
    QCOMPARE(record.missingProfileForProcessor("less"), QStringLiteral("UNKNOWN"));
    QCOMPARE(record.effectiveProfileIdForProcessor("less"), QLatin1String(ZeroId));
}

// Paths starting with / or ~ stand on their own, others are joined to the base. One that starts
// with ./ or ../ has its segments resolved, so ./a/./../b/c from /w gives /w/b/c, while a plain
// a/../b is kept as written.
void TestFileRecord::absolutePathFromBaseDirPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("result"); // "-" for none

    const QString home = QDir::homePath();
    QTest::newRow("absolute") << "/etc/x"
                              << "/work/site"
                              << "/etc/x";
    QTest::newRow("home") << "~/x.less"
                          << "/work/site" << home + "/x.less";
    QTest::newRow("plain, no normalising") << "a/../b"
                                           << "/work/site"
                                           << "/work/site/a/../b";
    QTest::newRow("dot") << "./a.less"
                         << "/work/site"
                         << "/work/site/a.less";
    QTest::newRow("up") << "../css/x"
                        << "/work/site/less"
                        << "/work/site/css/x";
    QTest::newRow("up to the root") << "../../x"
                                    << "/work/site"
                                    << "/x";
    // Two steps up from /work/site reach the root, and the third has nowhere to go, so there is no
    // result instead of one held at the root.
    QTest::newRow("above the root") << "../../../x"
                                    << "/work/site"
                                    << "-";
    QTest::newRow("home base") << "./x"
                               << "~/site" << home + "/site/x";
    QTest::newRow("mixed") << "./a/./../b/c"
                           << "/w"
                           << "/w/b/c";
}

void TestFileRecord::absolutePathFromBaseDirPath()
{
    QFETCH(QString, path);
    QFETCH(QString, base);
    QFETCH(QString, result);

    QCOMPARE(File::absolutePathFromBaseDirPath(path, base).value_or("-"), result);
}

// Quotes, a blank, an apostrophe and a letter outside ASCII must come through the output pattern,
// the absolute paths and the settings file unchanged. The literals are decoded as UTF-8, so this
// source has to be saved in it.
void TestFileRecord::unusualNamesWork()
{
    ProjectFolder folder;
    Settings settings(folder.handle());
    const QString path = QString::fromUtf8("styles/my \"new\" čtení's.less");
    const FilePtr record = addRecord(settings, path);
    record->setOutputPath(record->computeOutputPath());
    QCOMPARE(record->outputPath(),
             std::optional<QString>(QString::fromUtf8("styles/my \"new\" čtení's.css")));
    QCOMPARE(record->absolutePath(), folder.root() + "/" + path);
    QCOMPARE(record->outputAbsolutePath(), folder.root() + "/" + *record->outputPath());
    QVERIFY(settings.write());
    // A second Settings over the same folder starts from the written file, so the comparison
    // covers escaping and not just the map in memory.
    Settings reread(folder.handle());
    QVERIFY(reread.fileAtPath(path));
    QCOMPARE(reread.fileAtPath(path)->outputPath(), record->outputPath());
}

// Makes a main with a core application and no GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(TestFileRecord)
#include "test_file_record.moc"
