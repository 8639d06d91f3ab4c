#pragma once

#include <QSet>
#include <QString>

namespace mirevale::model {

// A project's "ignored" value, parsed once: a comma-separated list of paths relative to the
// project root, each naming a file or a folder and everything below it. Entries are trimmed of
// spaces and tabs and lose one leading and one trailing "/"; there are no wildcards. Matching
// costs one lookup per component of the path, however long the list.
class IgnoredPaths {
public:
    IgnoredPaths() = default;
    explicit IgnoredPaths(const QString &list);

    // True when an entry names the path or one of the folders above it (case-sensitive,
    // component by component).
    bool matches(const QString &path) const;
    bool isEmpty() const { return m_entries.isEmpty(); }

private:
    // Each entry's components joined with "/", empty components dropped.
    QSet<QString> m_entries;
};

} // namespace mirevale::model
