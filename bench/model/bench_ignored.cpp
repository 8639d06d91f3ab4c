// Measures `mirevale files DIR` and the in-process ignore checks on a 213-file project whose
// "ignored" value holds 600,000 entries (about 7.7 MB). Matching must stay linear in the files:
// the long list is parsed once, not once per file. An optional argument names another mirevale
// executable to compare with.
#include "model/identity.h"
#include "model/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace mirevale::model;

namespace {

// Every third file, counting from 0, is a .less file: 71 of them, and 142 .js files.
constexpr int Files = 213;
constexpr int Entries = 600000;

// Creates the parent folders first, as opening a file does not.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

// Wall time of one `files` run from process start to exit, with no time limit. A non-zero exit is
// reported on stderr, but the time is still returned. The home and XDG folders point into the
// temporary folder, away from the user's data.
double filesCommandSeconds(const QString &exe, const QString &root, const QString &home)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    // Switches off the leak check at exit in an AddressSanitizer build, which would add to the
    // time; other builds ignore the variable.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    process.setProcessEnvironment(environment);
    // Discards the listing, so the figure does not include reading it through a pipe.
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(exe, {QStringLiteral("files"), root});
    process.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (process.exitCode() != 0)
        std::fprintf(stderr, "%s files exited with %d\n", qPrintable(exe), process.exitCode());
    return seconds;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Line buffering shows each figure as soon as it is ready, even when the output goes to a file
    // or a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/project");
    const QString home = dir.path() + QStringLiteral("/home");

    for (int i = 0; i < Files; ++i) {
        // Spreads the files over part0 to part11. File 7 becomes src/part7/file7.js, which one
        // entry below names exactly, and part3 gets 18 files: 3, 15 and so on up to 207.
        const QString folder = QStringLiteral("src/part%1/").arg(i % 12);
        const QString name = QStringLiteral("file%1").arg(i);
        writeFile(root + QLatin1Char('/') + folder + name +
                      (i % 3 == 0 ? QStringLiteral(".less") : QStringLiteral(".js")),
                  "a { b: c; }\n");
    }
    // Entries that match nothing but share the files' leading folders, plus a few that match.
    QStringList entries;
    entries.reserve(Entries);
    // Stops three short of the total, at src/gen599996, to leave room for the entries added next.
    for (int i = 0; entries.size() < Entries - 3; ++i)
        entries.append(QStringLiteral("src/gen%1").arg(i));
    // The first has spaces and slashes around it, so the matching also meets an entry that is not
    // in plain form.
    entries << QStringLiteral(" /src/part3/ ") << QStringLiteral("src/part7/file7.js")
            << QStringLiteral("vendor");
    // The list is stored as one comma-separated string, so no entry may contain a comma.
    const QString ignored = entries.join(QLatin1Char(','));
    writeFile(root + QStringLiteral("/.weftwork"),
              QJsonDocument(QJsonObject{{QStringLiteral("ignored"), ignored}}).toJson());
    std::printf("project: %d files, \"ignored\" of %lld entries (%.1f MB)\n", Files,
                static_cast<long long>(entries.size()), ignored.toUtf8().size() / 1048576.0);

    const ProjectHandle project(newUuidString(), QStringLiteral("bench"), root);
    // Larger than any real time, so the first round replaces it. The best of three rounds is kept
    // to reduce noise from other work on the machine.
    double read = 1e9, check = 1e9;
    int ignoredCount = 0;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        // A new object in each round, so a list parsed in the previous round is not reused and
        // each check pays for its own parsing.
        Settings settings(project);
        settings.refreshFiles();
        read = std::min(read, timer.nsecsElapsed() / 1e9);
        timer.restart();
        // Reset in each round; otherwise the printed count would be three times too high.
        ignoredCount = 0;
        for (const FilePtr &record : settings.files())
            ignoredCount += record->isIgnoredPath() ? 1 : 0;
        check = std::min(check, timer.nsecsElapsed() / 1e9);
    }
    std::printf("read and rescan:                  %.3f s\n", read);
    std::printf("isIgnoredPath of every record:    %.3f s, parsing included (%d ignored)\n", check,
                ignoredCount);

    // The project's own build comes first, and the loop below gives three runs to the entry equal
    // to the first.
    QStringList executables{QStringLiteral(MIREVALE_EXE)};
    if (argc > 1)
        executables.append(QString::fromLocal8Bit(argv[1]));
    for (const QString &exe : executables) {
        double best = 1e9;
        // An executable to compare with may be slow: one run of it is enough.
        for (int round = 0; round < (exe == executables.first() ? 3 : 1); ++round)
            best = std::min(best, filesCommandSeconds(exe, root, home));
        std::printf("mirevale files (%s): %.3f s\n", qPrintable(exe), best);
    }
    // The figures are for reading only; neither a slow run nor a failed command changes the exit
    // status.
    return 0;
}
