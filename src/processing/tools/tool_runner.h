#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace mirevale::tools {

struct ToolRequest {
    QString program; // launch path; started directly, never through a shell
    QStringList arguments;
    QString workingDirectory;                // null: the caller's
    std::optional<QByteArray> standardInput; // absent: the tool reads an empty input
    std::chrono::milliseconds timeout = std::chrono::minutes(5);
};

struct ToolResult {
    bool started = false;  // false: nothing ran, see message
    bool timedOut = false; // the tool was killed after the request's timeout
    bool crashed = false;  // ended by a signal (including the kill after a timeout)
    int exitCode = -1;     // meaningful when started and neither crashed nor timed out
    QByteArray standardOutput;
    QByteArray standardError;
    // Set when the tool could not be started or was stopped: a sentence for a log record that
    // names the tool and says how to install it. Null otherwise.
    QString message;

    bool succeeded() const { return started && !timedOut && !crashed && exitCode == 0; }
    // What the tool printed on both streams (output first), for failure messages.
    QByteArray combinedOutput() const;
};

// Runs one outside tool to its end on the calling thread; needs no event loop, so it suits
// the background pool. Standard input is fed while the output streams are drained, so large
// inputs and outputs never block each other. Standard output and error are kept apart.
class ToolRunner {
public:
    static ToolResult run(const ToolRequest &request);

    // Convenience for the common case of a node tool: scripts/node/node <script> <arguments>.
    static ToolRequest nodeRequest(const QString &script, const QStringList &arguments);
};

} // namespace mirevale::tools
