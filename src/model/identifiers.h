#pragma once

#include <QString>
#include <QStringList>

namespace mirevale::model {

// Processor identifiers: keys of flows, profile maps and per-file profile choices. Every
// processor is described in processor_registry.h.
namespace processor {
inline constexpr char Less[] = "less";
inline constexpr char Sass[] = "sass";
inline constexpr char Stylus[] = "stylus";
inline constexpr char Jshint[] = "jshint";
inline constexpr char Uglify[] = "uglify";
inline constexpr char Coffee[] = "coffee";
inline constexpr char Jinja[] = "jinja";
inline constexpr char Typescript[] = "typescript";
inline constexpr char Postcss[] = "postcss";
// The second choices of the lint and minify steps, run with those steps' profiles.
inline constexpr char Eslint[] = "eslint";
inline constexpr char Terser[] = "terser";
// Concatenation of imported scripts; needs no profile.
inline constexpr char Imports[] = "imports";
} // namespace processor

// File types derived from a path's extension.
namespace filetype {
inline constexpr char Css[] = "css";
inline constexpr char Less[] = "less";
inline constexpr char Sass[] = "sass";
inline constexpr char Stylus[] = "stylus";
inline constexpr char Js[] = "js";
inline constexpr char Coffee[] = "coffee";
inline constexpr char Jinja[] = "jinja";
inline constexpr char Ts[] = "ts";
} // namespace filetype

// The processors that have profiles, in the registry's order (processor_registry.h).
const QStringList &profileProcessors();
// The file types, in the registry's order.
const QStringList &fileTypes();

// By the file kind's category.
bool isStylesheetType(const QString &fileType);
bool isScriptType(const QString &fileType);
bool isTemplateType(const QString &fileType);

// True for a path that names something strictly inside a project: relative, "/"-separated,
// non-empty, and not climbing out with "..". With requireClean, also free of ".", empty and
// ".." components (the form of a record's key).
bool isInsideProjectPath(const QString &relativePath, bool requireClean = false);

} // namespace mirevale::model
