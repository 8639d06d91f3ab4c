#include "shell/update_download.h"

#include "shell/safe_fetch.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStandardPaths>

#include <chrono>

#include <unistd.h>

namespace mirevale::shell {

namespace {

// The last segment of a name that may carry folders of either kind, without characters a
// file name must not hold; empty when nothing usable is left.
QString plainFileName(QString name)
{
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.section(QLatin1Char('/'), -1).trimmed();
    // Format characters (right-to-left overrides, zero-width ones) would make the name
    // show as another: "update\u202Ehs.gpj" reads "updatejpg.sh".
    QList<char32_t> kept;
    for (const char32_t code : name.toUcs4()) {
        if (code == 0 || QChar::category(code) == QChar::Other_Format)
            continue;
        kept << ((code < 0x20 || (code >= 0x7f && code < 0xa0)) ? U'_' : code);
    }
    name = QString::fromUcs4(kept.constData(), kept.size());
    // A leading dot would hide the file, and "." and ".." are no names.
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    return name;
}

QString dispositionName(const QByteArray &header)
{
    const QString text = QString::fromLatin1(header);
    // RFC 6266: filename* (percent-encoded, with a charset) wins over filename.
    static const QRegularExpression extended(
        QStringLiteral(R"(filename\*\s*=\s*([^']*)'[^']*'([^;]+))"),
        QRegularExpression::CaseInsensitiveOption);
    // For example, filename*=UTF-8''my%20app.zip captures the charset "UTF-8" and the value
    // "my%20app.zip", which decodes to "my app.zip". A charset other than UTF-8 is read as
    // Latin-1.
    const QRegularExpressionMatch ext = extended.match(text);
    if (ext.hasMatch()) {
        const QByteArray decoded =
            QByteArray::fromPercentEncoding(ext.captured(2).trimmed().toLatin1());
        const QString charset = ext.captured(1).trimmed().toLower();
        return charset == QLatin1String("utf-8") ? QString::fromUtf8(decoded)
                                                 : QString::fromLatin1(decoded);
    }
    static const QRegularExpression quoted(
        QStringLiteral(R"re(filename\s*=\s*"((?:[^"\\]|\\.)*)")re"),
        QRegularExpression::CaseInsensitiveOption);
    // Tried before the bare form, which would keep the quotes and stop at a semicolon inside them.
    const QRegularExpressionMatch q = quoted.match(text);
    if (q.hasMatch()) {
        QString name = q.captured(1);
        name.replace(QRegularExpression(QStringLiteral(R"(\\(.))")), QStringLiteral("\\1"));
        return name;
    }
    static const QRegularExpression bare(QStringLiteral(R"(filename\s*=\s*([^;]+))"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch b = bare.match(text);
    return b.hasMatch() ? b.captured(1).trimmed() : QString();
}

// `base` cut, a whole character at a time, until it and `suffix` fit in `bytes` bytes of the
// file system's encoding.
QString fitted(QString base, const QString &suffix, qsizetype bytes)
{
    const qsizetype room = bytes - QFile::encodeName(suffix).size();
    while (!base.isEmpty() && QFile::encodeName(base).size() > room) {
        base.chop(base.size() >= 2 && base.back().isLowSurrogate() ? 2 : 1);
    }
    return base.trimmed() + suffix;
}

// "name.ext", then "name (1).ext", "name (2).ext", … : the first that can be created anew,
// each shortened to the file system's limit with its extension kept.
QString createFreeFile(QFile &file, const QString &folder, const QString &name)
{
    const QFileInfo info(name);
    QString base = info.completeBaseName();
    QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // "name (1).tar.gz", not "name.tar (1).gz".
    if (base.endsWith(QLatin1String(".tar"), Qt::CaseInsensitive)) {
        base.chop(4);
        suffix.prepend(QStringLiteral(".tar"));
    }
    // An "extension" that long is part of the name.
    if (suffix.size() > 32) {
        base = name;
        suffix.clear();
    }
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    const qsizetype bytes = limit > 0 ? qsizetype(limit) : 255;
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const QString candidate =
            attempt == 0 ? fitted(base, suffix, bytes)
                         : fitted(base, QStringLiteral(" (%1)%2").arg(attempt).arg(suffix), bytes);
        file.setFileName(QDir(folder).filePath(candidate));
        // NewOnly: never onto an existing file, even one that appears meanwhile.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file.fileName();
        if (file.exists())
            continue;
        return QString();
    }
    return QString();
}

} // namespace

UpdateDownload::UpdateDownload(QObject *parent)
    : QObject(parent)
    , m_network(std::make_unique<QNetworkAccessManager>())
{}

UpdateDownload::~UpdateDownload()
{
    // Ends a running transfer and removes its partial file; cancel() emits no signal.
    if (m_reply)
        cancel();
}

QString UpdateDownload::downloadFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        folder = QDir::home().filePath(QStringLiteral("Downloads"));
    return folder;
}

void UpdateDownload::start(const QUrl &url, const QString &folder)
{
    m_folder = folder.isEmpty() ? downloadFolder() : folder;
    m_received = 0;
    m_filePath.clear();
    m_reply = safeGet(*m_network, url, std::chrono::seconds(60));
    if (!m_reply) {
        // Reported once the caller has connected.
        QMetaObject::invokeMethod(
            this,
            [this, url] { fail(QStringLiteral("%1 may not be fetched").arg(url.toString())); },
            Qt::QueuedConnection);
        return;
    }
    // The network thread reads no further ahead than this, so memory stays flat however
    // large the file and however busy the main thread.
    m_reply->setReadBufferSize(BufferBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] { m_received = 0; });
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdateDownload::write);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateDownload::complete);
}

bool UpdateDownload::openFile()
{
    if (m_file.isOpen())
        return true;
    if (!QDir().mkpath(m_folder))
        return false;
    // Uses the URL of the reply, not the one passed to start(), because redirects may have changed
    // it.
    const QString name = suggestedFileName(
        m_reply->rawHeader(QByteArrayLiteral("Content-Disposition")), m_reply->url());
    m_filePath = createFreeFile(m_file, m_folder, name);
    return !m_filePath.isEmpty();
}

void UpdateDownload::write()
{
    if (!m_reply)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300) {
        // The error page is not the file; skipped, so that the reply can end.
        m_reply->skip(m_reply->bytesAvailable());
        return;
    }
    if (!openFile()) {
        fail(QStringLiteral("cannot create a file in %1").arg(m_folder));
        return;
    }
    // Through one buffer into the open file, as it arrives.
    if (m_buffer.size() != BufferBytes)
        m_buffer.resize(BufferBytes);
    while (m_reply->bytesAvailable() > 0) {
        const qint64 read = m_reply->read(m_buffer.data(), m_buffer.size());
        if (read <= 0)
            break;
        if (m_file.write(m_buffer.constData(), read) != read) {
            fail(QStringLiteral("cannot write %1: %2").arg(m_filePath, m_file.errorString()));
            return;
        }
        m_received += quint64(read);
    }
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 expected = length.isValid() ? length.toLongLong() : -1;
    Q_EMIT progressChanged(progressText(m_received, expected), percent(m_received, expected));
}

void UpdateDownload::complete()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    // Deletion waits for the event loop, so the reply can still be used in the rest of this
    // method, which its own signal has called.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status >= 300) {
        fail(reply->errorString());
        return;
    }
    // Takes what is still buffered, and opens the file even when the body is empty. This must come
    // before m_reply is cleared, since write() and the naming of the file both need it.
    write();
    if (!m_reply)
        return; // the last write failed
    m_reply = nullptr;
    if (!openFile()) { // an empty file still is the download
        fail(QStringLiteral("cannot create a file in %1").arg(m_folder));
        return;
    }
    // QFile buffers its writes, so a full disk may show only here. The file is still open at this
    // point, which lets fail() delete it.
    if (!m_file.flush()) {
        fail(m_file.errorString());
        return;
    }
    m_file.close();
    Q_EMIT finished(m_filePath);
}

void UpdateDownload::discard()
{
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        // Cleared and disconnected before abort(), which emits finished() itself and would
        // otherwise lead back into complete().
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (m_file.isOpen()) {
        m_file.close();
        m_file.remove();
    }
}

void UpdateDownload::fail(const QString &reason)
{
    // The partial file is gone and m_reply is null before the signal goes out, so a receiver finds
    // the transfer already ended.
    discard();
    Q_EMIT failed(reason);
}

void UpdateDownload::cancel()
{
    discard();
}

QString UpdateDownload::progressText(quint64 received, qint64 expected)
{
    if (expected < 0)
        return QString::fromLatin1(UnknownLengthText);
    // A megabyte is 1,000,000 bytes here: 1,500,000 of 4,000,000 bytes gives "1.50 MB / 4.00 MB
    // (37%)".
    return QString::asprintf("%.2f MB / %.2f MB (%i%%)", double(received) / 1000000.0,
                             double(expected) / 1000000.0, percent(received, expected));
}

int UpdateDownload::percent(quint64 received, qint64 expected)
{
    if (expected < 0)
        return -1;
    // An empty body counts as complete, and the division by zero below is avoided.
    if (expected == 0)
        return 100;
    // Single precision, as the progress display always computed it.
    const float value = float(received) / float(expected) * 100.0f;
    // The fraction is cut off, not rounded: 37.5 gives 37.
    return int(value);
}

QString UpdateDownload::suggestedFileName(const QByteArray &contentDisposition, const QUrl &url)
{
    // The header's name comes first, then the last segment of the URL's path. Both come from the
    // network, so both go through plainFileName() before they are joined to a folder.
    QString name = plainFileName(dispositionName(contentDisposition));
    if (name.isEmpty())
        name = plainFileName(url.fileName());
    return name.isEmpty() ? QStringLiteral("download") : name;
}

} // namespace mirevale::shell
