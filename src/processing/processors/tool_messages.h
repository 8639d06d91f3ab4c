#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace mirevale::processing {

// Texts that the processors make from what a tool printed.

// Decodes UTF-8; std::nullopt when the bytes are not valid UTF-8.
std::optional<QString> decodeUtf8(const QByteArray &bytes);

// Removes line feeds and carriage returns at both ends (and nothing else).
QString trimLineBreaks(const QString &text);

// A failure message: the printed text (see printedText) with line breaks trimmed; never
// std::nullopt.
std::optional<QString> failureMessage(const QByteArray &printed);

// The Sass failure text with the backtrace hint removed, trimmed, and with the advice
// about old Ruby versions added for encoding errors.
std::optional<QString> sassFailureMessage(const QByteArray &printed);

// The first line of what UglifyJS printed, or its generic parsing message.
QString uglifyFailureMessage(const QByteArray &printed);

// A success message followed by the warnings a tool printed on its error stream, if any.
QString withWarnings(const QString &successMessage, const QByteArray &standardError);

} // namespace mirevale::processing
