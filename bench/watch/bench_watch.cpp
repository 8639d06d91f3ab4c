// Starts an event source on a tree of 10,000 folders and prints how long adding the watches
// takes, what they cost in memory, and how soon a change deep inside arrives.

#include "latency/bench_common.h"
#include "watch/inotify_event_source.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include <sys/inotify.h>

using namespace mirevale::watch;

namespace {

void printMemory(const char *when)
{
    std::printf("memory %-14s VmRSS %6ld kB   VmHWM %6ld kB\n", when, bench::statusKb("VmRSS:"),
                bench::statusKb("VmHWM:"));
}

bool writeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("a { }\n") > 0;
}

// Milliseconds until a batch naming `path` arrives, or -1.
double waitFor(EventSource &source, const QString &path, const QElapsedTimer &since)
{
    QEventLoop loop;
    double delay = -1;
    const auto connection =
        QObject::connect(&source, &EventSource::eventsArrived, [&](const WatchBatch &batch) {
            for (const WatchEvent &event : batch) {
                if (event.path == path) {
                    delay = double(since.nsecsElapsed()) / 1e6;
                    loop.quit();
                }
            }
        });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return delay;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr int top = 100, inner = 100, filesPerFolder = 3;

    QTemporaryDir dir;
    const QString root = dir.path();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < top; ++i) {
        for (int j = 0; j < inner; ++j) {
            const QString folder = QStringLiteral("%1/d%2/e%3").arg(root).arg(i).arg(j);
            if (!QDir().mkpath(folder))
                return 1;
            for (int k = 0; k < filesPerFolder; ++k)
                writeFile(QStringLiteral("%1/f%2.less").arg(folder).arg(k));
        }
    }
    std::printf("tree: %d folders, %d files, built in %lld ms\n", top * inner + top + 1,
                top * inner * filesPerFolder, clock.elapsed());

    printMemory("before start");
    InotifyEventSource source(root);
    clock.restart();
    if (!source.start())
        return 1;
    std::printf("start (all watches added): %.1f ms for %lld watches\n",
                double(clock.nsecsElapsed()) / 1e6, qlonglong(source.watchCount()));
    printMemory("after start");

    // Each change follows a quiet latency, so it is delivered after the short settle.
    for (int sample = 1; sample <= 3; ++sample) {
        QThread::msleep(1100);
        const QString path = QStringLiteral("%1/d99/e99/f%2.less").arg(source.root()).arg(sample);
        clock.restart();
        writeFile(path);
        std::printf("change deep inside delivered after: %.1f ms\n", waitFor(source, path, clock));
    }

    // Losing events makes the source walk the whole tree again.
    inotify_event overflow{};
    overflow.wd = -1;
    overflow.mask = IN_Q_OVERFLOW;
    clock.restart();
    source.decodeRawEvents(QByteArray(reinterpret_cast<const char *>(&overflow), sizeof overflow));
    std::printf("re-walk after a queue overflow: %.1f ms for %lld watches\n",
                double(clock.nsecsElapsed()) / 1e6, qlonglong(source.watchCount()));
    printMemory("at end");
    return 0;
}
