// Less, Sass and Stylus through the real tools.
#include "helpers/pipeline_fixture.h"

#include "model/file_record.h"
#include "model/identity.h"
#include "model/profile.h"
#include "processing/processor.h"
#include "processing/tools/warm_tools.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace mirevale;
using testing::PipelineFixture;
using testing::profileOf;

// Runs stylesheets through the processing pipeline and checks what comes out. Each test writes a
// small project into its own PipelineFixture, scans it into settings, may change a profile or an
// output path on the scanned objects, then calls processing::process() on one file and compares
// the severity, the written files and the log records. A slot ending in _data fills the rows that
// QtTest feeds, one run per row, to the slot of the same name without the suffix, so column names
// and types must match the QFETCH lines there. The PostCSS tests set up their project through
// withPostcss() instead of a plain scan.
class StylesheetCompilersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void compiles_data();
    void compiles();
    void failureMessages_data();
    void failureMessages();
    void stylusFindsImportsBesideTheSource();
    void findsImportsInTheRootAndItsPackages_data();
    void findsImportsInTheRootAndItsPackages();
    void largeStylusSourceDoesNotBlock();
    void createsMissingOutputFolders();
    void mapFileBesideTheOutput_data();
    void mapFileBesideTheOutput();
    void vendorPrefixesFollowTheProjectsBrowsers_data();
    void vendorPrefixesFollowTheProjectsBrowsers();
    void sassWarningsOfDependenciesStayOut_data();
    void sassWarningsOfDependenciesStayOut();
    void lessMathAndUnits_data();
    void lessMathAndUnits();
    void pluginsCompileInTheProjectsOwnWorker_data();
    void pluginsCompileInTheProjectsOwnWorker();
    void neverWritesOutsideTheProject_data();
    void neverWritesOutsideTheProject();
    void postcssPrefixesPlainStylesheets_data();
    void postcssPrefixesPlainStylesheets();
    void postcssIsOffByDefault();
    void postcssMapLeadsToTheSource_data();
    void postcssMapLeadsToTheSource();
    void postcssNeverWritesOntoASource_data();
    void postcssNeverWritesOntoASource();
    void outputsOfOtherStylesheetsAreNotReprocessed();
    void postcssFailureNamesTheFile();
};

namespace {

// A project whose plain stylesheets go through PostCSS, as choosing its profile on the
// Defaults page sets it; pattern: the css flow's output pattern (empty: the default one).
std::unique_ptr<model::Settings> withPostcss(PipelineFixture &fixture,
                                             const QString &pattern = QString())
{
    {
        // The inner block ends the life of this object before scannedSettings() is called, so the
        // changed flow has to reach the returned settings through write(), not through a shared
        // object.
        model::Settings settings(fixture.handle());
        model::Flows flows = settings.flows();
        // The flow names its profile by id. postcssProfile() looks up the same ZeroId, so the two
        // must stay equal, or the tests would inspect and change a profile that the flow doesn't
        // use.
        flows[QStringLiteral("css")].insert(QStringLiteral("postcss"),
                                            QLatin1String(model::ZeroId));
        // An empty pattern leaves the flow's output entry as it was, which is how the tests get
        // the default css/site.out.css for css/site.css.
        if (!pattern.isEmpty())
            flows[QStringLiteral("css")].insert(QStringLiteral("output"), pattern);
        // flows is a local copy, so the edits above count only once they are handed back here and
        // written below.
        settings.setFlows(flows);
        // A failed write gives a null pointer, so callers check the result with QVERIFY before
        // they use it.
        if (!settings.write())
            return nullptr;
    }
    return fixture.scannedSettings();
}

// Changes to the returned profile reach a compile only if settings is the object that the
// processed file was taken from.
model::ProfilePtr postcssProfile(model::Settings &settings)
{
    return settings.profile(QStringLiteral("postcss"), QLatin1String(model::ZeroId));
}

// Returns the paths in the order of the map. A map without a sources array gives an empty list,
// since toArray() then returns an empty array, so a comparison fails on it instead of crashing.
QStringList mapSources(const QJsonObject &map)
{
    QStringList sources;
    for (const QJsonValue &value : map.value(QStringLiteral("sources")).toArray())
        sources.append(value.toString());
    return sources;
}

} // namespace

// The compiled column is written without spaces and semicolons, the form to which compiles()
// reduces the real output. The processor column is the name that the log record must carry, and
// both Sass syntaxes share "sass".
void StylesheetCompilersTest::compiles_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("processor");
    QTest::addColumn<QByteArray>("compiled");

    QTest::newRow("less") << "css/main.less" << QByteArray("@c: red;\na { color: @c; }\n")
                          << "css/main.css"
                          << "less" << QByteArray("a{color:red}");
    QTest::newRow("scss") << "main.scss" << QByteArray("$c: red;\na { color: $c; }\n") << "main.css"
                          << "sass" << QByteArray("a{color:red}");
    QTest::newRow("indented sass")
        << "main.sass" << QByteArray("$c: red\na\n  color: $c\n") << "main.css"
        << "sass" << QByteArray("a{color:red}");
    // Stylus writes the colour as #f00 here, where the Less and Sass rows keep the word red.
    QTest::newRow("stylus") << "main.styl" << QByteArray("c = red\na\n  color c\n") << "main.css"
                            << "stylus" << QByteArray("a{color:#f00}");
}

void StylesheetCompilersTest::compiles()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, text);
    QFETCH(QString, output);
    QFETCH(QString, processor);
    QFETCH(QByteArray, compiled);

    PipelineFixture fixture;
    QVERIFY(fixture.isValid());
    fixture.write(source, text);
    auto settings = fixture.scannedSettings();
    auto file = settings->fileAtPath(source);

    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeveritySuccess);
    // The layout of the CSS doesn't matter here. simplified() turns line breaks and runs of blanks
    // into single spaces, then spaces and semicolons are dropped: "a {\n  color: red;\n}\n"
    // becomes "a { color: red; }" and then "a{color:red}".
    QCOMPARE(fixture.read(output).simplified().replace(" ", "").replace(";", ""), compiled);
    // Filtering by processor also checks the attribution: a record filed under another name would
    // leave this list empty and fail the size check before logs[0] is read.
    const auto logs = fixture.logs(source, processor);
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].severity, 0);
    QCOMPARE(logs[0].message, QStringLiteral("File compiled successfully."));
}

// The message must begin with start, and later, when it isn't empty, must occur somewhere after
// that. The texts are the tools' own wording, so a tool that words its errors differently needs
// new rows here.
void StylesheetCompilersTest::failureMessages_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("later"); // text that follows the start

    QTest::newRow("less") << "bad.less" << QByteArray("a { color: red\n")
                          << "ParseError: Unrecognised input"
                          << "";
    QTest::newRow("scss") << "bad.scss" << QByteArray("a { color: ; }\n")
                          << "Error: Expected expression."
                          << "";
    // Named as the file, not as its standard input.
    QTest::newRow("stylus") << "bad.styl" << QByteArray("a\n  color: red(\n") << "bad.styl:3:1"
                            << "expected \")\"";
    // The warnings printed before the compiler stopped come after its error and location.
    QTest::newRow("scss error ahead of warnings")
        << "warned.scss"
        << QByteArray("a { color: darken(red, 10%); }\nb { color: lighten(red, 1%); }\n"
                      "c { width: $missing; }\n")
        << "Error: Undefined variable.\n"
        << "warned.scss 3:12  root stylesheet\n\nDEPRECATION WARNING";
}

// Checks both halves of a failed compile: the earlier output stays as it was, and the user gets
// one log record and one notification with the tool's message.
void StylesheetCompilersTest::failureMessages()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, text);
    QFETCH(QString, start);
    QFETCH(QString, later);

    PipelineFixture fixture;
    fixture.write(source, text);
    // Keeps the part before the first dot, so bad.styl gives bad.css. A row whose name has a
    // second dot would point at the wrong output.
    const QString output = source.section(QLatin1Char('.'), 0, 0) + QStringLiteral(".css");
    // Stands for the result of an earlier good compile. Without it the test couldn't tell an
    // output left alone from one emptied or overwritten by the failure.
    fixture.write(output, "previous");
    auto settings = fixture.scannedSettings();
    auto file = settings->fileAtPath(source);

    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeverityError);
    QCOMPARE(fixture.read(output), QByteArray("previous"));
    const auto logs = fixture.logs(source);
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].severity, 2);
    QVERIFY2(logs[0].message.startsWith(start), qPrintable(logs[0].message));
    // The search begins behind the prefix, so the prefix itself can't satisfy it. A text that
    // isn't found gives -1, and a found one lies at start.size() or beyond, which is above 0
    // because no row has an empty start.
    if (!later.isEmpty())
        QVERIFY2(logs[0].message.indexOf(later, start.size()) > 0, qPrintable(logs[0].message));
    QVERIFY2(!logs[0].message.isEmpty(), "the tool's own text is kept");
    // The message is stored without the line breaks that tools print around their output. Those
    // inside it stay, as the row with the warnings after the error needs them.
    QVERIFY(!logs[0].message.endsWith(QLatin1Char('\n')));
    QVERIFY(!logs[0].message.startsWith(QLatin1Char('\n')));
    // One failure must give exactly one notification, titled with the project path of the source,
    // such as "bad.less - Error".
    QCOMPARE(fixture.notifier.deliveries().size(), 1);
    QCOMPARE(fixture.notifier.deliveries()[0].title, QStringLiteral("%1 - Error").arg(source));
}

// The import names neither a folder nor an extension, and the source lies in a subfolder, so the
// compiler must search from styles/ and not just from the project root. #123456 stands only in
// mixins.styl, so finding it in the CSS proves that the import was read.
void StylesheetCompilersTest::stylusFindsImportsBesideTheSource()
{
    PipelineFixture fixture;
    fixture.write(QStringLiteral("styles/mixins.styl"), "brand = #123456\n");
    fixture.write(QStringLiteral("styles/site.styl"), "@import 'mixins'\nbody\n  color brand\n");
    auto settings = fixture.scannedSettings();
    auto file = settings->fileAtPath(QStringLiteral("styles/site.styl"));

    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeveritySuccess);
    QVERIFY2(fixture.read(QStringLiteral("styles/site.css")).contains("#123456"),
             fixture.read(QStringLiteral("styles/site.css")).constData());
}

// None of these imports exists beside its source. "pkg/tokens" must be found under node_modules,
// and "shared/colors" under the project root. The Sass rows also cover its naming rules: a folder
// is loaded through _index.scss, and colors stands for the partial _colors.scss.
void StylesheetCompilersTest::findsImportsInTheRootAndItsPackages_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("library");
    QTest::addColumn<QByteArray>("libraryText");

    QTest::newRow("sass module from a package")
        << "css/site.scss" << QByteArray("@use \"pkg/tokens\" as t;\na { color: t.$c; }\n")
        << "node_modules/pkg/tokens/_index.scss" << QByteArray("$c: #123456;\n");
    QTest::newRow("sass import from the root")
        << "css/site.scss" << QByteArray("@import \"shared/colors\";\na { color: $c; }\n")
        << "shared/_colors.scss" << QByteArray("$c: #123456;\n");
    QTest::newRow("less import from a package")
        << "less/site.less" << QByteArray("@import \"pkg/theme\";\na { color: @c; }\n")
        << "node_modules/pkg/theme.less" << QByteArray("@c: #123456;\n");
    // A reference import gives access to the variables of the file without putting its rules into
    // the output. It must still count as an import in the file's graph.
    QTest::newRow("less reference from the root")
        << "less/site.less"
        << QByteArray("@import (reference) \"shared/theme\";\na { color: @c; }\n")
        << "shared/theme.less" << QByteArray("@c: #123456;\n");
}

void StylesheetCompilersTest::findsImportsInTheRootAndItsPackages()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, text);
    QFETCH(QString, library);
    QFETCH(QByteArray, libraryText);

    PipelineFixture fixture;
    fixture.write(source, text);
    fixture.write(library, libraryText);
    auto settings = fixture.scannedSettings();
    auto file = settings->fileAtPath(source);
    // The graph finds the library where the compiler does.
    QCOMPARE(file->imports(), QStringList{library});

    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeveritySuccess);
    // Cuts at the first dot of the whole path, so css/site.scss becomes css/site.css. This holds
    // as long as no folder in the source column has a dot in its name.
    const QString output = source.section(QLatin1Char('.'), 0, 0) + QStringLiteral(".css");
    QVERIFY2(fixture.read(output).contains("#123456"), fixture.read(output).constData());
}

// Source and CSS are far larger than a usual pipe buffer (64 KiB on Linux), so an exchange in
// which the tool and the caller each wait for the other to read would hang here. Checking an early
// and a late rule shows that the output also arrived in full.
void StylesheetCompilersTest::largeStylusSourceDoesNotBlock()
{
    PipelineFixture fixture;
    QByteArray source;
    // Stops at 614,400 bytes. A rule with a five-digit number takes at most 26 bytes, so there are
    // more than 23,000 rules, and .rule-20000, which is checked below, is sure to be among them. A
    // smaller limit could drop it.
    for (int i = 0; source.size() < 600 * 1024; ++i)
        source +=
            ".rule-" + QByteArray::number(i) + "\n  margin " + QByteArray::number(i % 50) + "px\n";
    fixture.write(QStringLiteral("big.styl"), source);
    auto settings = fixture.scannedSettings();
    // The checks below look for a space before the brace, so they need the spaced-out layout. The
    // plugin test sets format to 1 and expects ".a{width:42}" without that space.
    profileOf<model::StylusProfile>(*settings)->setFormat(0);
    auto file = settings->fileAtPath(QStringLiteral("big.styl"));

    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeveritySuccess);
    const QByteArray css = fixture.read(QStringLiteral("big.css"));
    QVERIFY(css.contains(".rule-0 {"));
    QVERIFY(css.contains(".rule-20000 {"));
}

// Neither build nor any folder below it exists when the compile starts, so the pipeline has to
// create the whole chain before it writes. The path is set after the scan, in place of the one
// that the scan worked out.
void StylesheetCompilersTest::createsMissingOutputFolders()
{
    PipelineFixture fixture;
    fixture.write(QStringLiteral("src/main.scss"), "a { b: c }\n");
    auto settings = fixture.scannedSettings();
    auto file = settings->fileAtPath(QStringLiteral("src/main.scss"));
    file->setOutputPath(QStringLiteral("build/css/deep/main.css"));

    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeveritySuccess);
    QCOMPARE(fixture.read(QStringLiteral("build/css/deep/main.css")).trimmed(),
             QByteArray("a{b:c}"));
}

// The partial must show up among the sources of the map. The Less and Stylus partials therefore
// also hold a rule of their own, .p, which ends up in the CSS; the Sass partial has just a
// variable and is expected in the map all the same.
void StylesheetCompilersTest::mapFileBesideTheOutput_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("partial");
    QTest::addColumn<QByteArray>("partialText");
    QTest::addColumn<bool>("contents");

    QTest::newRow("less") << "css/main.less" << QByteArray("@import 'colors';\na { color: @c; }\n")
                          << "css/colors.less" << QByteArray("@c: #123456;\n.p { color: @c; }\n")
                          << false;
    QTest::newRow("scss with its sources")
        << "css/main.scss" << QByteArray("@use 'colors';\na { color: colors.$c; }\n")
        << "css/_colors.scss" << QByteArray("$c: #123456;\n") << true;
    QTest::newRow("stylus") << "css/main.styl" << QByteArray("@import 'colors'\na\n  color c\n")
                            << "css/colors.styl" << QByteArray("c = #123456\n.p\n  color c\n")
                            << false;
}

// A file map beside the output, named by its comment, its sources relative to the output.
void StylesheetCompilersTest::mapFileBesideTheOutput()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, text);
    QFETCH(QString, partial);
    QFETCH(QByteArray, partialText);
    QFETCH(bool, contents);

    PipelineFixture fixture;
    fixture.write(source, text);
    fixture.write(partial, partialText);
    auto settings = fixture.scannedSettings();
    auto file = settings->fileAtPath(source);
    // Puts the output in another folder than the sources, so that the relative paths in the map
    // matter: from public/ the source css/main.less must be written as ../css/main.less.
    file->setOutputPath(QStringLiteral("public/main.css"));
    const model::ProfilePtr profile = file->profileForProcessor(
        *file->fileType() == QLatin1String("sass") ? QStringLiteral("sass") : *file->fileType());
    // 2 asks for a map in a file of its own; 1 puts it inline in the CSS, as the rows of
    // postcssMapLeadsToTheSource_data() show.
    profile->setValue(QStringLiteral("sourceMap"), 2);
    profile->setValue(QStringLiteral("sourceMapContents"), contents);

    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeveritySuccess);
    const QByteArray css = fixture.read(QStringLiteral("public/main.css"));
    // The comment names the map without a folder because both files lie side by side, and it must
    // be the last thing in the CSS.
    QVERIFY2(css.trimmed().endsWith("/*# sourceMappingURL=main.css.map */"), css.constData());
    const QJsonObject map =
        QJsonDocument::fromJson(fixture.read(QStringLiteral("public/main.css.map"))).object();
    QCOMPARE(map.value(QStringLiteral("version")).toInt(), 3);
    QCOMPARE(map.value(QStringLiteral("file")).toString(), QStringLiteral("main.css"));
    // toString() gives an empty string for a missing key as well, so the map may leave out
    // sourceRoot or set it to "". A real root would be put in front of the ../ paths and make them
    // wrong.
    QCOMPARE(map.value(QStringLiteral("sourceRoot")).toString(), QString());
    QStringList sources;
    for (const QJsonValue &value : map.value(QStringLiteral("sources")).toArray())
        sources.append(value.toString());
    // The order of the sources is up to each compiler, so both lists are sorted before they are
    // compared.
    sources.sort();
    QStringList expected{QStringLiteral("../") + partial, QStringLiteral("../") + source};
    expected.sort();
    QCOMPARE(sources, expected);
    // Tests both directions: the key must be there when the option is on and must be absent when
    // it is off.
    QCOMPARE(map.contains(QStringLiteral("sourcesContent")), contents);
    if (contents)
        QVERIFY(map.value(QStringLiteral("sourcesContent"))
                    .toArray()
                    .contains(QString::fromUtf8(partialText)));
    // A map is an output, never a source of the project.
    settings->refreshFiles();
    // Stricter than for a CSS output: the map gets no file record at all after the refresh,
    // whereas a written stylesheet keeps a record that is marked as ignored.
    QVERIFY(!settings->fileAtPath(QStringLiteral("public/main.css.map")));
}

// The -webkit- form of user-select serves Safari, so the default browsers need it and the last
// Chrome version alone does not. The final row has a package.json without a browserslist key,
// which must count as no choice and leave the defaults in force.
void StylesheetCompilersTest::vendorPrefixesFollowTheProjectsBrowsers_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("config"); // a file of the project
    QTest::addColumn<QByteArray>("configText");
    QTest::addColumn<bool>("prefixed");

    // Plain CSS is valid Less and SCSS, so one text serves both. Stylus gets the same rule in its
    // indented form.
    const QByteArray rule("a { user-select: none; }\n");
    const QByteArray stylusRule("a\n  user-select none\n");
    QTest::newRow("less, defaults") << "a.less" << rule << "" << QByteArray() << true;
    QTest::newRow("scss, defaults") << "a.scss" << rule << "" << QByteArray() << true;
    QTest::newRow("stylus, defaults") << "a.styl" << stylusRule << "" << QByteArray() << true;
    QTest::newRow("scss, .browserslistrc")
        << "a.scss" << rule << ".browserslistrc" << QByteArray("last 1 chrome version\n") << false;
    QTest::newRow("less, package.json key")
        << "a.less" << rule << "package.json"
        << QByteArray(R"({"name": "site", "browserslist": ["last 1 chrome version"]})") << false;
    QTest::newRow("stylus, package.json without the key")
        << "a.styl" << stylusRule << "package.json" << QByteArray(R"({"name": "site"})") << true;
}

void StylesheetCompilersTest::vendorPrefixesFollowTheProjectsBrowsers()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, text);
    QFETCH(QString, config);
    QFETCH(QByteArray, configText);
    QFETCH(bool, prefixed);

    PipelineFixture fixture;
    fixture.write(source, text);
    if (!config.isEmpty())
        fixture.write(config, configText);
    auto settings = fixture.scannedSettings();
    auto file = settings->fileAtPath(source);
    // A new project's profile adds them.
    QVERIFY(file->profileForProcessor(file->fileType() == QLatin1String("sass")
                                          ? QStringLiteral("sass")
                                          : *file->fileType())
                ->boolValue(QStringLiteral("autoprefix")));

    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeveritySuccess);
    const QByteArray css = fixture.read(QStringLiteral("a.css"));
    // Compares with the expected value instead of just looking for the prefix, so a project that
    // limits its browsers fails the test if a prefix is still added.
    QCOMPARE(css.contains("-webkit-user-select"), prefixed);
    QVERIFY2(css.contains("user-select"), css.constData());
}

// Both the package and the project's own file call a deprecated global colour function. quietDeps
// must hide the package's warning and keep the project's; silenceDeprecations must hide both by
// their id, even with quietDeps off. An empty list means that nothing is checked in that
// direction.
void StylesheetCompilersTest::sassWarningsOfDependenciesStayOut_data()
{
    QTest::addColumn<QJsonObject>("options");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    QTest::newRow("quiet dependencies")
        << QJsonObject{{"quietDeps", true}} << QStringList{"site.scss", "[global-builtin]"}
        << QStringList{"kit/_tokens.scss"};
    QTest::newRow("loud dependencies")
        << QJsonObject{{"quietDeps", false}} << QStringList{"kit/_tokens.scss", "site.scss"}
        << QStringList{};
    QTest::newRow("silenced deprecation")
        << QJsonObject{{"quietDeps", false}, {"silenceDeprecations", QJsonArray{"global-builtin"}}}
        << QStringList{} << QStringList{"[global-builtin]"};
}

void StylesheetCompilersTest::sassWarningsOfDependenciesStayOut()
{
    QFETCH(QJsonObject, options);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);

    PipelineFixture fixture;
    // Being found through node_modules, and not relative to site.scss, is what makes this file a
    // dependency in the eyes of Sass. Moved beside the source, it would count as the project's own
    // code and quietDeps would no longer hide its warnings.
    fixture.write(QStringLiteral("node_modules/kit/_tokens.scss"), "$c: darken(#123456, 5%);\n");
    fixture.write(QStringLiteral("site.scss"),
                  "@use 'kit/tokens';\na { color: tokens.$c; b: lighten(red, 1%); }\n");
    auto settings = fixture.scannedSettings();
    const auto profile = profileOf<model::SassProfile>(*settings);
    // The keys of a row are used as profile keys unchanged, so a misspelt key in the table would
    // set some other value and leave the real option at its default.
    for (auto it = options.begin(); it != options.end(); ++it)
        profile->setValue(it.key(), it.value());
    auto file = settings->fileAtPath(QStringLiteral("site.scss"));

    // Warnings don't lower the result: the compile succeeds, and they are carried in the message
    // of its single log record.
    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeveritySuccess);
    const auto logs = fixture.logs(QStringLiteral("site.scss"), QStringLiteral("sass"));
    QCOMPARE(logs.size(), 1);
    for (const QString &text : present)
        QVERIFY2(logs[0].message.contains(text), qPrintable(logs[0].message));
    for (const QString &text : absent)
        QVERIFY2(!logs[0].message.contains(text), qPrintable(logs[0].message));
}

// By default Less divides only inside parentheses, so "10px / 2" stays as written while "(10px /
// 2)" becomes 5px; "always" divides both. Adding 1px and 1em keeps the first unit and gives 2px,
// unless strict units turn the mix into an error.
void StylesheetCompilersTest::lessMathAndUnits_data()
{
    QTest::addColumn<QJsonObject>("options");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("compiled"); // empty: the compile fails

    const QByteArray division(".a { width: 10px / 2; height: (10px / 2); }\n");
    QTest::newRow("Less's default math")
        << QJsonObject{} << division << QByteArray(".a{width:10px / 2;height:5px}");
    QTest::newRow("math always") << QJsonObject{{"math", "always"}} << division
                                 << QByteArray(".a{width:5px;height:5px}");
    QTest::newRow("loose units") << QJsonObject{} << QByteArray(".a { width: 1px + 1em; }\n")
                                 << QByteArray(".a{width:2px}");
    QTest::newRow("strict units") << QJsonObject{{"strictUnits", true}}
                                  << QByteArray(".a { width: 1px + 1em; }\n") << QByteArray();
}

void StylesheetCompilersTest::lessMathAndUnits()
{
    QFETCH(QJsonObject, options);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, compiled);

    PipelineFixture fixture;
    fixture.write(QStringLiteral("a.less"), text);
    auto settings = fixture.scannedSettings();
    const auto profile = profileOf<model::LessProfile>(*settings);
    for (auto it = options.begin(); it != options.end(); ++it)
        profile->setValue(it.key(), it.value());
    auto file = settings->fileAtPath(QStringLiteral("a.less"));

    const processing::Severity severity = processing::process(*file, fixture.environment());
    // An empty expectation marks a row that must fail. It returns early, as there is no CSS to
    // compare.
    if (compiled.isEmpty()) {
        QCOMPARE(severity, processing::SeverityError);
        QVERIFY2(fixture.logs(QStringLiteral("a.less"))[0].message.contains(
                     QStringLiteral("Incompatible units")),
                 qPrintable(fixture.logs(QStringLiteral("a.less"))[0].message));
        return;
    }
    QCOMPARE(severity, processing::SeveritySuccess);
    // Unlike compiles(), this keeps the inner spaces, because the undivided "10px / 2" is itself
    // the result under test.
    QCOMPARE(fixture.read(QStringLiteral("a.css")).trimmed(), compiled);
}

// {n} is replaced with a number before the plugin is written to disk. The Less plugin registers a
// function, so its source calls answer(); the Stylus one defines a variable, so its source uses
// the bare name.
void StylesheetCompilersTest::pluginsCompileInTheProjectsOwnWorker_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("plugin"); // index.js of the package "answer", {n} the answer

    QTest::newRow("less") << "a.less" << QByteArray(".a { width: answer(); }\n")
                          << QByteArray("module.exports = { install(less) {\n"
                                        "  less.functions.functionRegistry.add('answer',\n"
                                        "    () => new less.tree.Dimension({n})); } };\n");
    QTest::newRow("stylus") << "a.styl" << QByteArray(".a\n  width answer\n")
                            << QByteArray(
                                   "module.exports = () => (style) => style.define('answer', "
                                   "{n});\n");
}

// The profile's plugins are the project's code: compiled warm, in a worker of that project
// alone, and a plugin edited between two saves is the edited one, as in a process of its own.
void StylesheetCompilersTest::pluginsCompileInTheProjectsOwnWorker()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, plugin);

    PipelineFixture fixture;
    // The main entry lets Node resolve the bare package name "answer" to index.js, the file that
    // the loop below rewrites.
    fixture.write(QStringLiteral("node_modules/answer/package.json"),
                  R"({"name":"answer","version":"1.0.0","main":"index.js"})");
    fixture.write(source, text);
    auto settings = fixture.scannedSettings();
    auto file = settings->fileAtPath(source);
    const model::ProfilePtr profile = file->profileForProcessor(
        file->fileType() == "less" ? QStringLiteral("less") : QStringLiteral("stylus"));
    profile->setValue(QStringLiteral("plugins"), QJsonArray{QStringLiteral("answer")});
    // The CSS is compared as a whole below, so prefixing is off and the compact format is chosen
    // to get exactly ".a{width:42}" from both compilers.
    profile->setValue(QStringLiteral("autoprefix"), false);
    profile->setValue(QStringLiteral("format"), 1);

    // Must come before installed() is asked for the pool, and it stays in scope to the end of the
    // test so that both compiles and the counters read afterwards concern the same pool.
    tools::WarmTools::Installation warm;
    const std::shared_ptr<tools::WarmTools> pool = tools::WarmTools::installed();
    QVERIFY(pool);
    // The same file is compiled twice with only the plugin changed in between. A worker that kept
    // the first version of the module loaded would give 42 again in the second round.
    for (const QByteArray &answer : {QByteArray("42"), QByteArray("43")}) {
        fixture.write(QStringLiteral("node_modules/answer/index.js"),
                      QByteArray(plugin).replace("{n}", answer));
        QVERIFY2(processing::process(*file, fixture.environment()) == processing::SeveritySuccess,
                 qPrintable(fixture.logs(source).value(0).message));
        QCOMPARE(fixture.read(QStringLiteral("a.css")).trimmed(), ".a{width:" + answer + "}");
    }
    // Together these checks show how the compiles ran: none in a process of its own, and both in a
    // single worker bound to this project. Two workers, or a count of 1, would mean that the edit
    // of the plugin cost a restart.
    QCOMPARE(pool->oneShotRuns(), 0);
    const std::vector<tools::WarmTools::WorkerState> workers = pool->workers();
    QCOMPARE(workers.size(), size_t(1));
    QCOMPARE(workers.front().project, settings->project().path());
    QCOMPARE(workers.front().compiles, 2);
}

void StylesheetCompilersTest::neverWritesOutsideTheProject_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("climbing out") << false;
    QTest::newRow("through a link to a folder outside") << true;
}

void StylesheetCompilersTest::neverWritesOutsideTheProject()
{
    QFETCH(bool, throughLink);

    QTemporaryDir outside;
    PipelineFixture fixture;
    fixture.write(QStringLiteral("main.less"), "a { b: c; }\n");
    auto settings = fixture.scannedSettings();
    auto file = settings->fileAtPath(QStringLiteral("main.less"));
    QString target;
    if (throughLink) {
        // The link makes out/main.css look like a path within the project, though it leads to the
        // other temporary folder. A check on the text of the path alone would let it pass, so the
        // links have to be resolved.
        QVERIFY(QFile::link(outside.path(), fixture.path(QStringLiteral("out"))));
        file->setOutputPath(QStringLiteral("out/main.css"));
        target = outside.filePath(QStringLiteral("main.css"));
    } else {
        // This path lies in the folder above the fixture, which other programs may use too. The
        // random name keeps an unrelated file there from being taken for an escaped output.
        const QString name = QStringLiteral("escaped-%1.css").arg(model::newUuidString());
        file->setOutputPath(QStringLiteral("../") + name);
        // absolutePath() of the root is its parent folder, so a root of /tmp/x gives
        // /tmp/escaped-….css, the place that "../" leads to.
        target = QFileInfo(fixture.root()).absolutePath() + QLatin1Char('/') + name;
    }

    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeverityError);
    // Looks at the real destination, not at the path as the project sees it, so it notices a write
    // even if the pipeline reports an error afterwards.
    QVERIFY(!QFile::exists(target));
    const auto logs = fixture.logs(QStringLiteral("main.less"));
    QCOMPARE(logs.size(), 1);
    QVERIFY2(logs[0].message.contains(QStringLiteral("outside the project")),
             qPrintable(logs[0].message));
}

void StylesheetCompilersTest::postcssPrefixesPlainStylesheets_data()
{
    QTest::addColumn<QString>("config");
    QTest::addColumn<QByteArray>("configText");
    QTest::addColumn<bool>("prefixed");

    QTest::newRow("defaults") << "" << QByteArray() << true;
    QTest::newRow(".browserslistrc")
        << ".browserslistrc" << QByteArray("last 1 chrome version\n") << false;
    QTest::newRow("package.json key")
        << "package.json" << QByteArray(R"({"browserslist": ["last 1 chrome version"]})") << false;
}

// Covers the whole PostCSS step for a plain stylesheet: the flow gives it an output beside the
// source, the prefixes follow the project's browsers as they do for the compilers, and the source
// itself stays byte for byte the same.
void StylesheetCompilersTest::postcssPrefixesPlainStylesheets()
{
    QFETCH(QString, config);
    QFETCH(QByteArray, configText);
    QFETCH(bool, prefixed);

    PipelineFixture fixture;
    const QByteArray source("a { user-select: none; }\n");
    fixture.write(QStringLiteral("css/site.css"), source);
    if (!config.isEmpty())
        fixture.write(config, configText);
    auto settings = withPostcss(fixture);
    QVERIFY(settings);
    auto file = settings->fileAtPath(QStringLiteral("css/site.css"));
    QVERIFY(file && !file->isIgnored() && file->hasOutput());
    QCOMPARE(file->outputPath(), QStringLiteral("css/site.out.css"));
    QVERIFY(postcssProfile(*settings)->boolValue(QStringLiteral("autoprefix")));

    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeveritySuccess);
    const QByteArray css = fixture.read(QStringLiteral("css/site.out.css"));
    QCOMPARE(css.contains("-webkit-user-select: none"), prefixed);
    QVERIFY2(css.contains("user-select: none"), css.constData());
    QCOMPARE(fixture.read(QStringLiteral("css/site.css")), source);
    const auto logs = fixture.logs(QStringLiteral("css/site.css"));
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].processor, QStringLiteral("postcss"));
    QCOMPARE(logs[0].severity, 0);

    // The output is no source of its own.
    settings->refreshFiles();
    // Has to follow the refresh, which finds the css/site.out.css written since the scan; before
    // that there is no record to mark. Unmarked, the output would be processed in its turn.
    settings->ignoreOutputFiles();
    QVERIFY(settings->fileAtPath(QStringLiteral("css/site.out.css"))->isIgnored());
}

// Uses a plain scan without withPostcss(). The stylesheet must then be ignored, and processing it
// anyway must do nothing at all: no severity, no output and no log record.
void StylesheetCompilersTest::postcssIsOffByDefault()
{
    PipelineFixture fixture;
    fixture.write(QStringLiteral("site.css"), "a { user-select: none; }\n");
    auto settings = fixture.scannedSettings();
    auto file = settings->fileAtPath(QStringLiteral("site.css"));
    QVERIFY(file->isIgnored());
    QVERIFY(!file->hasOutput());

    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeverityNone);
    QVERIFY(!fixture.exists(QStringLiteral("site.out.css")));
    QVERIFY(fixture.logs().isEmpty());
}

// From 0 upwards the number is the value for the sourceMap option of Sass, 1 for an inline map and
// 2 for a map file, so that PostCSS has to pick up the earlier map in both forms.
void StylesheetCompilersTest::postcssMapLeadsToTheSource_data()
{
    QTest::addColumn<int>("sassMap"); // -1: no Sass step
    QTest::newRow("plain stylesheet") << -1;
    QTest::newRow("after Sass, through its inline map") << 1;
    QTest::newRow("after Sass, through its map file") << 2;
}

// A file map beside the output, leading to the stylesheet the user wrote.
void StylesheetCompilersTest::postcssMapLeadsToTheSource()
{
    QFETCH(int, sassMap);
    const bool throughSass = sassMap >= 0;

    PipelineFixture fixture;
    // The file keeps its .css name in both cases; the Sass step comes from the profile added
    // below, not from the extension. $c can't survive the compile, which makes it a mark of the
    // text the user wrote.
    const QByteArray text = throughSass
                                ? QByteArray("$c: red;\n\na {\n  color: $c;\n"
                                             "  user-select: none;\n}\n")
                                : QByteArray("a {\n  color: red;\n  user-select: none;\n}\n");
    fixture.write(QStringLiteral("css/site.css"), text);
    // The leading slash starts the pattern at the project root and * takes the base name, so
    // css/site.css is written to public/site.css.
    auto settings = withPostcss(fixture, QStringLiteral("/public/*.css"));
    QVERIFY(settings);
    auto file = settings->fileAtPath(QStringLiteral("css/site.css"));
    const model::ProfilePtr profile = postcssProfile(*settings);
    profile->setValue(QStringLiteral("sourceMap"), 2);
    profile->setValue(QStringLiteral("sourceMapContents"), true);
    if (throughSass) {
        QMap<QString, QString> profiles = file->profiles();
        // Adds Sass to the profiles the file already has, so PostCSS stays in place and runs on
        // the result of Sass.
        profiles.insert(QStringLiteral("sass"), QLatin1String(model::ZeroId));
        file->setProfiles(profiles);
        const auto sass = profileOf<model::SassProfile>(*settings);
        sass->setValue(QStringLiteral("style"), QStringLiteral("expanded"));
        // With prefixing off in Sass, the -webkit- declaration checked below can only come from
        // the PostCSS step.
        sass->setValue(QStringLiteral("autoprefix"), false);
        sass->setValue(QStringLiteral("sourceMap"), sassMap);
    }

    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeveritySuccess);
    const QByteArray css = fixture.read(QStringLiteral("public/site.css"));
    QVERIFY2(css.contains("-webkit-user-select"), css.constData());
    // One comment, naming the file beside the output (the inline map of Sass is gone).
    QCOMPARE(css.count("sourceMappingURL"), 1);
    QVERIFY2(css.trimmed().endsWith("/*# sourceMappingURL=site.css.map */"), css.constData());
    const QJsonObject map =
        QJsonDocument::fromJson(fixture.read(QStringLiteral("public/site.css.map"))).object();
    QCOMPARE(map.value(QStringLiteral("file")).toString(), QStringLiteral("site.css"));
    QCOMPARE(map.value(QStringLiteral("sourceRoot")).toString(), QString());
    // The two maps must be joined into one. A map of the last step alone would name the CSS made
    // by Sass; the joined one names the stylesheet in css/, and its sourcesContent below is the
    // original text with $c still in it.
    QCOMPARE(mapSources(map), QStringList{QStringLiteral("../css/site.css")});
    QCOMPARE(map.value(QStringLiteral("sourcesContent")).toArray().first().toString(),
             QString::fromUtf8(text));
    QCOMPARE(fixture.read(QStringLiteral("css/site.css")), text);
    // The later step's record is the output's, as a script's lint and minify steps are.
    const auto logs = fixture.logs(QStringLiteral("css/site.css"));
    QCOMPARE(logs.size(), 1);
    // With two steps, the record under the source path belongs to Sass, and that of PostCSS is
    // filed under public/site.css. With one step, PostCSS is itself the step that reads the source
    // and is logged there.
    QCOMPARE(logs[0].processor, throughSass ? QStringLiteral("sass") : QStringLiteral("postcss"));
    if (throughSass)
        QCOMPARE(fixture.logs(QStringLiteral("public/site.css"), QStringLiteral("postcss")).size(),
                 1);
}

void StylesheetCompilersTest::postcssNeverWritesOntoASource_data()
{
    QTest::addColumn<QString>("pattern"); // of the css flow; empty: the default one
    QTest::addColumn<QString>("userOutput");
    QTest::addColumn<QString>("message");

    QTest::newRow("chosen onto another stylesheet")
        << ""
        << "css/other.css"
        << "css/other.css is a source file of the project";
    QTest::newRow("pattern onto other stylesheets") << "../*.css"
                                                    << ""
                                                    << "site.css is a source file of the project";
    QTest::newRow("pattern onto the stylesheet itself") << "*.css"
                                                        << ""
                                                        << "css/site.css has no output path";
}

void StylesheetCompilersTest::postcssNeverWritesOntoASource()
{
    QFETCH(QString, pattern);
    QFETCH(QString, userOutput);
    QFETCH(QString, message);

    PipelineFixture fixture;
    const QByteArray text("a { user-select: none; }\n");
    fixture.write(QStringLiteral("css/site.css"), text);
    fixture.write(QStringLiteral("css/other.css"), "b { color: red; }\n");
    fixture.write(QStringLiteral("site.css"), "c { color: blue; }\n");
    auto settings = withPostcss(fixture, pattern);
    QVERIFY(settings);
    auto file = settings->fileAtPath(QStringLiteral("css/site.css"));
    // Follows a path chosen by the user through the same steps: store the choice, work out the
    // output path from it, then mark the outputs. The last step gives css/other.css the chance to
    // be wrongly ignored, which the loop below rules out.
    if (!userOutput.isEmpty()) {
        file->setOutputUserPath(userOutput);
        file->setOutputPath(*file->computeOutputPath());
        settings->ignoreOutputFiles();
    }
    // Each stays a source, processed on its own.
    for (const QString &path : {QStringLiteral("css/other.css"), QStringLiteral("site.css")})
        QVERIFY2(!settings->fileAtPath(path)->isIgnored(), qPrintable(path));

    // The refusal must come before anything is written, so all three stylesheets are read back and
    // must be unchanged.
    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeverityError);
    QCOMPARE(fixture.read(QStringLiteral("css/site.css")), text);
    QCOMPARE(fixture.read(QStringLiteral("css/other.css")), QByteArray("b { color: red; }\n"));
    QCOMPARE(fixture.read(QStringLiteral("site.css")), QByteArray("c { color: blue; }\n"));
    const auto logs = fixture.logs(QStringLiteral("css/site.css"));
    QCOMPARE(logs.size(), 1);
    QVERIFY2(logs[0].message.contains(message), qPrintable(logs[0].message));
}

// A stylesheet that a compiler writes is its output, never a source of the PostCSS step.
void StylesheetCompilersTest::outputsOfOtherStylesheetsAreNotReprocessed()
{
    PipelineFixture fixture;
    fixture.write(QStringLiteral("app.scss"), "a { user-select: none; }\n");
    fixture.write(QStringLiteral("app.css"), "old\n");
    fixture.write(QStringLiteral("vendor.min.css"), "b{user-select:none}\n");
    auto settings = withPostcss(fixture);
    QVERIFY(settings);
    auto compiled = settings->fileAtPath(QStringLiteral("app.css"));
    // app.css is there before the scan and is matched to app.scss, which compiles to that path. It
    // keeps a record but is ignored, so the css flow must not pick it up.
    QVERIFY(compiled->isOutput() && compiled->isIgnored());
    // Nothing in this project compiles to vendor.min.css, and still it must be left out of the
    // PostCSS flow.
    QVERIFY(settings->fileAtPath(QStringLiteral("vendor.min.css"))->isIgnored());

    auto sass = settings->fileAtPath(QStringLiteral("app.scss"));
    QCOMPARE(processing::process(*sass, fixture.environment()), processing::SeveritySuccess);
    QVERIFY(fixture.read(QStringLiteral("app.css")).contains("-webkit-user-select"));
    // An app.out.css would mean that the CSS written by Sass had gone through the css flow as
    // though it were a source.
    QVERIFY(!fixture.exists(QStringLiteral("app.out.css")));
}

// As with the compilers, a failure must leave the earlier output alone. The message has to give
// the project path of the stylesheet, and 1:1 is where the unclosed block begins, not where the
// input ends.
void StylesheetCompilersTest::postcssFailureNamesTheFile()
{
    PipelineFixture fixture;
    fixture.write(QStringLiteral("css/bad.css"), "a { color: red;\n");
    fixture.write(QStringLiteral("css/bad.out.css"), "previous\n");
    auto settings = withPostcss(fixture);
    QVERIFY(settings);
    auto file = settings->fileAtPath(QStringLiteral("css/bad.css"));

    QCOMPARE(processing::process(*file, fixture.environment()), processing::SeverityError);
    QCOMPARE(fixture.read(QStringLiteral("css/bad.out.css")), QByteArray("previous\n"));
    const auto logs = fixture.logs(QStringLiteral("css/bad.css"), QStringLiteral("postcss"));
    QCOMPARE(logs.size(), 1);
    QVERIFY2(logs[0].message.startsWith(
                 QStringLiteral("CssSyntaxError: css/bad.css:1:1: Unclosed block")),
             qPrintable(logs[0].message));
}

// Runs the slots under a QCoreApplication, so no display is needed. The class has Q_OBJECT and is
// declared in a .cpp file, so the moc output has to be included after it or the program won't
// link.
QTEST_GUILESS_MAIN(StylesheetCompilersTest)
#include "test_stylesheet_compilers.moc"
