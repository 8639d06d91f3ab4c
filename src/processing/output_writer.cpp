#include "processing/output_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <condition_variable>
#include <mutex>

namespace mirevale::processing {

namespace {

// The location the system would write to: the longest existing ancestor resolved through
// its links, then the missing components as written. Null when it cannot be known: a loop
// of links, or "." and ".." below a folder that does not exist yet.
QString resolvedPath(const QString &path, int links = 0)
{
    QString current = QFileInfo(path).absoluteFilePath();
    QStringList missing;
    for (;;) {
        const QFileInfo info(current);
        if (info.isSymLink() && !info.exists()) {
            // A link to a file yet to be made: the write lands where it points.
            if (links >= 16)
                return QString();
            QString target = info.symLinkTarget();
            if (!missing.isEmpty())
                target += QLatin1Char('/') + missing.join(QLatin1Char('/'));
            return resolvedPath(target, links + 1);
        }
        if (info.exists()) {
            const QString canonical = info.canonicalFilePath();
            if (canonical.isEmpty())
                return QString();
            if (missing.isEmpty())
                return canonical;
            return (canonical == QLatin1String("/") ? QString() : canonical) + QLatin1Char('/') +
                   missing.join(QLatin1Char('/'));
        }
        const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return QString();
        const QString name = current.mid(slash + 1);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            return QString();
        if (!name.isEmpty())
            missing.prepend(name);
        current = current.left(slash);
    }
}

bool isStrictlyInside(const QString &root, const QString &resolved)
{
    if (root.isEmpty() || resolved.isEmpty())
        return false;
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return resolved.startsWith(prefix) && resolved.size() > prefix.size();
}

struct LockTable {
    std::mutex mutex;
    std::condition_variable released;
    QHash<QString, int> held;
};

LockTable &lockTable()
{
    static LockTable table;
    return table;
}

} // namespace

bool OutputWriter::liesInside(const QString &projectRoot, const QString &target)
{
    return isStrictlyInside(QFileInfo(projectRoot).canonicalFilePath(), resolvedPath(target));
}

std::optional<QString> OutputWriter::write(const QString &projectRoot, const QString &target,
                                           const QByteArray &contents)
{
    if (target.isEmpty())
        return QStringLiteral("The file has no output path; nothing was written.");
    const QString resolved = resolvedPath(target);
    if (!isStrictlyInside(QFileInfo(projectRoot).canonicalFilePath(), resolved))
        return QStringLiteral("The output %1 lies outside the project; nothing was written.")
            .arg(target);
    const QString folder = QFileInfo(resolved).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("Cannot create the folder %1.").arg(folder);

    // Written where the link pointed, inside the project, so that a link stays a link.
    QSaveFile file(resolved);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot write %1: %2").arg(target, file.errorString());
    if (file.write(contents) != contents.size() || !file.commit())
        return QStringLiteral("Cannot write %1: %2").arg(target, file.errorString());
    return std::nullopt;
}

OutputLock::OutputLock(const QString &absolutePath)
    : m_path(QDir::cleanPath(absolutePath))
{
    LockTable &table = lockTable();
    std::unique_lock lock(table.mutex);
    table.released.wait(lock, [&] { return !table.held.contains(m_path); });
    table.held.insert(m_path, 1);
}

OutputLock::~OutputLock()
{
    LockTable &table = lockTable();
    {
        std::lock_guard lock(table.mutex);
        table.held.remove(m_path);
    }
    table.released.notify_all();
}

} // namespace mirevale::processing
