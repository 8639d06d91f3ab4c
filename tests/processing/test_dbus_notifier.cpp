// The desktop notifier against a notification service on a private session bus.
#include "processing/notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtConcurrent>

using namespace mirevale::processing;

// Answers Notify as a notification daemon would, keeping what it was sent.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // The four lists run in parallel: index i in each belongs to the same Notify call.
    QStringList summaries;
    QStringList bodies;
    QStringList icons;
    QStringList desktopEntries;

public Q_SLOTS:
    // The parameter types form the D-Bus signature of the exported slot, so the unnamed ones must
    // stay even though nothing reads them.
    uint Notify(const QString &, uint, const QString &icon, const QString &summary,
                const QString &body, const QStringList &, const QVariantMap &hints, int)
    {
        icons << icon;
        desktopEntries << hints.value(QStringLiteral("desktop-entry")).toString();
        summaries << summary;
        bodies << body;
        // The summary is already appended here, so the first notification gets id 1 and zero is
        // never returned.
        return uint(summaries.size());
    }
};

class DBusNotifierTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void deliversOnlyWhileTheServiceIsThere();

private:
    QProcess m_bus;
    QString m_address;
};

void DBusNotifierTest::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("dbus-daemon is not installed (Debian package dbus)");
    // With --nofork the daemon stays a direct child that m_bus can stop, and --print-address makes
    // it write its address to standard output, where it is read below.
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"),
                 QStringLiteral("--print-address")});
    QVERIFY(m_bus.waitForStarted());
    QVERIFY(m_bus.waitForReadyRead(5000));
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    QVERIFY(!m_address.isEmpty());
    // Before the first use of the session bus, so that the notifier talks to this one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}

void DBusNotifierTest::cleanupTestCase()
{
    // No daemon is running if the start was skipped or failed, and then there is nothing to stop.
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        m_bus.waitForFinished();
    }
}

void DBusNotifierTest::deliversOnlyWhileTheServiceIsThere()
{
    DBusNotifier notifier;
    QVERIFY(!notifier.isAvailable());

    // A separate named connection lets the test play the service on the same private bus that the
    // notifier uses as its session bus.
    QDBusConnection service =
        QDBusConnection::connectToBus(m_address, QStringLiteral("fake-notification-service"));
    QVERIFY(service.isConnected());
    FakeNotificationService fake;
    // The object goes on the bus before the name is claimed, so a caller that sees the name also
    // finds something to answer it.
    QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                   QDBusConnection::ExportAllSlots));
    QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
    QTRY_VERIFY(notifier.isAvailable());

    // Passes deliver from their pool thread while the service answers on this one.
    QFuture<void> delivery = QtConcurrent::run([&notifier] {
        notifier.deliver(QStringLiteral("main.less - Error"), QStringLiteral("✘ Less"));
    });
    // The retry keeps this thread's event loop turning, which the fake needs in order to answer.
    // One Notify call fills all four lists, so the plain comparisons below can follow at once.
    QTRY_COMPARE(fake.summaries, QStringList{QStringLiteral("main.less - Error")});
    QCOMPARE(fake.bodies, QStringList{QStringLiteral("✘ Less")});
    QCOMPARE(fake.icons, QStringList{QStringLiteral("com.ondrik.mirevale")});
    QCOMPARE(fake.desktopEntries, QStringList{QStringLiteral("com.ondrik.mirevale")});
    // The task holds a reference to the local notifier, so it must end before this function
    // returns. Waiting in short steps keeps events flowing meanwhile.
    while (!delivery.isFinished())
        QTest::qWait(10);

    service.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    QTRY_VERIFY(!notifier.isAvailable());
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-notification-service"));
}

QTEST_GUILESS_MAIN(DBusNotifierTest)
#include "test_dbus_notifier.moc"
