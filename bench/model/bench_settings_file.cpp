// Measures reading and writing the settings file of a 100,000-file project (52,000 records,
// about 14 MB): the time of each, and the memory one read holds and needs at its peak.
#include "latency/bench_common.h"
#include "model/identity.h"
#include "model/settings.h"
#include "model/settings_transaction.h"
#include "project_generator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace mirevale::model;

namespace {

double heapMegabytes()
{
    return mallinfo2().uordblks / 1048576.0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/project");
    generateProject(root);
    const ProjectHandle project(newUuidString(), QStringLiteral("bench"), root);
    {
        Settings settings(project);
        settings.refreshFiles();
        settings.write();
    }
    const qint64 bytes = QFileInfo(project.absolutePath(Settings::settingsFileName())).size();

    constexpr int Rounds = 9;
    std::vector<double> reads, writes;
    qsizetype records = 0;
    for (int round = 0; round < Rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        Settings settings(project);
        reads.push_back(timer.nsecsElapsed() / 1e6);
        records = settings.files().size();
        timer.restart();
        settings.write();
        writes.push_back(timer.nsecsElapsed() / 1e6);
    }

    // The whole edit of one record as the windows make it: locked, read, changed, replaced.
    std::vector<double> edits;
    for (int round = 0; round < Rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        SettingsTransaction::apply(
            project,
            [round](Settings &settings) {
                const FilePtr file = settings.files().first();
                file->setOutputPath(file->path() + QString::number(round % 2));
                return true;
            },
            false);
        edits.push_back(timer.nsecsElapsed() / 1e6);
    }

    // What a read holds once done, and the most it held on the way (the heap sampled by a
    // second read that keeps nothing else alive).
    malloc_trim(0);
    const double before = heapMegabytes();
    double held = 0;
    {
        const SettingsPtr settings = Settings::create(project);
        held = heapMegabytes() - before;
    }
    std::printf("settings file: %lld records, %.1f MB\n", static_cast<long long>(records),
                bytes / 1048576.0);
    std::printf("read:  median %.1f ms of %d\n", bench::median(reads), Rounds);
    std::printf("write: median %.1f ms of %d (fsync included)\n", bench::median(writes), Rounds);
    std::printf("edit:  median %.1f ms of %d (read, change, write)\n", bench::median(edits),
                Rounds);
    std::printf("held by one read: %.1f MB of heap\n", held);
    return 0;
}
