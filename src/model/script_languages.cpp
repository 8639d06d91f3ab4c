/*
 * Turns a script's language and lint profile into settings for JSHint and ESLint. addLanguage
 * writes into a JSHint configuration; eslintOptions runs it on an empty one to learn the language
 * version, then adds the rules, environments and globals. Versions are JSHint's numbers until
 * eslintOptions converts them to ESLint's ecmaVersion. Two functions stand apart: usesModuleSyntax
 * tests a text, and projectEslintConfiguration searches folders on disk.
 */
#include "model/script_languages.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

namespace mirevale::model {

namespace {

constexpr int ModuleVersion = 6;
constexpr int NewestVersion = 11;

QString withoutComments(const QString &text)
{
    thread_local const QRegularExpression comments(QStringLiteral("/\\*.*?\\*/|//[^\\n]*"),
                                                   QRegularExpression::DotMatchesEverythingOption);
    QString stripped = text;
    stripped.remove(comments);
    return stripped;
}

int versionOf(const QJsonObject &configuration)
{
    // JSHint without esversion reads ES5.
    return configuration.value(QLatin1String("esversion")).toInt(5);
}

// Raises and never lowers: asked for 6, a configuration at 5 or without the key gets 6, and one at
// 11 stays at 11.
void raiseVersion(QJsonObject &configuration, int version)
{
    if (versionOf(configuration) < version)
        configuration.insert(QLatin1String("esversion"), version);
}

// ESLint takes a bare severity, or an array of severity and options. The default argument is a
// JSON null and gives the bare "warn".
QJsonValue rule(const QJsonValue &options = QJsonValue())
{
    if (options.isUndefined() || options.isNull())
        return QStringLiteral("warn");
    return QJsonArray{QStringLiteral("warn"), options};
}

// JSHint's checks and ESLint's rules of the same meaning. JSHint looks for a late definition
// in the same scope only, and for a missing "new" on plain names only.
QJsonObject rulesFor(const QStringList &options, const ScriptLanguage &language)
{
    const auto on = [&](const char *option) { return options.contains(QLatin1String(option)); };
    QJsonObject rules;
    if (on("bitwise"))
        rules.insert(QStringLiteral("no-bitwise"), rule());
    if (on("undef"))
        rules.insert(QStringLiteral("no-undef"), rule());
    if (on("unused"))
        rules.insert(QStringLiteral("no-unused-vars"), rule());
    if (on("latedef"))
        rules.insert(QStringLiteral("no-use-before-define"),
                     rule(QJsonObject{{QStringLiteral("functions"), false},
                                      {QStringLiteral("classes"), false},
                                      {QStringLiteral("variables"), false}}));
    if (on("newcap")) {
        QJsonObject newCap{{QStringLiteral("properties"), false}};
        // esbuild's helpers throw TypeError(...) without "new".
        if (language.origin == ScriptOrigin::TypeScript)
            newCap.insert(QStringLiteral("capIsNewExceptions"),
                          QJsonArray{QStringLiteral("TypeError")});
        rules.insert(QStringLiteral("new-cap"), rule(newCap));
    }
    if (on("noarg"))
        rules.insert(QStringLiteral("no-caller"), rule());
    if (on("nonew"))
        rules.insert(QStringLiteral("no-new"), rule());
    if (on("freeze"))
        rules.insert(QStringLiteral("no-extend-native"), rule());
    if (on("forin"))
        rules.insert(QStringLiteral("guard-for-in"), rule());
    // Written out since rule() takes one option and this needs two, "always" and the exception: "x
    // != null" then passes while "x == 1" still warns.
    if (on("eqeqeq")) {
        // CoffeeScript's existential operator compiles to "!= null".
        if (language.origin == ScriptOrigin::CoffeeScript || on("eqnull"))
            rules.insert(
                QStringLiteral("eqeqeq"),
                QJsonArray{QStringLiteral("warn"), QStringLiteral("always"),
                           QJsonObject{{QStringLiteral("null"), QStringLiteral("ignore")}}});
        else
            rules.insert(QStringLiteral("eqeqeq"), rule());
    }
    if (on("curly"))
        rules.insert(QStringLiteral("curly"), rule());
    return rules;
}

} // namespace

// Comments go first, so a commented-out import does not count. The keyword must open a line or
// follow ";" or "}". "import {a} from" and "export default" match; the call "import(path)" and
// "import.meta" do not, as neither "(" nor "." may follow the word.
bool usesModuleSyntax(const QString &text)
{
    thread_local const QRegularExpression statement(
        QStringLiteral("(?:^|[;}])\\s*(?:import(?:\\s+[\\w$*{\"']|\\s*[{*\"'])"
                       "|export(?:\\s+[\\w$*{]|\\s*[{*]))"),
        QRegularExpression::MultilineOption);
    return statement.match(withoutComments(text)).hasMatch();
}

int esversionOfTarget(const QString &target)
{
    static const QRegularExpression year(QStringLiteral("^es(\\d{4})$"));
    const QRegularExpressionMatch match = year.match(target);
    if (!match.hasMatch())
        return NewestVersion;
    // ES2015 is version 6, hence the 2009: es2017 gives 8, and es2022 gives 13, cut to 11. A
    // target without a four-digit year, such as "esnext", has already returned 11.
    return std::clamp(match.captured(1).toInt() - 2009, ModuleVersion, NewestVersion);
}

void addLanguage(QJsonObject &configuration, const ScriptLanguage &language)
{
    // The language's own version replaces the one in the configuration and must go in first, since
    // the later steps only raise it: 5 with a module ends at 6, 11 stays 11.
    if (language.esversion)
        configuration.insert(QLatin1String("esversion"), *language.esversion);
    switch (language.origin) {
    case ScriptOrigin::Source:
        break;
    case ScriptOrigin::CoffeeScript:
        // CoffeeScript 2 writes ES2015 classes, "!= null" for its "?", assignments in
        // conditions as they were written, and node's require and module.exports.
        raiseVersion(configuration, ModuleVersion);
        configuration.insert(QLatin1String("eqnull"), true);
        configuration.insert(QLatin1String("boss"), true);
        configuration.insert(QLatin1String("node"), true);
        break;
    case ScriptOrigin::TypeScript:
        raiseVersion(configuration, esversionOfTarget(language.target));
        // esbuild's helpers throw TypeError(...) without "new".
        configuration.insert(QLatin1String("-W064"), true);
        break;
    }
    if (language.module) {
        raiseVersion(configuration, ModuleVersion);
        configuration.insert(QLatin1String("module"), true);
    }
}

QJsonObject eslintOptions(const QStringList &jshintOptions, const QMap<QString, bool> &globals,
                          const ScriptLanguage &language)
{
    // An empty configuration put through addLanguage gives the version that the language asks of
    // JSHint, so both linters follow the same rules for it.
    QJsonObject probe;
    addLanguage(probe, language);
    const int version = versionOf(probe);
    // A plain script with no version given yields 5 and goes in as 5; 8 becomes 2017 and 11
    // becomes "latest".
    QJsonObject options;
    // JSHint's newest version is the newest language to ESLint: ES2021 and later (numeric
    // separators, class fields) are what its users write today.
    if (version >= NewestVersion)
        options.insert(QStringLiteral("ecmaVersion"), QStringLiteral("latest"));
    else
        options.insert(QStringLiteral("ecmaVersion"), version <= 5 ? version : 2009 + version);
    options.insert(QStringLiteral("sourceType"),
                   language.module ? QStringLiteral("module") : QStringLiteral("script"));

    // JSHint's environments that ESLint's globals know, by their names there.
    static const QList<std::pair<QLatin1String, QLatin1String>> environments{
        {QLatin1String("browser"), QLatin1String("browser")},
        {QLatin1String("jquery"), QLatin1String("jquery")},
        {QLatin1String("node"), QLatin1String("node")},
        {QLatin1String("couch"), QLatin1String("couch")},
        {QLatin1String("jasmine"), QLatin1String("jasmine")},
        {QLatin1String("mocha"), QLatin1String("mocha")},
        {QLatin1String("phantom"), QLatin1String("phantomjs")},
        {QLatin1String("prototypejs"), QLatin1String("prototypejs")},
        {QLatin1String("qunit"), QLatin1String("qunit")},
        {QLatin1String("rhino"), QLatin1String("rhino")},
        {QLatin1String("shelljs"), QLatin1String("shelljs")},
        {QLatin1String("worker"), QLatin1String("worker")},
        {QLatin1String("wsh"), QLatin1String("wsh")},
        {QLatin1String("yui"), QLatin1String("yui")},
    };
    // Filled in the table's order, whatever the order of the profile's options. CoffeeScript gets
    // node unasked, as addLanguage does for JSHint.
    QJsonArray envs;
    for (const auto &[jshint, eslint] : environments) {
        if (jshintOptions.contains(jshint) ||
            (jshint == QLatin1String("node") && language.origin == ScriptOrigin::CoffeeScript))
            envs.append(eslint);
    }
    options.insert(QStringLiteral("envs"), envs);
    QJsonObject named;
    for (auto it = globals.cbegin(); it != globals.cend(); ++it)
        named.insert(it.key(), it.value());
    options.insert(QStringLiteral("globals"), named);
    options.insert(QStringLiteral("rules"), rulesFor(jshintOptions, language));
    return options;
}

// Walks up from the source's folder: for /p/a/x.js with root /p it looks in /p/a, then /p. The
// nearest folder wins, and within one folder .js comes before .mjs and .cjs.
std::optional<QString> projectEslintConfiguration(const QString &source, const QString &root)
{
    const QString top = QDir::cleanPath(root);
    QString folder = QFileInfo(source).absolutePath();
    for (;;) {
        for (const char *name : {"eslint.config.js", "eslint.config.mjs", "eslint.config.cjs"}) {
            const QString candidate = folder + QLatin1Char('/') + QLatin1String(name);
            if (QFileInfo(candidate).isFile())
                return candidate;
        }
        // Tested after the search, so the root itself is searched too. The added slash keeps /p2
        // from passing as inside /p. A folder outside the root must end the walk, which would
        // otherwise circle at "/" for ever.
        if (folder == top || !folder.startsWith(top + QLatin1Char('/')))
            return std::nullopt;
        folder = QFileInfo(folder).path();
    }
}

} // namespace mirevale::model
