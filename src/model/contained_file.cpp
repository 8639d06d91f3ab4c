/*
 * Turns a path relative to a project folder into a folder descriptor and one final name, then
 * reads, lists or replaces the file through that pair. The constructor opens the root and hands
 * the components to walk(), which keeps a stack of folder descriptors and either settles on m_name
 * or records a problem through fail(). Later calls work from the top of that stack, not from the
 * path text. replace() holds a lock on its temporary file, and that lock tells the sweep in
 * another writer's replace() to leave the file alone.
 */
#include "model/contained_file.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirevale::model {

namespace {

// The 41st link in one walk is refused, which also ends a loop of links that point at each other.
constexpr int MaxLinks = 40;
constexpr int SuffixLength = 6;
const char TemporaryMarker[] = ".mirevale-tmp-";

// The one hook slot of the process, shared by setTemporaryCreatedHook() and replace(). Until it is
// set it holds an empty function, which replace() tests before calling.
std::function<void(const QString &)> &temporaryCreatedHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The part of an absolute link target below the root, or std::nullopt when it is not below.
std::optional<QByteArray> belowRoot(const QByteArray &target, const QList<QByteArray> &roots)
{
    for (const QByteArray &root : roots) {
        if (root.isEmpty())
            continue;
        if (target == root)
            return QByteArray();
        // The slash keeps a sibling out: with root "/home/p", "/home/p/src/a" gives "src/a", while
        // "/home/p2/a" does not match.
        const QByteArray prefix = root.endsWith('/') ? root : root + '/';
        if (target.startsWith(prefix))
            return target.mid(prefix.size());
    }
    return std::nullopt;
}

} // namespace

std::optional<FileIdentity> fileIdentity(const QString &absolutePath)
{
    struct stat info;
    if (::stat(QFile::encodeName(absolutePath).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

QString temporaryFilePrefix(const QString &name)
{
    return QLatin1Char('.') + name + QLatin1String(TemporaryMarker);
}

bool isTemporaryFileName(const QString &path)
{
    const QStringView name = QStringView(path).mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // The last marker counts, so a file whose own name holds the marker still works. In
    // ".a.mirevale-tmp-Ab12Cd" it stands at 2, and 22 - 2 - 14 leaves the 6 characters of the
    // suffix. Requiring more than 1 demands a name between the dot and the marker, and also
    // rejects the -1 of a missing marker.
    const qsizetype marker = name.lastIndexOf(QLatin1String(TemporaryMarker));
    return name.startsWith(QLatin1Char('.')) && marker > 1 &&
           name.size() - marker - qsizetype(sizeof(TemporaryMarker) - 1) == SuffixLength;
}

void ContainedFile::setTemporaryCreatedHook(std::function<void(const QString &)> hook)
{
    temporaryCreatedHook() = std::move(hook);
}

ContainedFile::ContainedFile(const QString &root, const QString &relativePath, bool createFolders)
{
    // System calls take C strings, which end at the first NUL, so the name opened would be shorter
    // than the one checked and shown.
    if (relativePath.contains(QChar(0))) {
        fail(QStringLiteral("The path holds a NUL character"));
        return;
    }
    if (relativePath.isEmpty() || relativePath.startsWith(QLatin1Char('/'))) {
        fail(QStringLiteral("%1 lies outside the project").arg(relativePath));
        return;
    }
    // O_PATH is enough to start openat() calls from, but such a descriptor cannot itself be read
    // or listed.
    m_rootFd = ::open(QFile::encodeName(root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_rootFd < 0) {
        fail(QStringLiteral("The project folder %1 cannot be opened (%2)")
                 .arg(root, systemError(errno)));
        return;
    }
    walk(root, relativePath.split(QLatin1Char('/')), createFolders);
}

ContainedFile::~ContainedFile()
{
    // The root descriptor is also the first entry of m_folderFds, so it is skipped here and closed
    // once below. When the constructor gave up early the list is empty.
    for (int fd : std::as_const(m_folderFds)) {
        if (fd >= 0 && fd != m_rootFd)
            ::close(fd);
    }
    if (m_rootFd >= 0)
        ::close(m_rootFd);
}

void ContainedFile::fail(const QString &problem)
{
    // A non-empty text is what makes isValid() false, so a problem must never be set to an empty
    // string.
    m_problem = problem;
}

// Works through a queue of components while m_folderFds and m_folderNames act as a stack of the
// folders entered. For "src/../docs/a.txt", src is opened and popped again, docs is opened, and
// a.txt becomes m_name, giving the resolved path "docs/a.txt".
void ContainedFile::walk(const QString &root, const QStringList &components, bool createFolders)
{
    // An absolute link may name the folder by the path it was given or by its real path.
    QList<QByteArray> roots{QFile::encodeName(root)};
    if (char *real = ::realpath(roots.first().constData(), nullptr)) {
        roots.append(QByteArray(real));
        std::free(real);
    }

    std::deque<QByteArray> pending;
    for (const QString &component : components)
        pending.push_back(QFile::encodeName(component));
    // The root has a descriptor but no name, so m_folderFds stays one entry longer than
    // m_folderNames.
    m_folderFds = {m_rootFd};
    m_folderNames.clear();
    int links = 0;
    int attempts = 0;
    const QString shown = components.join(QLatin1Char('/'));
    const QString outside = QStringLiteral("%1 lies outside the project").arg(shown);

    // Call it only with more than one descriptor on the stack: popping the root would close
    // m_rootFd and leave no name to remove.
    auto popFolder = [this] {
        if (m_folderFds.constLast() >= 0)
            ::close(m_folderFds.constLast());
        m_folderFds.removeLast();
        m_folderNames.removeLast();
    };

    while (!pending.empty()) {
        const QByteArray component = pending.front();
        pending.pop_front();
        // Empty components come from doubled or trailing slashes, and from a link that leads to
        // the root itself.
        if (component.isEmpty() || component == ".")
            continue;
        if (component == "..") {
            if (m_folderFds.size() == 1)
                return fail(outside);
            popFolder();
            continue;
        }
        // Parts of link targets pass through the same queue, so a link leading into one of these
        // folders is refused here too.
        if (component == ".git" || component == ".svn") {
            return fail(QStringLiteral("%1 lies inside the project's %2 folder")
                            .arg(shown, QString::fromLatin1(component)));
        }
        const bool last = pending.empty();
        const int parent = m_folderFds.constLast();
        if (parent < 0) {
            // Below a folder that does not exist: nothing there can be a link.
            if (last) {
                m_name = component;
                break;
            }
            m_folderFds.append(-1);
            m_folderNames.append(QFile::decodeName(component));
            continue;
        }

        // With O_PATH and O_NOFOLLOW a link is opened as itself, so the fstat() below sees the
        // link and not what it leads to.
        const int fd = ::openat(parent, component.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT)
                return fail(
                    QStringLiteral("%1 cannot be reached (%2)").arg(shown, systemError(errno)));
            // A missing last component is no failure: the object stays valid, identity() and
            // read() find nothing, and replace() can create the file.
            if (last) {
                m_name = component;
                break;
            }
            if (createFolders) {
                // EEXIST means that someone else made it in the meantime. Either way the name goes
                // back to the front of the queue and is opened like any other, so a link put there
                // instead is still checked.
                if (::mkdirat(parent, component.constData(), 0777) != 0 && errno != EEXIST)
                    return fail(QStringLiteral("Cannot create the folder %1 (%2)")
                                    .arg(QFile::decodeName(component), systemError(errno)));
                if (++attempts > 16)
                    return fail(QStringLiteral("%1 keeps changing").arg(shown));
                pending.push_front(component);
                continue;
            }
            // Without createFolders, "new/sub/a.txt" leaves -1 for new and for sub, yet the
            // resolved path is complete.
            m_folderFds.append(-1);
            m_folderNames.append(QFile::decodeName(component));
            continue;
        }

        struct stat info;
        if (::fstat(fd, &info) != 0) {
            // Saved first, because close() may change errno.
            const int error = errno;
            ::close(fd);
            return fail(QStringLiteral("%1 cannot be reached (%2)").arg(shown, systemError(error)));
        }
        if (S_ISLNK(info.st_mode)) {
            // Read from the link that was opened, so that it cannot change in between.
            char target[PATH_MAX];
            const ssize_t length = ::readlinkat(fd, "", target, sizeof target);
            const int error = errno;
            ::close(fd);
            if (length < 0)
                return fail(
                    QStringLiteral("%1 cannot be reached (%2)").arg(shown, systemError(error)));
            if (++links > MaxLinks)
                return fail(QStringLiteral("%1 goes through too many links").arg(shown));
            m_throughLink = true;
            // readlinkat() adds no terminating NUL, so the length has to be passed along.
            QByteArray text(target, length);
            if (text.startsWith('/')) {
                const std::optional<QByteArray> below = belowRoot(text, roots);
                if (!below)
                    return fail(outside);
                // An absolute target starts again from the root. A relative one goes on from the
                // folder that holds the link, which is already on top of the stack.
                while (m_folderFds.size() > 1)
                    popFolder();
                text = *below;
            }
            const QList<QByteArray> parts = text.split('/');
            // Pushed back to front so that the first part ends up first: a link to "v2/lib" with
            // "x.c" still waiting gives v2, lib, x.c.
            for (auto part = parts.crbegin(); part != parts.crend(); ++part)
                pending.push_front(*part);
            continue;
        }
        if (last) {
            if (S_ISDIR(info.st_mode)) {
                // The descriptor stays on the stack so that folderEntries() can list this folder,
                // although the object is not valid as a file.
                m_folderFds.append(fd);
                m_folderNames.append(QFile::decodeName(component));
                m_folder = true;
                m_resolvedPath = m_folderNames.join(QLatin1Char('/'));
                return fail(QStringLiteral("%1 is a folder").arg(shown));
            }
            ::close(fd);
            m_name = component;
            break;
        }
        if (!S_ISDIR(info.st_mode)) {
            ::close(fd);
            return fail(QStringLiteral("%1 is not a folder").arg(QFile::decodeName(component)));
        }
        m_folderFds.append(fd);
        m_folderNames.append(QFile::decodeName(component));
    }

    // No name is left when the path ends in a slash, "." or "..", or when a link leads to the
    // root. It counts as a folder only if the last one walked exists.
    if (m_name.isEmpty()) {
        m_folder = m_folderFds.constLast() >= 0;
        m_resolvedPath = m_folderNames.join(QLatin1Char('/'));
        return fail(QStringLiteral("%1 names a folder, not a file").arg(shown));
    }
    QStringList resolved = m_folderNames;
    resolved.append(QFile::decodeName(m_name));
    m_resolvedPath = resolved.join(QLatin1Char('/'));
}

std::optional<FileIdentity> ContainedFile::identity() const
{
    // isValid() has to come first: after an early failure m_folderFds is empty, and constLast()
    // needs an element. The lookup is made anew on each call, so the answer can change during the
    // object's life.
    if (!isValid() || m_folderFds.constLast() < 0)
        return std::nullopt;
    struct stat info;
    if (::fstatat(m_folderFds.constLast(), m_name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

unsigned ContainedFile::linkCount() const
{
    if (!isValid() || m_folderFds.constLast() < 0)
        return 0;
    struct stat info;
    if (::fstatat(m_folderFds.constLast(), m_name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    return unsigned(info.st_nlink);
}

std::optional<QByteArray> ContainedFile::read(QString *problem) const
{
    auto failed = [&](int error) -> std::optional<QByteArray> {
        if (problem)
            *problem = systemError(error);
        return std::nullopt;
    };
    if (!isValid()) {
        if (problem)
            *problem = m_problem;
        return std::nullopt;
    }
    if (m_folderFds.constLast() < 0)
        return failed(ENOENT);
    const int fd =
        ::openat(m_folderFds.constLast(), m_name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return failed(errno);
    // Read in place, in one piece when the size holds: settings files run to megabytes.
    struct stat status {};
    const qsizetype expected =
        ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? qsizetype(status.st_size) : 0;
    // The extra byte lets the loop see the end of the file without growing: for 100 bytes the
    // first read fills 100 of 101, and the second returns 0. When the size is unknown or the file
    // has grown, the buffer is enlarged below.
    QByteArray contents(expected + 1, Qt::Uninitialized);
    qsizetype size = 0;
    for (;;) {
        if (size == contents.size())
            contents.resize(size * 2 + 65536);
        const ssize_t count = ::read(fd, contents.data() + size, size_t(contents.size() - size));
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return failed(error);
        }
        size += count;
    }
    ::close(fd);
    contents.truncate(size);
    return contents;
}

int ContainedFile::openForReading() const
{
    if (!isValid() || m_folderFds.constLast() < 0) {
        // Set by hand since no system call has failed here, so that the caller can rely on errno
        // in every -1 case.
        errno = ENOENT;
        return -1;
    }
    return ::openat(m_folderFds.constLast(), m_name.constData(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

QStringList ContainedFile::folderEntries() const
{
    QStringList entries;
    if (!m_folder)
        return entries;
    const int folder = m_folderFds.constLast();
    // The walked descriptor was opened with O_PATH and cannot be listed, so the same folder is
    // opened again through it.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return entries;
    // On success the stream owns the descriptor and closedir() closes it; only after a failure is
    // it closed by hand.
    DIR *dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return entries;
    }
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat info;
        // Links are followed here, and a link that leads nowhere is listed as a file.
        const bool isFolder =
            ::fstatat(folder, entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        entries.append(QFile::decodeName(entry->d_name) +
                       (isFolder ? QStringLiteral("/") : QString()));
    }
    ::closedir(dir);
    return entries;
}

// Needs an existing folder on top of the stack; replace() checks that before calling.
void ContainedFile::removeStaleTemporaries() const
{
    const int folder = m_folderFds.constLast();
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR *dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    const QByteArray prefix = '.' + m_name + TemporaryMarker;
    while (const dirent *entry = ::readdir(dir)) {
        const qsizetype length = qsizetype(std::strlen(entry->d_name));
        // The exact length keeps other names out: for "a.txt" the prefix has 20 bytes, so only
        // names of 26 bytes qualify.
        if (length != prefix.size() + SuffixLength ||
            std::strncmp(entry->d_name, prefix.constData(), size_t(prefix.size())) != 0)
            continue;
        // A writer holds a lock on its temporary file until it is renamed: one that can be
        // locked was left by a writer that died.
        const int fd =
            ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // LOCK_NB makes a file in use fail at once instead of waiting for its writer.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(folder, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

std::optional<QString> ContainedFile::replace(const QByteArrayList &contents) const
{
    if (!isValid())
        return m_problem;
    const int folder = m_folderFds.constLast();
    if (folder < 0)
        return QStringLiteral("The folder of %1 does not exist").arg(m_resolvedPath);
    removeStaleTemporaries();

    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray temporary;
    int fd = -1;
    // Goes round again after a name clash, up to 100 times, and whenever the new file was removed
    // before it was locked; resetting fd to -1 causes the latter.
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = '.' + m_name + TemporaryMarker;
        for (int i = 0; i < SuffixLength; ++i)
            temporary += alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))];
        fd = ::openat(folder, temporary.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST && attempt < 100)
                continue;
            return QStringLiteral("Cannot write %1 (%2)").arg(m_resolvedPath, systemError(errno));
        }
        ::flock(fd, LOCK_EX);
        struct stat info;
        if (::fstat(fd, &info) == 0 && info.st_nlink == 0) {
            // Taken for a stale one before the lock was held: make another.
            ::close(fd);
            fd = -1;
        }
    }
    // The error is passed in as a value because unlinkat() and close() may overwrite errno.
    auto abandon = [&](int error) {
        ::unlinkat(folder, temporary.constData(), 0);
        ::close(fd);
        return QStringLiteral("Cannot write %1 (%2)").arg(m_resolvedPath, systemError(error));
    };

    if (const auto &hook = temporaryCreatedHook()) {
        QStringList path = m_folderNames;
        path.append(QFile::decodeName(temporary));
        hook(path.join(QLatin1Char('/')));
    }

    struct stat replaced;
    // Done before the rename, so the file never appears under its final name with another mode. A
    // new file keeps 0666 less the umask.
    if (::fstatat(folder, m_name.constData(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(replaced.st_mode))
        ::fchmod(fd, replaced.st_mode & 07777);

    for (const QByteArray &piece : contents) {
        const char *data = piece.constData();
        qsizetype left = piece.size();
        while (left > 0) {
            // write() may take fewer bytes than asked, so the loop moves on by the count it
            // returns.
            const ssize_t count = ::write(fd, data, size_t(left));
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                return abandon(errno);
            }
            data += count;
            left -= count;
        }
    }
    // Renamed while still locked, so that no one takes it for a stale one meanwhile.
    if (::renameat(folder, temporary.constData(), folder, m_name.constData()) != 0)
        return abandon(errno);
    if (::close(fd) != 0)
        return QStringLiteral("Cannot write %1 (%2)").arg(m_resolvedPath, systemError(errno));
    return std::nullopt;
}

} // namespace mirevale::model
