/*
 * Turns file rows and paths into drag data and back. On the way out, rows boils the dragged
 * indexes down to row numbers and mimeData wraps the paths as local file URLs. On the way in,
 * paths unwraps them again, giving an empty list for null data.
 */
#include "ui/panes/files/file_drag.h"

#include <QList>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace mirevale::ui {

QList<int> FileDrag::rows(const QModelIndexList &indexes)
{
    QList<int> rows;
    for (const QModelIndex &index : indexes)
        rows.append(index.row());
    // Sorting comes first because std::unique only drops neighbouring duplicates: rows 3, 1, 3
    // become 1, 3, 3 and then 1, 3.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QMimeData *FileDrag::mimeData(const QStringList &absolutePaths)
{
    QList<QUrl> urls;
    urls.reserve(absolutePaths.size());
    for (const QString &path : absolutePaths)
        urls.append(QUrl::fromLocalFile(path));
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

QStringList FileDrag::paths(const QMimeData *data)
{
    QStringList paths;
    if (!data)
        return paths;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

QString FileDrag::mimeType()
{
    return QStringLiteral("text/uri-list");
}

} // namespace mirevale::ui
