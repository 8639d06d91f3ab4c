#pragma once

#include "watch/event_source.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QSocketNotifier>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace mirevale::watch {

// The event source on Linux: one inotify watch per folder of the tree, read on the owning
// thread through a QSocketNotifier. Folders that appear later are watched at once and then
// scanned, so that what was put into them before the watch existed is reported too.
class InotifyEventSource final : public EventSource {
    Q_OBJECT
public:
    explicit InotifyEventSource(const QString &root, QObject *parent = nullptr);
    ~InotifyEventSource() override;

    bool start() override;
    void stop() override;
    bool isRunning() const override { return m_fd >= 0; }

    // Folders currently watched.
    qsizetype watchCount() const { return m_pathOfWatch.size(); }

    // Test hooks. decodeRawEvents() feeds records laid out as the kernel writes them
    // (struct inotify_event followed by its name) to the decoder, as if read from the
    // queue. The fault, when set, is asked before each watch is added; a non-zero result is
    // taken as the errno of a failed inotify_add_watch().
    void decodeRawEvents(const QByteArray &records);
    using AddWatchFault = std::function<int(const QByteArray &nativePath)>;
    void setAddWatchFault(AddWatchFault fault) { m_addWatchFault = std::move(fault); }

private:
    // What an event did to the item at its path.
    enum class Presence { Unchanged, Created, MovedIn, Vanished };
    struct PendingEntry {
        QByteArray path;
        quint32 flags = 0;
        Presence first = Presence::Unchanged; // by the first event of the batch
        bool present = true;                  // it exists after the last event of the batch
    };
    struct DetachedTree {
        quint32 cookie = 0;
        QByteArray path;
        QMap<QByteArray, int> watches;
    };

    void readEvents();
    void decode(const char *data, qsizetype size);
    void handleEvent(int wd, quint32 mask, quint32 cookie, const QByteArray &name);
    void finishDecoding();

    bool addWatch(const QByteArray &dir);
    void watchTree(const QByteArray &top, bool reportContents);
    QMap<QByteArray, int> takeTree(const QByteArray &top);
    void forgetWatch(int wd);
    void resync();
    void reportWatchLimit();

    void addEntry(const QByteArray &path, quint32 flags, Presence presence);
    void scheduleDelivery(bool activity);
    void deliver();
    bool hasUnreadEvents() const;
    WatchBatch takeBatch();
    void handleRootGone();

    int m_fd = -1;
    int m_rootWatch = -1;
    QByteArray m_nativeRoot;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<int, QByteArray> m_pathOfWatch;
    QMap<QByteArray, int> m_watchOfPath;  // sorted, so a folder's subtree is one range
    std::vector<DetachedTree> m_detached; // folders moved away, until their other half shows
    AddWatchFault m_addWatchFault;
    bool m_limitReported = false;

    std::vector<PendingEntry> m_pending;
    QHash<QByteArray, qsizetype> m_pendingIndex;
    bool m_touched = false;
    bool m_active = false;   // a change to a file not of our own since the last delivery check
    bool m_rootLost = false; // seen while decoding, acted on once decoding is done
    bool m_overflowed = false;

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastEventAt = -1;
    qint64 m_batchStartedAt = 0;
    bool m_settling = false;
};

} // namespace mirevale::watch
