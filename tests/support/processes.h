#pragma once

// The processes a test leaves behind it, as /proc tells of them: the children of hanging
// stub tools, which must be gone once their run is cancelled.

#include <QString>

namespace mirevale::testing {

// The process id written to pidFile (as a hanging stub does with MIREVALE_STUB_HANG); 0 while
// none is written.
qint64 pidInFile(const QString &pidFile);
// Whether the process is gone (or a zombie nobody reaps).
bool processGone(qint64 pid);
// Waits, without spinning the event loop, up to timeoutMs for the process to be gone.
bool processEnds(qint64 pid, int timeoutMs = 2000);

} // namespace mirevale::testing
