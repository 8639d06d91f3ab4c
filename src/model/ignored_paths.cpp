/*
 * Parses a comma-separated ignore list into a set of normalized paths and tests paths against it.
 * Entries and tested paths are both split at "/" with empty components dropped, so "a//b" and
 * "a/b" compare equal.
 */
#include "model/ignored_paths.h"

#include <QStringList>

namespace mirevale::model {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The components of a path without empty ones, joined again with "/".
QString normalized(QStringView path)
{
    QString result;
    result.reserve(path.size());
    for (const QStringView component : path.tokenize(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!result.isEmpty())
            result += QLatin1Char('/');
        result += component;
    }
    return result;
}

} // namespace

IgnoredPaths::IgnoredPaths(const QString &list)
{
    for (QStringView entry : QStringView(list).tokenize(QLatin1Char(','))) {
        qsizetype start = 0;
        qsizetype end = entry.size();
        while (start < end && isBlank(entry.at(start)))
            ++start;
        while (end > start && isBlank(entry.at(end - 1)))
            --end;
        entry = entry.mid(start, end - start);
        if (entry.startsWith(QLatin1Char('/')))
            entry = entry.mid(1);
        if (entry.endsWith(QLatin1Char('/')))
            entry.chop(1);
        // For example " /lib//js/ " is trimmed to "lib//js" and stored as "lib/js".
        const QString key = normalized(entry);
        // A blank entry, or a lone "/", leaves no components; storing it would make isEmpty()
        // false for a list that names no path.
        if (!key.isEmpty())
            m_entries.insert(key);
    }
}

bool IgnoredPaths::matches(const QString &path) const
{
    if (m_entries.isEmpty())
        return false;
    // Every leading run of components, shortest first: a folder entry covers what lies below.
    QString prefix;
    prefix.reserve(path.size());
    for (const QStringView component :
         QStringView(path).tokenize(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!prefix.isEmpty())
            prefix += QLatin1Char('/');
        prefix += component;
        // With "lib" listed, "lib/js/a.js" matches at the first prefix, while "library/a.js" does
        // not, as whole components are compared.
        if (m_entries.contains(prefix))
            return true;
    }
    return false;
}

} // namespace mirevale::model
