/*
 * Presents file records as a list whose rows hold no text of their own: data() works out what to
 * show from the record each time it is asked, so a record changed in place needs only redrawAll().
 * The rows must be handed in sorted by path, because rowOfPath() searches by halving. Records are
 * not changed here: setData() passes the typed text on through outputPathEdited, and mimeData()
 * only collects paths.
 */
#include "ui/panes/files/file_list_model.h"

#include "model/processor_registry.h"
#include "ui/common/images.h"
#include "ui/panes/files/file_drag.h"

#include <QHash>
#include <QMimeData>

#include <algorithm>

namespace mirevale::ui {

void FileListModel::setFiles(const QList<model::FilePtr> &files)
{
    beginResetModel();
    m_files = files;
    endResetModel();
}

void FileListModel::replaceRecords(const QList<model::FilePtr> &files)
{
    // No reset here, so views keep their selection and scroll position. That holds only while the
    // row count and order stay the same.
    m_files = files;
    redrawAll();
}

model::FilePtr FileListModel::file(int row) const
{
    // An invalid index has row -1 and yields nullptr, which data(), setData() and flags() rely on
    // as their range check.
    return row >= 0 && row < m_files.size() ? m_files.at(row) : nullptr;
}

int FileListModel::rowOfPath(const QString &path) const
{
    // Rows are sorted by path.
    const auto it = std::lower_bound(
        m_files.cbegin(), m_files.cend(), path,
        [](const model::FilePtr &file, const QString &key) { return file->path() < key; });
    // The search gives the first path not less than the key, which need not be equal. Looking for
    // b.css among a.css and c.css stops at c.css, and the comparison turns that into -1.
    return it != m_files.cend() && (*it)->path() == path ? int(it - m_files.cbegin()) : -1;
}

void FileListModel::redrawAll()
{
    if (!m_files.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_files.size()) - 1));
}

QString FileListModel::imageName(const model::File &file)
{
    return imageNameForType(file.fileType().value_or(QString()));
}

QString FileListModel::imageNameForType(const QString &fileType)
{
    const model::FileKind *kind = model::fileKind(fileType);
    return kind ? kind->icon : QString();
}

bool FileListModel::outputShown(const model::File &file)
{
    return !file.isIgnored() && file.hasOutput();
}

QIcon FileListModel::image(const QString &name)
{
    // One cache for all models of the process, without a lock. An icon is kept under its name even
    // if it is null, so each name is loaded once.
    static QHash<QString, QIcon> cache;
    auto it = cache.find(name);
    if (it == cache.end())
        it = cache.insert(name, Images::icon(name));
    return *it;
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_files.size());
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    const model::FilePtr record = file(index.row());
    if (!record || index.column() != 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return record->path();
    case Qt::AccessibleTextRole: {
        if (!outputShown(*record))
            return record->path();
        return QString(record->path() + QStringLiteral(" → ") +
                       record->outputPath().value_or(QString()));
    }
    case Qt::EditRole:
        return record->outputPath().value_or(QString());
    case Qt::DecorationRole:
        return image(imageName(*record));
    case ImageRole:
        return imageName(*record);
    case IgnoredRole:
        return record->isIgnored();
    case OutputShownRole:
        return outputShown(*record);
    case ArrowRole:
        if (!outputShown(*record))
            return QString();
        // The arrow is active only for a path the user chose; an output path computed for the file
        // leaves it inactive.
        return record->outputUserPath().value_or(QString()).isEmpty()
                   ? QStringLiteral("arrow-inactive")
                   : QStringLiteral("arrow-active");
    case OutputPathRole:
        return outputShown(*record) ? record->outputPath().value_or(QString()) : QString();
    default:
        return {};
    }
}

bool FileListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const model::FilePtr record = file(index.row());
    if (!record || role != Qt::EditRole)
        return false;
    // The record is still unchanged when this signal goes out. The receiver makes the edit and has
    // the rows redrawn, so no dataChanged is sent here.
    Q_EMIT outputPathEdited(record, value.toString());
    return true;
}

Qt::ItemFlags FileListModel::flags(const QModelIndex &index) const
{
    const model::FilePtr record = file(index.row());
    if (!record)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (outputShown(*record))
        flags |= Qt::ItemIsEditable;
    return flags;
}

QStringList FileListModel::mimeTypes() const
{
    return {FileDrag::mimeType()};
}

QMimeData *FileListModel::mimeData(const QModelIndexList &indexes) const
{
    QStringList paths;
    for (int row : FileDrag::rows(indexes)) {
        if (const model::FilePtr record = file(row))
            paths.append(record->absolutePath());
    }
    return FileDrag::mimeData(paths);
}

Qt::DropActions FileListModel::supportedDragActions() const
{
    return Qt::CopyAction;
}

} // namespace mirevale::ui
