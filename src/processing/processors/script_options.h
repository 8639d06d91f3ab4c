#pragma once

#include "processing/severity.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace mirevale::processing {

// The UglifyJS arguments after the source path: every ticked top-level option of the
// catalogue (entries whose "opt" begins with "--"), each followed by its sub-options as
// "name=true|false" joined by ",". "--beautify" also gets the indentation.
QStringList uglifyOptionArguments(const QJsonArray &catalogue, const QStringList &ticked,
                                  int indentation);

// The JSHint configuration: each ticked option true, "indent" the project's indentation,
// "globals" the profile's globals.
QJsonObject jshintConfiguration(const QStringList &options, int indentation,
                                const QMap<QString, bool> &globals);

struct JshintIssue {
    QString message;
    Severity severity = SeverityError;
};

// The issues of a reporter's JSON array; std::nullopt when the output is not such an array.
std::optional<QList<JshintIssue>> parseJshintReport(const QByteArray &output);

} // namespace mirevale::processing
