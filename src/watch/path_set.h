#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string_view>
#include <vector>

namespace mirevale::watch {

// A sorted set of project-relative paths packed into one buffer, for the watch filter's
// lookups between rescans: a project of 100,000 files costs a few megabytes instead of a
// settings graph. Immutable once built.
class PathSet {
public:
    PathSet() = default;
    // Any order; duplicates are dropped.
    explicit PathSet(const QStringList &paths);

    qsizetype size() const { return qsizetype(m_offsets.size()); }
    bool isEmpty() const { return m_offsets.empty(); }
    bool contains(const QString &path) const;
    // Whether some path lies below the folder (begins with folder + "/").
    bool hasPathBelow(const QString &folder) const;
    // Bytes held.
    qsizetype memoryUsage() const
    {
        return m_blob.capacity() + qsizetype(m_offsets.capacity() * sizeof(quint32));
    }

private:
    std::string_view at(std::size_t index) const;
    // The first entry not less than key.
    std::size_t lowerBound(std::string_view key) const;

    QByteArray m_blob; // UTF-8 entries in byte order, each followed by a NUL
    std::vector<quint32> m_offsets;
};

} // namespace mirevale::watch
