#pragma once

// The executable under test, run as a user runs it.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace mirevale::testing {

struct Run {
    int status = -1; // -1: it crashed or did not finish in time
    QString out;
    QString err;
};

struct RunOptions {
    // Over the test's own environment: "NAME=value" sets a variable, a bare "NAME" removes it.
    QStringList environment;
    QString workingDirectory;
    // Written to the standard input, which is closed after it.
    QByteArray input;
    int timeoutMs = 200000;
    // The standard output is a pseudo-terminal; its CR LF line ends read as LF.
    bool terminal = false;
    // Waits by spinning the event loop, for a test whose own objects answer the process.
    bool spinEventLoop = false;
};

// The environment of a run whose home, data and config folders are below `home`.
QStringList isolatedHome(const QString &home);

// Starts the executable in `process` with the options' environment and working folder, for
// the commands that run long and that a test drives itself.
void startMirevale(QProcess &process, const QStringList &args, const RunOptions &options = {});

// Runs the executable to its end; on time-out it is killed.
Run runMirevale(const QStringList &args, const RunOptions &options = {});

// Reads the standard output of a running process into `out` until it holds `text`.
bool readUntil(QProcess &process, QByteArray &out, const QByteArray &text, int timeoutMs = 60000);
// Reads until the process has been silent on its standard error for quietMs (what it said
// there added to `err`). A watch logs a line for every batch it acts on, so then its folder has
// come to rest: a save that would share a batch with the project's own writes (the rescan's
// settings file, the last build's output) is one of several modified files and not routed.
void waitForRest(QProcess &process, QByteArray &out, QByteArray *err = nullptr, int quietMs = 1500,
                 int timeoutMs = 60000);

} // namespace mirevale::testing
