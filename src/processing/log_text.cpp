#include "processing/log_text.h"

#include "store/log.h"

#include <QStringDecoder>
#include <QStringList>

#include <algorithm>

namespace mirevale::processing {

namespace {

// Room for what the processors say around a tool's text (the tool's name, how it ended).
constexpr qsizetype SentenceRoom = 4096;

QString cutLine(qsizetype cut)
{
    return QStringLiteral("\n[… %1 more bytes were cut: a log message keeps the first 1 MB]")
        .arg(cut);
}

} // namespace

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

QString printedText(const QByteArray &bytes)
{
    qsizetype kept = bytes.size();
    if (kept > MessageLimit) {
        kept = MessageLimit;
        // Back to the first byte of the character that the limit falls into.
        for (int back = 0; back < 3 && kept > 0 && (uchar(bytes.at(kept)) & 0xC0) == 0x80; ++back)
            --kept;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(QByteArrayView(bytes).first(kept));
    if (kept < bytes.size())
        text += cutLine(bytes.size() - kept);
    else if (text.isNull())
        text = QLatin1String("");
    return text;
}

QString cappedMessage(const QString &message)
{
    // Three bytes of UTF-8 at most per UTF-16 unit: short messages need no measuring.
    if (message.size() * 3 <= MessageLimit + SentenceRoom)
        return message;
    const QByteArray utf8 = message.toUtf8();
    if (utf8.size() <= MessageLimit + SentenceRoom)
        return message;
    return printedText(utf8);
}

QString excerptAround(const QString &line, qsizetype column, qsizetype width)
{
    if (line.size() <= width)
        return line;
    qsizetype start =
        column > 0 ? std::clamp<qsizetype>(column - 1 - width / 2, 0, line.size() - width) : 0;
    qsizetype end = start + width;
    // Never half of a surrogate pair.
    if (start > 0 && line.at(start).isLowSurrogate())
        ++start;
    if (end < line.size() && line.at(end).isLowSurrogate())
        --end;
    return (start > 0 ? QStringLiteral("…") : QString()) + line.mid(start, end - start) +
           (end < line.size() ? QStringLiteral("…") : QString());
}

} // namespace mirevale::processing
