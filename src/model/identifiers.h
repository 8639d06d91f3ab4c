#pragma once

#include <QString>
#include <QStringList>

namespace mirevale::model {

// Processor identifiers: keys of flows, profile maps and per-file profile choices.
namespace processor {
inline constexpr char Less[] = "less";
inline constexpr char Sass[] = "sass";
inline constexpr char Stylus[] = "stylus";
inline constexpr char Jshint[] = "jshint";
inline constexpr char Uglify[] = "uglify";
inline constexpr char Coffee[] = "coffee";
inline constexpr char Jinja[] = "jinja";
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
} // namespace filetype

// The seven processors that have profiles, in their fixed order: less, sass, stylus, jshint,
// uglify, coffee, jinja.
const QStringList &profileProcessors();
// The seven file types: css, less, sass, stylus, js, coffee, jinja.
const QStringList &fileTypes();

bool isStylesheetType(const QString &fileType); // css, less, sass, stylus
bool isScriptType(const QString &fileType);     // js, coffee
bool isTemplateType(const QString &fileType);   // jinja

// True for a path that names something strictly inside a project: relative, "/"-separated,
// non-empty, and not climbing out with "..". With requireClean, also free of ".", empty and
// ".." components (the form of a record's key).
bool isInsideProjectPath(const QString &relativePath, bool requireClean = false);

} // namespace mirevale::model
