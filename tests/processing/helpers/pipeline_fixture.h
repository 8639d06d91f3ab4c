#pragma once

#include "support/project_folder.h"
#include "support/scoped_env.h"
#include "support/stub_tools.h"
#include "support/temporary_store.h"

#include "model/identity.h"
#include "model/project.h"
#include "model/settings.h"
#include "processing/notifier.h"
#include "processing/processor.h"
#include "store/managed_object_context.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>

namespace mirevale::testing {

class RecordingNotifier : public processing::Notifier {
public:
    struct Delivery {
        QString title;
        QString body;
    };

    bool available = true;

    bool isAvailable() override { return available; }
    void deliver(const QString &title, const QString &body) override;
    QList<Delivery> deliveries() const;

private:
    mutable QMutex m_mutex;
    QList<Delivery> m_deliveries;
};

struct LogRow {
    QString processor;
    QString path;
    int severity = -1;
    QString message;
};

// A project folder in a temporary place, registered in a real store of its own.
class PipelineFixture {
public:
    PipelineFixture();
    ~PipelineFixture();

    bool isValid() const { return m_project != nullptr; }
    const QString &root() const { return m_folder.root(); }
    QString path(const QString &relative) const { return m_folder.path(relative); }
    QString write(const QString &relative, const QByteArray &contents) const
    {
        return m_folder.write(relative, contents);
    }
    QByteArray read(const QString &relative) const { return m_folder.read(relative); }
    bool exists(const QString &relative) const { return m_folder.exists(relative); }

    model::ProjectHandle handle() const;
    // The project's settings (its file, or the defaults) after a scan of the folder.
    std::unique_ptr<model::Settings> scannedSettings() const;
    // The record of a file written with contents, after a scan of the folder; the fixture
    // keeps the settings it belongs to.
    model::FilePtr scannedFile(const QString &relative, const QByteArray &contents);

    processing::ProcessingEnvironment environment();
    store::ManagedObjectContext &context() { return *m_context; }
    store::Project *project() const { return m_project; }
    QString storePath() const { return m_store.path(); }

    // The project's log records of one file (and processor), oldest first.
    QList<LogRow> logs(const QString &path = QString(), const QString &processor = QString());
    // Lets the queued saves of the main context run.
    void settle();

    RecordingNotifier notifier;
    QList<processing::LogEntry> written;

private:
    ProjectFolder m_folder;
    TemporaryStore m_store;
    store::ManagedObjectContext *m_context = nullptr;
    store::Project *m_project = nullptr;
    QMutex m_writtenMutex;
    std::unique_ptr<model::Settings> m_settings;
};

// The project's profile of type T under the zero id (the default one).
template <class T>
std::shared_ptr<T> profileOf(model::Settings &settings)
{
    return model::Profile::as<T>(
        settings.profile(QLatin1String(T::Processor), QLatin1String(model::ZeroId)));
}

} // namespace mirevale::testing
