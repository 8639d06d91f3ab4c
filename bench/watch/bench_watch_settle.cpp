// How long the event source waits before it delivers a save, and whether each editor's save
// style still gives one batch, for several settle delays. Each step of a save is flushed
// (fsync) as editors do, so the gaps between the steps are those of a real disk.
//
// bench_watch_settle [SAVES]   saves per style and delay (5 by default)

#include "watch/inotify_event_source.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace mirevale::watch;

namespace {

// Tries each save style with each settle delay, using a new event source on the same folder for
// every pair. save() replays the steps of a style through writeSynced() and moveTo(), while main()
// listens for batches and times the first one that reports the source file as modified. Each save
// needs a quiet pause before it and a fixed listening window after it, both spent in an event loop
// so that the source can deliver. A failed open, write or rename ends the program through
// qFatal().
void writeSynced(const QString &path, const QByteArray &text)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        qFatal("cannot write %s", native.constData());
    if (::write(fd, text.constData(), size_t(text.size())) != ssize_t(text.size()))
        qFatal("short write");
    ::fsync(fd);
    ::close(fd);
}

// rename() replaces an existing target in one step, where QFile::rename() would refuse. The
// temporary-file style relies on it, as do the styles whose backup is still there from the round
// before.
void moveTo(const QString &from, const QString &to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        qFatal("cannot rename");
}

// The values index styleNames, and main() loops from 0 to Copy, so both lists must keep the same
// order and Copy must stay last.
enum class Style { InPlace, NewFile, TempThenRename, VimBackup, RenameBackup, Numbered, Copy };
const char *const styleNames[] = {"write in place",         "new file",
                                  "temporary renamed over", "backup renamed away, removed",
                                  "backup renamed away",    "numbered backup",
                                  "backup copied"};

// One save of `source` in the style; the file exists before unless the style makes it.
void save(Style style, const QString &source, int round)
{
    // The round number makes the text differ from save to save: round 0 writes `a { width: 0px;
    // }`.
    const QByteArray text = "a { width: " + QByteArray::number(round) + "px; }\n";
    const QString folder = QFileInfo(source).path();
    switch (style) {
    case Style::InPlace:
        writeSynced(source, text);
        break;
    case Style::NewFile:
        // Removed first so that the write creates the file. The removal is part of the timed save.
        QFile::remove(source);
        writeSynced(source, text);
        break;
    case Style::TempThenRename:
        // The temporary file is in the source's own folder, so the rename stays on one file system
        // and inside the watched tree.
        writeSynced(folder + QLatin1String("/.goutputstream-X2Q7Z1"), text);
        moveTo(folder + QLatin1String("/.goutputstream-X2Q7Z1"), source);
        break;
    case Style::VimBackup:
        writeSynced(folder + QLatin1String("/4913"), {});
        QFile::remove(folder + QLatin1String("/4913"));
        // From here until the next write nothing exists under the source's name, a gap the settle
        // delay has to bridge.
        moveTo(source, source + QLatin1Char('~'));
        writeSynced(source, text);
        QFile::remove(source + QLatin1Char('~'));
        break;
    case Style::RenameBackup:
        // The backup is left in place, so from the second round on this rename replaces the
        // previous one.
        moveTo(source, source + QLatin1Char('~'));
        writeSynced(source, text);
        break;
    case Style::Numbered:
        moveTo(source, source + QLatin1String(".~1~"));
        writeSynced(source, text);
        break;
    case Style::Copy:
        // The backup is written first, and the source is then overwritten in place, so its name
        // never disappears.
        writeSynced(source + QLatin1String(".bak"), "old\n");
        writeSynced(source, text);
        break;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // At least one save: 0, a negative number or text that is not a number all give 1.
    const int saves = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    constexpr int latencyMs = 400;
    QTemporaryDir dir;
    // Event paths are compared with `source` as strings, so symbolic links in the temporary path
    // are resolved first.
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    QDir().mkpath(root + QLatin1String("/css"));
    const QString source = root + QLatin1String("/css/main.less");

    std::printf("save to batch, %d saves per style (latency %d ms); split: saves that made more "
                "than one batch\n",
                saves, latencyMs);
    for (const int settle : {5, 10, 20, 30, 50}) {
        std::printf("settle %2d ms\n", settle);
        for (int s = 0; s <= int(Style::Copy); ++s) {
            const auto style = Style(s);
            InotifyEventSource source_(root);
            source_.setLatency(std::chrono::milliseconds(latencyMs));
            source_.setSettle(std::chrono::milliseconds(settle));
            // Written before the source starts, so that the file exists for the styles that rename
            // it and its creation is not among the watched saves.
            writeSynced(source, "old\n");
            if (!source_.start())
                return 1;
            int batches = 0;
            qint64 deliveredAt = -1;
            QElapsedTimer clock;
            QObject::connect(&source_, &EventSource::eventsArrived, [&](const WatchBatch &batch) {
                // Counts every batch, also one that names only a backup or temporary file.
                ++batches;
                for (const WatchEvent &event : batch) {
                    // Keeps the time of the first matching event only; later ones in the same
                    // round do not move it.
                    if (event.path == source && (event.flags & EventFlag::ItemModified) &&
                        deliveredAt < 0)
                        deliveredAt = clock.nsecsElapsed();
                }
            });
            std::vector<double> delays;
            int split = 0;
            for (int round = 0; round < saves; ++round) {
                // A quiet latency first, so that the save is delivered after the settle.
                QEventLoop quiet;
                // 500 ms with a latency of 400. Batches arriving in this pause are dropped by the
                // resets that follow.
                QTimer::singleShot(latencyMs + 100, &quiet, &QEventLoop::quit);
                quiet.exec();
                batches = 0;
                deliveredAt = -1;
                // Started before the save, so the delay includes the save's own steps and their
                // flushes to disk.
                clock.start();
                save(style, source, round);
                QEventLoop wait;
                // Always the full 900 ms, even after a batch has come, so that a second one is
                // noticed. With the pause before it, a save takes at least 1.4 s: 5 delays, 7
                // styles and 5 saves need about 245 s.
                QTimer::singleShot(latencyMs * 2 + 100, &wait, &QEventLoop::quit);
                wait.exec();
                // A save whose modification was not reported adds no delay, so the list may be
                // shorter than the number of saves.
                if (deliveredAt >= 0)
                    delays.push_back(double(deliveredAt) / 1e6);
                if (batches != 1)
                    ++split;
            }
            std::sort(delays.begin(), delays.end());
            // The upper middle value for an even count, or -1 when no save was reported.
            const double median = delays.empty() ? -1 : delays[delays.size() / 2];
            std::printf("  %-30s median %6.1f ms   worst %6.1f ms   split %d/%d\n", styleNames[s],
                        median, delays.empty() ? -1 : delays.back(), split, saves);
            source_.stop();
            // Backups are cleared after the source has stopped, so the next style starts without
            // them and their removal is not delivered. Removing a file that does not exist simply
            // fails.
            QFile::remove(source + QLatin1Char('~'));
            QFile::remove(source + QLatin1String(".~1~"));
            QFile::remove(source + QLatin1String(".bak"));
        }
    }
    return 0;
}
