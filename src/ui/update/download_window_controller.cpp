/*
 * Runs one update download behind a window. The constructor connects the download's three signals
 * and then starts it: progress flows into showProgress(), success turns the cancel button into a
 * close button and reveals the file, and failure hides the window behind an alert. The window owns
 * the download and deletes itself on close.
 */
#include "ui/update/download_window_controller.h"

#include "shell/update_download.h"
#include "shell/update_manager.h"
#include "ui/common/accessible_views.h"
#include "ui/common/images.h"
#include "ui/common/message_box.h"
#include "ui/common/window_keys.h"
#include "ui/common/workspace.h"
#include "ui_download_window_controller.h"

#include <QPushButton>

namespace mirevale::ui {

namespace {
// Before any instance exists: interfaces are cached while widgets are built.
[[maybe_unused]] const bool accessible =
    (AccessibleViews::registerWindow(DownloadWindowController::staticMetaObject.className()), true);
} // namespace

using shell::UpdateDownload;
using shell::UpdateManager;

DownloadWindowController::DownloadWindowController(const QUrl &url, const QString &folder,
                                                   QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_ui(std::make_unique<Ui::DownloadWindowController>())
    , m_download(std::make_unique<UpdateDownload>())
{
    m_ui->setupUi(this);
    addCloseKeys(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(Images::applicationIcon());
    m_ui->imageView->setPixmap(Images::applicationIcon().pixmap(48, 48));
    m_ui->textField->setAccessibleName(m_ui->textField->text());
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &DownloadWindowController::cancel);
    connect(m_download.get(), &UpdateDownload::progressChanged, this,
            &DownloadWindowController::showProgress);
    connect(m_download.get(), &UpdateDownload::finished, this, [this](const QString &path) {
        // While the length was unknown the bar had the range 0 to 0, so the range is restored
        // before the value is set.
        m_ui->progress->setRange(0, 100);
        m_ui->progress->setValue(100);
        m_ui->btnCancel->setText(QStringLiteral("Close"));
        m_ui->btnCancel->setAccessibleName(QStringLiteral("Close"));
        Workspace::revealFile(path);
        Q_EMIT downloadFinished(path);
    });
    connect(m_download.get(), &UpdateDownload::failed, this, [this](const QString &reason) {
        // The reason goes only to the log; the alert shows fixed texts.
        qWarning("Update download failed: %s", qUtf8Printable(reason));
        hide();
        MessageBox::ask(nullptr, QMessageBox::Warning,
                        QString::fromUtf8(UpdateManager::UpdateErrorMessage),
                        QString::fromUtf8(UpdateManager::DownloadErrorInformation),
                        {QString::fromUtf8(UpdateManager::CancelUpdateButton)});
        Q_EMIT downloadFailed();
        close();
    });
    // Started after the connections are made, so that even an immediate failure reaches its
    // handler.
    m_download->start(url, folder);
}

// Defined here, where both types held by unique_ptr are complete; the header only declares them.
DownloadWindowController::~DownloadWindowController() = default;

void DownloadWindowController::showProgress(const QString &text, int percent)
{
    if (percent < 0) {
        // An equal minimum and maximum make QProgressBar show a busy indicator.
        m_ui->progress->setRange(0, 0);
    } else {
        m_ui->progress->setRange(0, 100);
        m_ui->progress->setValue(percent);
    }
    m_ui->textField->setText(text);
    // An accessible name set explicitly does not follow the label, so both are changed together.
    m_ui->textField->setAccessibleName(text);
}

void DownloadWindowController::cancel()
{
    // A running download stops and its file goes; a finished one stays where it is.
    m_download->cancel();
    close();
}

} // namespace mirevale::ui
