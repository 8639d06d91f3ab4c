#pragma once

#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace mirevale::shell {

// One desktop application per store. The running one listens on a local socket in the
// user's runtime folder, named after the data folder, so that a later start, or a command
// that changes the project list, reaches it instead of opening the store a second time.
// One request and one reply per connection, each a line of JSON.
struct InstanceRequest {
    QString command; // "reopen", or the name of a command of the command line
    QStringList args;
};

struct InstanceReply {
    int status = 0;
    QString out;
    QString err;
};

// The socket's path: $XDG_RUNTIME_DIR (or a private folder in the temporary folder) plus a
// name derived from the application's data folder.
QString instanceSocketPath();

class InstanceServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<InstanceReply(const InstanceRequest &)>;

    explicit InstanceServer(QObject *parent = nullptr);
    ~InstanceServer() override;

    // Becomes the running instance. False when another instance answers on the socket (then
    // nothing changed). A socket left behind by a run that crashed is taken over.
    bool listen();
    bool isListening() const { return m_server.isListening(); }
    // Runs on the main thread for each request, one at a time in the order they came: a
    // request that arrives while one is served (a command may run the event loop) waits.
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    // Whether this process is the running instance: its commands must not be forwarded to
    // itself.
    static bool isServingInThisProcess();

private:
    struct Pending {
        QPointer<QLocalSocket> socket;
        InstanceRequest request;
    };
    void accept();
    void serve();

    QLocalServer m_server;
    Handler m_handler;
    QList<Pending> m_queue;
    bool m_serving = false;
};

namespace InstanceClient {
// Whether an application answers on the socket.
bool isRunning();
// Sends the request to the running application and waits for its reply; std::nullopt when
// none runs (or it stopped answering before it replied).
std::optional<InstanceReply> send(const InstanceRequest &request, int timeoutMs = 120000);
} // namespace InstanceClient

} // namespace mirevale::shell
