#pragma once

#include <QString>

namespace cloud {

// A copy of an embedded store as of one moment.
class SqliteStoreCopy
{
public:
    // Copies the store at `path` into `file`, which must not exist: a new, compact database that
    // the store can open. Read-only: desks go on writing meanwhile. False with a message for a
    // missing store and for what SqliteBackend::open() refuses. When writing `file` is what
    // failed (a full disk, a read-only folder), *writing is set and the message gives only the
    // cause, for the caller to name where it was writing.
    static bool copy(const QString &path, const QString &file, int busyTimeoutMs, QString *error,
                     bool *writing = nullptr);
};

} // namespace cloud
