#pragma once

#include <QByteArray>
#include <QFile>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;

namespace mirevale::shell {

// Downloads one update file into a folder (the user's Downloads folder by default) under the
// name the server suggests, never over an existing file. The file is only saved, never
// opened or run. A failed or cancelled download deletes what it wrote. Main thread only.
class UpdateDownload : public QObject {
    Q_OBJECT
public:
    static constexpr char UnknownLengthText[] = "Download in progess, please wait...";

    explicit UpdateDownload(QObject *parent = nullptr);
    ~UpdateDownload() override;

    // Starts at once, with a time-out of 60 seconds without data. An empty folder means
    // the user's Downloads folder, created when missing.
    void start(const QUrl &url, const QString &folder = QString());
    // Stops the download and deletes its file; nothing is emitted afterwards.
    void cancel();

    bool isRunning() const { return m_reply != nullptr; }
    // The file being written (set once the response has arrived).
    QString filePath() const { return m_filePath; }
    quint64 received() const { return m_received; }

    // "%.2f MB / %.2f MB (%i%%)", or UnknownLengthText when the length is unknown (< 0).
    static QString progressText(quint64 received, qint64 expected);
    // The bar's value, truncated; -1 when the length is unknown.
    static int percent(quint64 received, qint64 expected);
    // The server's name (Content-Disposition), else the address's last segment, reduced to
    // a plain file name; "download" when neither gives one.
    static QString suggestedFileName(const QByteArray &contentDisposition, const QUrl &url);
    // The user's Downloads folder.
    static QString downloadFolder();

Q_SIGNALS:
    // percent is -1 while the length is unknown.
    void progressChanged(const QString &text, int percent);
    void finished(const QString &filePath);
    void failed(const QString &reason);

private:
    bool openFile();
    void write();
    void complete();
    void fail(const QString &reason);
    void discard();

    std::unique_ptr<QNetworkAccessManager> m_network;
    QPointer<QNetworkReply> m_reply;
    QString m_folder;
    QString m_filePath;
    static constexpr qsizetype BufferBytes = 4 * 1024 * 1024;
    QFile m_file;
    QByteArray m_buffer;
    quint64 m_received = 0;
};

} // namespace mirevale::shell
