#pragma once

// A file read through SQLite's own file layer: a descriptor of ours closed on a file this
// process also holds as a store would drop that store's locks, while SQLite keeps such a
// descriptor open until the locks are gone.

#include <QString>

#include <cstdint>
#include <vector>

struct sqlite3_file;

namespace cloud {

class VfsFile
{
public:
    explicit VfsFile(const QString &path);
    ~VfsFile();
    VfsFile(const VfsFile &) = delete;
    VfsFile &operator=(const VfsFile &) = delete;
    int openResult() const;
    // `n` bytes at `offset`; past the end reads as zeros (SQLITE_IOERR_SHORT_READ).
    int read(void *into, int n, std::int64_t offset);
    std::int64_t size();

private:
    int m_rc;
    std::vector<char> m_storage;
    sqlite3_file *m_file = nullptr;
};

} // namespace cloud
