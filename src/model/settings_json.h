#pragma once

#include "model/settings.h"

#include <QByteArray>
#include <QByteArrayView>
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
    QByteArray others;                   // every top-level member but "files", as one object
    std::optional<QByteArrayView> files; // the text of the "files" object, braces included
};

// Checks the whole text and takes it apart; std::nullopt when it declines.
std::optional<Split> split(QByteArrayView bytes);

// Calls `entry` for each member of the files object that split() returned, with the member's
// key and its entry (nullptr when the value is not an object). Stops and returns false when
// `entry` does.
bool readFiles(QByteArrayView files,
               const std::function<bool(QString &&path, const FileEntry *entry)> &entry);

// Appends the records as the "files" member of a document indented by QJsonDocument, one
// level deep, without the trailing comma and newline.
void appendFiles(QByteArray &out, const FileMap &files);

} // namespace settingsjson

} // namespace mirevale::model
