/*
 * Lays out one project on disk and keeps a matching model::Project in memory. The constructor
 * makes the folder and fills in the project; the file helpers then work on paths relative to its
 * root. The settings file is reached either as raw JSON or through a model::Settings built afresh
 * from the handle on each call.
 */
#include "support/project_folder.h"

#include "model/settings.h"
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace mirevale::testing {

namespace {

// Shared by the folders of one test process, so that their projects get different uuids.
int s_counter = 0;

const QString SettingsFile = QStringLiteral(".weftwork");

} // namespace

ProjectFolder::ProjectFolder(const QString &name)
{
    // The temporary folder is resolved before the name is added, because the project folder does
    // not exist yet and would resolve to an empty path.
    m_root = QFileInfo(m_dir.path()).canonicalFilePath() + QLatin1Char('/') + name;
    QDir().mkpath(m_root);
    // The counter is raised first and padded to four digits: the first uuid ends in 0001, the
    // twelfth in 0012.
    m_project.setUuid(QStringLiteral("5E1F0C2A-0000-4000-8000-00000000%1")
                          .arg(++s_counter, 4, 10, QLatin1Char('0')));
    m_project.setName(name);
    m_project.setBookmark(m_root.toUtf8());
}

model::ProjectHandle ProjectFolder::handle() const
{
    return model::ProjectHandle(m_project.uuid(), m_project.name(), m_root);
}

QString ProjectFolder::write(const QString &relative, const QByteArray &content) const
{
    const QString target = path(relative);
    writeFile(target, content);
    return target;
}

void ProjectFolder::write(const QStringList &relatives) const
{
    for (const QString &relative : relatives)
        write(relative);
}

QByteArray ProjectFolder::read(const QString &relative) const
{
    return readFile(path(relative));
}

bool ProjectFolder::exists(const QString &relative) const
{
    return QFileInfo::exists(path(relative));
}

bool ProjectFolder::remove(const QString &relative) const
{
    return QFile::remove(path(relative));
}

void ProjectFolder::mkdir(const QString &relative) const
{
    QDir().mkpath(path(relative));
}

void ProjectFolder::writeSettings(const QJsonObject &settings) const
{
    write(SettingsFile, QJsonDocument(settings).toJson());
}

QJsonObject ProjectFolder::readSettings() const
{
    // A missing or malformed file gives an empty object, not a failure.
    return QJsonDocument::fromJson(read(SettingsFile)).object();
}

void ProjectFolder::writeScannedSettings() const
{
    model::Settings settings(handle());
    settings.refreshFiles();
    settings.write();
}

QStringList ProjectFolder::knownFiles() const
{
    return model::Settings(handle()).files().keys();
}

QStringList pathsOf(const QList<model::FilePtr> &records)
{
    QStringList paths;
    for (const model::FilePtr &record : records)
        paths.append(record->path());
    return paths;
}

} // namespace mirevale::testing
