#pragma once

// Objects of the embedded store: files under a folder beside the database, with content type
// and download token in the database's `objects` table.

#include "StorageBackend.h"

#include <QMutex>

struct sqlite3;

namespace cloud {

class FolderStorage : public StorageBackend
{
public:
    // Creates the folder if needed; null with a message when it cannot.
    static std::unique_ptr<FolderStorage> open(const QString &databasePath, const QString &folder,
                                               QString *error, int busyTimeoutMs = 5000);
    ~FolderStorage() override;

    bool put(const QString &path, const QByteArray &bytes, const QString &contentType,
             StorageMetadata *metadata, Error *error) override;
    bool downloadUrl(const QString &path, QUrl *url, Error *error) override;
    bool read(const QString &path, const QString &token, const ObjectReadLimits &limits,
              QByteArray *bytes, QString *contentType, Error *error) override;
    bool remove(const QString &path, Error *error) override;

private:
    FolderStorage() = default;
    QString filePath(const QString &path) const;
    bool lookup(const QString &path, QString *token, QString *contentType, Error *error);

    QMutex m_mutex;
    QString m_root; // canonical
    sqlite3 *m_db = nullptr;
};

} // namespace cloud
