/*
 * Fetches the update feed, decides whether its build should be offered and reports the outcome. A
 * check runs from checkForUpdates() through the asynchronous reply to finishCheck(), which parses
 * the data and asks decide(). Whichever way it ends, conclude() emits checkFinished as the last
 * step, after the presenter has been told. The preferences supply the feed address and the one
 * build the user skipped.
 */
#include "shell/update_manager.h"

#include "model/user_defaults.h"
#include "shell/safe_fetch.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <memory>

namespace mirevale::shell {

using model::UserDefaults;

UpdateManager::UpdateManager(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{}

UpdateManager::~UpdateManager() = default;

UpdateManager &UpdateManager::sharedManager()
{
    // Parented to the application so that it goes with it; made on the main thread.
    static QPointer<UpdateManager> shared;
    // The QPointer turns null once the application has deleted the instance, so no dangling
    // pointer is returned.
    if (!shared)
        shared = new UpdateManager(QCoreApplication::instance());
    return *shared;
}

QString UpdateManager::feedAddress()
{
    // Distribution builds leave the compiled address empty: their packages bring the updates.
    const QVariant stored = UserDefaults().value(QLatin1String(UserDefaults::UpdateUrl));
    // A stored value wins even when it is blank; that gives an empty address and so turns the
    // checks off.
    return (stored.isValid() ? stored.toString() : QStringLiteral(MIREVALE_UPDATE_FEED_URL))
        .trimmed();
}

bool UpdateManager::hasFeed()
{
    return !feedAddress().isEmpty();
}

void UpdateManager::checkForUpdatesInBackground()
{
    if (!hasFeed())
        return;
    // With this as context, the pending call is dropped if the manager is destroyed first.
    QTimer::singleShot(2000, this, [this] { checkForUpdates(false); });
}

void UpdateManager::checkForUpdates(bool interactive)
{
    const QString address = feedAddress();
    if (address.isEmpty()) {
        if (interactive && m_presenter)
            m_presenter->showNoFeed();
        conclude(Outcome::NoFeed);
        return;
    }
    QNetworkReply *reply = safeGet(*m_network, QUrl(address));
    if (!reply) {
        qWarning("%s (%s may not be fetched)", CannotCheckLog, qUtf8Printable(address));
        if (interactive && m_presenter)
            m_presenter->showCheckError();
        conclude(Outcome::CannotCheck);
        return;
    }
    // Read as it comes and no further than the cap: an endless body is cut off, not held.
    reply->setReadBufferSize(64 * 1024);
    auto data = std::make_shared<QByteArray>();
    // Reads at most one byte past the cap, which is enough to tell a full feed from one that is
    // too long: with 1048000 bytes held, it takes up to 577 more, and a total of 1048577 is
    // refused. Both handlers below share the buffer.
    const auto take = [reply, data] {
        *data += reply->read(MaxFeedBytes + 1 - data->size());
        return data->size() <= MaxFeedBytes;
    };
    connect(reply, &QNetworkReply::readyRead, this, [reply, take] {
        if (!take())
            reply->abort();
    });
    // Bounds the whole transfer, not the gaps between data. The abort ends in the finished handler
    // with an error set, so it counts as a failed check.
    QTimer::singleShot(m_checkTimeoutMs, reply, [reply] { reply->abort(); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, interactive, data, take] {
        // The last take() collects bytes that arrived after the final readyRead and applies the
        // cap to them too.
        const bool whole = reply->error() == QNetworkReply::NoError && take();
        finishCheck(reply, whole ? *data : QByteArray(), interactive);
    });
}

void UpdateManager::finishCheck(QNetworkReply *reply, const QByteArray &data, bool interactive)
{
    // Deferred because this runs inside the reply's own finished signal.
    reply->deleteLater();
    if (data.isEmpty()) {
        qWarning("%s", CannotCheckLog);
        if (interactive && m_presenter)
            m_presenter->showCheckError();
        conclude(Outcome::CannotCheck);
        return;
    }
    const std::optional<UpdateFeed> feed = UpdateFeed::parse(data);
    if (!feed) {
        qWarning("%s", InvalidDataLog);
        conclude(Outcome::InvalidData);
        return;
    }
    const Outcome outcome = decide(*feed, interactive);
    if (outcome == Outcome::Offered) {
        // Stored before the presenter and the signal, so that both can already use lastFeed().
        m_lastFeed = *feed;
        if (m_presenter)
            m_presenter->showUpdate(*feed);
    } else if (outcome == Outcome::UpToDate && m_presenter) {
        m_presenter->showUpToDate();
    }
    conclude(outcome);
}

void UpdateManager::conclude(Outcome outcome)
{
    if (!m_presenter) {
        switch (outcome) {
        case Outcome::UpToDate:
            qInfo("%s", UpToDateMessage);
            break;
        case Outcome::Offered:
            qInfo("%s", qUtf8Printable(
                            QString::fromUtf8(NewVersionTitle).arg(ApplicationVersion::name())));
            break;
        default:
            break;
        }
    }
    Q_EMIT checkFinished(outcome);
}

// With build 120 running, a feed at 120 is UpToDate when interactive and Silent otherwise, while
// 121 is Offered. If 121 was skipped, the background check stays Silent, but 122 is offered again.
UpdateManager::Outcome UpdateManager::decide(const UpdateFeed &feed, bool interactive)
{
    // A skipped build silences only the background check.
    if (!interactive && isSkippedBuild(feed.build))
        return Outcome::Silent;
    if (feed.build <= ApplicationVersion::build())
        return interactive ? Outcome::UpToDate : Outcome::Silent;
    return Outcome::Offered;
}

void UpdateManager::skipBuild(qint64 build)
{
    UserDefaults defaults;
    defaults.setValue(QLatin1String(UserDefaults::SkippedBuild), build);
    defaults.sync();
}

bool UpdateManager::isSkippedBuild(qint64 build)
{
    const QVariant skipped = UserDefaults().value(QLatin1String(UserDefaults::SkippedBuild));
    // Without the validity test, a missing preference would read as 0 and match a feed that has no
    // build.
    return skipped.isValid() && skipped.toLongLong() == build;
}

} // namespace mirevale::shell
