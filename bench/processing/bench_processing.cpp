// Prints what the pipeline adds to a tool run, and how much `mirevale build` gains by
// running independent files side by side.
#include "model/file_record.h"
#include "model/identity.h"
#include "model/profile.h"
#include "model/settings.h"
#include "processing/notifier.h"
#include "processing/processor.h"
#include "processing/tools/tool_paths.h"
#include "processing/tools/tool_runner.h"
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
#include <vector>

using namespace mirevale;

namespace {

class NoNotifications : public processing::Notifier {
public:
    bool isAvailable() override { return false; }
    void deliver(const QString &, const QString &) override {}
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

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
    write(node, "#!/bin/sh\nprintf 'a{b:c}\\n'\n");
    QFile::setPermissions(node, QFile::permissions(node) | QFileDevice::ExeOwner);
    write(folder + QStringLiteral("/scripts/less/bin/lessc"), "// stand-in\n");
    return folder;
}

// process() of one Less file against the same request started directly, alternating.
void benchOverhead(const QString &label, const QString &resources, int runs)
{
    qputenv("MIREVALE_RESOURCES", resources.toLocal8Bit());
    QTemporaryDir folder;
    const QString root = QFileInfo(folder.path()).canonicalFilePath();
    write(root + QStringLiteral("/css/main.less"), "@c: red;\na { color: @c; }\n");

    store::PersistentStoreCoordinator coordinator;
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

    NoNotifications silent;
    processing::ProcessingEnvironment environment;
    environment.mainContext = &context;
    environment.notifier = &silent;

    tools::ToolRequest direct;
    direct.program = tools::ToolPaths::node();
    direct.arguments = {tools::ToolPaths::lessc(), QStringLiteral("--no-color"),
                        file->absolutePath()};

    std::vector<double> piped;
    std::vector<double> plain;
    QElapsedTimer timer;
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
    const double overhead = median(piped) - median(plain);
    out() << label << ": process " << QString::number(median(piped), 'f', 2) << " ms, tool alone "
          << QString::number(median(plain), 'f', 2) << " ms, overhead "
          << QString::number(overhead, 'f', 2) << " ms per run (median of " << runs
          << ", target < 15 ms)\n";
    out().flush();
    QFile::remove(coordinator.storePath());
}

// `mirevale build` of 200 independent stylesheets against the tool run 200 times in a row.
void benchParallelBuild(const QString &resources, int files)
{
    QTemporaryDir folder;
    const QString base = QFileInfo(folder.path()).canonicalFilePath();
    const QString root = base + QStringLiteral("/site");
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
        tools::ToolRunner::run(request);
    }
    const double sequential = timer.nsecsElapsed() / 1e9;

    QProcess build;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), base + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), base + QStringLiteral("/home/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/home/config"));
    environment.insert(QStringLiteral("MIREVALE_RESOURCES"), resources);
    build.setProcessEnvironment(environment);
    build.setStandardOutputFile(QProcess::nullDevice());
    timer.start();
    build.start(QStringLiteral(MIREVALE_EXE), {QStringLiteral("build"), root});
    build.waitForFinished(-1);
    const double parallel = timer.nsecsElapsed() / 1e9;

    out() << "build of " << files << " stylesheets: mirevale build "
          << QString::number(parallel, 'f', 2) << " s (exit " << build.exitCode() << "), the tool "
          << files << " times in a row " << QString::number(sequential, 'f', 2) << " s, ratio "
          << QString::number(sequential / parallel, 'f', 2) << "x on "
          << QThread::idealThreadCount() << " threads\n";
    out().flush();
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
    return 0;
}
