#pragma once

// Objects of the shared store: bytes, content type and download token in the `objects` table of
// the PostgreSQL database, so every desk reads what another desk uploaded.

#include "PostgresConnection.h"
#include "StorageBackend.h"

#include <QMutex>

namespace cloud {

class PostgresStorage : public StorageBackend
{
public:
    // Checks the setting only; the first call connects. `schemaSetUp`: shared with the desk's
    // document store (see PostgresConnection).
    static std::unique_ptr<PostgresStorage>
    open(const QString &storeText, QString *error, const QString &sslRootCert = QString(),
         std::shared_ptr<std::atomic<bool>> schemaSetUp = {});

    bool put(const QString &path, const QByteArray &bytes, const QString &contentType,
             StorageMetadata *metadata, Error *error) override;
    bool downloadUrl(const QString &path, QUrl *url, Error *error) override;
    bool read(const QString &path, const QString &token, const ObjectReadLimits &limits,
              QByteArray *bytes, QString *contentType, Error *error) override;
    bool remove(const QString &path, Error *error) override;

private:
    PostgresStorage(PostgresTarget target, std::shared_ptr<std::atomic<bool>> schemaSetUp);

    QMutex m_mutex; // callers may use any thread; the connection serves one at a time
    PostgresConnection m_connection;
};

} // namespace cloud
