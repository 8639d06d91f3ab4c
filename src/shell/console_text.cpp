/*
 * Turns log records into text for a terminal or into lines of JSON. For a terminal, recordText
 * colours the severity symbol, escapes the path and each message line through terminalText, then
 * shortens JSHint's excerpts and cuts the message after MaxLines lines. The colour sequences are
 * added apart from the escaped text, so they reach the terminal intact. The JSON form keeps the
 * message whole.
 */
#include "shell/console_text.h"

#include "model/identifiers.h"
#include "processing/log_text.h"
#include "store/log.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

#include <unistd.h>

namespace mirevale::shell {

namespace {

// The column JSHint gives at the end of the first line of its message: "… (Line 3 / Column 17)".
qsizetype jshintColumn(const QString &firstLine)
{
    static const QRegularExpression place(QStringLiteral("\\(Line \\d+ / Column (\\d+)\\)$"));
    const QRegularExpressionMatch match = place.match(firstLine);
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

// MaxExcerpt characters of a quoted source line around the column.
QString excerpt(const QString &line, qsizetype column)
{
    return processing::excerptAround(line, column, ConsoleStyle::MaxExcerpt);
}

// A folder as one word of a shell command, quoted where it needs it, so that the pointer to
// `mirevale logs` can be pasted as it stands.
QString shellWord(const QString &text)
{
    // Anything outside this set, a space or "~" for instance, leads to quoting, and so does an
    // empty text, which comes out as ''.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./,:=+@%-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    // Within single quotes the shell takes all but the quote itself literally, so each quote
    // closes the quoting, adds an escaped one and opens it again: it's becomes 'it'\''s'.
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
           QLatin1Char('\'');
}

} // namespace

QString terminalText(const QString &text, bool keepLineFeeds)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        // The second range is DEL and the C1 controls; U+009B among them can open an escape
        // sequence without any ESC.
        const bool control = (code < 0x20 && code != u'\t' && !(keepLineFeeds && code == u'\n')) ||
                             (code >= 0x7f && code < 0xa0);
        if (control)
            shown += QStringLiteral("\\x%1").arg(int(code), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

QString ConsoleStyle::coloured(const QString &text, processing::Severity severity) const
{
    // Severities below SeveritySuccess stay plain, as they would index before the start of the
    // table.
    if (!colour || severity < processing::SeveritySuccess)
        return text;
    static const char *const codes[] = {"32", "33", "31"}; // green, yellow, red
    const int index = severity > processing::SeverityError ? 2 : int(severity);
    // Both arguments go in with one call, so a "%1" within the text is not taken for a place
    // marker.
    return QStringLiteral("\x1b[%1m%2\x1b[0m").arg(QLatin1String(codes[index]), text);
}

QString ConsoleStyle::recordText(const processing::LogEntry &entry) const
{
    const QString name = store::Log::processorString(entry.processor);
    QString text = coloured(store::Log::severitySymbol(entry.severity), entry.severity) +
                   QLatin1Char(' ') + (name.isNull() ? entry.processor : name) + QLatin1Char(' ') +
                   terminalText(entry.path);
    if (entry.message.isEmpty())
        return text;
    // Split before escaping: terminalText would otherwise turn the line feeds into \x0a and leave
    // a single line.
    QStringList lines = entry.message.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = terminalText(line);
    text += QStringLiteral(": ") + lines.first();
    const bool excerpts = entry.processor == QLatin1String(model::processor::Jshint);
    const qsizetype column = excerpts ? jshintColumn(lines.first()) : 0;
    // The first line does not count: a message of 25 lines has 24 below it, of which 20 are shown
    // and 4 are hidden.
    const qsizetype shown = std::min<qsizetype>(lines.size() - 1, MaxLines);
    for (qsizetype i = 1; i <= shown; ++i) {
        const QString &line = lines.at(i);
        text += QStringLiteral("\n    ") + (excerpts ? excerpt(line, column) : line);
    }
    const qsizetype hidden = lines.size() - 1 - shown;
    // watch prints the records of several projects: each names its own.
    const QString &logsFolder = folder.isEmpty() ? entry.projectFolder : folder;
    if (hidden > 0)
        text += QStringLiteral("\n    … (%1 more %2; `mirevale logs %3` shows all)")
                    .arg(QString::number(hidden),
                         hidden == 1 ? QStringLiteral("line") : QStringLiteral("lines"),
                         logsFolder.isEmpty() ? QStringLiteral("DIR") : shellWord(logsFolder));
    return text;
}

bool ConsoleStyle::isTerminal(int fd)
{
    return ::isatty(fd) == 1;
}

bool ConsoleStyle::wantsColour(int fd)
{
    // NO_COLOR set to anything but the empty string turns colours off.
    return isTerminal(fd) && qEnvironmentVariableIsEmpty("NO_COLOR");
}

QByteArray recordJsonLine(const processing::LogEntry &entry, const QDateTime &date)
{
    // QJsonObject sorts its keys, so the order of the inserts does not show in the output.
    QJsonObject object;
    object.insert(QLatin1String("date"), date.toUTC().toString(Qt::ISODateWithMs));
    object.insert(QLatin1String("processor"), entry.processor);
    object.insert(QLatin1String("path"), entry.path);
    object.insert(QLatin1String("severity"), entry.severity);
    object.insert(QLatin1String("message"),
                  entry.message.isNull() ? QJsonValue() : QJsonValue(entry.message));
    // The compact form ends without a line feed, which is left to the caller; line feeds in a
    // message are written as \n and do not break the line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace mirevale::shell
