#pragma once

// Files as the tests lay them out and read them back.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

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

// Named folders and files in one temporary place, for tests that lay out several projects.
class TemporaryFolders {
public:
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // The folder, made when missing, canonical as the watch reports it.
    QString folder(const QString &name) const;
    // Writes the file (see writeFile) and gives its canonical path.
    QString file(const QString &name, const QByteArray &content = {}) const;

private:
    QTemporaryDir m_dir;
};

} // namespace mirevale::testing
