#pragma once

#include "processing/tools/cancellation.h"

#include <QMutex>
#include <QThreadPool>

#include <functional>

namespace mirevale::processing {

// The application's own pool for background work that may run outside tools: change
// routings, build passes, rescans. Unlike the global pool it can be cancelled, so that
// quitting never waits for a hung tool to reach its timeout.
//
// Every task receives a cancellation token; put it into the ProcessingEnvironment of the
// passes it runs, and the tools they start are killed (with their process groups) when it is
// cancelled, their outputs untouched. cancelAll() cancels the token of every task started
// before it; tasks started later get a fresh token. A task still queued when its token is
// cancelled runs all the same, token already cancelled, so that it can post its completion:
// tasks check the token and return early. Thread-safe.
class TaskPool {
public:
    using Task = std::function<void(const tools::CancellationToken &cancellation)>;

    // maxThreads <= 0: one thread per core.
    explicit TaskPool(int maxThreads = 0);
    // shutdown().
    ~TaskPool();
    TaskPool(const TaskPool &) = delete;
    TaskPool &operator=(const TaskPool &) = delete;

    void start(Task task);

    // Cancels every task started so far; returns at once.
    void cancelAll();
    // Waits until no task runs or is queued; false when msecs (>= 0) ran out first.
    bool waitForDone(int msecs = -1);
    // Quitting: cancelAll(), every later task gets a cancelled token too, and waits.
    void shutdown();

    // Tasks running or queued.
    int pendingTasks() const;

private:
    QThreadPool m_threads;
    mutable QMutex m_mutex;
    tools::CancellationToken m_token; // of the tasks started since the last cancelAll()
    bool m_shutDown = false;
    QAtomicInt m_pending;
};

} // namespace mirevale::processing
