// What a script's language asks of the linters: module detection, JSHint's version and the
// allowances for compiled code, ESLint's configuration made from a JSHint profile.
#include "model/script_languages.h"
#include "support/project_folder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace mirevale::model;
using mirevale::testing::ProjectFolder;

namespace {

// The keys come out sorted, so the expected texts below must list theirs in that order.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

class TestScriptLanguages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void moduleSyntax_data();
    void moduleSyntax();
    void jshintLanguage_data();
    void jshintLanguage();
    void eslintOptionsFromAProfile();
    void eslintVersions_data();
    void eslintVersions();
    void eslintConfigurationIsFoundUpToTheRoot();
};

void TestScriptLanguages::moduleSyntax_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("module");
    QTest::newRow("named import") << "import {a} from './a.js';\n" << true;
    QTest::newRow("default import") << "import a from 'a';" << true;
    QTest::newRow("bare import") << "import './side-effects.js';" << true;
    QTest::newRow("namespace import") << "import * as util from './util.js'" << true;
    QTest::newRow("export declaration") << "var a;\nexport const b = 1;\n" << true;
    // The export follows other code on the same line, so looking at line starts alone is not
    // enough.
    QTest::newRow("export list after code") << "var a; export {a};" << true;
    QTest::newRow("export default") << "export default class {}" << true;
    // A dynamic import is an expression that plain scripts may use too, so it does not make the
    // text a module.
    QTest::newRow("dynamic import") << "import('./lazy.js').then(go);" << false;
    // "imports" and "exports" contain the keywords, so whole words have to be matched.
    QTest::newRow("script") << "var imports = 1;\nexports.a = imports;\n" << false;
    // The import stands at the start of its line, so only leaving comments out keeps this row
    // false.
    QTest::newRow("in a comment") << "/*\nimport a from 'a';\n*/\n// export {a}\n" << false;
    QTest::newRow("property") << "x.import = 1; y.export = 2;" << false;
}

void TestScriptLanguages::moduleSyntax()
{
    QFETCH(QString, text);
    QFETCH(bool, module);
    QCOMPARE(usesModuleSyntax(text), module);
}

void TestScriptLanguages::jshintLanguage_data()
{
    // No value means that the profile sets no version, which differs from setting a low one.
    QTest::addColumn<std::optional<int>>("esversion");
    QTest::addColumn<bool>("module");
    QTest::addColumn<int>("origin");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("configuration"); // added to {}

    const int source = int(ScriptOrigin::Source);
    const int coffee = int(ScriptOrigin::CoffeeScript);
    const int typescript = int(ScriptOrigin::TypeScript);
    // With no version, no module and no compiler there is nothing to add, and the object stays
    // empty.
    QTest::newRow("older profile")
        << std::optional<int>() << false << source << "" << QByteArray("{}");
    QTest::newRow("newer profile")
        << std::optional<int>(11) << false << source << "" << QByteArray(R"({"esversion":11})");
    // Modules came with ES6, so 6 is filled in when the profile gives no version. The next row
    // shows that a lower one, 3, is raised to 6 as well.
    QTest::newRow("module in an older profile") << std::optional<int>() << true << source << ""
                                                << QByteArray(R"({"esversion":6,"module":true})");
    QTest::newRow("module in ES3") << std::optional<int>(3) << true << source << ""
                                   << QByteArray(R"({"esversion":6,"module":true})");
    // ES6 is a minimum for modules and not a fixed value: 8 is kept.
    QTest::newRow("module in a newer profile") << std::optional<int>(8) << true << source << ""
                                               << QByteArray(R"({"esversion":8,"module":true})");
    // CoffeeScript output gets at least ES6 even without a module. "boss" accepts assignments used
    // as conditions and "eqnull" accepts == null, so the linter does not complain about code the
    // compiler wrote.
    QTest::newRow("CoffeeScript output")
        << std::optional<int>() << false << coffee << ""
        << QByteArray(R"({"boss":true,"eqnull":true,"esversion":6,"node":true})");
    QTest::newRow("CoffeeScript output, newer profile")
        << std::optional<int>(11) << false << coffee << ""
        << QByteArray(R"({"boss":true,"eqnull":true,"esversion":11,"node":true})");
    // The compiler's target decides, not the profile: es2020 gives 2020 - 2009 = 11 although the
    // profile says 6. The leading minus in the key switches that JSHint warning off.
    QTest::newRow("TypeScript output")
        << std::optional<int>(6) << true << typescript << "es2020"
        << QByteArray(R"({"-W064":true,"esversion":11,"module":true})");
    // 2015 - 2009 = 6.
    QTest::newRow("TypeScript output for ES2015")
        << std::optional<int>() << false << typescript << "es2015"
        << QByteArray(R"({"-W064":true,"esversion":6})");
    // "esnext" names no year, so it cannot be computed like the others and gives 11.
    QTest::newRow("TypeScript output for esnext")
        << std::optional<int>() << false << typescript << "esnext"
        << QByteArray(R"({"-W064":true,"esversion":11})");
}

void TestScriptLanguages::jshintLanguage()
{
    QFETCH(std::optional<int>, esversion);
    QFETCH(bool, module);
    QFETCH(int, origin);
    QFETCH(QString, target);
    QFETCH(QByteArray, configuration);
    QJsonObject made;
    // The object starts empty, so the comparison shows exactly what addLanguage() adds. The origin
    // travels through the table as an int and is cast back here.
    addLanguage(made, {esversion, module, ScriptOrigin(origin), target});
    QCOMPARE(compact(made), configuration);
}

void TestScriptLanguages::eslintOptionsFromAProfile()
{
    // The default JSHint profile's options, mapped rule by rule.
    const QStringList profile{"undef",   "unused", "bitwise", "curly", "eqeqeq",
                              "latedef", "newcap", "noarg",   "nonew", "trailing",
                              "browser", "jquery", "freeze",  "forin", "camelcase"};
    // Of the fifteen options, "browser" and "jquery" become environments, eleven become rules, and
    // "trailing" and "camelcase" leave no trace in the result.
    const QJsonObject options =
        eslintOptions(profile, {{"app", false}, {"counter", true}}, {11, true});
    // The whole text is compared, so an extra rule fails the test as surely as a lost one. Version
    // 11 turns into "latest", and the module flag into the source type.
    QCOMPARE(compact(options),
             QByteArray(R"({"ecmaVersion":"latest","envs":["browser","jquery"],)"
                        R"("globals":{"app":false,"counter":true},"rules":{"curly":"warn",)"
                        R"("eqeqeq":"warn","guard-for-in":"warn",)"
                        R"("new-cap":["warn",{"properties":false}],"no-bitwise":"warn",)"
                        R"("no-caller":"warn","no-extend-native":"warn","no-new":"warn",)"
                        R"("no-undef":"warn","no-unused-vars":"warn","no-use-before-define":)"
                        R"(["warn",{"classes":false,"functions":false,"variables":false}]},)"
                        R"("sourceType":"module"})"));

    // Compiled code: CoffeeScript's null tests and node's names, esbuild's helpers.
    const QJsonObject coffee =
        eslintOptions({"eqeqeq"}, {}, {std::nullopt, false, ScriptOrigin::CoffeeScript});
    // "always" still warns about ==, while the null setting lets comparisons with null through.
    QCOMPARE(compact(coffee[QLatin1String("rules")].toObject()),
             QByteArray(R"({"eqeqeq":["warn","always",{"null":"ignore"}]})"));
    // The environment comes from the script's origin, as the profile passed in names only
    // "eqeqeq".
    QCOMPARE(coffee[QLatin1String("envs")].toArray(), QJsonArray{"node"});
    const QJsonObject typescript =
        eslintOptions({"newcap"}, {}, {std::nullopt, true, ScriptOrigin::TypeScript, "es2020"});
    // The exception is added to the setting that ordinary sources get: "properties" stays false,
    // as in the full mapping above.
    QCOMPARE(compact(typescript[QLatin1String("rules")].toObject()),
             QByteArray(R"({"new-cap":["warn",{"capIsNewExceptions":["TypeError"],)"
                        R"("properties":false}]})"));
}

void TestScriptLanguages::eslintVersions_data()
{
    QTest::addColumn<std::optional<int>>("esversion");
    QTest::addColumn<bool>("module");
    // A QJsonValue, because the result is a number in some rows and the text "latest" in another.
    QTest::addColumn<QJsonValue>("ecmaVersion");
    QTest::newRow("none: ES5") << std::optional<int>() << false << QJsonValue(5);
    QTest::newRow("3") << std::optional<int>(3) << false << QJsonValue(3);
    // ESLint takes years from ES6 on: 6 + 2009 = 2015, and 10 + 2009 = 2019 in the next row.
    // Version 3 above stays a bare number.
    QTest::newRow("6") << std::optional<int>(6) << false << QJsonValue(2015);
    QTest::newRow("10") << std::optional<int>(10) << false << QJsonValue(2019);
    QTest::newRow("11: the newest") << std::optional<int>(11) << false << QJsonValue("latest");
    // The module flag raises 5 to 2015, the first version that has modules.
    QTest::newRow("module in ES5") << std::optional<int>(5) << true << QJsonValue(2015);
}

void TestScriptLanguages::eslintVersions()
{
    QFETCH(std::optional<int>, esversion);
    QFETCH(bool, module);
    QFETCH(QJsonValue, ecmaVersion);
    // Without options or globals, only the version and the module flag can shape the result;
    // origin and target keep their defaults.
    QCOMPARE(eslintOptions({}, {}, {esversion, module}).value(QLatin1String("ecmaVersion")),
             ecmaVersion);
}

// The search begins in the script's own folder and climbs to the project's root, and the nearest
// configuration wins. Files are added step by step, so each check depends on those written before
// it.
void TestScriptLanguages::eslintConfigurationIsFoundUpToTheRoot()
{
    ProjectFolder folder;
    const QString root = folder.root();
    folder.write("js/deep/app.js", "");
    folder.write("other/app.js", "");
    folder.write("lone.js", "");
    QCOMPARE(projectEslintConfiguration(folder.path("js/deep/app.js"), root), std::nullopt);
    // Nothing above the project counts.
    folder.write("../eslint.config.js", "export default [];\n");
    // lone.js lies directly in the root, so a search going a single folder too far would find the
    // file just written.
    QCOMPARE(projectEslintConfiguration(folder.path("lone.js"), root), std::nullopt);

    folder.write("eslint.config.cjs", "module.exports = [];\n");
    // Found two levels up, past js/deep and js, which have no configuration yet.
    QCOMPARE(projectEslintConfiguration(folder.path("js/deep/app.js"), root),
             folder.path("eslint.config.cjs"));
    folder.write("js/eslint.config.mjs", "export default [];\n");
    QCOMPARE(projectEslintConfiguration(folder.path("js/deep/app.js"), root),
             folder.path("js/eslint.config.mjs"));
    // The configuration in js does not reach its sibling folder, which still gets the one in the
    // root.
    QCOMPARE(projectEslintConfiguration(folder.path("other/app.js"), root),
             folder.path("eslint.config.cjs"));
    // A folder named like one is not one.
    folder.write("other/eslint.config.js/x", "");
    // Writing x made a folder with a configuration's name. The search must check for a real file
    // and climb on, or it would stop here.
    QCOMPARE(projectEslintConfiguration(folder.path("other/app.js"), root),
             folder.path("eslint.config.cjs"));
}

QTEST_GUILESS_MAIN(TestScriptLanguages)
#include "test_script_languages.moc"
