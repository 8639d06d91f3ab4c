// The application's cancellable pool: what cancelling does to running, queued and later
// tasks, and that a hung tool never holds it.
#include "processing/task_pool.h"
#include "processing/tools/tool_runner.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QTest>

#include <atomic>

using namespace mirevale;
using processing::TaskPool;
using tools::CancellationToken;

class TaskPoolTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cancellingKillsARunningToolAtOnce();
    void queuedTasksStillRunButCancelled();
    void shutdownCancelsLaterTasksToo();
};

void TaskPoolTest::cancellingKillsARunningToolAtOnce()
{
    TaskPool pool;
    QSemaphore started;
    tools::ToolResult result;
    pool.start([&](const CancellationToken &cancellation) {
        tools::ToolRequest request;
        request.program = QStringLiteral("/bin/sleep");
        request.arguments = {QStringLiteral("300")};
        request.cancellation = cancellation;
        started.release();
        result = tools::ToolRunner::run(request);
    });
    started.acquire();
    QTest::qWait(200);
    QCOMPARE(pool.pendingTasks(), 1);
    QElapsedTimer clock;
    clock.start();
    pool.cancelAll();
    QVERIFY(pool.waitForDone(2000));
    QVERIFY(clock.elapsed() < 2000);
    QVERIFY(result.started);
    QVERIFY(result.cancelled);
    QVERIFY(!result.succeeded());
    QCOMPARE(pool.pendingTasks(), 0);
}

void TaskPoolTest::queuedTasksStillRunButCancelled()
{
    TaskPool pool(1);
    QSemaphore release;
    std::atomic<int> cancelledRuns{0};
    std::atomic<int> runs{0};
    const auto task = [&](const CancellationToken &cancellation) {
        if (runs++ == 0)
            release.acquire(); // holds the only thread, so the others queue
        if (cancellation.isCancelled())
            ++cancelledRuns;
    };
    for (int i = 0; i < 3; ++i)
        pool.start(task);
    pool.cancelAll();
    // Started after the cancel: a fresh token.
    pool.start(task);
    release.release();
    QVERIFY(pool.waitForDone(5000));
    // Each task ran once, so each could post its completion; only the later one ran freely.
    QCOMPARE(runs.load(), 4);
    QCOMPARE(cancelledRuns.load(), 3);
}

void TaskPoolTest::shutdownCancelsLaterTasksToo()
{
    TaskPool pool;
    pool.shutdown();
    std::atomic<bool> cancelled{false};
    pool.start(
        [&](const CancellationToken &cancellation) { cancelled = cancellation.isCancelled(); });
    QVERIFY(pool.waitForDone(5000));
    QVERIFY(cancelled.load());
}

QTEST_GUILESS_MAIN(TaskPoolTest)
#include "test_task_pool.moc"
