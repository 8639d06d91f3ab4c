#pragma once

#include "processing/processor.h"

#include <QByteArray>
#include <QString>

namespace mirevale::processing {

// One log record as text for a terminal: "✔ Less css/main.less: File compiled
// successfully."; further lines of the message follow indented by four blanks.
QString logText(const LogEntry &entry);

// How much of what a tool printed a log record keeps, in bytes of UTF-8. A tool that prints
// megabytes would otherwise make records, a store and a memory of the same size.
constexpr qsizetype MessageLimit = 1024 * 1024;

// Text a tool printed, for a message: its first MessageLimit bytes (never half a character),
// decoded as UTF-8 with a replacement character for every invalid sequence, and, when more
// was printed, a last line saying how much was cut. Never null.
QString printedText(const QByteArray &bytes);

// A message as a log record keeps it: one longer than MessageLimit bytes (plus room for the
// sentences around a tool's text) is cut like printedText().
QString cappedMessage(const QString &message);

// At most `width` characters of a quoted source line around a 1-based column (0 for none), so
// that the issue in a minified line is in what is kept; "…" where it was cut.
QString excerptAround(const QString &line, qsizetype column, qsizetype width);

// How much of the quoted source line a lint record keeps: a minified line quoted by each of
// thousands of issues would otherwise fill the store.
constexpr qsizetype StoredExcerpt = 1000;

} // namespace mirevale::processing
