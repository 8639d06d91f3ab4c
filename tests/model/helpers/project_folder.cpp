/*
 * Lays out and reads back a project's files for tests, inside a temporary folder. Relative paths
 * are joined to the canonical root that the constructor fixes, and the settings helpers pass JSON
 * through the plain read and write, in the file .weftwork.
 */
#include "project_folder.h"

#include "model/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTest>

using mirevale::model::ProjectHandle;
using mirevale::model::UserDefaults;

ProjectFolder::ProjectFolder()
{
    // Canonical, as the watch reports it.
    m_root = QFileInfo(m_dir.path()).canonicalFilePath();
}

ProjectHandle ProjectFolder::handle() const
{
    return ProjectHandle(QStringLiteral("P-UUID"), QStringLiteral("site"), m_root);
}

void ProjectFolder::write(const QString &relative, const QByteArray &content)
{
    const QString target = absolute(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    // A failed open marks the running test as failed but returns from this method only, so the
    // caller's next lines still run.
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(target));
    file.write(content);
}

void ProjectFolder::writeSettings(const QJsonObject &settings)
{
    write(QStringLiteral(".weftwork"), QJsonDocument(settings).toJson());
}

QByteArray ProjectFolder::read(const QString &relative) const
{
    QFile file(absolute(relative));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QJsonObject ProjectFolder::readSettings() const
{
    // A missing or unreadable file reads as empty bytes, which do not parse and so give an empty
    // object.
    return QJsonDocument::fromJson(read(QStringLiteral(".weftwork"))).object();
}

void ProjectFolder::mkdir(const QString &relative)
{
    QDir().mkpath(absolute(relative));
}

void setAppId(const QString &id)
{
    UserDefaults().setValue(QLatin1String(UserDefaults::AppId), id);
}
