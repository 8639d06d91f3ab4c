/*
 * Shows one preferences pane at a time below a toolbar and fits the window's height to it. A
 * toolbar action leads to its show method, which checks the action and has showController() build
 * a new pane, replace the old one and resize the window. Panes are thus made afresh on each switch
 * and read the stored settings again. When the window is activated, the reload action is put back
 * in second place if it has moved or gone.
 */
#include "ui/preferences/preferences_window_controller.h"

#include "ui/common/desktop_palette.h"
#include "ui/common/images.h"
#include "ui/common/window_keys.h"
#include "ui/preferences/preferences_browser_controller.h"
#include "ui/preferences/preferences_general_controller.h"
#include "ui/preferences/preferences_preview_controller.h"
#include "ui_preferences_window_controller.h"

#include <QActionGroup>
#include <QEvent>
#include <QToolBar>

namespace mirevale::ui {

PreferencesWindowController::PreferencesWindowController(QWidget *parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::PreferencesWindowController>())
    , m_items(new QActionGroup(this))
{
    m_ui->setupUi(this);
    addCloseKeys(this);
    setWindowIcon(Images::applicationIcon());
    m_ui->general->setIcon(
        Images::icon(QStringLiteral("preferences-general"), QStringLiteral("preferences-system")));
    m_ui->reload->setIcon(
        Images::icon(QStringLiteral("preferences-reload"), QStringLiteral("view-refresh")));
    m_ui->preview->setIcon(Images::icon(QStringLiteral("preview"), QStringLiteral("web-browser")));
    m_ui->preview->setToolTip(QStringLiteral("Preview servers"));
    m_ui->general->setToolTip(QStringLiteral("General"));
    m_ui->reload->setToolTip(QStringLiteral("Browser refresh"));
    // Only the shown pane's button looks chosen, whichever the pointer rests on.
    m_ui->toolbar->setStyleSheet(DesktopPalette::checkedButtonStyle());
    // A QActionGroup is exclusive by default, so checking one action unchecks the other two.
    m_items->addAction(m_ui->general);
    m_items->addAction(m_ui->reload);
    m_items->addAction(m_ui->preview);
    connect(m_ui->general, &QAction::triggered, this, &PreferencesWindowController::showGeneral);
    connect(m_ui->reload, &QAction::triggered, this, &PreferencesWindowController::showBrowser);
    connect(m_ui->preview, &QAction::triggered, this, &PreferencesWindowController::showPreview);
    // setChecked() does not emit triggered, so the first pane has to be shown by an explicit call.
    m_ui->general->setChecked(true);
    showGeneral();
}

PreferencesWindowController::~PreferencesWindowController() = default;

QToolBar *PreferencesWindowController::toolbar() const
{
    return m_ui->toolbar;
}

// Searches the actions now on the toolbar by objectName; nullptr when none matches.
QAction *PreferencesWindowController::item(const QString &identifier) const
{
    for (QAction *action : m_ui->toolbar->actions()) {
        if (action->objectName() == identifier)
            return action;
    }
    return nullptr;
}

void PreferencesWindowController::showGeneral()
{
    // A click has already checked the action; this keeps the toolbar right when the method is
    // called directly, as the constructor does.
    m_ui->general->setChecked(true);
    showController<PreferencesGeneralController>();
}

void PreferencesWindowController::showBrowser()
{
    m_ui->reload->setChecked(true);
    showController<PreferencesBrowserController>();
}

void PreferencesWindowController::showPreview()
{
    m_ui->preview->setChecked(true);
    showController<PreferencesPreviewController>();
}

// A pane of 300 under a toolbar of 40 gives a height of 340, with position and width unchanged.
QRect PreferencesWindowController::frameForPane(const QRect &current, int paneHeight, int chrome)
{
    // Screen coordinates grow downwards: a fixed top edge is a fixed y.
    return QRect(current.x(), current.y(), current.width(), paneHeight + chrome);
}

template <class Pane>
void PreferencesWindowController::showController()
{
    auto *pane = new Pane(this);
    const int paneHeight = pane->sizeHint().height();
    // The title bar lies outside the frame here; the toolbar is the chrome above the pane.
    const int chrome = m_ui->toolbar->sizeHint().height();
    setCentralWidget(pane); // the previous pane is deleted
    m_controller = pane;
    const QRect frame = frameForPane(geometry(), paneHeight, chrome);
    // The previous call fixed the height, so both limits must be released before setGeometry().
    // Otherwise a window held at 340 could not grow to 460 for a taller pane.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    setGeometry(frame);
    // Pins the height again; the width stays free for the user.
    setFixedHeight(frame.height());
}

bool PreferencesWindowController::event(QEvent *event)
{
    // The event still goes on to QMainWindow, so activation is handled as usual.
    if (event->type() == QEvent::WindowActivate)
        ensureReloadItem();
    return QMainWindow::event(event);
}

void PreferencesWindowController::ensureReloadItem()
{
    QToolBar *bar = m_ui->toolbar;
    const QList<QAction *> actions = bar->actions();
    // Index 1 is the second place; leaving here avoids rebuilding a toolbar that is already in
    // order.
    if (actions.indexOf(m_ui->reload) == 1)
        return;
    bar->removeAction(m_ui->reload);
    // Read again after the removal, since the positions may have shifted. From general and
    // preview, inserting before index 1 gives general, reload, preview; with fewer than two
    // actions left, reload goes to the end.
    const QList<QAction *> rest = bar->actions();
    if (rest.size() > 1)
        bar->insertAction(rest.at(1), m_ui->reload);
    else
        bar->addAction(m_ui->reload);
}

} // namespace mirevale::ui
