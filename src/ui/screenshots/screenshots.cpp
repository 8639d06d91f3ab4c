// Draws the windows offscreen with the sample project into a folder of PNG files:
//   QT_QPA_PLATFORM=offscreen mirevale-screenshots build/screenshots
// It works in a data folder of its own and on a copy of the sample, so nothing of the
// user's is read or written.

#include "model/processor_registry.h"
#include "model/project.h"
#include "model/user_defaults.h"
#include "shell/app_delegate.h"
#include "shell/update_download.h"
#include "store/group.h"
#include "store/log.h"
#include "store/project_record.h"
#include "ui/app/desktop_application.h"
#include "ui/app/main_window.h"
#include "ui/app/window_manager.h"
#include "ui/common/desktop_palette.h"
#include "ui/common/images.h"
#include "ui/common/message_box.h"
#include "ui/panes/files/file_cell_view.h"
#include "ui/panes/files/files_controller.h"
#include "ui/panes/files/files_script_controller.h"
#include "ui/panes/logs/logs_controller.h"
#include "ui/panes/settings/settings_controller.h"
#include "ui/panes/settings/settings_flow_controller.h"
#include "ui/preferences/preferences_window_controller.h"
#include "ui/project/project_window_controller.h"
#include "ui/projects/project_outline_view.h"
#include "ui/update/download_window_controller.h"
#include "ui/update/update_window_controller.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <cstdio>

using namespace mirevale;

namespace {

// Copies a folder tree, hidden files included, and stops at the first file that cannot be copied.
// QFile::copy() does not overwrite, so a file already at the target counts as a failure.
bool copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Swaps the leading folder and keeps the rest: with from "/a" and to "/b", "/a/js/main.js"
        // becomes "/b/js/main.js".
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir())
            QDir().mkpath(target);
        else if (!QFile::copy(path, target))
            return false;
    }
    return true;
}

// Keeps the event loop turning for at least the given time, so that layouts, repaints, timers and
// queued signals get their turn before a picture is taken. Each round handles events for up to
// about 10 ms and then sleeps 5 ms, which leaves time to other threads.
void settle(int milliseconds = 50)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// The offscreen pointer never leaves the spot where the first windows opened, and each new
// layout puts a widget under it again (the preferences' first button, tinted): drawn as with
// the pointer elsewhere.
void pointerAway(QWidget *window)
{
    // Clears the flag on the window's descendants only. A later enter event can set it again, so
    // this belongs right before the picture.
    for (QWidget *widget : window->findChildren<QWidget *>())
        widget->setAttribute(Qt::WA_UnderMouse, false);
}

// Lets the window settle, then writes its picture to `name` in the folder. The path goes to
// standard output on success and an error to standard error on failure, so the output lists just
// the pictures that were written.
bool save(QWidget *widget, const QString &folder, const QString &name)
{
    settle();
    const QString path = QDir(folder).filePath(name);
    if (!widget->grab().save(path)) {
        QTextStream(stderr) << "cannot write " << path << '\n';
        return false;
    }
    QTextStream(stdout) << path << '\n';
    return true;
}

// Inserts one log entry for the project into the context; the caller saves the context once all
// are in.
void addLog(store::ManagedObjectContext &context, store::Project *project, int severity,
            const QString &processor, const QString &path, const QString &message, int secondsAgo)
{
    auto *log = context.insertNewObject<store::Log>();
    log->setProject(project);
    log->setSeverity(severity);
    log->setProcessor(processor);
    log->setPath(path);
    log->setMessage(message);
    // Counted back from a fixed moment rather than from the clock, so that the pictures show the
    // same times on each run. With 95 seconds the entry reads 16:40:35.
    log->setDate(QDateTime(QDate(2026, 12, 18), QTime(16, 42, 10)).addSecs(-secondsAgo));
}

// The Files pane with the row of `path` selected, so its inspector shows; saved unless `name`
// is empty.
bool saveFilesPane(ui::ProjectWindowController *window, const QString &path, const QString &out,
                   const QString &name)
{
    ui::FilesController *files = window->filesController();
    const QList<model::FilePtr> &rows = files->files();
    for (qsizetype row = 0; row < rows.size(); ++row) {
        if (rows.at(row)->path() == path)
            files->tableView()->setCurrentIndex(files->listModel()->index(int(row)));
    }
    // Catches both a path that is not among the rows and a selection that brought up no inspector,
    // or one for another file.
    if (!files->fileController() || files->fileController()->file()->path() != path) {
        QTextStream(stderr) << "no inspector for " << path << '\n';
        return false;
    }
    return name.isEmpty() || save(window, out, name);
}

// The desktop as it stands: every shown window of the application over a plain background,
// the active one drawn last (in front) with a dark title bar, each named by its title.
bool saveDesktop(const QString &folder, const QString &name)
{
    // Longer than the default wait, as windows may still be coming forward and the active window
    // is read right after.
    settle(300);
    QWidget *active = QApplication::activeWindow();
    QList<QWidget *> windows;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        // Menus are top-level widgets too but are no part of the desktop shown here. The active
        // window is held back and appended last, which puts it in front.
        if (top->isVisible() && top->isWindow() && !top->inherits("QMenu") && top != active)
            windows.append(top);
    }
    if (active)
        windows.append(active);
    // A fixed canvas: whatever part of a window reaches beyond 1180 by 760 is cut off.
    QImage desktop(1180, 760, QImage::Format_ARGB32);
    desktop.fill(QColor(0x3c, 0x4a, 0x5a));
    QPainter painter(&desktop);
    const int bar = 24;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        QWidget *window = windows.at(i);
        // The windows are laid out as a cascade, not at their real positions: the first at (20,
        // 20), the second at (280, 90), the third at (540, 160).
        const QPoint at(20 + int(i) * 260, 20 + int(i) * 70);
        const bool front = window == active;
        painter.fillRect(QRect(at, QSize(window->width(), bar)),
                         front ? QColor(0x22, 0x22, 0x22) : QColor(0xb8, 0xb8, 0xb8));
        painter.setPen(front ? Qt::white : Qt::black);
        painter.drawText(QRect(at + QPoint(8, 0), QSize(window->width() - 16, bar)),
                         Qt::AlignVCenter | Qt::AlignLeft,
                         window->windowTitle() +
                             (front ? QStringLiteral("  (active)") : QString()));
        // grab() gives the window's content without a frame, so it goes below the 24-pixel bar
        // painted above.
        painter.drawPixmap(at + QPoint(0, bar), window->grab());
    }
    painter.end();
    const QString path = QDir(folder).filePath(name);
    if (!desktop.save(path)) {
        QTextStream(stderr) << "cannot write " << path << '\n';
        return false;
    }
    QTextStream(stdout) << path << '\n';
    return true;
}

// Every file image and both arrows at 16 and 32 pixels, on a light and on a dark row.
bool saveFileImages(const QString &out)
{
    QStringList names;
    for (const model::FileKind &kind : model::fileKinds())
        names.append(kind.icon);
    names += {QStringLiteral("arrow-active"), QStringLiteral("arrow-inactive")};
    const int cell = 44;
    // A column of 44 pixels for each image and two bands of 72 (16 + 32 and 24 of spacing), with 8
    // pixels over in both directions.
    QImage sheet(cell * int(names.size()) + 8, 2 * (16 + 32 + 24) + 8, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    const QColor backgrounds[] = {QColor(0xf6, 0xf6, 0xf6), QColor(0x2b, 0x2b, 0x2b)};
    for (int band = 0; band < 2; ++band) {
        const int top = 4 + band * (16 + 32 + 24);
        // The bands fill from 0 to 72 and from 72 to 144; `top` lies 4 pixels inside each.
        painter.fillRect(0, top - 4, sheet.width(), 16 + 32 + 24, backgrounds[band]);
        for (qsizetype i = 0; i < names.size(); ++i) {
            QSvgRenderer image(QDir(ui::Images::folder()).filePath(names.at(i) + ".svg"));
            // One image that is missing or cannot be read fails the whole sheet, which is then not
            // written.
            if (!image.isValid())
                return false;
            const int left = 4 + int(i) * cell;
            // Both sizes are centred in the column: 14 + 16 / 2 and 6 + 32 / 2 are both 22.
            image.render(&painter, QRectF(left + 14, top + 4, 16, 16));
            image.render(&painter, QRectF(left + 6, top + 28, 32, 32));
        }
    }
    painter.end();
    const QString path = QDir(out).filePath(QStringLiteral("file-images.png"));
    QTextStream(stdout) << path << '\n';
    return sheet.save(path);
}
} // namespace

int main(int argc, char *argv[])
{
    // Declared first, so it is destroyed last: the folder is deleted only after the application
    // objects below, which work in it, are gone.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    // Set before any application object exists, so that every later lookup of the data and config
    // folders leads into the temporary folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    QCoreApplication::setOrganizationName(QStringLiteral("ondrik"));
    QCoreApplication::setApplicationName(QStringLiteral("mirevale"));
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Mirevale"));
    // Read after QApplication is built, which has by then taken out the options meant for Qt
    // itself.
    const QStringList args = QCoreApplication::arguments();
    // Options such as --dark may come anywhere; the folders are the other arguments.
    QStringList folders;
    for (const QString &arg : args.mid(1)) {
        if (!arg.startsWith(QLatin1String("--")))
            folders.append(arg);
    }
    // The first folder argument is the output, the second the sample to copy; each has a default.
    const QString out = QDir(folders.value(0, QStringLiteral("build/screenshots"))).absolutePath();
    const QString sample =
        folders.value(1, QStringLiteral(MIREVALE_SOURCE_DIR) + QStringLiteral("/sample"));
    QDir().mkpath(out);
    // --dark: the same windows in a dark palette, as a dark desktop theme gives them.
    const bool dark = args.contains(QStringLiteral("--dark"));
    const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral(".png");
    if (dark) {
        // Fusion paints its controls from the palette, so the dark colours reach them.
        QApplication::setStyle(QStringLiteral("Fusion"));
        QApplication::setPalette(ui::DesktopPalette::dark());
    }

    // Three copies of one sample, each in a folder of its own, so that the list can show three
    // different projects.
    const QString site = home.filePath(QStringLiteral("projects/sample"));
    const QString blog = home.filePath(QStringLiteral("projects/blog"));
    const QString docs = home.filePath(QStringLiteral("projects/docs"));
    if (!copyFolder(sample, site) || !copyFolder(sample, blog) || !copyFolder(sample, docs)) {
        QTextStream(stderr) << "cannot copy " << sample << '\n';
        return 1;
    }

    ui::DesktopApplication desktop;
    desktop.start();
    ui::MainWindow *window = desktop.mainWindow();
    window->resize(420, 380);
    // Must come before anything is added, as it shows the list empty. From here on `ok` gathers
    // the results.
    bool ok = save(window, out, QStringLiteral("empty-list") + suffix);

    shell::ProjectList &list = desktop.appDelegate().projectList();
    store::Group *work = list.addGroup(QStringLiteral("Work"));
    // Closes an in-place name editor if one is open, so that it neither shows in the picture nor
    // stays open across the next changes to the list.
    window->outlineView()->commitPendingEdit();
    store::Project *project = list.addProjectAtUrl(site, work, 0);
    list.addProjectAtUrl(docs, work, 1);
    store::Group *personal = list.addGroup(QStringLiteral("Personal"));
    window->outlineView()->commitPendingEdit();
    store::Project *blogProject = list.addProjectAtUrl(blog, personal, 0);
    // Work started by adding the projects should be over before the list is changed further and
    // drawn.
    desktop.appDelegate().waitForBackgroundWork();
    list.setProjectEnabled(blogProject, false);
    window->selectItem(project);
    // save() stands before `&& ok`, so it runs even after an earlier failure: one bad picture does
    // not keep the rest from being made, but still makes the exit code 1.
    ok = save(window, out, QStringLiteral("main-window") + suffix) && ok;

    store::ManagedObjectContext &context = *desktop.appDelegate().managedObjectContext();
    // Together the entries cover the three severities: 0 for a successful compile, 1 for a remark
    // from jshint and 2 for a failed compile. Two of the messages have several lines, to show how
    // those are laid out.
    addLog(context, project, 0, QStringLiteral("sass"), QStringLiteral("scss/app.scss"),
           QStringLiteral("File compiled successfully."), 0);
    addLog(context, project, 1, QStringLiteral("jshint"), QStringLiteral("js/main.js"),
           QStringLiteral("Missing semicolon. (line 12, char 31)\n"
                          "    var greeting = greet(name)"),
           40);
    addLog(context, project, 2, QStringLiteral("less"), QStringLiteral("less/site.less"),
           QStringLiteral("variable @accent is undefined in less/site.less on line 9, column "
                          "12:\n8 .button {\n9   color: @accent;\n10 }"),
           95);
    addLog(context, project, 0, QStringLiteral("jinja"),
           QStringLiteral("templates/about.html.jinja"),
           QStringLiteral("File compiled successfully."), 300);
    context.save();

    ui::ProjectWindowController *projectWindow = desktop.windows().windowForRecord(project, true);
    projectWindow->resize(720, 460);
    projectWindow->showWindow();
    projectWindow->showLogs();
    ok = save(projectWindow, out, QStringLiteral("project-logs") + suffix) && ok;
    projectWindow->showFiles();
    // The Files pane as it first opens: the root folder holds no file, so with its subfolders.
    ui::FilesController *files = projectWindow->filesController();
    settle();
    ok = save(projectWindow, out, QStringLiteral("project-files") + suffix) && ok;

    // Once with each inspector.
    projectWindow->resize(980, 640);
    ok = saveFilesPane(projectWindow, QStringLiteral("scss/app.scss"), out,
                       QStringLiteral("files-style-inspector") + suffix) &&
         ok;
    // The script inspector of a script that imports another, the import dropped as a row
    // dragged from the list would be.
    ok = saveFilesPane(projectWindow, QStringLiteral("js/main.js"), out, {}) && ok;
    // With another kind of inspector the cast gives null and the drop is left out. The path points
    // into the project's copy, not into the sample.
    if (auto *script = qobject_cast<ui::FilesScriptController *>(files->fileController()))
        script->acceptDrop({site + QStringLiteral("/js/util.js")}, -1);
    desktop.appDelegate().waitForBackgroundWork();
    ok = save(projectWindow, out, QStringLiteral("files-script-inspector") + suffix) && ok;
    // The sheet paints its own light and dark backgrounds and does not depend on the palette, so
    // the light run alone makes it.
    if (!dark)
        ok = saveFileImages(out) && ok;

    // The Settings pane: the general page, the flows and option pages.
    projectWindow->resize(760, 540);
    projectWindow->showSettings();
    ui::SettingsController *settingsPane = projectWindow->settingsController();
    const struct {
        int row;
        const char *file;
    } settingsPages[] = {
        {ui::SettingsController::GeneralRow, "settings-general"},
        {ui::SettingsController::DefaultsRow, "settings-flows"},
        {ui::SettingsController::SassRow, "settings-sass"},
        {ui::SettingsController::JshintRow, "settings-jshint"},
        {ui::SettingsController::PostcssRow, "settings-postcss"},
        {ui::SettingsController::UglifyRow, "settings-uglify"},
    };
    for (const auto &page : settingsPages) {
        settingsPane->tableView()->setCurrentRow(page.row);
        // The controller is asked for after the row is set, since it belongs to the page now
        // shown. Only the flow page matches the cast.
        if (auto *flows = qobject_cast<ui::SettingsFlowController *>(settingsPane->controller())) {
            flows->btnType()->setCurrentIndex(5);
            // Called directly after the index is set, so that the page shows the flow of the
            // chosen file type.
            flows->fileTypeChanged();
        }
        ok = save(projectWindow, out, QString::fromLatin1(page.file) + suffix) && ok;
    }

    // A failing run while the main window is in front: the project window comes forward on
    // its Logs pane and stays in front.
    projectWindow->showFiles();
    projectWindow->hide();
    window->show();
    // saveDesktop() asks for the active window, so the main window has to be the active one before
    // the run starts.
    QApplication::setActiveWindow(window);
    settle(200);
    // Makes a failing run bring up the logs. The setting lands in the temporary config folder.
    model::UserDefaults().setValue(QLatin1String(model::UserDefaults::ShowLogs), true);
    {
        // The inner block closes the file, and so writes it out, before the run reads it.
        QFile broken(site + QStringLiteral("/less/broken.less"));
        broken.open(QIODevice::WriteOnly);
        broken.write(".button {\n  color: @undefined;\n}\n");
    }
    model::Project *running = list.modelProject(project);
    // Reports the change to the delegate by hand, so that the run does not depend on a file
    // watcher noticing it.
    running->delegate()->modifiedPathInProject(QStringLiteral("less/broken.less"), running);
    // Waits until the project window is visible on segment 1, its Logs pane. At 20 ms a round, 300
    // rounds give it at least 6 seconds; after that the picture is taken as things stand.
    for (int waited = 0;
         waited < 300 && !(projectWindow->isVisible() && projectWindow->selectedSegment() == 1);
         ++waited) {
        desktop.appDelegate().waitForBackgroundWork();
        settle(20);
    }
    ok = saveDesktop(out, QStringLiteral("after-failing-run") + suffix) && ok;
    // The later pictures are made without the broken file in the project.
    QFile::remove(site + QStringLiteral("/less/broken.less"));

    QMessageBox *alert = ui::MessageBox::build(window, QMessageBox::Question,
                                               QString::fromUtf8(ui::MainWindow::DeleteMessage)
                                                   .arg(QStringLiteral("project"), project->name()),
                                               QString::fromUtf8(ui::MainWindow::DeleteInformation),
                                               {QStringLiteral("OK"), QStringLiteral("Cancel")});
    // Set before show(), since a change of modality does not take effect on a visible window.
    // Non-modal, the alert leaves the rest of the program free to go on.
    alert->setWindowModality(Qt::NonModal);
    alert->show();
    ok = save(alert, out, QStringLiteral("delete-alert") + suffix) && ok;
    alert->hide();
    delete alert;

    ui::PreferencesWindowController *preferences = desktop.showPreferences();
    // save() waits again by itself, but the pointer's flags can only be cleared once the new
    // layout has settled.
    settle(200);
    pointerAway(preferences);
    ok = save(preferences, out, QStringLiteral("preferences-general") + suffix) && ok;
    preferences->showBrowser();
    settle(1200); // the ports' answers
    pointerAway(preferences);
    ok = save(preferences, out, QStringLiteral("preferences-browsers") + suffix) && ok;
    preferences->showPreview();
    settle(200);
    pointerAway(preferences);
    ok = save(preferences, out, QStringLiteral("preferences-preview") + suffix) && ok;
    preferences->close();

    // A made-up feed entry, filled in by hand, so that the offer needs no request to a server.
    shell::UpdateFeed feed;
    feed.build = 2;
    feed.version = QStringLiteral("0.2.0");
    auto *offer = new ui::UpdateWindowController(feed);
    // The text is handed over as HTML instead of being fetched.
    offer->showChangelog(QStringLiteral(
        "<h2>Mirevale 0.2.0</h2><ul><li>Warm compilers: a Sass save shows in the browser in "
        "tens of milliseconds.</li><li>LiveReload for every browser and device.</li>"
        "<li>Preferences for the browser refresh.</li></ul>"));
    offer->show();
    settle();
    ok = save(offer, out, QStringLiteral("update-window") + suffix) && ok;
    offer->close();

    // A server that never answers keeps the download waiting while it is drawn.
    QTcpServer silent;
    // No port is given, so the system picks a free one, and serverPort() below tells which.
    // Listening on the local host alone keeps it out of the network's reach.
    silent.listen(QHostAddress::LocalHost);
    auto *download = new ui::DownloadWindowController(
        QUrl(QStringLiteral("http://127.0.0.1:%1/mirevale-0.2.0.tar.gz").arg(silent.serverPort())),
        home.filePath(QStringLiteral("downloads")));
    download->show();
    // Progress is set by hand, as no data ever arrives: 1,250,000 of 5,000,000 bytes, a quarter of
    // the whole.
    download->showProgress(shell::UpdateDownload::progressText(1250000, 5000000),
                           shell::UpdateDownload::percent(1250000, 5000000));
    settle();
    ok = save(download, out, QStringLiteral("download-window") + suffix) && ok;
    // Ends the waiting download while the server and the temporary folder still exist.
    download->cancel();

    // The application icon at the sizes desktops look for.
    QSvgRenderer icon(QDir(ui::Images::folder()).filePath(QStringLiteral("mirevale.svg")));
    // Made only on request, in addition to the pictures above.
    if (args.contains(QStringLiteral("--icons"))) {
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
            // A new QImage holds undefined pixels, so it must be cleared before the icon is drawn
            // on it; transparent keeps the icon's surroundings see-through.
            image.fill(Qt::transparent);
            QPainter painter(&image);
            icon.render(&painter);
            // The painter has to let go of the image before it is saved.
            painter.end();
            const QString path = QDir(out).filePath(QStringLiteral("mirevale-%1.png").arg(size));
            ok = image.save(path) && ok;
        }
    }
    // Shuts the application down while its objects and the temporary folder are still there.
    desktop.terminate();
    // 0 only if every result gathered in `ok` was good, so a script can rely on the exit code.
    return ok ? 0 : 1;
}
