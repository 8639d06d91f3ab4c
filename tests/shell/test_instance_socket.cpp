/*
 * Checks which folder the instance socket path lies in when XDG_RUNTIME_DIR is unset. Each test
 * prepares an entry named after the user id in a fresh temporary folder, points TMPDIR at that
 * folder and then asks for the path. Environment and expected warning must be in place before that
 * call.
 */
#include "shell/instance_channel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace mirevale;

// Without a runtime folder the socket goes into a folder of the shared temporary folder, which
// another user could have made first.
class TestInstanceSocket : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theFallbackFolderMustBeOurs_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("used");
        QTest::newRow("private") << 0700 << true;
        QTest::newRow("open to others") << 0777 << false;
        QTest::newRow("readable by the group") << 0750 << false;
    }

    void theFallbackFolderMustBeOurs()
    {
        QFETCH(int, mode);
        QFETCH(bool, used);
        QTemporaryDir temporary;
        const QString folder = temporary.filePath(QStringLiteral("mirevale-%1").arg(::getuid()));
        QVERIFY(QDir().mkdir(folder));
        // The mode given at creation is narrowed by the umask; chmod sets exactly the bits of the
        // row.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)), 0);
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
        // QTest fails a test whose announced message never comes, so this is set for refused
        // folders only.
        if (!used)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not a private")));
        const QString socket = shell::instanceSocketPath();
        QCOMPARE(socket.startsWith(folder + QLatin1Char('/')), used);
    }

    void aLinkInItsPlaceIsNotFollowed()
    {
        QTemporaryDir temporary;
        QTemporaryDir elsewhere;
        const QString folder = temporary.filePath(QStringLiteral("mirevale-%1").arg(::getuid()));
        // The target is a real folder of the same user, so the refusal rests on the link itself.
        QVERIFY(QFile::link(elsewhere.path(), folder));
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not a private")));
        QVERIFY(!shell::instanceSocketPath().startsWith(folder + QLatin1Char('/')));
    }
};

QTEST_GUILESS_MAIN(TestInstanceSocket)
#include "test_instance_socket.moc"
