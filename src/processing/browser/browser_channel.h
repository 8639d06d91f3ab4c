#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace mirevale::processing {

// One refresh as a channel carries it out.
struct BrowserRefresh {
    enum class Tabs {
        Current,  // the visible tab of every window
        Matching, // every tab whose address contains one of the search texts
    };
    QString script;
    // Whether the script is the stylesheet refresh (channels that refresh by command, not
    // by script, swap stylesheets in place then).
    bool stylesheets = false;
    // The project-relative outputs the change wrote, for channels that match stylesheets by
    // address; may be empty.
    QStringList paths;
    // The project folders the change is in; empty: not known (any project's pages).
    QStringList projects;
    Tabs tabs = Tabs::Current;
    QStringList searches;
    bool front = false; // bring the browser forward as well
};

// A way to run a script in the tabs of one browser (a remote-debugging protocol).
// A browser whose endpoint does not answer counts as not running and gets nothing.
class BrowserChannel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~BrowserChannel() override = default;

    virtual QString name() const = 0;
    // How a report names the channel: "in Chrome".
    virtual QString where() const { return QStringLiteral("in ") + name(); }
    // Starts the refresh. finished() follows once every selected tab has had the script (or
    // failed), possibly before start returns. Each tab gets the script at most once.
    virtual void start(const BrowserRefresh &refresh) = 0;
    // Gives up on a refresh still running: leaves the browser as it can (ending any session
    // it holds) and drops the connections. finished() is not emitted afterwards.
    virtual void abort() = 0;
    // The pages that got the script in the last refresh, also one aborted half-way.
    int refreshedPages() const { return m_refreshed; }

    // Whether a tab's address contains one of the search texts, ignoring case as a URL
    // host does.
    static bool addressMatches(const QString &address, const QStringList &searches);

Q_SIGNALS:
    void finished();

protected:
    int m_refreshed = 0;
};

} // namespace mirevale::processing
