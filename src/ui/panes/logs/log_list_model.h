#pragma once

#include "store/object_id.h"

#include <QAbstractListModel>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantHash>

#include <optional>

namespace mirevale::store {
class ManagedObjectContext;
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

    // From the values of a Log record (ManagedObjectContext::valuesForKeys).
    static LogRow fromValues(qint64 key, const QVariantHash &values);
    // "short date, medium time" in the user's locale.
    static QString formatDate(const QDateTime &date);

private:
    mutable QString m_dateText;
};

// The rows of the Logs pane. It holds the records' keys alone; a row's record is read when
// the row is first asked for, with the page of rows around it, and a few pages are kept, the
// least recently used let go first. A million records cost a million keys, not their text.
class LogListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int PageSize = 64;
    static constexpr int MaxPages = 8;

    using QAbstractListModel::QAbstractListModel;

    // The rows are the records with these keys, in this order, read from `context`.
    void setKeys(store::ManagedObjectContext *context, QList<qint64> keys);
    const QList<qint64> &keys() const { return m_keys; }

    // The row, its page read when it is not kept; nullptr out of range. Valid until the next
    // call that reads another page.
    const LogRow *row(int row) const;
    // Pages of rows held now, and read since the keys were set.
    int loadedPageCount() const { return int(m_pages.size()); }
    int pageReads() const { return m_pageReads; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    struct Page {
        QList<LogRow> rows;
        quint64 used = 0;
    };
    Page &page(int number) const;

    store::ManagedObjectContext *m_context = nullptr;
    QList<qint64> m_keys;
    mutable QHash<int, Page> m_pages;
    mutable quint64 m_clock = 0;
    mutable int m_pageReads = 0;
};

} // namespace mirevale::ui
