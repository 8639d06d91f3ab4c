#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace mirevale::model {

// What the language of a script to be linted asks of the linters.

// Where a linted script came from: its compiler writes code of its own (helpers, null tests)
// that the user never wrote and cannot change.
enum class ScriptOrigin { Source, CoffeeScript, TypeScript };

struct ScriptLanguage {
    // JSHint's esversion (3, 5, 6 … 11); std::nullopt: none given, JSHint's ES5.
    std::optional<int> esversion;
    bool module = false; // the script uses import or export
    ScriptOrigin origin = ScriptOrigin::Source;
    QString target; // TypeScript's esbuild target ("es2020"), for its output
};

// Whether the text has an import or export statement (comments and strings aside, as far as a
// line's start tells): such a file is an ES module.
bool usesModuleSyntax(const QString &text);

// The JSHint esversion of an esbuild target: es2015 is 6 … es2020 and later are 11.
int esversionOfTarget(const QString &target);

// Adds the language to a JSHint configuration: "esversion" (at least 6 for a module, and at
// least what the compiler of the script emits), "module", and for compiled scripts the
// allowances for the compiler's own code.
void addLanguage(QJsonObject &configuration, const ScriptLanguage &language);

// The ESLint adapter's --options for a JSHint profile's options and globals: the profile's
// checks as ESLint's rules, its environments as globals, the language version.
QJsonObject eslintOptions(const QStringList &jshintOptions, const QMap<QString, bool> &globals,
                          const ScriptLanguage &language);

// The project's own ESLint configuration for a source: eslint.config.js, .mjs or .cjs in the
// source's folder or the nearest folder above it, up to the project root (absolute paths);
// std::nullopt when there is none.
std::optional<QString> projectEslintConfiguration(const QString &source, const QString &root);

} // namespace mirevale::model
