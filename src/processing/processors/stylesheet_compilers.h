#pragma once

#include <QString>
#include <QStringList>

namespace mirevale::model {
class LessProfile;
class SassProfile;
class StylusProfile;
} // namespace mirevale::model

namespace mirevale::processing {

// Arguments given to the node runtime for lessc: the script, then the options, then the folders
// where imports are looked for after the source's own (the project root and its node_modules),
// then the source.
QStringList lessArguments(const model::LessProfile &profile, const QStringList &loadPaths,
                          const QString &sourcePath);

// The Sass tool for a source: "scss" for .scss and .css files, "sass" otherwise.
QString sassProgram(const QString &sourcePath);
// withEncoding adds "-E utf-8" (left out only for a Ruby older than 1.9); each load path
// becomes "--load-path=DIR", before the source.
QStringList sassArguments(const model::SassProfile &profile, bool withEncoding,
                          const QStringList &loadPaths, const QString &sourcePath);

// Arguments given to the node runtime for stylus, which reads the source on standard input.
QStringList stylusArguments(const model::StylusProfile &profile);

} // namespace mirevale::processing
