/*
 * Keeps objects as rows of the objects table behind one PostgresConnection, which the mutex hands
 * to one caller at a time. Each operation first checks the path. It then makes at most two
 * attempts: ensure connects and the statement runs. Only a failure with SQLSTATE 08006 (connection
 * failure) leads to a second attempt through a fresh ensure. Any other failure returns at once
 * with the error that ensure or run filled in. Reads take the size and type first, then the bytes
 * in 1 MiB chunks, all in one read-only repeatable-read transaction.
 */
#include "PostgresStorage.h"

#include <QDateTime>

#include <libpq-fe.h>

namespace cloud {

namespace {

// Cuts the path to 80 characters in the message, since it failed validation and may be long.
// Returns false so callers can return its result directly.
bool refused(const QString &path, Error *error)
{
    *error = Error{Error::Code::InvalidArgument,
                   QStringLiteral("Refused object path \"%1\".").arg(path.left(80))};
    return false;
}

// Shows the path whole, because only validated paths reach here.
bool notFound(const QString &path, Error *error)
{
    *error = Error{Error::Code::NotFound, QStringLiteral("No object at %1.").arg(path)};
    return false;
}

} // namespace

// Makes no connection here. A bad setting gives nullptr, and writes the parser's reason only when
// error is non-null. A unique_ptr is built with new because the constructor is private.
std::unique_ptr<PostgresStorage>
PostgresStorage::open(const QString &storeText, QString *error, const QString &sslRootCert,
                      std::shared_ptr<std::atomic<bool>> schemaSetUp)
{
    PostgresTarget target;
    QString why;
    if (!parsePostgresTarget(storeText, &target, &why, sslRootCert)) {
        if (error)
            *error = why;
        return nullptr;
    }
    return std::unique_ptr<PostgresStorage>(
        new PostgresStorage(std::move(target), std::move(schemaSetUp)));
}

PostgresStorage::PostgresStorage(PostgresTarget target,
                                 std::shared_ptr<std::atomic<bool>> schemaSetUp)
    : m_connection(std::move(target), PostgresConnection::Role::Worker, std::move(schemaSetUp))
{
}

bool PostgresStorage::put(const QString &path, const QByteArray &bytes, const QString &contentType,
                          StorageMetadata *metadata, Error *error)
{
    if (!isValidObjectPath(path))
        return refused(path, error);
    const QString token = newObjectToken();
    QMutexLocker lock(&m_mutex);
    // An upload is a save: it connects at once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_connection.ensure(error, true))
            return false;
        // An object that is replaced keeps its token, so addresses handed out stay valid.
        if (m_connection.run("INSERT INTO objects(path, content_type, size, token, data, updated)"
                             " VALUES($1, $2, $3, $4, $5, $6) ON CONFLICT(path) DO UPDATE SET"
                             " content_type=excluded.content_type, size=excluded.size,"
                             " data=excluded.data, updated=excluded.updated",
                             PgParams()
                                 .text(path)
                                 .text(contentType)
                                 .int64(bytes.size())
                                 .text(token)
                                 .bytes(bytes)
                                 .int64(QDateTime::currentMSecsSinceEpoch()),
                             error, QStringLiteral("Storing %1").arg(path))) {
            // The reported size is the byte count sent, the same value stored in the size column.
            if (metadata)
                *metadata = StorageMetadata{path, contentType, bytes.size()};
            return true;
        }
        // Any failure other than a lost connection is final. After an 08006 failure the loop
        // reconnects and runs the upsert once more.
        if (m_connection.lastState() != "08006")
            return false;
    }
    // Reached only after two connection failures in a row. The error then holds the second one.
    return false;
}

bool PostgresStorage::downloadUrl(const QString &path, QUrl *url, Error *error)
{
    if (!isValidObjectPath(path))
        return refused(path, error);
    QMutexLocker lock(&m_mutex);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_connection.ensure(error))
            return false;
        PgResultPtr r =
            m_connection.run("SELECT token FROM objects WHERE path=$1", PgParams().text(path),
                             error, QStringLiteral("Looking up %1").arg(path));
        // A null result with 08006 means the link broke, so the lookup is tried once more on a new
        // connection.
        if (!r) {
            if (m_connection.lastState() == "08006")
                continue;
            return false;
        }
        // No row means no object at that path, which is reported as NotFound.
        if (PQntuples(r.get()) == 0)
            return notFound(path, error);
        *url = makeDownloadUrl(path, pgText(r.get(), 0, 0));
        return true;
    }
    return false;
}

bool PostgresStorage::read(const QString &path, const QString &token,
                           const ObjectReadLimits &limits, QByteArray *bytes, QString *contentType,
                           Error *error)
{
    if (!isValidObjectPath(path))
        return refused(path, error);
    QMutexLocker lock(&m_mutex);
    // In one snapshot, so that chunks of an object replaced meanwhile are never mixed.
    auto readOnce = [&]() -> bool {
        const QString what = QStringLiteral("Reading %1").arg(path);
        if (!m_connection.command("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", error, what))
            return false;
        PgResultPtr r = m_connection.run("SELECT token, content_type,"
                                         " octet_length(data)::bigint FROM objects WHERE path=$1",
                                         PgParams().text(path), error, what);
        if (!r)
            return false;
        // A row whose token does not match is reported exactly like a missing row, so a wrong
        // token and a missing object look the same to callers.
        if (PQntuples(r.get()) == 0 || !sameObjectToken(pgText(r.get(), 0, 0), token))
            return notFound(path, error);
        const QString type = pgText(r.get(), 0, 1);
        const qint64 size = pgInt64(r.get(), 0, 2);
        // A negative maxBytes means no limit. The check runs before any data is fetched. For
        // example, with maxBytes at 5 MiB, a 6 MiB object fails at once with objectTooLarge.
        if (limits.maxBytes >= 0 && size > limits.maxBytes) {
            *error = objectTooLarge(path, limits.maxBytes);
            return false;
        }
        constexpr qint64 kChunk = 1024 * 1024;
        QByteArray out;
        out.reserve(qsizetype(size));
        while (out.size() < size) {
            if (readCancelled(limits)) {
                *error = objectReadCancelled(path);
                return false;
            }
            // substring counts from 1, hence out.size() + 1. For a 2.5 MiB object, the reads start
            // at 1, 1048577 and 2097153, and the last one returns 0.5 MiB.
            PgResultPtr chunk = m_connection.run(
                "SELECT substring(data FROM $2::integer FOR $3::integer) FROM objects"
                " WHERE path=$1",
                PgParams().text(path).int64(out.size() + 1).int64(kChunk), error, what);
            if (!chunk)
                return false;
            const QByteArray part =
                PQntuples(chunk.get()) ? pgBytes(chunk.get(), 0, 0) : QByteArray();
            // An empty chunk before size is reached stops the loop with Unavailable instead of
            // repeating forever.
            if (part.isEmpty()) {
                *error =
                    Error{Error::Code::Unavailable, QStringLiteral("%1 ended early.").arg(what)};
                return false;
            }
            out.append(part);
        }
        // A failed COMMIT is ignored: the transaction only read, and the bytes are already in
        // hand.
        Error ignored;
        m_connection.command("COMMIT", &ignored, what);
        *contentType = type;
        *bytes = std::move(out);
        return true;
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_connection.ensure(error))
            return false;
        if (readOnce())
            return true;
        // Ends the transaction that readOnce began after every failure, including not found or too
        // large. This keeps the next statement from running inside it.
        m_connection.rollback();
        if (m_connection.lastState() != "08006")
            return false;
    }
    return false;
}

bool PostgresStorage::remove(const QString &path, Error *error)
{
    if (!isValidObjectPath(path))
        return refused(path, error);
    QMutexLocker lock(&m_mutex);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_connection.ensure(error))
            return false;
        PgResultPtr r = m_connection.run("DELETE FROM objects WHERE path=$1", PgParams().text(path),
                                         error, QStringLiteral("Removing %1").arg(path));
        if (!r) {
            if (m_connection.lastState() == "08006")
                continue;
            return false;
        }
        // PQcmdTuples gives the count of deleted rows as text. "0" means no row matched the path.
        if (QByteArray(PQcmdTuples(r.get())) == "0")
            return notFound(path, error);
        return true;
    }
    return false;
}

} // namespace cloud
