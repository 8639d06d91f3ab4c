// A script's lint-then-minify chain through the pipeline, the minify one after the lint and
// beside it, against the two tools run warm one after the other (what any pipeline of the two
// must at least take), on a script that JSHint finds many warnings in.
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
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace mirevale;

namespace {

// Compares three ways to lint and minify one script: the pipeline with the steps in sequence, the
// pipeline with the steps side by side, and the two tools run directly. Every round measures all
// three in turn on the same file, and the first two rounds are dropped because they include the
// start of the workers. The project, its store and the settings live in temporary folders, and the
// main context is registered globally for as long as the measurements run. Medians and their
// ratios are printed at the end.
constexpr int Runs = 25;

// Sorts its own copy, so the caller's values keep their order. An empty list gives -1, which the
// exit code of main treats as a failure; 4, 1, 3, 2 gives 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? -1 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

// A working script of many small functions, each with loose comparisons and a missing
// semicolon: warnings only, so the chain goes on to the minify.
QByteArray warnedScript(int functions)
{
    // The text wraps the functions in one immediately called function. Each index fills all its
    // places in the template: in f3, the value 3 returns 0 and the value 5 returns 10.
    QByteArray text = "(function (root) {\n    'use strict';\n";
    for (int i = 0; i < functions; ++i)
        text += QStringLiteral("    root.f%1 = function (value) {\n"
                               "        if (value == null || value == %1) { return 0; }\n"
                               "        var doubled = value * 2\n"
                               "        return doubled != %1 ? doubled : value;\n"
                               "    };\n")
                    .arg(i)
                    .toUtf8();
    return text + "}(window));\n";
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    // Both variables are set before any application, store or settings object exists, so that
    // configuration and data go to the temporary home.
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    if (qEnvironmentVariableIsEmpty("MIREVALE_RESOURCES"))
        qputenv("MIREVALE_RESOURCES", MIREVALE_SOURCE_DIR "/resources");
    QCoreApplication app(argc, argv);
    // Declared after the application object and therefore destroyed before it, and alive through
    // all the measurements.
    tools::WarmTools::Installation warm;

    QTemporaryDir folder;
    const QString root = QFileInfo(folder.path()).canonicalFilePath();
    write(root + QStringLiteral("/js/app.js"), warnedScript(120));
    store::PersistentStoreCoordinator coordinator;
    coordinator.addPersistentStore(home.filePath(QStringLiteral("bench.storedata")));
    store::ManagedObjectContext context(&coordinator);
    // Registers a pointer to a local object. It is set back to null before main returns, so that
    // it doesn't outlive the context.
    store::ManagedObjectContext::setMainContext(&context);
    auto *record = context.insertNewObject<store::Project>();
    record->setName(QStringLiteral("bench"));
    record->setBookmark(root.toUtf8());
    context.save();
    model::Settings settings(record->handle());
    settings.refreshFiles();
    const model::FilePtr file = settings.fileAtPath(QStringLiteral("js/app.js"));

    processing::SilentNotifier silent;
    processing::ProcessingEnvironment environment;
    environment.mainContext = &context;
    environment.notifier = &silent;
    int records = 0;
    // Counts through a reference to the local counter, which chain sets back to 0. The printed
    // number is thus that of the last chain, the one with the steps side by side.
    environment.logWritten = [&records](const processing::LogEntry &) { ++records; };

    // The two tools as the chain calls them, warm, one after the other.
    const QString options = home.filePath(QStringLiteral("jshint.json"));
    write(options, R"({"browser":true,"maxerr":10000})");
    tools::ToolRequest lint = tools::ToolRunner::nodeRequest(
        tools::ToolPaths::jshint(),
        {file->absolutePath(), QStringLiteral("--config=%1").arg(options),
         QStringLiteral("--reporter=%1").arg(tools::ToolPaths::jshintReporter())});
    tools::ToolRequest minify = tools::ToolRunner::nodeRequest(
        tools::ToolPaths::uglifyjs(),
        {file->absolutePath(), QStringLiteral("--compress"), QStringLiteral("--mangle")});

    // From here on, the vector tools hides the namespace of the same name, but tools::ToolRunner
    // below still compiles: a name before :: is looked up only among namespaces and types.
    std::vector<double> sequential, beside, tools;
    processing::Severity outcome = processing::SeverityNone;
    QElapsedTimer timer;
    // Changes the shared environment before the timer starts, so both variants run the same code
    // and differ only in this flag.
    const auto chain = [&](bool at_once) {
        environment.minifyBesideLint = at_once;
        records = 0;
        timer.start();
        outcome = processing::process(*file, environment);
        // The main context's save, as the main loop does it.
        QCoreApplication::processEvents();
        return timer.nsecsElapsed() / 1e6;
    };
    // Times both tools as one sum, the reference for the two pipeline variants.
    const auto bare = [&] {
        timer.start();
        tools::ToolRunner::run(lint);
        tools::ToolRunner::run(minify);
        return timer.nsecsElapsed() / 1e6;
    };
    // Turn about, after two rounds that start the workers.
    for (int run = 0; run < Runs + 2; ++run) {
        const double a = chain(false);
        const double b = chain(true);
        const double c = bare();
        if (run < 2)
            continue;
        sequential.push_back(a);
        beside.push_back(b);
        tools.push_back(c);
    }
    const double before = median(sequential), after = median(beside), peer = median(tools);
    std::printf("script with many JSHint warnings (%d records, outcome %d), lint then minify, "
                "median of %d, ms\n",
                records, int(outcome), Runs);
    std::printf("  the two tools warm, in sequence %8.1f\n", peer);
    std::printf("  minify after the lint (before)  %8.1f   %.2fx the tools\n", before,
                before / peer);
    // With 60 ms for the tools, 100 ms in sequence and 75 ms side by side, this line prints 1.25x
    // the tools and 0.75x before.
    std::printf("  minify beside the lint (after)  %8.1f   %.2fx the tools, %.2fx before\n", after,
                after / peer, after / before);
    store::ManagedObjectContext::setMainContext(nullptr);
    return before > 0 && after > 0 ? 0 : 1;
}
