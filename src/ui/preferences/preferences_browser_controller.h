#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QTimer;

namespace Ui {
class PreferencesBrowserController;
}

namespace mirevale::ui {

// The browser-refresh pane: how each browser is refreshed after a change, which tabs, the
// debugging ports with whether a browser answers there right now, and the LiveReload port
// with the script tag to paste. Every control stores its setting at once.
class PreferencesBrowserController : public QWidget {
    Q_OBJECT
public:
    // Starts a browser as `mirevale browser` does; an error text, empty on success.
    using Starter = std::function<QString(const QString &browser)>;

    explicit PreferencesBrowserController(QWidget *parent = nullptr);
    ~PreferencesBrowserController() override;

    // Tests: how the start buttons start a browser (an empty function restores the real one).
    static void setStarter(Starter starter);

    void reloadChanged(QComboBox *sender);
    void updateView();
    // Asks both debugging ports whether a browser answers; the labels follow.
    void refreshStatus();

    // The tag that connects a page to the LiveReload server on `port`.
    static QString liveReloadTag(int port);

Q_SIGNALS:
    void statusRefreshed();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void probe(int port, QLabel *label, const QString &browser);
    void start(const QString &browser);

    std::unique_ptr<Ui::PreferencesBrowserController> m_ui;
    QTimer *m_statusTimer;
    int m_probesRunning = 0;
};

} // namespace mirevale::ui
