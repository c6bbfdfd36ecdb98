#include "PostgresBackend.h"
#include "DocumentDecoder.h"
#include "PostgresNotifier.h"
#include "ValueCodec.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtEndian>

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Commit order of the change log. Sequence numbers from a sequence are handed out when a
// transaction asks, not when it commits, so with several desks writing at once entry 7 can
// become visible before entry 6; a desk that read "everything past 5" and saw 7 would then
// never read 6. Every writing transaction therefore appends its entries through
// velmora_log_changes, which first takes one transaction-level advisory lock, held to commit.
// Entries are then numbered in commit order and the committed entries always form a prefix of
// the sequence: "past N" never skips anything. The lock is taken after the documents are
// written, and a save sends its log append and its COMMIT in one flight, so only the server's
// work on those two is serialised, never a round trip to a desk (the server serialises
// transactions that notify at commit anyway). Tested by the many-writers desk test.

namespace cloud {

namespace {

// The object and file number of the change log, the documents and their index, as t1..t6: new
// for a table made anew (a restore with --clean, a table dropped and made again) or emptied.
constexpr const char kTableIdentities[] =
    "to_regclass('changes')::oid::bigint AS t1,"
    " pg_relation_filenode(to_regclass('changes'))::bigint AS t2,"
    " to_regclass('documents')::oid::bigint AS t3,"
    " pg_relation_filenode(to_regclass('documents'))::bigint AS t4,"
    " to_regclass('field_index')::oid::bigint AS t5,"
    " pg_relation_filenode(to_regclass('field_index'))::bigint AS t6";

constexpr std::int64_t kLogKeep = 200000;
constexpr int kIndexBatch = 1000;
constexpr int kScanPage = 1000;
constexpr int kCommitAttempts = 4;
// How long the outcome of a COMMIT whose link broke is asked for (the server may be restarting, or
// keep this desk out for a while) before the write is reported as of unknown outcome.
constexpr int kOutcomeWaitMs = 30000;
constexpr int kOutcomePollMs = 50;
// A closing desk asks about a lost COMMIT this much longer, at most.
constexpr int kLastAskMs = 1000;
// A desk stopped or cut off inside a transaction (a laptop put to sleep, a dropped network)
// would hold the locks it took, the change log's among them, until the server noticed (hours,
// with the usual TCP keepalive). A desk sends a transaction's statements back to back, so the
// server ends any of its sessions that sits idle inside one this long, and its locks go.
constexpr int kIdleInTransactionMs = 5000;
// A save's statements, waits for other desks' locks included, are ended by the server past this
// (the save then is not saved); longer than the above, so that a save waiting behind a stopped
// desk goes through once that desk's session is ended.
constexpr int kSaveStatementMs = 7000;
// This desk's bound on a save's answer, from its first try (docs/shared-store.md): a server that
// stopped answering (a link whose far end keeps acknowledging but forwards nothing) is given up
// by then. The answer is ready kSaveMarginMs before, for its way to the screen; the tries, the
// COMMIT's answer included, end kOutcomeReserveMs before that, leaving the rest to ask the
// server what became of a COMMIT this desk stopped waiting for.
constexpr int kSaveMs = 9000;
constexpr int kSaveMarginMs = 300;
constexpr int kOutcomeReserveMs = 1000;
// A save is tried again (after a deadlock, or a COMMIT known not to have been kept) only with at
// least this much of its bound left.
constexpr int kMinTryMs = 1000;
// A save held up behind earlier ones is sent only with at least this much of its bound left for
// its try.
constexpr int kMinSendMs = 300;

// BEGIN with the bounds above, then `lock`. Numbers only are put into the text. Read committed
// whatever the server's default, stated where it is relied on: each statement sees what was
// committed before it began, so a count made after taking a lock holds what the lock's last
// holder wrote (a snapshot taken by the transaction's first statement would not).
QByteArray beginSql(const char *lock, bool save)
{
    QByteArray sql = "BEGIN ISOLATION LEVEL READ COMMITTED;"
                     " SET LOCAL idle_in_transaction_session_timeout = " +
                     QByteArray::number(kIdleInTransactionMs);
    if (save)
        sql += "; SET LOCAL lock_timeout = " + QByteArray::number(kSaveStatementMs) +
               "; SET LOCAL statement_timeout = " + QByteArray::number(kSaveStatementMs);
    return sql + "; " + lock;
}

Error damaged(const QString &collection, const QString &id, const QString &why)
{
    return Error{
        Error::Code::DataLoss,
        QStringLiteral("The stored document %1/%2 is damaged: %3.").arg(collection, id, why)};
}

constexpr int kCopyChunk = 1 << 20;
constexpr unsigned int kTextOid = 25;
constexpr unsigned int kByteaOid = 17;

void appendInt16(QByteArray &out, std::int16_t v)
{
    char b[2];
    qToBigEndian(v, b);
    out.append(b, 2);
}

void appendInt32(QByteArray &out, std::int32_t v)
{
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

void appendInt64(QByteArray &out, std::int64_t v)
{
    char b[8];
    qToBigEndian(v, b);
    out.append(b, 8);
}

// One field of a binary COPY row: its length, then its bytes.
void appendField(QByteArray &out, const QByteArray &bytes)
{
    appendInt32(out, std::int32_t(bytes.size()));
    out.append(bytes);
}

// A one-dimensional array in PostgreSQL's binary form.
QByteArray binaryArray(unsigned int elementType, const QList<QByteArray> &elements)
{
    QByteArray out;
    appendInt32(out, 1);
    appendInt32(out, 0);
    appendInt32(out, std::int32_t(elementType));
    appendInt32(out, std::int32_t(elements.size()));
    appendInt32(out, 1);
    for (const QByteArray &e : elements)
        appendField(out, e);
    return out;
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

namespace {

QByteArray newToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words);
}

// `gaveUp`: this desk stopped waiting for the COMMIT's answer; otherwise the link broke.
Error unknownOutcome(const QString &display, bool gaveUp)
{
    return Error{Error::Code::Unavailable,
                 gaveUp ? QStringLiteral("Saving: the shared store at %1 did not answer within %2 "
                                         "seconds, so this desk stopped waiting, and it could "
                                         "not find out whether the change was saved. Check it "
                                         "once the store answers again.")
                              .arg(display, QString::number(kSaveMs / 1000))
                        : QStringLiteral("Saving: the connection to the shared store at %1 was "
                                         "lost while saving, and the store could not say "
                                         "whether the change was saved. Check it once the "
                                         "store is back.")
                              .arg(display)};
}

} // namespace

// Only what the write stored decides: after a crash the server may hand the same transaction id
// to another desk's write, so the id only says when the transaction is over.
PostgresBackend::Outcome PostgresBackend::resolve(PostgresConnection &conn, const LostWrite &write,
                                                  const std::function<bool()> &stop,
                                                  QDeadlineTimer deadline, Error *error)
{
    const QString what = QStringLiteral("Saving");
    // Every question is bounded by the wait as a whole: a server that stopped answering does
    // not hold the answer past it.
    const auto unbound = qScopeGuard([&conn] { conn.setDeadline(QDeadlineTimer::Forever); });
    for (;;) {
        if (stop() && QDeadlineTimer(kLastAskMs) < deadline)
            deadline = QDeadlineTimer(kLastAskMs);
        conn.setDeadline(deadline);
        Error e;
        // Not `now`: against a server that fails every attempt the link waits as any other,
        // and is let go at once when another link finds the server back.
        if (conn.ensure(&e)) {
            // While the transaction runs (the server has not yet noticed the link is gone), its
            // entries may still appear. An id the server never made durable is an error.
            PgResultPtr status =
                conn.run("SELECT txid_status($1)", PgParams().int64(write.transaction), &e, what);
            const bool over = status ? PQgetisnull(status.get(), 0, 0) ||
                                           pgBytes(status.get(), 0, 0) != "in progress"
                                     : conn.lastState() == "22023";
            if (over && write.sequence > 0) {
                PgResultPtr r =
                    conn.run("SELECT (SELECT token FROM changes WHERE seq=$1),"
                             " (SELECT max(value) FROM meta WHERE key='log_trimmed_through')",
                             PgParams().int64(write.sequence), &e, what);
                if (r) {
                    if (!PQgetisnull(r.get(), 0, 0) && pgBytes(r.get(), 0, 0) == write.token)
                        return Outcome::Committed;
                    // The entry's sequence is taken by another write, or nothing holds it.
                    if (!PQgetisnull(r.get(), 0, 0) || pgInt64(r.get(), 0, 1) < write.sequence)
                        return Outcome::NotCommitted;
                    break; // trimmed from the log since: nothing left to tell
                }
            } else if (over) {
                // The link broke before the entries' sequence came back: they are looked for
                // among those past the log's last entry as the write began.
                PgResultPtr r =
                    conn.run("SELECT EXISTS(SELECT 1 FROM changes WHERE seq>$1 AND token=$2),"
                             " (SELECT max(value) FROM meta WHERE key='log_trimmed_through')",
                             PgParams().int64(write.since).bytes(write.token), &e, what);
                if (r) {
                    if (pgBytes(r.get(), 0, 0) == QByteArray(1, '\1'))
                        return Outcome::Committed;
                    if (pgInt64(r.get(), 0, 1) <= write.since)
                        return Outcome::NotCommitted;
                    break;
                }
            }
        }
        if (deadline.hasExpired())
            break;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min<qint64>(kOutcomePollMs, deadline.remainingTime())));
    }
    *error = unknownOutcome(conn.target().display, write.timedOut);
    return Outcome::Unknown;
}

QDeadlineTimer PostgresBackend::outcomeDeadline(const Save &save, const LostWrite &lost)
{
    // When this desk gave up waiting, within the save's bound (asked once at least, for a desk
    // that was itself stopped past it); a broken link may be a server restarting, which is given
    // longer.
    if (!lost.timedOut)
        return QDeadlineTimer(kOutcomeWaitMs);
    return std::max(save.answer, QDeadlineTimer(kLastAskMs));
}

// Looks into unanswered COMMITs one after the other, on a thread and a link of its own.
class PostgresBackend::Resolver
{
public:
    using Done = std::function<void(Outcome, const Error &)>;
    // `abandoned`: the desk is closing, each write is asked about once more and answered.
    Resolver(const PostgresTarget &target, const std::atomic<bool> &abandoned)
        : m_connection(target, PostgresConnection::Role::Listener), m_abandoned(abandoned)
    {
        m_connection.boundLockWaits(kSaveStatementMs);
        m_thread = std::thread([this] { run(); });
    }
    ~Resolver()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    Resolver(const Resolver &) = delete;
    Resolver &operator=(const Resolver &) = delete;

    void add(const LostWrite &write, QDeadlineTimer deadline, Done done)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back({write, deadline, std::move(done)});
        }
        m_wake.notify_all();
    }

private:
    void run()
    {
        for (;;) {
            Item item;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                if (m_stop)
                    return;
                item = std::move(m_queue.front());
                m_queue.pop_front();
            }
            Error why;
            const Outcome outcome = resolve(
                m_connection, item.write, [this] { return m_stop || m_abandoned; }, item.deadline,
                &why);
            if (m_stop)
                return;
            item.done(outcome, why);
        }
    }

    struct Item
    {
        LostWrite write;
        QDeadlineTimer deadline;
        Done done;
    };
    PostgresConnection m_connection;
    const std::atomic<bool> &m_abandoned;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Item> m_queue;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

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
    : m_connection(target, PostgresConnection::Role::Worker),
      m_reader(std::move(target), PostgresConnection::Role::Worker, m_connection.schemaSetUp())
{
    // A read never waits long for a lock: one caught between tables with a restore (which
    // holds one it wants and wants one it holds) gives way, and is read again later.
    m_reader.boundLockWaits(kSaveStatementMs);
}

bool PostgresBackend::readAgain()
{
    // A table or function gone from under the desk (a backup restored): a new link puts back a
    // function, or waits for the tables.
    if (m_reader.lastFailureSchema()) {
        m_reader.close();
        return true;
    }
    // A lost link, or a read that gave way in a deadlock (with a restore taking the tables); not
    // a server that went silent, which the next read asks again after a pause.
    return m_reader.lastFailureRetryable() && !m_reader.lastTimedOut();
}

PostgresBackend::~PostgresBackend()
{
    m_resolver.reset();
    m_notifier.reset();
}

bool PostgresBackend::connect(Error *error)
{
    return m_connection.ensure(error);
}

bool PostgresBackend::begin(Error *error, bool save)
{
    // Row-exclusive on documents before the list of indexed fields is read, so that an index
    // being created (share lock) either sees this write or is seen by it.
    static const QByteArray saving = beginSql("LOCK TABLE documents IN ROW EXCLUSIVE MODE", true);
    static const QByteArray importing =
        beginSql("LOCK TABLE documents IN ROW EXCLUSIVE MODE", false);
    return m_connection.command(save ? saving.constData() : importing.constData(), error,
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
                               QStringList *logged, std::int64_t *since, std::int64_t *transaction,
                               Error *error)
{
    if (!checkNames(m.collection, m.id, error))
        return false;
    const QString what = QStringLiteral("Writing %1/%2").arg(m.collection, m.id);
    // A document created by another desk between our read and insert: read again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::optional<Data> old;
        bool oldDamaged = false;
        {
            // The stored document, locked, the collection's indexed fields (names are
            // [A-Za-z0-9_], so a comma joins them safely), the change log's last entry as this
            // statement began (before any wait for the lock) and the transaction, in one round
            // trip.
            PgResultPtr r = m_connection.run(
                "SELECT (SELECT data FROM documents WHERE collection=$1 AND id=$2 FOR UPDATE),"
                " (SELECT string_agg(field, ',') FROM indexed_fields WHERE collection=$1),"
                " (SELECT COALESCE(max(seq), 0) FROM changes), txid_current()",
                PgParams().text(m.collection).text(m.id), error, what);
            if (!r)
                return false;
            if (since && *since < 0)
                *since = pgInt64(r.get(), 0, 2);
            if (transaction)
                *transaction = pgInt64(r.get(), 0, 3);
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
            if (m.precondition.room && !roomFor(m, indexCache.value(m.collection), error))
                return false;
            next = *old;
            break;
        case Mutation::Kind::Set:
            if (!meetsSetPrecondition(m, old, oldDamaged, error))
                return false;
            if (m.precondition.room && !roomFor(m, indexCache.value(m.collection), error))
                return false;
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

bool PostgresBackend::roomFor(const Mutation &m, const QStringList &indexed, Error *error)
{
    const Precondition::Room &room = *m.precondition.room;
    RoomKeys keys;
    if (!roomKeys(room, &keys, error))
        return false;
    const QString what = QStringLiteral("Writing %1/%2").arg(m.collection, m.id);
    // Writers asking for room in one group wait here for one another until each commits; as
    // every statement of a transaction reads anew, the count then holds what the one before
    // wrote. The two-number form keeps these locks apart from the change log's.
    constexpr std::int64_t kRoomLocks = 0x566c6d52; // "VlmR"
    if (!m_connection.run("SELECT pg_advisory_xact_lock($1::integer, $2::integer)",
                          PgParams().int64(kRoomLocks).int64(roomLockKey(m.collection, room, keys)),
                          error, what))
        return false;
    // Through the range field's index when it has one; without, the whole collection is read.
    PgResultPtr r = indexed.contains(room.rangeField)
                        ? m_connection.run("SELECT d.data FROM field_index f JOIN documents d"
                                           " ON d.collection=f.collection AND d.id=f.id"
                                           " WHERE f.collection=$1 AND f.field=$2 AND f.key>=$3"
                                           " AND f.key<$4 AND f.id<>$5",
                                           PgParams()
                                               .text(m.collection)
                                               .text(room.rangeField)
                                               .bytes(keys.lo)
                                               .bytes(keys.hi)
                                               .text(m.id),
                                           error, what)
                        : m_connection.run("SELECT data FROM documents"
                                           " WHERE collection=$1 AND id<>$2",
                                           PgParams().text(m.collection).text(m.id), error, what);
    if (!r)
        return false;
    int taken = 0;
    for (int i = 0, n = PQntuples(r.get()); i < n; ++i) {
        Data d;
        QString why;
        // A damaged document is left out, as a query leaves it out.
        if (decodeData(PQgetvalue(r.get(), i, 0), PQgetlength(r.get(), i, 0), &d, &why) &&
            inRoom(room, keys, d))
            ++taken;
    }
    return roomLeft(m, taken, error);
}

bool PostgresBackend::logChanges(const QStringList &collections, const QStringList &ids,
                                 LostWrite *write, Error *error)
{
    if (ids.isEmpty())
        return true;
    const QString what = QStringLiteral("Writing the change log");
    PgResultPtr r = m_connection.run(
        "SELECT velmora_log_changes($1, $2, $3), txid_current()",
        PgParams().textArray(collections).textArray(ids).bytes(write->token), error, what);
    if (!r)
        return false;
    const std::int64_t last = pgInt64(r.get(), 0, 0);
    write->sequence = std::max(write->sequence, last);
    write->transaction = pgInt64(r.get(), 0, 1);
    return trimLog(last, ids.size(), error);
}

bool PostgresBackend::trimLog(std::int64_t last, std::int64_t added, Error *error)
{
    const QString what = QStringLiteral("Writing the change log");
    // Trim now and then, not on every write. The entries and the mark go in one statement, so
    // that no reader finds entries gone without the mark saying so.
    if (last <= kLogKeep || last / 4096 == (last - added) / 4096)
        return true;
    const std::int64_t through = last - kLogKeep;
    return bool(m_connection.run("WITH gone AS (DELETE FROM changes WHERE seq <= $1)"
                                 " UPDATE meta SET value=$1 WHERE key='log_trimmed_through'"
                                 " AND value < $1",
                                 PgParams().int64(through), error, what));
}

bool PostgresBackend::logAndCommit(const QStringList &collections, const QStringList &ids,
                                   LostWrite *write, Error *error)
{
    PgResultPtr r(nullptr, PQclear);
    const bool ok = m_connection.runAndCommit(
        "SELECT velmora_log_changes($1, $2, $3), txid_current()",
        PgParams().textArray(collections).textArray(ids).bytes(write->token), &r, error,
        QStringLiteral("Writing the change log"), QStringLiteral("Saving"));
    if (r) {
        write->sequence = pgInt64(r.get(), 0, 0);
        write->transaction = pgInt64(r.get(), 0, 1);
    }
    if (!ok)
        return false;
    // On its own, after the save: the save stands whatever becomes of the trim, which a later
    // save does again.
    Error ignored;
    trimLog(write->sequence, ids.size(), &ignored);
    return true;
}

PostgresBackend::Try PostgresBackend::tryCommit(const QList<Mutation> &mutations, Save *save,
                                                LostWrite *lost, bool *retry, Error *error)
{
    *retry = false;
    // Every wait of the try, a connection's included, ends before the save's bound, leaving time
    // to ask what became of a COMMIT given up.
    m_connection.setDeadline(save->answer - kOutcomeReserveMs);
    const auto unbound = qScopeGuard([this] { m_connection.setDeadline(QDeadlineTimer::Forever); });
    // A save connects at once: the server may be back before the pause after a failure is over.
    if (!m_connection.ensure(error, true))
        return Try::Failed;
    *lost = LostWrite{newToken(), 0, 0};
    // The save reached the server before and was not kept: it goes ahead only over documents
    // that no other write changed since.
    const bool again = save->since >= 0;
    bool committing = false;
    if (begin(error, true)) {
        QHash<QString, QStringList> indexCache;
        QStringList logged[2];
        bool ok = true;
        for (const Mutation &m : mutations)
            if (!(ok = applyOne(m, indexCache, logged, &save->since, &lost->transaction, error)))
                break;
        ok = ok && (!again || unchangedSince(mutations, save->since, error));
        lost->since = save->since;
        committing = ok;
        if (ok && logged[1].isEmpty()) {
            lost->transaction = 0; // a COMMIT of nothing changed
            if (finish(true, error))
                return Try::Saved;
        } else if (ok) {
            // The log's lock is taken by the entries and let go by the COMMIT sent with them,
            // so no desk ever holds it across a round trip.
            if (logAndCommit(logged[0], logged[1], lost, error))
                return Try::Saved;
            m_connection.rollback();
        } else {
            m_connection.rollback();
        }
    }
    // A link that broke during the commit may or may not have saved the write: the server is
    // asked. One that is known not to have saved it, deadlocks between desks and a link that
    // broke before the commit was sent leave nothing behind: the write may run again.
    if (committing && m_connection.lastState() == "08006") {
        lost->timedOut = m_connection.lastTimedOut();
        return lost->transaction == 0 ? Try::Saved
                                      : Try::Lost; // without entries it changed nothing
    }
    // The store's tables or functions changed under this desk (a backup of an older build
    // restored): a new link puts back the functions, and the write runs again (tables are
    // waited for).
    if (m_connection.lastFailureSchema()) {
        m_connection.close();
        // Its lists read again, and say what is missing, rather than stand as they were.
        wakeReader();
        *retry = timeForAnotherTry(*save);
        return Try::Failed;
    }
    // A save past its bound is answered, not tried again.
    *retry = m_connection.lastFailureRetryable() && !m_connection.lastTimedOut() &&
             timeForAnotherTry(*save);
    return Try::Failed;
}

bool PostgresBackend::timeForAnotherTry(const Save &save)
{
    return (save.answer - kOutcomeReserveMs).remainingTime() >= kMinTryMs;
}

bool PostgresBackend::unchangedSince(const QList<Mutation> &mutations, std::int64_t since,
                                     Error *error)
{
    QStringList collections, ids;
    for (const Mutation &m : mutations) {
        collections.append(m.collection);
        ids.append(m.id);
    }
    // Run with the documents locked: a write that changes one of them later waits for this one.
    PgResultPtr r = m_connection.run(
        "SELECT c.collection, c.id FROM changes c JOIN unnest($1::text[], $2::text[]) AS u(c, i)"
        " ON c.collection=u.c AND c.id=u.i WHERE c.seq > $3 LIMIT 1",
        PgParams().textArray(collections).textArray(ids).int64(since), error,
        QStringLiteral("Saving"));
    if (!r)
        return false;
    if (PQntuples(r.get()) == 0)
        return true;
    *error = Error{Error::Code::Unavailable,
                   QStringLiteral("Saving failed: this desk's save of %1/%2 was held up, and "
                                  "another save changed it meanwhile; this older change was not "
                                  "saved over it.")
                       .arg(pgText(r.get(), 0, 0), pgText(r.get(), 0, 1))};
    return false;
}

Error PostgresBackend::notSaved(const QString &display, bool gaveUp)
{
    return Error{Error::Code::Unavailable,
                 gaveUp ? QStringLiteral("Saving failed: the shared store at %1 did not answer "
                                         "within %2 seconds, so this desk stopped waiting; the "
                                         "change was not saved.")
                              .arg(display, QString::number(kSaveMs / 1000))
                        : QStringLiteral("Saving failed: the connection to the shared store at "
                                         "%1 was lost while saving, and the change was not "
                                         "saved.")
                              .arg(display)};
}

bool PostgresBackend::commit(const QList<Mutation> &mutations, Error *error)
{
    ++m_writes;
    Save save{QDeadlineTimer(kSaveMs - kSaveMarginMs)};
    for (;; ++save.attempt) {
        LostWrite lost;
        bool retry = false;
        switch (tryCommit(mutations, &save, &lost, &retry, error)) {
        case Try::Saved:
            return true;
        case Try::Failed:
            if (!retry)
                return false;
            break;
        case Try::Lost:
            switch (resolve(
                m_connection, lost, [this] { return bool(m_abandoned); },
                outcomeDeadline(save, lost), error)) {
            case Outcome::Committed:
                return true;
            case Outcome::Unknown:
                return false;
            case Outcome::NotCommitted:
                if (lost.timedOut || !timeForAnotherTry(save)) {
                    *error = notSaved(m_connection.target().display, lost.timedOut);
                    return false;
                }
                break;
            }
            break;
        }
        if (save.attempt >= kCommitAttempts) {
            if (error->message.isEmpty())
                *error = notSaved(m_connection.target().display, false);
            return false;
        }
    }
}

void PostgresBackend::commitLater(const QList<Mutation> &mutations, const QElapsedTimer &made,
                                  const Post &post, Reply reply)
{
    // The bound counts from the moment the desk made the save, however long the saves before it
    // took: one held up behind them past the time a try needs is answered, not sent.
    const Save save{QDeadlineTimer(std::max<qint64>(0, kSaveMs - kSaveMarginMs - made.elapsed()))};
    const std::uint64_t write = ++m_writes;
    if ((save.answer - kOutcomeReserveMs).remainingTime() < kMinSendMs) {
        reply(false,
              Error{Error::Code::Unavailable,
                    QStringLiteral("Saving failed: earlier saves to the shared store at %1 held "
                                   "this one up for nearly the %2 seconds a save is given; the "
                                   "change was not sent.")
                        .arg(m_connection.target().display, QString::number(kSaveMs / 1000))},
              false);
        return;
    }
    writeFrom(mutations, save, write, post, std::move(reply));
}

void PostgresBackend::writeFrom(const QList<Mutation> &mutations, Save save, std::uint64_t write,
                                const Post &post, Reply reply)
{
    for (;; ++save.attempt) {
        LostWrite lost;
        bool retry = false;
        Error error;
        switch (tryCommit(mutations, &save, &lost, &retry, &error)) {
        case Try::Saved:
            reply(true, Error(), false);
            return;
        case Try::Failed:
            if (!retry || save.attempt >= kCommitAttempts) {
                reply(false, error, false);
                return;
            }
            continue;
        case Try::Lost:
            break;
        }
        if (m_closing) {
            reply(false, unknownOutcome(m_connection.target().display, lost.timedOut), true);
            return;
        }
        if (!m_resolver)
            m_resolver = std::make_unique<Resolver>(m_connection.target(), m_abandoned);
        // Answered from the resolver's thread: the writer may be held up by a later save
        // meanwhile. Only a try again goes back to the writer.
        const QString display = m_connection.target().display;
        m_resolver->add(lost, outcomeDeadline(save, lost),
                        [this, mutations, save, write, post, reply = std::move(reply), lost,
                         display](Outcome outcome, const Error &why) {
                            switch (outcome) {
                            case Outcome::Committed:
                                reply(true, Error(), false);
                                return;
                            case Outcome::Unknown:
                                reply(false, why, true);
                                return;
                            case Outcome::NotCommitted:
                                break;
                            }
                            // Run again only while no later write of this desk went ahead, which it
                            // would otherwise overwrite, within the save's bound, and not after
                            // this desk gave up waiting for its COMMIT.
                            auto again = [this, save, write, lost] {
                                return write == m_writes && save.attempt < kCommitAttempts &&
                                       !lost.timedOut && timeForAnotherTry(save);
                            };
                            if (!again()) {
                                reply(false, notSaved(display, lost.timedOut), false);
                                return;
                            }
                            post([this, mutations, save, write, post, reply, lost, display, again] {
                                if (!again()) {
                                    reply(false, notSaved(display, lost.timedOut), false);
                                    return;
                                }
                                Save next = save;
                                ++next.attempt;
                                writeFrom(mutations, next, write, post, reply);
                            });
                        });
        return;
    }
}

void PostgresBackend::abandonWaits()
{
    m_abandoned = true;
}

void PostgresBackend::stopReading()
{
    m_reader.endWaitsBy(QDeadlineTimer(kLastAskMs));
}

// Import: the documents go to a temporary table by COPY (one stream, no round trip per
// document), and from there to the documents, the field index and the change log in a few
// statements, all in the one transaction.
bool PostgresBackend::commitStream(const MutationSource &next, std::int64_t *count, Error *error)
{
    *count = 0;
    const PostgresConnection::Bulk bulk(m_connection);
    if (!m_connection.ensure(error) || !begin(error, false))
        return false;
    const QString what = QStringLiteral("Importing");
    // Fields indexed now; none can be added while the import holds its lock on documents.
    QHash<QString, QStringList> indexed;
    {
        PgResultPtr r = m_connection.run("SELECT collection, field FROM indexed_fields", PgParams(),
                                         error, what);
        if (!r)
            return finish(false, error);
        for (int i = 0; i < PQntuples(r.get()); ++i)
            indexed[pgText(r.get(), i, 0)].append(pgText(r.get(), i, 1));
    }
    // Room to sort and hash the import's rows in memory, for this transaction only.
    if (!m_connection.command("SET LOCAL work_mem = '64MB'", error, what) ||
        !m_connection.command("CREATE TEMP TABLE import_rows(n bigint NOT NULL,"
                              " collection text COLLATE \"C\" NOT NULL,"
                              " id text COLLATE \"C\" NOT NULL, data bytea NOT NULL,"
                              " fields text[], keys bytea[]) ON COMMIT DROP",
                              error, what))
        return finish(false, error);

    QHash<QString, QStringList> indexCache;
    QStringList logged[2];
    LostWrite write{newToken(), 0, 0};
    std::int64_t rows = 0, copied = 0;
    std::vector<std::uint64_t> names; // hashes of the copied documents' names
    bool copying = false;
    QByteArray buffer;
    pg_conn *conn = m_connection.raw();
    auto copyFailed = [&] {
        const QString reason =
            QString::fromUtf8(PQerrorMessage(conn)).trimmed().section(u'\n', 0, 0);
        *error =
            PQstatus(conn) != CONNECTION_OK
                ? Error{Error::Code::Unavailable,
                        QStringLiteral("%1 failed: the connection to the shared store at %2 "
                                       "was lost.")
                            .arg(what, m_connection.target().display)}
                : Error{Error::Code::Internal, QStringLiteral("%1 failed: %2").arg(what, reason)};
        return false;
    };
    auto send = [&] {
        const bool ok =
            buffer.isEmpty() || PQputCopyData(conn, buffer.constData(), int(buffer.size())) == 1;
        buffer.clear();
        return ok || copyFailed();
    };
    auto startCopy = [&] {
        PgResultPtr r(PQexec(conn, "COPY import_rows FROM STDIN (FORMAT binary)"), PQclear);
        if (!r || PQresultStatus(r.get()) != PGRES_COPY_IN)
            return copyFailed();
        copying = true;
        buffer.append("PGCOPY\n\xff\r\n\0", 11);
        appendInt32(buffer, 0);
        appendInt32(buffer, 0);
        return true;
    };
    auto endCopy = [&] {
        if (!copying)
            return true;
        copying = false;
        appendInt16(buffer, -1);
        if (!send() || PQputCopyEnd(conn, nullptr) != 1)
            return copyFailed();
        bool ok = true;
        while (PGresult *r = PQgetResult(conn)) {
            ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
            if (!ok && error->message.isEmpty())
                copyFailed();
            PQclear(r);
        }
        return ok || copyFailed();
    };
    // Moves the copied rows into the store; the last of several rows for one document wins.
    auto merge = [&] {
        if (!endCopy())
            return false;
        if (copied == 0)
            return true;
        const std::int64_t added = copied;
        copied = 0;
        PgResultPtr log(nullptr, PQclear);
        // The same document twice is rare: a hash of each name finds the imports that may hold
        // one, and only those pay for the search.
        std::sort(names.begin(), names.end());
        const bool twice = std::adjacent_find(names.begin(), names.end()) != names.end();
        names.clear();
        const bool ok =
            (!twice ||
             m_connection.run("DELETE FROM import_rows a USING import_rows b"
                              " WHERE a.collection=b.collection AND a.id=b.id AND a.n<b.n",
                              PgParams(), error, what)) &&
            (indexed.isEmpty() ||
             m_connection.run("DELETE FROM field_index f USING import_rows i"
                              " WHERE f.collection=i.collection AND f.id=i.id"
                              " AND f.collection=ANY($1)",
                              PgParams().textArray(indexed.keys()), error, what)) &&
            m_connection.run("INSERT INTO documents(collection, id, data)"
                             " SELECT collection, id, data FROM import_rows"
                             " ON CONFLICT (collection, id) DO UPDATE SET data=EXCLUDED.data",
                             PgParams(), error, what) &&
            (indexed.isEmpty() ||
             m_connection.run("INSERT INTO field_index(collection, field, key, id)"
                              " SELECT i.collection, u.f, u.k, i.id FROM import_rows i,"
                              " unnest(i.fields, i.keys) AS u(f, k) WHERE i.fields IS NOT NULL",
                              PgParams(), error, what)) &&
            // The log's lock and wake-up come from its function (given nothing to log); the
            // entries go in straight from the table, in the file's order.
            m_connection.run("SELECT velmora_log_changes('{}', '{}')", PgParams(), error, what) &&
            m_connection.run("INSERT INTO changes(collection, id, token)"
                             " SELECT collection, id, $1 FROM import_rows ORDER BY n",
                             PgParams().bytes(write.token), error, what) &&
            (log = m_connection.run("SELECT max(seq), txid_current(),"
                                    " pg_notify('velmora_changes', max(seq)::text) IS NULL"
                                    " FROM changes",
                                    PgParams(), error, what)) &&
            trimLog(pgInt64(log.get(), 0, 0), added, error) &&
            m_connection.run("TRUNCATE import_rows", PgParams(), error, what);
        if (ok) {
            write.sequence = pgInt64(log.get(), 0, 0);
            write.transaction = pgInt64(log.get(), 0, 1);
        }
        return ok;
    };

    bool ok = true;
    for (bool end = false; ok;) {
        Mutation m;
        if (!(ok = next(&m, &end, error)) || end)
            break;
        if (m.kind != Mutation::Kind::Set || !checkNames(m.collection, m.id, error)) {
            // Rare in an import: applied on its own, after what came before it.
            ok = ok && merge() && applyOne(m, indexCache, logged, nullptr, nullptr, error) &&
                 logChanges(logged[0], logged[1], &write, error);
            logged[0].clear();
            logged[1].clear();
            *count += ok ? 1 : 0;
            continue;
        }
        if (!copying && !(ok = startCopy()))
            break;
        Data data;
        applyFields(m.data, &data);
        const QByteArray encoded = encodeData(data);
        QList<QByteArray> fields, keys;
        for (const QString &field : indexed.value(m.collection)) {
            QByteArray key;
            if (data.contains(field) && sortableKey(data.value(field), &key)) {
                fields.append(field.toUtf8());
                keys.append(key);
            }
        }
        appendInt16(buffer, 6);
        appendInt32(buffer, 8);
        appendInt64(buffer, ++rows);
        appendField(buffer, m.collection.toUtf8());
        appendField(buffer, m.id.toUtf8());
        appendField(buffer, encoded);
        if (fields.isEmpty()) {
            appendInt32(buffer, -1);
            appendInt32(buffer, -1);
        } else {
            appendField(buffer, binaryArray(kTextOid, fields));
            appendField(buffer, binaryArray(kByteaOid, keys));
        }
        names.push_back(qHash(m.collection) ^ (qHash(m.id) * 0x9e3779b97f4a7c15ULL));
        ++copied;
        ++*count;
        if (buffer.size() >= kCopyChunk)
            ok = send();
    }
    if (ok)
        ok = merge();
    else if (copying)
        PQputCopyEnd(conn, "import stopped");
    if (copying) {
        while (PGresult *r = PQgetResult(conn))
            PQclear(r);
    }
    if (!ok)
        *count = 0;
    return finishStream(ok, write, error);
}

bool PostgresBackend::finishStream(bool ok, const LostWrite &write, Error *error)
{
    if (finish(ok, error))
        return true;
    if (!ok || m_connection.lastState() != "08006")
        return false;
    if (write.transaction == 0)
        return true;
    Error unknown;
    const Outcome outcome = resolve(
        m_connection, write, [this] { return bool(m_abandoned); }, QDeadlineTimer(kOutcomeWaitMs),
        &unknown);
    if (outcome == Outcome::Unknown)
        *error = unknown;
    return outcome == Outcome::Committed;
}

bool PostgresBackend::get(const QString &collection, const QString &id,
                          std::optional<Data> *document, Error *error)
{
    if (!checkNames(collection, id, error))
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_reader.ensure(error))
            return false;
        PgResultPtr r = m_reader.run("SELECT data FROM documents WHERE collection=$1 AND id=$2",
                                     PgParams().text(collection).text(id), error,
                                     QStringLiteral("Reading %1/%2").arg(collection, id));
        if (!r) {
            if (readAgain())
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
        if (!m_reader.ensure(error))
            return false;
        PgResultPtr r = m_reader.run(
            "SELECT d.data FROM unnest($1::text[], $2::text[]) WITH ORDINALITY AS u(c, i, n)"
            " LEFT JOIN documents d ON d.collection=u.c AND d.id=u.i ORDER BY u.n",
            PgParams().textArray(collections).textArray(ids), error,
            QStringLiteral("Reading changed documents"));
        if (!r) {
            if (readAgain())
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
    if (!m_reader.ensure(error) || !createIndex(collection, field, error))
        return false;
    m_indexed.insert(key);
    return true;
}

bool PostgresBackend::createIndex(const QString &collection, const QString &field, Error *error)
{
    const QString what = QStringLiteral("Indexing %1.%2").arg(collection, field);
    {
        PgResultPtr r =
            m_reader.run("SELECT 1 FROM indexed_fields WHERE collection=$1 AND field=$2",
                         PgParams().text(collection).text(field), error, what);
        if (!r)
            return false;
        if (PQntuples(r.get()) > 0)
            return true;
    }
    // Share mode waits for writes in flight and holds new ones until the index is complete.
    if (!m_reader.command(beginSql("LOCK TABLE documents IN SHARE MODE", false).constData(), error,
                          what))
        return false;
    auto finish = [this](bool ok, Error *error) {
        if (ok && m_reader.command("COMMIT", error, QStringLiteral("Indexing")))
            return true;
        m_reader.rollback();
        return false;
    };
    {
        PgResultPtr r = m_reader.run("INSERT INTO indexed_fields(collection, field)"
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
        const bool ok = bool(m_reader.run(
            "INSERT INTO field_index(collection, field, key, id)"
            " SELECT $1, $2, u.k, u.i FROM unnest($3::bytea[], $4::text[]) AS u(k, i)"
            " ON CONFLICT DO NOTHING",
            PgParams().text(collection).text(field).bytesArray(keys).textArray(ids), error, what));
        keys.clear();
        ids.clear();
        return ok;
    };
    for (;;) {
        PgResultPtr r = m_reader.run(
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
        if (!m_reader.ensure(error))
            return false;
        if (!query.filters.isEmpty() &&
            !ensureIndex(query.collection, query.filters.first().field, error)) {
            if (readAgain())
                continue;
            return false;
        }
        // The sequence is read before the rows: a write committed in between is both in the
        // rows and past the sequence (replaying it changes nothing); one committed later has a
        // larger sequence, as the log is numbered in commit order.
        static const QByteArray sequenceSql = QByteArray("SELECT COALESCE(max(seq), 0)::bigint, ") +
                                              kTableIdentities + " FROM changes";
        PgResultPtr seq = m_reader.run(sequenceSql.constData(), PgParams(), error, what);
        if (!seq) {
            if (readAgain())
                continue;
            return false;
        }
        *sequence = pgInt64(seq.get(), 0, 0);
        // The log this sequence belongs to. Only the log reader moves on to another one, so that
        // it tells every listener, whichever read first.
        if (!m_log.known)
            m_log = LogMark{true, tableIdentities(seq.get(), 1), 0, {}};
        documents->clear();
        if (empty)
            return true;
        PgResultPtr r =
            query.filters.isEmpty()
                ? m_reader.run("SELECT id, data FROM documents WHERE collection=$1 ORDER BY id",
                               PgParams().text(query.collection), error, what)
                : m_reader.run("SELECT d.id, d.data FROM field_index f JOIN documents d"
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
            if (readAgain())
                continue;
            return false;
        }
        const int n = PQntuples(r.get());
        QList<EncodedDocument> rows;
        rows.reserve(n);
        // The result holds the bytes until the documents are decoded.
        for (int i = 0; i < n; ++i)
            rows.append(
                {pgText(r.get(), i, 0),
                 QByteArray::fromRawData(PQgetvalue(r.get(), i, 1), PQgetlength(r.get(), i, 1))});
        QList<DamagedDocument> damaged;
        decodeDocuments(rows, documents, &damaged);
        // A damaged row is left out rather than failing the whole day's list.
        for (const DamagedDocument &d : std::as_const(damaged))
            warnDamaged(query.collection, d.id, d.why);
        return true;
    }
    return false;
}

bool PostgresBackend::changesSince(std::int64_t after, int limit, QList<ChangeEntry> *changes,
                                   bool *gap, Error *error)
{
    const QString what = QStringLiteral("Reading the change log");
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_reader.ensure(error))
            return false;
        // One round trip, one snapshot: the log's identity, its last sequence, the trim mark and
        // the token now at the last entry read ride along with the entries (one row with none).
        static const QByteArray logSql =
            QByteArray("SELECT l.top, l.trimmed, l.mark, c.seq, c.collection, c.id, c.token, l.t1,"
                       " l.t2, l.t3, l.t4, l.t5, l.t6"
                       " FROM (SELECT (SELECT max(seq) FROM changes) AS top,"
                       " (SELECT max(value) FROM meta WHERE key='log_trimmed_through') AS trimmed,"
                       " (SELECT token FROM changes WHERE seq=$3) AS mark, ") +
            kTableIdentities +
            ") l LEFT JOIN LATERAL (SELECT seq, collection, id, token FROM changes"
            " WHERE seq > $1 ORDER BY seq LIMIT $2) c ON true ORDER BY c.seq";
        PgResultPtr r =
            m_reader.run(logSql.constData(),
                         PgParams().int64(after).int64(limit).int64(m_log.sequence), error, what);
        if (!r) {
            if (readAgain())
                continue;
            return false;
        }
        pg_result *result = r.get();
        const int n = PQgetisnull(result, 0, 3) ? 0 : PQntuples(result);
        const std::int64_t top = pgInt64(result, 0, 0), trimmed = pgInt64(result, 0, 1);
        const Tables tables = tableIdentities(result, 7);
        // The log went back (an earlier backup restored, the table emptied) or is another one
        // (made anew, or its entries are not those this desk read), or the documents or their
        // index were restored or made anew apart from it (`pg_restore -t documents`): what a
        // listener has seen says nothing of it, and every list is read again.
        const bool markGone =
            m_log.sequence > 0 &&
            (PQgetisnull(result, 0, 2)
                 ? m_log.sequence > trimmed && top >= m_log.sequence
                 : !m_log.token.isEmpty() && pgBytes(result, 0, 2) != m_log.token);
        const bool replaced = m_log.known && tables != m_log.tables;
        changes->clear();
        // A table dropped by hand, or for a restore under way: the lists are not shown as if
        // they were empty, and are read again whole once it is back.
        if (std::find(tables.begin(), tables.end(), 0) != tables.end()) {
            m_log = LogMark{true, tables, 0, {}};
            *error = Error{Error::Code::Unavailable,
                           QStringLiteral("The shared store at %1 is missing some of its tables "
                                          "(dropped, or is it being restored?). This desk waits "
                                          "for them and does not make them again while it runs.")
                               .arg(m_reader.target().display)};
            return false;
        }
        if (top < after || replaced || markGone) {
            if (replaced || markGone)
                m_notice = QStringLiteral("The shared store at %1 was restored or its tables "
                                          "made anew while this desk ran: this desk read every "
                                          "list again.")
                               .arg(m_reader.target().display);
            m_log = LogMark{true, tables, 0, {}};
            *gap = true;
            return true;
        }
        if (!m_log.known)
            m_log = LogMark{true, tables, 0, {}};
        // With no entries past `after` nothing was trimmed past it either (the newest entries
        // are always kept).
        *gap = n > 0 && trimmed > after;
        changes->reserve(n);
        for (int i = 0; i < n; ++i)
            changes->append(
                ChangeEntry{pgInt64(result, i, 3), pgText(result, i, 4), pgText(result, i, 5)});
        if (n > 0) {
            m_log.sequence = pgInt64(result, n - 1, 3);
            m_log.token = PQgetisnull(result, n - 1, 6) ? QByteArray() : pgBytes(result, n - 1, 6);
        }
        return true;
    }
    return false;
}

void PostgresBackend::watchExternalWrites(std::function<void()> wake)
{
    {
        const std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_wake = wake;
    }
    m_notifier = std::make_unique<PostgresNotifier>(m_reader.target(), std::move(wake));
}

void PostgresBackend::wakeReader()
{
    const std::lock_guard<std::mutex> lock(m_wakeMutex);
    if (m_wake)
        m_wake();
}

QString PostgresBackend::takeRereadNotice()
{
    return std::exchange(m_notice, QString());
}

PostgresBackend::Tables PostgresBackend::tableIdentities(pg_result *result, int first)
{
    Tables t;
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = PQgetisnull(result, 0, first + int(i)) ? 0 : pgInt64(result, 0, first + int(i));
    return t;
}

void PostgresBackend::stopWriting()
{
    m_closing = true;
    m_resolver.reset();
}

void PostgresBackend::stopWatching()
{
    {
        const std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_wake = nullptr;
    }
    stopWriting();
    m_notifier.reset();
}

std::uint64_t PostgresBackend::watchOutages() const
{
    return m_notifier ? m_notifier->outages() : 0;
}

bool PostgresBackend::watching(Error *why)
{
    if (!m_notifier || !m_notifier->isLost())
        return true;
    *why = Error{Error::Code::Unavailable,
                 QStringLiteral("Live updates from the shared store at %1 are paused until it "
                                "can be reached again.")
                     .arg(m_reader.target().display)};
    return false;
}

bool PostgresBackend::collections(QStringList *names, Error *error)
{
    if (!m_reader.ensure(error))
        return false;
    PgResultPtr r = m_reader.run("SELECT DISTINCT collection FROM documents ORDER BY collection",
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
        if (!m_reader.ensure(error))
            return false;
        PgResultPtr r = m_reader.run(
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
