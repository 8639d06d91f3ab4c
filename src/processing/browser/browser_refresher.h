#pragma once

#include "processing/browser/browser_channel.h"
#include "processing/browser/browser_reload.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

namespace mirevale::processing {

class LiveReloadServer;

// What one refresh pass did, channel by channel.
struct RefreshReport {
    struct Channel {
        QString where; // "in Chrome", "over LiveReload"
        int pages = 0;
    };
    ReloadMode mode = ReloadNone;
    QList<Channel> channels; // every channel asked, in order

    int pages() const;
    // "Refreshed 1 page in Chrome and 2 pages over LiveReload", or "No browser answered".
    QString text() const;
};

// Refreshes the pages open in the browsers after a change, on the main thread without ever
// blocking it: refresh() returns at once, the channels run on the event loop, and refreshed()
// reports each pass. The debugging-port browsers come from the settings at each pass (Chrome
// first, then Firefox); added channels (LiveReload) are asked before them. However the
// browsers behave, a pass ends within about two seconds.
class BrowserRefresher : public QObject {
    Q_OBJECT
public:
    explicit BrowserRefresher(QObject *parent = nullptr);
    ~BrowserRefresher() override;

    // Starts a pass, or when one is running, merges the request into the one pass that
    // follows it: a reload wins over a stylesheet refresh, the paths are joined. Mode -1
    // does nothing. paths are the project-relative outputs the change wrote, in the project
    // folder `project` (empty: not known).
    void refresh(ReloadMode mode, const QStringList &paths = {}, const QString &project = {});
    bool isBusy() const { return m_running; }

    // Starts the LiveReload server of the settings ("liveReloadPort", 0 for none, and
    // "liveReloadAddress") as a channel of this refresher, replacing one already started.
    // false with *message a sentence for the user when it cannot listen; the other
    // channels work all the same.
    bool startLiveReload(QString *message);
    void stopLiveReload();
    // The server started, or nullptr.
    LiveReloadServer *liveReload() const { return m_liveReload.get(); }

    // A channel asked on every pass; not owned. Removing the one that runs gives it up.
    void addChannel(BrowserChannel *channel);
    void removeChannel(BrowserChannel *channel);

Q_SIGNALS:
    void refreshed(const mirevale::processing::RefreshReport &report);
    // No pass is running or waiting any more.
    void idle();

private:
    struct Request {
        ReloadMode mode = ReloadNone;
        QStringList paths;
        QStringList projects;
        bool anyProject = false; // one of the requests merged did not say
    };
    struct Step {
        QPointer<BrowserChannel> channel;
        BrowserRefresh refresh;
    };

    void startPass(const Request &request);
    void startStep();
    void stepFinished();
    void stepTimedOut();
    void endStep();
    void endPass();

    std::vector<QPointer<BrowserChannel>> m_channels;
    std::unique_ptr<LiveReloadServer> m_liveReload;
    // The pass that runs.
    bool m_running = false;
    std::optional<Request> m_pending;
    std::vector<Step> m_steps;
    std::vector<std::unique_ptr<BrowserChannel>> m_owned;
    size_t m_step = 0;
    bool m_stepActive = false;
    QDeadlineTimer m_bound;
    QTimer m_deadline;
    RefreshReport m_report;
};

} // namespace mirevale::processing
