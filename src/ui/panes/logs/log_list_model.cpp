/*
 * Copies store records into plain rows and serves them to a list view. fromRecord() cleans up the
 * message once, setRows() swaps in a whole list under a model reset, and data() answers from that
 * list by role.
 */
#include "ui/panes/logs/log_list_model.h"

#include "store/log.h"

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
    // A short format of "HH:mm" becomes "HH:mm:ss", and "h:mm AP" becomes "h:mm:ss AP"; one that
    // already has seconds is left alone.
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // The medium style shows the seconds.
    if (!timeFormat.contains(QLatin1Char('s')))
        timeFormat.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(local.time(), timeFormat);
}

const QString &LogRow::dateText() const
{
    // formatDate() puts a space between its two parts, so its result is never null and null can
    // stand for "not formatted yet".
    if (m_dateText.isNull())
        m_dateText = formatDate(date);
    return m_dateText;
}

LogRow LogRow::fromRecord(const store::Log &record)
{
    LogRow row;
    row.id = record.objectID();
    row.severity = record.severity();
    row.processorString = record.processorString();
    // Only a null string falls back to the processor's own value; an empty one is kept.
    if (row.processorString.isNull())
        row.processorString = record.processor();
    row.path = record.path();
    QString message = record.message();
    message.replace(QLatin1Char('\t'), QLatin1String("    "));
    // Carriage returns go before the loop below, so that a message ending in "\r\n\r\n" loses both
    // line breaks.
    message.remove(QLatin1Char('\r'));
    while (message.endsWith(QLatin1Char('\n')))
        message.chop(1);
    row.message = message;
    row.date = record.date();
    row.backgroundColor = color(record.backgroundColor());
    row.textColor = color(record.textColor());
    return row;
}

void LogListModel::setRows(QList<LogRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int LogListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LogListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const LogRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return row.message;
    case Qt::AccessibleTextRole:
        return QStringLiteral("%1 %2 %3, %4: %5")
            .arg(store::Log::severityString(row.severity.value_or(0)), row.processorString,
                 row.path, row.dateText(), row.message);
    default:
        return {};
    }
}

} // namespace mirevale::ui
