#pragma once

// Files as the tests lay them out and read them back.

#include <QByteArray>
#include <QDir>
#include <QString>

namespace mirevale::testing {

// Writes (or replaces) a file, creating its folders; a failure fails the running test.
bool writeFile(const QString &path, const QByteArray &content = {});
// Like writeFile, and the owner may run it.
bool writeExecutable(const QString &path, const QByteArray &content);
// The file's bytes; empty when it cannot be read.
QByteArray readFile(const QString &path);
// Copies the files below `from` to the same places below `to`, with their permissions,
// leaving out those whose relative path starts with `skip`.
void copyTree(const QString &from, const QString &to, const QString &skip = {},
              QDir::Filters filters = QDir::Files);

} // namespace mirevale::testing
