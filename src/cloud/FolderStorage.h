#pragma once

// Objects of the embedded store: files under a folder beside the database, with content type
// and download token in the database's `objects` table.
//
// A file is written whole and synced under a name of its own in the folder's `.incoming`
// folder, locked (flock) by its writer, before the store's write lock is taken; under that lock
// its row goes in and it is renamed into place, with a note of where it went, so that a desk
// killed at any moment leaves nothing in the folder proper that no row names. Opening the
// folder sweeps what dead writers left behind.
//
// The folder is held open from the start, and every name in it is resolved beneath that handle
// without following a link (ObjectFolder): a link in the folder, in place of a folder in it or
// of `.incoming`, is never written, read or removed through.

#include "ObjectFolder.h"
#include "SqliteBackend.h"
#include "StorageBackend.h"

#include <QMutex>

#include <atomic>

struct sqlite3;

namespace cloud {

class FolderStorage : public StorageBackend
{
public:
    // Creates the folder if needed; null with a message when it cannot, when the folder is a
    // link, or when a link or a file stands in place of its `.incoming`. `readOnly`: nothing is
    // created, swept or written (a put or remove fails), and a missing folder holds no objects.
    static std::unique_ptr<FolderStorage> open(const QString &databasePath, const QString &folder,
                                               QString *error, int busyTimeoutMs = 5000,
                                               bool readOnly = false);
    ~FolderStorage() override;

    bool put(const QString &path, const QByteArray &bytes, const QString &contentType,
             StorageMetadata *metadata, Error *error) override;
    bool downloadUrl(const QString &path, QUrl *url, Error *error) override;
    bool read(const QString &path, const QString &token, const ObjectReadLimits &limits,
              QByteArray *bytes, QString *contentType, Error *error) override;
    bool remove(const QString &path, Error *error) override;
    void abandonWaits() override;

private:
    FolderStorage() = default;
    bool lookup(const QString &path, QString *token, QString *contentType, Error *error);
    // Whether a regular file is at `path`, reached through no link.
    bool isStoredFile(const QString &path) const;
    // A put or removal whose folder cannot be had: `failed` is ObjectFolder's errno.
    bool folderRefused(const QString &path, int failed, Error *error) const;
    QString incomingRefused() const;
    // Removes, under the store's write lock, what writers that are gone left in `.incoming`:
    // files no live writer holds, and files renamed into place whose row never went in; only
    // names of its own making, only in a real `.incoming`. Skipped when the lock is not free at
    // once. The refusal when `.incoming` is not a folder of its own, or empty.
    QString sweep();
    static int waitWhileBusy(void *storage, int count);
    // False, naming it, when the store's files or its objects folder at their paths are no
    // longer those this connection and handle opened (a backup put back under the desk): nothing
    // is written into, or read from, what was moved away. `writing` says nothing was written.
    bool storeInPlace(const QString &what, bool writing, Error *error) const;

    QMutex m_mutex;
    QString m_root; // as named, for messages
    ObjectFolder m_folder;
    sqlite3 *m_db = nullptr;
    QString m_databasePath;
    StoreFiles m_files; // as opened
    bool m_readOnly = false;
    int m_busyTimeoutMs = 5000;
    int m_waitMs = 5000; // for the statement running now
    qint64 m_busySince = 0;
    std::atomic<bool> m_abandonWaits{false};
};

} // namespace cloud
