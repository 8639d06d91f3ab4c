#pragma once

#include "shell/app_delegate.h"

#include <QDir>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace mirevale::shell::testing {

// Each test starts without a data folder and without stored defaults.
inline void resetApplicationState()
{
    QDir(AppDelegate::applicationFilesDirectory()).removeRecursively();
    QFile::remove(AppDelegate::applicationFilesDirectory());
    QSettings(QStringLiteral("ondrik"), QStringLiteral("mirevale")).clear();
}

inline QString storeFilePath()
{
    return QDir(AppDelegate::applicationFilesDirectory())
        .filePath(QLatin1String(AppDelegate::StoreFileName));
}

// Breaks the store behind the application's back, so that its next save fails.
inline bool dropTable(const QString &table)
{
    bool ok = false;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("saboteur"));
        db.setDatabaseName(storeFilePath());
        ok = db.open() && QSqlQuery(db).exec(QStringLiteral("DROP TABLE ") + table);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("saboteur"));
    return ok;
}

} // namespace mirevale::shell::testing
