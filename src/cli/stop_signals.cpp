#include "cli/stop_signals.h"

#include "processing/tools/tool_runner.h"

#include <fcntl.h>
#include <unistd.h>

namespace mirevale::cli {

StopSignals::StopSignals(std::function<void()> stop)
{
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = &StopSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &m_oldInt);
    ::sigaction(SIGTERM, &action, &m_oldTerm);
    m_notifier = std::make_unique<QSocketNotifier>(s_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [stop] {
        char buffer[16];
        while (::read(s_pipe[0], buffer, sizeof buffer) > 0) {
        }
        stop();
    });
}

StopSignals::~StopSignals()
{
    if (!m_notifier)
        return;
    m_notifier.reset();
    ::sigaction(SIGINT, &m_oldInt, nullptr);
    ::sigaction(SIGTERM, &m_oldTerm, nullptr);
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
}

void StopSignals::handle(int number)
{
    // A second Ctrl-C does not wait for the orderly stop: the tools, which the terminal
    // does not reach in their own process groups, die with us at once.
    if (s_received.fetch_add(1) > 0) {
        tools::ToolRunner::killAllRunning();
        ::_exit(128 + number);
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
}

} // namespace mirevale::cli
