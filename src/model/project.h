#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace mirevale::model {

// Which files the Files pane lists, by the category buttons' order.
enum class FileCategory : int { All = 0, Stylesheets = 1, Scripts = 2, Templates = 3 };

class Project;

// Receives the project-relative paths that the watch filter finds modified.
class ProjectDelegate {
public:
    virtual ~ProjectDelegate() = default;
    virtual void modifiedPathInProject(const QString &path, Project *project) = 0;
    // Several files of one batch, routed together so that a file they all rebuild is
    // processed once. Each on its own by default.
    virtual void modifiedPathsInProject(const QStringList &paths, Project *project)
    {
        for (const QString &path : paths)
            modifiedPathInProject(path, project);
    }
};

// Turns project-relative paths into absolute ones and back for a root folder.
// Project-relative paths are "/"-separated, without a leading "/", and "" for the root.
class ProjectPaths {
public:
    ProjectPaths() = default;
    explicit ProjectPaths(QString root)
        : m_root(std::move(root))
    {}

    const QString &root() const { return m_root; }

    // std::nullopt for a path outside the root (a sibling "/site2" is outside "/site").
    std::optional<QString> relativePath(const QString &absolutePath) const;
    QString absolutePath(const QString &relativePath) const;

private:
    QString m_root;
};

// An immutable snapshot of a project's identity and folder, taken on the main thread and
// safe to read on any thread. Settings and background work hold this, never the Project, so
// that a rename in the list cannot race a running refresh.
class ProjectHandle {
public:
    ProjectHandle() = default;
    ProjectHandle(QString uuid, QString name, QString path)
        : m_uuid(std::move(uuid))
        , m_name(std::move(name))
        , m_paths(std::move(path))
    {}

    // A project for a bare folder, named after its last component (command-line use).
    static ProjectHandle forFolder(const QString &path);

    const QString &uuid() const { return m_uuid; }
    const QString &name() const { return m_name; }
    const QString &path() const { return m_paths.root(); }
    bool isValid() const { return !m_paths.root().isEmpty(); }

    std::optional<QString> relativePath(const QString &absolutePath) const
    {
        return m_paths.relativePath(absolutePath);
    }
    QString absolutePath(const QString &relativePath) const
    {
        return m_paths.absolutePath(relativePath);
    }

private:
    QString m_uuid;
    QString m_name;
    ProjectPaths m_paths;
};

// The in-memory form of a registered project. Belongs to the main thread. The store keeps
// the persistent attributes; the members below the line live as long as the object.
class Project {
public:
    Project() = default;
    Project(const Project &) = delete;
    Project &operator=(const Project &) = delete;

    // Stored attributes.
    const QString &uuid() const { return m_uuid; }
    void setUuid(const QString &uuid) { m_uuid = uuid; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    // The folder location as stored: the canonical absolute path in UTF-8.
    const QByteArray &bookmark() const { return m_bookmark; }
    void setBookmark(const QByteArray &bookmark) { m_bookmark = bookmark; }
    int order() const { return m_order; }
    void setOrder(int order) { m_order = order; }
    bool hideIgnored() const { return m_hideIgnored; }
    void setHideIgnored(bool hide) { m_hideIgnored = hide; }
    bool showSubdirs() const { return m_showSubdirs; }
    void setShowSubdirs(bool show) { m_showSubdirs = show; }

    // The root folder. Resolved from the bookmark on first use and kept; an empty bookmark
    // does not resolve and is tried again next time. std::nullopt while unresolved.
    std::optional<QString> url();
    void setUrl(const QString &path) { m_url = path; }
    // The root folder's path, or an empty string while it cannot be resolved.
    QString path();

    std::optional<QString> relativePath(const QString &absolutePath);
    QString absolutePath(const QString &relativePath);

    ProjectHandle handle();

    // Files-pane view state (not stored).
    FileCategory fileCategory() const { return m_fileCategory; }
    void setFileCategory(FileCategory category) { m_fileCategory = category; }
    const QString &searchFilter() const { return m_searchFilter; }
    void setSearchFilter(const QString &filter) { m_searchFilter = filter; }
    const QString &pathFilter() const { return m_pathFilter; }
    void setPathFilter(const QString &filter) { m_pathFilter = filter; }

    ProjectDelegate *delegate() const { return m_delegate; }
    void setDelegate(ProjectDelegate *delegate) { m_delegate = delegate; }

private:
    QString m_uuid;
    bool m_enabled = true;
    QString m_name;
    QByteArray m_bookmark;
    int m_order = 0;
    bool m_hideIgnored = false;
    bool m_showSubdirs = false;

    std::optional<QString> m_url;
    FileCategory m_fileCategory = FileCategory::All;
    QString m_searchFilter;
    QString m_pathFilter;
    ProjectDelegate *m_delegate = nullptr;
};

} // namespace mirevale::model
