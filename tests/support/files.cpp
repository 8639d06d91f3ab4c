/*
 * Puts files on disk for the tests and reads them back. The executable and TemporaryFolders
 * variants build on writeFile, while copyTree makes its own copies. A failed write or copy is
 * reported to QTest as a failure of the running test; a failed read just gives empty bytes.
 */
#include "support/files.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace mirevale::testing {

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size()) {
        QTest::qFail(qPrintable(QStringLiteral("cannot write ") + path), __FILE__, __LINE__);
        return false;
    }
    return true;
}

bool writeExecutable(const QString &path, const QByteArray &content)
{
    return writeFile(path, content) &&
           QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void copyTree(const QString &from, const QString &to, const QString &skip, QDir::Filters filters)
{
    QDirIterator it(from, filters | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // Cuts the prefix and its slash: with `from` as /a/b, /a/b/c/d.js becomes c/d.js. `from`
        // must not end in a slash, or one character too many is lost.
        const QString relative = source.mid(from.size() + 1);
        // A plain string prefix, not a folder name: "node" also leaves out nodes.txt.
        if (!skip.isEmpty() && relative.startsWith(skip))
            continue;
        const QString target = to + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy does not overwrite, so a target that already exists fails the test.
        if (!QFile::copy(source, target)) {
            QTest::qFail(qPrintable(QStringLiteral("cannot copy ") + source), __FILE__, __LINE__);
            return;
        }
        QFile::setPermissions(target, QFileInfo(source).permissions());
    }
}

QString TemporaryFolders::folder(const QString &name) const
{
    const QString path = filePath(name);
    QDir().mkpath(path);
    // canonicalFilePath is empty for a missing path, so the folder has to be made first.
    return QFileInfo(path).canonicalFilePath();
}

QString TemporaryFolders::file(const QString &name, const QByteArray &content) const
{
    const QString path = filePath(name);
    writeFile(path, content);
    return QFileInfo(path).canonicalFilePath();
}

} // namespace mirevale::testing
