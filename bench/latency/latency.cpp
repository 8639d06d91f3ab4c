// Save-to-output latency of a .scss file: the full stack (watch, filter, routing, pipeline),
// Dart Sass's own --watch on the same file, and the bare tool run.

#include "bench_common.h"

#include "model/project.h"
#include "model/settings.h"
#include "processing/notifier.h"
#include "processing/tools/tool_paths.h"
#include "processing/tools/tool_runner.h"
#include "store/managed_object_context.h"
#include "store/persistent_store_coordinator.h"
#include "store/project_record.h"
#include "watch/change_router.h"
#include "watch/project_watcher.h"

#include <QProcess>
#include <QThreadPool>

#include <cstdio>

using namespace mirevale;

namespace {

constexpr int Runs = 15;
// Longer than the watch latency, so that every save is the first change after a quiet time.
constexpr int Quiet = 1300;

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
    watch::ChangeRouter router;
    processing::ProcessingEnvironment environment;
    environment.mainContext = &context;
    environment.notifier = &notifier;
    router.setProcessingEnvironment(environment);
    router.setBrowserRefresher([](int) {});
    project.setDelegate(&router);
    watch::ProjectWatcher watcher(&project);
    watcher.startMonitoring();
    bench::pause(Quiet);

    const QString output = root + QLatin1String("/css/main.css");
    std::vector<double> times;
    for (int run = 1; run <= Runs; ++run) {
        bench::writeFile(root + QLatin1String("/css/main.scss"), source(run));
        const double ms = bench::waitFor([&] { return bench::fileContains(output, marker(run)); });
        if (ms >= 0)
            times.push_back(ms);
        bench::pause(Quiet);
    }
    watcher.stopMonitoring();
    QThreadPool::globalInstance()->waitForDone();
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
        request.arguments = {QStringLiteral("--style=expanded"), in};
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
    const double dart = sassWatch(folder.path());
    const double full = ours(folder.path());
    std::printf("save-to-output median over %d saves of a .scss file, ms\n", Runs);
    std::printf("  bare tool run            %8.1f\n", bare);
    std::printf("  sass --watch             %8.1f\n", dart);
    std::printf("  mirevale watch (full)    %8.1f\n", full);
    std::printf("  overhead over bare run   %8.1f  (target < 100)\n", full - bare);
    return full < 0 || bare < 0 ? 1 : 0;
}
