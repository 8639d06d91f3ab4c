/*
 * Shows the project list and owns the menu actions, which the tray menu and the menu bars filled
 * by populateMenuBar share. Edits to the list go through ListEdits, which keeps them on an undo
 * stack; a model reset then leads to refreshList, which restores the open groups, the empty text
 * and the actions. Changes of selection, focus or undo stack, and menus about to open, end in
 * validateActions, which works out the state of the actions afresh instead of tracking it.
 * Commands on a project go to the window that WindowManager reports at the moment of the click.
 */
#include "ui/app/main_window.h"

#include "ui_main_window.h"

#include "shell/app_delegate.h"
#include "ui/app/window_manager.h"
#include "ui/common/file_dialog.h"
#include "ui/common/images.h"
#include "ui/common/message_box.h"
#include "ui/common/window_keys.h"
#include "ui/project/project_window_controller.h"
#include "ui/projects/list_edits.h"
#include "ui/projects/project_list_model.h"
#include "ui/projects/project_outline_view.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace mirevale::ui {

using store::Group;
using store::Project;

MainWindow::MainWindow(shell::AppDelegate &app, WindowManager &windows, QWidget *parent)
    : QMainWindow(parent)
    , m_app(app)
    , m_windows(windows)
    , m_ui(std::make_unique<Ui::MainWindow>())
{
    m_ui->setupUi(this);
    setWindowIcon(Images::applicationIcon());
    // The tooltip is the item's text without its mnemonic mark, so "&Undo" gives "Undo". Actions
    // without an object name are left alone.
    for (QAction *item : findChildren<QAction *>()) {
        if (!item->objectName().isEmpty())
            item->setToolTip(item->text().remove(QLatin1Char('&')));
    }
    m_ui->addGroup->setIcon(
        Images::icon(QStringLiteral("add_group"), QStringLiteral("folder-new")));
    m_ui->addProject->setIcon(
        Images::icon(QStringLiteral("add_project"), QStringLiteral("list-add")));
    m_ui->remove->setIcon(Images::icon(QStringLiteral("remove"), QStringLiteral("list-remove")));
    m_ui->addGroup->setIconText(QStringLiteral("New Group"));
    m_ui->addProject->setIconText(QStringLiteral("Add Project"));
    m_ui->remove->setIconText(QStringLiteral("Remove"));
    // Check for updates is shown by the update checker when it starts.
    m_ui->checkForUpdates->setVisible(false);

    m_edits = new ListEdits(m_app.projectList(), this);
    m_model = new ProjectListModel(m_app.projectList(), this);
    // The model is given the same ListEdits as the menu commands, so both share one undo stack.
    m_model->setEdits(m_edits);
    ProjectOutlineView *view = m_ui->outlineView;
    view->setModel(m_model);

    // A child of the viewport, so that it lies over the empty list.
    m_txtEmpty =
        new QLabel(QStringLiteral("No projects yet.\nAdd a project folder, or drop one here."),
                   view->viewport());
    m_txtEmpty->setObjectName(QStringLiteral("txtEmpty"));
    m_txtEmpty->setAlignment(Qt::AlignCenter);
    m_txtEmpty->setWordWrap(true);
    // Clicks pass through the label to the list beneath.
    m_txtEmpty->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_txtEmpty->setForegroundRole(QPalette::PlaceholderText);
    m_txtEmpty->setAccessibleName(m_txtEmpty->text());
    view->viewport()->installEventFilter(this);

    m_progressPanel = new QDialog(this);
    m_progressPanel->setObjectName(QStringLiteral("progressPanel"));
    m_progressPanel->setWindowTitle(QStringLiteral("Adding project"));
    // Blocks this window while it is up, yet show returns at once, so the work that the panel
    // announces can go on.
    m_progressPanel->setWindowModality(Qt::WindowModal);
    m_progressPanel->setAccessibleName(QStringLiteral("Adding project"));
    auto *panelLayout = new QVBoxLayout(m_progressPanel);
    auto *panelText = new QLabel(QStringLiteral("Reading the project's files…"), m_progressPanel);
    auto *spinner = new QProgressBar(m_progressPanel);
    spinner->setObjectName(QStringLiteral("progressIndicatorPanel"));
    // An empty range turns the bar into a busy indicator, since the amount of work is not known.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setAccessibleName(QStringLiteral("Adding project"));
    panelLayout->addWidget(panelText);
    panelLayout->addWidget(spinner);

    connect(m_model, &QAbstractItemModel::modelReset, this, &MainWindow::refreshList);
    connect(view, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        // The view also emits this signal when restoreExpansion opens a group. The flag keeps such
        // changes from being written back as if the user had made them.
        if (!m_restoringExpansion)
            m_app.projectList().setGroupOpen(m_model->groupForIndex(index), true);
    });
    connect(view, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (!m_restoringExpansion)
            m_app.projectList().setGroupOpen(m_model->groupForIndex(index), false);
    });
    connect(view, &QAbstractItemView::doubleClicked, this, &MainWindow::openProject);
    connect(view, &ProjectOutlineView::openRequested, this, &MainWindow::openProject);
    connect(view, &ProjectOutlineView::removeRequested, this, &MainWindow::removeGroupOrProject);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::validateActions);

    connect(m_ui->addGroup, &QAction::triggered, this, &MainWindow::addGroup);
    connect(m_ui->addProject, &QAction::triggered, this, &MainWindow::addProject);
    connect(m_ui->remove, &QAction::triggered, this, &MainWindow::removeGroupOrProject);
    // The current row may be a group or invalid; openProject ignores an index that gives no
    // project.
    connect(m_ui->openProject, &QAction::triggered, this,
            [this] { openProject(m_ui->outlineView->currentIndex()); });
    connect(m_ui->showProjects, &QAction::triggered, this, &MainWindow::showProjects);
    // The window is looked up at each click and may be null, because the action can fire when no
    // project window is in front.
    connect(m_ui->filesItem, &QAction::triggered, this, [this] {
        if (ProjectWindowController *window = m_windows.projectWindowController())
            window->showFiles();
    });
    connect(m_ui->logsItem, &QAction::triggered, this, [this] {
        if (ProjectWindowController *window = m_windows.projectWindowController())
            window->showLogs();
    });
    connect(m_ui->settingsItem, &QAction::triggered, this, [this] {
        if (ProjectWindowController *window = m_windows.projectWindowController())
            window->showSettings();
    });
    connect(m_ui->previewItem, &QAction::triggered, this, [this] {
        if (ProjectWindowController *window = m_windows.projectWindowController())
            window->preview();
    });
    connect(m_ui->buildItem, &QAction::triggered, this, [this] {
        if (ProjectWindowController *window = m_windows.projectWindowController())
            window->build();
        // Starting a build changes isBuilding, which decides whether this item stays enabled.
        validateActions();
    });
    connect(m_ui->undo, &QAction::triggered, this, &MainWindow::undo);
    connect(m_ui->redo, &QAction::triggered, this, &MainWindow::redo);
    // Ctrl+Y as well, where the desktop's standard redo is that.
    m_ui->redo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    connect(&m_edits->stack(), &QUndoStack::indexChanged, this, &MainWindow::validateActions);
    connect(&m_edits->stack(), &QUndoStack::cleanChanged, this, &MainWindow::validateActions);
    connect(m_ui->help, &QAction::triggered, this, &MainWindow::showHelp);
    // State such as a running build can change without a signal connected here, so it is read
    // again just before a menu is seen.
    for (QMenu *menu : m_ui->menuBar->findChildren<QMenu *>())
        connect(menu, &QMenu::aboutToShow, this, &MainWindow::validateActions);
    connect(qApp, &QApplication::focusChanged, this, &MainWindow::validateActions);

    refreshList();
}

MainWindow::~MainWindow()
{
    // Focus moves while the window's children go, and the stack empties as it goes; nothing
    // here may answer them by then.
    disconnect(qApp, nullptr, this, nullptr);
    // m_ui is destroyed with the members, but m_edits is a child and goes later, in the base
    // class. A signal from its stack would then run validateActions on a form that no longer
    // exists.
    disconnect(&m_edits->stack(), nullptr, this, nullptr);
}

ProjectOutlineView *MainWindow::outlineView() const
{
    return m_ui->outlineView;
}

// Looks the action up by its object name in the form and returns null for an unknown one.
// DesktopApplication uses the result unchecked, so renaming an action means changing its callers
// too.
QAction *MainWindow::action(const char *name) const
{
    return findChild<QAction *>(QLatin1String(name));
}

// A model reset makes the view forget which rows were expanded, so the stored state of the groups
// is applied again before the rest is updated.
void MainWindow::refreshList()
{
    restoreExpansion();
    m_txtEmpty->setVisible(m_model->rowCount() == 0);
    placeEmptyText();
    validateActions();
}

void MainWindow::restoreExpansion()
{
    // setExpanded emits expanded or collapsed at once, so the flag has to cover the whole loop.
    m_restoringExpansion = true;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = m_model->index(row, 0);
        if (Group *group = m_model->groupForIndex(index))
            m_ui->outlineView->setExpanded(index, group->open());
    }
    m_restoringExpansion = false;
}

void MainWindow::placeEmptyText()
{
    // Leaves a margin of 16 pixels on each side: a viewport of 400 by 300 gives a label of 368 by
    // 268 at (16, 16).
    m_txtEmpty->setGeometry(m_ui->outlineView->viewport()->rect().adjusted(16, 16, -16, -16));
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    placeEmptyText();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The list's viewport gets its size after the window's own resize at the first show.
    if (watched == m_ui->outlineView->viewport() && event->type() == QEvent::Resize)
        placeEmptyText();
    return QMainWindow::eventFilter(watched, event);
}

shell::ProjectList::Selection MainWindow::selection() const
{
    // Only the first selected row counts. An empty selection gives null pointers, which
    // removeGroupOrProject tests for.
    const QModelIndexList rows = m_ui->outlineView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return {};
    return {m_model->groupForIndex(rows.first()), m_model->projectForIndex(rows.first())};
}

// False while a line edit has the focus, since undo then belongs to its text, and false while
// another window is active. With no active window at all, the list's stack is still used.
bool MainWindow::undoesListEdits() const
{
    if (qobject_cast<QLineEdit *>(QApplication::focusWidget()))
        return false;
    const QWidget *front = QApplication::activeWindow();
    return !front || front == this;
}

void MainWindow::undo()
{
    // A focused line edit comes first, in whichever window it is, because these actions also sit
    // in the menus of other windows. The list's stack is left alone while a sheet is up.
    if (auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget()))
        field->undo();
    else if (undoesListEdits() && !showsSheet())
        m_edits->stack().undo();
}

void MainWindow::redo()
{
    if (auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget()))
        field->redo();
    else if (undoesListEdits() && !showsSheet())
        m_edits->stack().redo();
}

void MainWindow::addGroup()
{
    m_edits->addGroup();
}

void MainWindow::addProject()
{
    const QString folder = FileDialog::chooseFolder(this, QLatin1String(ChooseFolderMessage));
    if (folder.isEmpty())
        return;
    // The selection is read after the dialog has closed, as it may have changed while the dialog
    // was open.
    m_edits->addProject(folder, selection());
}

void MainWindow::removeGroupOrProject()
{
    const shell::ProjectList::Selection chosen = selection();
    // Remove is enabled whenever there are groups, selected or not, so an empty selection has to
    // be handled here.
    if (!chosen.group && !chosen.project) {
        QApplication::beep();
        return;
    }
    // These values only word the question; the removal below reads the selection again.
    const QString kind = chosen.project ? QStringLiteral("project") : QStringLiteral("group");
    const QString name = chosen.project ? chosen.project->name() : chosen.group->name();
    const int answer = MessageBox::ask(
        this, QMessageBox::Question, QString::fromUtf8(DeleteMessage).arg(kind, name),
        QString::fromUtf8(DeleteInformation), {QStringLiteral("OK"), QStringLiteral("Cancel")});
    // 0 is the index of OK; any other answer leaves the list as it is.
    if (answer != 0)
        return;
    // The selection may have changed while the alert was up.
    m_edits->remove(selection());
}

void MainWindow::openProject(const QModelIndex &index)
{
    // A group row gives no project, so double-clicking it opens no window.
    Project *project = m_model->projectForIndex(index);
    if (!project)
        return;
    if (ProjectWindowController *window = m_windows.windowForRecord(project, true))
        window->showWindow();
}

void MainWindow::showProjects()
{
    // raise and activateWindow do not restore a minimized window, so that comes first.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::selectItem(store::ManagedObject *item)
{
    const QModelIndex index = m_model->indexForItem(item);
    // A row inside a collapsed group is not shown and cannot be selected; selecting it
    // must not expand the group.
    if (!index.isValid() ||
        (index.parent().isValid() && !m_ui->outlineView->isExpanded(index.parent())))
        return;
    m_ui->outlineView->setCurrentIndex(index);
    m_ui->outlineView->scrollTo(index);
}

void MainWindow::beginEditingName(Group *group)
{
    // An item that the model does not show has an invalid index, and there is nothing to edit.
    const QModelIndex index = m_model->indexForItem(group);
    if (!index.isValid())
        return;
    m_ui->outlineView->setCurrentIndex(index);
    m_ui->outlineView->scrollTo(index);
    m_ui->outlineView->edit(index);
}

void MainWindow::beginProgress()
{
    // Calls may nest, and the panel stays until the last one ends. After two begins the first end
    // lowers the count from 2 to 1 and the panel remains; the second reaches 0 and hides it.
    if (m_progress++ == 0)
        m_progressPanel->show();
    validateActions();
}

void MainWindow::endProgress()
{
    // An end without a begin is ignored, so the count cannot go below zero and upset the next
    // begin.
    if (m_progress > 0 && --m_progress == 0)
        m_progressPanel->hide();
    validateActions();
}

bool MainWindow::commitEditing()
{
    return m_ui->outlineView->commitPendingEdit();
}

// Besides the progress panel, a modal dialog counts only if its parent lies in this window. One
// without a parent, such as the question about quitting after a failed save, does not.
bool MainWindow::showsSheet() const
{
    if (m_progressPanel->isVisible())
        return true;
    const QWidget *modal = QApplication::activeModalWidget();
    return modal && modal->parentWidget() && modal->parentWidget()->window() == this;
}

void MainWindow::validateActions()
{
    const bool sheet = showsSheet();
    // Remove depends on there being groups, not on a selection; removeGroupOrProject beeps when
    // nothing is selected.
    const bool hasGroups = !m_app.projectList().groups().isEmpty();
    const bool projectInFront = m_windows.projectWindowController() != nullptr;
    for (QAction *item : {m_ui->addGroup, m_ui->addProject, m_ui->openProject, m_ui->showProjects,
                          m_ui->preferences, m_ui->help})
        item->setEnabled(!sheet);
    m_ui->remove->setEnabled(!sheet && hasGroups);
    for (QAction *item : {m_ui->filesItem, m_ui->logsItem, m_ui->settingsItem, m_ui->previewItem})
        item->setEnabled(!sheet && projectInFront);
    const ProjectWindowController *front = m_windows.projectWindowController();
    // A build that is already running disables the item, so it cannot be started twice from the
    // menu.
    m_ui->buildItem->setEnabled(!sheet && front && !front->isBuilding());
    const auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    const QUndoStack &stack = m_edits->stack();
    const bool list = undoesListEdits();
    // Follows the same choice as undo(): a focused line edit decides by its own history, otherwise
    // the list's stack does, and only if undoesListEdits allows it.
    m_ui->undo->setEnabled(!sheet && (field ? field->isUndoAvailable() : list && stack.canUndo()));
    m_ui->redo->setEnabled(!sheet && (field ? field->isRedoAvailable() : list && stack.canRedo()));
    // The item names the list edit it undoes: "Undo Rename".
    const QString undone = list ? stack.undoText() : QString();
    const QString redone = list ? stack.redoText() : QString();
    // An undo text of "Rename" gives "&Undo Rename". While a text field has the focus the text is
    // empty and the item reads plain "&Undo".
    m_ui->undo->setText(undone.isEmpty() ? QStringLiteral("&Undo")
                                         : QStringLiteral("&Undo %1").arg(undone));
    m_ui->redo->setText(redone.isEmpty() ? QStringLiteral("&Redo")
                                         : QStringLiteral("&Redo %1").arg(redone));
}

// Fills another window's menu bar with the same QAction objects, not copies, so the enabled states
// and texts set by validateActions show there as well. Only the menus themselves are new, and each
// needs its own aboutToShow connection.
void MainWindow::populateMenuBar(QMenuBar *bar) const
{
    for (QAction *entry : m_ui->menuBar->actions()) {
        QMenu *source = entry->menu();
        if (!source)
            continue;
        QMenu *menu = bar->addMenu(source->title());
        menu->setObjectName(source->objectName());
        menu->addActions(source->actions());
        connect(menu, &QMenu::aboutToShow, this, &MainWindow::validateActions);
    }
}

void MainWindow::showHelp()
{
    // The installed guide, or the one of the source tree a build runs from.
    const QStringList guides{QCoreApplication::applicationDirPath() +
                                 QStringLiteral("/../share/doc/mirevale/README.md"),
                             Images::folder() + QStringLiteral("/../../README.md")};
    // The first guide that exists is used. The desktop is asked to open it, and the built-in
    // window serves only if that fails.
    for (const QString &guide : guides) {
        if (!QFileInfo::exists(guide))
            continue;
        // Resolves the ".." parts and symbolic links, so that the URL and the search path below
        // name the real folder.
        const QString path = QFileInfo(guide).canonicalFilePath();
        if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
            return;
        // No program of the desktop opens Markdown: the guide in a window of our own.
        if (!m_helpWindow) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return;
            auto *browser = new QTextBrowser(this);
            browser->setWindowFlag(Qt::Window);
            browser->setAttribute(Qt::WA_DeleteOnClose);
            browser->setObjectName(QStringLiteral("helpWindow"));
            browser->setWindowTitle(QStringLiteral("Mirevale Help"));
            browser->setAccessibleName(QStringLiteral("Mirevale Help"));
            browser->setOpenExternalLinks(true);
            // Relative links and images in the guide are looked up beside it.
            browser->setSearchPaths({QFileInfo(path).absolutePath()});
            browser->setMarkdown(QString::fromUtf8(file.readAll()));
            browser->resize(760, 640);
            addCloseKeys(browser);
            m_helpWindow = browser;
        }
        m_helpWindow->show();
        m_helpWindow->raise();
        m_helpWindow->activateWindow();
        return;
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The handler set by DesktopApplication::start may run the whole quit sequence here. If it
    // refuses, the event is ignored and the window stays open; without a handler the window simply
    // closes.
    if (m_closeHandler && !m_closeHandler()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

} // namespace mirevale::ui
