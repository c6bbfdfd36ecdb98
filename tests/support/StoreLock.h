#pragma once

// Another program's hold on an embedded store, as an import or a backup has it: a write
// transaction (others may still read), or an exclusive lock (nobody else reads either). Let go
// by release(), or when it goes.

#include <QString>

#include <sqlite3.h>

namespace testing_support {

class StoreLock
{
public:
    enum class Kind { Write, Exclusive };

    StoreLock(const QString &path, Kind kind)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK) {
            release();
            return;
        }
        const char *sql = kind == Kind::Write ? "BEGIN IMMEDIATE"
                                              : "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;"
                                                " SELECT count(*) FROM sqlite_master";
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            release();
    }
    ~StoreLock() { release(); }
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

    bool held() const { return m_db != nullptr; }
    void release()
    {
        if (!m_db)
            return;
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
        m_db = nullptr;
    }

private:
    sqlite3 *m_db = nullptr;
};

} // namespace testing_support
