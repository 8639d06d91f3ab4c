// The update window while release notes of 20,000 nested tables load from a loopback server:
// the longest the main thread goes without answering (target: under 1 s) and the time until
// the notes are shown. Beside it, for scale, the rich-text engine given a page nested only
// 12 deep as it stands.

#include "shell/update_feed.h"
#include "ui/update/update_window_controller.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>

#include <cstdio>

using namespace mirevale;

namespace {

// The tags are left open on purpose of depth alone: 15 bytes a level and 14 for the paragraph, so
// 20,000 levels make 300,014 bytes, printed as 300 KB.
QByteArray nested(int depth)
{
    return QByteArray("<table><tr><td>").repeated(depth) + "<p>Faster.</p>";
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    const QByteArray page = nested(20000);
    QTcpServer server;
    // No port is given, so the system picks a free one, which the feed's address reads back below.
    if (!server.listen(QHostAddress::LocalHost))
        return 1;
    // The server runs on the main thread too: it answers when the event loop is free, and its own
    // work counts in the measured gaps.
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &page] {
            // The request is dropped unread, so whatever is asked for gets the same page.
            socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                          QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
            // Closes once the pending bytes are written, so the page is not cut short.
            socket->disconnectFromHost();
        });
    });

    shell::UpdateFeed feed;
    feed.build = 999999;
    feed.version = QStringLiteral("9");
    feed.changelogUrl = QStringLiteral("http://127.0.0.1:%1/notes.html").arg(server.serverPort());
    QElapsedTimer clock;
    clock.start();
    // The pointer turns null if the window deletes itself, which makes the later delete harmless.
    QPointer<ui::UpdateWindowController> window = new ui::UpdateWindowController(feed);
    window->show();
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer tick;
    // The time between two ticks is about 10 ms while the loop is free. Work that blocks it for
    // 400 ms delays the next tick, and restart() then returns about 400.
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { longestGap = qMax(longestGap, sinceTick.restart()); });
    sinceTick.start();
    tick.start(10);
    double shown = -1;
    QObject::connect(window, &ui::UpdateWindowController::changelogLoaded, [&] {
        shown = double(clock.nsecsElapsed()) / 1e6;
        // Runs the loop a little longer, so that a stall just after the signal is still caught.
        QTimer::singleShot(100, &application, &QApplication::quit);
    });
    // Ends the run if the notes never load; shown is then still -1 and the exit code is 1.
    QTimer::singleShot(60000, &application, &QApplication::quit);
    application.exec();
    // Adds the stretch since the last tick, which no further tick will report.
    longestGap = qMax(longestGap, sinceTick.elapsed());
    std::printf("update window, release notes of 20,000 nested tables (%.0f KB): main thread's "
                "longest wait %lld ms (target < 1000 ms), notes shown after %.1f ms\n",
                double(page.size()) / 1000.0, static_cast<long long>(longestGap), shown);
    delete window;

    QTextBrowser raw;
    raw.resize(600, 400);
    raw.show();
    clock.restart();
    raw.setHtml(QString::fromUtf8(nested(12)));
    // Laid out, as painting it would.
    [[maybe_unused]] const QSizeF laidOut = raw.document()->size();
    std::printf("  the same page nested 12 deep, rendered as it stands: %.1f ms\n",
                double(clock.nsecsElapsed()) / 1e6);
    std::fflush(stdout);
    // Here the target decides as well: a wait of 1000 ms or more fails the run.
    return shown >= 0 && longestGap < 1000 ? 0 : 1;
}
