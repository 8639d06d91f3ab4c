/*
 * Starts the executable under test and collects what it prints. runMirevale covers a whole run: an
 * optional pseudo-terminal, the start, the input, one of three ways to wait, then the status and
 * output. Tests that drive a long run call startMirevale themselves and follow it with readUntil
 * and waitForRest, which append to a buffer the caller keeps between calls.
 */
#include "support/run_mirevale.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace mirevale::testing {

QStringList isolatedHome(const QString &home)
{
    return {QStringLiteral("HOME=") + home, QStringLiteral("XDG_DATA_HOME=") + home + "/data",
            QStringLiteral("XDG_CONFIG_HOME=") + home + "/config"};
}

void startMirevale(QProcess &process, const QStringList &args, const RunOptions &options)
{
    if (!options.environment.isEmpty()) {
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        for (const QString &variable : options.environment) {
            // Split at the first equals sign: "A=b=c" sets A to "b=c", and "A=" sets it to an
            // empty value instead of removing it.
            const qsizetype equals = variable.indexOf(QLatin1Char('='));
            if (equals < 0)
                variables.remove(variable);
            else
                variables.insert(variable.left(equals), variable.mid(equals + 1));
        }
        process.setProcessEnvironment(variables);
    }
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);
    process.start(QStringLiteral(MIREVALE_EXE), args);
}

namespace {

// Reads what the process writes on its terminal while waiting for its end.
bool waitOnTerminal(QProcess &process, int master, int timeoutMs, QByteArray &screen)
{
    // The master is non-blocking, so read gives -1 once nothing is waiting and the loop ends
    // instead of hanging.
    const auto drain = [&] {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(master, buffer, sizeof buffer)) > 0)
            screen.append(buffer, got);
    };
    bool finished = false;
    // The terminal is emptied after each slice of 100 ms, because a process that fills its buffer
    // would block on the write and never end. A timeout of 250 makes three slices, so up to 300
    // ms.
    for (int waited = 0; !finished && waited < timeoutMs; waited += 100) {
        finished = process.waitForFinished(100);
        drain();
    }
    drain();
    return finished;
}

} // namespace

Run runMirevale(const QStringList &args, const RunOptions &options)
{
    QProcess process;
    int master = -1;
    int slave = -1;
    if (options.terminal) {
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return {};
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        // Runs in the child before the executable is loaded. Only standard output moves to the
        // terminal; standard error keeps its own pipe and is read separately below.
        process.setChildProcessModifier([master, slave] {
            ::dup2(slave, STDOUT_FILENO);
            ::close(slave);
            ::close(master);
        });
    }
    // Connected before the start so that no end is missed; the wait below checks it first, since
    // wait() answers only to a new signal.
    QSignalSpy finishedSignal(&process, &QProcess::finished);
    startMirevale(process, args, options);
    // Closed only after the start, because the child needs the descriptor for its dup2.
    if (slave >= 0)
        ::close(slave);
    // Null and empty differ: an empty, non-null input still closes the channel, so the process
    // reads end of file at once.
    if (!options.input.isNull()) {
        process.write(options.input);
        process.closeWriteChannel();
    }
    QByteArray screen;
    bool finished = false;
    if (master >= 0) {
        finished = waitOnTerminal(process, master, options.timeoutMs, screen);
        ::close(master);
    } else if (options.spinEventLoop) {
        finished = !finishedSignal.isEmpty() || finishedSignal.wait(options.timeoutMs);
    } else {
        finished = process.waitForFinished(options.timeoutMs);
    }
    // Also reached when the executable could not be started. Output read so far is dropped and the
    // status stays -1.
    if (!finished) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    Run run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = options.terminal
                  ? QString::fromUtf8(screen).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                  : QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

bool readUntil(QProcess &process, QByteArray &out, const QByteArray &text, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Reading comes before the deadline check, so text already waiting is found even with a
    // timeout of 0. Text left in `out` by an earlier call matches too.
    while (!(out += process.readAllStandardOutput()).contains(text) && !deadline.hasExpired())
        process.waitForReadyRead(100);
    if (!out.contains(text))
        qWarning("waited for \"%s\" in:\n%s", text.constData(), out.constData());
    return out.contains(text);
}

void waitForRest(QProcess &process, QByteArray &out, QByteArray *err, int quietMs, int timeoutMs)
{
    QElapsedTimer quiet;
    quiet.start();
    const QDeadlineTimer deadline(timeoutMs);
    while (quiet.elapsed() < quietMs && !deadline.hasExpired()) {
        process.waitForReadyRead(50);
        out += process.readAllStandardOutput();
        // Read even without `err`, because only standard error restarts the quiet period; standard
        // output does not.
        const QByteArray more = process.readAllStandardError();
        if (err)
            *err += more;
        if (!more.isEmpty())
            quiet.restart();
    }
}

} // namespace mirevale::testing
