/*
 * Runs tasks on a private thread pool, handing each a copy of the token that was current when it
 * was queued. The mutex guards the token and the shutdown flag.
 */
#include "processing/task_pool.h"

#include <QMutexLocker>
#include <QThread>

namespace mirevale::processing {

TaskPool::TaskPool(int maxThreads)
{
    m_threads.setMaxThreadCount(maxThreads > 0 ? maxThreads : QThread::idealThreadCount());
}

TaskPool::~TaskPool()
{
    shutdown();
}

void TaskPool::start(Task task)
{
    tools::CancellationToken token;
    {
        const QMutexLocker lock(&m_mutex);
        token = m_token;
    }
    // Counted before queuing, so that waiting tasks are included.
    m_pending.ref();
    m_threads.start([this, token, task = std::move(task)] {
        task(token);
        m_pending.deref();
    });
}

void TaskPool::cancelAll()
{
    const QMutexLocker lock(&m_mutex);
    m_token.cancel();
    // After a shutdown the cancelled token stays, so that later tasks stop at once too.
    if (!m_shutDown)
        m_token = tools::CancellationToken();
}

bool TaskPool::waitForDone(int msecs)
{
    return m_threads.waitForDone(msecs);
}

void TaskPool::shutdown()
{
    {
        // The lock must end before cancelAll(), which takes the same non-recursive mutex. The flag
        // goes up first so that cancelAll() keeps the cancelled token.
        const QMutexLocker lock(&m_mutex);
        m_shutDown = true;
    }
    cancelAll();
    m_threads.waitForDone();
}

int TaskPool::pendingTasks() const
{
    return m_pending.loadAcquire();
}

} // namespace mirevale::processing
