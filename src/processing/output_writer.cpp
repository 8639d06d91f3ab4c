/*
 * Puts results into the project in three stages: the name is checked as text, then the place it
 * leads to is opened and checked, and the contents replace what is at that same place. An empty
 * optional means success, and a string is the message for the log. The overload that takes a
 * project root has no record to compare with and checks containment alone. OutputLock is separate:
 * writing does not take it, so whoever runs a pass holds it around the whole run.
 */
#include "processing/output_writer.h"

#include "model/contained_file.h"
#include "model/file_record.h"
#include "model/identifiers.h"
#include "model/output_place.h"
#include "model/settings.h"

#include <QDir>
#include <QHash>

#include <condition_variable>
#include <mutex>

namespace mirevale::processing {

namespace {

// A path is a key of held for as long as an OutputLock on it lives; waiters test for the key, not
// for its number. The mutex guards held.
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

// The second wording is for a name that leads elsewhere. "css/../a.css" cleans to "a.css", so a
// refusal of the place "a.css" still uses the short one.
QString refused(const QString &output, const QString &place, const QString &reason)
{
    if (QDir::cleanPath(output) == place)
        return QStringLiteral("%1 %2; nothing was written.").arg(output, reason);
    return QStringLiteral("%1 leads to %2, which %3; nothing was written.")
        .arg(output, place, reason);
}

// The checks of the place the walk reached: by its name after links, then by what is there.
std::optional<QString> placeProblem(const model::File &source, const QString &output,
                                    const model::ContainedFile &place)
{
    if (!place.isValid())
        return place.problem() + QStringLiteral("; nothing was written.");
    if (const std::optional<QString> reason =
            model::outputPlaceProblem(source, place.resolvedPath()))
        return refused(output, place.resolvedPath(), *reason);

    // Without an identity there is nothing to compare with the settings file or the sources, and
    // the check by name above has already passed.
    const std::optional<model::FileIdentity> identity = place.identity();
    if (!identity)
        return std::nullopt;
    const model::Settings &settings = *source.settings();
    const model::ProjectHandle &project = settings.project();
    if (model::fileIdentity(project.absolutePath(model::Settings::settingsFileName())) == identity)
        return refused(output, place.resolvedPath(),
                       QStringLiteral("is the project's settings file"));
    // A record that its settings do not list under its path is the output of an earlier step,
    // whose path and output path are the same. It has to be allowed to replace itself.
    const bool derived = settings.fileAtPath(source.path()).get() != &source;
    if (!derived && model::fileIdentity(source.absolutePath()) == identity)
        return refused(output, place.resolvedPath(), QStringLiteral("is the source file itself"));
    // With a single link no other name can share the inode, so the walk over all the project's
    // files is spared.
    if (place.linkCount() > 1) {
        // A hard link: the same file may be listed under another name.
        for (const model::FilePtr &record : settings.files()) {
            if (record.get() == &source || model::fileIdentity(record->absolutePath()) != identity)
                continue;
            if (const std::optional<QString> reason =
                    model::outputPlaceProblem(source, record->path()))
                return refused(output, record->path(), *reason);
        }
    }
    return std::nullopt;
}

// The checks that need no walk: the name as stored and as cleaned.
std::optional<QString> nameProblem(const model::File &source, const QString &output)
{
    if (output.contains(QChar(0)) || !model::isInsideProjectPath(output))
        return QStringLiteral("%1 lies outside the project; nothing was written.").arg(output);
    const QString cleaned = QDir::cleanPath(output);
    if (const std::optional<QString> reason = model::outputPlaceProblem(source, cleaned))
        return refused(output, cleaned, *reason);
    return std::nullopt;
}

// Compares text only. The added slash keeps "/p2/a.css" from counting as inside "/p", and the root
// itself gives nothing; "/p/css/a.css" gives "css/a.css".
std::optional<QString> relativeTo(const QString &root, const QString &target)
{
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (root.isEmpty() || !target.startsWith(prefix) || target.size() == prefix.size())
        return std::nullopt;
    return target.mid(prefix.size());
}

std::optional<QString> writeAt(const model::File &source, const QString &output,
                               const QByteArray &contents)
{
    if (const std::optional<QString> problem = nameProblem(source, output))
        return problem;
    // Checked on the place the walk holds, then written there: what the names led to before
    // the walk no longer matters.
    const model::ContainedFile place(source.settings()->project().path(), output, true);
    if (const std::optional<QString> problem = placeProblem(source, output, place))
        return problem;
    if (const std::optional<QString> problem = place.replace(contents))
        return *problem + QLatin1Char('.');
    return std::nullopt;
}

} // namespace

std::optional<QString> OutputWriter::write(const model::File &source, const QByteArray &contents)
{
    const std::optional<QString> &output = source.outputPath();
    // The settings are required here because writeAt() and placeProblem() dereference them without
    // asking.
    if (!output || output->isEmpty() || !source.settings())
        return QStringLiteral("%1 has no output path; nothing was written.").arg(source.path());
    return writeAt(source, *output, contents);
}

// For "css/main.css" this is "css/main.css.map". writeMap() tells a missing output path by the
// null string.
QString OutputWriter::mapPath(const model::File &source)
{
    const std::optional<QString> &output = source.outputPath();
    if (!output || output->isEmpty())
        return QString();
    return *output + QStringLiteral(".map");
}

std::optional<QString> OutputWriter::writeMap(const model::File &source, const QByteArray &contents)
{
    const QString map = mapPath(source);
    if (map.isNull() || !source.settings())
        return QStringLiteral("%1 has no output path; nothing was written.").arg(source.path());
    return writeAt(source, map, contents);
}

bool OutputWriter::liesInside(const QString &projectRoot, const QString &target)
{
    const std::optional<QString> relative = relativeTo(projectRoot, target);
    return relative && model::ContainedFile(projectRoot, *relative, false).isValid();
}

std::optional<QString> OutputWriter::write(const QString &projectRoot, const QString &target,
                                           const QByteArray &contents)
{
    if (target.isEmpty())
        return QStringLiteral("The file has no output path; nothing was written.");
    const std::optional<QString> relative = relativeTo(projectRoot, target);
    if (!relative)
        return QStringLiteral("%1 lies outside the project; nothing was written.").arg(target);
    const model::ContainedFile place(projectRoot, *relative, true);
    if (!place.isValid())
        return place.problem() + QStringLiteral("; nothing was written.");
    if (const std::optional<QString> problem = place.replace(contents))
        return *problem + QLatin1Char('.');
    return std::nullopt;
}

// The path is cleaned so that two spellings of one file share a key. The wait gives up the mutex
// while it sleeps, so other paths can still be taken and released. The lock is not recursive: a
// thread that asks again for a path it holds waits forever.
OutputLock::OutputLock(const QString &absolutePath)
    : m_path(QDir::cleanPath(absolutePath))
{
    LockTable &table = lockTable();
    std::unique_lock lock(table.mutex);
    table.released.wait(lock, [&] { return !table.held.contains(m_path); });
    table.held.insert(m_path, 1);
}

// Waiters for different paths share one condition variable, so all are woken: waking a single one
// could pick a thread whose path is still held and leave the right one asleep.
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
