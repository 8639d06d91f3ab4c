/*
 * Packs paths into one sorted buffer with an offset per entry, and answers lookups by binary
 * search over the offsets. Both queries encode their argument as UTF-8, then test the single entry
 * at the position lowerBound() gives.
 */
#include "watch/path_set.h"

#include <algorithm>

namespace mirevale::watch {

PathSet::PathSet(const QStringList &paths)
{
    std::vector<QByteArray> encoded;
    encoded.reserve(std::size_t(paths.size()));
    qsizetype bytes = 0;
    for (const QString &path : paths) {
        encoded.push_back(path.toUtf8());
        // One more for the NUL. Duplicates count too, so this is an upper bound: "b", "a", "b"
        // reserves 6 bytes but fills 4, with offsets 0 and 2.
        bytes += encoded.back().size() + 1;
    }
    std::sort(encoded.begin(), encoded.end());
    encoded.erase(std::unique(encoded.begin(), encoded.end()), encoded.end());
    m_blob.reserve(bytes);
    m_offsets.reserve(encoded.size());
    for (const QByteArray &path : encoded) {
        m_offsets.push_back(quint32(m_blob.size()));
        m_blob.append(path);
        m_blob.append('\0');
    }
    m_blob.squeeze();
}

// `index` must be below size(); the view points into m_blob.
std::string_view PathSet::at(std::size_t index) const
{
    const char *start = m_blob.constData() + m_offsets[index];
    return std::string_view(start); // up to its NUL
}

std::size_t PathSet::lowerBound(std::string_view key) const
{
    // Byte order of UTF-8 is the order the entries were sorted in.
    const auto it = std::lower_bound(
        m_offsets.cbegin(), m_offsets.cend(), key, [this](quint32 offset, std::string_view wanted) {
            return std::string_view(m_blob.constData() + offset) < wanted;
        });
    return std::size_t(it - m_offsets.cbegin());
}

bool PathSet::contains(const QString &path) const
{
    const QByteArray key = path.toUtf8();
    const std::string_view wanted(key.constData(), std::size_t(key.size()));
    const std::size_t index = lowerBound(wanted);
    return index < m_offsets.size() && at(index) == wanted;
}

bool PathSet::hasPathBelow(const QString &folder) const
{
    const QByteArray key = folder.toUtf8() + '/';
    const std::string_view prefix(key.constData(), std::size_t(key.size()));
    // Paths starting with "src/" sort together from this position on, so one entry decides;
    // "src.txt" sorts before it.
    const std::size_t index = lowerBound(prefix);
    return index < m_offsets.size() && at(index).substr(0, prefix.size()) == prefix;
}

} // namespace mirevale::watch
