#pragma once

#include <QSocketNotifier>

#include <atomic>
#include <functional>
#include <memory>
#include <signal.h>

namespace mirevale::cli {

// SIGINT and SIGTERM written to a pipe that the event loop reads, since almost nothing may
// be done inside a signal handler.
class StopSignals {
public:
    explicit StopSignals(std::function<void()> stop);
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

private:
    static void handle(int number);

    static inline std::atomic<int> s_received{0};

    static inline int s_pipe[2] = {-1, -1};
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace mirevale::cli
