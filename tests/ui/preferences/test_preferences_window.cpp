/*
 * Builds the preferences window and its panes as real widgets, works their controls, and checks
 * what the widgets show and what reaches UserDefaults. Controls are looked up by object name, so
 * those names are part of what the tests rely on. Most tests store any starting values first, then
 * build the pane, act on it and read the store back. Notifications, browser starting and message
 * boxes go through static hooks shared by the whole process, which are set and cleared around each
 * test. Tests with several cases take their inputs and expected results from a table of rows.
 */
#include "support/app_data.h"

#include "model/user_defaults.h"
#include "ui/common/desktop_palette.h"
#include "ui/common/message_box.h"
#include "ui/preferences/preferences_browser_controller.h"
#include "ui/preferences/preferences_general_controller.h"
#include "ui/preferences/preferences_preview_controller.h"
#include "ui/preferences/preferences_window_controller.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTcpServer>
#include <QTest>
#include <QToolBar>

using namespace mirevale;
using model::UserDefaults;
using ui::MessageBox;
using ui::PreferencesBrowserController;
using ui::PreferencesGeneralController;
using ui::PreferencesPreviewController;
using ui::PreferencesWindowController;

namespace {

// Reads through a UserDefaults made for this one call, so a check looks at the store and not at
// anything the pane holds.
QVariant stored(const char *key)
{
    return UserDefaults().value(QLatin1String(key));
}

// Finds a child at any depth whose object name and type both match. Callers use the result
// directly, so the warning is what names a control that was renamed or changed its type.
template <class T>
T *child(QWidget *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no %s", name);
    return found;
}

// The sum of the differences in red, green and blue, from 0 for equal colours to 765 for black
// against white; alpha is left out. For example (10, 20, 30) against (20, 20, 0) gives 10 + 0 + 30
// = 40.
int distance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

} // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after it, once per
// data row. A slot whose name ends in _data is not a test: it fills the table for the slot named
// without that ending.
class TestPreferencesWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The state is reset before any pane is built, since panes read the stored values when they
    // are constructed. Notifications are declared available here so that results do not depend on
    // the desktop the tests run on.
    void init()
    {
        mirevale::testing::resetApplicationState();
        MessageBox::setTesting(true);
        PreferencesGeneralController::setNotificationsAvailability([] { return true; });
    }
    // Runs after a failed test too. The hooks are static and outlive the panes, and the starter
    // set in startButtonsStartTheBrowser() refers to a local list, so it must be gone before
    // another test could call it.
    void cleanup()
    {
        MessageBox::setTesting(false);
        PreferencesGeneralController::setNotificationsAvailability({});
        PreferencesBrowserController::setStarter({});
    }

    void opensOnGeneralAndKeepsThePaneShown()
    {
        PreferencesWindowController window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(qobject_cast<PreferencesGeneralController *>(window.controller()));
        QVERIFY(window.item(QStringLiteral("general"))->isChecked());

        // Triggering the action takes the same path as its toolbar button. The three checks after
        // it belong together: the pane changes, its item becomes checked and the previous item is
        // released.
        window.item(QStringLiteral("reload"))->trigger();
        QVERIFY(qobject_cast<PreferencesBrowserController *>(window.controller()));
        QVERIFY(window.item(QStringLiteral("reload"))->isChecked());
        QVERIFY(!window.item(QStringLiteral("general"))->isChecked());

        // Closed and opened again, it shows the pane last shown.
        window.close();
        // The same window object is shown again, so this covers what the window remembers itself,
        // not a choice read back from the store.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(qobject_cast<PreferencesBrowserController *>(window.controller()));
    }

    // The column names must match the QFETCH names in frames(), and each row streams its values in
    // column order.
    void frames_data()
    {
        QTest::addColumn<QRect>("current");
        QTest::addColumn<int>("paneHeight");
        QTest::addColumn<int>("chrome");
        QTest::addColumn<QRect>("frame");
        // The pane's height plus the chrome gives the new height: 400 + 40 = 440. Left, top and
        // width stay 100, 200 and 500, so the window grows downwards.
        QTest::newRow("taller") << QRect(100, 200, 500, 150) << 400 << 40
                                << QRect(100, 200, 500, 440);
        // The reverse case, 110 + 40 = 150: the bottom edge moves up and the top stays at 200.
        QTest::newRow("shorter") << QRect(100, 200, 500, 440) << 110 << 40
                                 << QRect(100, 200, 500, 150);
    }

    // The frame calculation is static and depends only on its arguments, so it is checked without
    // a window or a window manager.
    void frames()
    {
        QFETCH(QRect, current);
        QFETCH(int, paneHeight);
        QFETCH(int, chrome);
        QFETCH(QRect, frame);
        QCOMPARE(PreferencesWindowController::frameForPane(current, paneHeight, chrome), frame);
    }

    void switchingPanesKeepsTheTopEdge()
    {
        PreferencesWindowController window;
        window.move(120, 90);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect general = window.geometry();
        // The toolbar's preferred height is the chrome here, the same quantity that frames()
        // passes in as a number.
        const int chrome = window.toolbar()->sizeHint().height();
        QCOMPARE(general.height(), window.controller()->sizeHint().height() + chrome);

        window.item(QStringLiteral("reload"))->trigger();
        // The window system may apply a new geometry after the trigger returns, so this comparison
        // retries until it holds or times out.
        QTRY_COMPARE(window.geometry().top(), general.top());
        const QRect browser = window.geometry();
        // The second pane has to be the taller one, so that this switch grows the window and the
        // switch back below shrinks it.
        QVERIFY(browser.height() > general.height());
        QCOMPARE(browser.height(), window.controller()->sizeHint().height() + chrome);
        QCOMPARE(browser.width(), general.width());

        window.item(QStringLiteral("general"))->trigger();
        QTRY_COMPARE(window.geometry().height(), general.height());
        QCOMPARE(window.geometry().top(), general.top());
    }

    void onlyTheShownPanesButtonLooksSelected_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light palette") << false;
        QTest::newRow("dark palette") << true;
    }
    // Clicked one after the other, with the pointer left resting on the first button: only
    // the shown pane's button is checked, for screen readers too, and drawn as chosen.
    void onlyTheShownPanesButtonLooksSelected()
    {
        QFETCH(bool, dark);
        // The palette belongs to the whole application. The copy is taken before the dark palette
        // is set, and the guard puts it back on every way out, including the early return of a
        // failed check.
        const auto restore =
            qScopeGuard([saved = QApplication::palette()] { QApplication::setPalette(saved); });
        if (dark)
            QApplication::setPalette(ui::DesktopPalette::dark());
        PreferencesWindowController window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Both reference colours come from the window after the palette is chosen, so the same
        // comparison works for light and dark.
        const QColor highlight = window.palette().color(QPalette::Highlight);
        const QColor background = window.palette().color(QPalette::Window);
        QToolBar *bar = window.toolbar();
        const QStringList items{QStringLiteral("general"), QStringLiteral("reload"),
                                QStringLiteral("preview")};
        // This button gets the pointer back after each click. A hovered button is tinted, which is
        // the case most easily mistaken for a selected one.
        QWidget *first = bar->widgetForAction(window.item(items.first()));
        for (const QString &chosen : items) {
            QWidget *clicked = bar->widgetForAction(window.item(chosen));
            QTest::mouseMove(clicked);
            QTest::mouseClick(clicked, Qt::LeftButton);
            QTest::mouseMove(first);
            // The grab below must include the hover tint, so the test waits until Qt has
            // registered the pointer on the first button.
            QTRY_VERIFY(first->underMouse());
            // Each choice checks all three buttons, which makes nine combinations for each
            // palette.
            for (const QString &item : items) {
                const bool shown = item == chosen;
                QWidget *button = bar->widgetForAction(window.item(item));
                QVERIFY2(window.item(item)->isChecked() == shown, qPrintable(item));
                // Screen readers take the state from the accessible interface and not from the
                // action, so it is checked separately.
                QVERIFY2(QAccessible::queryAccessibleInterface(button)->state().checked == shown,
                         qPrintable(item));
                // Its left margin, beside the icon and the label: nearer the highlight than
                // the toolbar's own colour (the pointer tints it a little).
                const QColor fill = button->grab().toImage().pixelColor(3, button->height() / 2);
                // Only the nearer of the two colours counts, not an exact match. With distances of
                // 30 to the highlight and 300 to the background the left side is true, which
                // passes for the shown pane's button and fails for the others.
                QVERIFY2((distance(fill, highlight) < distance(fill, background)) == shown,
                         qPrintable(item + QLatin1String(" with ") + chosen +
                                    QLatin1String(" shown: ") + fill.name()));
            }
        }
    }

    // Takes the item out of the toolbar and expects it back in its place once the window has been
    // shown and activated.
    void theReloadItemStaysSecond()
    {
        PreferencesWindowController window;
        QToolBar *bar = window.toolbar();
        bar->removeAction(window.item(QStringLiteral("reload")));
        // With the action gone from the toolbar, item() gives null, so the lookup after activation
        // can only succeed if the item was put back.
        QVERIFY(!window.item(QStringLiteral("reload")));
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Positions count from 0, so 1 is the second place. A missing item would give -1.
        QCOMPARE(bar->actions().indexOf(window.item(QStringLiteral("reload"))), 1);
    }

    void generalCheckBoxesStoreAtOnce()
    {
        PreferencesGeneralController pane;
        auto *notifications = child<QCheckBox>(&pane, "btnShowNotifications");
        auto *logs = child<QCheckBox>(&pane, "btnShowLogs");
        // Both boxes start checked with nothing stored, so each click below turns one off.
        QVERIFY(notifications->isChecked() && notifications->isEnabled());
        QVERIFY(logs->isChecked());
        notifications->click();
        logs->click();
        QCOMPARE(stored(UserDefaults::ShowNotifications).toBool(), false);
        QCOMPARE(stored(UserDefaults::ShowLogs).toBool(), false);
        // A second pane built while the first still exists reads its state from the store. The
        // choice therefore has to be written by the click itself, not when the pane closes.
        PreferencesGeneralController again;
        QVERIFY(!child<QCheckBox>(&again, "btnShowNotifications")->isChecked());
    }

    void withoutNotificationsTheBoxIsOffAndDisabled()
    {
        // Replaces the answer set in init(). It has to come before the pane, which is checked
        // right after construction.
        PreferencesGeneralController::setNotificationsAvailability([] { return false; });
        PreferencesGeneralController pane;
        auto *notifications = child<QCheckBox>(&pane, "btnShowNotifications");
        QVERIFY(!notifications->isChecked());
        QVERIFY(!notifications->isEnabled());
        // The stored choice is kept for a desktop that has the service again.
        QCOMPARE(stored(UserDefaults::ShowNotifications).toBool(), true);
    }

    // The input and the expected value are QVariant, so that one test body can take list indexes,
    // flags, texts and port numbers.
    void browserControlsStoreTheirKeys_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("chrome matching")
            << "btnChromeReload" << QVariant(2) << "chromeReload" << QVariant(2);
        QTest::newRow("chrome none")
            << "btnChromeReload" << QVariant(0) << "chromeReload" << QVariant(0);
        QTest::newRow("firefox current")
            << "btnFirefoxReload" << QVariant(1) << "firefoxReload" << QVariant(1);
        QTest::newRow("chrome front")
            << "btnChromeFront" << QVariant(true) << "chromeFront" << QVariant(true);
        QTest::newRow("firefox front")
            << "btnFirefoxFront" << QVariant(true) << "firefoxFront" << QVariant(true);
        QTest::newRow("stylesheets in place")
            << "btnReloadCss" << QVariant(false) << "reloadCss" << QVariant(false);
        QTest::newRow("addresses") << "txtUrlStrings" << QVariant("localhost:8000, dev.test")
                                   << "reloadUrls" << QVariant("localhost:8000, dev.test");
        QTest::newRow("extensions") << "txtExtensions" << QVariant("css, js, php")
                                    << "reloadExtensions" << QVariant("css, js, php");
        QTest::newRow("livereload origins")
            << "txtLiveReloadOrigins" << QVariant("http://devbox.lan:8000") << "liveReloadOrigins"
            << QVariant("http://devbox.lan:8000");
        QTest::newRow("chrome port")
            << "txtChromePort" << QVariant(9333) << "chromePort" << QVariant(9333);
        QTest::newRow("firefox port")
            << "txtFirefoxPort" << QVariant(9444) << "firefoxPort" << QVariant(9444);
        QTest::newRow("livereload port")
            << "txtLiveReloadPort" << QVariant(35730) << "liveReloadPort" << QVariant(35730);
    }

    void browserControlsStoreTheirKeys()
    {
        QFETCH(QString, control);
        QFETCH(QVariant, input);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        // Every control enabled, so that each takes its input.
        UserDefaults defaults;
        // Mode 2 for both browsers enables the two front boxes and the address field, as the rows
        // of enablingFollowsTheModes() show. Clicking a disabled box would change nothing.
        defaults.setValue(QStringLiteral("chromeReload"), 2);
        defaults.setValue(QStringLiteral("firefoxReload"), 2);
        PreferencesBrowserController pane;
        pane.show();
        QWidget *widget = pane.findChild<QWidget *>(control);
        QVERIFY(widget);
        // The row gives only an object name, so the widget's type decides how the input is
        // entered.
        if (auto *box = qobject_cast<QComboBox *>(widget)) {
            box->setCurrentIndex(input.toInt());
            // Setting the index from code does not emit activated(), which Qt sends when a user
            // picks an item, so the test sends it itself.
            Q_EMIT box->activated(input.toInt());
        } else if (auto *check = qobject_cast<QCheckBox *>(widget)) {
            // A click toggles the box, so it is made only when the box does not already show the
            // wanted state.
            if (check->isChecked() != input.toBool())
                check->click();
        } else if (auto *field = qobject_cast<QLineEdit *>(widget)) {
            field->setText(input.toString());
            QCOMPARE(stored(key.toLatin1().constData()) == value, false); // not before the end
            // setText() does not end an edit. This signal stands for pressing Return or leaving
            // the field, and the value must be stored only from here on.
            Q_EMIT field->editingFinished();
        } else if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
            spin->setValue(input.toInt());
        }
        // Compared as text because a stored value may come back with another type: the number 9333
        // and the text "9333" both compare as "9333".
        QCOMPARE(UserDefaults().value(key).toString(), value.toString());
    }

    // The Preview pane shows the defaults and stores each change; an address that is none
    // is said and not stored.
    void previewControlsStoreTheirKeys_data()
    {
        // Where the input is accepted, input and value are equal. In the "no address" row they
        // differ: "my laptop" is refused, so the expected value is the default 127.0.0.1.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("every network")
            << "txtPreviewHost" << QVariant("0.0.0.0") << "previewHost" << QVariant("0.0.0.0");
        QTest::newRow("no address")
            << "txtPreviewHost" << QVariant("my laptop") << "previewHost" << QVariant("127.0.0.1");
        QTest::newRow("first port")
            << "txtPreviewPort" << QVariant(9000) << "previewPort" << QVariant(9000);
        QTest::newRow("open the browser")
            << "btnPreviewOpenBrowser" << QVariant(true) << "previewOpenBrowser" << QVariant(true);
        QTest::newRow("errors not shown")
            << "btnPreviewShowErrors" << QVariant(false) << "previewShowErrors" << QVariant(false);
    }
    void previewControlsStoreTheirKeys()
    {
        QFETCH(QString, control);
        QFETCH(QVariant, input);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        PreferencesWindowController window;
        // The pane is reached through the window's toolbar item, which also covers the window
        // creating this pane.
        window.item(QStringLiteral("preview"))->trigger();
        auto *pane = qobject_cast<PreferencesPreviewController *>(window.controller());
        QVERIFY(pane);
        // These defaults are also the starting point for the input below: the one click on a check
        // box gives the row's value only if the box starts in the opposite state.
        QCOMPARE(child<QLineEdit>(pane, "txtPreviewHost")->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(child<QSpinBox>(pane, "txtPreviewPort")->value(), 8000);
        QVERIFY(!child<QCheckBox>(pane, "btnPreviewOpenBrowser")->isChecked());
        QVERIFY(child<QCheckBox>(pane, "btnPreviewShowErrors")->isChecked());
        QWidget *widget = pane->findChild<QWidget *>(control);
        QVERIFY(widget);
        if (auto *check = qobject_cast<QCheckBox *>(widget)) {
            check->click();
        } else if (auto *field = qobject_cast<QLineEdit *>(widget)) {
            field->setText(input.toString());
            Q_EMIT field->editingFinished();
            const QString problem = child<QLabel>(pane, "txtPreviewHostProblem")->text();
            QCOMPARE(problem.isEmpty(), input == value);
        } else if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
            spin->setValue(input.toInt());
        }
        QCOMPARE(UserDefaults().value(key).toString(), value.toString());
    }

    void storedModesSelectTheirItems_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("index");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("current") << 1 << 1;
        QTest::newRow("matching") << 2 << 2;
        // The list offers modes 0 to 2. A stored 7 fits none of them and selects the first item
        // instead of leaving the list without a selection.
        QTest::newRow("out of range") << 7 << 0;
    }

    void storedModesSelectTheirItems()
    {
        QFETCH(int, stored);
        QFETCH(int, index);
        // Stored before the pane is built, because the index is checked straight after
        // construction.
        UserDefaults().setValue(QStringLiteral("chromeReload"), stored);
        PreferencesBrowserController pane;
        QCOMPARE(child<QComboBox>(&pane, "btnChromeReload")->currentIndex(), index);
    }

    // A front box is enabled when its own browser's mode is not 0, and the address field when
    // either mode is 2. With modes 2 and 0, Chrome's front box and the addresses are enabled and
    // Firefox's box is not.
    void enablingFollowsTheModes_data()
    {
        QTest::addColumn<int>("chrome");
        QTest::addColumn<int>("firefox");
        QTest::addColumn<bool>("chromeFront");
        QTest::addColumn<bool>("firefoxFront");
        QTest::addColumn<bool>("addresses");
        QTest::newRow("both off") << 0 << 0 << false << false << false;
        QTest::newRow("current tabs") << 1 << 1 << true << true << false;
        QTest::newRow("chrome matching") << 2 << 0 << true << false << true;
        QTest::newRow("firefox matching") << 0 << 2 << false << true << true;
    }

    void enablingFollowsTheModes()
    {
        QFETCH(int, chrome);
        QFETCH(int, firefox);
        QFETCH(bool, chromeFront);
        QFETCH(bool, firefoxFront);
        QFETCH(bool, addresses);
        PreferencesBrowserController pane;
        // Both modes are set before anything is checked, since the address field depends on the
        // two together.
        for (const auto &[name, mode] :
             {std::pair{"btnChromeReload", chrome}, std::pair{"btnFirefoxReload", firefox}}) {
            auto *box = child<QComboBox>(&pane, name);
            box->setCurrentIndex(mode);
            // Sent by hand for the same reason as in browserControlsStoreTheirKeys(): choosing an
            // index in code does not count as a user's choice.
            Q_EMIT box->activated(mode);
        }
        QCOMPARE(child<QCheckBox>(&pane, "btnChromeFront")->isEnabled(), chromeFront);
        QCOMPARE(child<QCheckBox>(&pane, "btnFirefoxFront")->isEnabled(), firefoxFront);
        QCOMPARE(child<QLineEdit>(&pane, "txtUrlStrings")->isEnabled(), addresses);
    }

    void statusSaysWhetherABrowserAnswers()
    {
        // Listening without a port number lets the system pick a free one. This server sends
        // nothing, so an accepted connection is enough for the pane to say that the browser
        // answers.
        QTcpServer listening;
        QVERIFY(listening.listen(QHostAddress::LocalHost));
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // Read before close(), after which the server has no port to report. Taking a port and
        // giving it up yields a number that was just free, and it differs from the first because
        // that one is still in use.
        const int closedPort = closed.serverPort();
        closed.close();
        UserDefaults defaults;
        defaults.setValue(QStringLiteral("chromePort"), int(listening.serverPort()));
        defaults.setValue(QStringLiteral("firefoxPort"), closedPort);

        PreferencesBrowserController pane;
        // The spy is connected before show(), so a refresh that finishes early is still counted.
        QSignalSpy refreshed(&pane, &PreferencesBrowserController::statusRefreshed);
        pane.show();
        QVERIFY(refreshed.wait(5000));
        QCOMPARE(child<QLabel>(&pane, "txtChromeStatus")->text(),
                 QStringLiteral("Chromium answers on port %1.").arg(listening.serverPort()));
        QCOMPARE(child<QLabel>(&pane, "txtFirefoxStatus")->text(),
                 QStringLiteral("No browser answers on port %1.").arg(closedPort));
    }

    void startButtonsStartTheBrowser()
    {
        QStringList started;
        // The starter returns an empty text for success and the reason otherwise. Chrome therefore
        // starts without a message, while the reason given for Firefox must appear as the
        // informative text of one message box.
        PreferencesBrowserController::setStarter([&started](const QString &browser) {
            started.append(browser);
            return browser == QLatin1String("firefox") ? QStringLiteral("no firefox on PATH")
                                                       : QString();
        });
        PreferencesBrowserController pane;
        child<QPushButton>(&pane, "btnStartChrome")->click();
        QVERIFY(MessageBox::takeQuestions().isEmpty());
        child<QPushButton>(&pane, "btnStartFirefox")->click();
        // The order matters: each button has to pass its own browser's name, once per click.
        QCOMPARE(started, (QStringList{"chrome", "firefox"}));
        const QList<MessageBox::Question> questions = MessageBox::takeQuestions();
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions.first().informativeText, QStringLiteral("no firefox on PATH"));
    }

    void theScriptTagFollowsThePort()
    {
        PreferencesBrowserController pane;
        auto *tag = child<QLineEdit>(&pane, "txtLiveReloadTag");
        QCOMPARE(tag->text(),
                 QStringLiteral("<script src=\"http://localhost:35729/livereload.js\"></script>"));
        // Port 0 means that LiveReload is off, so the field shows a note in place of a tag that
        // could not work.
        child<QSpinBox>(&pane, "txtLiveReloadPort")->setValue(0);
        QCOMPARE(tag->text(), QStringLiteral("(LiveReload is off)"));
    }

    void everyControlHasAnAccessibleName()
    {
        PreferencesWindowController window;
        // The panes are created as children of the window, which deletes them with itself. The
        // casts give the list a common element type.
        for (QWidget *pane : {static_cast<QWidget *>(new PreferencesGeneralController(&window)),
                              static_cast<QWidget *>(new PreferencesBrowserController(&window))}) {
            for (QWidget *control : pane->findChildren<QWidget *>()) {
                // A spin box's own line edit is reached through the spin box.
                if (qobject_cast<QAbstractSpinBox *>(control->parentWidget()))
                    continue;
                // Only controls that a user operates need a name; labels and containers are passed
                // over. QAbstractButton covers both check boxes and push buttons.
                if (qobject_cast<QAbstractButton *>(control) ||
                    qobject_cast<QComboBox *>(control) || qobject_cast<QLineEdit *>(control) ||
                    qobject_cast<QSpinBox *>(control))
                    QVERIFY2(!control->accessibleName().isEmpty(),
                             qPrintable(control->objectName()));
            }
        }
    }
};

// Supplies main() with the application object that widgets need. The class is declared in this
// source file, so its moc code has to be included after it.
QTEST_MAIN(TestPreferencesWindow)
#include "test_preferences_window.moc"
