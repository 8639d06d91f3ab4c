// mirevale browser chrome|firefox [URL]: starts a browser that the reload can reach and leaves
// it running on its own; the command ends once the debugging port answers.
#include "cli/command.h"
#include "cli/project_command.h"

#include "processing/browser/browser_launcher.h"

#include <QDeadlineTimer>
#include <QNetworkProxy>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>

#include <csignal>

namespace mirevale::cli {

namespace {

using processing::BrowserLauncher;

// The limit for the whole start. It is checked between tries, so the last probe and pause can run
// slightly past it.
constexpr int StartupWaitMs = 20000;

// Tests only that something accepts a TCP connection within 300 ms; nothing is sent, and the
// socket closes on return.
bool portAnswers(int port)
{
    QTcpSocket socket;
    // A proxy set for the application must not stand between this process and its own loopback
    // address.
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    return socket.waitForConnected(300);
}

bool processAlive(qint64 pid)
{
    // Signal 0 delivers nothing and only checks whether the process can be signalled.
    return ::kill(pid_t(pid), 0) == 0;
}

int run(const QStringList &args, CommandContext &context)
{
    for (const QString &arg : args) {
        if (isUnknownOption(arg, context))
            return ExitUsage;
    }
    if (args.isEmpty() || args.size() > 2)
        return ExitUsage;
    const std::optional<BrowserLauncher::Kind> kind = BrowserLauncher::kindForName(args[0]);
    if (!kind) {
        context.err << "mirevale browser: unknown browser \"" << args[0]
                    << "\" (chrome or firefox)\n";
        return ExitUsage;
    }
    // Without a second argument this is an empty string, which passes the check below.
    const QString url = args.value(1);
    if (url.startsWith(QLatin1Char('-'))) {
        // It would reach the browser as an option.
        context.err << "mirevale browser: \"" << url << "\" is not a URL\n";
        return ExitUsage;
    }

    const int port = BrowserLauncher::port(*kind);
    // Probed before the start, because afterwards an answer from an older listener would pass for
    // the new browser's. The range check comes first since the cast to quint16 wraps: 65537 would
    // probe port 1.
    if (port > 0 && port <= 65535 && portAnswers(port)) {
        context.err << "mirevale browser: something already listens on 127.0.0.1:" << port
                    << " (the browser may be running already); nothing started\n";
        return ExitFailed;
    }
    QString why;
    const BrowserLauncher::Started started = BrowserLauncher::startDetached(*kind, url, &why);
    // A process id of 0 marks a failed start, with the reason in why.
    if (started.pid == 0) {
        context.err << "mirevale browser: " << why << '\n';
        return ExitFailed;
    }
    const qint64 pid = started.pid;
    const QString &executable = started.executable;
    const QString &log = started.log;
    const QString &profile = started.profile;
    const QDeadlineTimer deadline(StartupWaitMs);
    bool answered = false;
    // Ends at the first answer, at the deadline, or as soon as the process is gone, so a browser
    // that dies at once does not cost the full 20 seconds.
    while (!deadline.hasExpired() && processAlive(pid)) {
        if ((answered = portAnswers(port)))
            break;
        QThread::msleep(200);
    }
    // The process is not stopped here; it may still be running, which is why the message names its
    // id and log.
    if (!answered) {
        context.err << "mirevale browser: " << executable << " (process " << pid
                    << ") does not answer on 127.0.0.1:" << port << "; see " << log << '\n';
        return ExitFailed;
    }
    context.out << "Started " << executable << " (process " << pid
                << ") with its debugging port on 127.0.0.1:" << port << "\n"
                << "Profile: " << profile << "\n"
                << "Its pages are refreshed after each change. To stop it, close its windows"
                << " or run: kill " << pid << '\n';
    return ExitOk;
}

const Registration registration{
    {QStringLiteral("browser"), QStringLiteral("browser chrome|firefox [URL]"),
     QStringLiteral("start a browser that the reload can reach"), &run}};

} // namespace

} // namespace mirevale::cli
