#include "processing/tools/temporary_run_file.h"

#include <QDir>
#include <QTemporaryFile>

namespace mirevale::tools {

TemporaryRunFile::TemporaryRunFile(const QString &prefix, const QString &suffix)
{
    // QDir::tempPath() is empty when TMPDIR names a missing folder; the name would then land
    // in the root folder.
    const QString folder = QDir::tempPath();
    if (folder.isEmpty())
        m_error = QStringLiteral("The temporary folder %1 does not exist.")
                      .arg(qEnvironmentVariable("TMPDIR"));
    else
        m_file = std::make_unique<QTemporaryFile>(folder + QLatin1Char('/') + prefix +
                                                  QStringLiteral("XXXXXX") + suffix);
}

TemporaryRunFile::~TemporaryRunFile() = default;

bool TemporaryRunFile::write(const QByteArray &contents)
{
    if (!m_file)
        return false;
    // QTemporaryFile creates with O_EXCL and mode 0600, so no other run or user can have
    // placed or swapped a file under this name.
    if (!m_file->open()) {
        m_error = m_file->errorString();
        return false;
    }
    // Asking for the name gives the file its name on disk; on Linux it may start unnamed
    // (O_TMPFILE) and would vanish on close.
    m_path = m_file->fileName();
    if (m_file->write(contents) != contents.size() || !m_file->flush()) {
        m_error = m_file->errorString();
        m_file->remove();
        m_path.clear();
        return false;
    }
    m_file->close();
    m_error.clear();
    return true;
}

QString TemporaryRunFile::path() const
{
    return m_path;
}

QString TemporaryRunFile::errorString() const
{
    return m_error;
}

} // namespace mirevale::tools
