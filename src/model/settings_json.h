#pragma once

#include "model/settings.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace mirevale::model {

// The fast way through the records, which make up nearly all of a big project's settings file:
// no document tree, no copy of the text. What it reads and writes is exactly what QJsonDocument
// reads and writes; where it could differ (a repeated key, a byte order mark, a lone surrogate,
// a number among the records, anything that is not strict JSON) it declines, and the caller
// goes the QJsonDocument way, which also words the errors.
namespace settingsjson {

struct Split {
    QJsonObject others;                  // every top-level member but "files"
    std::optional<QByteArrayView> files; // the text of the "files" object, braces included
    QList<qsizetype> cuts;               // offsets in it between records, to read it in pieces
};

// Checks the text but for the records and takes it apart; std::nullopt when it declines.
std::optional<Split> split(QByteArrayView bytes);

// Reads the records of the files object, its pieces side by side, and checks them; false
// when it declines. `settings` is only read from meanwhile.
bool readFiles(const Split &split, Settings *settings, FileMap &records);

// The records as the "files" member of a document indented by QJsonDocument, one level deep,
// without a comma or newline after it: the text of the pieces one after the other.
QByteArrayList files(const FileMap &files);

} // namespace settingsjson

} // namespace mirevale::model
