/*
 * Turns Log records into display rows and reads them a page at a time as a view asks for them.
 * setKeys fixes the number and order of the rows; row and data then go through page, which returns
 * a kept page or reads it by key. Reading happens inside const methods, so the pages, clock and
 * read counter are mutable. The context is a plain pointer used on each page read, so it must stay
 * alive until setKeys replaces it.
 */
#include "ui/panes/logs/log_list_model.h"

#include "store/log.h"
#include "store/managed_object_context.h"

#include <QLocale>

namespace mirevale::ui {

namespace {
QColor color(const store::Rgb &rgb)
{
    return QColor(rgb.red, rgb.green, rgb.blue);
}
} // namespace

QString LogRow::formatDate(const QDateTime &date)
{
    const QLocale locale;
    const QDateTime local = date.toLocalTime();
    // A short format such as "HH:mm" becomes "HH:mm:ss", and "h:mm AP" becomes "h:mm:ss AP".
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // The medium style shows the seconds.
    if (!timeFormat.contains(QLatin1Char('s')))
        timeFormat.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(local.time(), timeFormat);
}

const QString &LogRow::dateText() const
{
    // Null marks text not yet formatted; formatDate returns at least a space, so it runs once per
    // row.
    if (m_dateText.isNull())
        m_dateText = formatDate(date);
    return m_dateText;
}

LogRow LogRow::fromValues(qint64 key, const QVariantHash &values)
{
    LogRow row;
    row.id = store::ObjectId(QLatin1String(store::Log::EntityName), key);
    // A missing severity stays unset, which is distinct from 0.
    const QVariant severity = values.value(QStringLiteral("severity"));
    if (severity.isValid())
        row.severity = int(severity.toLongLong());
    const QString processor = values.value(QStringLiteral("processor")).toString();
    // When the store has no name for the processor, the stored value is shown instead.
    row.processorString = store::Log::processorString(processor);
    if (row.processorString.isNull())
        row.processorString = processor;
    row.path = values.value(QStringLiteral("path")).toString();
    QString message = values.value(QStringLiteral("message")).toString();
    message.replace(QLatin1Char('\t'), QLatin1String("    "));
    // Carriage returns must go before the loop below, or it would stop at the first one:
    // "a\r\n\r\n" ends up as "a".
    message.remove(QLatin1Char('\r'));
    while (message.endsWith(QLatin1Char('\n')))
        message.chop(1);
    row.message = message;
    row.date = values.value(QStringLiteral("date")).toDateTime();
    row.backgroundColor = color(store::Log::backgroundColorForSeverity(row.severity));
    row.textColor = color(store::Log::textColorForSeverity(row.severity));
    return row;
}

void LogListModel::setKeys(store::ManagedObjectContext *context, QList<qint64> keys)
{
    beginResetModel();
    m_context = context;
    m_keys = std::move(keys);
    // Pages are numbered by position in the key list, so none survives a new list.
    m_pages.clear();
    m_pageReads = 0;
    endResetModel();
}

// The reference holds only until another page is read, since that may erase or move entries in the
// hash.
LogListModel::Page &LogListModel::page(int number) const
{
    auto found = m_pages.find(number);
    if (found == m_pages.end()) {
        // Room is made before inserting, so no more than MaxPages are ever held; the page with the
        // lowest stamp goes.
        if (m_pages.size() >= MaxPages) {
            auto oldest = m_pages.begin();
            for (auto it = m_pages.begin(); it != m_pages.end(); ++it) {
                if (it->used < oldest->used)
                    oldest = it;
            }
            m_pages.erase(oldest);
        }
        // With 150 keys, page 2 starts at key 128 and mid cuts it to the 22 that remain.
        const qsizetype start = qsizetype(number) * PageSize;
        const QList<qint64> keys = m_keys.mid(start, PageSize);
        QList<QVariantHash> values;
        // Values are matched to keys by position below, so they must come back in the order of the
        // keys. With no context each row is empty but for its id and default colours.
        if (m_context)
            values = m_context->valuesForKeys(QLatin1String(store::Log::EntityName), keys);
        Page read;
        read.rows.reserve(keys.size());
        // A record deleted since the keys were read shows as an empty row until the next
        // update, so that the rows below it keep their places.
        for (qsizetype i = 0; i < keys.size(); ++i)
            read.rows.append(LogRow::fromValues(keys.at(i), values.value(i)));
        ++m_pageReads;
        found = m_pages.insert(number, std::move(read));
    }
    // Hits are stamped as well as reads, which makes the order one of use and not of loading.
    found->used = ++m_clock;
    return *found;
}

const LogRow *LogListModel::row(int row) const
{
    if (row < 0 || row >= m_keys.size())
        return nullptr;
    // Row 130 is entry 2 of page 2.
    const Page &held = page(row / PageSize);
    return &held.rows.at(row % PageSize);
}

int LogListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_keys.size());
}

QVariant LogListModel::data(const QModelIndex &index, int role) const
{
    const LogRow *row = index.isValid() ? this->row(index.row()) : nullptr;
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return row->message;
    case Qt::AccessibleTextRole:
        // One arg call with all the texts fills the places in a single pass, so a "%1" inside a
        // path or message stays as it is.
        return QStringLiteral("%1 %2 %3, %4: %5")
            .arg(store::Log::severityString(row->severity.value_or(0)), row->processorString,
                 row->path, row->dateText(), row->message);
    default:
        return {};
    }
}

} // namespace mirevale::ui
