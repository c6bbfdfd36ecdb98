#include "SqliteBackend.h"
#include "ValueCodec.h"

#include <QFileInfo>
#include <QSet>

#include <sqlite3.h>

namespace cloud {

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr std::int64_t kLogKeep = 200000;
constexpr int kFormat = 1;

Error::Code codeFor(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_FULL:
        return Error::Code::ResourceExhausted;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_PERM:
        return Error::Code::Unavailable;
    default:
        return Error::Code::Internal;
    }
}

void bindText(sqlite3_stmt *s, int i, const QString &text)
{
    const QByteArray u = text.toUtf8();
    sqlite3_bind_text(s, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
}

void bindBlob(sqlite3_stmt *s, int i, const QByteArray &bytes)
{
    sqlite3_bind_blob(s, i, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt *s, int i)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, i)),
                             sqlite3_column_bytes(s, i));
}

bool columnData(sqlite3_stmt *s, int i, Data *data, QString *why)
{
    return decodeData(static_cast<const char *>(sqlite3_column_blob(s, i)),
                      sqlite3_column_bytes(s, i), data, why);
}

} // namespace

QString describeSqliteError(int code)
{
    switch (code & 0xff) {
    case SQLITE_FULL:
        return QStringLiteral("the disk is full");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("another program kept the store locked for too long");
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return QStringLiteral("the file or its folder is read-only");
    case SQLITE_CANTOPEN:
        return QStringLiteral("the file or its folder cannot be opened for writing");
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return QStringLiteral("the file is not a VelmoraDesk store or is damaged");
    case SQLITE_IOERR:
        return QStringLiteral("the disk reported an error");
    default:
        return QString::fromUtf8(sqlite3_errstr(code));
    }
}

// A cached statement, reset and unbound when the scope ends.
class SqliteBackend::Statement
{
public:
    explicit Statement(sqlite3_stmt *s) : m_s(s) {}
    ~Statement()
    {
        if (m_s) {
            sqlite3_reset(m_s);
            sqlite3_clear_bindings(m_s);
        }
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    explicit operator bool() const { return m_s; }
    sqlite3_stmt *get() const { return m_s; }
    int step() { return sqlite3_step(m_s); }

private:
    sqlite3_stmt *m_s;
};

SqliteBackend::SqliteBackend(QString path) : m_path(std::move(path)) {}

SqliteBackend::~SqliteBackend()
{
    for (sqlite3_stmt *s : std::as_const(m_statements))
        sqlite3_finalize(s);
    if (m_db)
        sqlite3_close_v2(m_db);
}

std::unique_ptr<SqliteBackend> SqliteBackend::open(const QString &path, QString *error)
{
    std::unique_ptr<SqliteBackend> b(new SqliteBackend(path));
    auto failed = [&](int rc) {
        if (error)
            *error = QStringLiteral("The store %1 cannot be opened: %2.")
                         .arg(QFileInfo(path).absoluteFilePath(), describeSqliteError(rc));
        return nullptr;
    };
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &b->m_db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK)
        return failed(rc);
    sqlite3_extended_result_codes(b->m_db, 1);
    sqlite3_busy_timeout(b->m_db, kBusyTimeoutMs);
    if (sqlite3_db_readonly(b->m_db, "main") == 1)
        return failed(SQLITE_READONLY);

    // Checks the file before writing anything to it, so a foreign or damaged file stays as it is.
    rc = sqlite3_exec(b->m_db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return failed(rc);
    static const char *setup[] = {
        // Larger pages suit documents of a kilobyte or so (only takes effect on a new file).
        "PRAGMA page_size=16384",
        "PRAGMA journal_mode=WAL",
        "PRAGMA synchronous=NORMAL",
        // Reads of a day's rows come from memory, not one system call per page.
        "PRAGMA mmap_size=268435456",
        "PRAGMA cache_size=-16000",
        "BEGIN IMMEDIATE",
        "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS documents(collection TEXT NOT NULL, id TEXT NOT NULL,"
        " data BLOB NOT NULL, PRIMARY KEY(collection, id)) WITHOUT ROWID",
        "CREATE TABLE IF NOT EXISTS indexed_fields(collection TEXT NOT NULL, field TEXT NOT NULL,"
        " PRIMARY KEY(collection, field)) WITHOUT ROWID",
        "CREATE TABLE IF NOT EXISTS field_index(collection TEXT NOT NULL, field TEXT NOT NULL,"
        " key BLOB NOT NULL, id TEXT NOT NULL, PRIMARY KEY(collection, field, key, id))"
        " WITHOUT ROWID",
        "CREATE TABLE IF NOT EXISTS changes(seq INTEGER PRIMARY KEY AUTOINCREMENT,"
        " collection TEXT NOT NULL, id TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS objects(path TEXT PRIMARY KEY, content_type TEXT NOT NULL,"
        " size INTEGER NOT NULL, token TEXT NOT NULL, updated INTEGER NOT NULL)",
        "INSERT OR IGNORE INTO meta(key, value) VALUES('format', 1)",
        "INSERT OR IGNORE INTO meta(key, value) VALUES('log_trimmed_through', 0)",
    };
    for (const char *sql : setup) {
        rc = sqlite3_exec(b->m_db, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_exec(b->m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return failed(rc);
        }
    }
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(b->m_db, "SELECT value FROM meta WHERE key='format'", -1, &s, nullptr);
    const int format = s && sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : 0;
    sqlite3_finalize(s);
    if (format != kFormat) {
        sqlite3_exec(b->m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (error)
            *error = QStringLiteral("The store %1 was made by another version of VelmoraDesk.")
                         .arg(QFileInfo(path).absoluteFilePath());
        return nullptr;
    }
    rc = sqlite3_exec(b->m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_exec(b->m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return failed(rc);
    }
    return b;
}

bool SqliteBackend::fail(Error *error, const QString &what)
{
    const int rc = sqlite3_extended_errcode(m_db);
    if (error)
        *error =
            Error{codeFor(rc), QStringLiteral("%1 failed: %2.").arg(what, describeSqliteError(rc))};
    return false;
}

sqlite3_stmt *SqliteBackend::prepare(const char *sql, Error *error)
{
    auto it = m_statements.constFind(sql);
    if (it != m_statements.constEnd())
        return it.value();
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
        fail(error, QStringLiteral("Preparing a statement"));
        return nullptr;
    }
    m_statements.insert(sql, s);
    return s;
}

bool SqliteBackend::exec(const char *sql, Error *error)
{
    Statement s(prepare(sql, error));
    if (!s)
        return false;
    const int rc = s.step();
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        return fail(error, QString::fromLatin1(sql).section(QLatin1Char(' '), 0, 0));
    return true;
}

bool SqliteBackend::indexedFields(const QString &collection, QStringList *fields, Error *error)
{
    Statement s(prepare("SELECT field FROM indexed_fields WHERE collection=?1", error));
    if (!s)
        return false;
    bindText(s.get(), 1, collection);
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        fields->append(columnText(s.get(), 0));
    return rc == SQLITE_DONE || fail(error, QStringLiteral("Reading the index list"));
}

bool SqliteBackend::applyOne(const Mutation &m, QHash<QString, QStringList> &indexCache,
                             Error *error)
{
    std::optional<Data> old;
    bool oldDamaged = false;
    {
        Statement s(prepare("SELECT data FROM documents WHERE collection=?1 AND id=?2", error));
        if (!s)
            return false;
        bindText(s.get(), 1, m.collection);
        bindText(s.get(), 2, m.id);
        const int rc = s.step();
        if (rc == SQLITE_ROW) {
            Data d;
            QString why;
            if (columnData(s.get(), 0, &d, &why))
                old = d;
            else
                oldDamaged = true;
        } else if (rc != SQLITE_DONE) {
            return fail(error, QStringLiteral("Reading %1/%2").arg(m.collection, m.id));
        }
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
            *error = Error{Error::Code::NotFound,
                           QStringLiteral("No document to update: %1/%2.").arg(m.collection, m.id)};
            return false;
        }
        if (oldDamaged) {
            *error = Error{Error::Code::Internal,
                           QStringLiteral("The stored document %1/%2 is damaged; set it whole.")
                               .arg(m.collection, m.id)};
            return false;
        }
        next = *old;
        break;
    case Mutation::Kind::Set:
        next = Data();
        break;
    }
    if (next) {
        for (auto it = m.data.begin(); it != m.data.end(); ++it) {
            List add;
            if (!FieldValue::isArrayUnion(it.value(), &add)) {
                next->insert(it.key(), it.value());
                continue;
            }
            List merged = next->value(it.key()).toList();
            for (const Value &v : std::as_const(add))
                if (!merged.contains(v))
                    merged.append(v);
            next->insert(it.key(), Value(merged));
        }
        Statement s(prepare("INSERT OR REPLACE INTO documents(collection, id, data)"
                            " VALUES(?1, ?2, ?3)",
                            error));
        if (!s)
            return false;
        bindText(s.get(), 1, m.collection);
        bindText(s.get(), 2, m.id);
        bindBlob(s.get(), 3, encodeData(*next));
        if (s.step() != SQLITE_DONE)
            return fail(error, QStringLiteral("Writing %1/%2").arg(m.collection, m.id));
    } else {
        Statement s(prepare("DELETE FROM documents WHERE collection=?1 AND id=?2", error));
        if (!s)
            return false;
        bindText(s.get(), 1, m.collection);
        bindText(s.get(), 2, m.id);
        if (s.step() != SQLITE_DONE)
            return fail(error, QStringLiteral("Deleting %1/%2").arg(m.collection, m.id));
    }

    auto cached = indexCache.find(m.collection);
    if (cached == indexCache.end()) {
        QStringList fields;
        if (!indexedFields(m.collection, &fields, error))
            return false;
        cached = indexCache.insert(m.collection, fields);
    }
    for (const QString &field : std::as_const(cached.value())) {
        QByteArray oldKey, newKey;
        const bool hadKey = old && old->contains(field) && sortableKey(old->value(field), &oldKey);
        const bool hasKey =
            next && next->contains(field) && sortableKey(next->value(field), &newKey);
        if (hadKey == hasKey && oldKey == newKey && !oldDamaged)
            continue;
        if (oldDamaged) {
            Statement s(prepare("DELETE FROM field_index WHERE collection=?1 AND field=?2"
                                " AND id=?3",
                                error));
            if (!s)
                return false;
            bindText(s.get(), 1, m.collection);
            bindText(s.get(), 2, field);
            bindText(s.get(), 3, m.id);
            if (s.step() != SQLITE_DONE)
                return fail(error, QStringLiteral("Updating the index"));
        } else if (hadKey) {
            Statement s(prepare("DELETE FROM field_index WHERE collection=?1 AND field=?2"
                                " AND key=?3 AND id=?4",
                                error));
            if (!s)
                return false;
            bindText(s.get(), 1, m.collection);
            bindText(s.get(), 2, field);
            bindBlob(s.get(), 3, oldKey);
            bindText(s.get(), 4, m.id);
            if (s.step() != SQLITE_DONE)
                return fail(error, QStringLiteral("Updating the index"));
        }
        if (hasKey) {
            Statement s(prepare("INSERT OR REPLACE INTO field_index(collection, field, key, id)"
                                " VALUES(?1, ?2, ?3, ?4)",
                                error));
            if (!s)
                return false;
            bindText(s.get(), 1, m.collection);
            bindText(s.get(), 2, field);
            bindBlob(s.get(), 3, newKey);
            bindText(s.get(), 4, m.id);
            if (s.step() != SQLITE_DONE)
                return fail(error, QStringLiteral("Updating the index"));
        }
    }

    Statement log(prepare("INSERT INTO changes(collection, id) VALUES(?1, ?2)", error));
    if (!log)
        return false;
    bindText(log.get(), 1, m.collection);
    bindText(log.get(), 2, m.id);
    if (log.step() != SQLITE_DONE)
        return fail(error, QStringLiteral("Writing the change log"));
    return true;
}

bool SqliteBackend::trimLog(std::int64_t last, Error *error)
{
    if (last <= kLogKeep)
        return true;
    const std::int64_t through = last - kLogKeep;
    {
        Statement s(prepare("DELETE FROM changes WHERE seq <= ?1", error));
        if (!s)
            return false;
        sqlite3_bind_int64(s.get(), 1, through);
        if (s.step() != SQLITE_DONE)
            return fail(error, QStringLiteral("Trimming the change log"));
    }
    Statement s(prepare("UPDATE meta SET value=?1 WHERE key='log_trimmed_through'", error));
    if (!s)
        return false;
    sqlite3_bind_int64(s.get(), 1, through);
    return s.step() == SQLITE_DONE || fail(error, QStringLiteral("Trimming the change log"));
}

bool SqliteBackend::commit(const QList<Mutation> &mutations, Error *error)
{
    if (!exec("BEGIN IMMEDIATE", error))
        return false;
    QHash<QString, QStringList> indexCache;
    bool ok = true;
    for (const Mutation &m : mutations) {
        if (!(ok = applyOne(m, indexCache, error)))
            break;
    }
    if (ok) {
        // Trim now and then, not on every write.
        const std::int64_t last = sqlite3_last_insert_rowid(m_db);
        if (last / 4096 != (last - mutations.size()) / 4096)
            ok = trimLog(last, error);
    }
    if (ok && !exec("COMMIT", error))
        ok = false;
    if (!ok && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return ok;
}

bool SqliteBackend::commitStream(const MutationSource &next, std::int64_t *count, Error *error)
{
    *count = 0;
    if (!exec("BEGIN IMMEDIATE", error))
        return false;
    QHash<QString, QStringList> indexCache;
    bool ok = true;
    for (bool end = false; ok;) {
        Mutation m;
        if (!(ok = next(&m, &end, error)) || end)
            break;
        if ((ok = applyOne(m, indexCache, error)))
            ++*count;
    }
    if (ok)
        ok = trimLog(sqlite3_last_insert_rowid(m_db), error) && exec("COMMIT", error);
    if (!ok && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return ok;
}

bool SqliteBackend::get(const QString &collection, const QString &id, std::optional<Data> *document,
                        Error *error)
{
    Statement s(prepare("SELECT data FROM documents WHERE collection=?1 AND id=?2", error));
    if (!s)
        return false;
    bindText(s.get(), 1, collection);
    bindText(s.get(), 2, id);
    const int rc = s.step();
    if (rc == SQLITE_DONE) {
        document->reset();
        return true;
    }
    if (rc != SQLITE_ROW)
        return fail(error, QStringLiteral("Reading %1/%2").arg(collection, id));
    Data d;
    QString why;
    if (!columnData(s.get(), 0, &d, &why)) {
        *error = Error{
            Error::Code::Internal,
            QStringLiteral("The stored document %1/%2 is damaged: %3.").arg(collection, id, why)};
        return false;
    }
    *document = d;
    return true;
}

bool SqliteBackend::ensureIndex(const QString &collection, const QString &field, Error *error)
{
    const QString key = collection + QLatin1Char('.') + field;
    if (m_indexed.contains(key))
        return true;
    if (!createIndex(collection, field, error))
        return false;
    m_indexed.insert(key);
    return true;
}

bool SqliteBackend::createIndex(const QString &collection, const QString &field, Error *error)
{
    {
        Statement s(
            prepare("SELECT 1 FROM indexed_fields WHERE collection=?1 AND field=?2", error));
        if (!s)
            return false;
        bindText(s.get(), 1, collection);
        bindText(s.get(), 2, field);
        if (s.step() == SQLITE_ROW)
            return true;
    }
    if (!exec("BEGIN IMMEDIATE", error))
        return false;
    auto rollback = [&] {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    };
    {
        Statement s(prepare("INSERT OR IGNORE INTO indexed_fields(collection, field)"
                            " VALUES(?1, ?2)",
                            error));
        if (!s)
            return rollback();
        bindText(s.get(), 1, collection);
        bindText(s.get(), 2, field);
        if (s.step() != SQLITE_DONE) {
            fail(error, QStringLiteral("Creating an index"));
            return rollback();
        }
        if (sqlite3_changes(m_db) == 0) // another desk got there first
            return exec("COMMIT", error) || rollback();
    }
    Statement scan(
        prepare("SELECT id, data FROM documents WHERE collection=?1 ORDER BY id", error));
    if (!scan)
        return rollback();
    bindText(scan.get(), 1, collection);
    int rc;
    while ((rc = scan.step()) == SQLITE_ROW) {
        Data d;
        QString why;
        QByteArray key;
        if (!columnData(scan.get(), 1, &d, &why) || !d.contains(field) ||
            !sortableKey(d.value(field), &key))
            continue;
        Statement s(prepare("INSERT OR REPLACE INTO field_index(collection, field, key, id)"
                            " VALUES(?1, ?2, ?3, ?4)",
                            error));
        if (!s)
            return rollback();
        bindText(s.get(), 1, collection);
        bindText(s.get(), 2, field);
        bindBlob(s.get(), 3, key);
        bindText(s.get(), 4, columnText(scan.get(), 0));
        if (s.step() != SQLITE_DONE) {
            fail(error, QStringLiteral("Creating an index"));
            return rollback();
        }
    }
    if (rc != SQLITE_DONE) {
        fail(error, QStringLiteral("Creating an index"));
        return rollback();
    }
    return exec("COMMIT", error) || rollback();
}

bool SqliteBackend::query(const QuerySpec &query, QList<DocumentSnapshot> *documents,
                          std::int64_t *sequence, Error *error)
{
    QByteArray lo, hi;
    bool empty = false;
    if (!query.filters.isEmpty()) {
        lo = rankKey(0);
        hi = rankKey(255);
        for (const QueryFilter &f : query.filters) {
            QByteArray key;
            if (!sortableKey(f.value, &key)) {
                *error = Error{Error::Code::InvalidArgument,
                               QStringLiteral("A filter bound must be a single value.")};
                return false;
            }
            const int rank = typeRank(f.value);
            QByteArray from = rankKey(rank), to = rankKey(rank + 1);
            if (f.op == QueryFilter::Op::Equal) {
                from = key;
                to = key + QByteArray(1, '\0');
            } else if (f.op == QueryFilter::Op::GreaterOrEqual) {
                from = key;
            } else {
                to = key;
            }
            lo = std::max(lo, from);
            hi = std::min(hi, to);
        }
        empty = !(lo < hi);
        if (!ensureIndex(query.collection, query.filters.first().field, error))
            return false;
    }

    // The sequence is read before the documents, outside a transaction: a write landing in
    // between is then both in the result and past the sequence, and replaying it changes
    // nothing. Never the other way round, which could lose it.
    {
        Statement s(prepare("SELECT COALESCE(MAX(seq), 0) FROM changes", error));
        if (!s)
            return false;
        if (s.step() != SQLITE_ROW)
            return fail(error, QStringLiteral("Reading the change log"));
        *sequence = sqlite3_column_int64(s.get(), 0);
    }
    documents->clear();
    if (empty)
        return true;
    Statement s(prepare(query.filters.isEmpty()
                            ? "SELECT id, data FROM documents WHERE collection=?1 ORDER BY id"
                            : "SELECT d.id, d.data FROM field_index f JOIN documents d"
                              " ON d.collection=f.collection AND d.id=f.id"
                              " WHERE f.collection=?1 AND f.field=?2 AND f.key>=?3 AND f.key<?4"
                              " ORDER BY f.key, f.id",
                        error));
    if (!s)
        return false;
    bindText(s.get(), 1, query.collection);
    if (!query.filters.isEmpty()) {
        bindText(s.get(), 2, query.filters.first().field);
        bindBlob(s.get(), 3, lo);
        bindBlob(s.get(), 4, hi);
    }
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        Data d;
        QString why;
        // A damaged row is left out rather than failing the whole day's list.
        if (columnData(s.get(), 1, &d, &why))
            documents->append(DocumentSnapshot(columnText(s.get(), 0), std::move(d)));
        else
            qWarning("store: skipping damaged document in %s: %s", qPrintable(query.collection),
                     qPrintable(why));
    }
    if (rc != SQLITE_DONE)
        return fail(error, QStringLiteral("Reading %1").arg(query.collection));
    return true;
}

bool SqliteBackend::changesSince(std::int64_t after, int limit, QList<ChangeEntry> *changes,
                                 bool *gap, Error *error)
{
    {
        Statement s(prepare("SELECT value FROM meta WHERE key='log_trimmed_through'", error));
        if (!s)
            return false;
        *gap = s.step() == SQLITE_ROW && sqlite3_column_int64(s.get(), 0) > after;
    }
    Statement s(prepare("SELECT seq, collection, id FROM changes WHERE seq > ?1 ORDER BY seq"
                        " LIMIT ?2",
                        error));
    if (!s)
        return false;
    sqlite3_bind_int64(s.get(), 1, after);
    sqlite3_bind_int(s.get(), 2, limit);
    changes->clear();
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        changes->append(ChangeEntry{sqlite3_column_int64(s.get(), 0), columnText(s.get(), 1),
                                    columnText(s.get(), 2)});
    return rc == SQLITE_DONE || fail(error, QStringLiteral("Reading the change log"));
}

std::int64_t SqliteBackend::dataVersion()
{
    Error error;
    Statement s(prepare("PRAGMA data_version", &error));
    return s && s.step() == SQLITE_ROW ? sqlite3_column_int64(s.get(), 0) : -1;
}

void SqliteBackend::watchExternalWrites(std::function<void()> wake)
{
    m_dataVersion = dataVersion();
    m_poll = std::make_unique<QTimer>();
    m_poll->setInterval(m_pollMs);
    QObject::connect(m_poll.get(), &QTimer::timeout, [this, wake = std::move(wake)] {
        const std::int64_t v = dataVersion();
        if (v != m_dataVersion) {
            m_dataVersion = v;
            wake();
        }
    });
    m_poll->start();
}

void SqliteBackend::stopWatching()
{
    m_poll.reset();
}

bool SqliteBackend::collections(QStringList *names, Error *error)
{
    Statement s(prepare("SELECT DISTINCT collection FROM documents ORDER BY collection", error));
    if (!s)
        return false;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        names->append(columnText(s.get(), 0));
    return rc == SQLITE_DONE || fail(error, QStringLiteral("Listing collections"));
}

bool SqliteBackend::scan(const QString &collection,
                         const std::function<bool(const QString &, const Data &)> &visit,
                         Error *error)
{
    sqlite3_stmt *raw = nullptr;
    // Its own statement: `visit` may call back into this backend.
    if (sqlite3_prepare_v2(m_db, "SELECT id, data FROM documents WHERE collection=?1 ORDER BY id",
                           -1, &raw, nullptr) != SQLITE_OK)
        return fail(error, QStringLiteral("Reading %1").arg(collection));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> s(raw, sqlite3_finalize);
    bindText(raw, 1, collection);
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        Data d;
        QString why;
        const QString id = columnText(raw, 0);
        if (!columnData(raw, 1, &d, &why)) {
            *error = Error{Error::Code::Internal,
                           QStringLiteral("The stored document %1/%2 is damaged: %3.")
                               .arg(collection, id, why)};
            return false;
        }
        if (!visit(id, d))
            return true;
    }
    return rc == SQLITE_DONE || fail(error, QStringLiteral("Reading %1").arg(collection));
}

} // namespace cloud
