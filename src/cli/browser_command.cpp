// mirevale browser chrome|firefox [URL]: starts a browser that the reload can reach and leaves
// it running on its own; the command ends once the debugging port answers.
#include "cli/command.h"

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

constexpr int StartupWaitMs = 20000;

bool portAnswers(int port)
{
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    return socket.waitForConnected(300);
}

bool processAlive(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0;
}

int run(const QStringList &args, CommandContext &context)
{
    if (args.isEmpty() || args.size() > 2)
        return ExitUsage;
    const std::optional<BrowserLauncher::Kind> kind = BrowserLauncher::kindForName(args[0]);
    if (!kind) {
        context.err << "mirevale browser: unknown browser \"" << args[0]
                    << "\" (chrome or firefox)\n";
        return ExitUsage;
    }
    const QString url = args.value(1);
    if (url.startsWith(QLatin1Char('-'))) {
        // It would reach the browser as an option.
        context.err << "mirevale browser: \"" << url << "\" is not a URL\n";
        return ExitUsage;
    }

    QString why;
    const QString executable = BrowserLauncher::findExecutable(*kind, &why);
    if (executable.isNull()) {
        context.err << "mirevale browser: " << why << '\n';
        return ExitFailed;
    }
    const int port = BrowserLauncher::port(*kind);
    if (port <= 0 || port > 65535) {
        context.err << "mirevale browser: the debugging port " << port << " is not valid\n";
        return ExitFailed;
    }
    if (portAnswers(port)) {
        context.err << "mirevale browser: something already listens on 127.0.0.1:" << port
                    << " (the browser may be running already); nothing started\n";
        return ExitFailed;
    }
    const QString profile = BrowserLauncher::profileFolder(*kind);
    if (!BrowserLauncher::prepareProfile(*kind, profile, &why)) {
        context.err << "mirevale browser: " << why << '\n';
        return ExitFailed;
    }

    // Detached, so that it outlives this command; its chatter goes to a log beside the
    // profile rather than into the terminal.
    const QString log = profile + QLatin1String(".log");
    QProcess process;
    process.setProgram(executable);
    process.setArguments(BrowserLauncher::arguments(*kind, port, profile, url));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(log);
    process.setStandardErrorFile(log, QIODevice::Append);
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        context.err << "mirevale browser: cannot start " << executable << '\n';
        return ExitFailed;
    }

    const QDeadlineTimer deadline(StartupWaitMs);
    bool answered = false;
    while (!deadline.hasExpired() && processAlive(pid)) {
        if ((answered = portAnswers(port)))
            break;
        QThread::msleep(200);
    }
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
