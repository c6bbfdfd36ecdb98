#pragma once

#include <QString>

#include <cstdint>

namespace cloud {

// Reads an SQLite write-ahead log by itself, without its shared-memory file, so that nothing is
// created beside a file that is not the store's.
class WalReader
{
public:
    // The application id that the database's first page holds as of the last transaction committed
    // to the write-ahead log, as SQLite itself would read it: frames count only up to the last
    // commit frame whose salts and running checksum hold. 0 when the log has no such page. Read
    // without the shared-memory file, so that nothing is created beside a file that is not ours.
    static std::int64_t applicationId(const QString &wal);
};

} // namespace cloud
