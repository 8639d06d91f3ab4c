#pragma once

#include "model/project.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

// A project in a fresh temporary folder, with helpers to lay out its files.
class ProjectFolder {
public:
    ProjectFolder();

    QString path() const { return m_root; }
    QString absolute(const QString &relative) const { return m_root + QLatin1Char('/') + relative; }
    mirevale::model::ProjectHandle handle() const;

    // Writes a file, creating its folders.
    void write(const QString &relative, const QByteArray &content = QByteArray());
    void writeSettings(const QJsonObject &settings);
    QByteArray read(const QString &relative) const;
    QJsonObject readSettings() const;
    void mkdir(const QString &relative);

private:
    QTemporaryDir m_dir;
    QString m_root;
};

// Sets this installation's identity in the test's private user defaults.
void setAppId(const QString &id);
