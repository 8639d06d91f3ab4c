#pragma once

#include "store/managed_object_context.h"
#include "store/migration_policy.h"
#include "store/persistent_store_coordinator.h"

#include <QTemporaryDir>

#include <memory>

namespace mirevale::testing {

// A store file in a private temporary folder, with its main context.
class TemporaryStore {
public:
    TemporaryStore()
        : m_path(m_dir.filePath(QStringLiteral("Mirevale.storedata")))
    {}

    QString path() const { return m_path; }
    QString folder() const { return m_dir.path(); }

    // (Re)opens the file; false with `error` set when it cannot be opened.
    bool open(store::StoreError *error = nullptr)
    {
        m_context.reset();
        m_coordinator = std::make_unique<store::PersistentStoreCoordinator>();
        store::StoreOptions options;
        options.migrationPolicy = &m_policy;
        if (!m_coordinator->addPersistentStore(m_path, options, error))
            return false;
        m_context = std::make_unique<store::ManagedObjectContext>(m_coordinator.get());
        return true;
    }
    void close()
    {
        m_context.reset();
        m_coordinator.reset();
    }

    store::ManagedObjectContext &context() { return *m_context; }

    // What the file itself holds, read through a coordinator of its own.
    int countInFile(const QString &entityName) const
    {
        store::PersistentStoreCoordinator coordinator;
        if (!coordinator.addPersistentStore(m_path))
            return -1;
        store::ManagedObjectContext context(&coordinator);
        return context.countForFetchRequest(store::FetchRequest(entityName));
    }
    store::PersistentStoreCoordinator &coordinator() { return *m_coordinator; }

private:
    QTemporaryDir m_dir;
    QString m_path;
    store::ProjectMigrationPolicy m_policy;
    std::unique_ptr<store::PersistentStoreCoordinator> m_coordinator;
    std::unique_ptr<store::ManagedObjectContext> m_context;
};

} // namespace mirevale::testing
