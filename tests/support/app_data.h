#pragma once

// The application's data folder and stored defaults, as the tests reset and break them.

#include "model/user_defaults.h"
#include "shell/app_delegate.h"

#include <QDir>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

namespace mirevale::testing {

// Each test starts without a data folder and without stored defaults.
inline void resetApplicationState()
{
    QDir(shell::AppDelegate::applicationFilesDirectory()).removeRecursively();
    QFile::remove(shell::AppDelegate::applicationFilesDirectory());
    QSettings(model::UserDefaults::filePath(), QSettings::IniFormat).clear();
}

inline QString storeFilePath()
{
    return QDir(shell::AppDelegate::applicationFilesDirectory())
        .filePath(QLatin1String(shell::AppDelegate::StoreFileName));
}

// Runs SQL on a store file behind the application's back; false from the first statement
// that fails.
inline bool runSql(const QString &path, const QStringList &statements)
{
    bool ok = false;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("saboteur"));
        db.setDatabaseName(path);
        ok = db.open();
        for (const QString &statement : statements)
            ok = ok && QSqlQuery(db).exec(statement);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("saboteur"));
    return ok;
}

// Breaks the store, so that the application's next save fails.
inline bool dropTable(const QString &table)
{
    return runSql(storeFilePath(), {QStringLiteral("DROP TABLE ") + table});
}

} // namespace mirevale::testing
