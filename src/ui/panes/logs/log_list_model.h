#pragma once

#include "store/object_id.h"

#include <QAbstractListModel>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace mirevale::store {
class Log;
}

namespace mirevale::ui {

// One row of the Logs pane: a copy of the record's fields, so that a later pass replacing
// the record never leaves the pane pointing at it.
struct LogRow {
    store::ObjectId id;
    std::optional<int> severity;
    QString processorString;
    QString path;
    QString message; // tabs expanded, trailing line breaks dropped
    QDateTime date;
    QColor backgroundColor;
    QColor textColor;

    // Formatted when first shown: thousands of rows are read, a screenful is drawn.
    const QString &dateText() const;

    static LogRow fromRecord(const store::Log &record);
    // "short date, medium time" in the user's locale.
    static QString formatDate(const QDateTime &date);

private:
    mutable QString m_dateText;
};

class LogListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<LogRow> rows);
    const QList<LogRow> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<LogRow> m_rows;
};

} // namespace mirevale::ui
