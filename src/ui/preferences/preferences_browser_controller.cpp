/*
 * Connects the browser-refresh controls to the user defaults and reports whether something listens
 * on the two debugging ports. Controls are loaded first and connected afterwards, so that filling
 * them stores nothing; from then on a change is written and synced at once. While the pane is
 * visible a timer repeats refreshStatus(), which opens one short-lived socket per browser and lets
 * the outcome set that browser's label. m_probesRunning joins the sockets into a round: no new
 * round starts before the count is back at zero, and reaching zero emits statusRefreshed(). The
 * start buttons launch a browser through a replaceable hook and ask for another round shortly
 * after.
 */
#include "ui/preferences/preferences_browser_controller.h"

#include "model/user_defaults.h"
#include "processing/browser/browser_launcher.h"
#include "processing/browser/live_reload_server.h"
#include "ui/common/message_box.h"
#include "ui_preferences_browser_controller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpSocket>
#include <QTimer>

namespace mirevale::ui {

using model::UserDefaults;
using processing::BrowserLauncher;

namespace {

// One hook for the whole process, created on first use. An empty function tests as false, which
// makes start() fall back to realStart().
PreferencesBrowserController::Starter &starterHook()
{
    static PreferencesBrowserController::Starter hook;
    return hook;
}

// The sync() writes the value out now, instead of leaving it to a later moment.
void store(const char *key, const QVariant &value)
{
    UserDefaults defaults;
    defaults.setValue(QLatin1String(key), value);
    defaults.sync();
}

int storedInt(const char *key)
{
    return UserDefaults().intValue(QLatin1String(key));
}

// Turns the launcher's result into the Starter convention: empty text when a process id came back,
// otherwise the reason. A name the launcher does not know gives an error text without any attempt
// to start.
QString realStart(const QString &browser)
{
    QString why;
    const std::optional<BrowserLauncher::Kind> kind = BrowserLauncher::kindForName(browser);
    if (!kind)
        return QStringLiteral("unknown browser %1").arg(browser);
    const BrowserLauncher::Started started = BrowserLauncher::startDetached(*kind, QString(), &why);
    return started.pid ? QString() : why;
}

// The connection keeps only the pointer, so key must outlive the box, as the UserDefaults
// constants passed here do.
void bindCheckBox(QCheckBox *box, const char *key)
{
    box->setChecked(UserDefaults().boolValue(QLatin1String(key)));
    QObject::connect(box, &QCheckBox::toggled, box, [key](bool on) { store(key, on); });
}

void bindText(QLineEdit *field, const char *key)
{
    field->setText(UserDefaults().stringValue(QLatin1String(key)));
    // Remembers the last loaded or written text on the field itself. editingFinished also fires
    // when focus merely leaves, so text equal to this is skipped; after a write it moves on, so
    // going back to the earlier text is stored as well.
    field->setProperty("storedText", field->text());
    // Written when editing ends, not at every keystroke, and only when changed: leaving the
    // field untouched must not store the default as the user's own value.
    QObject::connect(field, &QLineEdit::editingFinished, field, [field, key] {
        if (field->text() == field->property("storedText").toString())
            return;
        field->setProperty("storedText", field->text());
        store(key, field->text());
    });
}

} // namespace

PreferencesBrowserController::PreferencesBrowserController(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::PreferencesBrowserController>())
    , m_statusTimer(new QTimer(this))
{
    m_ui->setupUi(this);
    // Can run before the boxes below are filled because updateView() reads the stored values, not
    // the controls.
    updateView();
    // A stored 1 or 2 selects its item; anything else leaves "Do not refresh".
    for (const auto &[box, key] :
         {std::pair{m_ui->btnChromeReload, UserDefaults::ChromeReload},
          std::pair{m_ui->btnFirefoxReload, UserDefaults::FirefoxReload}}) {
        const int mode = storedInt(key);
        if (mode == 1 || mode == 2)
            box->setCurrentIndex(mode);
        connect(box, &QComboBox::activated, this, [this, box] { reloadChanged(box); });
    }
    bindCheckBox(m_ui->btnChromeFront, UserDefaults::ChromeFront);
    bindCheckBox(m_ui->btnFirefoxFront, UserDefaults::FirefoxFront);
    bindCheckBox(m_ui->btnReloadCss, UserDefaults::ReloadCss);
    bindText(m_ui->txtUrlStrings, UserDefaults::ReloadUrls);
    bindText(m_ui->txtExtensions, UserDefaults::ReloadExtensions);
    bindText(m_ui->txtLiveReloadOrigins, UserDefaults::LiveReloadOrigins);

    for (const auto &[spin, key] :
         {std::pair{m_ui->txtChromePort, UserDefaults::ChromePort},
          std::pair{m_ui->txtFirefoxPort, UserDefaults::FirefoxPort},
          std::pair{m_ui->txtLiveReloadPort, UserDefaults::LiveReloadPort}}) {
        // Set before connecting, so that neither loading nor the spin box's range limits write a
        // value back.
        spin->setValue(storedInt(key));
        // Without this, typing 9222 would report 9, 92 and 922 on the way, each being stored and
        // probed.
        spin->setKeyboardTracking(false);
        connect(spin, &QSpinBox::valueChanged, this, [this, key](int value) {
            store(key, value);
            // Runs for all three ports but reads the LiveReload one, so a change of a browser port
            // leaves the tag as it was.
            m_ui->txtLiveReloadTag->setText(liveReloadTag(m_ui->txtLiveReloadPort->value()));
            refreshStatus();
        });
    }
    m_ui->txtLiveReloadTag->setText(liveReloadTag(m_ui->txtLiveReloadPort->value()));
    connect(m_ui->btnStartChrome, &QPushButton::clicked, this,
            [this] { start(QStringLiteral("chrome")); });
    connect(m_ui->btnStartFirefox, &QPushButton::clicked, this,
            [this] { start(QStringLiteral("firefox")); });

    // Longer than the one-second limit of a probe, so a round has normally ended by the next tick.
    // The timer is started in showEvent(), not here.
    m_statusTimer->setInterval(3000);
    connect(m_statusTimer, &QTimer::timeout, this, &PreferencesBrowserController::refreshStatus);
}

PreferencesBrowserController::~PreferencesBrowserController() = default;

void PreferencesBrowserController::setStarter(Starter starter)
{
    starterHook() = std::move(starter);
}

QString PreferencesBrowserController::liveReloadTag(int port)
{
    if (port <= 0)
        return QStringLiteral("(LiveReload is off)");
    return processing::LiveReloadServer::scriptTag(quint16(port));
}

// Index 0 and the -1 of an empty choice both become mode 0. The mode must be stored before
// updateView(), which reads it back from the defaults.
void PreferencesBrowserController::reloadChanged(QComboBox *sender)
{
    const int index = sender->currentIndex();
    const int mode = index == 1 || index == 2 ? index : 0;
    store(sender == m_ui->btnChromeReload ? UserDefaults::ChromeReload
                                          : UserDefaults::FirefoxReload,
          mode);
    updateView();
}

// With Chrome at 2 and Firefox at 0, the Chrome front box and the URL field are enabled and the
// Firefox front box is disabled. The URL field serves both browsers, so one of them in mode 2 is
// enough.
void PreferencesBrowserController::updateView()
{
    const int chrome = storedInt(UserDefaults::ChromeReload);
    const int firefox = storedInt(UserDefaults::FirefoxReload);
    m_ui->btnChromeFront->setEnabled(chrome != 0);
    m_ui->btnFirefoxFront->setEnabled(firefox != 0);
    m_ui->txtUrlStrings->setEnabled(chrome == 2 || firefox == 2);
}

void PreferencesBrowserController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Probes at once, as the timer's first tick comes only after a full interval.
    refreshStatus();
    m_statusTimer->start();
}

void PreferencesBrowserController::hideEvent(QHideEvent *event)
{
    m_statusTimer->stop();
    QWidget::hideEvent(event);
}

void PreferencesBrowserController::refreshStatus()
{
    // A request during a running round is dropped, not queued; while the pane is visible, the next
    // tick picks up a port changed meanwhile.
    if (m_probesRunning > 0)
        return;
    probe(m_ui->txtChromePort->value(), m_ui->txtChromeStatus, QStringLiteral("Chromium"));
    probe(m_ui->txtFirefoxPort->value(), m_ui->txtFirefoxStatus, QStringLiteral("Firefox"));
}

void PreferencesBrowserController::probe(int port, QLabel *label, const QString &browser)
{
    // Something listening on the port is what the refresh talks to.
    auto *socket = new QTcpSocket(this);
    // Connects directly to the loopback address even when the application has a proxy set.
    socket->setProxy(QNetworkProxy::NoProxy);
    ++m_probesRunning;
    auto done = [this, socket, label, browser, port](bool answers) {
        // Connecting, failing and the timeout can each call this, and a connected socket can still
        // report an error later. Only the first call counts; a second would lower m_probesRunning
        // twice for one socket and let rounds overlap.
        if (socket->property("done").toBool())
            return;
        socket->setProperty("done", true);
        label->setText(answers ? QStringLiteral("%1 answers on port %2.").arg(browser).arg(port)
                               : QStringLiteral("No browser answers on port %1.").arg(port));
        label->setAccessibleName(label->text());
        socket->deleteLater();
        if (--m_probesRunning == 0)
            Q_EMIT statusRefreshed();
    };
    connect(socket, &QTcpSocket::connected, this, [done] { done(true); });
    connect(socket, &QTcpSocket::errorOccurred, this, [done] { done(false); });
    // Bounds the wait at one second. With the socket as context, the call is dropped once the
    // socket is deleted.
    QTimer::singleShot(1000, socket, [done] { done(false); });
    socket->connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
}

void PreferencesBrowserController::start(const QString &browser)
{
    const Starter &hook = starterHook();
    const QString error = hook ? hook(browser) : realStart(browser);
    if (!error.isEmpty()) {
        MessageBox::ask(window(), QMessageBox::Warning,
                        QStringLiteral("The browser could not be started."), error,
                        {QStringLiteral("OK")});
        return;
    }
    // The port opens a moment after the start.
    QTimer::singleShot(1500, this, &PreferencesBrowserController::refreshStatus);
}

} // namespace mirevale::ui
