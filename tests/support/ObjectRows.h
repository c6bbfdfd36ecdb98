#pragma once

// What an embedded store's object table names, read beside the store as another program would:
// each object's path with the size its row gives. Empty when the store cannot be read.

#include <QMap>
#include <QString>

#include <sqlite3.h>

namespace testing_support {

inline QMap<QString, qint64> objectRows(const QString &database)
{
    QMap<QString, qint64> rows;
    sqlite3 *db = nullptr;
    sqlite3_stmt *s = nullptr;
    if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT path, size FROM objects", -1, &s, nullptr) == SQLITE_OK)
        while (sqlite3_step(s) == SQLITE_ROW)
            rows.insert(
                QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0))),
                sqlite3_column_int64(s, 1));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}

} // namespace testing_support
