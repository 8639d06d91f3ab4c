// Save-to-output latency of a .scss file: the full stack (watch, filter, routing, pipeline),
// Dart Sass's own --watch on the same file, and the bare tool run.

#include "bench_common.h"

#include "model/project.h"
#include "model/settings.h"
#include "processing/notifier.h"
#include "processing/processor.h"
#include "processing/tools/tool_paths.h"
#include "processing/tools/tool_runner.h"
#include "shell/change_router.h"
#include "store/managed_object_context.h"
#include "store/persistent_store_coordinator.h"
#include "store/project_record.h"
#include "watch/project_watcher.h"

#include <QProcess>
#include <QThreadPool>

#include <atomic>
#include <cstdio>

using namespace mirevale;

namespace {

constexpr int Runs = 15;
// Longer than the watch latency, so that every save is the first change after a quiet time.
constexpr int Quiet = 1300;

// Medians of the full stack's stages: save to the batch's delivery, save to the pass's start.
double g_toBatch = -1;
double g_toPass = -1;

class SilentNotifier : public processing::Notifier {
public:
    bool isAvailable() override { return false; }
    void deliver(const QString &, const QString &) override {}
};

QByteArray source(int run)
{
    return QStringLiteral("$c: #%1;\n.a { color: $c; }\n").arg(0x100000 + run, 6, 16).toUtf8();
}

QByteArray marker(int run)
{
    return QStringLiteral("#%1").arg(0x100000 + run, 6, 16).toUtf8();
}

double ours(const QString &folder)
{
    const QString root = folder + QLatin1String("/ours");
    bench::writeFile(root + QLatin1String("/css/main.scss"), source(0));

    store::PersistentStoreCoordinator coordinator;
    coordinator.addPersistentStore(folder + QLatin1String("/Mirevale.storedata"));
    store::ManagedObjectContext context(&coordinator);
    store::ManagedObjectContext::setMainContext(&context);

    model::Project project;
    project.setUuid(QStringLiteral("BE7C0000-0000-4000-8000-000000000001"));
    project.setName(QStringLiteral("ours"));
    project.setBookmark(QFileInfo(root).canonicalFilePath().toUtf8());
    auto *record = context.insertNewObject<store::Project>();
    record->setUuid(project.uuid());
    record->setName(project.name());
    record->setBookmark(project.bookmark());
    context.save();
    {
        model::Settings settings(project.handle());
        settings.refreshFiles();
        settings.write();
    }

    SilentNotifier notifier;
    shell::ChangeRouter router;
    processing::ProcessingEnvironment environment;
    environment.mainContext = &context;
    environment.notifier = &notifier;
    router.setProcessingEnvironment(environment);
    router.setBrowserRefresher([](int) {});
    project.setDelegate(&router);
    // Where the time goes: the batch's delivery and the start of the pass.
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> saved{0}, delivered{0}, started{0};
    router.setProcessFunction(
        [&](model::File &file, const processing::ProcessingEnvironment &passEnvironment) {
            started = clock.nsecsElapsed();
            return processing::process(file, passEnvironment);
        });
    watch::ProjectWatcher watcher(&project);
    watcher.startMonitoring();
    QObject::connect(watcher.stream(), &watch::EventSource::eventsArrived,
                     [&](const watch::WatchBatch &) {
                         if (!delivered)
                             delivered = clock.nsecsElapsed();
                     });
    bench::pause(Quiet);
    std::vector<double> toBatch, toPass;

    const QString output = root + QLatin1String("/css/main.css");
    std::vector<double> times;
    for (int run = 1; run <= Runs; ++run) {
        delivered = 0;
        started = 0;
        saved = clock.nsecsElapsed();
        bench::writeFile(root + QLatin1String("/css/main.scss"), source(run));
        const double ms = bench::waitFor([&] { return bench::fileContains(output, marker(run)); });
        if (ms >= 0) {
            times.push_back(ms);
            toBatch.push_back((delivered - saved) / 1e6);
            toPass.push_back((started - saved) / 1e6);
        }
        bench::pause(Quiet);
    }
    g_toBatch = bench::median(toBatch);
    g_toPass = bench::median(toPass);
    watcher.stopMonitoring();
    QThreadPool::globalInstance()->waitForDone();
    store::ManagedObjectContext::setMainContext(nullptr);
    return bench::median(times);
}

// The pipeline's own pass on the file, without the watch and the routing.
double pipeline(const QString &folder)
{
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
        const model::Settings settings(project.handle());
        if (const model::FilePtr file = settings.fileAtPath(QStringLiteral("main.scss")))
            processing::process(*file, environment);
        times.push_back(timer.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
    }
    store::ManagedObjectContext::setMainContext(nullptr);
    return bench::median(times);
}

double sassWatch(const QString &folder)
{
    const QString in = folder + QLatin1String("/dart/in.scss");
    const QString out = folder + QLatin1String("/dart/out.css");
    bench::writeFile(in, source(0));
    QProcess sass;
    sass.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sass.start(QStringLiteral("node"),
               {tools::ToolPaths::scriptsFolder() + QLatin1String("/node_modules/sass/sass.js"),
                QStringLiteral("--watch"), in + QLatin1Char(':') + out});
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
        bench::pause(Quiet / 2);
    }
    sass.terminate();
    sass.waitForFinished();
    return bench::median(times);
}

double bareTool(const QString &folder)
{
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
        const tools::ToolResult result = tools::ToolRunner::run(request);
        if (!result.succeeded())
            continue;
        bench::writeFile(out, result.standardOutput);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return bench::median(times);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::isolate(home);
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;

    const double bare = bareTool(folder.path());
    const double direct = pipeline(folder.path());
    const double dart = sassWatch(folder.path());
    const double full = ours(folder.path());
    std::printf("save-to-output median over %d saves of a .scss file, ms\n", Runs);
    std::printf("  bare tool run            %8.1f\n", bare);
    std::printf("  pipeline pass, no watch  %8.1f\n", direct);
    std::printf("  sass --watch             %8.1f\n", dart);
    std::printf("  mirevale watch (full)    %8.1f\n", full);
    std::printf("  overhead over bare run   %8.1f  (target < 100)\n", full - bare);
    std::printf("    of which save to batch %8.1f, save to the pass's start %.1f\n", g_toBatch,
                g_toPass);
    return full < 0 || bare < 0 ? 1 : 0;
}
