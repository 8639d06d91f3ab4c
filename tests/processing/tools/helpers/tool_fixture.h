#pragma once

#include "processing/tools/tool_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

namespace mirevale::tools::test {

// A throw-away project folder that the tests fill with small sources.
class SourceFolder {
public:
    QString path() const { return m_dir.path(); }
    QString file(const QString &relative) const { return m_dir.filePath(relative); }

    QString write(const QString &relative, const QByteArray &contents) const
    {
        const QString target = file(relative);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly) || out.write(contents) != contents.size())
            qFatal("cannot write fixture %s", qPrintable(target));
        return target;
    }

private:
    QTemporaryDir m_dir;
};

inline QString text(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

// What a failed comparison should show: the whole run, both streams included.
inline QByteArray describe(const ToolResult &result)
{
    return "started=" + QByteArray::number(result.started) +
           " exit=" + QByteArray::number(result.exitCode) + " message=" + result.message.toUtf8() +
           "\n--- stdout\n" + result.standardOutput + "\n--- stderr\n" + result.standardError;
}

} // namespace mirevale::tools::test
