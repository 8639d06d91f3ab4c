/*
 * Keeps track of whether the store takes the log records of a command's runs. Each save of the
 * context reaches observe, which writes one small file per project when saving starts to fail and
 * removes the files when a save succeeds. The file holds the time of the first failure, which
 * since reads back in a later process.
 */
#include "cli/unrecorded_runs.h"

#include "store/managed_object_context.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace mirevale::cli {

UnrecordedRuns::UnrecordedRuns(store::ManagedObjectContext &context, QStringList projectUuids,
                               QTextStream &err)
    : m_context(context)
    , m_projects(std::move(projectUuids))
    , m_err(err)
{
    m_context.setSaveObserver(
        [this](bool written, const store::StoreError &error) { observe(written, error.text()); });
}

UnrecordedRuns::~UnrecordedRuns()
{
    // The observer holds this object's address, so it has to go before the object does.
    m_context.setSaveObserver({});
}

QString UnrecordedRuns::markPath(const QString &projectUuid)
{
    // Beside the settings locks, not in the data folder: the store's own folder may be the
    // part that cannot be written.
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QLatin1String("/com.ondrik.mirevale/unrecorded/") + projectUuid;
}

std::optional<QDateTime> UnrecordedRuns::since(const QString &projectUuid)
{
    QFile file(markPath(projectUuid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QDateTime when =
        QDateTime::fromString(QString::fromUtf8(file.readAll()).trimmed(), Qt::ISODateWithMs);
    // A mark whose text is no valid date still counts, with the file's modification time in its
    // place.
    return when.isValid() ? when : QFileInfo(file).lastModified();
}

void UnrecordedRuns::observe(bool written, const QString &reason)
{
    // The first successful save clears marks even without a failure here, as they may come from an
    // earlier process; later ones touch the files only after a new failure.
    if (written) {
        // Every pending record is in now, an earlier command's too.
        if (m_failing || !m_cleared) {
            for (const QString &uuid : std::as_const(m_projects))
                QFile::remove(markPath(uuid));
        }
        m_failing = false;
        m_cleared = true;
        return;
    }
    // Marks are written once per row of failures, not again for each failed save.
    if (!m_failing) {
        const QByteArray now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
        for (const QString &uuid : std::as_const(m_projects)) {
            if (QFile::exists(markPath(uuid)))
                continue; // an older mark says since when
            QDir().mkpath(QFileInfo(markPath(uuid)).path());
            QSaveFile mark(markPath(uuid));
            if (mark.open(QIODevice::WriteOnly)) {
                mark.write(now);
                mark.commit();
            }
        }
    }
    m_failing = true;
    // Unlike m_failing, this is not reset by a successful save, so the message appears once per
    // object.
    if (!m_said) {
        m_said = true;
        m_err << "mirevale: the store could not be written, so the log records of these runs "
                 "are not kept: "
              << reason << '\n';
        m_err.flush();
    }
    if (m_onFailure)
        m_onFailure();
}

} // namespace mirevale::cli
