/*
 * Builds two constant tables, one of processors and one of file kinds, and answers lookups over
 * them. Small helpers each make or adjust one option descriptor, and makeProcessorKinds and
 * makeFileKinds assemble the entries from them. The tables are built at first use and shared by
 * later calls, so the lookups can hand out pointers into them. A file kind names its processors by
 * id, and warmToolsOf follows those ids to the folders of the tools. Searches run in table order
 * and take the first match, so ids must stay unique and the order of the entries shows in the
 * lists returned.
 */
#include "model/processor_registry.h"

#include "model/identifiers.h"
#include "model/profile.h"
#include "model/tool_arguments.h"

#include <QDir>

#include <algorithm>
#include <utility>

namespace mirevale::model {

namespace {

// Gives every profile class a plain function of one signature, so that &make<LessProfile> and its
// siblings fit the same makeProfile member. T must derive from Profile and be constructible from
// the dictionary.
template <class T>
std::shared_ptr<Profile> make(const QJsonObject &dictionary)
{
    return std::make_shared<T>(dictionary);
}

// An option picked from rows, counted from 0. The fallback row stands for a profile that has no
// value: esversion passes 1, so an older JSHint profile without the key stays at ES5. Key and
// outlet are read as Latin-1, so keep them plain ASCII.
OptionDescriptor choice(const char *key, const char *outlet, const QString &label,
                        const QStringList &rows, int fallbackRow = 0)
{
    OptionDescriptor option;
    option.key = QLatin1String(key);
    option.kind = OptionKind::Choice;
    option.outlet = QLatin1String(outlet);
    option.label = label;
    option.rows = rows;
    option.fallbackRow = fallbackRow;
    return option;
}

// A Switch has no rows, and no initial value is set here; an option that should start switched on
// is wrapped in withInitial.
OptionDescriptor toggle(const char *key, const char *outlet, const QString &label)
{
    OptionDescriptor option;
    option.key = QLatin1String(key);
    option.kind = OptionKind::Switch;
    option.outlet = QLatin1String(outlet);
    option.label = label;
    return option;
}

// The barest descriptor, with neither outlet nor label. It serves as the base of field and, used
// directly, for entries such as "options", "globals" and Sass's "debug".
OptionDescriptor value(const char *key, OptionKind kind)
{
    OptionDescriptor option;
    option.key = QLatin1String(key);
    option.kind = kind;
    return option;
}

// Takes the descriptor by value and returns it changed, as added and later do, so these wrappers
// can be nested in one expression. The initial value is for new profiles and is separate from the
// fallback row.
OptionDescriptor withInitial(OptionDescriptor option, const QJsonValue &initial)
{
    option.initial = initial;
    return option;
}

// An option added after its processor was released: absent in older profiles, which keep it
// absent (and so their bytes and behaviour).
OptionDescriptor added(OptionDescriptor option)
{
    option.writtenWhenAbsent = false;
    return option;
}

// The profile stores a name instead of a row number: chosenTool reads "minifier" as a string and
// compares it with "terser". The -1 leaves the option without a fallback row; an option that needs
// one has to be built with choice and given this kind afterwards, as Less's "math" is.
OptionDescriptor namedChoice(const char *key, const char *outlet, const QString &label,
                             const QStringList &rows)
{
    OptionDescriptor option = choice(key, outlet, label, rows, -1);
    option.kind = OptionKind::NamedChoice;
    return option;
}

// Does what added does and also sets the help text. It replaces any help set before, so an option
// wrapped here needs none of its own.
OptionDescriptor later(OptionDescriptor option, const QString &help)
{
    option.writtenWhenAbsent = false;
    option.help = help;
    return option;
}

// An option typed in by the user, as text or as a list: value with the outlet and label that a
// control needs.
OptionDescriptor field(const char *key, OptionKind kind, const char *outlet, const QString &label)
{
    OptionDescriptor option = value(key, kind);
    option.outlet = QLatin1String(outlet);
    option.label = label;
    return option;
}

// The options every compiler and minifier has for its source map.
QList<OptionDescriptor> mapOptions()
{
    // The source map choice must stay first. The Sass and JSHint entries change element 0 of this
    // list, or of a list that starts with it, by position and not by key; another option put in
    // front would receive the changes meant for the map.
    return {
        later(choice("sourceMap", "mtxSourceMap", QStringLiteral("Source map"),
                     {QStringLiteral("None"), QStringLiteral("Inline"),
                      QStringLiteral("File (OUTPUT.map beside the output)")}),
              QStringLiteral("Where the map from the output back to the sources goes: nowhere, "
                             "into the output as a data: URL, or into its own file beside the "
                             "output, named in the output's sourceMappingURL comment.")),
        later(toggle("sourceMapContents", "btnSourceMapContents",
                     QStringLiteral("Include the sources' text in the map")),
              QStringLiteral("The map then shows the sources in the browser's tools even where "
                             "the browser cannot load them.")),
    };
}

// Folders of the project where a compiler (and the import graph) looks for an imported name;
// folders outside the project are left out when read (File::loadPaths).
OptionDescriptor loadPathsOption(const QString &help)
{
    // Only the help differs between processors. Key, outlet and label are the same for each that
    // has the option, so one key is enough to read it from any of their profiles.
    return later(field("loadPaths", OptionKind::List, "txtLoadPaths", QStringLiteral("Load paths")),
                 help);
}

// On in profiles made from now on.
OptionDescriptor autoprefixOption()
{
    // The two wrappers work together: withInitial switches the option on for a new profile, while
    // later keeps it from being written into an older profile that lacks the key. Without later,
    // old projects would start to get prefixes they never asked for.
    return later(withInitial(toggle("autoprefix", "btnAutoprefix",
                                    QStringLiteral("Add vendor prefixes (Autoprefixer)")),
                             true),
                 QStringLiteral("Adds the vendor prefixes the project's browsers need (its "
                                "browserslist: a .browserslistrc file or the \"browserslist\" "
                                "key of its package.json; else \"defaults\")."));
}

// Shared by the CoffeeScript and TypeScript entries, whose load paths concern modules imported by
// bare names. The stylesheet compilers and JSHint use texts of their own, because their search
// order or purpose differs.
QString moduleLoadPathsHelp()
{
    return QStringLiteral(
        "Folders, relative to the project and separated by commas, where a module imported by "
        "a bare name (\"widgets/button\") is looked for, after the project folder and its "
        "node_modules. The compiled import then names that module's output by its path "
        "(\"../shared/widgets/button.js\"). Empty: bare names are packages, left as written.");
}

// What every stylesheet compiler has besides its own options.
QList<OptionDescriptor> stylesheetOptions()
{
    // Starts from the map options so that the source map choice is also element 0 of this longer
    // list, which the Sass entry counts on. Append further common options; do not put them in
    // front.
    QList<OptionDescriptor> options = mapOptions();
    options.append(autoprefixOption());
    options.append(loadPathsOption(QStringLiteral(
        "Folders, relative to the project and separated by commas, where imports are looked "
        "for after the importing file's folder, the project folder and its node_modules.")));
    // Returned by value, so a caller may change its copy, as Sass does, without touching the
    // options of Less and Stylus.
    return options;
}

// Fills one local entry after another and appends a copy of each, so an entry must be complete
// before its append: a later change to the local would not reach the list. Members not assigned
// keep ProcessorKind's defaults, and readers must expect that. PostCSS and TypeScript, for
// example, set no makeProfile, and JSHint sets no arguments.
QList<ProcessorKind> makeProcessorKinds()
{
    const QString compiled = QStringLiteral("File compiled successfully.");
    QList<ProcessorKind> kinds;

    ProcessorKind less;
    less.id = QLatin1String(processor::Less);
    less.logName = QStringLiteral("Less");
    less.pageTitle = QStringLiteral("Less");
    less.pageName = QStringLiteral("SettingsLessController");
    less.page = SettingsPageKind::Fields;
    less.flowOutlet = QStringLiteral("btnLess");
    less.defaultProfileName = QStringLiteral("Default Less Profile");
    less.makeProfile = &make<LessProfile>;
    // A new Less profile starts with row 1, compressed, while the fallback row remains choice's
    // default 0, not compressed. The two differ on purpose of meaning: one fills new profiles, the
    // other covers a value that is missing.
    less.options = {
        withInitial(
            choice("format", "mtxFormat", QStringLiteral("Output"),
                   {QStringLiteral("Not compressed"), QStringLiteral("Compressed (--compress)"),
                    QStringLiteral("Optimised with clean-css (--clean-css)")}),
            1),
        toggle("imports", "btnForceImports", QStringLiteral("Strict imports (--strict-imports)")),
        toggle("comments", "btnComments", QStringLiteral("Source line numbers in comments")),
        toggle("mediaquery", "btnMediaQuery",
               QStringLiteral("Source line numbers as media queries")),
    };
    // Built with choice because it needs both a name as its stored value and a fallback row, and
    // namedChoice would set that row to -1. Row 1 is Parens-division, Less's own default, so a
    // profile without the key compiles as Less would by itself.
    OptionDescriptor math = choice("math", "mtxMath", QStringLiteral("Math"),
                                   {QStringLiteral("Always"), QStringLiteral("Parens-division"),
                                    QStringLiteral("Parens"), QStringLiteral("Strict")},
                                   1);
    math.kind = OptionKind::NamedChoice;
    less.options += stylesheetOptions();
    less.options += {
        later(math, QStringLiteral("Which operations Less evaluates: every one, all but "
                                   "division outside parentheses (Less's default), or only "
                                   "those in parentheses (--math).")),
        later(toggle("strictUnits", "btnStrictUnits", QStringLiteral("Strict units")),
              QStringLiteral("Operations on incompatible units are errors (--strict-units).")),
        later(field("plugins", OptionKind::List, "txtPlugins", QStringLiteral("Plugins")),
              QStringLiteral("Less plugins by package name, separated by commas, from the "
                             "project's node_modules. They are the project's code: such "
                             "compiles run in a worker that serves this project alone.")),
    };
    // The part before the first "/" is the folder by which the warm lookups know the tool, "less"
    // here. It need not equal the processor's id: uglify's folder is "uglify-js" and typescript's
    // is "esbuild".
    less.tool = QStringLiteral("less/bin/lessc");
    less.warm = true;
    less.arguments = &lessCall;
    less.successMessage = compiled;
    kinds.append(less);

    ProcessorKind sass;
    sass.id = QLatin1String(processor::Sass);
    sass.logName = QStringLiteral("Sass");
    sass.pageTitle = QStringLiteral("Sass");
    sass.pageName = QStringLiteral("SettingsSassController");
    sass.page = SettingsPageKind::Fields;
    sass.flowOutlet = QStringLiteral("btnSass");
    sass.defaultProfileName = QStringLiteral("Default Sass Profile");
    sass.makeProfile = &make<SassProfile>;
    OptionDescriptor style = choice("style", "mtxStyle", QStringLiteral("Output style"),
                                    {QStringLiteral("Expanded"), QStringLiteral("Compressed")}, -1);
    // Stored by name, so a profile may still hold a style from the retired table below. Each
    // retired name carries the row it now counts as and a label that says so: "nested" leads to
    // row 0, Expanded.
    style.kind = OptionKind::NamedChoice;
    style.help = QStringLiteral("The styles Dart Sass has.");
    // Ruby Sass's styles, which Dart Sass compiles as expanded.
    style.retired = {
        {QStringLiteral("nested"), {0, QStringLiteral("Expanded (nested is no longer available)")}},
        {QStringLiteral("compact"),
         {0, QStringLiteral("Expanded (compact is no longer available)")}}};
    // "debug" (0 none, 1 line numbers, 2 debug information, both an inline map now) is kept as
    // stored; the source map choice reads it while it is not set itself.
    QList<OptionDescriptor> sassMaps = stylesheetOptions();
    // Element 0 is the source map choice. With these two members choiceRow can answer for a
    // profile that has "debug" but no "sourceMap": debug 0 gives row 0 (None), and debug 1 or 2
    // gives row 1 (Inline).
    sassMaps[0].legacyKey = QStringLiteral("debug");
    sassMaps[0].legacyRow = 1;
    // Made with value, so it has no rows, outlet or label to show, and it is marked as not shown.
    // It remains in the list because the source map choice still refers to its key.
    OptionDescriptor debug = value("debug", OptionKind::Choice);
    debug.shown = false;
    sass.options = {
        withInitial(style, QStringLiteral("compressed")),
        debug,
    };
    // Adds the changed copy. A fresh call of stylesheetOptions here would drop the legacy key, and
    // old profiles with a "debug" value would lose their inline map.
    sass.options += sassMaps;
    sass.options += {
        later(withInitial(toggle("quietDeps", "btnQuietDeps", QStringLiteral("Quiet dependencies")),
                          true),
              QStringLiteral("No warnings from the stylesheets loaded through node_modules or a "
                             "load path (--quiet-deps).")),
        later(field("silenceDeprecations", OptionKind::List, "txtSilenceDeprecations",
                    QStringLiteral("Silence deprecations")),
              QStringLiteral("Deprecation ids whose warnings stay out of the log, separated by "
                             "commas: for example import, if-function, global-builtin.")),
    };
    sass.tool = QStringLiteral("sass/bin/sass");
    sass.warm = true;
    // The VM compiler runs several compilations at once, each in an isolate of its own.
    sass.warmSlots = 4;
    sass.arguments = &sassCall;
    sass.successMessage = compiled;
    sass.failure = FailureText::Sass;
    kinds.append(sass);

    ProcessorKind stylus;
    stylus.id = QLatin1String(processor::Stylus);
    stylus.logName = QStringLiteral("Stylus");
    stylus.pageTitle = QStringLiteral("Stylus");
    stylus.pageName = QStringLiteral("SettingsStylusController");
    stylus.page = SettingsPageKind::Fields;
    stylus.flowOutlet = QStringLiteral("btnStylus");
    stylus.defaultProfileName = QStringLiteral("Default Stylus Profile");
    stylus.makeProfile = &make<StylusProfile>;
    // The keys match those of Less, but what they select differs: "mediaquery" stands for
    // --firebug here. The outlet mtxStyle belongs to the key "format"; outlet and key are
    // independent names. As with Less, a new profile starts at row 1, compressed.
    stylus.options = {
        withInitial(
            choice("format", "mtxStyle", QStringLiteral("Output"),
                   {QStringLiteral("Not compressed"), QStringLiteral("Compressed (--compress)")}),
            1),
        toggle("comments", "btnComments",
               QStringLiteral("Source line numbers in comments (--line-numbers)")),
        toggle("mediaquery", "btnMediaQuery",
               QStringLiteral("Debug information for browser tools (--firebug)")),
    };
    stylus.options += stylesheetOptions();
    stylus.options.append(later(
        field("plugins", OptionKind::List, "txtPlugins", QStringLiteral("Plugins")),
        QStringLiteral("Stylus plugins by package name (use), separated by commas, from the "
                       "project's node_modules: nib, for example. They are the project's code: "
                       "such compiles run in a worker that serves this project alone.")));
    stylus.tool = QStringLiteral("stylus/bin/stylus");
    stylus.warm = true;
    stylus.arguments = &stylusCall;
    stylus.successMessage = compiled;
    kinds.append(stylus);

    // PostCSS on plain stylesheets (the css kind's later step): vendor prefixes and a map.
    ProcessorKind postcss;
    postcss.id = QLatin1String(processor::Postcss);
    postcss.logName = QStringLiteral("PostCSS");
    postcss.pageTitle = QStringLiteral("PostCSS");
    postcss.pageName = QStringLiteral("SettingsPostcssController");
    postcss.page = SettingsPageKind::Fields;
    postcss.flowOutlet = QStringLiteral("btnPostcss");
    postcss.defaultProfileName = QStringLiteral("Default PostCSS Profile");
    // Put together by hand because stylesheetOptions would also bring in load paths, which this
    // processor does not offer. The prefix option comes first here, so element 0 is not the source
    // map choice as it is in the compilers' common options.
    postcss.options = {autoprefixOption()};
    postcss.options += mapOptions();
    postcss.stage = ProcessorStage::Rewrite;
    postcss.tool = QStringLiteral("postcss/bin/postcss");
    postcss.warm = true;
    postcss.arguments = &postcssCall;
    postcss.successMessage = QStringLiteral("File processed successfully.");
    kinds.append(postcss);

    ProcessorKind jshint;
    jshint.id = QLatin1String(processor::Jshint);
    jshint.logName = QStringLiteral("JSHint");
    jshint.pageTitle = QStringLiteral("JSHint");
    jshint.pageName = QStringLiteral("SettingsJshintController");
    // JSHint and UglifyJS are the two entries with an OptionList page. Both name a catalogue and
    // keep their many settings in one stored list under "options", where the Fields pages give
    // each setting a key of its own.
    jshint.page = SettingsPageKind::OptionList;
    jshint.flowOutlet = QStringLiteral("btnJSHint");
    jshint.catalogue = QStringLiteral("jshint.json");
    jshint.defaultProfileName = QStringLiteral("Default JSHint Profile");
    jshint.makeProfile = &make<JshintProfile>;
    // The initial array names the options that a new profile starts with. The "linter" choice gets
    // no initial value, so a new profile stays with JSHint until someone picks ESLint.
    jshint.options = {
        withInitial(value("options", OptionKind::List),
                    QJsonArray{QStringLiteral("undef"), QStringLiteral("unused"),
                               QStringLiteral("bitwise"), QStringLiteral("curly"),
                               QStringLiteral("eqeqeq"), QStringLiteral("latedef"),
                               QStringLiteral("newcap"), QStringLiteral("noarg"),
                               QStringLiteral("nonew"), QStringLiteral("trailing"),
                               QStringLiteral("browser"), QStringLiteral("jquery")}),
        value("globals", OptionKind::Text),
        added(namedChoice("linter", "btnLinter", QStringLiteral("Linter"),
                          {QStringLiteral("JSHint"), QStringLiteral("ESLint")})),
        // JSHint's own meaning; new profiles get its newest, older ones keep JSHint's ES5.
        [] {
            // Built inside a lambda that is called at once, since values and help have to be
            // assigned after choice returns and an initializer list has no room for statements.
            OptionDescriptor version =
                choice("esversion", "btnEsversion", QStringLiteral("Language version"),
                       {QStringLiteral("ES3"), QStringLiteral("ES5"),
                        QStringLiteral("ES6 (ES2015)"), QStringLiteral("ES7 (ES2016)"),
                        QStringLiteral("ES8 (ES2017)"), QStringLiteral("ES9 (ES2018)"),
                        QStringLiteral("ES10 (ES2019)"), QStringLiteral("ES11 (ES2020 and later)")},
                       1);
            // One value for each of the eight rows, in the same order: row 0 (ES3) is 3, row 1
            // (ES5) is 5, row 7 is 11. The initial 11 below is therefore a version and not a row,
            // as rows end at 7. Add a version to both lists together, or the later rows will mean
            // the wrong one.
            version.values = {3, 5, 6, 7, 8, 9, 10, 11};
            version.help = QStringLiteral("The JavaScript version the scripts are written in "
                                          "(JSHint's esversion, ESLint's ecmaVersion).");
            return added(withInitial(version, 11));
        }(),
    };
    // A joined script that no minifier rewrites has no other profile to keep its map choice.
    jshint.options += [] {
        // Works on a copy, so the new label and help apply to JSHint alone. The key and the rows
        // stay those of the other processors, and the row numbers keep their meaning.
        QList<OptionDescriptor> options = mapOptions();
        options[0].label = QStringLiteral("Source map of a joined script");
        options[0].help = QStringLiteral(
            "For a script joined with its imports and not minified (no UglifyJS profile): "
            "where the join's map goes, nowhere, into the output as a data: URL, or into "
            "OUTPUT.map beside it. A minified script takes the UglifyJS profile's choice.");
        return options;
    }();
    jshint.options.append(loadPathsOption(QStringLiteral(
        "For a script joined with its imports: folders, relative to the project and separated "
        "by commas, where an import that names no file of the project (\"jquery.js\", written "
        "in .weftwork by hand) is looked for, after the project folder and its node_modules.")));
    jshint.stage = ProcessorStage::Check;
    // No arguments function and no success message are set, unlike for the compilers. The same
    // holds for UglifyJS, ESLint and terser, so code that uses these members has to allow for
    // their defaults.
    jshint.tool = QStringLiteral("jshint/bin/jshint");
    jshint.warm = true;
    kinds.append(jshint);

    ProcessorKind uglify;
    uglify.id = QLatin1String(processor::Uglify);
    uglify.logName = QStringLiteral("UglifyJS");
    uglify.pageTitle = QStringLiteral("Uglify.js");
    uglify.pageName = QStringLiteral("SettingsUglifyController");
    uglify.page = SettingsPageKind::OptionList;
    uglify.flowOutlet = QStringLiteral("btnUglify");
    uglify.catalogue = QStringLiteral("uglify.json");
    uglify.defaultProfileName = QStringLiteral("Default UglifyJS Profile");
    uglify.makeProfile = &make<UglifyProfile>;
    // Two of the initial entries carry leading dashes and one does not. The list holds the texts
    // exactly as written, so another spelling would be another entry. The "minifier" choice has no
    // initial value, which leaves a new profile with UglifyJS.
    uglify.options = {
        withInitial(value("options", OptionKind::List),
                    QJsonArray{QStringLiteral("--mangle"), QStringLiteral("--compress"),
                               QStringLiteral("beautify")}),
        added(namedChoice("minifier", "btnMinifier", QStringLiteral("Minifier"),
                          {QStringLiteral("UglifyJS"), QStringLiteral("terser")})),
    };
    uglify.options += mapOptions();
    uglify.stage = ProcessorStage::Rewrite;
    uglify.tool = QStringLiteral("uglify-js/bin/uglifyjs");
    uglify.warm = true;
    uglify.failure = FailureText::Uglify;
    kinds.append(uglify);

    ProcessorKind coffee;
    coffee.id = QLatin1String(processor::Coffee);
    coffee.logName = QStringLiteral("Coffee");
    coffee.pageTitle = QStringLiteral("CoffeeScript");
    coffee.pageName = QStringLiteral("SettingsCoffeeController");
    coffee.page = SettingsPageKind::Fields;
    coffee.flowOutlet = QStringLiteral("btnCoffee");
    coffee.defaultProfileName = QStringLiteral("Default CoffeeScript Profile");
    coffee.makeProfile = &make<CoffeeProfile>;
    coffee.options = {
        toggle("bare", "btnBare", QStringLiteral("Bare: no top-level function wrapper (--bare)")),
    };
    coffee.options += mapOptions();
    coffee.options.append(loadPathsOption(moduleLoadPathsHelp()));
    coffee.tool = QStringLiteral("coffee-script/bin/coffee");
    coffee.warm = true;
    coffee.arguments = &coffeeCall;
    coffee.successMessage = compiled;
    kinds.append(coffee);

    ProcessorKind jinja;
    jinja.id = QLatin1String(processor::Jinja);
    jinja.logName = QStringLiteral("Jinja");
    jinja.pageTitle = QStringLiteral("Jinja");
    jinja.pageName = QStringLiteral("SettingsJinjaController");
    jinja.page = SettingsPageKind::Fields;
    jinja.flowOutlet = QStringLiteral("btnJinja");
    jinja.defaultProfileName = QStringLiteral("Default Jinja Profile");
    jinja.makeProfile = &make<JinjaProfile>;
    // A template has no source map, so mapOptions is not used. The two text options may be left
    // empty, and their help says what an empty value means.
    jinja.options = {
        toggle("autoescape", "btnAutoescape",
               QStringLiteral("Escape HTML in every output (--autoescape)")),
        later(field("templateFolder", OptionKind::Text, "txtTemplateFolder",
                    QStringLiteral("Template folder")),
              QStringLiteral("Where extends, include and import look first, relative to the "
                             "project (then in the project folder). Empty: the project folder "
                             "alone.")),
        later(field("dataFile", OptionKind::Text, "txtDataFile", QStringLiteral("Data file")),
              QStringLiteral("A JSON file of the project whose object's members every template "
                             "sees as variables. Empty: none.")),
    };
    // Not marked as warm, so the warm lookups pass over this tool: the folder "jinja" is in none
    // of their lists.
    jinja.tool = QStringLiteral("jinja/jinja.py");
    jinja.arguments = &jinjaCall;
    jinja.successMessage = QStringLiteral("Template compiled successfully.");
    kinds.append(jinja);

    // TypeScript through esbuild's transform: types stripped, nothing type-checked.
    ProcessorKind typescript;
    typescript.id = QLatin1String(processor::Typescript);
    typescript.logName = QStringLiteral("TypeScript");
    typescript.pageTitle = QStringLiteral("TypeScript");
    typescript.pageName = QStringLiteral("SettingsTypescriptController");
    typescript.page = SettingsPageKind::Fields;
    typescript.flowOutlet = QStringLiteral("btnTypescript");
    typescript.defaultProfileName = QStringLiteral("Default TypeScript Profile");
    // Both choices are stored by name, and their initial values are the row labels in lower case:
    // "es2020" for ES2020, "preserve" for Preserve. An initial row number would not fit this kind
    // of option.
    typescript.options = {
        withInitial(namedChoice("target", "mtxTarget", QStringLiteral("Target"),
                                {QStringLiteral("ES2015"), QStringLiteral("ES2016"),
                                 QStringLiteral("ES2017"), QStringLiteral("ES2018"),
                                 QStringLiteral("ES2019"), QStringLiteral("ES2020"),
                                 QStringLiteral("ES2021"), QStringLiteral("ES2022"),
                                 QStringLiteral("ES2023"), QStringLiteral("ES2024"),
                                 QStringLiteral("ESNext")}),
                    QStringLiteral("es2020")),
        withInitial(namedChoice("jsx", "mtxJsx", QStringLiteral("JSX"),
                                {QStringLiteral("Preserve"), QStringLiteral("React"),
                                 QStringLiteral("React-JSX")}),
                    QStringLiteral("preserve")),
    };
    typescript.options += mapOptions();
    typescript.options.append(loadPathsOption(moduleLoadPathsHelp()));
    typescript.tool = QStringLiteral("esbuild/bin/transform");
    typescript.warm = true;
    typescript.arguments = &typescriptCall;
    typescript.successMessage = compiled;
    kinds.append(typescript);

    // The lint step's second choice, with the JSHint profile: a report, run by processing.
    ProcessorKind eslint;
    // Has no options, page or default profile name, because the JSHint profile holds its settings.
    // The entry exists so that the id returned by chosenTool for a profile with linter "eslint"
    // leads to a log name, a stage and a tool.
    eslint.id = QLatin1String(processor::Eslint);
    eslint.logName = QStringLiteral("ESLint");
    eslint.stage = ProcessorStage::Check;
    eslint.tool = QStringLiteral("eslint/bin/eslint");
    eslint.warm = true;
    kinds.append(eslint);

    // The minify step's second choice, with the UglifyJS profile.
    ProcessorKind terser;
    // Bare for the same reason as ESLint, with the settings in the UglifyJS profile. Its folder is
    // its own, so warmToolsOf can ask for "terser" without also asking for "uglify-js".
    terser.id = QLatin1String(processor::Terser);
    terser.logName = QStringLiteral("terser");
    terser.stage = ProcessorStage::Rewrite;
    terser.tool = QStringLiteral("terser/bin/terser");
    terser.warm = true;
    // Shares UglifyJS's kind of failure text, so the two minifiers need no separate case for their
    // errors.
    terser.failure = FailureText::Uglify;
    kinds.append(terser);

    // The joining of a script's imports: no profile, no tool.
    ProcessorKind imports;
    // The tool path stays empty, so its folder would be an empty string; since the entry is not
    // marked as warm, that string never gets into a list of folders. A lookup by id still finds
    // the entry and its log name.
    imports.id = QLatin1String(processor::Imports);
    imports.logName = QStringLiteral("Imports");
    kinds.append(imports);

    return kinds;
}

// Each kind lists its processors from the compiler to the minifier, as in coffee, jshint, uglify
// for CoffeeScript. The output pattern is "*" followed by the output suffix in every entry; change
// the two together. Extensions are written without the dot and in lower case, and each belongs to
// one kind.
QList<FileKind> makeFileKinds()
{
    const auto id = [](const char *name) { return QString::fromLatin1(name); };
    QList<FileKind> kinds;

    FileKind css;
    css.id = id(filetype::Css);
    css.extensions = {QStringLiteral("css")};
    css.category = FileCategory::Stylesheets;
    css.typeName = QStringLiteral("CSS");
    css.icon = QStringLiteral("file_css");
    css.flowName = QStringLiteral("Css");
    css.inspectorLabel = QStringLiteral("Process with Sass");
    // The extra ".out" keeps the output apart from its source: with "*.css", the output of
    // site.css would be site.css, which outputPlaceProblem refuses as the source itself.
    // JavaScript uses "*.out.js" for the same reason, while kinds that change the extension need
    // no such mark.
    css.outputPattern = QStringLiteral("*.out.css");
    css.outputSuffix = QStringLiteral(".out.css");
    // Sass is this kind's compiler but is not in its processors, since perFileCompiler makes it a
    // matter of the single file. As a result warmToolsOf, which goes through the processors, does
    // not name Sass's folder because of plain stylesheets.
    css.compiler = id(processor::Sass);
    css.perFileCompiler = true;
    // On the source, or on what Sass made of it; into the kind's output ("*.out.css").
    css.processors = {id(processor::Postcss)};
    // Copies the whole list, so it has to come after processors is filled; placed earlier it would
    // copy an empty list and leave PostCSS on.
    css.offByDefault = css.processors;
    kinds.append(css);

    FileKind less;
    less.id = id(filetype::Less);
    less.extensions = {QStringLiteral("less")};
    less.category = FileCategory::Stylesheets;
    less.typeName = QStringLiteral("Less");
    less.icon = QStringLiteral("file_less");
    less.flowName = QStringLiteral("Less");
    less.inspectorLabel = QStringLiteral("Less");
    less.processors = {id(processor::Less)};
    less.outputPattern = QStringLiteral("*.css");
    less.outputSuffix = QStringLiteral(".css");
    less.compiler = id(processor::Less);
    kinds.append(less);

    FileKind sass;
    sass.id = id(filetype::Sass);
    // Both syntaxes are one kind, so a .scss file gets the same type id, processors and output
    // pattern as a .sass file.
    sass.extensions = {QStringLiteral("sass"), QStringLiteral("scss")};
    sass.category = FileCategory::Stylesheets;
    sass.typeName = QStringLiteral("Sass");
    sass.icon = QStringLiteral("file_sass");
    sass.flowName = QStringLiteral("Sass");
    sass.inspectorLabel = QStringLiteral("Sass");
    sass.processors = {id(processor::Sass)};
    sass.outputPattern = QStringLiteral("*.css");
    sass.outputSuffix = QStringLiteral(".css");
    sass.compiler = id(processor::Sass);
    sass.partials = true;
    kinds.append(sass);

    FileKind stylus;
    stylus.id = id(filetype::Stylus);
    stylus.extensions = {QStringLiteral("styl")};
    stylus.category = FileCategory::Stylesheets;
    stylus.typeName = QStringLiteral("Stylus");
    stylus.icon = QStringLiteral("file_stylus");
    stylus.flowName = QStringLiteral("Stylus");
    stylus.inspectorLabel = QStringLiteral("Stylus");
    stylus.processors = {id(processor::Stylus)};
    stylus.outputPattern = QStringLiteral("*.css");
    stylus.outputSuffix = QStringLiteral(".css");
    stylus.compiler = id(processor::Stylus);
    kinds.append(stylus);

    FileKind js;
    js.id = id(filetype::Js);
    js.extensions = {QStringLiteral("js")};
    js.category = FileCategory::Scripts;
    js.typeName = QStringLiteral("JavaScript");
    js.icon = QStringLiteral("file_javascript");
    js.flowName = QStringLiteral("Javascript");
    // There is no compiler in front: a script goes to the check and then to the minifier. This is
    // also the one kind that sets joinsImports, which concerns the "imports" processor, and that
    // processor is not listed here as a step.
    js.processors = {id(processor::Jshint), id(processor::Uglify)};
    js.outputPattern = QStringLiteral("*.out.js");
    js.outputSuffix = QStringLiteral(".out.js");
    js.joinsImports = true;
    kinds.append(js);

    FileKind coffee;
    coffee.id = id(filetype::Coffee);
    coffee.extensions = {QStringLiteral("coffee")};
    coffee.category = FileCategory::Scripts;
    coffee.typeName = QStringLiteral("CoffeeScript");
    coffee.icon = QStringLiteral("file_coffee");
    coffee.flowName = QStringLiteral("Coffee");
    coffee.processors = {id(processor::Coffee), id(processor::Jshint), id(processor::Uglify)};
    coffee.outputPattern = QStringLiteral("*.js");
    coffee.outputSuffix = QStringLiteral(".js");
    coffee.compiler = id(processor::Coffee);
    kinds.append(coffee);

    FileKind jinja;
    jinja.id = id(filetype::Jinja);
    jinja.extensions = {QStringLiteral("jinja")};
    jinja.category = FileCategory::Templates;
    jinja.typeName = QStringLiteral("Jinja");
    jinja.icon = QStringLiteral("file_jinja");
    jinja.flowName = QStringLiteral("Jinja");
    jinja.inspectorLabel = QStringLiteral("Jinja");
    jinja.processors = {id(processor::Jinja)};
    // Adds no extension, because a template's output is not of one fixed type: outputPlaceProblem
    // accepts a css record as well as a js record in its place.
    jinja.outputPattern = QStringLiteral("*");
    jinja.outputSuffix = QLatin1String("");
    jinja.compiler = id(processor::Jinja);
    kinds.append(jinja);

    FileKind ts;
    ts.id = id(filetype::Ts);
    ts.extensions = {QStringLiteral("ts"), QStringLiteral("tsx"), QStringLiteral("mts"),
                     QStringLiteral("cts")};
    ts.category = FileCategory::Scripts;
    ts.typeName = QStringLiteral("TypeScript");
    ts.icon = QStringLiteral("file_typescript");
    ts.flowName = QStringLiteral("Typescript");
    ts.processors = {id(processor::Typescript), id(processor::Jshint), id(processor::Uglify)};
    ts.outputPattern = QStringLiteral("*.js");
    ts.outputSuffix = QStringLiteral(".js");
    ts.compiler = id(processor::Typescript);
    ts.importsModules = true;
    // A declaration file such as index.d.ts ends in the extension "ts" and so has the same kind as
    // a source. These longer suffixes tell the two apart. There is one for each of ts, mts and
    // cts; TypeScript has no such form for tsx.
    ts.declarationSuffixes = {QStringLiteral(".d.ts"), QStringLiteral(".d.mts"),
                              QStringLiteral(".d.cts")};
    kinds.append(ts);

    return kinds;
}

} // namespace

// Reads the older key only when the profile has no value at all under the option's own key. The
// test is hasValue and not a comparison with 0, since 0 is a real choice: with sourceMap 0 and
// debug 2 stored, the result is row 0 and not the legacy row 1. The stored number is returned as
// it is, without a check against the rows.
int choiceRow(const Profile &profile, const OptionDescriptor &option)
{
    if (!option.legacyKey.isEmpty() && !profile.hasValue(option.key))
        return profile.intValue(option.legacyKey) != 0 ? option.legacyRow : 0;
    return profile.intValue(option.key);
}

// Searches by exact key and returns nullptr for a key this processor does not have. The pointer
// leads into this entry's own list, so it is good only as long as the entry lives unchanged, which
// holds for entries of processorKinds.
const OptionDescriptor *ProcessorKind::option(const QString &key) const
{
    for (const OptionDescriptor &descriptor : options) {
        if (descriptor.key == key)
            return &descriptor;
    }
    return nullptr;
}

// The local static is built by the first call, and the language makes that safe when several
// threads arrive together. Nobody can change the list afterwards, so references and pointers to
// its entries may be kept while the program runs.
const QList<ProcessorKind> &processorKinds()
{
    static const QList<ProcessorKind> kinds = makeProcessorKinds();
    return kinds;
}

// Built once in the same way, and independently of the processors: makeFileKinds needs only the id
// constants, so either table may be asked for first.
const QList<FileKind> &fileKinds()
{
    static const QList<FileKind> kinds = makeFileKinds();
    return kinds;
}

// The comparison is exact and case-sensitive. An unknown id gives nullptr, which callers must
// test. ESLint, terser and imports are found too, so a result does not mean that the processor has
// profiles.
const ProcessorKind *processorKind(const QString &id)
{
    for (const ProcessorKind &kind : processorKinds()) {
        if (kind.id == id)
            return &kind;
    }
    return nullptr;
}

// Returns nullptr for a type that is not in the table; warmToolsOf relies on this to pass over
// such types.
const FileKind *fileKind(const QString &id)
{
    for (const FileKind &kind : fileKinds()) {
        if (kind.id == id)
            return &kind;
    }
    return nullptr;
}

// Expects the extension without its dot and in lower case: "scss" finds the Sass kind, while
// ".scss" and "SCSS" find nothing and give nullptr. The caller has to bring it into that form.
const FileKind *fileKindForExtension(QStringView extension)
{
    for (const FileKind &kind : fileKinds()) {
        for (const QString &own : kind.extensions) {
            if (own == extension)
                return &kind;
        }
    }
    return nullptr;
}

// Keeps the order of the table and, within a kind, of its extensions: Scripts gives js, coffee,
// ts, tsx, mts, cts. All is not a category of any kind in the table but a request for every one,
// so it needs its own test.
QStringList extensionsOfCategory(FileCategory category)
{
    QStringList extensions;
    for (const FileKind &kind : fileKinds()) {
        if (category == FileCategory::All || kind.category == category)
            extensions += kind.extensions;
    }
    return extensions;
}

// Lists each folder once even if several processors share it, in the order of the registry. The
// folder is the text before the first "/": "coffee-script/bin/coffee" gives "coffee-script".
QStringList warmToolFolders()
{
    QStringList folders;
    for (const ProcessorKind &kind : processorKinds()) {
        const QString folder = kind.tool.section(QLatin1Char('/'), 0, 0);
        if (kind.warm && !folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

// The first warm processor with this folder decides, so processors sharing a folder should agree
// on their slots. "sass" gives 4. The lower bound of 1 covers an entry with no useful number, and
// a folder that is unknown or not warm also gives 1.
int warmToolSlots(const QString &folder)
{
    for (const ProcessorKind &kind : processorKinds()) {
        if (kind.warm && kind.tool.section(QLatin1Char('/'), 0, 0) == folder)
            return std::max(1, kind.warmSlots);
    }
    return 1;
}

// Collects the warm tool folders that files of these types need, given the ids of the tools in
// use. For the type js with "eslint" chosen, the lint step adds "eslint" alone, and the minify
// step, with neither of its tools chosen, adds its first one, "uglify-js". With both "jshint" and
// "eslint" chosen, both folders are added.
QStringList warmToolsOf(const QStringList &fileTypes, const QStringList &chosen)
{
    // The steps whose profile may name another tool (see chosenTool).
    static const std::pair<QLatin1String, QLatin1String> secondChoices[] = {
        {QLatin1String(processor::Jshint), QLatin1String(processor::Eslint)},
        {QLatin1String(processor::Uglify), QLatin1String(processor::Terser)},
    };
    QStringList folders;
    // Passes over ids that are not in the registry and tools that are not warm, and adds a folder
    // once even when several file types lead to it, as the three script kinds do with "jshint".
    const auto add = [&](const QString &processor) {
        const ProcessorKind *kind = processorKind(processor);
        const QString folder = kind ? kind->tool.section(QLatin1Char('/'), 0, 0) : QString();
        if (kind && kind->warm && !folders.contains(folder))
            folders.append(folder);
    };
    for (const QString &type : fileTypes) {
        const FileKind *kind = fileKind(type);
        // An unknown file type yields an empty list and so adds nothing. The conditional makes a
        // temporary list, which the loop keeps alive until it ends.
        for (const QString &processor : kind ? kind->processors : QStringList()) {
            QStringList candidates{processor};
            for (const auto &[step, second] : secondChoices) {
                if (processor == step)
                    candidates.append(second);
            }
            // Notes whether any candidate of this step was chosen. If none was, the step's own
            // processor is added below, so a step with a single tool, such as less, is covered
            // even when chosen is empty.
            bool named = false;
            for (const QString &candidate : candidates) {
                if (chosen.contains(candidate)) {
                    add(candidate);
                    named = true;
                }
            }
            if (!named)
                add(processor);
        }
    }
    return folders;
}

// Turns a profile into the id of the processor that does its work, ready for processorKind. The
// name is looked at only in the profile it belongs to, "linter" for JSHint and "minifier" for
// UglifyJS, and must match exactly. Any other value, or any other processor's profile, gives the
// profile's own processor. A new second choice needs a case here and a pair in warmToolsOf.
QString chosenTool(const Profile &profile)
{
    if (profile.processor() == QLatin1String(processor::Jshint) &&
        profile.stringValue(QStringLiteral("linter")) == QLatin1String("eslint"))
        return QLatin1String(processor::Eslint);
    if (profile.processor() == QLatin1String(processor::Uglify) &&
        profile.stringValue(QStringLiteral("minifier")) == QLatin1String("terser"))
        return QLatin1String(processor::Terser);
    return profile.processor();
}

} // namespace mirevale::model
