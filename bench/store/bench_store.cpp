// Figures for a large store: 200 projects, 1,000,000 log records. Prints how long it takes to
// fetch one project's records newest first, and to replace the records of one (project,
// path, processor) the way a processor run does.

#include "store/log.h"
#include "store/managed_object_context.h"
#include "store/persistent_store_coordinator.h"
#include "store/project_record.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace mirevale::store;

namespace {

// The default million records gives each project 5,000.
constexpr int Projects = 200;
// A smaller count, and more fetch rounds, may be given as arguments, for profiling.
int Records = 1000000;
constexpr int Files = 125;
const char *const Processors[] = {"less", "jshint", "uglify", "sass"};

// For an even count this is the upper of the middle two, the value at index 10 of 20. The list
// must not be empty, which the minimum of one fetch round ensures.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double worst(const std::vector<double> &values)
{
    return *std::max_element(values.begin(), values.end());
}

} // namespace

// Fills a store, closes it, opens it again and only then measures, so the figures come from a
// coordinator and a main context that took no part in the filling.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0 and is raised to 200, so each project has at least
    // one record.
    if (argc > 1)
        Records = std::max(Projects, QString::fromLocal8Bit(argv[1]).toInt());
    const int fetchRounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 20;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Mirevale.storedata"));
    // Ids, not pointers, since the objects end with their contexts. They are taken before the
    // first save and used after the store is reopened, so the code counts on them staying the
    // same.
    QList<ObjectId> projects;

    QElapsedTimer timer;
    timer.start();
    {
        PersistentStoreCoordinator coordinator;
        StoreError error;
        if (!coordinator.addPersistentStore(path, {}, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error.text()));
            return 1;
        }
        ManagedObjectContext main(&coordinator);
        for (int i = 0; i < Projects; ++i) {
            auto *project = main.insertNewObject<Project>();
            project->setName(QStringLiteral("project %1").arg(i));
            projects.append(project->objectID());
        }
        main.save();
        const int perProject = Records / Projects;
        for (int p = 0; p < Projects; ++p) {
            // One child per project, saved before the next begins. The child saves first, then the
            // main context, because a child's changes reach the store through its parent.
            ManagedObjectContext child(&main);
            auto *project = child.objectWithID<Project>(projects.at(p));
            for (int i = 0; i < perProject; ++i) {
                auto *log = child.insertNewObject<Log>();
                log->setProject(project);
                log->setPath(QStringLiteral("src/file%1.less").arg(i % Files));
                // The processor changes after each full pass over the 125 paths: record 130 is
                // file5 with "jshint". All pairs are used up after 500 records, so 5,000 give ten
                // for each path and processor.
                log->setProcessor(QLatin1String(Processors[(i / Files) % 4]));
                log->setSeverity(i % 3);
                log->setMessage(QStringLiteral("message %1").arg(i));
                // One second apart, so no two records of a project share a date and newest first
                // has a single right order.
                log->setDate(QDateTime::fromMSecsSinceEpoch(1700000000000LL + qint64(i) * 1000));
            }
            if (!child.save() || !main.save(&error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error.text()));
                return 1;
            }
        }
    }
    std::printf("store: %d projects, %d log records, filled in %.1f s\n", Projects, Records,
                timer.elapsed() / 1000.0);

    PersistentStoreCoordinator coordinator;
    if (!coordinator.addPersistentStore(path))
        return 1;
    ManagedObjectContext main(&coordinator);

    std::vector<double> fetches;
    qsizetype fetched = 0;
    for (int round = 0; round < fetchRounds; ++round) {
        // A new context in each round, so that no round finds the objects of an earlier one in its
        // own context. The timer starts after the project is looked up and covers the fetch alone.
        ManagedObjectContext reader(&main);
        // 37 has no factor in common with 200, so the rounds jump about (0, 37, 74, ...) and
        // repeat a project only after 200 of them.
        auto *project = reader.objectWithID<Project>(projects.at((round * 37) % Projects));
        timer.start();
        const QList<Log *> logs = Log::logsForProject(reader, project);
        fetches.push_back(timer.nsecsElapsed() / 1e6);
        fetched = logs.size();
    }
    std::printf("fetch one project's records newest first (%lld records): median %.1f ms, "
                "worst %.1f ms\n",
                static_cast<long long>(fetched), median(fetches), worst(fetches));

    std::vector<double> replaces;
    for (int round = 0; round < 50; ++round) {
        // The same kind of jump: the 50 rounds meet 50 different projects. With the default count
        // each round therefore deletes ten records and adds one.
        const ObjectId id = projects.at((round * 53) % Projects);
        const QString file = QStringLiteral("src/file%1.less").arg(round % Files);
        // Started before the child context is made, so its creation, the lookup, the deletions and
        // both saves all count.
        timer.start();
        ManagedObjectContext child(&main);
        auto *project = child.objectWithID<Project>(id);
        for (Log *old : Log::logsFor(child, project, file, QStringLiteral("less")))
            child.deleteObject(old);
        auto *log = child.insertNewObject<Log>();
        log->setProject(project);
        log->setPath(file);
        log->setProcessor(QStringLiteral("less"));
        log->setSeverity(0);
        if (!child.save() || !main.save())
            return 1;
        replaces.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("replace the records of one (project, path, processor), child and main save: "
                "median %.2f ms, worst %.2f ms\n",
                median(replaces), worst(replaces));
    return 0;
}
