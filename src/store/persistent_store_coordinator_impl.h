#pragma once

// The coordinator's working parts, used by the contexts; not part of the interface.

#include "store/persistent_store_coordinator.h"
#include "store/store_internal.h"

#include <QMutex>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <functional>

namespace mirevale::store {

class PersistentStoreCoordinator::Impl {
public:
    Impl(const ObjectModel &model, PersistentStoreCoordinator *owner);
    ~Impl();

    const ObjectModel &model;
    PersistentStoreCoordinator *owner;
    QString path;
    bool open = false;

    // This thread's connection, opened on first use.
    QSqlDatabase connection(StoreError *error);

    bool fetchRows(const FetchRequest &request, int limit, QList<detail::Row> &rows,
                   StoreError *error);
    // Only the keys of the matching records, in the request's order.
    bool fetchKeys(const FetchRequest &request, QList<qint64> &keys, StoreError *error);
    // The rows with these keys, in no particular order; missing keys are left out.
    bool fetchRowsWithKeys(const Entity &entity, const QList<qint64> &keys,
                           QList<detail::Row> &rows, StoreError *error);
    std::optional<detail::Row> fetchRow(const ObjectId &id, StoreError *error);
    // Everything in one transaction, or nothing.
    bool write(const detail::Changes &changes, StoreError *error);

    bool openStore(const QString &path, const StoreOptions &options, StoreError *error);
    void closeAll();

private:
    bool runQuery(const QString &sql, const QVariantList &binds,
                  const std::function<void(QSqlQuery &)> &each, StoreError *error);
    bool openChecked(const StoreOptions &options, StoreError &result);
    bool deleteWithCascade(QSqlDatabase &db, const Entity &entity, qint64 key, QString &problem);
    bool createSchema(QSqlDatabase &db, QString &problem);
    bool migrateFromVersion1(QSqlDatabase &db, const StoreOptions &options, QString &problem);
    bool checkSchema(QSqlDatabase &db, QString &problem);

    quint64 m_id;
    QMutex m_mutex;
    QStringList m_connectionNames;
};

} // namespace mirevale::store
