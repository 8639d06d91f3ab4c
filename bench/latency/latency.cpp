// Save-to-output latency: a .scss file through the full stack (watch, filter, routing, pipeline)
// with the tool workers and without, Dart Sass's own --watch on the same file, and the bare
// tool run; a TypeScript module against esbuild's own --watch; then a Bootstrap 5 partial with
// four targets against `sass --watch`, and a Bootstrap 3 partial against one lessc run.

#include "bench_common.h"

#include "model/project.h"
#include "model/settings.h"
#include "processing/notifier.h"
#include "processing/processor.h"
#include "processing/tools/tool_paths.h"
#include "processing/tools/tool_runner.h"
#include "processing/tools/warm_tools.h"
#include "shell/change_router.h"
#include "store/managed_object_context.h"
#include "store/persistent_store_coordinator.h"
#include "store/project_record.h"
#include "watch/project_watcher.h"

#include <QJsonObject>
#include <QProcess>
#include <QThreadPool>

#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>

using namespace mirevale;

namespace {

// Counted saves per case, and the default of WatchCase::runs. A case's median rests on at most
// this many times, as saves that time out or fail are left out where the case checks for it.
constexpr int Runs = 15;
// Longer than the watch latency, so that every save is the first change after a quiet time.
constexpr int Quiet = 1300;

// Medians of the full stack's stages in the last watched case: save to the batch's delivery,
// save to the first pass's start.
double g_toBatch = -1;
double g_toPass = -1;

// Reads what the last watched() left in the two globals, so it has to run before another watched
// case overwrites them. Both figures are -1 when that case counted no save, since the median of an
// empty list is -1.
void printStages()
{
    std::printf("      of which save to batch %.1f, save to the first pass's start %.1f\n",
                g_toBatch, g_toPass);
}

// Gives the processing environment a notifier to call while nothing is shown: it reports itself
// unavailable and drops what is delivered to it.
class SilentNotifier : public processing::Notifier {
public:
    bool isAvailable() override { return false; }
    void deliver(const QString &, const QString &) override {}
};

// The stylesheet for one save. The colour goes through a variable, so the tool has to resolve it
// before marker(run) can appear in the output; run 3 gives `$c: #100003`.
QByteArray source(int run)
{
    // Starting at 0x100000 keeps the number at six hex digits. A smaller one would be padded by
    // arg() with spaces, which makes no valid colour.
    return QStringLiteral("$c: #%1;\n.a { color: $c; }\n").arg(0x100000 + run, 6, 16).toUtf8();
}

// The colour source(run) writes, as it shows in the compiled CSS. The two must change together, or
// every wait for it runs to its timeout. The leading pair "10" also keeps a tool from shortening
// the colour to three digits.
QByteArray marker(int run)
{
    return QStringLiteral("#%1").arg(0x100000 + run, 6, 16).toUtf8();
}

// A project watched by the full stack: each save of `saved` (a path under `root`) must show
// its marker in every output before the next one.
struct WatchCase {
    // Has to exist before watched() is called: its canonical path is taken first, and that is
    // empty for a missing folder.
    QString root;
    QString saved; // relative to root
    // The whole text of the saved file for a run, not a change to the text before it.
    std::function<QByteArray(int)> contents;
    // Text that shows the output belongs to this run. It must not occur in the output of the run
    // before, or the wait would end at once on the old file.
    std::function<QByteArray(int)> marker;
    QStringList outputs; // relative to root; empty: the saved file's own output
    // Counted saves; watched() makes one more before them, run 0, whose time is dropped.
    int runs = Runs;
    int apart = 0; // ms from one save to the next; 0: a quiet spell after each output
    // Sets options of every Sass profile before the watch starts (none: the defaults).
    QJsonObject sassOptions = {};
};

// Polled by waitFor(), so it reads the files again on each call and stops at the first one without
// the marker. An output not written yet counts as not containing it. An empty list gives true, so
// callers have to name at least one output.
bool allContain(const QString &root, const QStringList &outputs, const QByteArray &marker)
{
    for (const QString &output : outputs) {
        if (!bench::fileContains(root + QLatin1Char('/') + output, marker))
            return false;
    }
    return true;
}

// Sets up a project with its own store, record and settings, connects router and watcher to it,
// then saves the file again and again and polls the outputs. Returns the median in milliseconds,
// or -1 when no save was counted, and leaves the stage medians in g_toBatch and g_toPass. The case
// is taken by value because its outputs may be filled in here.
double watched(const QString &folder, WatchCase watchCase)
{
    // Numbers the store file and the uuid, so that several cases in one process share neither.
    static int projects = 0;
    // The bookmark, the saved path and the outputs are all built on this one resolved path, so a
    // symbolic link on the way to the temporary folder cannot make them differ.
    const QString root = QFileInfo(watchCase.root).canonicalFilePath();
    store::PersistentStoreCoordinator coordinator;
    coordinator.addPersistentStore(folder +
                                   QStringLiteral("/Mirevale%1.storedata").arg(++projects));
    store::ManagedObjectContext context(&coordinator);
    // The main context is shared by the whole process, and here it points to a local object. It is
    // set back to null at the end, before that object goes away.
    store::ManagedObjectContext::setMainContext(&context);

    model::Project project;
    // The counter fills the last group in decimal, padded to twelve digits: the third case ends in
    // 000000000003.
    project.setUuid(
        QStringLiteral("BE7C0000-0000-4000-8000-%1").arg(projects, 12, 10, QLatin1Char('0')));
    project.setName(QStringLiteral("ours"));
    project.setBookmark(root.toUtf8());
    // The stored record repeats the uuid, name and bookmark of the model object, so that both
    // stand for the same project.
    auto *record = context.insertNewObject<store::Project>();
    record->setUuid(project.uuid());
    record->setName(project.name());
    record->setBookmark(project.bookmark());
    context.save();
    {
        // The settings are filled, changed and written before the watcher starts, so this work
        // falls outside the measured saves. The block ends the object's life here.
        model::Settings settings(project.handle());
        settings.refreshFiles();
        // Only the profiles listed under "sass" are touched. With no sassOptions the inner loop
        // does nothing, which is how the .less and .ts cases pass through.
        for (const model::ProfilePtr &profile : settings.profiles().value(QStringLiteral("sass"))) {
            for (auto it = watchCase.sassOptions.begin(); it != watchCase.sassOptions.end(); ++it)
                profile->setValue(it.key(), it.value());
        }
        settings.write();
        // With no outputs named, the settings say where the saved file compiles to. The path is
        // made relative because allContain() puts the root in front again.
        if (watchCase.outputs.isEmpty()) {
            const model::FilePtr file = settings.fileAtPath(watchCase.saved);
            watchCase.outputs << QDir(root).relativeFilePath(file->outputAbsolutePath());
        }
    }

    // The router and its passes are handed pointers to these locals, so the watcher has to be
    // stopped and the passes finished before this function returns.
    SilentNotifier notifier;
    shell::ChangeRouter router;
    processing::ProcessingEnvironment environment;
    environment.mainContext = &context;
    environment.notifier = &notifier;
    router.setProcessingEnvironment(environment);
    // A refresher that does nothing keeps browsers out of the measurement.
    router.setBrowserRefresher([](int) {});
    project.setDelegate(&router);
    // Where the time goes: the batch's delivery and the start of the pass.
    QElapsedTimer clock;
    // One clock serves all three time stamps, so they can be subtracted from each other.
    clock.start();
    // Atomic, so that a pass on a pool thread may set them while this thread reads them. Zero
    // means "not seen yet in this run".
    std::atomic<qint64> saved{0}, delivered{0}, started{0};
    // Wraps the ordinary pass: it notes the time, then hands over to processing::process() and
    // returns its result.
    router.setProcessFunction(
        [&](model::File &file, const processing::ProcessingEnvironment &passEnvironment) {
            qint64 none = 0;
            // Stores the time only while `started` is still 0, so with four targets the first pass
            // of a save counts and the other three change nothing. `none` is set anew on each call
            // because a failed exchange overwrites it with the current value.
            started.compare_exchange_strong(none, clock.nsecsElapsed());
            return processing::process(file, passEnvironment);
        });
    watch::ProjectWatcher watcher(&project);
    watcher.startMonitoring();
    QObject::connect(watcher.stream(), &watch::EventSource::eventsArrived,
                     [&](const watch::WatchBatch &) {
                         // Keeps the first batch after a save; later ones are ignored until the
                         // loop sets the value back to 0.
                         if (!delivered)
                             delivered = clock.nsecsElapsed();
                     });
    // Lets events from setting up the project go by, so that the first save also follows a quiet
    // time.
    bench::pause(Quiet);
    std::vector<double> toBatch, toPass;

    std::vector<double> times;
    // One save first, so that the tools have started (a watch runs for hours).
    for (int run = 0; run <= watchCase.runs; ++run) {
        // Both marks are cleared before the file is written, or a stamp from the run before would
        // be taken for this one. `saved` is read just ahead of the write, so writing the file is
        // part of the measured time.
        delivered = 0;
        started = 0;
        saved = clock.nsecsElapsed();
        bench::writeFile(root + QLatin1Char('/') + watchCase.saved, watchCase.contents(run));
        const QByteArray marker = watchCase.marker(run);
        const double ms =
            bench::waitFor([&] { return allContain(root, watchCase.outputs, marker); });
        // Run 0 only warms things up. A save that timed out gives -1 and is left out of all three
        // lists, so the medians describe the saves that arrived.
        if (ms >= 0 && run > 0) {
            times.push_back(ms);
            // The stamps are in nanoseconds; dividing by 1e6 gives milliseconds, the unit of
            // `times`.
            toBatch.push_back((delivered - saved) / 1e6);
            toPass.push_back((started - saved) / 1e6);
        }
        // With `apart` set, only the rest of the interval is waited: at 300, an output after 120
        // ms leaves a pause of 180, and one after 350 ms leaves none. Run 0 always gets the full
        // quiet spell.
        if (watchCase.apart > 0 && run > 0)
            bench::pause(
                std::max(0, watchCase.apart - int((clock.nsecsElapsed() - saved) / 1000000)));
        else
            bench::pause(Quiet);
    }
    g_toBatch = bench::median(toBatch);
    g_toPass = bench::median(toPass);
    // The order matters: first no new changes come in, then passes still in the pool finish, and
    // only then is the main context cleared. The passes use the context and the locals captured
    // above.
    watcher.stopMonitoring();
    QThreadPool::globalInstance()->waitForDone();
    store::ManagedObjectContext::setMainContext(nullptr);
    return bench::median(times);
}

// The plain .scss case. Each call gets a folder of its own (ours1, ours2, ...), so no output or
// settings file of an earlier call is found. `apart` is handed on to WatchCase.
double ours(const QString &folder, int apart = 0)
{
    static int cases = 0;
    const QString root = folder + QStringLiteral("/ours%1").arg(++cases);
    bench::writeFile(root + QLatin1String("/css/main.scss"), source(0));
    // The empty last value leaves the outputs to watched(), which asks the settings for them.
    WatchCase watchCase{root, QStringLiteral("css/main.scss"), source, marker, {}};
    watchCase.apart = apart;
    return watched(folder, watchCase);
}

// Saves of a partial that every target imports: a rule appended to it shows in each output.
QByteArray withRule(const QByteArray &original, int run)
{
    // The rule is added to the original text, not to the last save, so the file does not grow from
    // run to run and the compile work stays the same. Its syntax is valid in both Sass and Less,
    // which lets both Bootstrap cases use it.
    return original + QStringLiteral("\n.bench-save-%1 { order: %1; }\n").arg(run).toUtf8();
}

// The marker of run 1 is also the start of run 10's, which does no harm while runs count upwards:
// an output still at run 9 does not contain ".bench-save-10".
QByteArray ruleMarker(int run)
{
    return QStringLiteral(".bench-save-%1").arg(run).toUtf8();
}

// Copies a folder with all its levels, creating the target first. Hidden entries are skipped, as
// the filter does not ask for them, and QFile::copy() does not replace a file that exists, so the
// target should be a new folder.
void copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    const QDir source(from);
    for (const QFileInfo &entry : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (entry.isDir())
            copyTree(entry.filePath(), to + QLatin1Char('/') + entry.fileName());
        else
            QFile::copy(entry.filePath(), to + QLatin1Char('/') + entry.fileName());
    }
}

// An unreadable file gives an empty array, the same as an empty file does.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// main() looks for /bootstrap/scss below this folder and skips all Bootstrap cases when it is not
// there.
const QString Frameworks =
    QStringLiteral(MIREVALE_SOURCE_DIR "/tests/fixtures/processing/frameworks/node_modules");

// Median over 20 saves of _variables.scss until all four stylesheets show the new rule, so the
// slowest output sets each time. The sources are copied anew for each call, which keeps the
// options of one call from reaching the next.
double bootstrap5Ours(const QString &folder, const QJsonObject &sassOptions)
{
    static int copies = 0;
    const QString root = folder + QStringLiteral("/bs5-%1").arg(++copies);
    copyTree(Frameworks + QLatin1String("/bootstrap/scss"), root + QLatin1String("/scss"));
    const QByteArray variables = readFile(root + QLatin1String("/scss/_variables.scss"));
    QStringList outputs;
    {
        // The outputs of the four stylesheets, as the project's settings give them.
        store::PersistentStoreCoordinator coordinator;
        coordinator.addPersistentStore(folder + QLatin1String("/probe.storedata"));
        // A throwaway project, used only to ask the settings for the output paths; watched()
        // creates its own later.
        model::Project probe;
        probe.setUuid(QStringLiteral("BE7C0000-0000-4000-8000-0000000000ff"));
        probe.setBookmark(QFileInfo(root).canonicalFilePath().toUtf8());
        model::Settings settings(probe.handle());
        settings.refreshFiles();
        for (const char *name :
             {"bootstrap", "bootstrap-grid", "bootstrap-reboot", "bootstrap-utilities"}) {
            const model::FilePtr file =
                settings.fileAtPath(QStringLiteral("scss/%1.scss").arg(QLatin1String(name)));
            outputs << QDir(QFileInfo(root).canonicalFilePath())
                           .relativeFilePath(file->outputAbsolutePath());
        }
        // Removed so that watched() starts from a folder without this settings file and applies
        // sassOptions to fresh settings.
        QFile::remove(QFileInfo(root).canonicalFilePath() + QLatin1String("/.weftwork"));
    }
    // The last values are 20 saves, no fixed interval, and the options. The lambda holds
    // `variables` by reference, which is fine because watched() has finished with it before this
    // function returns.
    return watched(folder, {root, QStringLiteral("scss/_variables.scss"),
                            [&](int run) { return withRule(variables, run); }, ruleMarker, outputs,
                            20, 0, sassOptions});
}

// The Less counterpart of bootstrap5Ours(): variables.less is saved and the one output of
// bootstrap.less is awaited. The folder and store names carry no counter, so it is meant to be
// called once per temporary folder.
double bootstrap3Ours(const QString &folder)
{
    const QString root = folder + QLatin1String("/bs3");
    copyTree(Frameworks + QLatin1String("/bootstrap-less/bootstrap"),
             root + QLatin1String("/less"));
    const QByteArray variables = readFile(root + QLatin1String("/less/variables.less"));
    QStringList outputs;
    {
        store::PersistentStoreCoordinator coordinator;
        coordinator.addPersistentStore(folder + QLatin1String("/probe3.storedata"));
        model::Project probe;
        probe.setUuid(QStringLiteral("BE7C0000-0000-4000-8000-0000000000fe"));
        probe.setBookmark(QFileInfo(root).canonicalFilePath().toUtf8());
        model::Settings settings(probe.handle());
        settings.refreshFiles();
        const model::FilePtr file = settings.fileAtPath(QStringLiteral("less/bootstrap.less"));
        outputs << QDir(QFileInfo(root).canonicalFilePath())
                       .relativeFilePath(file->outputAbsolutePath());
        QFile::remove(QFileInfo(root).canonicalFilePath() + QLatin1String("/.weftwork"));
    }
    return watched(folder,
                   {root, QStringLiteral("less/variables.less"),
                    [&](int run) { return withRule(variables, run); }, ruleMarker, outputs, 20});
}

// The output of a file of a project, as its settings give it; the settings file is left out.
QStringList outputsOf(const QString &folder, const QString &root, const QStringList &sources)
{
    // Gives each call its own store file and uuid; the second call's uuid ends in 0102.
    static int probes = 0;
    const QString canonical = QFileInfo(root).canonicalFilePath();
    store::PersistentStoreCoordinator coordinator;
    coordinator.addPersistentStore(folder + QStringLiteral("/outputs%1.storedata").arg(++probes));
    model::Project probe;
    probe.setUuid(QStringLiteral("BE7C0000-0000-4000-8000-0000000001%1")
                      .arg(probes, 2, 10, QLatin1Char('0')));
    probe.setBookmark(canonical.toUtf8());
    model::Settings settings(probe.handle());
    settings.refreshFiles();
    QStringList outputs;
    // The outputs come back in the order of the sources, relative to the root, ready for
    // allContain().
    for (const QString &source : sources) {
        const model::FilePtr file = settings.fileAtPath(source);
        outputs << QDir(canonical).relativeFilePath(file->outputAbsolutePath());
    }
    QFile::remove(canonical + QLatin1String("/.weftwork"));
    return outputs;
}

// `mirevale watch ROOT` as a user runs it, until destroyed.
class RealWatch {
public:
    // Returns once the command has printed its "Press Ctrl-C" line, which is taken as the sign
    // that it is watching. False when the process does not start or the line does not come within
    // 60 seconds.
    bool start(const QString &root)
    {
        // With both channels merged, the line is found whichever of the two it is printed to.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(MIREVALE_EXE), {QStringLiteral("watch"), root});
        if (!m_process.waitForStarted())
            return false;
        QByteArray printed;
        return bench::waitFor(
                   [&] {
                       // Output is collected across polls, since the awaited text may arrive split
                       // over two reads.
                       printed += m_process.readAll();
                       return printed.contains("Press Ctrl-C");
                   },
                   60000) >= 0;
    }
    // The root of the process tree that treeResidentKb() adds up.
    qint64 pid() const { return m_process.processId(); }
    // Asks the process to end, gives it ten seconds, then kills it. The last wait lets a killed
    // process finish before the QProcess member is destroyed.
    ~RealWatch()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

// The first save a second after `mirevale watch` started, then later ones; -1 when it fails.
std::pair<double, double> firstSaveAfterStart(const QString &folder)
{
    const QString root = folder + QLatin1String("/first");
    bench::writeFile(root + QLatin1String("/css/main.scss"), source(0));
    // The settings are asked before the watch starts, because outputsOf() removes the settings
    // file from the root when it is done.
    const QString output = root + QLatin1Char('/') +
                           outputsOf(folder, root, {QStringLiteral("css/main.scss")}).first();
    RealWatch watch;
    if (!watch.start(root))
        return {-1, -1};
    // One second is the case being measured: the save comes soon after the start, not after a long
    // quiet time.
    bench::pause(1000);
    std::vector<double> later;
    double first = -1;
    for (int run = 1; run <= 6; ++run) {
        bench::writeFile(root + QLatin1String("/css/main.scss"), source(run));
        const double ms = bench::waitFor([&] { return bench::fileContains(output, marker(run)); });
        // The first time is kept even when it is -1, so a timeout shows in the result; the later
        // ones enter their median only when they arrived, at most five of them.
        if (run == 1)
            first = ms;
        else if (ms >= 0)
            later.push_back(ms);
        bench::pause(Quiet);
    }
    return {first, bench::median(later)};
}

// Resident memory of the whole process tree after 100 saves of Bootstrap 5's _variables.scss,
// 0.6 s apart, in MB: `mirevale watch`, or the peer's command when given.
double bootstrap5TreeAfterSaves(const QString &folder, const QStringList &peer = {})
{
    static int cases = 0;
    const QString root = folder + QStringLiteral("/bs5-tree%1").arg(++cases);
    copyTree(Frameworks + QLatin1String("/bootstrap/scss"), root + QLatin1String("/scss"));
    const QByteArray variables = readFile(root + QLatin1String("/scss/_variables.scss"));
    QStringList outputs;
    // Created only when there is no peer, but declared out here so that the process lives until
    // its memory has been read.
    std::unique_ptr<RealWatch> watch;
    QProcess sass;
    qint64 pid = -1;
    if (peer.isEmpty()) {
        QStringList sources;
        for (const char *name :
             {"bootstrap", "bootstrap-grid", "bootstrap-reboot", "bootstrap-utilities"})
            sources << QStringLiteral("scss/%1.scss").arg(QLatin1String(name));
        outputs = outputsOf(folder, root, sources);
        watch = std::make_unique<RealWatch>();
        if (!watch->start(root))
            return -1;
        pid = watch->pid();
    } else {
        // The peer compiles the folder scss to the folder out, so its output paths are known
        // without asking any settings.
        outputs = QStringList{"out/bootstrap.css", "out/bootstrap-grid.css",
                              "out/bootstrap-reboot.css", "out/bootstrap-utilities.css"};
        sass.setWorkingDirectory(root);
        // Nothing here reads the peer's output, so it goes to the null device instead of piling up
        // in this process's buffers.
        sass.setStandardOutputFile(QProcess::nullDevice());
        sass.setStandardErrorFile(QProcess::nullDevice());
        sass.start(peer.first(), peer.mid(1) + QStringList{QStringLiteral("--watch"),
                                                           QStringLiteral("--no-source-map"),
                                                           QStringLiteral("--quiet"),
                                                           QStringLiteral("scss:out")});
        // Any compiled stylesheet contains a "}", so this waits until the first compile has
        // written all four files. That one may take up to two minutes; the saves after it have the
        // default 30 seconds.
        if (!sass.waitForStarted() ||
            bench::waitFor([&] { return allContain(root, outputs, "}"); }, 120000) < 0)
            return -1;
        pid = sass.processId();
    }
    bench::pause(Quiet);
    for (int run = 1; run <= 100; ++run) {
        QElapsedTimer clock;
        clock.start();
        bench::writeFile(root + QLatin1String("/scss/_variables.scss"), withRule(variables, run));
        // The result is not used: this case measures memory, and the wait only keeps one save from
        // overtaking another.
        bench::waitFor([&] { return allContain(root, outputs, ruleMarker(run)); });
        // Fills up the 0.6 s interval: an output after 250 ms leaves a pause of 350, and a slower
        // one than 600 ms leaves none.
        bench::pause(std::max(0, 600 - int(clock.elapsed())));
    }
    bench::pause(2000);
    // Read while the processes are still running; the peer is killed only afterwards, and
    // RealWatch ends its process when the function returns.
    const double mb = bench::treeResidentKb(pid) / 1024.0;
    if (!peer.isEmpty()) {
        sass.kill();
        sass.waitForFinished();
    }
    return mb;
}

// `sass --watch scss:out` on the same sources (the pinned JavaScript build, or the VM's).
double bootstrap5SassWatch(const QString &folder, const QStringList &command)
{
    // The folder is named after the program, so the node command and the VM's sass each work on
    // their own copy.
    const QString root =
        folder + QLatin1String("/bs5-watch-") + QFileInfo(command.first()).fileName();
    copyTree(Frameworks + QLatin1String("/bootstrap/scss"), root + QLatin1String("/scss"));
    const QByteArray variables = readFile(root + QLatin1String("/scss/_variables.scss"));
    QProcess sass;
    sass.setWorkingDirectory(root);
    sass.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    sass.setStandardErrorFile(QProcess::nullDevice());
    // The command's first element is the program; what follows it, such as the script for node,
    // has to come before the watch options.
    sass.start(command.first(),
               command.mid(1) + QStringList{QStringLiteral("--watch"),
                                            QStringLiteral("--no-source-map"),
                                            QStringLiteral("--quiet"), QStringLiteral("scss:out")});
    const QStringList outputs{"out/bootstrap.css", "out/bootstrap-grid.css",
                              "out/bootstrap-reboot.css", "out/bootstrap-utilities.css"};
    // Waits for the first compile, using the "}" found in any stylesheet, so that start-up is not
    // part of the first measured save. -1 when it does not come.
    if (!sass.waitForStarted() ||
        bench::waitFor([&] { return allContain(root, outputs, "}"); }, 120000) < 0)
        return -1;
    bench::pause(Quiet);
    std::vector<double> times;
    for (int run = 1; run <= 20; ++run) {
        bench::writeFile(root + QLatin1String("/scss/_variables.scss"), withRule(variables, run));
        const double ms =
            bench::waitFor([&] { return allContain(root, outputs, ruleMarker(run)); });
        if (ms >= 0)
            times.push_back(ms);
        bench::pause(Quiet / 2);
    }
    sass.kill();
    sass.waitForFinished();
    return bench::median(times);
}

// Median of five separate lessc runs on the unchanged Bootstrap 3 sources, each including the
// start of node. Runs that fail are not counted, and no output file is written.
double bootstrap3Lessc()
{
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        tools::ToolRequest request = tools::ToolRunner::nodeRequest(
            tools::ToolPaths::lessc(),
            {QStringLiteral("--no-color"),
             Frameworks + QLatin1String("/bootstrap-less/bootstrap/bootstrap.less")});
        if (tools::ToolRunner::runOnce(request).succeeded())
            times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return bench::median(times);
}

// The first element is the program, looked up in PATH, and the second the script it runs. Callers
// also use the first element's name for their working folders.
QStringList jsSassCommand()
{
    return {QStringLiteral("node"),
            tools::ToolPaths::scriptsFolder() + QLatin1String("/node_modules/sass/sass.js")};
}

// The VM build's own command, where its platform package is installed.
QStringList vmSassCommand()
{
    const QString sass = tools::ToolPaths::scriptsFolder() +
                         QLatin1String("/node_modules/sass-embedded-linux-x64/dart-sass/sass");
    // An empty list says the VM build cannot be run; main() then skips its cases and prints -1 for
    // them.
    return QFileInfo(sass).isExecutable() ? QStringList{sass} : QStringList{};
}

// The pipeline's own pass on the file, without the watch and the routing.
double pipeline(const QString &folder)
{
    // Here the clock starts after the file is written, whereas watched() includes the write. The
    // figure is the pass and the reading of settings alone.
    const QString root = folder + QLatin1String("/pipeline");
    bench::writeFile(root + QLatin1String("/main.scss"), source(0));
    store::PersistentStoreCoordinator coordinator;
    coordinator.addPersistentStore(folder + QLatin1String("/Pipeline.storedata"));
    store::ManagedObjectContext context(&coordinator);
    store::ManagedObjectContext::setMainContext(&context);
    model::Project project;
    project.setUuid(QStringLiteral("BE7C0000-0000-4000-8000-000000000002"));
    project.setBookmark(QFileInfo(root).canonicalFilePath().toUtf8());
    auto *record = context.insertNewObject<store::Project>();
    record->setUuid(project.uuid());
    record->setBookmark(project.bookmark());
    context.save();
    {
        // Written once before the loop, so that each run reads finished settings and does not have
        // to create them.
        model::Settings settings(project.handle());
        settings.refreshFiles();
        settings.write();
    }
    SilentNotifier notifier;
    processing::ProcessingEnvironment environment;
    environment.mainContext = &context;
    environment.notifier = &notifier;
    std::vector<double> times;
    for (int run = 1; run <= Runs; ++run) {
        bench::writeFile(root + QLatin1String("/main.scss"), source(run));
        QElapsedTimer timer;
        timer.start();
        // Read again for each save and inside the timed part, so that loading the settings counts
        // towards the pass.
        const model::Settings settings(project.handle());
        if (const model::FilePtr file = settings.fileAtPath(QStringLiteral("main.scss")))
            processing::process(*file, environment);
        times.push_back(timer.nsecsElapsed() / 1e6);
        // Handles events the pass has posted after the time is taken, so they are neither measured
        // nor left to pile up.
        QCoreApplication::processEvents();
    }
    store::ManagedObjectContext::setMainContext(nullptr);
    return bench::median(times);
}

double sassWatch(const QString &folder, const QStringList &command, int apart = 0)
{
    // Program name and interval make the folder unique: the node command gives dart-node0 for
    // plain saves and dart-node300 for saves 300 ms apart.
    const QString in = folder + QLatin1String("/dart-") + QFileInfo(command.first()).fileName() +
                       QString::number(apart) + QLatin1String("/in.scss");
    const QString out = QFileInfo(in).path() + QLatin1String("/out.css");
    bench::writeFile(in, source(0));
    QProcess sass;
    sass.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sass.start(command.first(), command.mid(1) + QStringList{QStringLiteral("--watch"),
                                                             in + QLatin1Char(':') + out});
    // The colour of run 0 has to reach the output first, which shows that sass has started and
    // compiled once; only then do the measured saves begin.
    if (!sass.waitForStarted() ||
        bench::waitFor([&] { return bench::fileContains(out, marker(0)); }) < 0)
        return -1;
    bench::pause(Quiet);

    std::vector<double> times;
    for (int run = 1; run <= Runs; ++run) {
        bench::writeFile(in, source(run));
        const double ms = bench::waitFor([&] { return bench::fileContains(out, marker(run)); });
        if (ms >= 0)
            times.push_back(ms);
        // With an interval of 300 ms, an output after 120 ms is followed by a pause of 180.
        // Without one, half the quiet time separates the saves.
        bench::pause(apart > 0 ? std::max(0, apart - int(ms)) : Quiet / 2);
    }
    sass.terminate();
    sass.waitForFinished();
    return bench::median(times);
}

// The compile alone, through a worker when `warm` is given.
double bareTool(const QString &folder, tools::WarmTools *warm = nullptr)
{
    // Both paths stay the same for all runs and for both calls from main(); each run overwrites
    // the input with a new colour, and the clock starts after that write.
    const QString in = folder + QLatin1String("/bare/in.scss");
    const QString out = folder + QLatin1String("/bare/out.css");
    std::vector<double> times;
    for (int run = 1; run <= Runs; ++run) {
        bench::writeFile(in, source(run));
        QElapsedTimer timer;
        timer.start();
        tools::ToolRequest request;
        request.program = tools::ToolPaths::scss();
        request.arguments = {QStringLiteral("--style=nested"), QStringLiteral("-E"),
                             QStringLiteral("utf-8"), in};
        const tools::ToolResult result =
            warm ? *warm->run(request) : tools::ToolRunner::runOnce(request);
        // A failed run is left out of the median instead of counting as a fast one.
        if (!result.succeeded())
            continue;
        // The tool's result comes back on standard output. Writing it to a file is timed too,
        // since the watched cases also end with a file on disk.
        bench::writeFile(out, result.standardOutput);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return bench::median(times);
}

// A TypeScript module whose saves change one string of its output.
QByteArray typescript(int run)
{
    // The interface has to be removed and the private field rewritten for an older target such as
    // es2020, so a save asks for real work. Only the returned string depends on the run.
    return QStringLiteral("export interface Tick { readonly at: number }\n"
                          "export class Clock {\n  #ticks: Tick[] = [];\n"
                          "  tick(at: number): string { this.#ticks.push({ at }); "
                          "return 'bench-%1'; }\n}\n")
        .arg(run)
        .toUtf8();
}

// The text of the string literal, which passes unchanged from the module into the JavaScript.
QByteArray typescriptMarker(int run)
{
    return QStringLiteral("bench-%1").arg(run).toUtf8();
}

// Leaves the outputs empty, so watched() takes the module's output path from the project's
// settings.
double typescriptOurs(const QString &folder)
{
    const QString root = folder + QLatin1String("/ts");
    bench::writeFile(root + QLatin1String("/src/clock.ts"), typescript(0));
    return watched(folder,
                   {root, QStringLiteral("src/clock.ts"), typescript, typescriptMarker, {}});
}

// esbuild's own command watching the same module (its watch ends when its input closes).
double esbuildWatch(const QString &folder)
{
    const QString esbuild = tools::ToolPaths::scriptsFolder() +
                            QLatin1String("/node_modules/@esbuild/linux-x64/bin/esbuild");
    // Without this platform's esbuild binary the case gives -1, and main() prints -1 for the ratio
    // as well.
    if (!QFileInfo(esbuild).isExecutable())
        return -1;
    const QString in = folder + QLatin1String("/esbuild-watch/clock.ts");
    const QString out = QFileInfo(in).path() + QLatin1String("/clock.js");
    bench::writeFile(in, typescript(0));
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(esbuild, {in, QStringLiteral("--outfile=") + out,
                            QStringLiteral("--target=es2020"), QStringLiteral("--watch")});
    // Waits for the output of the first build, so that the start of esbuild is not counted in the
    // first save.
    if (!process.waitForStarted() ||
        bench::waitFor([&] { return bench::fileContains(out, typescriptMarker(0)); }) < 0)
        return -1;
    bench::pause(Quiet);
    std::vector<double> times;
    for (int run = 1; run <= Runs; ++run) {
        bench::writeFile(in, typescript(run));
        const double ms =
            bench::waitFor([&] { return bench::fileContains(out, typescriptMarker(run)); });
        if (ms >= 0)
            times.push_back(ms);
        bench::pause(Quiet / 2);
    }
    // QProcess holds the input open while the saves run, which keeps the watch alive. Closing it
    // asks esbuild to end; it is killed only if it has not done so within five seconds.
    process.closeWriteChannel();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished();
    return bench::median(times);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // The environment has to be redirected before anything reads the settings, so this comes ahead
    // of the application object and all cases.
    bench::isolate(home);
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const bool frameworks = QFileInfo::exists(Frameworks + QLatin1String("/bootstrap/scss"));
    const QStringList vm = vmSassCommand();

    const double bare = bareTool(folder.path());
    double bareWarm = -1;
    {
        // The workers live only in this block, so they are gone before the cases that follow are
        // timed.
        tools::WarmTools workers;
        bareWarm = bareTool(folder.path(), &workers);
    }
    const double direct = pipeline(folder.path());
    const double dart = sassWatch(folder.path(), jsSassCommand());
    const double dartVm = vm.isEmpty() ? -1 : sassWatch(folder.path(), vm);
    std::printf("save-to-output median over %d saves of a .scss file, ms\n", Runs);
    std::printf("  bare tool run            %8.1f   (through a worker: %.1f)\n", bare, bareWarm);
    std::printf("  pipeline pass, no watch  %8.1f\n", direct);
    std::printf("  sass --watch             %8.1f   (the VM build's: %.1f)\n", dart, dartVm);
    {
        // Holds for the one-shot case only. The variable is unset and `none` is destroyed at the
        // end of the block, before the installation with workers is made below.
        qputenv("MIREVALE_WARM_TOOLS", "0");
        tools::WarmTools::Installation none;
        // The case runs while the arguments are evaluated, so its stages are ready when
        // printStages() is called next.
        std::printf("  mirevale watch, one-shot %8.1f\n", ours(folder.path()));
        printStages();
        qunsetenv("MIREVALE_WARM_TOOLS");
    }
    // As `watch` and the application run: with the tool workers.
    tools::WarmTools::Installation warm;
    // `warm`, declared just above, stays until main() ends, so all the watched cases from here on
    // run under the same installation.
    const double full = ours(folder.path());
    std::printf("  mirevale watch (full)    %8.1f   (target <= sass --watch)\n", full);
    printStages();
    std::printf("save-to-output median over %d saves of a .ts module, ms\n", Runs);
    const double tsOurs = typescriptOurs(folder.path());
    std::printf("  mirevale watch (full)    %8.1f   (target <= esbuild --watch)\n", tsOurs);
    printStages();
    const double tsPeer = esbuildWatch(folder.path());
    // The ratio is ours divided by the peer's: 30 ms against 40 gives 0.75, and below 1 means the
    // full stack was faster. -1 stands for a peer that gave no time.
    std::printf("  esbuild --watch          %8.1f   (ratio %.2f)\n", tsPeer,
                tsPeer > 0 ? tsOurs / tsPeer : -1.0);
    std::fflush(stdout);
    {
        // 300 ms is shorter than the quiet time, so these saves arrive while the watch is still
        // busy with recent changes, unlike in the case above.
        const double quick = ours(folder.path(), 300);
        const double quickSass = sassWatch(folder.path(), jsSassCommand(), 300);
        std::printf("saves 0.3 s apart, median of %d, ms\n", Runs);
        std::printf(
            "  mirevale watch           %8.1f   sass --watch %.1f   (%.2fx; target <= 1x)\n", quick,
            quickSass, quickSass > 0 ? quick / quickSass : -1.0);
        const auto [first, later] = firstSaveAfterStart(folder.path());
        std::printf("first save after start, a second after `mirevale watch` began, ms\n");
        std::printf("  first save               %8.1f   later saves %.1f   (target < 100)\n", first,
                    later);
        std::fflush(stdout);
    }
    if (frameworks) {
        std::printf("save of a partial to its last output, median of 20 saves, ms\n");
        std::printf("  Bootstrap 5 _variables.scss (4 targets)\n");
        // Vendor prefixes are switched off for the baseline, so that the two option cases after it
        // can be compared with the same work without them.
        const QJsonObject plain{{QStringLiteral("autoprefix"), false}};
        const double bs5 = bootstrap5Ours(folder.path(), plain);
        std::printf("    mirevale watch         %8.1f   (target <= sass --watch)\n", bs5);
        printStages();
        // What the newer options cost on the same saves (targets: under 15 % each).
        const double prefixed =
            bootstrap5Ours(folder.path(), {{QStringLiteral("autoprefix"), true}});
        // The extra cost relative to the baseline: 220 ms against 200 prints +10.0 %. Without a
        // baseline it prints -1.
        std::printf("    with vendor prefixes   %8.1f   (+%.1f %%, target < 15 %%)\n", prefixed,
                    bs5 > 0 ? (prefixed - bs5) / bs5 * 100 : -1);
        const double mapped = bootstrap5Ours(folder.path(), {{QStringLiteral("autoprefix"), false},
                                                             {QStringLiteral("sourceMap"), 2}});
        std::printf("    with a source map file %8.1f   (+%.1f %%, target < 15 %%)\n", mapped,
                    bs5 > 0 ? (mapped - bs5) / bs5 * 100 : -1);
        const double bs5Watch = bootstrap5SassWatch(folder.path(), jsSassCommand());
        const double bs5Vm = vm.isEmpty() ? -1 : bootstrap5SassWatch(folder.path(), vm);
        std::printf("    sass --watch scss:out  %8.1f   (the VM build's: %.1f)\n", bs5Watch, bs5Vm);
        std::printf("  Bootstrap 3 variables.less\n");
        std::printf("    mirevale watch         %8.1f   (target < 250)\n",
                    bootstrap3Ours(folder.path()));
        printStages();
        std::printf("    one lessc run          %8.1f\n", bootstrap3Lessc());
        std::fflush(stdout);
        std::printf("process tree's resident memory after 100 saves of Bootstrap 5, MB\n");
        // `mirevale watch` runs as a separate process here, so the memory of this benchmark and
        // its own workers is not part of the figure.
        const double treeOurs = bootstrap5TreeAfterSaves(folder.path());
        const double treeVm = vm.isEmpty() ? -1 : bootstrap5TreeAfterSaves(folder.path(), vm);
        const double treeJs = bootstrap5TreeAfterSaves(folder.path(), jsSassCommand());
        std::printf("  mirevale watch           %8.1f   sass --watch %.1f (the VM build's %.1f)   "
                    "(target < 200)\n",
                    treeOurs, treeJs, treeVm);
    } else {
        std::printf("(the frameworks are not installed: build-aux/install-deps.sh)\n");
    }
    // Only the full watch case and the bare tool run decide the exit status. The targets are
    // printed for the reader and not enforced, and a missing peer or framework does not make the
    // run fail.
    return full < 0 || bare < 0 ? 1 : 0;
}
