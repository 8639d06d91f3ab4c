#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QRect>

#include <memory>

class QAction;
class QActionGroup;
class QToolBar;

namespace Ui {
class PreferencesWindowController;
}

namespace mirevale::ui {

// The preferences window: a toolbar switching between the General pane ("general"), the
// browser-refresh pane ("reload") and the preview servers' pane ("preview"), the window resizing to
// each pane with its top edge fixed. Made on first use and kept, so that reopening shows the pane
// last shown.
class PreferencesWindowController : public QMainWindow {
    Q_OBJECT
public:
    explicit PreferencesWindowController(QWidget *parent = nullptr);
    ~PreferencesWindowController() override;

    void showGeneral();
    void showBrowser();
    void showPreview();

    // The pane shown (made anew each time it is shown).
    QWidget *controller() const { return m_controller; }
    QToolBar *toolbar() const;
    QAction *item(const QString &identifier) const;

    // The window's frame for a pane of `paneHeight`: as tall as the pane plus the chrome
    // above it, as wide as now, the top edge where it is.
    static QRect frameForPane(const QRect &current, int paneHeight, int chrome);

protected:
    bool event(QEvent *event) override;

private:
    template <class Pane>
    void showController();
    void ensureReloadItem();

    std::unique_ptr<Ui::PreferencesWindowController> m_ui;
    QActionGroup *m_items;
    QPointer<QWidget> m_controller;
};

} // namespace mirevale::ui
