// Figures of the Files pane on a project of 100,000 files (bench/model's generator, about
// 52,000 of them file records), drawn offscreen:
// - the first screen: from opening the project window (its settings read) to the first
//   paint of the file list (target: under 500 ms);
// - a keystroke in the search field: the list filtered again and painted (under 50 ms);
// - a profile changed in the stylesheet inspector: the row redrawn at once, then the write
//   through the settings editor (on the pool) and the list refreshed with the settings it
//   hands back (under 150 ms), beside the floor of that write: the settings file read,
//   changed and replaced.

#include "../model/project_generator.h"
#include "latency/bench_common.h"
#include "model/user_defaults.h"

#include "model/settings.h"
#include "shell/allocator.h"
#include "shell/app_delegate.h"
#include "shell/settings_editor.h"
#include "store/project_record.h"
#include "ui/app/desktop_application.h"
#include "ui/app/window_manager.h"
#include "ui/panes/files/file_cell_view.h"
#include "ui/panes/files/files_controller.h"
#include "ui/panes/files/files_style_controller.h"
#include "ui/project/project_window_controller.h"

#include "paint_wait.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace mirevale;

namespace {

void waitForPaint(QWidget *widget)
{
    bench::waitForPaint(widget, bench::Paint::Later);
}

double ms(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Events for a moment, so that a watch batch (at most one a second) lands outside a figure.
void settle()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void type(QLineEdit *field, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &release);
}

} // namespace

int main(int argc, char *argv[])
{
    mirevale::shell::limitAllocatorArenas(); // as the application does
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("MIREVALE_RESOURCES", MIREVALE_SOURCE_DIR "/resources");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    const QString root = QDir(home.filePath(QStringLiteral("big"))).absolutePath();
    QDir().mkpath(root);
    const int files = generateProject(root);
    // The measured application leaves the LiveReload port to a watch the developer runs.
    model::UserDefaults().setValue(QLatin1String(model::UserDefaults::LiveReloadPort), 0);
    ui::DesktopApplication desktop;
    desktop.start();
    shell::ProjectList &list = desktop.appDelegate().projectList();
    store::Project *record = list.addProjectAtUrl(root, nullptr, 0);
    desktop.appDelegate().waitForBackgroundWork();
    if (!record) {
        std::fprintf(stderr, "the project could not be added\n");
        return 1;
    }

    settle();
    const long residentBefore = bench::statusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    ui::ProjectWindowController *window = desktop.windows().windowForRecord(record, true);
    window->resize(1000, 700);
    window->showWindow();
    ui::FilesController *pane = window->filesController();
    waitForPaint(pane->tableView()->viewport());
    const double firstScreen = ms(timer);
    const double windowMb = (bench::statusKb("VmRSS:") - residentBefore) / 1024.0;
    const qsizetype records = pane->settings()->files().size();
    timer.restart();
    model::Settings reread(window->project()->handle());
    const double settingsRead = ms(timer);

    // Every record listed: the subfolders on, at the root.
    // (on already when the root holds no file of its own: a click would turn it off)
    auto *subfolders = pane->findChild<QCheckBox *>(QStringLiteral("btnSubdirs"));
    if (!subfolders->isChecked())
        subfolders->click();
    waitForPaint(pane->tableView()->viewport());
    const qsizetype listed = pane->files().size();
    settle(); // the watch's report of the settings file written when the project was added

    std::vector<double> keystrokes;
    QLineEdit *search = window->searchField();
    search->setFocus();
    const QString typed = QStringLiteral("styles/s1");
    for (int round = 0; round < 3; ++round) {
        for (const QChar c : typed) {
            timer.restart();
            type(search, 0, QString(c));
            waitForPaint(pane->tableView()->viewport());
            keystrokes.push_back(ms(timer));
        }
        for (qsizetype i = 0; i < typed.size(); ++i) {
            timer.restart();
            type(search, Qt::Key_Backspace, QString());
            waitForPaint(pane->tableView()->viewport());
            keystrokes.push_back(ms(timer));
        }
    }

    // A main stylesheet's profile, off and on again.
    const int row = [&] {
        const QList<model::FilePtr> &shown = pane->files();
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (shown.at(i)->path() == QLatin1String("styles/s10/main.less"))
                return int(i);
        }
        return -1;
    }();
    pane->tableView()->setCurrentIndex(pane->listModel()->index(row));
    std::vector<double> shownAt, writtenAt;
    for (int round = 0; round < 6; ++round) {
        auto *inspector = qobject_cast<ui::FilesStyleController *>(pane->fileController());
        if (!inspector) {
            std::fprintf(stderr, "row %d of %lld: no stylesheet inspector (search \"%s\")\n", row,
                         static_cast<long long>(pane->files().size()), qPrintable(search->text()));
            return 1;
        }
        auto *popup = inspector->findChild<QComboBox *>(QStringLiteral("btnProfile"));
        const int choice = round % 2 == 0 ? 0 : 2;
        timer.restart();
        popup->setCurrentIndex(choice);
        Q_EMIT popup->activated(choice);
        waitForPaint(pane->tableView()->viewport());
        shownAt.push_back(ms(timer));
        bool adopted = false;
        const QMetaObject::Connection connection =
            QObject::connect(pane, &ui::FilesController::settingsReplaced, [&] { adopted = true; });
        while (!adopted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // Painted at once: the window's own reading of the rewritten file, which the watch
        // reports about then, is not the pane's (it is the "settings read" figure).
        pane->tableView()->viewport()->repaint();
        writtenAt.push_back(ms(timer));
        QObject::disconnect(connection);
        settle(); // the window's own look at the file it sees rewritten
    }

    // The floor under the written figure: the settings file read, changed and replaced.
    std::vector<double> transactions;
    for (int round = 0; round < 3; ++round) {
        timer.restart();
        shell::SettingsEditor::apply(window->project()->handle(), [](model::Settings &settings) {
            const model::FilePtr file = settings.fileAtPath(QStringLiteral("styles/s10/main.less"));
            return file != nullptr;
        });
        transactions.push_back(ms(timer));
    }

    std::printf("files pane: %d files, %lld records, %lld listed\n", files,
                static_cast<long long>(records), static_cast<long long>(listed));
    std::printf("  first screen          %7.1f ms (target < 500; settings read alone %.1f ms)\n",
                firstScreen, settingsRead);
    std::printf("  the open window adds  %7.1f MB resident (process peak %.1f MB)\n", windowMb,
                bench::statusKb("VmHWM:") / 1024.0);
    std::printf("  keystroke re-filter   %7.1f ms median, %.1f ms max (target < 50)\n",
                median(keystrokes), *std::max_element(keystrokes.begin(), keystrokes.end()));
    std::printf("  profile change shown  %7.1f ms median\n", median(shownAt));
    std::printf("  profile change written and list refreshed %7.1f ms median, %.1f ms max "
                "(target < 150)\n",
                median(writtenAt), *std::max_element(writtenAt.begin(), writtenAt.end()));
    std::printf("  of which the settings file's read-change-replace alone %7.1f ms median\n",
                median(transactions));
    desktop.terminate();
    return 0;
}
