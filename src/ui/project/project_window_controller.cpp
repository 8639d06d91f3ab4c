#include "ui/project/project_window_controller.h"

#include "ui_project_window_controller.h"

#include "model/settings.h"
#include "processing/browser/preview/preview_server.h"
#include "processing/task_pool.h"
#include "shell/app_delegate.h"
#include "threads/main_thread.h"
#include "ui/common/images.h"
#include "ui/common/message_box.h"
#include "ui/common/segmented_control.h"
#include "ui/common/window_keys.h"
#include "ui/panes/files/files_controller.h"
#include "ui/panes/logs/logs_controller.h"
#include "ui/panes/settings/settings_controller.h"
#include "ui/project/pane_placeholder.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSizePolicy>
#include <QStatusBar>
#include <QWidgetAction>

namespace mirevale::ui {

ProjectWindowController::ProjectWindowController(shell::AppDelegate &app, store::Project *record,
                                                 QWidget *parent)
    : QMainWindow(parent)
    , m_app(app)
    , m_record(record)
    , m_project(app.projectList().modelProject(record))
    , m_settings(std::make_shared<model::Settings>(m_project->handle()))
    , m_ui(std::make_unique<Ui::ProjectWindowController>())
    , m_build(&app.projectBuild(m_project))
{
    m_ui->setupUi(this);
    addCloseKeys(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(Images::applicationIcon());

    m_segMenu = new SegmentedControl(
        {QStringLiteral("Files"), QStringLiteral("Logs"), QStringLiteral("Settings")}, this);
    m_segMenu->setObjectName(QStringLiteral("segMenu"));
    m_segMenu->setAccessibleName(QStringLiteral("Pane"));
    connect(m_segMenu, &SegmentedControl::segmentClicked, this,
            &ProjectWindowController::menuChanged);
    auto *spacer = new QWidget(this);
    spacer->setObjectName(QStringLiteral("flexibleSpace"));
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QAction *segItem = m_ui->toolbar->addWidget(m_segMenu);
    segItem->setObjectName(QStringLiteral("pane"));
    m_ui->build->setIcon(Images::icon(QStringLiteral("build"), QStringLiteral("system-run")));
    m_ui->toolbar->addAction(m_ui->build);
    connect(m_ui->build, &QAction::triggered, this, &ProjectWindowController::build);
    m_ui->preview->setIcon(Images::icon(QStringLiteral("preview"), QStringLiteral("web-browser")));
    m_ui->toolbar->addAction(m_ui->preview);
    connect(m_ui->preview, &QAction::triggered, this, &ProjectWindowController::preview);
    m_previewAddress = new QLineEdit(this);
    m_previewAddress->setObjectName(QStringLiteral("previewAddress"));
    m_previewAddress->setReadOnly(true);
    m_previewAddress->setAccessibleName(QStringLiteral("Preview address"));
    m_previewAddress->setMaximumWidth(220);
    m_previewAddressItem = m_ui->toolbar->addWidget(m_previewAddress);
    m_previewAddressItem->setObjectName(QStringLiteral("previewAddressItem"));
    m_previewAddressItem->setVisible(false);
    QAction *spaceItem = m_ui->toolbar->addWidget(spacer);
    spaceItem->setObjectName(QStringLiteral("space"));
    m_fixedItems = int(m_ui->toolbar->actions().size());

    m_searchField = new QLineEdit(this);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(QStringLiteral("Search"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setAccessibleName(QStringLiteral("Search files"));
    m_searchField->setMaximumWidth(220);
    m_searchField->setText(m_project->searchFilter());
    connect(m_searchField, &QLineEdit::textEdited, this,
            &ProjectWindowController::controlTextDidChange);
    auto *find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        m_searchField->setFocus(Qt::ShortcutFocusReason);
        m_searchField->selectAll();
    });
    m_searchItem = new QWidgetAction(this);
    m_searchItem->setObjectName(QStringLiteral("search"));
    m_searchItem->setDefaultWidget(m_searchField);
    m_searchItem->setText(QStringLiteral("Search"));

    m_ui->clear->setIcon(Images::icon(QStringLiteral("clear"), QStringLiteral("edit-clear")));
    connect(m_ui->clear, &QAction::triggered, this, &ProjectWindowController::clearLogs);

    m_buildStatus = new QLabel(this);
    m_buildStatus->setObjectName(QStringLiteral("buildStatus"));
    m_buildStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_buildProgress = new QProgressBar(this);
    m_buildProgress->setObjectName(QStringLiteral("buildProgress"));
    m_buildProgress->setAccessibleName(QStringLiteral("Build progress"));
    m_buildProgress->setMaximumWidth(160);
    m_buildCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_buildCancel->setObjectName(QStringLiteral("buildCancel"));
    m_buildCancel->setAccessibleName(QStringLiteral("Cancel the build"));
    connect(m_buildCancel, &QPushButton::clicked, m_build, &shell::ProjectBuild::cancel);
    statusBar()->addWidget(m_buildStatus, 1);
    statusBar()->addPermanentWidget(m_buildProgress);
    statusBar()->addPermanentWidget(m_buildCancel);
    statusBar()->setSizeGripEnabled(false);
    connect(m_build, &shell::ProjectBuild::progressed, this, &ProjectWindowController::showBuild);
    connect(m_build, &shell::ProjectBuild::finished, this, &ProjectWindowController::buildFinished);
    showBuild();

    // windowDidLoad
    setWindowFilePath(m_project->path());
    updateTitle();
    showFiles();
}

ProjectWindowController::~ProjectWindowController()
{
    // The search field belongs to its item; the toolbar must not keep it.
    m_ui->toolbar->removeAction(m_searchItem);
}

QToolBar *ProjectWindowController::toolbar() const
{
    return m_ui->toolbar;
}

void ProjectWindowController::forgetProject()
{
    // From here on updateTitle() returns early, so the window keeps its last title.
    m_record = nullptr;
    if (m_filesController)
        m_filesController->forgetProject();
    if (m_logsController)
        m_logsController->forgetProject();
}

void ProjectWindowController::updateTitle()
{
    if (!m_record)
        return;
    // Project "Shop" in group "Web" gives "Shop (Web)"; without a group the brackets stay empty.
    const store::Group *group = m_app.projectList().groupOfProject(m_record);
    const QString title =
        QStringLiteral("%1 (%2)").arg(m_record->name(), group ? group->name() : QString());
    setWindowTitle(title);
    setAccessibleName(title);
}

void ProjectWindowController::menuChanged(int segment)
{
    if (segment == LogsSegment)
        showLogs();
    else if (segment == SettingsSegment)
        showSettings();
    else
        showFiles();
}

// Callers select the segment first, since updateToolbar() reads it back from m_segMenu to choose
// the pane's item.
void ProjectWindowController::putPane(QWidget *pane)
{
    if (m_ui->contentView->currentWidget() == pane)
        return;
    if (m_ui->contentView->indexOf(pane) < 0)
        m_ui->contentView->addWidget(pane);
    m_ui->contentView->setCurrentWidget(pane);
    updateToolbar();
}

void ProjectWindowController::showFiles()
{
    m_segMenu->setSelectedSegment(FilesSegment);
    if (!m_filesController) {
        m_filesController = new FilesController(m_app, m_record, this);
        m_filesController->setObjectName(QStringLiteral("filesPane"));
        // The pane's edits come back as the freshest settings, which the window then holds.
        connect(m_filesController, &FilesController::settingsReplaced, this,
                [this](const model::SettingsPtr &settings) {
                    // Bypasses replaceSettings(), so the Files pane is not handed its own result
                    // again; the Settings pane gets the new pointer at its next showSettings().
                    m_settings = settings;
                    ++m_settingsGeneration;
                });
    }
    putPane(m_filesController);
    // Runs even when putPane() returned early, which is how a change of the search text reaches a
    // Files pane already in front.
    m_filesController->updateWithSettings(m_settings);
}

void ProjectWindowController::showLogs()
{
    m_segMenu->setSelectedSegment(LogsSegment);
    if (!m_logsController) {
        m_logsController = new LogsController(m_record, this);
        m_logsController->setObjectName(QStringLiteral("logsPane"));
    }
    putPane(m_logsController);
    m_logsController->update();
}

void ProjectWindowController::showSettings()
{
    m_segMenu->setSelectedSegment(SettingsSegment);
    if (!m_settingsController) {
        m_settingsController = new SettingsController(
            m_app.settingsEditor(m_project), m_app.managedObjectContext(), m_project->uuid(), this);
        m_settingsController->setObjectName(QStringLiteral("settingsPane"));
        connect(m_settingsController, &SettingsController::settingsReplaced, this,
                &ProjectWindowController::replaceSettings);
    }
    putPane(m_settingsController);
    m_settingsController->updateWithSettings(m_settings);
}

void ProjectWindowController::updateToolbar()
{
    const QList<QAction *> items = m_ui->toolbar->actions();
    for (qsizetype i = m_fixedItems; i < items.size(); ++i)
        m_ui->toolbar->removeAction(items.at(i));
    const int segment = m_segMenu->selectedSegment();
    if (segment == FilesSegment)
        m_ui->toolbar->addAction(m_searchItem);
    else if (segment == LogsSegment)
        m_ui->toolbar->addAction(m_ui->clear);
}

namespace {

std::function<void(const QUrl &)> &openUrlHook()
{
    static std::function<void(const QUrl &)> hook;
    return hook;
}

} // namespace

void ProjectWindowController::setOpenUrlHook(std::function<void(const QUrl &)> hook)
{
    openUrlHook() = std::move(hook);
}

void ProjectWindowController::preview()
{
    if (!m_record)
        return;
    QString notice;
    QString error;
    const processing::PreviewServer *server = m_app.previews().start(m_record, {}, &notice, &error);
    if (!server) {
        MessageBox::ask(this, QMessageBox::Warning,
                        QStringLiteral("The preview of \"%1\" cannot start.").arg(m_record->name()),
                        error, {QStringLiteral("OK")});
        return;
    }
    const QUrl url = server->url();
    m_previewAddress->setText(url.toString());
    m_previewAddress->setToolTip(notice.isEmpty() ? QStringLiteral("The project's preview address")
                                                  : notice);
    m_previewAddressItem->setVisible(true);
    if (openUrlHook())
        openUrlHook()(url);
    else
        QDesktopServices::openUrl(url);
}

void ProjectWindowController::build()
{
    if (!m_record || m_build->isRunning())
        return;
    m_build->setProject(m_project->handle());
    m_build->start();
}

bool ProjectWindowController::isBuilding() const
{
    return m_build->isRunning();
}

void ProjectWindowController::showBuild()
{
    const bool running = m_build->isRunning();
    m_ui->build->setEnabled(!running && m_record);
    m_buildProgress->setVisible(running);
    m_buildCancel->setVisible(running);
    m_buildCancel->setEnabled(!m_build->wasCancelled());
    statusBar()->setVisible(running || !m_build->summary().isEmpty());
    QString text;
    if (running && m_build->total() == 0) {
        m_buildProgress->setRange(0, 0);
        text = QStringLiteral("Building: reading the project's files…");
    } else if (running) {
        m_buildProgress->setRange(0, m_build->total());
        m_buildProgress->setValue(m_build->done());
        text = QStringLiteral("Building %1 of %2 files").arg(m_build->done()).arg(m_build->total());
        if (!m_build->currentPath().isEmpty())
            text += QStringLiteral(": ") + m_build->currentPath();
    } else {
        text = m_build->summary();
    }
    m_buildStatus->setText(text);
    m_buildStatus->setAccessibleName(text);
    if (running != m_showsRunningBuild) {
        m_showsRunningBuild = running;
        Q_EMIT buildChanged();
    }
}

void ProjectWindowController::buildFinished()
{
    showBuild();
    refreshLogsIfShown();
}

void ProjectWindowController::clearLogs()
{
    if (m_logsController)
        m_logsController->clearLogs();
}

void ProjectWindowController::controlTextDidChange(const QString &text)
{
    m_project->setSearchFilter(text);
    showFiles();
}

void ProjectWindowController::didRefreshSettings()
{
    if (m_reading) {
        m_readPending = true;
        return;
    }
    startReload();
}

void ProjectWindowController::startReload()
{
    m_reading = true;
    m_readPending = false;
    m_readGeneration = m_settingsGeneration;
    const quint64 serial = ++m_readsStarted;
    QPointer<ProjectWindowController> guard(this);
    m_app.taskPool().start([handle = m_project->handle(), guard,
                            serial](const tools::CancellationToken &cancellation) {
        // Quitting: the result would be dropped anyway, but the window must hear the read
        // ended.
        // After this installation's own writes, which the watch reports too, there is nothing
        // to take: that is found without reading tens of thousands of records.
        model::SettingsPtr fresh;
        if (!cancellation.isCancelled() && model::Settings::fileIsExternal(handle).value_or(true))
            fresh = model::Settings::create(handle);
        threads::postToMain(guard,
                            [serial, fresh = std::move(fresh)](ProjectWindowController *window) {
                                window->reloadFinished(serial, fresh);
                            });
    });
}

void ProjectWindowController::reloadFinished(quint64 serial, const model::SettingsPtr &fresh)
{
    // Only the latest read may clear m_reading or deliver settings.
    if (serial != m_readsStarted)
        return;
    m_reading = false;
    // A write came after this read began: only the next read sees the file as it is now.
    if (m_readPending) {
        // Drops the result just read and takes a new serial and generation; settingsReloaded()
        // waits until a read ends with nothing pending.
        startReload();
        return;
    }
    // Edits made in this installation's windows are already in the settings held here; and
    // settings replaced while the file was read are newer than what was read.
    if (fresh && fresh->isExternal() && m_readGeneration == m_settingsGeneration) {
        qInfo().noquote() << "Settings Refreshed";
        replaceSettings(fresh);
    }
    Q_EMIT settingsReloaded();
}

void ProjectWindowController::replaceSettings(const model::SettingsPtr &settings)
{
    m_settings = settings;
    ++m_settingsGeneration;
    // A pane not made yet misses nothing: its first show passes it m_settings.
    if (m_filesController)
        m_filesController->updateWithSettings(m_settings);
    if (m_settingsController)
        m_settingsController->updateWithSettings(m_settings);
}

void ProjectWindowController::showWindow()
{
    // show() alone would leave a minimised window minimised.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void ProjectWindowController::refreshLogsIfShown()
{
    if (selectedSegment() == 1)
        showLogs();
}

int ProjectWindowController::selectedSegment() const
{
    return m_segMenu->selectedSegment();
}

} // namespace mirevale::ui
