#pragma once

#include "processing/browser/browser_channel.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>

#include <vector>

class QNetworkReply;

namespace mirevale::processing {

class JsonRpcSocket;

// Chromium and Google Chrome over the DevTools Protocol: the page targets come from
// http://127.0.0.1:PORT/json/list, and each page is driven over its own WebSocket with
// Runtime.evaluate.
class ChromeChannel : public BrowserChannel {
    Q_OBJECT
public:
    explicit ChromeChannel(int port, QObject *parent = nullptr);
    ~ChromeChannel() override;

    QString name() const override { return QStringLiteral("Chrome"); }
    void start(const BrowserRefresh &refresh) override;
    void abort() override;

private:
    struct Page {
        QString address;
        QUrl socketUrl;
        bool selected = false; // by address, for matching tabs
        bool visible = false;
        bool done = false;
        JsonRpcSocket *socket = nullptr;
    };

    void onList();
    void startPage(size_t index);
    void runScript(size_t index);
    void pageDone(size_t index);
    void bringForward();
    void finish();

    int m_port;
    BrowserRefresh m_refresh;
    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_list;
    std::vector<Page> m_pages;
    size_t m_remaining = 0;
    bool m_running = false;
};

} // namespace mirevale::processing
