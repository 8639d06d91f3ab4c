// The Browsers pane's text fields as the keyboard leaves them: only a change is stored.
#include "support/app_data.h"

#include "model/user_defaults.h"
#include "ui/preferences/preferences_browser_controller.h"

#include <QLineEdit>
#include <QSettings>
#include <QTest>

using namespace mirevale;
using model::UserDefaults;

// A data-driven test: each row pairs a field's object name with the key it is stored under, and
// the same steps run for each row.
class TestPreferencesFields : public QObject {
    Q_OBJECT

    static bool storedByUser(const char *key)
    {
        // Asks the settings file itself whether the key is present, which a value read through
        // UserDefaults would not tell.
        return QSettings(UserDefaults::filePath(), QSettings::IniFormat)
            .contains(QLatin1String(key));
    }

private Q_SLOTS:
    // Also runs before each data row, so a key stored for one field cannot affect the next.
    void init() { mirevale::testing::resetApplicationState(); }

    void leavingAnUntouchedFieldStoresNothing_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("key");
        QTest::newRow("addresses") << "txtUrlStrings" << UserDefaults::ReloadUrls;
        QTest::newRow("extensions") << "txtExtensions" << UserDefaults::ReloadExtensions;
        QTest::newRow("origins") << "txtLiveReloadOrigins" << UserDefaults::LiveReloadOrigins;
    }
    void leavingAnUntouchedFieldStoresNothing()
    {
        QFETCH(QString, field);
        QFETCH(QString, key);
        const QByteArray name = key.toLatin1();
        // The browsers refreshed, so that every field takes input.
        UserDefaults().setValue(QStringLiteral("chromeReload"), 2);
        UserDefaults().setValue(QStringLiteral("firefoxReload"), 2);
        ui::PreferencesBrowserController pane;
        pane.show();
        QVERIFY(QTest::qWaitForWindowActive(&pane));
        auto *text = pane.findChild<QLineEdit *>(field);
        QVERIFY(text);
        QVERIFY(text->isEnabled());
        text->setFocus();
        // Focus must really arrive first, or the Tab below would not end an edit in this field.
        QTRY_VERIFY(text->hasFocus());
        QTest::keyClick(text, Qt::Key_Tab); // focus leaves: editing ends
        QTRY_VERIFY(!text->hasFocus());
        QVERIFY(!storedByUser(name.constData()));
        text->setFocus();
        QTRY_VERIFY(text->hasFocus());
        // Return ends editing while the focus stays, the second way to finish without a change.
        QTest::keyClick(text, Qt::Key_Return);
        QVERIFY(!storedByUser(name.constData()));

        // End drops any selection made when the field got focus, so "x" is appended to the text
        // instead of replacing it.
        QTest::keyClick(text, Qt::Key_End);
        QTest::keyClicks(text, QStringLiteral("x"));
        QTest::keyClick(text, Qt::Key_Tab);
        QTRY_VERIFY(storedByUser(name.constData()));
        QCOMPARE(UserDefaults().stringValue(key), text->text());
    }
};

QTEST_MAIN(TestPreferencesFields)
#include "test_preferences_fields.moc"
