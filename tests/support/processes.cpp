#include "support/processes.h"

#include "support/files.h"

#include <QDeadlineTimer>
#include <QThread>

namespace mirevale::testing {

qint64 pidInFile(const QString &pidFile)
{
    return readFile(pidFile).trimmed().toLongLong();
}

bool processGone(qint64 pid)
{
    const QByteArray line = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // pid (comm) state ...; comm may hold blanks, so the state is read after its ")".
    const qsizetype close = line.lastIndexOf(')');
    return line.isEmpty() || (close > 0 && line.mid(close + 2, 1) == "Z");
}

bool processEnds(qint64 pid, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!processGone(pid)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace mirevale::testing
