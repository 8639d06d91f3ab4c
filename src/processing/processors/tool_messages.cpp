/*
 * Turns the bytes a tool printed into message texts. The failure functions and withWarnings() go
 * through printedText(), while uglifyFailureMessage() decodes its one line with decodeUtf8(),
 * whose empty result lets it fall back to the generic message. Both trimming styles share one
 * template that takes the characters to drop as a predicate. Nothing here keeps state between
 * calls.
 */
#include "processing/processors/tool_messages.h"

#include "processing/log_text.h"

#include <QStringDecoder>

namespace mirevale::processing {

namespace {

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

bool isBlankOrLineBreak(QChar c)
{
    return c == QLatin1Char(' ') || isLineBreak(c);
}

template <typename Predicate>
QString trimmed(const QString &text, Predicate predicate)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && predicate(text.at(begin)))
        ++begin;
    while (end > begin && predicate(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes count as an error instead of
    // being held back for a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString trimLineBreaks(const QString &text)
{
    return trimmed(text, isLineBreak);
}

std::optional<QString> failureMessage(const QByteArray &printed)
{
    return trimLineBreaks(printedText(printed));
}

std::optional<QString> sassFailureMessage(const QByteArray &printed)
{
    QString message = printedText(printed);
    message.remove(QStringLiteral("Use --trace for backtrace."));
    // Trimming follows the removal because the hint leaves the line breaks around it behind.
    message = trimmed(message, isBlankOrLineBreak);
    if (message.contains(QStringLiteral("Invalid US-ASCII character")))
        message += QStringLiteral("\nConsider using a more recent version of Ruby, or add "
                                  "@charset \"UTF-8\"; to the top of your source files.");
    return message;
}

QString uglifyFailureMessage(const QByteArray &printed)
{
    // Only the first line counts; one that is not UTF-8 gets the generic message.
    qsizetype end = printed.indexOf('\n');
    if (end < 0)
        end = printed.size();
    const QString firstLine =
        decodeUtf8(printed.left(std::min(end, MessageLimit))).value_or(QString()).trimmed();
    if (firstLine.isEmpty())
        return QStringLiteral("Error parsing Javascript file, make sure your script is valid "
                              "(try validating with JSHint).");
    return firstLine;
}

QString withWarnings(const QString &successMessage, const QByteArray &standardError)
{
    const QString warnings = trimLineBreaks(printedText(standardError));
    // Output of white space alone counts as no warning; real warnings keep their indentation, as
    // only line breaks were trimmed.
    if (warnings.trimmed().isEmpty())
        return successMessage;
    return successMessage + QLatin1Char('\n') + warnings;
}

} // namespace mirevale::processing
