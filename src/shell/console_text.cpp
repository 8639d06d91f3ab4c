#include "shell/console_text.h"

#include "model/identifiers.h"
#include "store/log.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <unistd.h>

namespace mirevale::shell {

QString ConsoleStyle::coloured(const QString &text, processing::Severity severity) const
{
    if (!colour || severity < processing::SeveritySuccess)
        return text;
    static const char *const codes[] = {"32", "33", "31"}; // green, yellow, red
    const int index = severity > processing::SeverityError ? 2 : int(severity);
    return QStringLiteral("\x1b[%1m%2\x1b[0m").arg(QLatin1String(codes[index]), text);
}

QString ConsoleStyle::recordText(const processing::LogEntry &entry) const
{
    const QString name = store::Log::processorString(entry.processor);
    QString text = coloured(store::Log::severitySymbol(entry.severity), entry.severity) +
                   QLatin1Char(' ') + (name.isNull() ? entry.processor : name) + QLatin1Char(' ') +
                   entry.path;
    if (entry.message.isEmpty())
        return text;
    const QStringList lines = entry.message.split(QLatin1Char('\n'));
    text += QStringLiteral(": ") + lines.first();
    const bool excerpts = entry.processor == QLatin1String(model::processor::Jshint);
    const qsizetype shown = std::min<qsizetype>(lines.size() - 1, MaxLines);
    for (qsizetype i = 1; i <= shown; ++i) {
        QString line = lines.at(i);
        if (excerpts && line.size() > MaxExcerpt)
            line = line.left(MaxExcerpt) + QStringLiteral("…");
        text += QStringLiteral("\n    ") + line;
    }
    const qsizetype hidden = lines.size() - 1 - shown;
    if (hidden > 0)
        text += QStringLiteral("\n    … (%1 more lines; `mirevale logs %2` shows all)")
                    .arg(hidden)
                    .arg(folder.isEmpty() ? QStringLiteral("DIR") : folder);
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
    QJsonObject object;
    object.insert(QLatin1String("date"), date.toUTC().toString(Qt::ISODateWithMs));
    object.insert(QLatin1String("processor"), entry.processor);
    object.insert(QLatin1String("path"), entry.path);
    object.insert(QLatin1String("severity"), entry.severity);
    object.insert(QLatin1String("message"),
                  entry.message.isNull() ? QJsonValue() : QJsonValue(entry.message));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace mirevale::shell
