// Figures of the windows, drawn offscreen:
// - the main window with 200 projects in 20 groups: from reading the store to its first
//   paint (target: under 300 ms);
// - the Logs pane with 5,000 records of mixed lengths, in a store that also holds other
//   projects' records (200,000 by default; `bench_ui 1000000` for the large store): the
//   first screen (target: under 200 ms) and the re-measure after a resize (under 100 ms).
//   `bench_ui OTHERS RECORDS` shows RECORDS records in the pane (`bench_ui 0 1000000`), with
//   the scroll to the last record and the memory the pane holds.

#include "model/user_defaults.h"
#include "shell/app_delegate.h"
#include "store/group.h"
#include "store/log.h"
#include "store/managed_object_context.h"
#include "store/persistent_store_coordinator.h"
#include "store/project_record.h"
#include "ui/app/desktop_application.h"
#include "ui/app/main_window.h"
#include "ui/panes/logs/log_table_view.h"
#include "ui/panes/logs/logs_controller.h"
#include "ui/projects/project_list_model.h"
#include "ui/projects/project_outline_view.h"

#include "paint_wait.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPaintEvent>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace mirevale;

namespace {

constexpr int Groups = 20;
constexpr int ProjectsPerGroup = 10;
// Not a constant because a second argument replaces it. The seeding, the key count check in each
// round and the exit code all read it, so it has to be set before logsPaneFigures() runs.
int PaneRecords = 5000;

// Notes the first paint of a widget.
void waitForPaint(QWidget *widget)
{
    // Paint::Now repaints synchronously, so a figure holds the paint itself and no wait for a
    // queued paint event.
    bench::waitForPaint(widget, bench::Paint::Now);
}

// Sorts its own copy, so callers keep their order of rounds and memories.front() is still the
// first round afterwards. The list must not be empty. Five rounds give index 2, the third
// smallest; an even count would give the upper of the two middle values.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

QString message(QRandomGenerator &random)
{
    static const QString words[] = {QStringLiteral("variable"),
                                    QStringLiteral("@accent"),
                                    QStringLiteral("is"),
                                    QStringLiteral("undefined"),
                                    QStringLiteral("in"),
                                    QStringLiteral("less/site.less"),
                                    QStringLiteral("on"),
                                    QStringLiteral("line"),
                                    QStringLiteral("12,"),
                                    QStringLiteral("Missing"),
                                    QStringLiteral("semicolon."),
                                    QStringLiteral("color:"),
                                    QStringLiteral("expected"),
                                    QStringLiteral("'}'"),
                                    QStringLiteral("(line 3, char 9)")};
    QString text;
    // Between 1 and 16 lines: the product runs from 0 to 5 * 3 = 15. It is 0 whenever either
    // factor is 0, which is 9 of the 24 pairs, so short messages are common and long ones rare.
    // Each line then gets 2 to 41 words.
    const int lines = 1 + int(random.bounded(6)) * int(random.bounded(4));
    for (int line = 0; line < lines; ++line) {
        const int count = 2 + int(random.bounded(40));
        for (int w = 0; w < count; ++w) {
            text += words[random.bounded(int(std::size(words)))];
            text += QLatin1Char(' ');
        }
        text += QLatin1Char('\n');
    }
    return text;
}

// Returns milliseconds, or -1 when the seeding cannot be saved or the list shows another number of
// groups; main() turns a negative figure into a failing exit code.
double mainWindowFigure(const QString &home)
{
    // The projects' folders exist, as they would, so that their watches start for real.
    {
        // The inner scope destroys this delegate before the timer starts, so the measured
        // application opens a store that is already written and closed.
        shell::AppDelegate seed;
        seed.applicationWillFinishLaunching();
        store::ManagedObjectContext &context = *seed.managedObjectContext();
        for (int g = 0; g < Groups; ++g) {
            auto *group = context.insertNewObject<store::Group>();
            group->setName(QStringLiteral("Group %1").arg(g));
            group->setOpen(true);
            group->setOrder(g);
            for (int p = 0; p < ProjectsPerGroup; ++p) {
                const QString folder = QStringLiteral("%1/projects/g%2p%3").arg(home).arg(g).arg(p);
                QDir().mkpath(folder + QStringLiteral("/css"));
                // Opening for writing creates an empty file, and the temporary QFile closes it at
                // the end of the statement.
                QFile(folder + QStringLiteral("/css/site.less")).open(QIODevice::WriteOnly);
                auto *project = context.insertNewObject<store::Project>();
                project->setName(QStringLiteral("project %1-%2").arg(g).arg(p));
                project->setBookmark(folder.toUtf8());
                project->setOrder(p);
                project->setGroup(group);
            }
        }
        if (!context.save())
            return -1;
    }
    QElapsedTimer timer;
    // Started ahead of the constructor, so that constructing and starting the application both
    // count towards the first paint.
    timer.start();
    ui::DesktopApplication desktop;
    desktop.start();
    // An item view paints its rows on the viewport, so that is the widget whose paint event ends
    // the wait.
    waitForPaint(desktop.mainWindow()->outlineView()->viewport());
    const double elapsed = timer.nsecsElapsed() / 1e6;
    // Counts top-level rows, where the groups stand: 20 are expected here, not the 200 projects
    // below them. The time is already taken, so the check adds nothing to it.
    if (desktop.mainWindow()->listModel()->rowCount() != Groups)
        return -1;
    desktop.appDelegate().waitForBackgroundWork();
    desktop.terminate();
    return elapsed;
}

// Takes the number from a line such as "VmRSS:  204800 kB": the six characters of the label are
// dropped, the first word is kept, and 204800 / 1024 gives 200 MB. Returns -1 when the file or the
// line cannot be read.
double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// Times are in milliseconds. The figures are medians over the rounds, except firstPaneMemory,
// clear and rows. A failed run returns the defaults, and its zero rows then fail the comparison
// with PaneRecords in main().
struct PaneFigures {
    double firstScreen = 0;
    double scroll = 0;          // to the last row and painted
    double paneMemory = 0;      // resident memory the open pane adds, MB
    double firstPaneMemory = 0; // the same, the first time (later ones reuse freed memory)
    double resize = 0;
    double fetch = 0; // the store's part of the first screen, measured alone
    double clear = 0; // Clear: every record deleted and the store saved
    int rows = 0;
};

PaneFigures logsPaneFigures(int otherRecords)
{
    shell::AppDelegate app;
    app.applicationWillFinishLaunching();
    store::ManagedObjectContext &context = *app.managedObjectContext();
    // A fixed seed gives the same severities and message lengths on each run, so that figures of
    // different runs can be compared.
    QRandomGenerator random(42);
    QList<store::Project *> projects;
    for (int p = 0; p < 200; ++p) {
        auto *project = context.insertNewObject<store::Project>();
        project->setName(QStringLiteral("p%1").arg(p));
        project->setBookmark(QByteArrayLiteral("/nowhere/p") + QByteArray::number(p));
        projects.append(project);
    }
    const QDateTime start = QDateTime::currentDateTimeUtc();
    const auto add = [&](store::Project *project, int i) {
        auto *log = context.insertNewObject<store::Log>();
        log->setProject(project);
        log->setSeverity(int(random.bounded(3)));
        log->setProcessor(QStringLiteral("less"));
        log->setPath(QStringLiteral("less/file%1.less").arg(i));
        log->setMessage(message(random));
        // One second older for each record, so a project's records have distinct dates and record
        // 0 is the newest.
        log->setDate(start.addSecs(-i));
    };
    for (int i = 0; i < PaneRecords; ++i) {
        add(projects.first(), i);
        // Saves after each 20,000 records, first at i = 19999, so that unsaved objects do not pile
        // up in a large run. The default 5,000 records never reach it and wait for the save after
        // both loops.
        if (i % 20000 == 19999 && !context.save())
            return {};
    }
    for (int i = 0; i < otherRecords; ++i) {
        // Spreads the records over projects 1 to 199: i = 198 gives 199 and i = 199 starts again
        // at 1. Index 0 is skipped because the pane's project must hold exactly PaneRecords
        // records.
        add(projects.at(1 + i % 199), i);
        if (i % 20000 == 19999 && !context.save())
            return {};
    }
    if (!context.save())
        return {};
    store::Project *shown = projects.first();

    std::vector<double> firsts;
    std::vector<double> resizes;
    std::vector<double> fetches;
    std::vector<double> scrolls;
    std::vector<double> memories;
    PaneFigures figures;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        // What the pane reads up front: the keys, newest first.
        if (store::Log::keysForProject(context, shown).size() != PaneRecords)
            return {};
        fetches.push_back(timer.nsecsElapsed() / 1e6);

        // Read before the timer restarts, so that reading /proc is not part of the first screen.
        const double before = residentMb();
        timer.restart();
        // Local to the round: the pane is destroyed before the next round takes its memory
        // baseline.
        ui::LogsController pane(shown);
        pane.resize(800, 600);
        pane.show();
        pane.update();
        waitForPaint(pane.tableView()->viewport());
        firsts.push_back(timer.nsecsElapsed() / 1e6);
        figures.rows = pane.logCount();
        // Taken before the scroll, so it covers the first screen alone and not what scrolling to
        // the end brings in.
        memories.push_back(residentMb() - before);

        timer.restart();
        pane.tableView()->scrollToBottom();
        waitForPaint(pane.tableView()->viewport());
        scrolls.push_back(timer.nsecsElapsed() / 1e6);

        timer.restart();
        // Narrower at the same height, so the text has to wrap anew. The view still stands at the
        // last record from the scroll before.
        pane.resize(500, 600);
        waitForPaint(pane.tableView()->viewport());
        resizes.push_back(timer.nsecsElapsed() / 1e6);
    }
    figures.firstScreen = median(firsts);
    figures.resize = median(resizes);
    figures.fetch = median(fetches);
    figures.scroll = median(scrolls);
    figures.paneMemory = median(memories);
    {
        // Has to come after the rounds, since it deletes the records whose number each round
        // checks. This pane is not shown and is updated before the timer starts, so neither
        // painting nor loading counts.
        ui::LogsController pane(shown);
        pane.update();
        QElapsedTimer timer;
        timer.start();
        const bool cleared = pane.clearLogs();
        figures.clear = cleared ? timer.nsecsElapsed() / 1e6 : -1;
    }
    figures.firstPaneMemory = memories.front();
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    // The environment is set before the application object exists, because Qt picks its platform
    // plugin in that constructor. The two folders keep the run away from the user's own data and
    // settings.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setOrganizationName(QStringLiteral("ondrik"));
    QCoreApplication::setApplicationName(QStringLiteral("mirevale"));
    QApplication application(argc, argv);
    // The measured application leaves the LiveReload port to a watch the developer runs.
    model::UserDefaults().setValue(QLatin1String(model::UserDefaults::LiveReloadPort), 0);
    // Text that is not a number becomes 0, which leaves the store with the pane's records alone.
    const int otherRecords = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200000;
    if (argc > 2)
        PaneRecords = QString::fromLocal8Bit(argv[2]).toInt();

    const double open = mainWindowFigure(home.path());
    std::printf("main window, %d projects in %d groups, store read to first paint: %.1f ms "
                "(target < 300 ms)\n",
                Groups * ProjectsPerGroup, Groups, open);

    // The groups and projects seeded for the main window go, so the Logs figures start from a new
    // store. The config folder stays.
    QDir(home.filePath(QStringLiteral("data"))).removeRecursively();
    const PaneFigures pane = logsPaneFigures(otherRecords);
    std::printf("logs pane, %d records (store of %d): first screen %.1f ms (target < 200 ms), "
                "resize re-measure %.1f ms (target < 100 ms)\n",
                pane.rows, PaneRecords + otherRecords, pane.firstScreen, pane.resize);
    std::printf("  of which the store's fetch of the records' keys: %.1f ms\n", pane.fetch);
    std::printf("  scrolled to the last record: %.1f ms; the open pane holds %.1f MB\n",
                pane.scroll, pane.paneMemory);
    std::printf("  the pane opened the first time added %.1f MB\n", pane.firstPaneMemory);
    std::printf("  Clear of every record, saved: %.1f ms\n", pane.clear);
    // Tells whether the figures are valid, not whether they are fast: a missed target still exits
    // with 0.
    return open >= 0 && pane.rows == PaneRecords ? 0 : 1;
}
