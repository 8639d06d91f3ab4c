#pragma once

// A project folder in a fresh temporary place, with helpers to lay out its files and a
// model::Project that points at it.

#include "model/file_record.h"
#include "model/project.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace mirevale::testing {

class ProjectFolder {
public:
    // The folder NAME in a temporary place, canonical as the watch reports it.
    explicit ProjectFolder(const QString &name = QStringLiteral("site"));

    const QString &root() const { return m_root; }
    QString path(const QString &relative) const { return m_root + QLatin1Char('/') + relative; }
    model::Project &project() { return m_project; }
    model::ProjectHandle handle() const;

    // Writes a file, creating its folders, and gives its path; a failure fails the running
    // test.
    QString write(const QString &relative, const QByteArray &content = {}) const;
    void write(const QStringList &relatives) const;
    QByteArray read(const QString &relative) const;
    bool exists(const QString &relative) const;
    bool remove(const QString &relative) const;
    void mkdir(const QString &relative) const;

    // The settings file as it stands in the folder.
    void writeSettings(const QJsonObject &settings) const;
    QJsonObject readSettings() const;
    // Rescans and writes the settings file, as adding the project does.
    void writeScannedSettings() const;
    QStringList knownFiles() const;

private:
    QTemporaryDir m_dir;
    QString m_root;
    model::Project m_project;
};

// The records' paths, in their order.
QStringList pathsOf(const QList<model::FilePtr> &records);

} // namespace mirevale::testing
