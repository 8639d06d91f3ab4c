#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <sys/types.h>

namespace mirevale::model {

// Device and inode: the same file whatever the path that reaches it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// The identity of the file at an absolute path, links followed; std::nullopt when none.
std::optional<FileIdentity> fileIdentity(const QString &absolutePath);

// The temporary files written beside a file before it is renamed into place are named
// ".NAME.mirevale-tmp-XXXXXX", so that scans, watch batches and the next write know them.
QString temporaryFilePrefix(const QString &name);
// Whether the last component of path is such a temporary file.
bool isTemporaryFileName(const QString &path);

// A file below a project folder, reached from the folder's descriptor one component at a
// time (openat with O_NOFOLLOW), so that no path is ever resolved twice: whatever happens to
// the tree meanwhile, nothing is read or written outside the folder. Symbolic links are read
// and followed by the walk itself as long as they lead to a place inside; ".." is taken on
// the folders walked, never by the system. Folders named .git or .svn are never entered.
class ContainedFile {
public:
    // relativePath is taken as written ("." and ".." included). With createFolders, missing
    // folders on the way are made; otherwise the walk goes on past them by name.
    ContainedFile(const QString &root, const QString &relativePath, bool createFolders);
    ~ContainedFile();
    ContainedFile(const ContainedFile &) = delete;
    ContainedFile &operator=(const ContainedFile &) = delete;

    // False when the place cannot be reached inside the folder; problem() says why.
    bool isValid() const { return m_problem.isEmpty(); }
    const QString &problem() const { return m_problem; }
    // The project-relative place after links, "/"-separated.
    const QString &resolvedPath() const { return m_resolvedPath; }
    // Whether a symbolic link was followed on the way (the file itself included).
    bool throughLink() const { return m_throughLink; }
    // The file there now; std::nullopt when there is none yet.
    std::optional<FileIdentity> identity() const;
    // The hard links of the file there now (0 when none).
    unsigned linkCount() const;
    // Whether the place is a folder (and so not valid as a file); resolvedPath() is then
    // set, "" for the project folder itself.
    bool isFolder() const { return m_folder; }
    // The file opened for reading (no link followed, no blocking open of a pipe), a
    // descriptor the caller closes; -1 with errno set when it cannot be.
    int openForReading() const;
    // The entries of a folder place, "." and ".." left out; a name with a trailing "/" is a
    // folder (a link is listed by its own name, as the file or folder it leads to).
    QStringList folderEntries() const;

    // The contents; std::nullopt (with problem set) when they cannot be read.
    std::optional<QByteArray> read(QString *problem) const;
    // Replaces the file: a temporary file made with O_EXCL in the same folder, then renamed
    // over it, so that a reader never sees half of it. The mode of a file replaced is kept.
    // Stale temporary files of this name, left by a writer that was killed, go first.
    // std::nullopt on success, otherwise why not.
    std::optional<QString> replace(const QByteArray &contents) const
    {
        return replace(QByteArrayList{contents});
    }
    // The same with contents in pieces, written one after the other.
    std::optional<QString> replace(const QByteArrayList &contents) const;

    // Test hook: called once the temporary file is made, before anything is written to it.
    static void setTemporaryCreatedHook(std::function<void(const QString &temporaryPath)> hook);

private:
    void walk(const QString &root, const QStringList &components, bool createFolders);
    void fail(const QString &problem);
    void removeStaleTemporaries() const;

    int m_rootFd = -1;
    // The folders walked, root first; -1 for a folder that does not exist (yet).
    QList<int> m_folderFds;
    QStringList m_folderNames;
    QByteArray m_name; // the last component, after links
    QString m_resolvedPath;
    QString m_problem;
    bool m_throughLink = false;
    bool m_folder = false;
};

} // namespace mirevale::model
