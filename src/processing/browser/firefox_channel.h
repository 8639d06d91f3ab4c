#pragma once

#include "processing/browser/browser_channel.h"

#include <vector>

namespace mirevale::processing {

class JsonRpcSocket;

// Firefox over WebDriver BiDi at ws://127.0.0.1:PORT/session: a session for each refresh,
// the top-level browsing contexts from browsingContext.getTree, script.evaluate in each.
// Firefox allows one session at a time and keeps it after the connection drops, so the
// session is always ended, on abort as well.
class FirefoxChannel : public BrowserChannel {
    Q_OBJECT
public:
    explicit FirefoxChannel(int port, QObject *parent = nullptr);
    ~FirefoxChannel() override;

    QString name() const override { return QStringLiteral("Firefox"); }
    void start(const BrowserRefresh &refresh) override;
    void abort() override;

private:
    struct Tab {
        QString context;
        bool selected = false;
        bool visible = false;
        bool done = false;
    };

    void onOpened();
    void onTree(const QJsonObject &result, const QString &error);
    void startTab(size_t index);
    void runScript(size_t index);
    void tabDone(size_t index);
    void endSession();
    void finish();
    void drop();

    int m_port;
    BrowserRefresh m_refresh;
    JsonRpcSocket *m_socket = nullptr;
    std::vector<Tab> m_tabs;
    size_t m_remaining = 0;
    bool m_running = false;
    bool m_session = false;
};

} // namespace mirevale::processing
