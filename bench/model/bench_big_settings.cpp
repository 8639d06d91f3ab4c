// The command line on a project of about 380,000 file records (a settings file near 50 MB):
// the time and the peak resident memory of `mirevale files` and `mirevale build`, each a child
// process measured by wait4, and whether the settings file stayed byte for byte the same.
// Half the records are scripts in packages (20 per package), half plain stylesheets, whose
// records are short; `bench_big_settings PACKAGES STYLESHEETS` changes the counts (default
// 9500 and 190000).
#include "latency/bench_common.h"
#include "model/identity.h"
#include "model/settings.h"
#include "project_generator.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <vector>

// Lays out a project of scripts and stylesheets in a temporary home, writes its settings file once
// in this process, then times the command line on it in child processes. Each command runs three
// times per executable, and the medians of time and peak memory are printed. The digest taken
// right after the settings are written is the reference that later digests of the same file are
// compared with, so nothing else may write the file between the two. The exit code reports only
// that comparison; the children's own exit statuses are just printed.
extern char **environ;

using namespace mirevale::model;

namespace {

struct ChildRun {
    double ms = -1;
    double peakMb = -1;
    int exitStatus = -1;
};

// Spawns one child, waits for it and takes the time and memory from the same wait. If the spawn or
// the wait fails, the result keeps its -1 values.
ChildRun runMirevale(const QByteArray &executable, const QStringList &args)
{
    QList<QByteArray> storage{executable};
    for (const QString &arg : args)
        storage.append(QFile::encodeName(arg));
    // The pointers lead into the byte arrays of storage, so storage must stay alive and unchanged
    // until the spawn is done. The list ends with a null pointer, as exec-style calls require.
    std::vector<char *> argv;
    for (QByteArray &arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only descriptor 1 is redirected: the listing costs no terminal time, while error messages
    // still show.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    ChildRun run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        // The usage filled in here belongs to this child alone. The RUSAGE_CHILDREN figure of
        // getrusage would keep the largest peak of all children so far and hide a smaller later
        // one.
        if (wait4(pid, &status, 0, &usage) == pid) {
            run.ms = timer.nsecsElapsed() / 1e6;
            // Linux gives ru_maxrss in kilobytes, so 204800 becomes 200 MB.
            run.peakMb = usage.ru_maxrss / 1024.0;
            // A child ended by a signal is reported the way shells do it: signal 9 gives 137.
            run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// Hashes the file through the device, without loading it whole into this process. A file that
// can't be opened or read gives an empty array.
QByteArray digest(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    bench::isolate(home);
    ProjectShape shape;
    shape.packages = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 9500;
    const int stylesheets = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 190000;
    shape.styleFolders = 0;
    shape.assetFolders = 1; // none: the packages are more than the usual 100,000 files
    const QString root = QFileInfo(home.path()).canonicalFilePath() + QStringLiteral("/project");
    generateProject(root, shape);
    for (int i = 0; i < stylesheets; ++i) {
        // Folders hold 500 sheets each: sheet 1234 goes to css/c2, and the default 190000 sheets
        // fill 380 folders. The folder is made when its first sheet comes up.
        const QString folder = root + QStringLiteral("/css/c%1").arg(i / 500);
        if (i % 500 == 0)
            QDir().mkpath(folder);
        QFile sheet(folder + QStringLiteral("/s%1.css").arg(i));
        if (!sheet.open(QIODevice::WriteOnly) || sheet.write("a{}\n") != 4)
            return 1;
    }
    const ProjectHandle project(newUuidString(), QStringLiteral("bench"), root);
    // Declared outside the block so that the count outlives the settings object, which is
    // destroyed before the file is measured and the children start.
    qsizetype records = 0;
    {
        Settings settings(project);
        settings.refreshFiles();
        settings.write();
        records = settings.files().size();
    }
    const QString file = project.absolutePath(Settings::settingsFileName());
    const double megabytes = QFileInfo(file).size() / 1048576.0;
    const QByteArray written = digest(file);
    std::printf("settings file: %lld records, %.1f MB\n", static_cast<long long>(records),
                megabytes);

    bool same = true;
    const QList<QStringList> commands{{QStringLiteral("files"), root},
                                      {QStringLiteral("files"), root, QStringLiteral("--json")},
                                      {QStringLiteral("build"), root, QStringLiteral("--quiet")}};
    // MIREVALE_BENCH_BEFORE names another build of the executable (an older one) to measure
    // beside this one.
    QList<QByteArray> executables{QByteArrayLiteral(MIREVALE_EXE)};
    if (!qEnvironmentVariableIsEmpty("MIREVALE_BENCH_BEFORE"))
        executables.append(qgetenv("MIREVALE_BENCH_BEFORE"));
    for (const QStringList &command : commands) {
        std::vector<double> medianTimes, medianPeaks;
        for (const QByteArray &executable : executables) {
            std::vector<double> times, peaks;
            int status = 0;
            for (int round = 0; round < 3; ++round) {
                const ChildRun run = runMirevale(executable, command);
                times.push_back(run.ms);
                peaks.push_back(run.peakMb);
                status = run.exitStatus;
            }
            // Checked after the three rounds of each executable. Once a difference is found, same
            // stays false and the file is not hashed again.
            same = same && digest(file) == written;
            medianTimes.push_back(bench::median(times));
            medianPeaks.push_back(bench::median(peaks));
            std::printf("%-12s %-7s %7.0f ms median, peak resident %6.0f MB (%.1fx the file), "
                        "exit %d\n",
                        qPrintable(command.first() + QLatin1Char(' ') + command.mid(2).join(' ')),
                        medianTimes.size() == 1 ? "this" : "before", medianTimes.back(),
                        medianPeaks.back(), medianPeaks.back() / megabytes, status);
        }
        // Two medians exist only when a second executable was given. 300 ms against 600 ms prints
        // 0.50, so a value below 1 means this build needs less.
        if (medianTimes.size() == 2)
            std::printf("%-12s ratio   time %.2f, peak %.2f (this / before)\n", "",
                        medianTimes[0] / medianTimes[1], medianPeaks[0] / medianPeaks[1]);
    }
    std::printf("settings file byte for byte unchanged: %s\n", same ? "yes" : "NO");
    return same ? 0 : 1;
}
