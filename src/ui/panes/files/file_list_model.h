#pragma once

#include "model/file_record.h"

#include <QAbstractListModel>
#include <QIcon>
#include <QList>

namespace mirevale::ui {

// The listed file records, one row each. Rows are drawn by FileCellView from the record;
// the roles below say what a row shows, for the delegate, accessibility and tests.
class FileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        OutputShownRole = Qt::UserRole + 1, // bool: the arrow and the output path are shown
        ArrowRole,                          // "arrow-active", "arrow-inactive" or ""
        OutputPathRole,                     // the output path shown ("" when hidden)
        IgnoredRole,                        // bool
        ImageRole,                          // "file_css", ...
    };

    using QAbstractListModel::QAbstractListModel;

    void setFiles(const QList<model::FilePtr> &files);
    // Same paths, records of newer settings: the rows stay, only their data changes.
    void replaceRecords(const QList<model::FilePtr> &files);
    const QList<model::FilePtr> &files() const { return m_files; }
    model::FilePtr file(int row) const;
    int rowOfPath(const QString &path) const;
    // Every row's data may have changed (records edited in place).
    void redrawAll();

    static QString imageName(const model::File &file);
    // The image of a file type (its registry entry's); empty for none.
    static QString imageNameForType(const QString &fileType);
    static bool outputShown(const model::File &file);
    static QIcon image(const QString &name);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;

Q_SIGNALS:
    // The output path of a row was edited to `text`.
    void outputPathEdited(const mirevale::model::FilePtr &file, const QString &text);

private:
    QList<model::FilePtr> m_files;
};

} // namespace mirevale::ui
