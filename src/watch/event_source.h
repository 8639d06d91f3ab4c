#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace mirevale::watch {

// Flag bits of a WatchEvent. The values are those the watch filter was written against, so
// that its masks (0xA00, 0x1800, 0xB00) apply unchanged whatever the platform.
namespace EventFlag {
// Events were lost: the consumer must rescan the whole tree. Carried by an entry for the
// root; needsRescan() is emitted as well.
inline constexpr quint32 MustScanSubDirs = 0x1;
inline constexpr quint32 ItemCreated = 0x100;
inline constexpr quint32 ItemRemoved = 0x200;
inline constexpr quint32 ItemRenamed = 0x800;
inline constexpr quint32 ItemModified = 0x1000;
inline constexpr quint32 ItemIsFile = 0x10000;
inline constexpr quint32 ItemIsDir = 0x20000;

inline constexpr quint32 RemovedOrRenamed = ItemRemoved | ItemRenamed;
inline constexpr quint32 RenamedOrModified = ItemRenamed | ItemModified;
inline constexpr quint32 CreatedRemovedOrRenamed = ItemCreated | ItemRemoved | ItemRenamed;
} // namespace EventFlag

// One changed item. Within a batch each path appears once, its flags OR-ed together.
struct WatchEvent {
    QString path; // absolute, below root(), in the same form as root()
    quint32 flags = 0;

    friend bool operator==(const WatchEvent &, const WatchEvent &) = default;
};

using WatchBatch = QList<WatchEvent>;

// Watches one folder tree and delivers its changes in batches on the thread the object
// lives on (the main thread). Symbolic links to folders are not entered. A slot may stop()
// the source, but must not delete it (use deleteLater()).
//
// Timing: a change after a quiet spell of settle() is delivered once changes have paused for
// settle() (so one save by an editor makes one batch), at most latency() after it began; a
// change that follows a batch closer than settle() belongs to a stream, which is collected and
// delivered latency() after its first change. Changes to the application's own files (see
// setOwnFiles) are delivered, but do not count as activity: a save right after an output
// was written is still delivered after settle().
//
// A file counts as modified once it is closed after writing or moved into place, never while
// it is being written. Within a batch, files that came and went again (an editor's temporary
// file) are left out, and a backup file written beside a saved file ("main.less~",
// "main.less.bak") is reported as created, not modified, so that one save gives one modified
// entry.
class EventSource : public QObject {
    Q_OBJECT
public:
    // The platform's implementation, for the folder `root` (canonicalised on start()).
    static std::unique_ptr<EventSource> create(const QString &root);

    ~EventSource() override;

    // The folder as given to the constructor.
    const QString &requestedRoot() const { return m_requestedRoot; }
    // The folder with symbolic links resolved, the prefix of every reported path; empty
    // until start() succeeds.
    const QString &root() const { return m_root; }

    // Starts watching. False (and the tree stays unwatched) when the folder does not exist
    // or the platform refuses; the reason is written to the log. Starting a running source
    // restarts it.
    virtual bool start() = 0;
    // Stops watching and drops changes not yet delivered. Stopping a stopped source does
    // nothing.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    std::chrono::milliseconds latency() const { return m_latency; }
    void setLatency(std::chrono::milliseconds latency) { m_latency = latency; }
    std::chrono::milliseconds settle() const { return m_settle; }
    void setSettle(std::chrono::milliseconds settle) { m_settle = settle; }
    // Tells the files this application writes (outputs, its settings file, its temporary
    // files) by their absolute path; called on the source's thread. None by default.
    using OwnFiles = std::function<bool(const QString &path)>;
    void setOwnFiles(OwnFiles ownFiles) { m_ownFiles = std::move(ownFiles); }
    const OwnFiles &ownFiles() const { return m_ownFiles; }

Q_SIGNALS:
    void eventsArrived(const mirevale::watch::WatchBatch &batch);
    // Changes were lost (the kernel's queue overflowed): rescan the whole project.
    void needsRescan();
    // Some folders could not be watched because of a system limit; emitted once per start
    // (possibly from within start(), so connect first), with a message that says how to
    // raise the limit. The rest stays watched.
    void watchLimitReached(const QString &message);
    // The root folder was removed, renamed or unmounted; the source has stopped.
    void rootGone();

protected:
    explicit EventSource(QString root, QObject *parent = nullptr);
    void setRoot(const QString &root) { m_root = root; }

private:
    QString m_requestedRoot;
    QString m_root;
    std::chrono::milliseconds m_latency{1000};
    // Measured (bench_watch_settle): the seven editor save styles stay one batch down to 5 ms;
    // 20 ms, four times that, leaves room for a slower disk or a loaded machine and is still
    // far below what a person notices.
    std::chrono::milliseconds m_settle{20};
    OwnFiles m_ownFiles;
};

} // namespace mirevale::watch

Q_DECLARE_METATYPE(mirevale::watch::WatchEvent)
