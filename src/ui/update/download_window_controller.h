#pragma once

#include <QUrl>
#include <QWidget>

#include <memory>

namespace Ui {
class DownloadWindowController;
}

namespace mirevale::shell {
class UpdateDownload;
}

namespace mirevale::ui {

// The download of an update: a progress bar and text while it runs, the file revealed in
// the file manager at the end (the window stays open), the "Update Error!" alert after the
// window closes on failure. Closing or cancelling stops the download and deletes its file.
// Deletes itself when closed.
class DownloadWindowController : public QWidget {
    Q_OBJECT
public:
    // Starts the download at once; `folder` empty: the user's Downloads folder.
    explicit DownloadWindowController(const QUrl &url, const QString &folder = QString(),
                                      QWidget *parent = nullptr);
    ~DownloadWindowController() override;

    shell::UpdateDownload &download() { return *m_download; }
    void cancel();
    // The bar and the text; percent -1 while the length is unknown.
    void showProgress(const QString &text, int percent);

Q_SIGNALS:
    void downloadFinished(const QString &filePath);
    void downloadFailed();

private:
    std::unique_ptr<Ui::DownloadWindowController> m_ui;
    std::unique_ptr<shell::UpdateDownload> m_download;
};

} // namespace mirevale::ui
