#pragma once

#include <QString>
#include <QStringList>

namespace mirevale::model {
class LessProfile;
class SassProfile;
class StylusProfile;
} // namespace mirevale::model

namespace mirevale::processing {

// Arguments given to the node runtime for lessc: the script, then the options, then the source.
QStringList lessArguments(const model::LessProfile &profile, const QString &sourcePath);

// The Sass tool for a source: "scss" for .scss and .css files, "sass" otherwise.
QString sassProgram(const QString &sourcePath);
// withEncoding adds "-E utf-8" (left out only for a Ruby older than 1.9).
QStringList sassArguments(const model::SassProfile &profile, bool withEncoding,
                          const QString &sourcePath);

// Arguments given to the node runtime for stylus, which reads the source on standard input.
QStringList stylusArguments(const model::StylusProfile &profile);

} // namespace mirevale::processing
