#pragma once

// The executable under test, run to its end.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace mirevale::testing {

struct Run {
    int status = -1; // -1: it crashed or did not finish in time
    QString out;
    QString err;
};

inline Run runMirevale(const QStringList &args, int timeoutMs = 200000)
{
    QProcess process;
    process.start(QStringLiteral(MIREVALE_EXE), args);
    Run run;
    if (!process.waitForFinished(timeoutMs))
        return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace mirevale::testing
