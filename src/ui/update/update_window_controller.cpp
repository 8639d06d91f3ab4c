/*
 * Offers a newer build and fetches its release notes while the window is already usable. The
 * constructor fills in the texts and starts loadChangelog(), which collects the page up to a size
 * cap, has a worker thread reduce it, and passes the result to showChangelog() on the main thread.
 * If the fetch fails, the loading page stays. Skip, later and download each end by closing the
 * window, which deletes it.
 */
#include "ui/update/update_window_controller.h"

#include "shell/release_notes.h"
#include "shell/safe_fetch.h"
#include "shell/update_manager.h"
#include "ui/common/accessible_views.h"
#include "ui/common/images.h"
#include "ui/common/window_keys.h"
#include "ui/update/download_window_controller.h"
#include "ui_update_window_controller.h"

#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTimer>
#include <QtConcurrent>

#include <memory>

namespace mirevale::ui {

namespace {
// Before any instance exists: interfaces are cached while widgets are built.
[[maybe_unused]] const bool accessible =
    (AccessibleViews::registerWindow(UpdateWindowController::staticMetaObject.className()), true);
} // namespace

using shell::ApplicationVersion;
using shell::UpdateManager;

UpdateWindowController::UpdateWindowController(const shell::UpdateFeed &feed,
                                               const QString &downloadFolder, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_feed(feed)
    , m_downloadFolder(downloadFolder)
    , m_ui(std::make_unique<Ui::UpdateWindowController>())
    , m_network(new QNetworkAccessManager(this))
{
    m_ui->setupUi(this);
    addCloseKeys(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(Images::applicationIcon());
    m_ui->imageView->setPixmap(Images::applicationIcon().pixmap(64, 64));
    m_ui->textField1->setText(
        QString::fromUtf8(UpdateManager::NewVersionTitle).arg(ApplicationVersion::name()));
    // The three-argument arg() fills its markers in one pass, so a "%1" inside the feed's version
    // would be shown as it stands.
    m_ui->textField2->setText(
        QString::fromUtf8(UpdateManager::NewVersionText)
            .arg(ApplicationVersion::name(), m_feed.version, ApplicationVersion::shortVersion()));
    m_ui->textField1->setAccessibleName(m_ui->textField1->text());
    m_ui->textField2->setAccessibleName(m_ui->textField2->text());
    QFont title = m_ui->textField1->font();
    title.setBold(true);
    m_ui->textField1->setFont(title);
    m_ui->box->setCurrentWidget(m_ui->loadingPage);
    m_ui->btnDownload->setEnabled(!m_feed.downloadUrl.isEmpty());
    connect(m_ui->btnSkip, &QPushButton::clicked, this, &UpdateWindowController::skip);
    connect(m_ui->btnLater, &QPushButton::clicked, this, &UpdateWindowController::later);
    connect(m_ui->btnDownload, &QPushButton::clicked, this, [this] { download(); });
    loadChangelog();
}

UpdateWindowController::~UpdateWindowController() = default;

void UpdateWindowController::loadChangelog()
{
    QNetworkReply *reply = shell::safeGet(*m_network, QUrl(m_feed.changelogUrl));
    if (!reply)
        return; // the spinner stays, as for a page that fails to load
    // Read as it comes up to the cap; the rest is not fetched.
    using shell::ReleaseNotes;
    // Bounds what the reply holds unread, so the transfer goes no faster than take() empties it.
    reply->setReadBufferSize(64 * 1024);
    // Shared by the handlers and the worker, so the bytes outlive this window if it closes during
    // the conversion.
    auto data = std::make_shared<QByteArray>();
    // Asks only for the room left: with 10 bytes to go, 10 are taken however many are waiting, so
    // the data never exceeds the cap.
    const auto take = [reply, data] {
        *data += reply->read(ReleaseNotes::MaxInputBytes - data->size());
        if (data->size() >= ReleaseNotes::MaxInputBytes)
            reply->abort();
    };
    connect(reply, &QNetworkReply::readyRead, this, take);
    // Limits the whole transfer, not a pause in it. With the reply as context, the timer does
    // nothing once the reply is deleted.
    QTimer::singleShot(60000, reply, [reply] { reply->abort(); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, data, take] {
        reply->deleteLater();
        // Stopping at the cap also ends the reply with an error; this tells it from a real
        // failure, so the shortened notes are still shown.
        const bool cut = data->size() >= ReleaseNotes::MaxInputBytes;
        if (reply->error() != QNetworkReply::NoError && !cut)
            return;
        // Bytes may still be waiting in the reply when it finishes.
        if (!cut)
            take();
        // A prefix test, as the header may carry parameters, as in "text/plain; charset=utf-8".
        const bool plainText = reply->header(QNetworkRequest::ContentTypeHeader)
                                   .toString()
                                   .startsWith(QLatin1String("text/plain"), Qt::CaseInsensitive);
        // Off the main thread: the window answers while a page of any shape is read.
        auto *watcher = new QFutureWatcher<QString>(this);
        // Connected before setFuture(), so a quick result is not missed. The watcher is a child of
        // the window, so closing the window drops the result.
        connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher] {
            watcher->deleteLater();
            showChangelog(watcher->result());
            Q_EMIT changelogLoaded();
        });
        watcher->setFuture(QtConcurrent::run(
            [data, plainText] { return ReleaseNotes::simplify(*data, plainText); }));
    });
}

void UpdateWindowController::showChangelog(const QString &html)
{
    // Only the flat subset the notes were reduced to, as rich text: no script runs, no
    // image or style is loaded and no link is followed.
    m_ui->webView->setHtml(html);
    m_ui->box->setCurrentWidget(m_ui->webView);
}

bool UpdateWindowController::changelogShown() const
{
    return m_ui->box->currentWidget() == m_ui->webView;
}

void UpdateWindowController::skip()
{
    // Records the build before closing; later() closes without recording anything.
    UpdateManager::skipBuild(m_feed.build);
    close();
}

void UpdateWindowController::later()
{
    close();
}

DownloadWindowController *UpdateWindowController::download()
{
    // Not a child: the download outlives this window.
    auto *window = new DownloadWindowController(QUrl(m_feed.downloadUrl), m_downloadFolder);
    // Shown before this window closes, so there is no moment without a window, at which Qt by
    // default quits the application.
    window->show();
    close();
    return window;
}

} // namespace mirevale::ui
