/*
 * Converts between absolute paths and paths relative to a project's root by comparing strings,
 * without looking at the disk. Project decodes its root from the bookmark on first use and builds
 * a temporary ProjectPaths for each conversion.
 */
#include "model/project.h"

#include <QDir>
#include <QFileInfo>

namespace mirevale::model {

std::optional<QString> ProjectPaths::relativePath(const QString &absolutePath) const
{
    if (m_root.isEmpty())
        return std::nullopt;
    if (absolutePath == m_root)
        return QString(QLatin1String(""));
    // The root "/" already ends in the separator that the general test below expects after it:
    // "/etc/hosts" has 'e' at index 1 and would be refused.
    if (m_root == QLatin1String("/"))
        return absolutePath.startsWith(QLatin1Char('/')) ? std::optional(absolutePath.mid(1))
                                                         : std::nullopt;
    if (absolutePath.size() > m_root.size() && absolutePath.startsWith(m_root) &&
        absolutePath.at(m_root.size()) == QLatin1Char('/'))
        return absolutePath.mid(m_root.size() + 1);
    return std::nullopt;
}

QString ProjectPaths::absolutePath(const QString &relativePath) const
{
    if (relativePath.isEmpty())
        return m_root;
    if (m_root.endsWith(QLatin1Char('/')))
        return m_root + relativePath;
    return m_root + QLatin1Char('/') + relativePath;
}

ProjectHandle ProjectHandle::forFolder(const QString &path)
{
    const QFileInfo info(path);
    QString canonical = info.canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist. Cleaning also drops a trailing
    // slash, after which fileName() would be empty.
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(info.absoluteFilePath());
    return ProjectHandle(QString(), QFileInfo(canonical).fileName(), canonical);
}

std::optional<QString> Project::url()
{
    if (!m_url && !m_bookmark.isEmpty())
        m_url = QString::fromUtf8(m_bookmark);
    return m_url;
}

QString Project::path()
{
    return url().value_or(QString());
}

std::optional<QString> Project::relativePath(const QString &absolutePath)
{
    return ProjectPaths(path()).relativePath(absolutePath);
}

QString Project::absolutePath(const QString &relativePath)
{
    return ProjectPaths(path()).absolutePath(relativePath);
}

ProjectHandle Project::handle()
{
    return ProjectHandle(m_uuid, m_name, path());
}

} // namespace mirevale::model
