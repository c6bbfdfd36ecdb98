#include "PostgresConnection.h"
#include "ValueCodec.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QtEndian>

#include <libpq-fe.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <unordered_map>

namespace cloud {

namespace {

constexpr int kSchemaVersion = 1;
// After failed attempts calls fail at once instead of each waiting for the connect timeout, or
// logging in again, while the server is away or turns the desk away: first for this long, then
// twice as long each time up to the longest.
constexpr int kFirstPauseMs = 1000;
constexpr int kLongestPauseMs = 30000;
constexpr std::int64_t kSchemaLock = 0x56656c6d64657331; // "Velmdes1"

constexpr unsigned int kTextOid = 25;
constexpr unsigned int kByteaOid = 17;
constexpr unsigned int kInt8Oid = 20;
constexpr unsigned int kTextArrayOid = 1009;
constexpr unsigned int kByteaArrayOid = 1001;

qint64 nowMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

void ignoreNotice(void *, const char *) {}

// How often a wait looks whether endWaitsBy() moved its end closer.
constexpr int kEndCheckMs = 100;

QDeadlineTimer fromNSecs(qint64 ns)
{
    if (ns == std::numeric_limits<qint64>::max())
        return QDeadlineTimer(QDeadlineTimer::Forever);
    QDeadlineTimer t;
    t.setPreciseDeadline(ns / 1000000000, ns % 1000000000);
    return t;
}

void appendInt32(QByteArray &out, std::int32_t v)
{
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

QByteArray binaryArray(unsigned int elementType, const QList<QByteArray> &elements)
{
    QByteArray out;
    appendInt32(out, elements.isEmpty() ? 0 : 1);
    appendInt32(out, 0);
    appendInt32(out, std::int32_t(elementType));
    if (!elements.isEmpty()) {
        appendInt32(out, std::int32_t(elements.size()));
        appendInt32(out, 1);
    }
    for (const QByteArray &e : elements) {
        appendInt32(out, std::int32_t(e.size()));
        out.append(e);
    }
    return out;
}

const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS schema_version(version integer NOT NULL)",
    "CREATE TABLE IF NOT EXISTS meta(key text COLLATE \"C\" PRIMARY KEY, value bigint NOT NULL)",
    // Identifiers compare byte by byte ("C"), as the query order and the embedded store want.
    "CREATE TABLE IF NOT EXISTS documents(collection text COLLATE \"C\" NOT NULL,"
    " id text COLLATE \"C\" NOT NULL, data bytea NOT NULL, PRIMARY KEY(collection, id))",
    "CREATE TABLE IF NOT EXISTS indexed_fields(collection text COLLATE \"C\" NOT NULL,"
    " field text COLLATE \"C\" NOT NULL, PRIMARY KEY(collection, field))",
    "CREATE TABLE IF NOT EXISTS field_index(collection text COLLATE \"C\" NOT NULL,"
    " field text COLLATE \"C\" NOT NULL, key bytea NOT NULL, id text COLLATE \"C\" NOT NULL,"
    " PRIMARY KEY(collection, field, key, id))",
    "CREATE INDEX IF NOT EXISTS field_index_by_document ON field_index(collection, id)",
    "CREATE TABLE IF NOT EXISTS changes(seq bigserial PRIMARY KEY,"
    " collection text COLLATE \"C\" NOT NULL, id text COLLATE \"C\" NOT NULL)",
    "CREATE TABLE IF NOT EXISTS objects(path text COLLATE \"C\" PRIMARY KEY,"
    " content_type text NOT NULL, size bigint NOT NULL, token text NOT NULL, data bytea NOT NULL,"
    " updated bigint NOT NULL)",
    "INSERT INTO meta(key, value) VALUES('log_trimmed_through', 0) ON CONFLICT DO NOTHING",
    "DELETE FROM schema_version",
    "INSERT INTO schema_version(version) VALUES(1)",
};

// Appends a write's entries and wakes the listening desks, in the write's transaction. The
// advisory lock is held to commit, so sequences are handed out in commit order: a reader that has
// seen sequence N can never later find a committed entry below N (see PostgresBackend).
//
// The token column and the three-argument function are added to a store of format 1 without
// changing its format, so desks of an older build keep working beside it: they call the
// two-argument function and leave the token empty. A write stores a token of its own on its log
// entries, so that a desk whose COMMIT went unanswered can tell afterwards whether it was saved
// (a transaction id alone may have been handed out again after a server crash). None of these
// makes a table: a running desk may put them back (see ensureSchema).
const char *const kFunctions[] = {
    "CREATE OR REPLACE FUNCTION velmora_log_changes(cs text[], ids text[]) RETURNS bigint"
    " LANGUAGE plpgsql AS $$\n"
    "DECLARE last bigint;\n"
    "BEGIN\n"
    "  PERFORM pg_advisory_xact_lock(6226396313402680178);\n"
    "  WITH ins AS (INSERT INTO changes(collection, id)\n"
    "      SELECT u.c, u.i FROM unnest(cs, ids) WITH ORDINALITY AS u(c, i, n) ORDER BY u.n\n"
    "      RETURNING seq)\n"
    "    SELECT max(seq) INTO last FROM ins;\n"
    "  PERFORM pg_notify('velmora_changes', last::text);\n"
    "  RETURN last;\n"
    "END $$",
    "ALTER TABLE changes ADD COLUMN IF NOT EXISTS token bytea",
    "CREATE OR REPLACE FUNCTION velmora_log_changes(cs text[], ids text[], tok bytea)"
    " RETURNS bigint LANGUAGE plpgsql AS $$\n"
    "DECLARE last bigint;\n"
    "BEGIN\n"
    "  PERFORM pg_advisory_xact_lock(6226396313402680178);\n"
    "  WITH ins AS (INSERT INTO changes(collection, id, token)\n"
    "      SELECT u.c, u.i, tok FROM unnest(cs, ids) WITH ORDINALITY AS u(c, i, n) ORDER BY u.n\n"
    "      RETURNING seq)\n"
    "    SELECT max(seq) INTO last FROM ins;\n"
    "  PERFORM pg_notify('velmora_changes', last::text);\n"
    "  RETURN last;\n"
    "END $$",
};
// Whether every table, index and function a desk of this build uses is there: a backup of an
// older store restored over a newer one (or tables dropped beside their functions) leaves the
// version row saying 1 with the token column or a function gone, and every save would fail.
constexpr const char *kSchemaWhole =
    "SELECT CASE WHEN to_regclass('meta') IS NOT NULL AND to_regclass('documents') IS NOT NULL"
    " AND to_regclass('indexed_fields') IS NOT NULL AND to_regclass('field_index') IS NOT NULL"
    " AND to_regclass('field_index_by_document') IS NOT NULL"
    " AND to_regclass('objects') IS NOT NULL"
    " AND to_regprocedure('velmora_log_changes(text[],text[])') IS NOT NULL"
    " AND to_regprocedure('velmora_log_changes(text[],text[],bytea)') IS NOT NULL"
    " AND EXISTS(SELECT 1 FROM pg_attribute WHERE attrelid = to_regclass('changes')"
    " AND attname = 'token' AND attnum > 0 AND NOT attisdropped)"
    " THEN 1 ELSE 0 END";
// Whether every table and index is there, with its version row.
constexpr const char *kTablesThere =
    "SELECT CASE WHEN to_regclass('schema_version') IS NOT NULL AND to_regclass('meta') IS NOT NULL"
    " AND to_regclass('documents') IS NOT NULL AND to_regclass('indexed_fields') IS NOT NULL"
    " AND to_regclass('field_index') IS NOT NULL"
    " AND to_regclass('field_index_by_document') IS NOT NULL"
    " AND to_regclass('changes') IS NOT NULL AND to_regclass('objects') IS NOT NULL"
    " THEN 1 ELSE 0 END";

} // namespace

bool parsePostgresTarget(const QString &text, PostgresTarget *target, QString *error,
                         const QString &sslRootCert)
{
    const QByteArray utf8 = text.toUtf8();
    char *parseError = nullptr;
    PQconninfoOption *options = PQconninfoParse(utf8.constData(), &parseError);
    if (!options) {
        // libpq's message may quote the text, which may hold a password: give only our own.
        PQfreemem(parseError);
        *error = QStringLiteral("The store setting is not a valid PostgreSQL address "
                                "(postgresql://user@host:port/database).");
        return false;
    }
    QString host, hostaddr, port, dbname, user, passfile;
    bool hasPassword = false;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const QByteArray key(o->keyword);
        const QString value = QString::fromUtf8(o->val);
        if (key == "password")
            hasPassword = !value.isEmpty();
        else if (key == "host" || key == "hostaddr")
            host = host.isEmpty() ? value : host;
        if (key == "hostaddr")
            hostaddr = value;
        else if (key == "port")
            port = value;
        else if (key == "dbname")
            dbname = value;
        else if (key == "user")
            user = value;
        else if (key == "passfile")
            passfile = value;
    }
    target->tls = postgresTlsPolicy(options, sslRootCert);
    PQconninfoFree(options);

    if (host.isEmpty()) {
        host = qEnvironmentVariable("PGHOST", QStringLiteral("localhost"));
        hostaddr = qEnvironmentVariable("PGHOSTADDR");
    }
    if (port.isEmpty())
        port = qEnvironmentVariable("PGPORT", QStringLiteral("5432"));
    if (dbname.isEmpty())
        dbname = qEnvironmentVariable("PGDATABASE", user);
    target->display = QStringLiteral("%1:%2/%3")
                          .arg(host.section(QLatin1Char(','), 0, 0),
                               port.section(QLatin1Char(','), 0, 0), dbname);
    if (hasPassword) {
        *error = QStringLiteral("The store setting for %1 holds a password. Remove it and give "
                                "the password in PGPASSWORD or in a password file (PGPASSFILE) "
                                "readable only by you.")
                     .arg(target->display);
        return false;
    }
    // Such an address can never connect: refused at start, not on every attempt.
    if (!target->tls.weakMode.isEmpty()) {
        // Named as the server it is about, which a host list may not give first.
        const qsizetype i = target->tls.offMachine;
        const QString name = host.section(QLatin1Char(','), i, i).trimmed();
        const QString address = hostaddr.section(QLatin1Char(','), i, i).trimmed();
        const QString ports = port.section(QLatin1Char(','), i, i);
        *error = weakPostgresModeMessage(
            QStringLiteral("%1:%2/%3")
                .arg(name.isEmpty() || (isLocalPostgresHost(name) && !address.isEmpty()) ? address
                                                                                         : name,
                     ports.isEmpty() ? port.section(QLatin1Char(','), 0, 0) : ports, dbname),
            target->tls.weakMode);
        return false;
    }
    if (passfile.isEmpty())
        passfile = qEnvironmentVariable("PGPASSFILE");
    if (passfile.isEmpty())
        passfile = QDir::homePath() + QStringLiteral("/.pgpass");
    struct stat st;
    if (::stat(QFile::encodeName(passfile).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_mode & (S_IRWXG | S_IRWXO))) {
        *error = QStringLiteral("The password file %1 can be read by other users. Make it "
                                "readable only by you (chmod 600 %1) and start again.")
                     .arg(passfile);
        return false;
    }

    auto add = [&](const char *k, const QByteArray &v) {
        target->keywords.push_back(k);
        target->values.push_back(v);
    };
    // Defaults first: the store text, expanded in place of dbname, may override them.
    add("connect_timeout", "3");
    add("application_name", "VelmoraDesk");
    add("keepalives", "1");
    add("keepalives_idle", "5");
    add("keepalives_interval", "2");
    add("keepalives_count", "3");
    add("tcp_user_timeout", "10000");
    if (!target->tls.sslMode.isEmpty())
        add("sslmode", target->tls.sslMode);
    if (!target->tls.sslRootCert.isEmpty())
        add("sslrootcert", target->tls.sslRootCert);
    add("dbname", utf8);
    return true;
}

PgParams &PgParams::text(const QString &value)
{
    add(kTextOid, value.toUtf8());
    return *this;
}

PgParams &PgParams::bytes(const QByteArray &value)
{
    add(kByteaOid, value);
    return *this;
}

PgParams &PgParams::int64(std::int64_t value)
{
    QByteArray b(8, '\0');
    qToBigEndian(value, b.data());
    add(kInt8Oid, b);
    return *this;
}

PgParams &PgParams::textArray(const QStringList &values)
{
    QList<QByteArray> utf8;
    utf8.reserve(values.size());
    for (const QString &v : values)
        utf8.append(v.toUtf8());
    add(kTextArrayOid, binaryArray(kTextOid, utf8));
    return *this;
}

PgParams &PgParams::bytesArray(const QList<QByteArray> &values)
{
    add(kByteaArrayOid, binaryArray(kByteaOid, values));
    return *this;
}

void PgParams::add(unsigned int type, QByteArray value)
{
    m_types.push_back(type);
    m_lengths.push_back(int(value.size()));
    m_bytes += value.size();
    m_formats.push_back(1);
    m_values.push_back(std::move(value));
}

std::vector<const char *> PgParams::pointers() const
{
    std::vector<const char *> out;
    out.reserve(m_values.size());
    for (const QByteArray &v : m_values)
        out.push_back(v.constData());
    return out;
}

QString pgText(pg_result *result, int row, int column)
{
    return textFromUtf8(PQgetvalue(result, row, column), PQgetlength(result, row, column));
}

QByteArray pgBytes(pg_result *result, int row, int column)
{
    return QByteArray(PQgetvalue(result, row, column), PQgetlength(result, row, column));
}

std::int64_t pgInt64(pg_result *result, int row, int column)
{
    if (PQgetisnull(result, row, column) || PQgetlength(result, row, column) != 8)
        return 0;
    return qFromBigEndian<std::int64_t>(PQgetvalue(result, row, column));
}

PostgresConnection::PostgresConnection(PostgresTarget target, Role role,
                                       std::shared_ptr<std::atomic<bool>> schemaSetUp)
    : m_target(std::move(target)), m_role(role),
      m_schemaSetUp(schemaSetUp ? std::move(schemaSetUp)
                                : std::make_shared<std::atomic<bool>>(false)),
      m_stopFd(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC))
{
}

PostgresConnection::~PostgresConnection()
{
    close();
    if (m_stopFd >= 0)
        ::close(m_stopFd);
}

void ServerReturns::announce()
{
    ++m_generation;
    const std::uint64_t one = 1;
    const std::lock_guard lock(m_mutex);
    for (int fd : m_watchers)
        [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
}

void ServerReturns::watch(int eventFd)
{
    const std::lock_guard lock(m_mutex);
    m_watchers.push_back(eventFd);
}

void ServerReturns::unwatch(int eventFd)
{
    const std::lock_guard lock(m_mutex);
    std::erase(m_watchers, eventFd);
}

void PostgresConnection::serverReturned(const PostgresTarget &target)
{
    target.returns->announce();
}

int PostgresConnection::pauseAfter(int failures)
{
    if (failures <= 0)
        return 0;
    return failures > 5 ? kLongestPauseMs
                        : std::min(kFirstPauseMs << (failures - 1), kLongestPauseMs);
}

void PostgresConnection::succeeded()
{
    // A new link works: the other links of this desk may try again at once (a listener paused
    // by the outage among them).
    if (m_attempts > 0)
        serverReturned(m_target);
    m_attempts = 0;
}

bool PostgresConnection::isOpen() const
{
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

void PostgresConnection::close()
{
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
    m_prepared.clear();
}

namespace {

// What every session of a desk relies on, whatever the server's defaults: a write is reported
// saved only once its commit is on the server's disk (a server set to synchronous_commit=off
// loses reported writes in a crash); each statement of a transaction sees what was committed
// before it began (the rules that count what is stored lock first, then count); lock waits
// bounded when asked.
QByteArray settings(int lockWaitMs)
{
    QByteArray sql = "SET synchronous_commit = on;"
                     " SET default_transaction_isolation = 'read committed'";
    if (lockWaitMs > 0)
        sql += "; SET lock_timeout = " + QByteArray::number(lockWaitMs);
    return sql;
}

} // namespace

void PostgresConnection::endWaitsBy(QDeadlineTimer deadline)
{
    const qint64 ns = deadline.deadlineNSecs();
    qint64 was = m_endBy.load();
    while (ns < was && !m_endBy.compare_exchange_weak(was, ns)) {
    }
    const std::lock_guard lock(m_stopMutex);
    armStop();
}

void PostgresConnection::armStop()
{
    if (m_stopFd < 0)
        return;
    const QDeadlineTimer until = std::min(m_connectBy, endBy());
    itimerspec at{}; // zero: disarmed
    if (m_connecting && !until.isForever()) {
        // An end already past still has to go off.
        const qint64 left = std::max<qint64>(1, until.remainingTime());
        at.it_value.tv_sec = time_t(left / 1000);
        at.it_value.tv_nsec = long(left % 1000) * 1000000;
    }
    // Setting it again also forgets an earlier expiry.
    ::timerfd_settime(m_stopFd, 0, &at, nullptr);
}

QDeadlineTimer PostgresConnection::endBy() const
{
    return fromNSecs(m_endBy.load());
}

QDeadlineTimer PostgresConnection::statementDeadline(qint64 bytes) const
{
    const qint64 own = (m_bulk ? kBulkStatementMs : kStatementMs) +
                       std::max<qint64>(bytes, 0) * 1000 / kSlowLinkBytesPerSecond;
    return std::min({QDeadlineTimer(own), m_deadline, endBy()});
}

bool PostgresConnection::ensure(Error *error, bool now)
{
    m_timedOut = false;
    if (endBy().hasExpired()) {
        close();
        const Error e{Error::Code::Unavailable,
                      QStringLiteral("The desk is closing: the shared store at %1 is not asked "
                                     "again.")
                          .arg(m_target.display)};
        if (error)
            *error = e;
        return false;
    }
    if (m_conn) {
        // A server that shut down has already said so on the socket: notice it before using
        // the connection, so a write after a restart does not fail on a dead link.
        if (PQstatus(m_conn) == CONNECTION_OK && PQconsumeInput(m_conn) == 1 &&
            PQtransactionStatus(m_conn) == PQTRANS_IDLE)
            return true;
        close();
    }
    // The attempt before this one made a link that failed before a statement went through, or
    // made none: wait before the next, unless a save asks (at the pace of the people saving).
    if (!now && m_attempts > 0 && m_target.returns->generation() == m_attemptGeneration &&
        nowMs() - m_attemptAt < pauseAfter(m_attempts)) {
        if (error)
            *error = m_lastLinkError;
        return false;
    }
    return connect(error);
}

bool PostgresConnection::connect(Error *error)
{
    m_attemptGeneration = m_target.returns->generation();
    ++m_attempts;
    m_attemptAt = nowMs();
    // A link made but failing at once counts as a failed attempt until a statement goes through.
    m_lastLinkError = Error{Error::Code::Unavailable,
                            QStringLiteral("The shared store at %1 cannot be reached: it "
                                           "closed the connection.")
                                .arg(m_target.display)};
    // The connection is made within libpq's connect_timeout (a loaded server or network may
    // take its time with the handshake), unless the caller's bound or the desk's end comes
    // first; each statement of the set-up then within its own bound, as any other.
    {
        const std::lock_guard lock(m_stopMutex);
        m_connecting = true;
        m_connectBy = m_deadline;
        armStop();
    }
    PostgresLink link = connectPostgres(m_target, m_stopFd);
    {
        const std::lock_guard lock(m_stopMutex);
        m_connecting = false;
        armStop();
    }
    Error e;
    if (link.conn) {
        m_conn = link.conn.release();
        // Messages from here on name the server reached, which the address may not show.
        m_target.display = link.server;
    }
    if (!m_conn) {
        e = Error{Error::Code::Unavailable,
                  link.stopped ? QStringLiteral("The shared store at %1 did not answer in time.")
                                     .arg(m_target.display)
                               : link.error};
    } else if (QString why; !setUp(settings(m_lockWaitMs).constData(), &why)) {
        e = Error{Error::Code::Unavailable,
                  m_timedOut ? QStringLiteral("The shared store at %1 did not answer in time.")
                                   .arg(m_target.display)
                             : describeConnectFailure(m_conn, m_target)};
    } else {
        PQsetNoticeProcessor(m_conn, ignoreNotice, nullptr);
        if (m_role == Role::Worker && ensureSchema(!*m_schemaSetUp, &e)) {
            *m_schemaSetUp = true;
            return true;
        }
        if (m_role == Role::Listener)
            return true;
    }
    close();
    m_lastLinkError = e;
    if (error)
        *error = e;
    return false;
}

namespace {

// A server out of room or memory: its own message names its internal files, which say nothing
// at a desk. Empty for other states.
QString resourceShortage(const QByteArray &state, const QString &server)
{
    if (!state.startsWith("53"))
        return {};
    if (state == "53100")
        return QStringLiteral("the disk of the shared store at %1 is full").arg(server);
    if (state == "53200")
        return QStringLiteral("the shared store at %1 is out of memory").arg(server);
    if (state == "53300")
        return QStringLiteral("the shared store at %1 takes no more connections").arg(server);
    return QStringLiteral("the shared store at %1 is out of resources").arg(server);
}

} // namespace

bool PostgresConnection::fail(Error *error, pg_result *result, const QString &what)
{
    m_lastState = result ? QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QByteArray();
    const bool lost = !m_conn || PQstatus(m_conn) != CONNECTION_OK;
    Error e;
    if (m_timedOut || m_lastState == "57014" || m_lastState == "55P03") {
        // Our own bound on the save's statements and lock waits, or this desk's bound on the
        // answer (the link is then given up: its state is unknown). A server that went silent
        // counts as a failed attempt: the calls that follow do not each wait for it again.
        if (m_timedOut) {
            m_lastState = "08006";
            close();
            m_attemptGeneration = m_target.returns->generation();
            m_attemptAt = nowMs();
            ++m_attempts;
        }
        e = Error{Error::Code::Unavailable,
                  m_timedOut && endBy().hasExpired()
                      ? QStringLiteral("%1 stopped: the desk is closing.").arg(what)
                      : QStringLiteral("%1 failed: the shared store at %2 did not answer in time.")
                            .arg(what, m_target.display)};
    } else if (lost || m_lastState.isEmpty()) {
        m_lostConnection = true;
        m_lastState = "08006";
        e = Error{Error::Code::Unavailable,
                  QStringLiteral("%1 failed: the connection to the shared store at %2 was lost.")
                      .arg(what, m_target.display)};
        close();
    } else {
        const QString words = resourceShortage(m_lastState, m_target.display);
        const QString primary =
            !words.isEmpty()
                ? words
                : QString::fromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
        Error::Code code = Error::Code::Internal;
        if (m_lastState.startsWith("08") || m_lastState.startsWith("57P") ||
            m_lastState.startsWith("28") || m_lastState == "3D000" || m_lastState == "53300" ||
            m_lastState == "25006" || m_lastState == "40001" || m_lastState == "40P01")
            code = Error::Code::Unavailable;
        else if (m_lastState.startsWith("53"))
            code = Error::Code::ResourceExhausted;
        e = Error{code, QStringLiteral("%1 failed: %2.").arg(what, primary)};
    }
    // A server that answers, even with an error, is there: only a lost link counts against it.
    if (m_conn)
        succeeded();
    else
        m_lastLinkError = e;
    if (error)
        *error = e;
    return false;
}

bool PostgresConnection::lastFailureRetryable() const
{
    return m_lastState == "40001" || m_lastState == "40P01" || m_lastState == "08006";
}

bool PostgresConnection::lastFailureSchema() const
{
    return m_lastState == "42P01" || m_lastState == "42703" || m_lastState == "42883";
}

pg_result *PostgresConnection::exec(const std::function<int(pg_conn *)> &send, qint64 bytes)
{
    m_timedOut = false;
    m_waitUntil = statementDeadline(bytes);
    pg_result *answer = nullptr;
    // The last result stands for the command, unless an earlier one failed: that one does.
    auto keep = [&answer](pg_result *r) {
        if (answer && PQresultStatus(answer) == PGRES_FATAL_ERROR)
            PQclear(r);
        else {
            PQclear(answer);
            answer = r;
        }
    };
    // Non-blocking, so that neither a full socket nor a silent server holds the caller past the
    // deadline (a link whose far end stopped reading is still acknowledged by its kernel: TCP's
    // own timeouts never fire).
    if (PQsocket(m_conn) < 0 || PQsetnonblocking(m_conn, 1) != 0 || !send(m_conn))
        return nullptr;
    for (int flushed; (flushed = PQflush(m_conn)) != 0;) {
        if (flushed < 0 || !waitSocket(POLLOUT | POLLIN) || !PQconsumeInput(m_conn))
            return nullptr;
    }
    for (;;) {
        while (PQisBusy(m_conn)) {
            if (!waitSocket(POLLIN)) {
                PQclear(answer);
                return nullptr;
            }
            if (!PQconsumeInput(m_conn))
                break;
        }
        pg_result *r = PQgetResult(m_conn);
        if (!r)
            break;
        keep(r);
        if (PQstatus(m_conn) == CONNECTION_BAD)
            break;
    }
    PQsetnonblocking(m_conn, 0);
    return answer;
}

bool PostgresConnection::waitSocket(short events)
{
    for (;;) {
        const QDeadlineTimer until = std::min(m_waitUntil, endBy());
        if (until.hasExpired()) {
            m_timedOut = true;
            return false;
        }
        pollfd p{PQsocket(m_conn), events, 0};
        const int rc = ::poll(&p, 1, int(std::min<qint64>(until.remainingTime(), kEndCheckMs)));
        if (rc > 0)
            return true;
        if (rc < 0 && errno != EINTR)
            return false;
    }
}

PgResultPtr PostgresConnection::setUp(const char *sql, QString *why)
{
    PgResultPtr r(exec([sql](pg_conn *c) { return PQsendQuery(c, sql); }), PQclear);
    const ExecStatusType s = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK)
        return r;
    *why = m_timedOut ? QStringLiteral("it did not answer in time")
                      : QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
    return PgResultPtr(nullptr, PQclear);
}

QByteArray PostgresConnection::prepared(const char *sql, const PgParams &params, Error *error,
                                        const QString &what)
{
    static_assert(sizeof(unsigned int) == sizeof(Oid));
    std::size_t index = 0;
    while (index < m_prepared.size() && m_prepared[index] != sql)
        ++index;
    const QByteArray name = "s" + QByteArray::number(qulonglong(index));
    if (index == m_prepared.size()) {
        PgResultPtr prepared(exec([&](pg_conn *c) {
                                 return PQsendPrepare(c, name.constData(), sql, params.size(),
                                                      params.types());
                             }),
                             PQclear);
        if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
            fail(error, prepared.get(), what);
            return {};
        }
        m_prepared.push_back(sql);
    }
    return name;
}

PgResultPtr PostgresConnection::run(const char *sql, const PgParams &params, Error *error,
                                    const QString &what)
{
    PgResultPtr none(nullptr, PQclear);
    if (!m_conn) {
        fail(error, nullptr, what);
        return none;
    }
    const QByteArray name = prepared(sql, params, error, what);
    if (name.isEmpty())
        return none;
    const std::vector<const char *> values = params.pointers();
    PgResultPtr result(exec(
                           [&](pg_conn *c) {
                               return PQsendQueryPrepared(c, name.constData(), params.size(),
                                                          values.data(), params.lengths(),
                                                          params.formats(), 1);
                           },
                           params.bytesTotal()),
                       PQclear);
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        fail(error, result.get(), what);
        return none;
    }
    m_lastState.clear();
    succeeded();
    return result;
}

bool PostgresConnection::command(const char *sql, Error *error, const QString &what)
{
    if (!m_conn)
        return fail(error, nullptr, what);
    PgResultPtr result(exec([&](pg_conn *c) { return PQsendQuery(c, sql); }), PQclear);
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        return fail(error, result.get(), what);
    m_lastState.clear();
    succeeded();
    return true;
}

bool PostgresConnection::runAndCommit(const char *sql, const PgParams &params, PgResultPtr *result,
                                      Error *error, const QString &what, const QString &commitWhat)
{
    result->reset();
    if (!m_conn)
        return fail(error, nullptr, what);
    const QByteArray name = prepared(sql, params, error, what);
    if (name.isEmpty())
        return false;
    m_timedOut = false;
    m_waitUntil = statementDeadline(params.bytesTotal());
    const std::vector<const char *> values = params.pointers();
    const bool queued =
        PQsetnonblocking(m_conn, 1) == 0 && PQenterPipelineMode(m_conn) == 1 &&
        PQsendQueryPrepared(m_conn, name.constData(), params.size(), values.data(),
                            params.lengths(), params.formats(), 1) == 1 &&
        PQsendQueryParams(m_conn, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 1) == 1 &&
        PQpipelineSync(m_conn) == 1;
    if (!queued)
        return fail(error, nullptr, what);
    for (int flushed; (flushed = PQflush(m_conn)) != 0;) {
        if (flushed < 0 || !waitSocket(POLLOUT | POLLIN) || !PQconsumeInput(m_conn))
            return fail(error, nullptr, what);
    }
    // The statement's result, the COMMIT's, then the pipeline's end; each but the last followed
    // by a null.
    PgResultPtr first(nullptr, PQclear), commit(nullptr, PQclear);
    // Only a result that went through is handed out, the moment it is in.
    auto keepFirst = [&] {
        const ExecStatusType status = first ? PQresultStatus(first.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)
            *result = std::move(first);
    };
    for (int stage = 0; stage < 3;) {
        while (PQisBusy(m_conn)) {
            if (!waitSocket(POLLIN) || !PQconsumeInput(m_conn))
                return fail(error, nullptr, stage == 0 ? what : commitWhat);
        }
        PgResultPtr r(PQgetResult(m_conn), PQclear);
        if (PQstatus(m_conn) == CONNECTION_BAD)
            return fail(error, nullptr, stage == 0 ? what : commitWhat);
        if (!r)
            continue; // the end of one statement's results
        if (PQresultStatus(r.get()) == PGRES_PIPELINE_SYNC)
            break;
        if (stage++ == 0) {
            first = std::move(r);
            keepFirst();
        } else {
            commit = std::move(r);
        }
    }
    PQexitPipelineMode(m_conn);
    PQsetnonblocking(m_conn, 0);
    if (!*result)
        return fail(error, first.get(), what);
    const ExecStatusType second = commit ? PQresultStatus(commit.get()) : PGRES_FATAL_ERROR;
    if (second != PGRES_COMMAND_OK)
        return fail(error, commit.get(), commitWhat);
    m_lastState.clear();
    succeeded();
    return true;
}

void PostgresConnection::rollback()
{
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK &&
        PQtransactionStatus(m_conn) != PQTRANS_IDLE) {
        const bool timedOut = m_timedOut;
        QString ignored;
        // Unanswered, the link is given up: the server ends its transaction with the session.
        if (!setUp("ROLLBACK", &ignored) && m_timedOut)
            close();
        m_timedOut = timedOut;
    }
}

bool PostgresConnection::ensureSchema(bool create, Error *error)
{
    const QString &display = m_target.display;
    auto exec = [&](const char *sql, int *version = nullptr) {
        QString why;
        PgResultPtr r = setUp(sql, &why);
        if (!r) {
            *error = Error{
                Error::Code::Unavailable,
                QStringLiteral("The shared store at %1 cannot be prepared: %2").arg(display, why)};
            return false;
        }
        if (version)
            *version = PQntuples(r.get()) > 0 && !PQgetisnull(r.get(), 0, 0)
                           ? QByteArray(PQgetvalue(r.get(), 0, 0)).toInt()
                           : 0;
        return true;
    };
    auto current = [&](int *version) {
        int exists = 0;
        if (!exec("SELECT CASE WHEN to_regclass('schema_version') IS NULL THEN 0 ELSE 1 END",
                  &exists))
            return false;
        *version = 0;
        return !exists || exec("SELECT max(version) FROM schema_version", version);
    };
    int version = 0, whole = 0;
    if (!current(&version))
        return false;
    if (version == kSchemaVersion && !exec(kSchemaWhole, &whole))
        return false;
    if (version == kSchemaVersion && whole)
        return true;
    auto newer = [&] {
        *error = Error{Error::Code::Unavailable,
                       QStringLiteral("The shared store at %1 was set up by a newer version of "
                                      "VelmoraDesk (format %2); update this desk.")
                           .arg(display, QString::number(version))};
        return false;
    };
    if (version > kSchemaVersion)
        return newer();
    // Tables gone from under a running desk are a restore under way (or a hand on the server):
    // made again here, they would stand in the restore's way and hold rows beside its own.
    int tables = 0;
    if (!create && !exec(kTablesThere, &tables))
        return false;
    if (!create && (!tables || version != kSchemaVersion)) {
        *error = Error{Error::Code::Unavailable,
                       QStringLiteral("The shared store at %1 is missing some of its tables (is "
                                      "it being restored?). This desk waits for them and does "
                                      "not make them again while it runs.")
                           .arg(display)};
        return false;
    }
    if (!exec("BEGIN ISOLATION LEVEL READ COMMITTED"))
        return false;
    const QByteArray lock =
        "SELECT pg_advisory_xact_lock(" + QByteArray::number(qlonglong(kSchemaLock)) + ")";
    bool ok = exec(lock.constData()) && current(&version);
    if (ok && version > kSchemaVersion) {
        exec("ROLLBACK");
        return newer();
    }
    // Every statement of both lists keeps what is there, so a store missing any part gets both;
    // a running desk puts back only what is not a table.
    if (ok && (version < kSchemaVersion || ((ok = exec(kSchemaWhole, &whole)) && !whole))) {
        if (create)
            for (const char *sql : kSchema)
                if (!(ok = exec(sql)))
                    break;
        for (const char *sql : kFunctions)
            if (!ok || !(ok = exec(sql)))
                break;
    }
    if (ok && exec("COMMIT"))
        return true;
    rollback();
    return false;
}

} // namespace cloud
