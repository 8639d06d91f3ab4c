#pragma once

#include "shell/update_feed.h"

#include <QWidget>

#include <memory>

class QNetworkAccessManager;

namespace Ui {
class UpdateWindowController;
}

namespace mirevale::ui {

class DownloadWindowController;

// The window offering a newer build: its version, its release notes (a spinner until the
// page has loaded), and skip, later or download. Deletes itself when closed.
class UpdateWindowController : public QWidget {
    Q_OBJECT
public:
    // `downloadFolder` empty: the user's Downloads folder.
    explicit UpdateWindowController(const shell::UpdateFeed &feed,
                                    const QString &downloadFolder = QString(),
                                    QWidget *parent = nullptr);
    ~UpdateWindowController() override;

    qint64 build() const { return m_feed.build; }
    const QString &version() const { return m_feed.version; }
    const QString &downloadUrl() const { return m_feed.downloadUrl; }
    const QString &changelogUrl() const { return m_feed.changelogUrl; }

    void skip();
    void later();
    // Opens the download window for downloadUrl and closes this one; the new window.
    DownloadWindowController *download();

    // Whether the release notes have replaced the spinner.
    bool changelogShown() const;
    // Shows the release notes in place of the spinner.
    void showChangelog(const QString &html);

Q_SIGNALS:
    void changelogLoaded();

private:
    void loadChangelog();

    shell::UpdateFeed m_feed;
    QString m_downloadFolder;
    std::unique_ptr<Ui::UpdateWindowController> m_ui;
    QNetworkAccessManager *m_network;
};

} // namespace mirevale::ui
