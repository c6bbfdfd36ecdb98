#pragma once

// The embedded store's statements and their bindings, for the files that implement it.

#include "SqliteBackend.h"
#include "ValueCodec.h"

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

namespace cloud {

// A cached statement, reset and unbound when the scope ends.
class SqliteBackend::Statement
{
public:
    explicit Statement(sqlite3_stmt *s) : m_s(s) {}
    ~Statement()
    {
        if (m_s) {
            sqlite3_reset(m_s);
            sqlite3_clear_bindings(m_s);
        }
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    explicit operator bool() const { return m_s; }
    sqlite3_stmt *get() const { return m_s; }
    int step() { return sqlite3_step(m_s); }

private:
    sqlite3_stmt *m_s;
};

inline void bindText(sqlite3_stmt *s, int i, const QString &text)
{
    const QByteArray u = text.toUtf8();
    sqlite3_bind_text(s, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
}

// The bytes must outlive the statement's use (a Statement clears its bindings when it ends).
inline void bindUtf8(sqlite3_stmt *s, int i, const QByteArray &utf8)
{
    sqlite3_bind_text(s, i, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
}

inline void bindBlob(sqlite3_stmt *s, int i, const QByteArray &bytes)
{
    sqlite3_bind_blob(s, i, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

inline QString columnText(sqlite3_stmt *s, int i)
{
    return textFromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, i)),
                        sqlite3_column_bytes(s, i));
}

} // namespace cloud
