// Prints what the pipeline adds to a tool run, what `mirevale build` gains by running
// independent files side by side and through the tool workers, and the workers' memory.
#include "model/file_record.h"
#include "model/identity.h"
#include "model/profile.h"
#include "model/settings.h"
#include "processing/notifier.h"
#include "processing/processor.h"
#include "processing/tools/tool_paths.h"
#include "processing/tools/tool_runner.h"
#include "processing/tools/warm_tools.h"
#include "store/managed_object_context.h"
#include "store/persistent_store_coordinator.h"
#include "store/project_record.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <vector>

using namespace mirevale;

namespace {

// Runs four benchmarks in a row: the pipeline's cost over a bare tool run, a build of many small
// stylesheets, a build of Bootstrap, and the memory of a tool worker over 500 compiles. The first
// calls the processing code inside this process; the builds start the executable as a child with a
// home folder of its own, so that they share nothing with the user's data. All results go through
// one buffered text stream, which the benchmarks flush after their reports. The resources folder
// is passed on through an environment variable, so the order in which main sets it and calls the
// benchmarks matters.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Makes the parent folders first, because opening a QFile for writing doesn't create them. An
// existing file is replaced.
void write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

// One stream for the whole program, created at the first call. It buffers, so a result may not
// show during the next long measurement unless the caller flushes.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// A resource folder whose node stand-in is a tiny shell script, so that the pipeline's own
// cost is not buried in the runtime's start-up jitter.
QString makeStubResources(const QString &folder)
{
    const QString node = folder + QStringLiteral("/scripts/node/node");
    // The script ignores its arguments and input and prints one fixed rule, so its run time is
    // little more than the start of a shell.
    write(node, "#!/bin/sh\nprintf 'a{b:c}\\n'\n");
    // A newly written file has no execute permission, and this one has to be started as a program.
    // The bit is added to the permissions already there.
    QFile::setPermissions(node, QFile::permissions(node) | QFileDevice::ExeOwner);
    write(folder + QStringLiteral("/scripts/less/bin/lessc"), "// stand-in\n");
    return folder;
}

// process() of one Less file against the same request started directly, alternating.
void benchOverhead(const QString &label, const QString &resources, int runs)
{
    // Set before the tool paths are asked for further down. It stays set for the whole process
    // after this function returns.
    qputenv("MIREVALE_RESOURCES", resources.toLocal8Bit());
    QTemporaryDir folder;
    const QString root = QFileInfo(folder.path()).canonicalFilePath();
    write(root + QStringLiteral("/css/main.less"), "@c: red;\na { color: @c; }\n");

    store::PersistentStoreCoordinator coordinator;
    // The store lies next to the project folder, not inside it: for /tmp/abc it is
    // /tmp/bench-abc.storedata. The temporary folder's clean-up therefore doesn't reach it, and
    // the end of this function removes it by hand.
    coordinator.addPersistentStore(root + QStringLiteral("/../bench-") +
                                   QFileInfo(root).fileName() + QStringLiteral(".storedata"));
    store::ManagedObjectContext context(&coordinator);
    auto *record = context.insertNewObject<store::Project>();
    record->setName(QStringLiteral("bench"));
    record->setBookmark(root.toUtf8());
    context.save();

    model::Settings settings(record->handle());
    settings.refreshFiles();
    settings.ignoreOutputFiles();
    // Plain output: the compression notice would only add noise to the real tool's run.
    model::Profile::as<model::LessProfile>(
        settings.profile(QStringLiteral("less"), QLatin1String(model::ZeroId)))
        ->setFormat(0);
    const model::FilePtr file = settings.fileAtPath(QStringLiteral("css/main.less"));

    processing::SilentNotifier silent;
    processing::ProcessingEnvironment environment;
    environment.mainContext = &context;
    environment.notifier = &silent;

    // The request for the bare run names the same source file as the pipeline's, so the difference
    // between the two times is what the pipeline adds.
    tools::ToolRequest direct;
    direct.program = tools::ToolPaths::node();
    direct.arguments = {tools::ToolPaths::lessc(), QStringLiteral("--no-color"),
                        file->absolutePath()};

    std::vector<double> piped;
    std::vector<double> plain;
    QElapsedTimer timer;
    // Both lambdas restart the one shared timer, so they must run one after the other and never
    // inside each other.
    auto throughPipeline = [&] {
        timer.start();
        processing::process(*file, environment);
        QCoreApplication::processEvents(); // the main context's save, as the main loop does
        return timer.nsecsElapsed() / 1e6;
    };
    auto toolAlone = [&] {
        timer.start();
        tools::ToolRunner::run(direct);
        return timer.nsecsElapsed() / 1e6;
    };
    // Two extra rounds come first and are dropped below. With runs at 50 the loop makes 52 rounds
    // and keeps 50, of which 25 start with the pipeline and 25 with the tool.
    for (int i = 0; i < runs + 2; ++i) {
        // Alternating which goes first keeps warm caches from favouring either side.
        double a = 0;
        double b = 0;
        if (i % 2) {
            a = throughPipeline();
            b = toolAlone();
        } else {
            b = toolAlone();
            a = throughPipeline();
        }
        if (i >= 2) { // warm-up
            piped.push_back(a);
            plain.push_back(b);
        }
    }
    // This is the difference of the two medians, not the median of the differences: 12.0 ms
    // through the pipeline and 4.5 ms alone give 7.5 ms.
    const double overhead = median(piped) - median(plain);
    out() << label << ": process " << QString::number(median(piped), 'f', 2) << " ms, tool alone "
          << QString::number(median(plain), 'f', 2) << " ms, overhead "
          << QString::number(overhead, 'f', 2) << " ms per run (median of " << runs
          << ", target < 15 ms)\n";
    out().flush();
    // Needed because the store file is outside the temporary folder and would otherwise be left
    // behind after each run.
    QFile::remove(coordinator.storePath());
}

// Seconds that `mirevale build DIR` takes, with the tool workers or with a process per run.
double timeBuild(const QString &base, const QString &resources, const QString &root, bool warm,
                 int *status)
{
    QProcess build;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Home, data and configuration all lie under base. Builds with the same base thus see each
    // other's registered project and settings, but not those of the user.
    environment.insert(QStringLiteral("HOME"), base + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), base + QStringLiteral("/home/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/home/config"));
    environment.insert(QStringLiteral("MIREVALE_RESOURCES"), resources);
    // The one setting that differs between the two kinds of build; everything else in the
    // environment stays equal.
    environment.insert(QStringLiteral("MIREVALE_WARM_TOOLS"),
                       warm ? QStringLiteral("1") : QStringLiteral("0"));
    build.setProcessEnvironment(environment);
    build.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    // Started before the process is, so the measured time includes the executable's own start and
    // exit.
    timer.start();
    build.start(QStringLiteral(MIREVALE_EXE), {QStringLiteral("build"), root});
    // Without the -1 the wait would give up after 30 seconds and the time of a longer build would
    // be cut short.
    build.waitForFinished(-1);
    *status = build.exitCode();
    return timer.nsecsElapsed() / 1e9;
}

void reportBuild(const QString &label, const QString &base, const QString &resources,
                 const QString &root)
{
    // The first build below also writes to warmStatus, but the second one overwrites it, so the
    // printed status belongs to the measured build.
    int warmStatus = -1;
    int onceStatus = -1;
    // One build first registers the project and leaves its settings in place.
    timeBuild(base, resources, root, true, &warmStatus);
    const double warm = timeBuild(base, resources, root, true, &warmStatus);
    const double once = timeBuild(base, resources, root, false, &onceStatus);
    // The factor is the time with a process per run divided by the time with workers: 12 s and 4 s
    // print 3.0x, and a value below 1 would mean the workers are slower.
    out() << "build of " << label << ": with the tool workers " << QString::number(warm, 'f', 2)
          << " s (exit " << warmStatus << "), a process per run " << QString::number(once, 'f', 2)
          << " s (exit " << onceStatus << "), " << QString::number(once / warm, 'f', 1) << "x on "
          << QThread::idealThreadCount() << " threads\n";
    out().flush();
}

// `mirevale build` of 200 independent stylesheets against the tool run 200 times in a row.
void benchParallelBuild(const QString &resources, int files)
{
    QTemporaryDir folder;
    const QString base = QFileInfo(folder.path()).canonicalFilePath();
    const QString root = base + QStringLiteral("/site");
    // The index goes into each source, so no two are alike: sheet 7 has the colour #100007 and the
    // margin (7px / 2). Starting at 100000 keeps the colours at six digits.
    for (int i = 0; i < files; ++i)
        write(root + QStringLiteral("/css/sheet%1.less").arg(i),
              QStringLiteral("@c: #%1;\n.s%2 { color: @c; .inner { margin: (%2px / 2); } }\n")
                  .arg(100000 + i)
                  .arg(i)
                  .toUtf8());

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < files; ++i) {
        tools::ToolRequest request;
        request.program = tools::ToolPaths::node();
        request.arguments = {tools::ToolPaths::lessc(), QStringLiteral("--no-color"),
                             QStringLiteral("--compress"),
                             root + QStringLiteral("/css/sheet%1.less").arg(i)};
        tools::ToolRunner::runOnce(request);
    }
    // Taken before the build starts, so this figure covers the tool runs alone.
    const double sequential = timer.nsecsElapsed() / 1e9;
    out() << "the tool " << files << " times in a row: " << QString::number(sequential, 'f', 2)
          << " s\n";
    reportBuild(QStringLiteral("%1 stylesheets").arg(files), base, resources, root);
}

// Copies a folder recursively. QFile::copy doesn't overwrite, so a file already at the target
// stays as it was, and hidden entries are left out because the filter doesn't ask for them.
void copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    // Without NoDotAndDotDot the list would hold the folder itself and its parent, and the
    // recursion would not end.
    for (const QFileInfo &entry :
         QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (entry.isDir())
            copyTree(entry.filePath(), to + QLatin1Char('/') + entry.fileName());
        else
            QFile::copy(entry.filePath(), to + QLatin1Char('/') + entry.fileName());
    }
}

// The macro is a string literal, so the compiler joins it with the path after it into a single
// literal.
const QString Frameworks =
    QStringLiteral(MIREVALE_SOURCE_DIR "/tests/fixtures/processing/frameworks/node_modules");

// Sets an option of every Sass profile in a project's settings file.
void setSassOption(const QString &root, const QString &key, bool value)
{
    // This project object is made on its own and inserted into no context. It serves only to get a
    // handle that leads to the folder.
    model::Project probe;
    probe.setUuid(QStringLiteral("BE7C0000-0000-4000-8000-0000000000fd"));
    probe.setBookmark(QFileInfo(root).canonicalFilePath().toUtf8());
    model::Settings settings(probe.handle());
    // Only the profiles under the sass key change. If there are none, value() gives an empty
    // result and the loop does nothing.
    for (const model::ProfilePtr &profile : settings.profiles().value(QStringLiteral("sass")))
        profile->setValue(key, value);
    // The new values are set in memory up to here; the builds are separate processes and can only
    // see them once they are in the file.
    settings.write();
}

// Works on a copy of the sources in three steps: the general report, then cold builds without
// prefixes, then cold builds with them. The report has to come first, because its builds leave the
// settings file that the later steps change. A missing framework or a missing Sass executable ends
// the function early with a message.
void benchBootstrapBuild(const QString &resources)
{
    if (!QFileInfo::exists(Frameworks + QStringLiteral("/bootstrap/scss"))) {
        out() << "build of Bootstrap 5: the frameworks are not installed\n";
        return;
    }
    QTemporaryDir folder;
    const QString base = QFileInfo(folder.path()).canonicalFilePath();
    // The copy keeps the fixture folder unchanged, since the builds and the option changes work
    // inside the project folder.
    copyTree(Frameworks + QStringLiteral("/bootstrap/scss"), base + QStringLiteral("/bs5/scss"));
    reportBuild(QStringLiteral("Bootstrap 5 scss"), base, resources, base + QStringLiteral("/bs5"));

    // Every `mirevale build` is a process of its own: its compilers start cold. Beside it, the
    // VM build's own command line on the same four stylesheets, turn about.
    const QString vm =
        resources + QStringLiteral("/scripts/node_modules/sass-embedded-linux-x64/dart-sass/sass");
    if (!QFileInfo(vm).isExecutable()) {
        out() << "cold build of Bootstrap 5: the VM build of Sass is not installed\n";
        return;
    }
    // The sass command adds no vendor prefixes: the same work is the project's with them
    // off; what they add (on in new profiles) is shown beside.
    const auto coldBuilds = [&](bool prefixes) {
        // Set once before the runs, outside the timed part. The value stays in the settings file
        // until the next call changes it.
        setSassOption(base + QStringLiteral("/bs5"), QStringLiteral("autoprefix"), prefixes);
        std::vector<double> ours, theirs;
        int status = -1;
        // The two commands take turns within each run, so a slow phase of the machine affects both
        // sides.
        for (int run = 0; run < 7; ++run) {
            ours.push_back(
                timeBuild(base, resources, base + QStringLiteral("/bs5"), true, &status));
            QElapsedTimer timer;
            timer.start();
            QProcess sass;
            sass.setWorkingDirectory(base + QStringLiteral("/bs5"));
            // The argument is a pair of source folder and target folder, so one command compiles
            // the whole folder. Sass skips files whose names begin with an underscore, as these
            // are partials.
            sass.start(vm, {QStringLiteral("--no-source-map"), QStringLiteral("scss:vm-out")});
            sass.waitForFinished(-1);
            theirs.push_back(timer.nsecsElapsed() / 1e9);
        }
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        // With seven sorted values, index 3 is the median: three lie below it and three above. The
        // status is the one of the last build.
        return std::make_tuple(ours[3], theirs[3], status);
    };
    const auto [plain, peer, status] = coldBuilds(false);
    // The times are in seconds and printed as milliseconds. 0.40 s against 0.50 s gives 0.80x,
    // which meets the target.
    out() << "cold build of Bootstrap 5 (4 targets), median of 7: mirevale build "
          << QString::number(plain * 1000, 'f', 0) << " ms (exit " << status
          << "), the VM build's sass command " << QString::number(peer * 1000, 'f', 0) << " ms, "
          << QString::number(plain / peer, 'f', 2) << "x (target <= 1x)\n";
    out().flush();
    const auto [prefixed, peerAgain, prefixedStatus] = coldBuilds(true);
    out() << "  with vendor prefixes (new profiles' default): "
          << QString::number(prefixed * 1000, 'f', 0) << " ms (exit " << prefixedStatus
          << "), the sass command " << QString::number(peerAgain * 1000, 'f', 0) << " ms\n";
    out().flush();
}

// The resident memory of one worker per tool after 500 compiles of a typical source.
void benchWorkerMemory()
{
    QTemporaryDir folder;
    const QString root = folder.path();
    write(root + QStringLiteral("/a.less"), "@c: #369;\n.mixin(@x) { border: @x solid @c; }\n.a { "
                                            ".mixin(1px); .b { width: (10px * 2); } }\n");
    write(root + QStringLiteral("/a.styl"), "c = #369\n.a\n  color c\n  .b\n    margin 1px\n");
    write(root + QStringLiteral("/a.coffee"), "square = (x) -> x * x\nalert square 3\n");
    write(root + QStringLiteral("/config.json"), R"({"undef":true,"browser":true})");
    const QString bootstrap5 = Frameworks + QStringLiteral("/bootstrap/scss/bootstrap-grid.scss");
    const QString bootstrap3 = Frameworks + QStringLiteral("/bootstrap-less/bootstrap/theme.less");
    const QString script = Frameworks + QStringLiteral("/bootstrap/js/dist/alert.js");
    // Without the frameworks the case still runs, on the small Less file written above.
    const QString small =
        QFileInfo::exists(bootstrap5) ? bootstrap5 : root + QStringLiteral("/a.less");

    struct Case {
        QString label;
        tools::ToolRequest request;
    };
    const auto node = [](const QString &tool, const QStringList &arguments) {
        return tools::ToolRunner::nodeRequest(tool, arguments);
    };
    // Sass is started as a program of its own, so its request is filled in by hand, while the
    // other tools go through nodeRequest.
    tools::ToolRequest sass;
    sass.program = tools::ToolPaths::scss();
    sass.arguments = {QStringLiteral("--style=expanded"), small};
    // Stylus gets no file argument: its source is passed as standard input, and the working
    // directory is set to the source's folder.
    tools::ToolRequest stylus = node(tools::ToolPaths::stylus(), {});
    stylus.workingDirectory = root;
    QFile styl(root + QStringLiteral("/a.styl"));
    styl.open(QIODevice::ReadOnly);
    stylus.standardInput = styl.readAll();
    const std::vector<Case> cases{
        {QStringLiteral("Sass (Bootstrap 5 grid)"), sass},
        {QStringLiteral("Less (Bootstrap 3 theme)"),
         node(tools::ToolPaths::lessc(),
              {QStringLiteral("--no-color"),
               QFileInfo::exists(bootstrap3) ? bootstrap3 : root + QStringLiteral("/a.less")})},
        {QStringLiteral("Stylus"), stylus},
        {QStringLiteral("JSHint (Bootstrap alert.js)"),
         node(tools::ToolPaths::jshint(),
              {script, QStringLiteral("--config=%1").arg(root + QStringLiteral("/config.json")),
               QStringLiteral("--reporter=%1").arg(tools::ToolPaths::jshintReporter())})},
        {QStringLiteral("UglifyJS (Bootstrap alert.js)"),
         node(tools::ToolPaths::uglifyjs(),
              {script, QStringLiteral("--compress"), QStringLiteral("--mangle")})},
        {QStringLiteral("CoffeeScript"),
         node(tools::ToolPaths::coffee(),
              {QStringLiteral("--print"), root + QStringLiteral("/a.coffee")})},
    };
    tools::WarmTools::Limits limits;
    // Above the 500 compiles made below, so that this limit doesn't replace the worker between the
    // two readings.
    limits.compilesPerWorker = 1000; // kept for the reading
    // Equals 1 TiB, which no worker here reaches. The cast comes before the shift because 1 << 40
    // doesn't fit in an int.
    limits.residentBytesLimit = qint64(1) << 40;
    for (const Case &c : cases) {
        // A fresh set for each case, so that the first worker in the list belongs to this tool and
        // no memory of an earlier case is counted.
        tools::WarmTools warm(limits);
        QElapsedTimer timer;
        timer.start();
        qint64 afterOne = 0;
        int failed = 0;
        for (int i = 0; i < 500; ++i) {
            // Not the exit status: JSHint's says whether it found issues.
            const tools::ToolResult result = *warm.run(c.request);
            if (!result.started || result.timedOut || result.crashed)
                ++failed;
            // The first reading is the base for judging growth, so it is taken before the second
            // compile. It stays 0 if no worker is left after the first.
            if (i == 0 && !warm.workers().empty())
                afterOne = warm.workers().front().residentBytes;
        }
        const std::vector<tools::WarmTools::WorkerState> workers = warm.workers();
        // -1 marks that no worker was left to read.
        const qint64 after = workers.empty() ? -1 : workers.front().residentBytes;
        // Bytes are shifted by 20 to give MB: 52428800 prints 50. The time per compile is the
        // whole loop over 500, start of the worker included, so 2500 ms print 5.0.
        out() << "worker memory, " << c.label << ": " << (afterOne >> 20) << " MB after 1 compile, "
              << (after >> 20) << " MB after 500 ("
              << QString::number(timer.elapsed() / 500.0, 'f', 1) << " ms per compile, " << failed
              << " not run to their end, " << warm.workersStarted() << " worker)\n";
        out().flush();
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("ondrik"));
    QCoreApplication::setApplicationName(QStringLiteral("mirevale-bench"));
    const QString resources = qEnvironmentVariableIsSet("MIREVALE_RESOURCES")
                                  ? qEnvironmentVariable("MIREVALE_RESOURCES")
                                  : QStringLiteral(MIREVALE_SOURCE_DIR "/resources");

    QTemporaryDir stubs;
    benchOverhead(QStringLiteral("less through a stand-in tool"), makeStubResources(stubs.path()),
                  50);
    benchOverhead(QStringLiteral("less through the real tool"), resources, 40);
    qputenv("MIREVALE_RESOURCES", resources.toLocal8Bit());
    benchParallelBuild(resources, 200);
    benchBootstrapBuild(resources);
    benchWorkerMemory();
    return 0;
}
