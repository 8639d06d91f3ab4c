#include "processing/log_text.h"

#include "store/log.h"

#include <QStringList>

namespace mirevale::processing {

QString logText(const LogEntry &entry)
{
    const QString name = store::Log::processorString(entry.processor);
    QString text = store::Log::severitySymbol(entry.severity) + QLatin1Char(' ') +
                   (name.isNull() ? entry.processor : name) + QLatin1Char(' ') + entry.path;
    const QStringList lines = entry.message.split(QLatin1Char('\n'));
    if (!entry.message.isEmpty())
        text += QStringLiteral(": ") + lines.first();
    for (qsizetype i = 1; i < lines.size(); ++i)
        text += QStringLiteral("\n    ") + lines.at(i);
    return text;
}

} // namespace mirevale::processing
