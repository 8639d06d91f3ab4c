#pragma once

#include "shell/update_feed.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

namespace mirevale::shell {

// What an update check shows. The windows implement it; without them every answer is logged.
class UpdatePresenter {
public:
    virtual ~UpdatePresenter() = default;
    // The feed could not be fetched during an interactive check: the "Update Error!" alert.
    virtual void showCheckError() = 0;
    // An interactive check found nothing newer: the "You’re up-to-date!" alert.
    virtual void showUpToDate() = 0;
    // A newer build: the update window for it, replacing any earlier one.
    virtual void showUpdate(const UpdateFeed &feed) = 0;
    // An interactive check in a build that has no feed address.
    virtual void showNoFeed() = 0;
};

// Checks the update feed named by "updateUrlPreference": once in the background after
// start-up, and on demand. Main thread only; the fetch is asynchronous, so the event loop
// keeps serving the windows while it runs.
class UpdateManager : public QObject {
    Q_OBJECT
public:
    static constexpr char UpdateErrorMessage[] = "Update Error!";
    static constexpr char CheckErrorInformation[] =
        "An error occurred in retrieving update information. Please try again later.";
    static constexpr char DownloadErrorInformation[] =
        "An error occurred while downloading the update. Please try again later.";
    static constexpr char CancelUpdateButton[] = "Cancel Update";
    static constexpr char UpToDateMessage[] = "You’re up-to-date!";
    // The bundle name and its short version.
    static constexpr char UpToDateInformation[] =
        "%1 %2 is currently the newest version available.";
    // The bundle name.
    static constexpr char NewVersionTitle[] = "A new version of %1 is available!";
    // The bundle name, the feed's version, the running short version.
    static constexpr char NewVersionText[] =
        "%1 %2 is available - you have %3. Would you like to download it now ?";
    static constexpr char NoFeedText[] =
        "This build of Mirevale checks no update feed: its updates come with the system's "
        "packages.";
    static constexpr char CannotCheckLog[] = "UpdateManager : Cannot check for updates";
    static constexpr char InvalidDataLog[] = "UpdateManager : Invalid update data";

    // What one check ended with.
    enum class Outcome {
        NoFeed,      // no address configured
        CannotCheck, // unreachable, an error, no data, or an address that may not be fetched
        InvalidData, // not JSON, or not an object
        Silent,      // a background check with nothing to show (up to date, or skipped)
        UpToDate,    // an interactive check with nothing newer
        Offered,     // a newer build was shown
    };
    Q_ENUM(Outcome)

    // A feed is a few hundred bytes: a longer one, or one that takes longer to arrive, is
    // given up as one that cannot be read.
    static constexpr qint64 MaxFeedBytes = 1024 * 1024;
    static constexpr int DefaultCheckTimeoutMs = 30000;

    explicit UpdateManager(QObject *parent = nullptr);
    ~UpdateManager() override;

    // The application's instance, made on first use.
    static UpdateManager &sharedManager();

    // Not owned; nullptr logs every answer.
    void setPresenter(UpdatePresenter *presenter) { m_presenter = presenter; }

    // Whether "updateUrlPreference" names a feed at all.
    static bool hasFeed();
    // The address in the preferences, or the one this build was configured with.
    static QString feedAddress();

    // The menu item's action.
    void checkForUpdates() { checkForUpdates(true); }
    // Two seconds from now, a background check; nothing when there is no feed.
    void checkForUpdatesInBackground();
    void checkForUpdates(bool interactive);

    // The whole check's time limit, however slowly the data comes.
    void setCheckTimeout(int ms) { m_checkTimeoutMs = ms; }

    // "skippedBuildPreference", flushed at once.
    static void skipBuild(qint64 build);
    static bool isSkippedBuild(qint64 build);

    // The decision once the feed is read: Silent, UpToDate or Offered.
    static Outcome decide(const UpdateFeed &feed, bool interactive);

    // The feed fetched last; valid after an Offered outcome.
    const UpdateFeed &lastFeed() const { return m_lastFeed; }

Q_SIGNALS:
    void checkFinished(mirevale::shell::UpdateManager::Outcome outcome);

private:
    void finishCheck(QNetworkReply *reply, const QByteArray &data, bool interactive);
    void conclude(Outcome outcome);

    QNetworkAccessManager *m_network;
    UpdatePresenter *m_presenter = nullptr;
    UpdateFeed m_lastFeed;
    int m_checkTimeoutMs = DefaultCheckTimeoutMs;
};

} // namespace mirevale::shell
