// Measures a full rescan of a 100,000-file project (walk, records, settings write and re-read)
// against the cost of the bare walk, `find DIR -type f`.
#include "model/identity.h"
#include "model/settings.h"
#include "project_generator.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using namespace mirevale::model;

namespace {

// Wall time of a plain walk by `find`, process start included. The listing is discarded, so no
// time goes into reading it.
double findSeconds(const QString &root)
{
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    find.start(QStringLiteral("find"), {root, QStringLiteral("-type"), QStringLiteral("f")});
    find.waitForFinished(-1);
    return timer.nsecsElapsed() / 1e9;
}

// Times of one rescan in seconds. The total is slightly more than the four stages, because it also
// covers destroying the first Settings object.
struct Pass {
    double seconds = 0;
    double read = 0, scan = 0, write = 0, reread = 0;
    // Counted in the settings read back from disk, not in those that were written.
    qsizetype records = 0;
    qsizetype settingsBytes = 0;
};

// Reads, scans, writes and reads again, all on one running clock. With `fromScratch` the settings
// file is deleted first, before the clock starts, so the pass has no earlier records to start
// from.
Pass rescan(const ProjectHandle &project, bool fromScratch)
{
    if (fromScratch)
        QFile::remove(project.absolutePath(Settings::settingsFileName()));
    Pass pass;
    QElapsedTimer timer;
    timer.start();
    {
        Settings settings(project);
        pass.read = timer.nsecsElapsed() / 1e9;
        settings.refreshFiles();
        // The clock is cumulative, so each stage subtracts those before it: readings of 0.1, 0.6
        // and 0.9 give read 0.1, scan 0.5 and write 0.3.
        pass.scan = timer.nsecsElapsed() / 1e9 - pass.read;
        if (!settings.writeAsExternal(true))
            std::fprintf(stderr, "write failed\n");
        pass.write = timer.nsecsElapsed() / 1e9 - pass.read - pass.scan;
    }
    // Read after the block, when the first object is gone, so that its destruction is not charged
    // to the re-read.
    const double beforeReread = timer.nsecsElapsed() / 1e9;
    {
        Settings reread(project);
        // A second object has to load the file again, which shows how many records reached the
        // disk.
        pass.records = reread.files().size();
    }
    pass.seconds = timer.nsecsElapsed() / 1e9;
    pass.reread = pass.seconds - beforeReread;
    pass.settingsBytes = QFileInfo(project.absolutePath(Settings::settingsFileName())).size();
    return pass;
}

void print(const char *label, const Pass &pass)
{
    std::printf("%s %.3f s (read %.3f, scan %.3f, write %.3f, re-read %.3f)\n", label, pass.seconds,
                pass.read, pass.scan, pass.write, pass.reread);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/project");

    QElapsedTimer timer;
    timer.start();
    const int files = generateProject(root);
    int folders = 0;
    // Counts the folders below the root, without the root itself.
    for (QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
         it.hasNext(); it.next())
        ++folders;
    std::printf("project: %d files in %d folders, generated in %.2f s\n", files, folders,
                timer.nsecsElapsed() / 1e9);

    const ProjectHandle project(newUuidString(), QStringLiteral("bench"), root);
    findSeconds(root); // warm the cache
    double find = 1e9;
    Pass first, steady;
    // Start values that the first round is sure to beat.
    first.seconds = steady.seconds = 1e9;
    for (int round = 0; round < 3; ++round) {
        find = std::min(find, findSeconds(root));
        const Pass scratch = rescan(project, true);
        // The whole pass is kept, not the best of each stage, so the printed stages belong to one
        // run.
        if (scratch.seconds < first.seconds)
            first = scratch;
        // Has to follow the pass from scratch, which leaves the settings file that this one finds
        // in place.
        const Pass again = rescan(project, false);
        if (again.seconds < steady.seconds)
            steady = again;
    }

    rusage usage{};
    // The peak of this process over all rounds; the `find` children are not in it. Linux gives
    // ru_maxrss in kilobytes, so dividing by 1024 makes megabytes.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("find -type f:                     %.3f s\n", find);
    print("rescan, new settings file:       ", first);
    print("rescan, existing settings file:  ", steady);
    std::printf("records: %lld, settings file %.1f MB\n", static_cast<long long>(first.records),
                first.settingsBytes / 1048576.0);
    // Best rescan against best walk: 2.0 s against 0.25 s would print 8.0. The target is only
    // printed and does not affect the exit status.
    std::printf("ratio (new file / find):          %.1f (target <= 10)\n", first.seconds / find);
    std::printf("ratio (existing / find):          %.1f\n", steady.seconds / find);
    std::printf("peak memory:                      %.1f MB (target < 300)\n",
                usage.ru_maxrss / 1024.0);
    return 0;
}
