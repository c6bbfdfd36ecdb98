#pragma once

// The libpq plumbing shared by the PostgreSQL document and object backends: the server named by a
// store text, one connection with statements prepared once, bound parameters and the mapping of
// server errors to Error codes.
//
// Secrets: a store text holds no password. libpq takes it from PGPASSWORD or a password file
// (PGPASSFILE, a passfile= parameter or ~/.pgpass), and a password file that its group or others
// can read is refused. Messages name the server as host:port/database only.

#include "Firestore.h"
#include "PostgresTls.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

struct pg_conn;
struct pg_result;

namespace cloud {

// What the links of one desk (saves, reads, live updates) tell each other: one of them reached
// the server again, so a link waiting out its pause after failures tries at once.
class ServerReturns
{
public:
    ServerReturns() = default;
    ServerReturns(const ServerReturns &) = delete;
    ServerReturns &operator=(const ServerReturns &) = delete;

    // Counts a return and wakes every watcher.
    void announce();
    std::uint64_t generation() const { return m_generation; }
    // `eventFd` (an eventfd) is written to at every announce() from now until unwatch().
    void watch(int eventFd);
    void unwatch(int eventFd);

private:
    std::atomic<std::uint64_t> m_generation{0};
    std::mutex m_mutex;
    std::vector<int> m_watchers;
};

struct PostgresTarget
{
    // libpq keywords and values given to PQconnectStartParams (the text expanded by libpq).
    std::vector<QByteArray> keywords;
    std::vector<QByteArray> values;
    // host:port/database, for messages: as the address names it, then as reached.
    QString display;
    // Encryption and certificate checks, as decided for this address.
    PostgresTlsPolicy tls;
    // Shared by the copies of a target: the links of the desk that parsed it.
    std::shared_ptr<ServerReturns> returns = std::make_shared<ServerReturns>();
};

// Checks a "postgresql://..." or "postgres://..." store text without connecting. False with a
// message (never quoting the text) for a malformed text, a text holding a password, or a
// password file readable by its group or others. `sslRootCert` is the configuration's CA file
// (see PostgresTls.h).
bool parsePostgresTarget(const QString &text, PostgresTarget *target, QString *error,
                         const QString &sslRootCert = QString());

using PgResultPtr = std::unique_ptr<pg_result, void (*)(pg_result *)>;

// Bound parameters, sent in binary form with their types stated.
class PgParams
{
public:
    PgParams &text(const QString &value);
    PgParams &bytes(const QByteArray &value);
    PgParams &int64(std::int64_t value);
    PgParams &textArray(const QStringList &values);
    PgParams &bytesArray(const QList<QByteArray> &values);

    int size() const { return int(m_values.size()); }
    // The bytes the values take together, as sent.
    qint64 bytesTotal() const { return m_bytes; }
    const unsigned int *types() const { return m_types.data(); }
    std::vector<const char *> pointers() const;
    const int *lengths() const { return m_lengths.data(); }
    const int *formats() const { return m_formats.data(); }

private:
    void add(unsigned int type, QByteArray value);
    std::vector<QByteArray> m_values;
    std::vector<unsigned int> m_types;
    std::vector<int> m_lengths;
    std::vector<int> m_formats;
    qint64 m_bytes = 0;
};

// Readers of binary result columns.
QString pgText(pg_result *result, int row, int column);
QByteArray pgBytes(pg_result *result, int row, int column);
std::int64_t pgInt64(pg_result *result, int row, int column);

// One connection, used by one thread at a time. Connects on first use and again after the
// server went away. While attempts fail, or every link made fails before a statement goes
// through (a server that lets the desk in and fails every query), the next attempt waits 1 s,
// then twice as long each time up to 30 s (calls fail at once meanwhile with the last error);
// a statement that goes through ends the wait, and serverReturned() (another link of the desk
// reached the server) skips it. A save (or an upload) connects at once: it comes at the pace of the
// people saving, and the server may be back before the pause is over.
class PostgresConnection
{
public:
    // Worker: sets up the schema on connecting. Listener: a LISTEN link or a side link that only
    // reads, which leaves the schema to the worker.
    enum class Role { Worker, Listener };
    // `schemaSetUp` is shared by the links of one desk's store: the first of them to connect
    // makes whatever is missing; the others, and every later connection, only check that the
    // tables are there (see ensureSchema).
    PostgresConnection(PostgresTarget target, Role role,
                       std::shared_ptr<std::atomic<bool>> schemaSetUp = {});
    const std::shared_ptr<std::atomic<bool>> &schemaSetUp() const { return m_schemaSetUp; }
    ~PostgresConnection();
    PostgresConnection(const PostgresConnection &) = delete;
    PostgresConnection &operator=(const PostgresConnection &) = delete;

    // Connected and the schema in place; false with an Unavailable error otherwise. `now` (a
    // save) skips the pause after failed attempts.
    bool ensure(Error *error, bool now = false);
    bool isOpen() const;
    void close();
    pg_conn *raw() const { return m_conn; }
    const PostgresTarget &target() const { return m_target; }

    // Runs a prepared statement (prepared on first use on this connection). A result of
    // PGRES_TUPLES_OK or PGRES_COMMAND_OK, or null with *error filled.
    PgResultPtr run(const char *sql, const PgParams &params, Error *error, const QString &what);
    // A statement without parameters (BEGIN, COMMIT, ...).
    bool command(const char *sql, Error *error, const QString &what);
    // Runs a prepared statement and COMMIT in one flight (libpq's pipeline mode), so that the
    // server commits without waiting for this desk in between: what the statement locks is held
    // for the server's work only. *result gets the statement's result when it came (even if the
    // COMMIT then failed). False with *error (the statement's failure, else the COMMIT's).
    bool runAndCommit(const char *sql, const PgParams &params, PgResultPtr *result, Error *error,
                      const QString &what, const QString &commitWhat);
    // Rolls back an open transaction, if any; never fails loudly.
    void rollback();
    // Every statement sent on a link, those it sends itself on connecting included, is answered
    // within this of being sent or given up: the link is then closed (what became of the
    // statement is unknown) and the call fails as a lost connection (lastState() "08006") with
    // lastTimedOut() set. A server that stopped answering (a link that keeps being acknowledged
    // and carries nothing) holds no caller longer. Longer than the bound a link may set on its
    // lock waits (boundLockWaits), so that the server answers a wait for a lock itself. Making
    // the connection (the encryption handshake and the server's judging included) has libpq's
    // connect_timeout instead (see connectPostgres).
    static constexpr int kStatementMs = 8000;
    // A statement that carries a large value (an upload) may also take its time to send over a
    // slow link: its bound grows by a second for every this many bytes it carries (a 2 Mbit/s
    // link), so that a photo or a long receipt is not given up as a silent server.
    static constexpr qint64 kSlowLinkBytesPerSecond = 256 * 1024;
    // An import's statements move a whole file at once: one bound for each of them, for the
    // duration of a Bulk on the link.
    static constexpr int kBulkStatementMs = 600000;
    class Bulk
    {
    public:
        explicit Bulk(PostgresConnection &link) : m_link(link) { m_link.m_bulk = true; }
        ~Bulk() { m_link.m_bulk = false; }
        Bulk(const Bulk &) = delete;
        Bulk &operator=(const Bulk &) = delete;

    private:
        PostgresConnection &m_link;
    };
    // Shortens the bound of the calls that follow, a connection's included (Forever: the link's
    // own bounds only). Never lengthens it.
    void setDeadline(QDeadlineTimer deadline) { m_deadline = deadline; }
    bool lastTimedOut() const { return m_timedOut; }
    // From any thread: every wait of this link, the one under way included (a connection being
    // made too), ends by `deadline` at the latest, and calls after it fail at once (a desk that
    // is closing).
    void endWaitsBy(QDeadlineTimer deadline);
    // Bounds every wait for another session's lock on this link's connections (0: none), so
    // that a statement caught in a knot with a restore taking the tables gives way first.
    void boundLockWaits(int ms) { m_lockWaitMs = ms; }

    // The SQLSTATE of the last failure, or empty.
    const QByteArray &lastState() const { return m_lastState; }
    // Whether the last failure may succeed when the transaction is simply run again (a deadlock,
    // a serialization failure, a connection lost before anything was committed).
    bool lastFailureRetryable() const;
    // Whether the last failure was a table, column or function of the store missing: the schema
    // was changed under this desk (a restored backup) and a new connection brings it up to date.
    bool lastFailureSchema() const;

    // Tells the desk's other links that one of them reached the server on a new link: those
    // waiting before their next attempt try at once.
    static void serverReturned(const PostgresTarget &target);
    // The wait before the attempt that follows `failures` failed ones in a row (0: none).
    static int pauseAfter(int failures);

private:
    bool connect(Error *error);
    bool fail(Error *error, pg_result *result, const QString &what);
    // A statement went through: the link works.
    void succeeded();
    // Sends with `send` and collects the answer (the first error, else the last result) within
    // m_deadline; null when it runs out or the link breaks.
    pg_result *exec(const std::function<int(pg_conn *)> &send, qint64 bytes = 0);
    // The bound of a statement starting now that carries `bytes`: its own, the caller's and
    // endWaitsBy()'s.
    QDeadlineTimer statementDeadline(qint64 bytes = 0) const;
    QDeadlineTimer endBy() const;
    // Sets m_stopFd to go off at the caller's bound or endWaitsBy()'s, whichever comes first,
    // while a connection is being made; otherwise disarms it. With m_stopMutex held.
    void armStop();
    // Waits for the socket within m_waitUntil and endWaitsBy()'s bound; false (m_timedOut set)
    // when either runs out.
    bool waitSocket(short events);
    // A statement without parameters and without the link's bookkeeping (the link's setup on
    // connecting); null when it failed, with the reason in *why.
    PgResultPtr setUp(const char *sql, QString *why);
    // Creates or checks the tables on a fresh connection, under an advisory lock so that desks
    // starting together do not race. False with a message when the database was made by a newer
    // version of VelmoraDesk. Without `create` (a desk already running) a missing table is never
    // made again: that fails with a message (Unavailable), as a restore may be putting the tables
    // back; the log functions and the token column of an older store's tables are still added.
    bool ensureSchema(bool create, Error *error);
    // The name of `sql` prepared on this link, preparing it first if need be; empty on failure.
    QByteArray prepared(const char *sql, const PgParams &params, Error *error, const QString &what);

    PostgresTarget m_target;
    Role m_role;
    std::shared_ptr<std::atomic<bool>> m_schemaSetUp;
    pg_conn *m_conn = nullptr;
    std::vector<const char *> m_prepared; // statement texts prepared on m_conn, by index
    QByteArray m_lastState;
    bool m_lostConnection = false;
    QDeadlineTimer m_deadline{QDeadlineTimer::Forever};              // the caller's
    QDeadlineTimer m_waitUntil;                                      // the statement's under way
    std::atomic<qint64> m_endBy{std::numeric_limits<qint64>::max()}; // ns, see endWaitsBy()
    // A timerfd that ends the wait for a connection: endWaitsBy() moves it from another thread.
    int m_stopFd = -1;
    std::mutex m_stopMutex;
    bool m_connecting = false;                           // guarded by m_stopMutex
    QDeadlineTimer m_connectBy{QDeadlineTimer::Forever}; // the caller's; guarded by m_stopMutex
    bool m_bulk = false;
    bool m_timedOut = false;
    int m_lockWaitMs = 0;
    int m_attempts = 0;     // links made or tried since a statement last went through
    qint64 m_attemptAt = 0; // ms, steady clock
    std::uint64_t m_attemptGeneration = 0;
    Error m_lastLinkError; // why the last attempt, or the link it made, failed
};

// The channel that every committed write notifies.
inline constexpr const char *kPostgresChannel = "velmora_changes";

} // namespace cloud
