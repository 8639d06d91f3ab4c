// Watching a tree of 10,000 folders through the project watch: time to start, memory, and
// the time until a change deep inside reaches the router.

#include "bench_common.h"

#include "model/project.h"
#include "model/settings.h"
#include "watch/project_watcher.h"

#include <QThreadPool>

#include <cstdio>

using namespace mirevale;

namespace {

// Stands where the router would and remembers only the latest path. The paths are relative to the
// project root, as main() compares them with one of that form.
class Delegate : public model::ProjectDelegate {
public:
    void modifiedPathInProject(const QString &path, model::Project *) override { last = path; }
    QString last;
};

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::isolate(home);
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString root = QFileInfo(folder.path()).canonicalFilePath() + QLatin1String("/tree");

    // 100 x 100 folders, one script in every tenth.
    for (int a = 0; a < 100; ++a)
        for (int b = 0; b < 100; ++b) {
            // Folders d0/e0 to d99/e99. Scripts go into e0, e10 up to e90, ten for each d folder
            // and 1,000 in all.
            const QString dir = QStringLiteral("%1/d%2/e%3").arg(root).arg(a).arg(b);
            QDir().mkpath(dir);
            if (b % 10 == 0)
                bench::writeFile(dir + QLatin1String("/s.js"), "var a;\n");
        }

    model::Project project;
    project.setName(QStringLiteral("tree"));
    project.setBookmark(root.toUtf8());
    {
        // Written before the watcher exists, so the scan is in neither the start time nor the
        // memory figure.
        model::Settings settings(project.handle());
        settings.refreshFiles();
        settings.write();
    }
    Delegate delegate;
    project.setDelegate(&delegate);

    // Taken before the watcher is constructed, so its own allocations count; the start time covers
    // startMonitoring() alone.
    const long before = bench::residentKb();
    watch::ProjectWatcher watcher(&project);
    QElapsedTimer timer;
    timer.start();
    watcher.startMonitoring();
    const double startMs = timer.nsecsElapsed() / 1e6;
    const long after = bench::residentKb();
    // Lets events from the start pass before the one that is timed.
    bench::pause(1200);

    // 58 is not a multiple of ten, so this folder was empty at the start and the change is a new
    // file.
    const QString deep = QStringLiteral("d73/e58/deep.js");
    bench::writeFile(root + QLatin1Char('/') + deep, "var b;\n");
    // Gives up after 10 seconds with -1, which prints as missed and makes the exit status 1.
    const double seenMs = bench::waitFor([&] { return delegate.last == deep; }, 10000);

    // 10,000 e folders, 100 d folders and the root make 10,101.
    std::printf("project watch over %d folders\n", 100 * 100 + 100 + 1);
    std::printf("  start                    %8.1f ms\n", startMs);
    std::printf("  memory of the watch      %8ld kB\n", after - before);
    std::printf("  deep change routed after %8.1f ms%s\n", seenMs, seenMs < 0 ? " (missed)" : "");
    // No new events first, then the wait for pool work, while the project and the delegate still
    // exist.
    watcher.stopMonitoring();
    QThreadPool::globalInstance()->waitForDone();
    return seenMs < 0 ? 1 : 0;
}
