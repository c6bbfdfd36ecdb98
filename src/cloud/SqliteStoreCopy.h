#pragma once

#include <QString>

namespace cloud {

// A copy of an embedded store as of one moment.
class SqliteStoreCopy
{
public:
    // Copies the store at `path` into `file`, which must not exist: a new, compact database that
    // the store can open. Read-only: desks go on writing meanwhile. False with a message for a
    // missing store and for what SqliteBackend::open() refuses.
    static bool copy(const QString &path, const QString &file, int busyTimeoutMs, QString *error);
};

} // namespace cloud
