#include "PostgresBackend.h"
#include "PostgresNotifier.h"
#include "ValueCodec.h"

#include <libpq-fe.h>

// Commit order of the change log. Sequence numbers from a sequence are handed out when a
// transaction asks, not when it commits, so with several desks writing at once entry 7 can
// become visible before entry 6; a desk that read "everything past 5" and saw 7 would then
// never read 6. Every writing transaction therefore appends its entries through
// velmora_log_changes, which first takes one transaction-level advisory lock, held to commit.
// Entries are then numbered in commit order and the committed entries always form a prefix of
// the sequence: "past N" never skips anything. The lock is taken after the documents are
// written, so only the log append and the commit are serialised (the server serialises
// transactions that notify at commit anyway). Tested by the many-writers desk test.

namespace cloud {

namespace {

constexpr std::int64_t kLogKeep = 200000;
constexpr int kIndexBatch = 1000;
constexpr int kLogBatch = 1000;
constexpr int kScanPage = 1000;
constexpr int kCommitAttempts = 4;

Error damaged(const QString &collection, const QString &id, const QString &why)
{
    return Error{
        Error::Code::Internal,
        QStringLiteral("The stored document %1/%2 is damaged: %3.").arg(collection, id, why)};
}

bool checkNames(const QString &collection, const QString &id, Error *error)
{
    // The client checks these first; a backend used directly (import, tools) checks again.
    if (isValidName(collection) && (id.isNull() || isValidDocumentId(id)))
        return true;
    *error = Error{Error::Code::InvalidArgument,
                   QStringLiteral("Invalid collection or document name \"%1/%2\".")
                       .arg(collection.left(60), id.left(60))};
    return false;
}

} // namespace

std::unique_ptr<PostgresBackend> PostgresBackend::open(const QString &storeText, QString *error,
                                                       const QString &sslRootCert)
{
    PostgresTarget target;
    QString why;
    if (!parsePostgresTarget(storeText, &target, &why, sslRootCert)) {
        if (error)
            *error = why;
        return nullptr;
    }
    return std::unique_ptr<PostgresBackend>(new PostgresBackend(std::move(target)));
}

PostgresBackend::PostgresBackend(PostgresTarget target)
    : m_connection(std::move(target), PostgresConnection::Role::Worker)
{
}

PostgresBackend::~PostgresBackend()
{
    m_notifier.reset();
}

bool PostgresBackend::connect(Error *error)
{
    return m_connection.ensure(error);
}

bool PostgresBackend::begin(Error *error)
{
    // Row-exclusive on documents before the list of indexed fields is read, so that an index
    // being created (share lock) either sees this write or is seen by it.
    return m_connection.command("BEGIN; LOCK TABLE documents IN ROW EXCLUSIVE MODE", error,
                                QStringLiteral("Starting a write"));
}

bool PostgresBackend::finish(bool ok, Error *error)
{
    if (ok && m_connection.command("COMMIT", error, QStringLiteral("Saving")))
        return true;
    m_connection.rollback();
    return false;
}

bool PostgresBackend::applyOne(const Mutation &m, QHash<QString, QStringList> &indexCache,
                               QStringList *logged, Error *error)
{
    if (!checkNames(m.collection, m.id, error))
        return false;
    const QString what = QStringLiteral("Writing %1/%2").arg(m.collection, m.id);
    // A document created by another desk between our read and insert: read again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::optional<Data> old;
        bool oldDamaged = false;
        {
            // The stored document, locked, and the collection's indexed fields (names are
            // [A-Za-z0-9_], so a comma joins them safely), in one round trip.
            PgResultPtr r = m_connection.run(
                "SELECT (SELECT data FROM documents WHERE collection=$1 AND id=$2 FOR UPDATE),"
                " (SELECT string_agg(field, ',') FROM indexed_fields WHERE collection=$1)",
                PgParams().text(m.collection).text(m.id), error, what);
            if (!r)
                return false;
            if (!PQgetisnull(r.get(), 0, 0)) {
                Data d;
                QString why;
                if (decodeData(pgBytes(r.get(), 0, 0), &d, &why))
                    old = std::move(d);
                else
                    oldDamaged = true;
            }
            if (!indexCache.contains(m.collection))
                indexCache.insert(m.collection,
                                  PQgetisnull(r.get(), 0, 1)
                                      ? QStringList()
                                      : pgText(r.get(), 0, 1).split(QLatin1Char(',')));
        }
        const bool existed = old || oldDamaged;

        std::optional<Data> next;
        switch (m.kind) {
        case Mutation::Kind::Delete:
            if (!existed)
                return true;
            break;
        case Mutation::Kind::Update:
            if (!existed) {
                *error =
                    Error{Error::Code::NotFound,
                          QStringLiteral("No document to update: %1/%2.").arg(m.collection, m.id)};
                return false;
            }
            if (oldDamaged) {
                *error = damaged(m.collection, m.id, QStringLiteral("set it whole"));
                return false;
            }
            if (!meetsPrecondition(m, *old, error))
                return false;
            next = *old;
            break;
        case Mutation::Kind::Set:
            next = Data();
            break;
        }
        if (next) {
            applyFields(m.data, &*next);
            const PgParams params =
                PgParams().text(m.collection).text(m.id).bytes(encodeData(*next));
            if (existed) {
                if (!m_connection.run("UPDATE documents SET data=$3 WHERE collection=$1 AND id=$2",
                                      params, error, what))
                    return false;
            } else {
                PgResultPtr r = m_connection.run(
                    "INSERT INTO documents(collection, id, data) VALUES($1, $2, $3)"
                    " ON CONFLICT DO NOTHING RETURNING 1",
                    params, error, what);
                if (!r)
                    return false;
                if (PQntuples(r.get()) == 0)
                    continue;
            }
        } else if (!m_connection.run("DELETE FROM documents WHERE collection=$1 AND id=$2",
                                     PgParams().text(m.collection).text(m.id), error, what)) {
            return false;
        }

        const auto cached = indexCache.constFind(m.collection);
        for (const QString &field : std::as_const(cached.value())) {
            QByteArray oldKey, newKey;
            const bool hadKey =
                old && old->contains(field) && sortableKey(old->value(field), &oldKey);
            const bool hasKey =
                next && next->contains(field) && sortableKey(next->value(field), &newKey);
            if (hadKey == hasKey && oldKey == newKey && !oldDamaged)
                continue;
            if (oldDamaged) {
                if (!m_connection.run(
                        "DELETE FROM field_index WHERE collection=$1 AND id=$2 AND field=$3",
                        PgParams().text(m.collection).text(m.id).text(field), error, what))
                    return false;
            } else if (hadKey &&
                       !m_connection.run(
                           "DELETE FROM field_index WHERE collection=$1 AND field=$2"
                           " AND key=$3 AND id=$4",
                           PgParams().text(m.collection).text(field).bytes(oldKey).text(m.id),
                           error, what)) {
                return false;
            }
            if (hasKey && !m_connection.run(
                              "INSERT INTO field_index(collection, field, key, id)"
                              " VALUES($1, $2, $3, $4) ON CONFLICT DO NOTHING",
                              PgParams().text(m.collection).text(field).bytes(newKey).text(m.id),
                              error, what))
                return false;
        }
        logged[0].append(m.collection);
        logged[1].append(m.id);
        return true;
    }
    *error = Error{Error::Code::Unavailable,
                   QStringLiteral("%1 failed: other desks kept changing it.").arg(what)};
    return false;
}

bool PostgresBackend::logChanges(const QStringList &collections, const QStringList &ids,
                                 Error *error)
{
    if (ids.isEmpty())
        return true;
    const QString what = QStringLiteral("Writing the change log");
    PgResultPtr r = m_connection.run("SELECT velmora_log_changes($1, $2)",
                                     PgParams().textArray(collections).textArray(ids), error, what);
    if (!r)
        return false;
    const std::int64_t last = pgInt64(r.get(), 0, 0);
    // Trim now and then, not on every write.
    if (last <= kLogKeep || last / 4096 == (last - ids.size()) / 4096)
        return true;
    const std::int64_t through = last - kLogKeep;
    return m_connection.run("DELETE FROM changes WHERE seq <= $1", PgParams().int64(through), error,
                            what) &&
           m_connection.run("UPDATE meta SET value=$1 WHERE key='log_trimmed_through'"
                            " AND value < $1",
                            PgParams().int64(through), error, what);
}

bool PostgresBackend::commit(const QList<Mutation> &mutations, Error *error)
{
    for (int attempt = 1;; ++attempt) {
        if (!m_connection.ensure(error))
            return false;
        bool committing = false;
        bool ok = begin(error);
        if (ok) {
            QHash<QString, QStringList> indexCache;
            QStringList logged[2];
            for (const Mutation &m : mutations)
                if (!(ok = applyOne(m, indexCache, logged, error)))
                    break;
            ok = ok && logChanges(logged[0], logged[1], error);
            committing = ok;
            if (finish(ok, error))
                return true;
        }
        // Deadlocks between desks, and a link that broke before the commit was sent, leave
        // nothing behind: run the whole write again. A break during the commit may or may not
        // have saved it, so that one is reported.
        const bool lostDuringCommit = committing && m_connection.lastState() == "08006";
        if (attempt >= kCommitAttempts || !m_connection.lastFailureRetryable() || lostDuringCommit)
            return false;
    }
}

bool PostgresBackend::commitStream(const MutationSource &next, std::int64_t *count, Error *error)
{
    *count = 0;
    if (!m_connection.ensure(error) || !begin(error))
        return false;
    QHash<QString, QStringList> indexCache;
    QStringList logged[2];
    bool ok = true;
    for (bool end = false; ok;) {
        Mutation m;
        if (!(ok = next(&m, &end, error)) || end)
            break;
        if ((ok = applyOne(m, indexCache, logged, error)))
            ++*count;
        if (ok && logged[1].size() >= kLogBatch) {
            ok = logChanges(logged[0], logged[1], error);
            logged[0].clear();
            logged[1].clear();
        }
    }
    ok = ok && logChanges(logged[0], logged[1], error);
    return finish(ok, error);
}

bool PostgresBackend::get(const QString &collection, const QString &id,
                          std::optional<Data> *document, Error *error)
{
    if (!checkNames(collection, id, error))
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_connection.ensure(error))
            return false;
        PgResultPtr r = m_connection.run("SELECT data FROM documents WHERE collection=$1 AND id=$2",
                                         PgParams().text(collection).text(id), error,
                                         QStringLiteral("Reading %1/%2").arg(collection, id));
        if (!r) {
            if (m_connection.lastState() == "08006")
                continue;
            return false;
        }
        document->reset();
        if (PQntuples(r.get()) == 0)
            return true;
        Data d;
        QString why;
        if (!decodeData(pgBytes(r.get(), 0, 0), &d, &why)) {
            *error = damaged(collection, id, why);
            return false;
        }
        *document = std::move(d);
        return true;
    }
    return false;
}

bool PostgresBackend::getMany(const QList<DocumentKey> &keys, QList<std::optional<Data>> *documents,
                              Error *error)
{
    QStringList collections, ids;
    for (const DocumentKey &key : keys) {
        if (!checkNames(key.first, key.second, error))
            return false;
        collections.append(key.first);
        ids.append(key.second);
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_connection.ensure(error))
            return false;
        PgResultPtr r = m_connection.run(
            "SELECT d.data FROM unnest($1::text[], $2::text[]) WITH ORDINALITY AS u(c, i, n)"
            " LEFT JOIN documents d ON d.collection=u.c AND d.id=u.i ORDER BY u.n",
            PgParams().textArray(collections).textArray(ids), error,
            QStringLiteral("Reading changed documents"));
        if (!r) {
            if (m_connection.lastState() == "08006")
                continue;
            return false;
        }
        documents->clear();
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            if (PQgetisnull(r.get(), i, 0)) {
                documents->append(std::nullopt);
                continue;
            }
            Data d;
            QString why;
            if (!decodeData(pgBytes(r.get(), i, 0), &d, &why)) {
                *error = damaged(keys[i].first, keys[i].second, why);
                return false;
            }
            documents->append(std::move(d));
        }
        return true;
    }
    return false;
}

bool PostgresBackend::ensureIndex(const QString &collection, const QString &field, Error *error)
{
    if (!checkNames(collection, QString(), error) || !checkNames(field, QString(), error))
        return false;
    const QString key = collection + QLatin1Char('.') + field;
    if (m_indexed.contains(key))
        return true;
    if (!m_connection.ensure(error) || !createIndex(collection, field, error))
        return false;
    m_indexed.insert(key);
    return true;
}

bool PostgresBackend::createIndex(const QString &collection, const QString &field, Error *error)
{
    const QString what = QStringLiteral("Indexing %1.%2").arg(collection, field);
    {
        PgResultPtr r =
            m_connection.run("SELECT 1 FROM indexed_fields WHERE collection=$1 AND field=$2",
                             PgParams().text(collection).text(field), error, what);
        if (!r)
            return false;
        if (PQntuples(r.get()) > 0)
            return true;
    }
    // Share mode waits for writes in flight and holds new ones until the index is complete.
    if (!m_connection.command("BEGIN; LOCK TABLE documents IN SHARE MODE", error, what))
        return false;
    {
        PgResultPtr r = m_connection.run("INSERT INTO indexed_fields(collection, field)"
                                         " VALUES($1, $2) ON CONFLICT DO NOTHING RETURNING 1",
                                         PgParams().text(collection).text(field), error, what);
        if (!r)
            return finish(false, error);
        if (PQntuples(r.get()) == 0) // another desk got there first
            return finish(true, error);
    }
    QString after;
    QList<QByteArray> keys;
    QStringList ids;
    auto flush = [&] {
        if (ids.isEmpty())
            return true;
        const bool ok = bool(m_connection.run(
            "INSERT INTO field_index(collection, field, key, id)"
            " SELECT $1, $2, u.k, u.i FROM unnest($3::bytea[], $4::text[]) AS u(k, i)"
            " ON CONFLICT DO NOTHING",
            PgParams().text(collection).text(field).bytesArray(keys).textArray(ids), error, what));
        keys.clear();
        ids.clear();
        return ok;
    };
    for (;;) {
        PgResultPtr r = m_connection.run(
            "SELECT id, data FROM documents WHERE collection=$1 AND id>$2 ORDER BY id LIMIT $3",
            PgParams().text(collection).text(after).int64(kScanPage), error, what);
        if (!r)
            return finish(false, error);
        const int n = PQntuples(r.get());
        for (int i = 0; i < n; ++i) {
            Data d;
            QString why;
            QByteArray key;
            if (decodeData(pgBytes(r.get(), i, 1), &d, &why) && d.contains(field) &&
                sortableKey(d.value(field), &key)) {
                keys.append(key);
                ids.append(pgText(r.get(), i, 0));
            }
        }
        if (ids.size() >= kIndexBatch && !flush())
            return finish(false, error);
        if (n < kScanPage)
            break;
        after = pgText(r.get(), n - 1, 0);
    }
    return finish(flush(), error);
}

bool PostgresBackend::query(const QuerySpec &query, QList<DocumentSnapshot> *documents,
                            std::int64_t *sequence, Error *error)
{
    if (!checkNames(query.collection, QString(), error))
        return false;
    // The key range of the filters, as the embedded store computes it.
    QByteArray lo, hi;
    bool empty = false;
    if (!query.filters.isEmpty()) {
        if (!filterKeyRange(query.filters, &lo, &hi, error))
            return false;
        empty = !(lo < hi);
    }
    const QString what = QStringLiteral("Reading %1").arg(query.collection);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_connection.ensure(error))
            return false;
        if (!query.filters.isEmpty() &&
            !ensureIndex(query.collection, query.filters.first().field, error)) {
            if (m_connection.lastState() == "08006")
                continue;
            return false;
        }
        // The sequence is read before the rows: a write committed in between is both in the
        // rows and past the sequence (replaying it changes nothing); one committed later has a
        // larger sequence, as the log is numbered in commit order.
        PgResultPtr seq = m_connection.run("SELECT COALESCE(max(seq), 0)::bigint FROM changes",
                                           PgParams(), error, what);
        if (!seq) {
            if (m_connection.lastState() == "08006")
                continue;
            return false;
        }
        *sequence = pgInt64(seq.get(), 0, 0);
        documents->clear();
        if (empty)
            return true;
        PgResultPtr r =
            query.filters.isEmpty()
                ? m_connection.run("SELECT id, data FROM documents WHERE collection=$1 ORDER BY id",
                                   PgParams().text(query.collection), error, what)
                : m_connection.run("SELECT d.id, d.data FROM field_index f JOIN documents d"
                                   " ON d.collection=f.collection AND d.id=f.id"
                                   " WHERE f.collection=$1 AND f.field=$2 AND f.key>=$3"
                                   " AND f.key<$4 ORDER BY f.key, f.id",
                                   PgParams()
                                       .text(query.collection)
                                       .text(query.filters.first().field)
                                       .bytes(lo)
                                       .bytes(hi),
                                   error, what);
        if (!r) {
            if (m_connection.lastState() == "08006")
                continue;
            return false;
        }
        const int n = PQntuples(r.get());
        documents->reserve(n);
        for (int i = 0; i < n; ++i) {
            Data d;
            QString why;
            // A damaged row is left out rather than failing the whole day's list.
            if (decodeData(pgBytes(r.get(), i, 1), &d, &why))
                documents->append(DocumentSnapshot(pgText(r.get(), i, 0), std::move(d)));
            else
                qWarning("store: skipping damaged document in %s: %s", qPrintable(query.collection),
                         qPrintable(why));
        }
        return true;
    }
    return false;
}

bool PostgresBackend::changesSince(std::int64_t after, int limit, QList<ChangeEntry> *changes,
                                   bool *gap, Error *error)
{
    const QString what = QStringLiteral("Reading the change log");
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_connection.ensure(error))
            return false;
        // One round trip: the trim mark rides along with the entries. With no entries past
        // `after` nothing was trimmed past it either (the newest entries are always kept).
        PgResultPtr r = m_connection.run(
            "SELECT seq, collection, id, (SELECT value FROM meta WHERE key='log_trimmed_through')"
            " FROM changes WHERE seq > $1 ORDER BY seq LIMIT $2",
            PgParams().int64(after).int64(limit), error, what);
        if (!r) {
            if (m_connection.lastState() == "08006")
                continue;
            return false;
        }
        *gap = PQntuples(r.get()) > 0 && pgInt64(r.get(), 0, 3) > after;
        changes->clear();
        const int n = PQntuples(r.get());
        changes->reserve(n);
        for (int i = 0; i < n; ++i)
            changes->append(
                ChangeEntry{pgInt64(r.get(), i, 0), pgText(r.get(), i, 1), pgText(r.get(), i, 2)});
        return true;
    }
    return false;
}

void PostgresBackend::watchExternalWrites(std::function<void()> wake)
{
    m_notifier = std::make_unique<PostgresNotifier>(m_connection.target(), std::move(wake));
}

void PostgresBackend::stopWatching()
{
    m_notifier.reset();
}

bool PostgresBackend::collections(QStringList *names, Error *error)
{
    if (!m_connection.ensure(error))
        return false;
    PgResultPtr r =
        m_connection.run("SELECT DISTINCT collection FROM documents ORDER BY collection",
                         PgParams(), error, QStringLiteral("Listing collections"));
    if (!r)
        return false;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        names->append(pgText(r.get(), i, 0));
    return true;
}

bool PostgresBackend::scan(const QString &collection,
                           const std::function<bool(const QString &, const Data &)> &visit,
                           Error *error)
{
    if (!checkNames(collection, QString(), error))
        return false;
    const QString what = QStringLiteral("Reading %1").arg(collection);
    QString after;
    // Page by page, so `visit` may call back into this backend between pages.
    for (;;) {
        if (!m_connection.ensure(error))
            return false;
        PgResultPtr r = m_connection.run(
            "SELECT id, data FROM documents WHERE collection=$1 AND id>$2 ORDER BY id LIMIT $3",
            PgParams().text(collection).text(after).int64(kScanPage), error, what);
        if (!r)
            return false;
        const int n = PQntuples(r.get());
        for (int i = 0; i < n; ++i) {
            const QString id = pgText(r.get(), i, 0);
            Data d;
            QString why;
            if (!decodeData(pgBytes(r.get(), i, 1), &d, &why)) {
                *error = damaged(collection, id, why);
                return false;
            }
            if (!visit(id, d))
                return true;
        }
        if (n < kScanPage)
            return true;
        after = pgText(r.get(), n - 1, 0);
    }
}

} // namespace cloud
