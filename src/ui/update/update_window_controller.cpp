#include "ui/update/update_window_controller.h"

#include "shell/safe_fetch.h"
#include "shell/update_manager.h"
#include "ui/common/accessible_views.h"
#include "ui/common/images.h"
#include "ui/common/window_keys.h"
#include "ui/update/download_window_controller.h"
#include "ui_update_window_controller.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>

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
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError)
            return;
        showChangelog(QString::fromUtf8(reply->readAll()));
        Q_EMIT changelogLoaded();
    });
}

void UpdateWindowController::showChangelog(const QString &html)
{
    // Rendered as rich text only: no script runs and no link is followed.
    m_ui->webView->setHtml(html);
    m_ui->box->setCurrentWidget(m_ui->webView);
}

bool UpdateWindowController::changelogShown() const
{
    return m_ui->box->currentWidget() == m_ui->webView;
}

void UpdateWindowController::skip()
{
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
    window->show();
    close();
    return window;
}

} // namespace mirevale::ui
