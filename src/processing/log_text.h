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

} // namespace mirevale::processing
