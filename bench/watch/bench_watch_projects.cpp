// The watch of big projects (bench/model's generator, 100,000 files each): what the batch
// filter costs on the main thread, and watching 10 such projects at once: the time until the
// last one routes a save, resident memory once settled and at its peak, idle CPU.
//
// bench_watch_projects [SECONDS]   idle CPU is measured over SECONDS (60 by default)

#include "latency/bench_common.h"
#include "model/project_generator.h"

#include "model/identity.h"
#include "model/project.h"
#include "model/settings.h"
#include "processing/task_pool.h"
#include "shell/allocator.h"
#include "shell/watch_coordinator.h"
#include "watch/project_watcher.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace mirevale;

namespace {

// Measures one generated project in this process, then makes nine hard-linked copies and runs its
// own executable again with --watch to watch all ten, so that the child's memory and CPU figures
// leave out the generating and the filter test. Delegate collects the paths the watchers report.
// watchMany() polls those lists through sleepUntil(), whose event loop also lets the watchers
// work, and notes when each project has reported its save. The steps depend on their order: the
// first tree is generated and scanned before it is measured, and measured before it is copied.
class Delegate : public model::ProjectDelegate {
public:
    void modifiedPathInProject(const QString &path, model::Project *) override
    {
        routed.append(path);
    }
    void modifiedPathsInProject(const QStringList &paths, model::Project *) override
    {
        routed.append(paths);
    }
    // Grows with each report and is never cleared, so a path may appear more than once. The test
    // in watchMany() looks for paths relative to the project's root.
    QStringList routed;
};

// Serves the event loop, sleeping in it, until done() holds (checked every 5 ms); the
// elapsed milliseconds, or -1 after the timeout. Unlike a loop over processEvents() it
// leaves the CPU to the work measured.
double sleepUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    // The condition is tested on this thread between other events, so a result can be noticed
    // about 5 ms late, or later when a handler holds the loop.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(5);
    // A condition that already holds skips the loop, since nothing needs waiting for.
    if (!done())
        loop.exec();
    // done() is called once more here, so it must bear repeated calls and still hold after the
    // loop has ended.
    return done() ? double(clock.nsecsElapsed()) / 1e6 : -1;
}

// Events are still delivered during the pause, unlike in a plain thread sleep, so what the
// watchers do in it shows in the CPU figures.
void sleepFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU time used by all threads of this process, not wall time. Callers take the difference of two
// readings.
double cpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Each call makes a separate project object with a new UUID, even for a root that another object
// already uses. The caller owns it.
std::unique_ptr<model::Project> makeProject(const QString &root, const QString &name)
{
    auto project = std::make_unique<model::Project>();
    project->setName(name);
    project->setUuid(model::newUuidString());
    project->setBookmark(root.toUtf8());
    return project;
}

// Both in milliseconds.
struct Timing {
    double median = 0, worst = 0;
};

// Only handleBatch() is inside the timed span; the events served after it are not. At least one
// round is needed, as the worst value is read from the list of times.
Timing timeBatches(watch::ProjectWatcher &watcher, const watch::WatchBatch &batch, int rounds)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        watcher.handleBatch(batch);
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        // Let the rescans that a batch asks for come and go as they would.
        QCoreApplication::processEvents();
    }
    return {bench::median(times), *std::max_element(times.begin(), times.end())};
}

// The filter on one project of 100,000 files.
void filterOnOneProject(const QString &root)
{
    auto project = makeProject(root, QStringLiteral("p0"));
    Delegate delegate;
    project->setDelegate(&delegate);

    QElapsedTimer clock;
    clock.start();
    // A full parse of the settings, timed once to set beside the cost of a batch. It also gives
    // the record count for the heading.
    model::Settings parsed(project->handle());
    const double parseMs = double(clock.nsecsElapsed()) / 1e6;
    const qsizetype records = parsed.files().size();

    watch::ProjectWatcher watcher(project.get());
    watcher.startMonitoring();
    // Batches are timed only after the watcher reports ready, or after two minutes at most.
    sleepUntil([&] { return watcher.isReady(); }, 120000);
    // A reference into the watcher, not a snapshot: the sizes printed below are those after all
    // the batches.
    const watch::ProjectWatcher::KnownFiles &known = watcher.knownFiles();

    // The events are made by hand and passed straight to the watcher, so no file is written and
    // neither disk nor event delivery enters the timing.
    const auto event = [&root](const QString &relative) {
        return watch::WatchEvent{root + QLatin1Char('/') + relative,
                                 watch::EventFlag::ItemModified | watch::EventFlag::ItemIsFile};
    };
    const watch::WatchBatch script{event(QStringLiteral("node_modules/pkg7/m3.js"))};
    const watch::WatchBatch partial{event(QStringLiteral("styles/s1/_vars.scss"))};
    watch::WatchBatch twenty;
    // Twenty different packages, pkg0 to pkg19, in a single batch, to show how the cost grows with
    // the number of events.
    for (int i = 0; i < 20; ++i)
        twenty.append(event(QStringLiteral("node_modules/pkg%1/m1.js").arg(i)));

    const Timing one = timeBatches(watcher, script, 200);
    const Timing stylesheet = timeBatches(watcher, partial, 200);
    const Timing many = timeBatches(watcher, twenty, 200);
    // Rescans asked for by the partial's batches may still be running. Waiting for them lets the
    // kept lists settle before their size is read.
    sleepUntil([&] { return !watcher.isRefreshing(); }, 120000);

    std::printf("batch filter, one project of %lld records (main thread, 200 batches each)\n",
                qlonglong(records));
    std::printf("  settings parse (what each batch cost before)   %8.2f ms\n", parseMs);
    std::printf("  one saved script        median %6.3f ms   worst %6.3f ms\n", one.median,
                one.worst);
    std::printf("  one saved partial       median %6.3f ms   worst %6.3f ms   (asks for a "
                "rescan)\n",
                stylesheet.median, stylesheet.worst);
    std::printf("  20 saved scripts        median %6.3f ms   worst %6.3f ms\n", many.median,
                many.worst);
    std::printf("  kept between batches    %8.1f kB (paths and outputs)\n",
                double(known.paths.memoryUsage() + known.outputs.memoryUsage()) / 1024);
    // Stopped while the delegate and the project, both on this function's stack, still exist.
    watcher.stopMonitoring();
}

// Runs in a process of its own, so that its peak is its own.
int watchMany(const QStringList &roots, int idleSeconds)
{
    processing::TaskPool pool;
    shell::WatchCoordinator coordinator(pool);
    coordinator.setWatching(true);
    std::vector<std::unique_ptr<model::Project>> projects;
    std::vector<std::unique_ptr<Delegate>> delegates;
    const long before = bench::statusKb("VmRSS:");
    const double cpuBefore = cpuSeconds();

    QElapsedTimer clock;
    clock.start();
    for (const QString &root : roots) {
        projects.push_back(makeProject(root, QFileInfo(root).fileName()));
        delegates.push_back(std::make_unique<Delegate>());
        projects.back()->setDelegate(delegates.back().get());
        coordinator.startMonitoring(projects.back().get());
        coordinator.refreshFiles(projects.back().get());
    }
    const double startedMs = double(clock.nsecsElapsed()) / 1e6;
    const long streams = bench::statusKb("VmRSS:");
    // A save in every project at once: each is routed once its project's first rescan is
    // done.
    const QString saved = QStringLiteral("node_modules/pkg3/m4.js");
    for (const QString &root : roots)
        bench::writeFile(root + QLatin1Char('/') + saved, "module.exports=2;\n");
    std::vector<double> routedMs(roots.size(), -1);
    sleepUntil(
        [&] {
            bool all = true;
            for (std::size_t i = 0; i < projects.size(); ++i) {
                if (routedMs[i] < 0 && delegates[i]->routed.contains(saved))
                    routedMs[i] = double(clock.nsecsElapsed()) / 1e6;
                all = all && routedMs[i] >= 0;
            }
            return all;
        },
        300000);
    const double lastMs = *std::max_element(routedMs.begin(), routedMs.end());
    const double firstMs = *std::min_element(routedMs.begin(), routedMs.end());
    sleepUntil(
        [&] {
            for (const auto &project : projects) {
                if (coordinator.watcher(project.get())->isRefreshing())
                    return false;
            }
            return true;
        },
        300000);
    const double startCpu = cpuSeconds() - cpuBefore;
    sleepFor(3000);
    const long settled = bench::statusKb("VmRSS:");

    const double idleBefore = cpuSeconds();
    sleepFor(idleSeconds * 1000);
    const double idle = cpuSeconds() - idleBefore;

    // A save in every project routed as the application routes it (a Markdown file: nothing
    // to build, but the routing reads the project's records).
    for (const auto &project : projects)
        project->setDelegate(&coordinator.router());
    for (const QString &root : roots)
        bench::writeFile(root + QLatin1String("/NOTES.md"), "# notes\n");
    sleepFor(5000);
    const long afterSaves = bench::statusKb("VmRSS:");

    std::printf("watching %lld projects of 100,000 files\n", qlonglong(roots.size()));
    std::printf("  streams started                 %8.1f ms\n", startedMs);
    std::printf("  a save routed, first project    %8.1f ms\n", firstMs);
    std::printf("  a save routed, last project     %8.1f ms   (target under 5000)%s\n", lastMs,
                lastMs < 0 ? " (missed)" : "");
    std::printf("  CPU until settled               %8.2f s\n", startCpu);
    std::printf("  resident before                 %8ld kB\n", before);
    std::printf("  resident, streams started       %8ld kB\n", streams);
    std::printf("  resident settled                %8ld kB   (target under 153600)\n", settled);
    std::printf("  resident after a save in each   %8ld kB   (target under 153600)\n", afterSaves);
    std::printf("  resident peak                   %8ld kB   (target under 307200)\n",
                bench::statusKb("VmHWM:"));
    std::printf("  idle CPU over %d s              %8.3f s    (target 0)\n", idleSeconds, idle);
    std::fflush(stdout);
    coordinator.stopAll();
    return lastMs < 0 ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    shell::limitAllocatorArenas(); // as the application does
    QCoreApplication app(argc, argv);
    // The filter's log lines, one per routed path, would drown the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    const QStringList args = app.arguments();
    // Handled before the parent's setup, so the child generates nothing. With `--watch 60 A B`,
    // value(2) gives 60 seconds and mid(3) the roots A and B.
    if (args.value(1) == QLatin1String("--watch")) {
        // The child: bench_watch_projects --watch SECONDS ROOT...
        return watchMany(args.mid(3), args.value(2).toInt());
    }
    QTemporaryDir home;
    bench::isolate(home);
    const int idleSeconds = args.size() > 1 ? args.value(1).toInt() : 60;

    QTemporaryDir trees;
    // Resolves symbolic links in the temporary folder's path, so that all the roots are real
    // paths.
    const QString base = QFileInfo(trees.path()).canonicalFilePath();
    const QString first = base + QLatin1String("/p0");
    QElapsedTimer clock;
    clock.start();
    const int files = generateProject(first);
    auto project = makeProject(first, QStringLiteral("p0"));
    // Scanned before the copies are made, so anything the scan leaves in the tree is copied along
    // with it.
    watch::ProjectWatcher::refreshProject(project->handle());
    std::printf("project of %d files generated and scanned in %.1f s\n", files,
                double(clock.elapsed()) / 1000);

    filterOnOneProject(first);

    // Nine more of the same, their files linked to the first's (folders of their own).
    QStringList roots{first};
    for (int i = 1; i < 10; ++i) {
        roots.append(base + QStringLiteral("/p%1").arg(i));
        // `cp -al` makes real folders but hard links for files, so ten trees take little more disk
        // than one. A file written in place changes in all ten, yet a watch on a folder reports
        // only writes made through that folder's name.
        if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-al"), first, roots.last()}) !=
            0)
            return 1;
    }
    // The child writes to the same output, so lines still buffered here would otherwise appear
    // after its own.
    std::fflush(stdout);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("--watch"), QString::number(idleSeconds)} + roots);
    // No time limit, as the child's run grows with the idle seconds asked for.
    child.waitForFinished(-1);
    return child.exitCode();
}
