#pragma once

// Shared by the watch and routing tests: a project folder in a temporary directory, with
// its settings written the way adding a project writes them.

#include "model/project.h"
#include "model/settings.h"
#include "watch/event_source.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <chrono>
#include <memory>

namespace mirevale::testing {

inline void writeFile(const QString &root, const QString &relative, const QByteArray &text)
{
    const QString path = root + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(text);
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A project folder whose model::Project points at it, canonical as the event source reports.
class ProjectFolder {
public:
    explicit ProjectFolder(const QString &name = QStringLiteral("site"))
    {
        m_root = QFileInfo(m_dir.path()).canonicalFilePath() + QLatin1Char('/') + name;
        QDir().mkpath(m_root);
        m_project.setUuid(QStringLiteral("5E1F0C2A-0000-4000-8000-00000000%1")
                              .arg(++s_counter, 4, 10, QLatin1Char('0')));
        m_project.setName(name);
        m_project.setBookmark(m_root.toUtf8());
    }

    const QString &root() const { return m_root; }
    QString path(const QString &relative) const { return m_root + QLatin1Char('/') + relative; }
    model::Project &project() { return m_project; }
    model::ProjectHandle handle() { return m_project.handle(); }

    void write(const QString &relative, const QByteArray &text) const
    {
        writeFile(m_root, relative, text);
    }

    // Rescans and writes the settings file, as adding the project does.
    void writeSettings()
    {
        model::Settings settings(handle());
        settings.refreshFiles();
        settings.write();
    }

    QStringList knownFiles() { return model::Settings(handle()).files().keys(); }

private:
    static inline int s_counter = 0;
    QTemporaryDir m_dir;
    QString m_root;
    model::Project m_project;
};

// Event sources with a short latency, so that a test waits less than a second per batch.
inline std::unique_ptr<watch::EventSource> quickSource(const QString &root)
{
    auto source = watch::EventSource::create(root);
    source->setLatency(std::chrono::milliseconds(250));
    return source;
}

} // namespace mirevale::testing
