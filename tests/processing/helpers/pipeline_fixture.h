#pragma once

#include "support/scoped_env.h"

#include "model/identity.h"
#include "model/project.h"
#include "model/settings.h"
#include "processing/notifier.h"
#include "processing/processor.h"
#include "store/managed_object_context.h"
#include "store/persistent_store_coordinator.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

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
    QString root() const { return m_root; }
    QString path(const QString &relative) const { return m_root + QLatin1Char('/') + relative; }
    void write(const QString &relative, const QByteArray &contents) const;
    QByteArray read(const QString &relative) const;
    bool exists(const QString &relative) const;

    model::ProjectHandle handle() const;
    // The project's settings (its file, or the defaults) after a scan of the folder.
    std::unique_ptr<model::Settings> scannedSettings() const;

    processing::ProcessingEnvironment environment();
    store::ManagedObjectContext &context() { return *m_context; }
    store::Project *project() const { return m_project; }
    QString storePath() const { return m_storeFolder.filePath(QStringLiteral("test.storedata")); }

    // The project's log records of one file (and processor), oldest first.
    QList<LogRow> logs(const QString &path = QString(), const QString &processor = QString());
    // Lets the queued saves of the main context run.
    void settle();

    RecordingNotifier notifier;
    QList<processing::LogEntry> written;

private:
    QTemporaryDir m_folder;
    QTemporaryDir m_storeFolder;
    QString m_root;
    std::unique_ptr<store::PersistentStoreCoordinator> m_coordinator;
    std::unique_ptr<store::ManagedObjectContext> m_context;
    store::Project *m_project = nullptr;
    QMutex m_writtenMutex;
};

// A resource folder of stub tools (tests/fixtures/processing/stubs) in a temporary place,
// made current through MIREVALE_RESOURCES for the object's lifetime. Each stub records its
// arguments, working folder, standard input and JSHint configuration.
class StubResources {
public:
    struct Call {
        QString program;
        QStringList arguments;
        QString workingDirectory;
        QByteArray standardInput;
        QByteArray configuration;
    };

    StubResources();
    ~StubResources();

    QString folder() const { return m_folder.path(); }
    QString script(const QString &relative) const;
    QList<Call> calls() const;
    void clearCalls() const;

private:
    QTemporaryDir m_folder;
    QByteArray m_previous;
};

// The project's profile of type T under the zero id (the default one).
template <class T>
std::shared_ptr<T> profileOf(model::Settings &settings)
{
    return model::Profile::as<T>(
        settings.profile(QLatin1String(T::Processor), QLatin1String(model::ZeroId)));
}

} // namespace mirevale::testing
