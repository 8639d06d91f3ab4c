/*
 * Brings the table of file records in line with the project folder on disk, and lists the records
 * that match a filter. A depth-first walk gathers the project files; refreshFiles then drops
 * records whose file is gone, makes records for new paths, recomputes the outputs and installs the
 * table. Imports are read only after that, since they are checked against the installed records.
 * Files whose path is not UTF-8 get no record and are kept apart as a sorted list of escaped
 * names.
 */
#include "model/settings.h"

#include "model/contained_file.h"
#include "model/processor_registry.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace mirevale::model {

namespace {

// Walks a project folder with readdir and its d_type, so that no entry costs a stat unless
// the file system leaves the type unknown or the entry is a link. Paths stay bytes until a
// file is found, so that a name that is not UTF-8 is known as such.
class FolderWalk {
public:
    QStringList found;             // project-relative paths of project files
    QStringList undecodable;       // project files whose path is not UTF-8, shown escaped
    QStringList unreadableFolders; // project-relative; "" for the root

    // Depth first: a subfolder is walked while its parent's DIR is still open, so open descriptors
    // grow with the nesting depth. A folder that fails to open is noted rather than taken as
    // empty, because refreshFiles would otherwise drop the records below it.
    void walk(const QByteArray &absolute, const QByteArray &relative)
    {
        DIR *dir = ::opendir(absolute.constData());
        if (!dir) {
            unreadableFolders.append(QFile::decodeName(relative));
            return;
        }
        while (const dirent *entry = ::readdir(dir)) {
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            const QByteArray childAbsolute = absolute + '/' + name;
            // When the type is unknown it is looked up without following links, so that a link to
            // a folder shows as DT_LNK and is passed over; followed, it would look like DT_DIR,
            // and a link to a parent folder could make the walk loop.
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN)
                type = typeOf(childAbsolute, false);
            // A link to a file counts as a file; a link to a folder is not entered.
            if (type == DT_LNK && typeOf(childAbsolute, true) == DT_REG)
                type = DT_REG;

            const QByteArray childRelative =
                relative.isEmpty() ? QByteArray(name) : relative + '/' + name;
            if (type == DT_DIR) {
                // Holds at every depth, so the data of a nested checkout is skipped too; other
                // folders whose name begins with a dot are entered.
                if (std::strcmp(name, ".git") == 0 || std::strcmp(name, ".svn") == 0)
                    continue;
                walk(childAbsolute, childRelative);
            } else if (type == DT_REG) {
                addFile(childRelative);
            }
        }
        ::closedir(dir);
    }

private:
    void addFile(const QByteArray &relative)
    {
        // hasError() means something only once the conversion to QString has run. The type test
        // can come before it because bad bytes decode to replacement characters and leave an ASCII
        // extension readable, so only files of a known type are reported as undecodable.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString path = decoder(relative);
        if (!File::fileTypeForPath(path) || isTemporaryFileName(path))
            return;
        if (decoder.hasError())
            undecodable.append(escapedName(relative));
        else
            found.append(path);
    }

    // The valid UTF-8 of bytes as text, every other byte as \xNN.
    static QString escapedName(const QByteArray &bytes)
    {
        QString shown;
        for (qsizetype i = 0; i < bytes.size();) {
            const auto lead = static_cast<unsigned char>(bytes.at(i));
            // The lead byte gives the sequence length, 0 for a byte that cannot start one. For the
            // bytes "caf", E9, ".css", the lead E9 asks for three bytes, but E9 with ".c" does not
            // decode, so only E9 is escaped and the scan goes on at ".", giving "caf\xE9.css".
            const qsizetype length = lead < 0x80                    ? 1
                                     : lead >= 0xC2 && lead <= 0xDF ? 2
                                     : lead >= 0xE0 && lead <= 0xEF ? 3
                                     : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                    : 0;
            if (length > 0 && i + length <= bytes.size()) {
                QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                const QString part = decoder(bytes.mid(i, length));
                if (!decoder.hasError()) {
                    shown += part;
                    i += length;
                    continue;
                }
            }
            shown += QString::asprintf("\\x%02X", lead);
            ++i;
        }
        return shown;
    }

    // With follow the answer is about a link's target. A failed call, as for a dangling link or an
    // entry that has just vanished, and kinds such as sockets give DT_UNKNOWN, which walk() passes
    // over.
    static unsigned char typeOf(const QByteArray &path, bool follow)
    {
        struct stat info;
        if ((follow ? ::stat(path.constData(), &info) : ::lstat(path.constData(), &info)) != 0)
            return DT_UNKNOWN;
        if (S_ISDIR(info.st_mode))
            return DT_DIR;
        if (S_ISREG(info.st_mode))
            return DT_REG;
        if (S_ISLNK(info.st_mode))
            return DT_LNK;
        return DT_UNKNOWN;
    }
};

bool isBelow(const QString &path, const QStringList &folders)
{
    // An empty folder stands for the root, so every path is below it. The "/" test keeps "css"
    // from matching "css2/a.less".
    for (const QString &folder : folders) {
        if (folder.isEmpty() || (path.startsWith(folder) && path.size() > folder.size() &&
                                 path.at(folder.size()) == QLatin1Char('/')))
            return true;
    }
    return false;
}

QString directoryOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString(QLatin1String("")) : path.left(slash);
}

} // namespace

void Settings::refreshFiles()
{
    FolderWalk walk;
    walk.walk(QFile::encodeName(m_project.path()), QByteArray());
    const QSet<QString> found(walk.found.cbegin(), walk.found.cend());
    m_undecodableFiles = walk.undecodable;
    std::sort(m_undecodableFiles.begin(), m_undecodableFiles.end());

    // The copy shares its record objects with m_files, so a file that is still there keeps its
    // record and the choices stored in it.
    FileMap table = m_files;
    for (auto it = table.begin(); it != table.end();) {
        // Records below a folder that could not be read are kept: their files may still exist.
        if (!found.contains(it.key()) && !isBelow(it.key(), walk.unreadableFolders))
            it = table.erase(it);
        else
            ++it;
    }
    for (const QString &path : std::as_const(walk.found)) {
        if (!table.contains(path))
            table.insert(path, std::make_shared<File>(path, this));
    }
    for (const FilePtr &record : std::as_const(table))
        record->setOutputPath(record->computeOutputPath());
    setFiles(table);

    for (const FilePtr &record : std::as_const(m_files)) {
        record->readImports();
        QStringList imports = record->imports();
        bool found = false;
        for (QString &import : imports) {
            // Only a name without a record is searched for, so a project file at the exact path
            // wins over the load paths.
            if (m_files.contains(import))
                continue;
            if (const std::optional<QString> place = record->joinedImportThroughLoadPaths(import)) {
                import = *place;
                found = true;
            }
        }
        if (found)
            record->setImports(imports);
        // Runs after the replacement above, so a place found through the load paths stays only if
        // it has a record. A record's import of itself goes as well.
        const auto dropped = std::remove_if(imports.begin(), imports.end(), [&](const QString &p) {
            return p == record->path() || !m_files.contains(p);
        });
        if (dropped != imports.end()) {
            imports.erase(dropped, imports.end());
            record->setImports(imports);
        }
    }
}

QList<FilePtr> Settings::filesContainingSearchInDirectory(const FileListFilter &filter) const
{
    static const QStringList stylesheetExtensions = extensionsOfCategory(FileCategory::Stylesheets);
    static const QStringList scriptExtensions = extensionsOfCategory(FileCategory::Scripts);
    static const QStringList templateExtensions = extensionsOfCategory(FileCategory::Templates);

    // The trailing "/" keeps the folder "css" from taking in "css2/a.less". The prefix is not used
    // for an empty pathFilter, which with showSubdirs means the whole project.
    const QString folderPrefix = filter.pathFilter + QLatin1Char('/');
    QList<FilePtr> result;
    // files() is a map ordered by path, which is the plain character order.
    for (const FilePtr &record : m_files) {
        const QString &path = record->path();
        if (filter.showSubdirs) {
            if (!filter.pathFilter.isEmpty() && !path.startsWith(folderPrefix, Qt::CaseInsensitive))
                continue;
        } else if (directoryOf(path) != filter.pathFilter) {
            continue;
        }
        if (!filter.searchFilter.isEmpty() && !path.contains(filter.searchFilter))
            continue;
        if (filter.fileCategory != FileCategory::All) {
            // The dot is looked for in the name alone, so one in a folder name does not count:
            // "v1.2/a.min.CSS" gives "css".
            const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
            const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
            const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
            const QStringList *allowed =
                filter.fileCategory == FileCategory::Stylesheets ? &stylesheetExtensions
                : filter.fileCategory == FileCategory::Scripts   ? &scriptExtensions
                                                                 : &templateExtensions;
            if (!allowed->contains(extension))
                continue;
        }
        // Tested last because isIgnored() is computed on each request, while the tests above need
        // only the path.
        if (filter.hideIgnored && record->isIgnored())
            continue;
        result.append(record);
    }
    return result;
}

} // namespace mirevale::model
