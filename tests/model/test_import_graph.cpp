/*
 * Checks how records are linked by their imports: reading the statements from a file's text,
 * finding the records they name, and walking the links up to the target files and down to the
 * files to be joined. The tests of reading write files into a ProjectFolder, get records from
 * setRecords or refreshFiles and then call readImports on one of them. A name becomes an import
 * when a record is found for it, so the records have to be in the settings before that call. The
 * tests of walking set the imports directly and need no files on disk.
 */
#include "model/settings.h"
#include "support/project_folder.h"

#include <QJsonArray>
#include <QTest>

using namespace mirevale::model;
using mirevale::testing::pathsOf;
using mirevale::testing::ProjectFolder;

namespace {

// A Settings over the folder with one record per path, each importing the listed paths.
void setRecords(Settings &settings, const QList<QPair<QString, QStringList>> &records)
{
    // The map starts empty, so setFiles receives just the listed records. All of a test's records
    // therefore have to come in one call.
    FileMap files;
    for (const auto &[path, imports] : records) {
        auto record = std::make_shared<File>(path, &settings);
        record->setImports(imports);
        files.insert(path, record);
    }
    settings.setFiles(files);
}

} // namespace

// Each test sets up its own folder and settings, so no graph carries over from one test or row to
// the next.
class TestImportGraph : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readImports_data();
    void readImports();
    void readTypescriptImports_data();
    void readTypescriptImports();
    void profileFoldersLeadTheGraph_data();
    void profileFoldersLeadTheGraph();
    void bareNamesThroughLoadPathsNameTheModulesOutputs();
    void moduleTree_data();
    void moduleTree();
    void unreadableTextKeepsNoImports();
    void scriptsKeepTheirImports();
    void importedFollowsPathOrder();
    void targetFiles_data();
    void targetFiles();
    void recursiveImports_data();
    void recursiveImports();
    void recursiveImportsRepeatsTheGivenChain();
    void canImportScripts();
};

// Besides the expected files, present often holds decoys that a wrong search order or a wrongly
// read statement would pick up.
void TestImportGraph::readImports_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("present"); // other files that exist as records
    QTest::addColumn<QStringList>("imports");

    const QStringList abc{"css/a.less", "css/b.less", "css/c.less"};
    QTest::newRow("list in one statement")
        << "css/main.less" << QByteArray("@import 'a.less', \"b.less\" ,'c.less';\n") << abc << abc;
    // No record exists for x.less, so it is left out, and the rest of the list is still read.
    QTest::newRow("only existing records")
        << "css/main.less" << QByteArray("@import 'a.less', 'x.less', 'c.less';") << abc
        << QStringList{"css/a.less", "css/c.less"};
    QTest::newRow("comments") << "css/main.less"
                              << QByteArray("/* @import 'a.less';\n*/ // @import 'b.less';\n"
                                            "@IMPORT 'c.less'; // trailing\n")
                              << abc << QStringList{"css/c.less"};
    // When both vars.scss and the partial _vars.scss exist, the plain name wins.
    QTest::newRow("scss variants")
        << "s/main.scss" << QByteArray("@import 'vars';")
        << QStringList{"s/_vars.scss", "s/vars.scss"} << QStringList{"s/vars.scss"};
    // Both candidates are partials, so the extension decides, and .sass is tried before .scss.
    QTest::newRow("scss partial first")
        << "s/main.scss" << QByteArray("@import 'vars';")
        << QStringList{"s/_vars.sass", "s/_vars.scss"} << QStringList{"s/_vars.sass"};
    QTest::newRow("scss partial with extension")
        << "s/main.scss" << QByteArray("@import 'lib/colors.scss';")
        << QStringList{"s/lib/_colors.scss"} << QStringList{"s/lib/_colors.scss"};
    // A file mixins.styl goes before the index of a folder mixins. The next row leaves just the
    // index to be found.
    QTest::newRow("stylus file") << "main.styl" << QByteArray("@import 'mixins'")
                                 << QStringList{"mixins.styl", "mixins/index.styl"}
                                 << QStringList{"mixins.styl"};
    QTest::newRow("stylus index") << "main.styl" << QByteArray("@import 'mixins'")
                                  << QStringList{"mixins/index.styl"}
                                  << QStringList{"mixins/index.styl"};
    QTest::newRow("less without extension")
        << "main.less" << QByteArray("@import 'theme';") << QStringList{"theme.less"}
        << QStringList{"theme.less"};
    // The options in brackets decide. With css the statement stays a plain CSS import and is not
    // followed, even though it names e.less. With reference, optional, less or inline the file is
    // pulled in, so c.css and d.css count as imports.
    QTest::newRow("less options") << "main.less"
                                  << QByteArray(
                                         "@import (reference) 'a';\n"
                                         "@import (optional, reference) \"b\";\n"
                                         "@import (less) 'c.css';\n@import (inline) 'd.css';\n"
                                         "@import (css) 'e.less';\n@import (css, optional) 'f';")
                                  << QStringList{"a.less", "b.less", "c.css",
                                                 "d.css",  "e.less", "f.less"}
                                  << QStringList{"a.less", "b.less", "c.css", "d.css"};
    // Less keeps a name that ends in an extension of its own as it is.
    QTest::newRow("less dotted name")
        << "main.less" << QByteArray("@import 'theme.min';\n@import 'Theme.LESS';")
        << QStringList{"theme.min.less", "theme.min", "Theme.LESS.less"}
        << QStringList{"theme.min", "Theme.LESS.less"};
    // These rules belong to Sass, so the names are not imports here although records exist for
    // both.
    QTest::newRow("less ignores module rules")
        << "main.less" << QByteArray("@use 'a.less';\n@forward 'b';")
        << QStringList{"a.less", "b.less"} << QStringList();
    // The name sass:math is a module built into the compiler and must not lead to s/math.scss. The
    // quoted y.scss is a value inside the with brackets, not a module, though a record of that
    // name exists. Rule names are read without regard to case, and a tab may follow them.
    QTest::newRow("use and forward")
        << "s/main.scss"
        << QByteArray("@use \"sass:math\";\n@use 'utilities' as u;\n"
                      "@forward \"base\" show a, b;\n@forward 'src/list' as list-*;\n"
                      "@use \"config\" with (\n  $font: \"y.scss\",\n  $x: 'y'\n);\n"
                      "@USE 'upper';\n@use\t\"tabbed\";")
        << QStringList{"s/utilities/_index.scss", "s/_base.scss", "s/src/_list.scss",
                       "s/config.scss",           "s/y.scss",     "s/_upper.scss",
                       "s/tabbed.sass",           "s/math.scss"}
        << QStringList{"s/utilities/_index.scss", "s/_base.scss",  "s/src/_list.scss",
                       "s/config.scss",           "s/_upper.scss", "s/tabbed.sass"};
    // The list follows the text across all three rules, so b comes before a and c. Collecting one
    // kind of rule after another would lose that.
    QTest::newRow("import and use in text order")
        << "main.scss" << QByteArray("@use 'b';\n@import 'a', 'c';\n@forward 'd';")
        << QStringList{"a.scss", "_b.scss", "c.scss", "d.scss"}
        << QStringList{"_b.scss", "a.scss", "c.scss", "d.scss"};
    // A folder is loaded through its index file, with or without the underscore and with either
    // extension.
    QTest::newRow("folder index") << "bulma.scss"
                                  << QByteArray("@use \"sass\";\n@forward 'lib';\n@use 'old';")
                                  << QStringList{"sass/_index.scss", "lib/index.scss",
                                                 "old/_index.sass"}
                                  << QStringList{"sass/_index.scss", "lib/index.scss",
                                                 "old/_index.sass"};
    QTest::newRow("file before folder index")
        << "a.scss" << QByteArray("@use 'lib';") << QStringList{"_lib.scss", "lib/_index.scss"}
        << QStringList{"_lib.scss"};
    // Since min is not a Sass extension, .scss is added after it and x.min leads to _x.min.scss.
    // Less keeps such a name as it is, as its own dotted row shows.
    QTest::newRow("sass dotted name")
        << "a.scss" << QByteArray("@import 'vendor/x.min';") << QStringList{"vendor/_x.min.scss"}
        << QStringList{"vendor/_x.min.scss"};
    // The name already has a Sass extension, so no other is added: _b.scss is found, and
    // b.scss.sass is not tried before it.
    QTest::newRow("sass module with extension")
        << "a.sass" << QByteArray("@use 'b.scss'") << QStringList{"_b.scss", "b.scss.sass"}
        << QStringList{"_b.scss"};
    QTest::newRow("climbing module")
        << "versions/slim.scss"
        << QByteArray("@forward \"../sass/utilities\";\n@use \"../sass/themes/light\";")
        << QStringList{"sass/utilities/_index.scss", "sass/themes/light.scss"}
        << QStringList{"sass/utilities/_index.scss", "sass/themes/light.scss"};
    QTest::newRow("package through node_modules")
        << "css/site.scss"
        << QByteArray("@use \"bulma/sass\";\n@import \"bootstrap/scss/bootstrap\";")
        << QStringList{"node_modules/bulma/sass/_index.scss",
                       "node_modules/bootstrap/scss/bootstrap.scss"}
        << QStringList{"node_modules/bulma/sass/_index.scss",
                       "node_modules/bootstrap/scss/bootstrap.scss"};
    // Each of the three places has a candidate for lib/colors, and the one beside the importer
    // wins. For theme there is none beside it, so the one in the root goes before the package
    // folder's.
    QTest::newRow("beside before root before node_modules")
        << "css/site.scss" << QByteArray("@use 'lib/colors';\n@use 'theme';")
        << QStringList{"css/lib/_colors.scss", "lib/_colors.scss", "theme.scss",
                       "node_modules/theme.scss", "node_modules/lib/colors.scss"}
        << QStringList{"css/lib/_colors.scss", "theme.scss"};
    QTest::newRow("less package")
        << "less/site.less" << QByteArray("@import 'bootstrap-less/bootstrap/variables';")
        << QStringList{"node_modules/bootstrap-less/bootstrap/variables.less"}
        << QStringList{"node_modules/bootstrap-less/bootstrap/variables.less"};
    QTest::newRow("stylus looks in the root like its compiler")
        << "css/site.styl" << QByteArray("@import 'mixins'") << QStringList{"mixins.styl"}
        << QStringList{"mixins.styl"};
    QTest::newRow("url form") << "main.less" << QByteArray("@import url(theme.less);")
                              << QStringList{"theme.less"} << QStringList();
    QTest::newRow("climbing") << "css/main.less" << QByteArray("@import '../shared/base.less';")
                              << QStringList{"shared/base.less"} << QStringList{"shared/base.less"};
    QTest::newRow("above the root")
        << "main.less" << QByteArray("@import '../../../../../../../../../../x.less';")
        << QStringList() << QStringList();
    // The list keeps duplicates as written. It is imported(), the view from the other side, that
    // names an importer once.
    QTest::newRow("twice") << "main.less" << QByteArray("@import 'p.less';\n@import 'p.less';")
                           << QStringList{"p.less"} << QStringList{"p.less", "p.less"};
    QTest::newRow("itself, dropped by the rescan only")
        << "main.less" << QByteArray("@import 'main.less';") << QStringList()
        << QStringList{"main.less"};
    QTest::newRow("no space after import")
        << "main.less" << QByteArray("@import'p.less';") << QStringList{"p.less"} << QStringList();
    QTest::newRow("mismatched quotes") << "main.less" << QByteArray("@import 'p.less\";")
                                       << QStringList{"p.less"} << QStringList();
    QTest::newRow("unusual name") << "a b/main.less"
                                  << QByteArray("@import \"d\xc3\xa9j\xc3\xa0 vu's.less\";")
                                  << QStringList{QString::fromUtf8("a b/déjà vu's.less")}
                                  << QStringList{QString::fromUtf8("a b/déjà vu's.less")};
    // Tags are gathered by kind, extends first, then include, import and from, so the list does
    // not follow the text. The include of old.jinja stands inside a comment and is skipped. Names
    // start at the project root here, so layout.jinja is found and not pages/layout.jinja beside
    // the importer.
    QTest::newRow("template")
        << "pages/index.jinja"
        << QByteArray("{# {% include 'old.jinja' %} #}\n{% include 'parts/nav.jinja' %}\n"
                      "{%extends \"layout.jinja\" %}{% from 'macros.jinja' import x %}"
                      "{% import 'forms.jinja' as f %}")
        << QStringList{"layout.jinja", "parts/nav.jinja", "old.jinja",
                       "macros.jinja", "forms.jinja",     "pages/layout.jinja"}
        << QStringList{"layout.jinja", "parts/nav.jinja", "forms.jinja", "macros.jinja"};
}

void TestImportGraph::readTypescriptImports_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("present"); // other files that exist as records
    QTest::addColumn<QStringList>("imports");
    const QStringList shapes{"src/shapes.ts"};
    QTest::newRow("compiled name")
        << QByteArray("import { Square } from './shapes.js';\n") << shapes << shapes;
    QTest::newRow("no extension") << QByteArray("import type { S } from \"./shapes\";") << shapes
                                  << shapes;
    QTest::newRow("re-export, dynamic, bare")
        << QByteArray("export * from './a';\nconst b = import('./lib/b.js');\nimport '../c';\n")
        << QStringList{"src/a.tsx", "src/lib/b.ts", "c/index.ts"}
        << QStringList{"src/a.tsx", "src/lib/b.ts", "c/index.ts"};
    QTest::newRow("declarations") << QByteArray("import type { Settings } from './settings';")
                                  << QStringList{"src/settings.d.ts"}
                                  << QStringList{"src/settings.d.ts"};
    // Without a leading dot, react names a package and not a file of the project. Both mentions of
    // shapes are inside comments.
    QTest::newRow("packages and comments")
        << QByteArray("import React from 'react';\n// import './shapes';\n/* from './shapes' */\n")
        << shapes << QStringList{};
    // Both files have records, but a stylesheet and a shapes.js without a TypeScript source are
    // not taken as modules.
    QTest::newRow("other types") << QByteArray("import './style.css';\nimport './shapes.js';")
                                 << QStringList{"src/style.css", "src/shapes.js"} << QStringList{};
}

void TestImportGraph::readTypescriptImports()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, present);
    QFETCH(QStringList, imports);
    ProjectFolder folder;
    folder.write("src/app.ts", text);
    QList<QPair<QString, QStringList>> records{{"src/app.ts", {}}};
    for (const QString &other : present) {
        folder.write(other);
        records.append({other, {}});
    }
    Settings settings(folder.handle());
    setRecords(settings, records);
    const FilePtr record = settings.fileAtPath("src/app.ts");
    record->readImports();
    QCOMPARE(record->imports(), imports);
    // An imported module is compiled on its own too; a declaration never is.
    for (const QString &other : present) {
        const FilePtr imported = settings.fileAtPath(other);
        // Rows may also hold css and js files, which this rule does not cover. A less or js record
        // would be ignored for being imported, a ts module is not.
        if (imported->fileType() == QLatin1String("ts"))
            QCOMPARE(imported->isIgnored(), other.endsWith(QLatin1String(".d.ts")));
    }
}

void TestImportGraph::readImports()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, present);
    QFETCH(QStringList, imports);

    ProjectFolder folder;
    folder.write(path, text);
    // The importer is listed too, and that is what lets the row with the import of itself resolve.
    QList<QPair<QString, QStringList>> records{{path, {}}};
    for (const QString &other : present) {
        folder.write(other);
        records.append({other, {}});
    }
    Settings settings(folder.handle());
    setRecords(settings, records);

    const FilePtr record = settings.fileAtPath(path);
    // A leftover entry shows that readImports replaces the list. If it merely added to it, even
    // the rows that expect nothing would fail.
    record->setImports({"stale.less"});
    record->readImports();
    QCOMPARE(record->imports(), imports);
}

// Each row sets one key of the record's profile to a folder list or a folder. The same files exist
// for all rows, so a different result comes from the text and the key, not from what is on disk.
void TestImportGraph::profileFoldersLeadTheGraph_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("processor");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QStringList>("imports");

    QTest::newRow("sass load path")
        << "css/app.scss" << QByteArray("@import 'settings';\n") << "sass"
        << "loadPaths" << QJsonValue(QJsonArray{"vendor/kit/scss"})
        << QStringList{"vendor/kit/scss/_settings.scss"};
    QTest::newRow("less load path") << "css/app.less" << QByteArray("@import 'theme';\n") << "less"
                                    << "loadPaths" << QJsonValue(QJsonArray{"vendor/kit/less"})
                                    << QStringList{"vendor/kit/less/theme.less"};
    QTest::newRow("stylus load path")
        << "css/app.styl" << QByteArray("@import 'theme'\n") << "stylus"
        << "loadPaths" << QJsonValue(QJsonArray{"vendor/kit/styl"})
        << QStringList{"vendor/kit/styl/theme.styl"};
    // One path climbs out of the project and the other is absolute, so both are passed over. The
    // partial in vendor/kit/scss exists but is not searched for without its folder.
    QTest::newRow("a load path out of the project is none")
        << "css/app.scss" << QByteArray("@import 'settings';\n") << "sass"
        << "loadPaths" << QJsonValue(QJsonArray{"../kit/scss", "/etc"}) << QStringList();
    // The bare util/twice is found under shared. No load path has react, so it stays a package,
    // and ./local is still looked up beside the importer.
    QTest::newRow("typescript load path")
        << "src/app.ts"
        << QByteArray("import { twice } from \"util/twice\";\nimport React from 'react';\n"
                      "export * from './local';\n")
        << "typescript"
        << "loadPaths" << QJsonValue(QJsonArray{"shared"})
        << QStringList{"shared/util/twice.ts", "src/local.ts"};
    QTest::newRow("typescript bare names are packages without load paths")
        << "src/app.ts" << QByteArray("import { thing } from \"kit/thing\";\n") << "typescript"
        << "loadPaths" << QJsonValue(QJsonArray{}) << QStringList();
    // The base layout is found inside templates, while nav.jinja is not there and comes from the
    // project root, which is still searched.
    QTest::newRow("jinja template folder")
        << "templates/pages/index.html.jinja"
        << QByteArray("{% extends \"layouts/base.jinja\" %}{% include \"nav.jinja\" %}\n")
        << "jinja"
        << "templateFolder" << QJsonValue("templates")
        << QStringList{"templates/layouts/base.jinja", "nav.jinja"};
}

// A profile's folders are where the compiler looks, and so where the graph does.
void TestImportGraph::profileFoldersLeadTheGraph()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, text);
    QFETCH(QString, processor);
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(QStringList, imports);

    ProjectFolder folder;
    folder.write(path, text);
    for (const char *other : {"vendor/kit/scss/_settings.scss", "vendor/kit/less/theme.less",
                              "vendor/kit/styl/theme.styl", "templates/layouts/base.jinja",
                              "nav.jinja", "shared/util/twice.ts", "src/local.ts", "kit/thing.ts"})
        folder.write(QLatin1String(other));
    Settings settings(folder.handle());
    // Makes the records from the files on disk, so it has to follow the writes above.
    settings.refreshFiles();
    const FilePtr record = settings.fileAtPath(path);
    QVERIFY(record);
    const ProfilePtr profile = record->profileForProcessor(processor);
    QVERIFY(profile);
    profile->setValue(key, value);
    // The scan ran while the profile still had its default folders, so the text must be read again
    // after setValue for the new ones to count.
    record->readImports();
    QCOMPARE(record->imports(), imports);
}

// What the compiler is told to write for each bare name the load paths lead to: the path from
// the importer's output to the module's, and nothing for relative names, declarations and
// packages' own modules.
void TestImportGraph::bareNamesThroughLoadPathsNameTheModulesOutputs()
{
    ProjectFolder folder;
    // One statement for each case: util/twice comes up twice and is to be listed once, types/only
    // is a declaration that compiles to nothing, pkg/x lies in a package, ./local is relative, and
    // nowhere/at-all has no file.
    folder.write(QStringLiteral("src/app.ts"),
                 "import { twice } from 'util/twice';\nimport type { T } from 'types/only';\n"
                 "import { x } from 'pkg/x';\nimport { l } from './local';\n"
                 "export * from 'util/twice';\nimport('nowhere/at-all');\n");
    for (const char *other : {"shared/util/twice.ts", "shared/types/only.d.ts",
                              "node_modules/pkg/x.ts", "src/local.ts"})
        folder.write(QLatin1String(other));
    Settings settings(folder.handle());
    settings.refreshFiles();
    const FilePtr app = settings.fileAtPath(QStringLiteral("src/app.ts"));
    QVERIFY(app);
    // The files are all there, but no load path is set yet, so no bare name is found through one.
    QVERIFY(app->modulesThroughLoadPaths().isEmpty());
    app->profileForProcessor(QStringLiteral("typescript"))
        ->setValue(QStringLiteral("loadPaths"), QJsonArray{QStringLiteral("shared")});
    using Renamed = QList<std::pair<QString, QString>>;
    // From an output in src, one step up and then down into shared gives the path. It ends in .js
    // because it names the module's output and not its source.
    QCOMPARE(app->modulesThroughLoadPaths(),
             (Renamed{{QStringLiteral("util/twice"), QStringLiteral("../shared/util/twice.js")}}));
    // Another output place for the importer: the path follows it.
    app->setOutputUserPath(QStringLiteral("public/js/app.js"));
    // The user's path has to be computed and stored as the output for the result to follow it.
    // From public/js it takes two steps up to reach the root, hence ../../shared.
    app->setOutputPath(app->computeOutputPath());
    QCOMPARE(
        app->modulesThroughLoadPaths(),
        (Renamed{{QStringLiteral("util/twice"), QStringLiteral("../../shared/util/twice.js")}}));
}

// A package laid out the way Bulma is: partials without "_" reached through @use and @forward,
// folders loaded through their _index, built-in modules, a version that configures the tree.
void TestImportGraph::moduleTree_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ignored");
    QTest::addColumn<QStringList>("targets");

    // Both top files load the sass folder, so a change to a part below it concerns the two of
    // them.
    const QStringList both{"bulma.scss", "versions/prefixed.scss"};
    QTest::newRow("main") << "bulma.scss" << false << QStringList{"bulma.scss"};
    QTest::newRow("version") << "versions/prefixed.scss" << false
                             << QStringList{"versions/prefixed.scss"};
    QTest::newRow("tree index") << "sass/_index.scss" << true << both;
    // Reached from the element, from the utilities' index and through functions, yet each
    // top file comes once.
    QTest::newRow("variables") << "sass/utilities/initial-variables.scss" << true << both;
    QTest::newRow("element") << "sass/elements/button.scss" << true << both;
    // No record loads it, so the walk up ends where it began and the file is its own target. The
    // underscore still makes it ignored, so a target is not sure to have an output.
    QTest::newRow("unused partial")
        << "sass/_unused.scss" << true << QStringList{"sass/_unused.scss"};
}

void TestImportGraph::moduleTree()
{
    QFETCH(QString, path);
    QFETCH(bool, ignored);
    QFETCH(QStringList, targets);

    ProjectFolder folder;
    folder.write("bulma.scss", "@charset \"utf-8\";\n/*! v1 */\n@use \"sass\";\n");
    // The prefix in the with brackets is a quoted string and must not be read as a module.
    folder.write("versions/prefixed.scss",
                 "@use \"../sass\" with (\n  $class-prefix: \"bulma-\"\n);\n");
    folder.write("sass/_index.scss", "@forward \"utilities\";\n@forward \"elements\";\n");
    folder.write("sass/utilities/_index.scss",
                 "@forward \"initial-variables\";\n@forward \"functions\";\n");
    folder.write("sass/utilities/initial-variables.scss", "$red: red !default;\n");
    folder.write("sass/utilities/functions.scss",
                 "@use \"sass:math\";\n@use \"initial-variables\" as iv;\n");
    folder.write("sass/elements/_index.scss", "@forward \"button\";\n");
    folder.write("sass/elements/button.scss",
                 "@use \"../utilities/initial-variables\" as iv;\n.button { color: iv.$red; }\n");
    folder.write("sass/_unused.scss", "$x: 1;\n");
    Settings settings(folder.handle());
    // No record is set up by hand: refreshFiles finds the files and reads their imports, so the
    // scan and the graph are tested together.
    settings.refreshFiles();

    const FilePtr record = settings.fileAtPath(path);
    QVERIFY(record);
    QCOMPARE(record->isIgnored(), ignored);
    // The two answers are opposites here because these are all scss files with their starting
    // profile and an output path from the scan. For other records both can be false.
    QCOMPARE(record->hasOutput(), !ignored);
    QCOMPARE(pathsOf(record->targetFiles()), targets);
}

// Reading fails in two ways: bad.less holds the bytes ff and fe, which cannot occur in UTF-8, and
// gone.less is not on disk. Both must lose their old import, and the proper import line in
// bad.less does not count either.
void TestImportGraph::unreadableTextKeepsNoImports()
{
    ProjectFolder folder;
    folder.write("bad.less", "@import 'p.less';\n\xff\xfe");
    Settings settings(folder.handle());
    // Since p.less has a record, an empty list cannot come from a name that was not found.
    setRecords(settings, {{"bad.less", {"p.less"}}, {"gone.less", {"p.less"}}, {"p.less", {}}});
    settings.fileAtPath("bad.less")->readImports();
    QVERIFY(settings.fileAtPath("bad.less")->imports().isEmpty());
    settings.fileAtPath("gone.less")->readImports();
    QVERIFY(settings.fileAtPath("gone.less")->imports().isEmpty());
}

void TestImportGraph::scriptsKeepTheirImports()
{
    ProjectFolder folder;
    folder.write("a.js", "// @import 'b.js'");
    Settings settings(folder.handle());
    setRecords(settings, {{"a.js", {"c.js"}}, {"b.js", {}}, {"c.js", {}}});
    settings.fileAtPath("a.js")->readImports();
    QCOMPARE(settings.fileAtPath("a.js")->imports(), QStringList{"c.js"});
}

void TestImportGraph::importedFollowsPathOrder()
{
    ProjectFolder folder;
    Settings settings(folder.handle());
    setRecords(settings, {{"z.less", {"p.less"}},
                          {"a.less", {"p.less", "p.less"}},
                          {"p.less", {"p.less"}},
                          {"m/x.less", {"p.less"}}});
    QCOMPARE(settings.fileAtPath("p.less")->imported(),
             QStringList({"a.less", "m/x.less", "z.less"}));
    QVERIFY(settings.fileAtPath("a.less")->imported().isEmpty());
}

// targetFiles climbs from a record to its importers, level by level, and gathers the records that
// no other imports. A record without importers is its own target.
void TestImportGraph::targetFiles_data()
{
    using Graph = QList<QPair<QString, QStringList>>;
    QTest::addColumn<Graph>("graph");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("targets");

    const Graph chain{{"main.less", {"mid.less"}}, {"mid.less", {"leaf.less"}}, {"leaf.less", {}}};
    QTest::newRow("chain") << chain << "leaf.less" << QStringList{"main.less"};
    QTest::newRow("own target") << chain << "main.less" << QStringList{"main.less"};
    QTest::newRow("two importers")
        << Graph{{"a.less", {"p.less"}}, {"b.less", {"p.less"}}, {"p.less", {}}} << "p.less"
        << QStringList{"a.less", "b.less"};
    QTest::newRow("diamond gives its top once") << Graph{{"top.less", {"l.less", "r.less"}},
                                                         {"l.less", {"p.less"}},
                                                         {"r.less", {"p.less"}},
                                                         {"p.less", {}}}
                                                << "p.less" << QStringList{"top.less"};
    // The first importer, l.less, leads to a.less and b.less in path order. Then r.less leads to
    // a.less again, which is already in the list.
    QTest::newRow("tops in the order first reached") << Graph{{"b.less", {"l.less"}},
                                                              {"a.less", {"l.less", "r.less"}},
                                                              {"l.less", {"p.less"}},
                                                              {"r.less", {"p.less"}},
                                                              {"p.less", {}}}
                                                     << "p.less" << QStringList{"a.less", "b.less"};
    // Each has the other as importer, so there is no top to find, and the walk has to notice
    // records it has met or it would never end.
    QTest::newRow("mutual imports")
        << Graph{{"a.less", {"b.less"}}, {"b.less", {"a.less"}}} << "a.less" << QStringList();
    // Though c.less is a top, it is not reported. Going up from a.less leads to b.less, whose
    // importers are a.less and c.less in that order. Meeting a.less again ends the level before
    // c.less is reached.
    QTest::newRow("cycle stops the level")
        << Graph{{"a.less", {"b.less"}}, {"b.less", {"a.less"}}, {"c.less", {"b.less"}}} << "a.less"
        << QStringList();
    // The only importer of a.less is main.less. The cycle of b.less and c.less lies below the
    // start, and the walk goes upwards, so it is not entered.
    QTest::newRow("cycle above a main") << Graph{{"a.less", {"b.less"}},
                                                 {"b.less", {"c.less"}},
                                                 {"c.less", {"b.less"}},
                                                 {"main.less", {"a.less"}}}
                                        << "a.less" << QStringList{"main.less"};
}

void TestImportGraph::targetFiles()
{
    using Graph = QList<QPair<QString, QStringList>>;
    // QFETCH compares its type with that of the column, so this alias has to name the same type as
    // the one in the _data function.
    QFETCH(Graph, graph);
    QFETCH(QString, start);
    QFETCH(QStringList, targets);

    ProjectFolder folder;
    Settings settings(folder.handle());
    setRecords(settings, graph);
    const QList<FilePtr> found = settings.fileAtPath(start)->targetFiles();
    QCOMPARE(pathsOf(found), targets);
    // Compares pointers: a target must be the record held by the settings and not a copy, so that
    // a change made to it is seen through the settings.
    for (const FilePtr &record : found)
        QCOMPARE(record, settings.fileAtPath(record->path()));
}

// The result lists files in the order for joining, each after the files it imports and the record
// itself last. With a importing b and c, and b importing d, that is d, b, c, a.
void TestImportGraph::recursiveImports_data()
{
    using Graph = QList<QPair<QString, QStringList>>;
    QTest::addColumn<Graph>("graph");
    QTest::addColumn<QStringList>("tree");

    QTest::newRow("concatenation order")
        << Graph{{"a.js", {"b.js", "c.js"}}, {"b.js", {"d.js"}}, {"c.js", {}}, {"d.js", {}}}
        << QStringList{"d.js", "b.js", "c.js", "a.js"};
    QTest::newRow("missing record skipped")
        << Graph{{"a.js", {"gone.js", "c.js"}}, {"c.js", {}}} << QStringList{"c.js", "a.js"};
    // A file reached in two ways is listed both times, unlike a target: d.js stands before b.js
    // and again before c.js.
    QTest::newRow("shared import twice")
        << Graph{{"a.js", {"b.js", "c.js"}}, {"b.js", {"d.js"}}, {"c.js", {"d.js"}}, {"d.js", {}}}
        << QStringList{"d.js", "b.js", "d.js", "c.js", "a.js"};
    // The walk goes from a to b to c. Both imports of c.js are already on the way down, so they
    // are skipped, and the way back up gives c, b, a.
    QTest::newRow("hand-edited cycle")
        << Graph{{"a.js", {"b.js"}}, {"b.js", {"c.js"}}, {"c.js", {"a.js", "b.js"}}}
        << QStringList{"c.js", "b.js", "a.js"};
    QTest::newRow("self import") << Graph{{"a.js", {"a.js"}}} << QStringList{"a.js"};
}

void TestImportGraph::recursiveImports()
{
    using Graph = QList<QPair<QString, QStringList>>;
    QFETCH(Graph, graph);
    QFETCH(QStringList, tree);

    ProjectFolder folder;
    Settings settings(folder.handle());
    setRecords(settings, graph);
    QCOMPARE(settings.fileAtPath("a.js")->recursiveImports(), tree);
}

void TestImportGraph::recursiveImportsRepeatsTheGivenChain()
{
    ProjectFolder folder;
    Settings settings(folder.handle());
    setRecords(settings, {{"a.js", {"b.js"}}, {"b.js", {}}});
    QCOMPARE(settings.fileAtPath("a.js")->recursiveImports({"x.js"}),
             QStringList({"x.js", "x.js", "b.js", "a.js"}));
}

// Here main.js imports lib.js, which imports util.js. A script must not take a null record, one of
// another type, itself, a file that already leads to it or one it already imports. addImport keeps
// to the same rules and returns null, leaving the list as it was, when it refuses.
void TestImportGraph::canImportScripts()
{
    ProjectFolder folder;
    Settings settings(folder.handle());
    setRecords(settings, {{"main.js", {"lib.js"}},
                          {"lib.js", {"util.js"}},
                          {"util.js", {}},
                          {"other.js", {}},
                          {"app.coffee", {}},
                          {"other.coffee", {}},
                          {"style.less", {}}});
    const FilePtr lib = settings.fileAtPath("lib.js");

    QVERIFY(!lib->canImport(nullptr));
    QVERIFY(!lib->canImport(settings.fileAtPath("app.coffee")));
    QVERIFY(!lib->canImport(lib));
    // Since main.js imports lib.js, the reverse link would close a cycle.
    QVERIFY(!lib->canImport(settings.fileAtPath("main.js")));
    QVERIFY(!lib->canImport(settings.fileAtPath("util.js")));
    QVERIFY(lib->canImport(settings.fileAtPath("other.js")));
    QVERIFY(settings.fileAtPath("app.coffee")->canImport(settings.fileAtPath("other.coffee")));
    // Stylesheets may import any record; the text decides.
    QVERIFY(settings.fileAtPath("style.less")->canImport(settings.fileAtPath("util.js")));

    QCOMPARE(lib->addImport("other.js"), settings.fileAtPath("other.js"));
    // A new import goes to the end of the list, and that order is also the order for joining.
    QCOMPARE(lib->imports(), QStringList({"util.js", "other.js"}));
    QVERIFY(!lib->addImport("main.js"));
    QVERIFY(!lib->addImport("missing.js"));
    QCOMPARE(lib->imports(), QStringList({"util.js", "other.js"}));
    // The link is seen from the imported side at once, without a rescan, and it makes other.js
    // ignored.
    QCOMPARE(settings.fileAtPath("other.js")->imported(), QStringList{"lib.js"});
    QVERIFY(settings.fileAtPath("other.js")->isIgnored());
}

// The test class is declared in this source and not in a header, so the moc file included next is
// needed for its slots to be found and linked.
QTEST_GUILESS_MAIN(TestImportGraph)
#include "test_import_graph.moc"
