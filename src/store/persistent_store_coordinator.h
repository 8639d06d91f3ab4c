#pragma once

#include "store/object_model.h"
#include "store/store_error.h"

#include <QString>

#include <memory>
#include <optional>

namespace mirevale::store {

class MigrationPolicy;

struct StoreOptions {
    // Migrate an older store to the model's version when it is opened.
    bool migrateAutomatically = true;
    // The policy that builds the new relationships of migrated records; nullptr: none.
    MigrationPolicy *migrationPolicy = nullptr;
};

// The one SQLite file behind a store. Each thread talks to it through a connection of its
// own. A file that cannot be read as a store, or that was written by a newer version, is
// refused and left exactly as it was.
class PersistentStoreCoordinator {
public:
    explicit PersistentStoreCoordinator(const ObjectModel &model = ObjectModel::standard());
    ~PersistentStoreCoordinator();
    PersistentStoreCoordinator(const PersistentStoreCoordinator &) = delete;
    PersistentStoreCoordinator &operator=(const PersistentStoreCoordinator &) = delete;

    const ObjectModel &managedObjectModel() const { return m_model; }

    // Opens (creating when missing) and, when older, migrates the store file.
    bool addPersistentStore(const QString &path, const StoreOptions &options = {},
                            StoreError *error = nullptr);
    QString storePath() const;

    // Whether the store file is sound (SQLite's quick_check); false with `error` saying what
    // is damaged. A damaged page can hide records from a fetch that reports no error.
    bool checkIntegrity(StoreError *error = nullptr);

    // Schema version of a store file without opening it for writing: 0 for a missing or
    // empty file, std::nullopt when it is not a store.
    static std::optional<int> storeVersion(const QString &path);

    class Impl;
    Impl &impl() { return *m_impl; }

private:
    const ObjectModel &m_model;
    std::unique_ptr<Impl> m_impl;
};

} // namespace mirevale::store
