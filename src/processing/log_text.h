#pragma once

#include "processing/processor.h"

#include <QString>

namespace mirevale::processing {

// One log record as text for a terminal: "✔ Less css/main.less: File compiled
// successfully."; further lines of the message follow indented by four blanks.
QString logText(const LogEntry &entry);

} // namespace mirevale::processing
