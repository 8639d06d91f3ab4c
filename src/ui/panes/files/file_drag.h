#pragma once

#include <QList>
#include <QModelIndexList>
#include <QStringList>

class QMimeData;

namespace mirevale::ui {

// Files carried by a drag: a text/uri-list of absolute paths, in order.
class FileDrag {
public:
    static QMimeData *mimeData(const QStringList &absolutePaths);
    // The local paths carried, in order; others (web addresses) are left out.
    static QStringList paths(const QMimeData *data);
    static QString mimeType(); // "text/uri-list"
    // The rows of the dragged indexes, each once, in order.
    static QList<int> rows(const QModelIndexList &indexes);
};

} // namespace mirevale::ui
