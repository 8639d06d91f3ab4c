// mirevale build DIR [PATH...]: runs the processors of a project now, as saving would.
#include "cli/command.h"

#include "model/file_record.h"
#include "model/identifiers.h"
#include "model/settings.h"
#include "processing/log_text.h"
#include "processing/processor.h"
#include "processing/task_pool.h"
#include "processing/undecodable_names.h"
#include "shell/headless_session.h"
#include "shell/project_list.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <atomic>

namespace mirevale::cli {

namespace {

// The command line prints every record; desktop pop-ups for a batch would only be noise.
class SilentNotifier : public processing::Notifier {
public:
    bool isAvailable() override { return false; }
    void deliver(const QString &, const QString &) override {}
};

bool isRebuiltThroughImporters(const QString &type)
{
    return type != QLatin1String(model::filetype::Css);
}

// A path of the command line as a project-relative path: absolute, relative to the current
// folder when it names something there, else relative to the project.
std::optional<QString> projectPath(const model::ProjectHandle &project, const QString &argument)
{
    if (QDir::isAbsolutePath(argument))
        return project.relativePath(QDir::cleanPath(QFileInfo(argument).absoluteFilePath()));
    const QFileInfo here(argument);
    if (here.exists()) {
        const QString canonical = QFileInfo(here.absolutePath()).canonicalFilePath();
        if (const auto relative =
                project.relativePath(canonical + QLatin1Char('/') + here.fileName()))
            return relative;
    }
    const QString clean = QDir::cleanPath(argument);
    if (clean == QLatin1String("..") || clean.startsWith(QStringLiteral("../")))
        return std::nullopt;
    return clean == QLatin1String(".") ? QString() : clean;
}

// The records a change of `path` rebuilds, as change routing picks them.
QList<model::FilePtr> targetsOfPath(const model::Settings &settings, const QString &path,
                                    QTextStream &err)
{
    const model::FilePtr file = settings.fileAtPath(path);
    if (!file) {
        err << "mirevale: " << path << " is not a file of the project; nothing to build\n";
        return {};
    }
    const QString type = file->fileType().value_or(QString());
    if (isRebuiltThroughImporters(type) && !file->imported().isEmpty()) {
        QList<model::FilePtr> targets;
        for (const model::FilePtr &target : file->targetFiles()) {
            if (!target->isIgnored())
                targets.append(target);
        }
        if (targets.isEmpty())
            err << "mirevale: " << path << " is imported, but no file at the top of its imports "
                << "is built\n";
        return targets;
    }
    if (file->isIgnored()) {
        err << "mirevale: " << path << " is ignored; nothing to build\n";
        return {};
    }
    return {file};
}

// Opens the store and finds the project of the folder, registering it when it is not yet.
store::Project *projectOfFolder(shell::HeadlessSession &session, const QString &folder,
                                CommandContext &context)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    for (store::Project *project : session.list().projects()) {
        if (project->path() == canonical)
            return project;
    }
    shell::ProjectList &list = session.list();
    // Registering writes a settings file only where there is none; an existing one is the
    // user's and stays as it is.
    list.setSettingsWriter([](const model::ProjectHandle &project) {
        if (!QFileInfo::exists(project.absolutePath(model::Settings::settingsFileName())))
            return shell::ProjectList::refreshAndWriteSettings(project);
        return shell::SettingsEditor::Result{};
    });
    store::Project *project = list.addProjectAtUrl(canonical, nullptr, 0);
    if (!project) {
        context.err << "mirevale: could not register the project " << folder << '\n';
        return nullptr;
    }
    session.app().waitForBackgroundWork();
    context.out << "Registered the project \"" << project->name() << "\" (" << canonical << ")\n";
    context.out.flush();
    return project;
}

int run(const QStringList &args, CommandContext &context)
{
    if (args.isEmpty())
        return ExitUsage;
    const QString folder = args.first();
    if (!QFileInfo(folder).isDir()) {
        context.err << "mirevale: no such folder: " << folder << '\n';
        return ExitFailed;
    }

    shell::HeadlessSession session(context.err);
    if (!session.open())
        return ExitFailed;
    store::Project *record = projectOfFolder(session, folder, context);
    if (!record)
        return ExitFailed;
    const model::ProjectHandle project = record->handle();

    QList<QString> relativePaths;
    for (const QString &argument : args.mid(1)) {
        const std::optional<QString> relative = projectPath(project, argument);
        if (!relative) {
            context.err << "mirevale: " << argument << " is not inside the project " << folder
                        << '\n';
            return ExitUsage;
        }
        relativePaths.append(*relative);
    }

    // Read once for the whole build; the folder is scanned so that new files are built too.
    model::Settings settings(project);
    if (settings.isBroken()) {
        context.err << "mirevale: " << settings.readProblem() << '\n';
        return ExitFailed;
    }
    settings.refreshFiles();
    settings.ignoreOutputFiles();

    QList<model::FilePtr> targets;
    if (relativePaths.isEmpty()) {
        for (const model::FilePtr &file : settings.files()) {
            if (!file->isIgnored())
                targets.append(file);
        }
    } else {
        QSet<QString> seen;
        for (const QString &path : relativePaths) {
            for (const model::FilePtr &target : targetsOfPath(settings, path, context.err)) {
                if (!seen.contains(target->path())) {
                    seen.insert(target->path());
                    targets.append(target);
                }
            }
        }
    }
    context.err.flush();
    // A file whose name is not UTF-8 has no record: a whole build gives it an error record.
    const bool reportNames = relativePaths.isEmpty() && !settings.undecodableFiles().isEmpty();
    if (targets.isEmpty() && !reportNames) {
        context.out << "Nothing to build.\n";
        return ExitOk;
    }

    // The passes share these settings and only read them from here on. The settings fill two
    // caches lazily (the import index, the profiles of new records); both are filled now, on
    // this thread, so that the passes never write to them.
    for (const model::FilePtr &target : targets)
        target->imported();
    for (const QString &type : model::fileTypes())
        settings.newFileProfiles(type);

    SilentNotifier silent;
    QMutex printing;
    processing::ProcessingEnvironment environment;
    environment.mainContext = session.app().managedObjectContext();
    environment.notifier = &silent;
    environment.logWritten = [&](const processing::LogEntry &entry) {
        QMutexLocker lock(&printing);
        context.out << processing::logText(entry) << '\n';
        context.out.flush();
    };

    // Independent files run side by side; passes that share an output wait for each other.
    std::atomic<processing::Severity> worst{processing::SeverityNone};
    std::atomic<qsizetype> remaining{targets.size() + (reportNames ? 1 : 0)};
    QEventLoop loop;
    const auto finished = [&](processing::Severity result) {
        processing::Severity previous = worst.load();
        while (result > previous && !worst.compare_exchange_weak(previous, result)) {
        }
        if (--remaining == 0)
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    };
    processing::TaskPool &pool = session.app().taskPool();
    if (reportNames) {
        pool.start([&](const tools::CancellationToken &cancellation) {
            processing::ProcessingEnvironment pass = environment;
            pass.cancellation = cancellation;
            finished(processing::reportUndecodableNames(settings, pass));
        });
    }
    for (const model::FilePtr &target : targets) {
        pool.start([&, target](const tools::CancellationToken &cancellation) {
            processing::ProcessingEnvironment pass = environment;
            pass.cancellation = cancellation;
            finished(processing::process(*target, pass));
        });
    }
    // The main thread saves the store after each run meanwhile.
    loop.exec();
    pool.waitForDone();
    QCoreApplication::sendPostedEvents();
    if (!session.app().managedObjectContext()->save())
        context.err << "mirevale: could not save the log records\n";

    return worst.load() >= processing::SeverityError ? ExitFailed : ExitOk;
}

const Registration registration{
    {QStringLiteral("build"), QStringLiteral("build DIR [PATH...]"),
     QStringLiteral("run the processors of a project, or of what changing PATH rebuilds"), &run}};

} // namespace

} // namespace mirevale::cli
