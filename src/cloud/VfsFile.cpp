/*
 * Opens a file read-only through SQLite's default VFS and then works only through that file's own
 * method table. The constructor keeps the result of the open, and `read` and `size` assume that
 * the open succeeded.
 */
#include "VfsFile.h"

#include <sqlite3.h>

namespace cloud {

VfsFile::VfsFile(const QString &path) : m_rc(SQLITE_ERROR)
{
    sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
    if (!vfs)
        return;
    QByteArray full(vfs->mxPathname + 1, '\0');
    m_rc = vfs->xFullPathname(vfs, path.toUtf8().constData(), int(full.size()), full.data());
    if (m_rc != SQLITE_OK)
        return;
    // Each VFS sets the size of its file object, so that object lives in `szOsFile` bytes owned
    // here. `m_file` points into that storage only after `xOpen` succeeds, which is what
    // `openResult` and the destructor test.
    m_storage.resize(std::size_t(vfs->szOsFile));
    auto *file = reinterpret_cast<sqlite3_file *>(m_storage.data());
    int outFlags = 0;
    m_rc = vfs->xOpen(vfs, full.constData(), file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB,
                      &outFlags);
    if (m_rc == SQLITE_OK)
        m_file = file;
}

VfsFile::~VfsFile()
{
    // Only a file that opened is closed, since a failed open leaves nothing to release.
    if (m_file)
        m_file->pMethods->xClose(m_file);
}

int VfsFile::openResult() const
{
    return m_file ? SQLITE_OK : m_rc;
}

int VfsFile::read(void *into, int n, std::int64_t offset)
{
    return m_file->pMethods->xRead(m_file, into, n, offset);
}

std::int64_t VfsFile::size()
{
    sqlite3_int64 n = 0;
    return m_file->pMethods->xFileSize(m_file, &n) == SQLITE_OK ? n : 0;
}

} // namespace cloud
