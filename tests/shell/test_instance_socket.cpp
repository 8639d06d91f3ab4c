/*
 * Checks where instanceSocketPath() puts the socket and how InstanceServer orders its requests.
 * The path tests build a folder in a temporary place, point the environment at it and then ask for
 * the path. The request test runs InstanceClient on two threads while the main thread spins the
 * event loop. The environment belongs to the whole process, so each test sets or unsets the
 * variables it needs before asking.
 */
#include "shell/instance_channel.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sends a request the way the command line does, from a thread of its own.
class Sender : public QThread {
public:
    explicit Sender(mirevale::shell::InstanceRequest request)
        : m_request(std::move(request))
    {}
    // Written on the sender's thread without a lock, so it is read only once isFinished() is true.
    std::optional<mirevale::shell::InstanceReply> reply;

private:
    void run() override { reply = mirevale::shell::InstanceClient::send(m_request, 30000); }
    mirevale::shell::InstanceRequest m_request;
};

} // namespace

using namespace mirevale;

// Requests to the running application, and (without a runtime folder) the socket goes into a folder
// of the shared temporary folder, which another user could have made first.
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
        // mkdir() is subject to the umask, so the exact bits are set here: under a umask of 022 a
        // mode of 0777 would come out as 0755.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)), 0);
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
        // An announced message that does not come fails the test, so the refusal has to be logged
        // too.
        if (!used)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not a private")));
        const QString socket = shell::instanceSocketPath();
        QCOMPARE(socket.startsWith(folder + QLatin1Char('/')), used);
    }

    // A remove that arrives while an add still runs (a big folder's scan spins the event
    // loop) waits for it: each is answered with what it did, in order.
    void requestsAreServedOneAtATimeInOrder()
    {
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        shell::InstanceServer server;
        QVERIFY(server.listen());
        QSet<QString> registered;
        QStringList events;
        // Declared ahead of the handler, which holds it by reference and starts it.
        Sender remove({QStringLiteral("remove"), {QStringLiteral("/big")}});
        server.setHandler([&](const shell::InstanceRequest &request) {
            const QString folder = request.args.value(0);
            events << request.command + QLatin1String(" begins");
            shell::InstanceReply reply;
            if (request.command == QLatin1String("add")) {
                // Started from inside the add, so that the remove arrives during the wait. Served
                // at once, it would begin before "add ends" and find "/big" not yet registered,
                // with status 1.
                remove.start();
                QTest::qWait(800); // the scan, while the remove comes
                registered.insert(folder);
                reply.out = QStringLiteral("Added %1").arg(folder);
            } else if (registered.remove(folder)) {
                reply.out = QStringLiteral("Removed %1").arg(folder);
            } else {
                reply.status = 1;
                reply.err = QStringLiteral("%1 is not registered").arg(folder);
            }
            events << request.command + QLatin1String(" ends");
            return reply;
        });
        Sender add({QStringLiteral("add"), {QStringLiteral("/big")}});
        add.start();
        // A thread not yet started is not finished either, so this cannot pass before the handler
        // has started the remove.
        QTRY_VERIFY_WITH_TIMEOUT(add.isFinished() && remove.isFinished(), 20000);
        QCOMPARE(events, (QStringList{"add begins", "add ends", "remove begins", "remove ends"}));
        QVERIFY(add.reply && remove.reply);
        QCOMPARE(add.reply->out, QStringLiteral("Added /big"));
        QCOMPARE(remove.reply->out, QStringLiteral("Removed /big"));
        QVERIFY(registered.isEmpty());
        qunsetenv("XDG_RUNTIME_DIR");
    }

    void aLinkInItsPlaceIsNotFollowed()
    {
        QTemporaryDir temporary;
        QTemporaryDir elsewhere;
        const QString folder = temporary.filePath(QStringLiteral("mirevale-%1").arg(::getuid()));
        // QTemporaryDir makes its folder for the owner alone, so a check that followed the link
        // would find a private folder and accept it.
        QVERIFY(QFile::link(elsewhere.path(), folder));
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not a private")));
        QVERIFY(!shell::instanceSocketPath().startsWith(folder + QLatin1Char('/')));
    }
};

QTEST_GUILESS_MAIN(TestInstanceSocket)
#include "test_instance_socket.moc"
