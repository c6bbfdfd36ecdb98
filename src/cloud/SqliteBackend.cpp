/*
 * Keeps a desk's documents in one SQLite file in WAL mode. Each document is a row of docs holding
 * its encoded fields; doc_fields names the indexed fields per collection, doc_index maps each
 * indexed field's sortable key to the document's row, and changes is the sequence log that readers
 * follow. open() inspects the file before writing, then creates or migrates the schema inside one
 * BEGIN IMMEDIATE transaction, while openForReading() opens a current-format store through a URI
 * that leaves its folder unchanged. Writes run beginWrite(), applyOne() for each mutation, then
 * commitWrite(). Before reads and writes, followPath() compares the files at the path with those
 * opened, lets a moved, replaced or damaged connection go, and opens the path again once it has
 * settled.
 */
#include "SqliteBackend.h"
#include "DocumentDecoder.h"
#include "SqliteStatement.h"
#include "SqliteStoreCopy.h"
#include "StoreFileInspection.h"
#include "ValueCodec.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <QUrl>

#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace cloud {

namespace {

// Maps an SQLite result to the error code callers see. Extended codes are folded to their primary
// code by the low byte, so SQLITE_IOERR_SHORT_READ counts as SQLITE_IOERR and gives Unavailable; a
// full disk gives ResourceExhausted, and any code not listed gives Internal.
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

// Decodes column i of the current row as a stored document. A damaged blob is reported through the
// result and *why; each caller chooses whether that fails the call or leaves the row out.
bool columnData(sqlite3_stmt *s, int i, Data *data, QString *why)
{
    return decodeData(static_cast<const char *>(sqlite3_column_blob(s, i)),
                      sqlite3_column_bytes(s, i), data, why);
}

// The paths of the stores open in this process, one entry per open backend.
struct OpenStores
{
    // Taken around every read and change of paths, which open(), openForReading(), the destructor
    // and isOpenStoreFile() all touch.
    QMutex mutex;
    // One entry per registered backend, as its path was given. The same path may be listed twice,
    // and the destructor removes only one entry.
    QStringList paths;
};
OpenStores &openStores()
{
    // A function-local static made on first use, so it exists before any backend registers itself.
    static OpenStores stores;
    return stores;
}

} // namespace

// Compares device and inode numbers rather than names, so a link or another spelling of an open
// store's path is still recognised. A path that cannot be stat'ed is never reported as an open
// store file.
bool isOpenStoreFile(const QString &path)
{
    struct stat wanted;
    if (::stat(QFile::encodeName(path).constData(), &wanted) != 0)
        return false;
    OpenStores &stores = openStores();
    const QMutexLocker lock(&stores.mutex);
    for (const QString &store : std::as_const(stores.paths)) {
        // Each store is checked together with its SQLite companion files: for /x/desk.db that is
        // /x/desk.db, /x/desk.db-wal, /x/desk.db-shm and /x/desk.db-journal. A companion that does
        // not exist is skipped because its stat() fails.
        for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
            struct stat file;
            if (::stat(QFile::encodeName(store + QLatin1String(suffix)).constData(), &file) == 0 &&
                file.st_dev == wanted.st_dev && file.st_ino == wanted.st_ino)
                return true;
        }
    }
    return false;
}

// Words that finish a sentence about a result code. The code is masked to its primary part, so
// extended codes share their family's wording; only unlisted codes fall back to SQLite's own text
// for the full code.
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

// Only stores the path: open() or openForReading() make the connection afterwards.
SqliteBackend::SqliteBackend(QString path) : m_path(std::move(path)) {}

// Undoes what open() did, in reverse order: the registry entry first, then every cached statement,
// then the connection. A backend left by a failed open never registered, so it removes nothing.
// m_db is null once letConnectionGo() has run.
SqliteBackend::~SqliteBackend()
{
    if (m_registered) {
        OpenStores &stores = openStores();
        const QMutexLocker lock(&stores.mutex);
        stores.paths.removeOne(m_path);
    }
    for (sqlite3_stmt *s : std::as_const(m_statements))
        sqlite3_finalize(s);
    // The statements were all finalized just above. Because connect() set
    // SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, closing leaves the WAL and the shared-memory file in
    // place.
    if (m_db)
        sqlite3_close_v2(m_db);
}

bool SqliteBackend::copyStore(const QString &path, const QString &file, int busyTimeoutMs,
                              QString *error, bool *writing)
{
    // Passes every argument through to SqliteStoreCopy::copy() unchanged.
    return SqliteStoreCopy::copy(path, file, busyTimeoutMs, error, writing);
}

// Opens, creates or upgrades the store at `path`. On failure it returns null and sets *error when
// given. It sets *busy only when the failure was a lock held elsewhere, so a caller can tell a
// busy store from a broken one.
std::unique_ptr<SqliteBackend> SqliteBackend::open(const QString &path, QString *error,
                                                   const SqliteOpenOptions &options, bool *busy)
{
    const QString shown = QFileInfo(path).absoluteFilePath();
    // A negative openWaitMs means no separate limit: with openWaitMs -1 and busyTimeoutMs 5000,
    // the open waits up to 5000 ms on locks.
    const int openWaitMs = options.openWaitMs < 0 ? options.busyTimeoutMs : options.openWaitMs;
    if (busy)
        *busy = false;
    // Every SQLite failure past the checks below goes through here. busy is set for SQLITE_BUSY
    // and SQLITE_LOCKED, extended forms included because only the low byte is compared, so a
    // caller may try again later instead of reporting a broken store.
    auto failed = [&](int rc) {
        if (busy)
            *busy = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
        if (error)
            *error = QStringLiteral("The store %1 cannot be opened: %2.")
                         .arg(shown, describeSqliteError(rc));
        return nullptr;
    };
    // The C calls below (stat, sqlite3_open_v2) would stop reading the path at an embedded NUL and
    // so open another file than the one named. Such a path is refused before anything is touched.
    if (path.contains(QChar(0))) {
        if (error)
            *error = QStringLiteral("The store path holds a NUL character.");
        return nullptr;
    }
    // Read only, the store's folder is left as it was: no file in it changed, none made.
    QByteArray untouched;
    // Only an existing file is read in place. A missing one goes on to the inspection, which finds
    // it new, and the read-only branch below then refuses it.
    if (options.readOnly && QFileInfo::exists(path)) {
        QString why;
        untouched = StoreFileInspection::untouchedUri(path, &why);
        if (untouched.isEmpty()) {
            if (error)
                *error = QStringLiteral("The store %1 cannot be read without changing its files: "
                                        "%2.")
                             .arg(shown, why);
            return nullptr;
        }
    }
    // Checks the file before writing anything to it, so a foreign or damaged file stays as it is.
    const StoreFileInspection found = StoreFileInspection::inspect(path, openWaitMs);
    // found.rc is the SQLite result of the inspection itself. A lock held elsewhere shows up here
    // and reaches the caller as busy through failed().
    if (found.rc != SQLITE_OK)
        return failed(found.rc);
    // refusal() returns a complete sentence for a file found unfit to open as a store. It is
    // passed on as it is, not wrapped in the "cannot be opened" wording.
    if (const QString why = found.refusal(shown); !why.isEmpty()) {
        if (error)
            *error = why;
        return nullptr;
    }
    // Without create, a path with no store stays untouched: nothing is made, not even an empty
    // file.
    if (!options.create && found.kind == StoreFileInspection::Kind::New) {
        if (error)
            *error = QStringLiteral("There is no store at %1; nothing was created.").arg(shown);
        return nullptr;
    }

    if (options.readOnly) {
        if (found.kind != StoreFileInspection::Kind::Store) {
            if (error)
                *error = QStringLiteral("There is no store at %1 to read; nothing was created.")
                             .arg(shown);
            return nullptr;
        }
        return openForReading(path, untouched, options.busyTimeoutMs, openWaitMs, error, busy);
    }
    std::unique_ptr<SqliteBackend> b(new SqliteBackend(path));
    // SQLITE_OPEN_CREATE is passed only when asked for, so a store that vanished between the
    // inspection and here is not made again, empty. During the open, lock waits are bounded by
    // openWaitMs; they switch to busyTimeoutMs only after the commit below.
    int rc =
        b->connect(path.toUtf8(), SQLITE_OPEN_READWRITE | (options.create ? SQLITE_OPEN_CREATE : 0),
                   openWaitMs);
    if (rc != SQLITE_OK)
        return failed(rc);
    // A file that SQLite could open only for reading, such as one on a read-only mount or without
    // write permission, is refused here instead of failing on its first write.
    if (sqlite3_db_readonly(b->m_db, "main") == 1)
        return failed(SQLITE_READONLY);

    rc = sqlite3_exec(b->m_db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return failed(rc);
    // The order matters. page_size comes before journal_mode=WAL, because a WAL database keeps the
    // page size it already has. BEGIN IMMEDIATE takes the write lock before meta is made, so the
    // format check, the migration and the schema are done by one desk at a time, and either all of
    // them land or none does.
    static const char *pragmas[] = {
        // Larger pages suit documents of a kilobyte or so (only takes effect on a new file).
        "PRAGMA page_size=16384",
        "PRAGMA journal_mode=WAL",
        // A write reported saved survives a power failure: the WAL is synced at each commit.
        "PRAGMA synchronous=FULL",
        // Reads of a day's rows come from memory, not one system call per page.
        "PRAGMA mmap_size=268435456",
        "PRAGMA cache_size=-16000",
        "BEGIN IMMEDIATE",
        "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL)",
    };
    // Ends the open transaction before reporting, so a half-made schema or migration is never left
    // in the file.
    auto rollback = [&](int rc) {
        sqlite3_exec(b->m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return failed(rc);
    };
    for (const char *sql : pragmas) {
        rc = sqlite3_exec(b->m_db, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return rollback(rc);
    }
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(b->m_db, "SELECT value FROM meta WHERE key='format'", -1, &s, nullptr);
    // No format yet: a new store.
    if (!s)
        return rollback(sqlite3_extended_errcode(b->m_db));
    // A meta table with no format row belongs to a store being made now. It counts as the current
    // format, and the schema list below writes format 2 into it.
    const int format = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : kStoreFormat;
    sqlite3_finalize(s);
    if (format == 1)
        rc = b->migrateFromFormat1();
    if (format != kStoreFormat && format != 1) {
        sqlite3_exec(b->m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (error)
            *error = QStringLiteral("The store %1 was made by another version of VelmoraDesk.")
                         .arg(QFileInfo(path).absoluteFilePath());
        return nullptr;
    }
    if (rc != SQLITE_OK)
        return rollback(rc);
    // Every statement here is IF NOT EXISTS or OR IGNORE. On a store that is already complete this
    // list changes nothing; on a new or migrated one it adds only what is missing.
    // log_trimmed_through starts at 0, meaning nothing has been trimmed yet.
    static const char *schema[] = {
        // docs.doc is what the field index points at: an update keeps it, so only the index
        // entries of changed fields are touched.
        "CREATE TABLE IF NOT EXISTS docs(doc INTEGER PRIMARY KEY, collection TEXT NOT NULL,"
        " id TEXT NOT NULL, data BLOB NOT NULL)",
        "CREATE UNIQUE INDEX IF NOT EXISTS docs_by_id ON docs(collection, id)",
        "CREATE TABLE IF NOT EXISTS doc_fields(field_id INTEGER PRIMARY KEY,"
        " collection TEXT NOT NULL, field TEXT NOT NULL, UNIQUE(collection, field))",
        "CREATE TABLE IF NOT EXISTS doc_index(field_id INTEGER NOT NULL, key BLOB NOT NULL,"
        " id TEXT NOT NULL, doc INTEGER NOT NULL, PRIMARY KEY(field_id, key, id)) WITHOUT ROWID",
        "CREATE TABLE IF NOT EXISTS changes(seq INTEGER PRIMARY KEY AUTOINCREMENT,"
        " collection TEXT NOT NULL, id TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS objects(path TEXT PRIMARY KEY, content_type TEXT NOT NULL,"
        " size INTEGER NOT NULL, token TEXT NOT NULL, updated INTEGER NOT NULL)",
        "INSERT OR IGNORE INTO meta(key, value) VALUES('format', 2)",
        "INSERT OR IGNORE INTO meta(key, value) VALUES('log_trimmed_through', 0)",
    };
    for (const char *sql : schema) {
        rc = sqlite3_exec(b->m_db, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return rollback(rc);
    }
    // The log's token column, added to a store made without it (its format stays the same:
    // older builds write their entries without a token).
    {
        sqlite3_stmt *column = nullptr;
        rc = sqlite3_prepare_v2(b->m_db,
                                "SELECT count(*) FROM pragma_table_info('changes')"
                                " WHERE name='token'",
                                -1, &column, nullptr);
        // count(*) always yields one row, so missing is true only when both the prepare and the
        // step worked and no column named token exists.
        const bool missing = rc == SQLITE_OK && sqlite3_step(column) == SQLITE_ROW &&
                             sqlite3_column_int(column, 0) == 0;
        sqlite3_finalize(column);
        if (rc != SQLITE_OK)
            return rollback(rc);
        if (missing && (rc = sqlite3_exec(b->m_db, "ALTER TABLE changes ADD COLUMN token INTEGER",
                                          nullptr, nullptr, nullptr)) != SQLITE_OK)
            return rollback(rc);
    }
    // Tells later opens, and other programs, whose file this is. Set only when missing, so that
    // opening a store that needs nothing writes nothing.
    if (!found.marked) {
        rc = sqlite3_exec(b->m_db, "PRAGMA application_id=1449946436", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return rollback(rc);
    }
    // The rollback ends whatever a failed COMMIT left open.
    rc = sqlite3_exec(b->m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return rollback(rc);
    // From here on, statements wait on locks for busyTimeoutMs instead of openWaitMs. The busy
    // handler reads this field on each call.
    b->m_busyWaitMs = options.busyTimeoutMs;
    // Records the device and inode of the file and its WAL as opened. followPath() compares
    // against these later to notice a file that was moved or replaced.
    b->m_files = StoreFiles::at(path);
    {
        OpenStores &stores = openStores();
        const QMutexLocker lock(&stores.mutex);
        // The store is registered only once the open has fully worked, so a failed open leaves no
        // entry. m_registered tells the destructor to remove this one.
        stores.paths.append(b->m_path);
        b->m_registered = true;
    }
    return b;
}

std::unique_ptr<SqliteBackend> SqliteBackend::openForReading(const QString &path,
                                                             const QByteArray &uri,
                                                             int busyTimeoutMs, int openWaitMs,
                                                             QString *error, bool *busy)
{
    const QString shown = QFileInfo(path).absoluteFilePath();
    auto failed = [&](int rc) {
        if (busy)
            *busy = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
        if (error)
            *error = QStringLiteral("The store %1 cannot be opened for reading: %2.")
                         .arg(shown, describeSqliteError(rc));
        return nullptr;
    };
    std::unique_ptr<SqliteBackend> b(new SqliteBackend(path));
    b->m_readOnly = true;
    int rc = b->connect(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, openWaitMs);
    if (rc != SQLITE_OK)
        return failed(rc);
    // Only per-connection memory settings are applied; they change nothing in the file.
    for (const char *sql : {"PRAGMA mmap_size=268435456", "PRAGMA cache_size=-16000"}) {
        rc = sqlite3_exec(b->m_db, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return failed(rc);
    }
    sqlite3_stmt *s = nullptr;
    // A store without a meta table fails to prepare here and is reported through failed(). A meta
    // table with no format row reads as format 0 and so counts as another version.
    rc = sqlite3_prepare_v2(b->m_db, "SELECT value FROM meta WHERE key='format'", -1, &s, nullptr);
    if (rc != SQLITE_OK)
        return failed(rc);
    rc = sqlite3_step(s);
    const int format = rc == SQLITE_ROW ? sqlite3_column_int(s, 0) : 0;
    sqlite3_finalize(s);
    // Both a row and no row are accepted; any other step result is a read error.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return failed(rc);
    // An older format is brought up to date by the desk, which writes: not here.
    if (format != kStoreFormat) {
        if (error)
            *error = format == 1 ? QStringLiteral("The store %1 was made by an earlier version of "
                                                  "VelmoraDesk: open it once with the desk before "
                                                  "reading it.")
                                       .arg(shown)
                                 : QStringLiteral("The store %1 was made by another version of "
                                                  "VelmoraDesk.")
                                       .arg(shown);
        return nullptr;
    }
    b->m_busyWaitMs = busyTimeoutMs;
    b->m_files = StoreFiles::at(path);
    {
        OpenStores &stores = openStores();
        const QMutexLocker lock(&stores.mutex);
        stores.paths.append(b->m_path);
        b->m_registered = true;
    }
    return b;
}

// Every write entry point of a read-only backend ends here. It sets an Unavailable error naming
// the store and always returns false.
bool SqliteBackend::refuseWrite(Error *error) const
{
    if (error)
        *error = Error{Error::Code::Unavailable,
                       QStringLiteral("The store %1 is open for reading only; nothing was written.")
                           .arg(QFileInfo(m_path).absoluteFilePath())};
    return false;
}

// Opens the connection and sets it up for this backend. Extended result codes are turned on so
// that fail() can tell SQLITE_IOERR_READ from other I/O errors. The busy handler carries `this`,
// so the backend must outlive the connection. When sqlite3_open_v2 fails, m_db may still hold a
// handle, which the destructor closes.
int SqliteBackend::connect(const QByteArray &name, int flags, int busyWaitMs)
{
    const int rc = sqlite3_open_v2(name.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    // The last connection to close would otherwise checkpoint and delete the WAL and the
    // shared-memory file. Should another connection still be using them (one whose process lost
    // its locks, which POSIX drops when any descriptor of the file closes), it would go on
    // writing into a deleted WAL, and every write it reports saved would be lost. Without that
    // step nothing is deleted; the WAL is still checkpointed, under the usual locks, once it
    // passes its size limit, and the next opener reads it back, so nothing is kept from anyone.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_extended_result_codes(m_db, 1);
    m_busyWaitMs = busyWaitMs;
    sqlite3_busy_handler(m_db, &SqliteBackend::waitWhileBusy, this);
    return SQLITE_OK;
}

// SQLite calls this each time a statement meets a lock, with count 0 on the first call of a wait.
// The limit is timed from that first call, so it bounds the whole wait rather than each sleep.
// Sleeps grow 1, 2, 4, 8 ms, then stay at 20 ms, each cut to the time left. With m_busyWaitMs 30
// it sleeps about 1+2+4+8+15 ms, then returns 0, and the statement fails with SQLITE_BUSY.
int SqliteBackend::waitWhileBusy(void *backend, int count)
{
    auto *b = static_cast<SqliteBackend *>(backend);
    if (count == 0)
        b->m_busySince.start();
    const qint64 left = b->m_busyWaitMs - b->m_busySince.elapsed();
    if (b->m_abandonWaits || left <= 0)
        return 0;
    // Short sleeps, so that a lock let go is taken soon and an abandoned wait ends soon.
    sqlite3_sleep(int(std::min<qint64>(left, count < 4 ? 1 << count : 20)));
    return 1;
}

void SqliteBackend::abandonWaits()
{
    // The busy handler reads this flag on its next call, so a wait in progress ends within one
    // sleep of at most 20 ms and fails as busy.
    m_abandonWaits = true;
}

// Rebuilds a format 1 store into the current tables. It runs inside open()'s BEGIN IMMEDIATE
// transaction and returns the first failing step's code, so open() rolls back every step, the
// renames included, and the old tables stay as they were.
int SqliteBackend::migrateFromFormat1()
{
    // The old tables are renamed away first, so a desk still running the old version fails on
    // them rather than writing rows the new index does not know.
    static const char *steps[] = {
        "ALTER TABLE documents RENAME TO documents_format1",
        "ALTER TABLE indexed_fields RENAME TO indexed_fields_format1",
        "ALTER TABLE field_index RENAME TO field_index_format1",
        "CREATE TABLE docs(doc INTEGER PRIMARY KEY, collection TEXT NOT NULL,"
        " id TEXT NOT NULL, data BLOB NOT NULL)",
        "INSERT INTO docs(collection, id, data) SELECT collection, id, data"
        " FROM documents_format1 ORDER BY collection, id",
        "CREATE UNIQUE INDEX docs_by_id ON docs(collection, id)",
        "CREATE TABLE doc_fields(field_id INTEGER PRIMARY KEY, collection TEXT NOT NULL,"
        " field TEXT NOT NULL, UNIQUE(collection, field))",
        "INSERT INTO doc_fields(collection, field) SELECT collection, field"
        " FROM indexed_fields_format1 ORDER BY collection, field",
        "CREATE TABLE doc_index(field_id INTEGER NOT NULL, key BLOB NOT NULL, id TEXT NOT NULL,"
        " doc INTEGER NOT NULL, PRIMARY KEY(field_id, key, id)) WITHOUT ROWID",
        "INSERT INTO doc_index(field_id, key, id, doc) SELECT x.field_id, f.key, f.id, d.doc"
        " FROM field_index_format1 f"
        " JOIN doc_fields x ON x.collection=f.collection AND x.field=f.field"
        " JOIN docs d ON d.collection=f.collection AND d.id=f.id"
        " ORDER BY x.field_id, f.key, f.id",
        "DROP TABLE field_index_format1",
        "DROP TABLE indexed_fields_format1",
        "DROP TABLE documents_format1",
        "UPDATE meta SET value=2 WHERE key='format'",
    };
    // The copy into docs is ordered by (collection, id), so new document row numbers follow id
    // order within each collection. Old index rows are joined to the new field and document
    // numbers, and the inner joins drop any old index row without a matching field or document.
    for (const char *sql : steps) {
        const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

// Turns the connection's last error into an Error and always returns false, so callers can write
// `return fail(...)`. With no connection, after letConnectionGo(), the message gives the reason
// the connection was let go instead of SQLite's words.
bool SqliteBackend::fail(Error *error, const QString &what)
{
    if (!m_db) {
        if (error)
            *error = Error{Error::Code::Unavailable,
                           QStringLiteral("%1 failed: %2").arg(what, m_lostWhy)};
        return false;
    }
    const int rc = sqlite3_extended_errcode(m_db);
    // A file copied over the open one (the same inode, other pages) reads as damaged, or is
    // read short: the connection is let go at the next call, and the file opened again. A write
    // the disk refused (full, over a size limit) is no such sign: the connection stays, so that
    // what the caller takes back after it is written at once.
    if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB || rc == SQLITE_IOERR_READ ||
        rc == SQLITE_IOERR_SHORT_READ)
        m_damaged = true;
    // `what` is the subject of the sentence. For example, fail(error, "Reading the index list")
    // with a full disk reads "Reading the index list failed: the disk is full." with code
    // ResourceExhausted.
    if (error)
        *error =
            Error{codeFor(rc), QStringLiteral("%1 failed: %2.").arg(what, describeSqliteError(rc))};
    return false;
}

// Statements are prepared once per connection and kept in m_statements until letConnectionGo() or
// the destructor finalizes them; SQLITE_PREPARE_PERSISTENT marks them as long-lived. The same
// cached statement is handed to every caller of the same SQL, which is why scan() takes one of its
// own through collectionRows().
sqlite3_stmt *SqliteBackend::prepare(const char *sql, Error *error)
{
    auto it = m_statements.constFind(sql);
    if (it != m_statements.constEnd())
        return it.value();
    // This is checked after the cache lookup because with no connection the cache is empty anyway:
    // letConnectionGo() cleared it.
    if (!m_db) {
        fail(error, QStringLiteral("Reading the store"));
        return nullptr;
    }
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
        fail(error, QStringLiteral("Preparing a statement"));
        return nullptr;
    }
    m_statements.insert(sql, s);
    return s;
}

// Steps a statement once and reports only errors; a returned row counts as success. The error's
// subject is the first word of the SQL, so a failed "BEGIN IMMEDIATE" reads "BEGIN failed: ...".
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

// Appends the collection's indexed fields to *fields as (field_id, name) pairs. The list is not
// cleared first.
bool SqliteBackend::indexedFields(const QString &collection, IndexedFields *fields, Error *error)
{
    Statement s(prepare("SELECT field_id, field FROM doc_fields WHERE collection=?1", error));
    if (!s)
        return false;
    bindText(s.get(), 1, collection);
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        fields->append({sqlite3_column_int64(s.get(), 0), columnText(s.get(), 1)});
    return rc == SQLITE_DONE || fail(error, QStringLiteral("Reading the index list"));
}

// Applies one mutation inside the caller's open write transaction: it writes the document row,
// brings the field index in line with the change, and logs the change. A false return can leave
// partial writes behind for the caller to roll back. A non-empty `encoded` is used as a set's blob
// only when the mutation carries no encoding of its own.
bool SqliteBackend::applyOne(const Mutation &m, QHash<QString, IndexedFields> &indexCache,
                             Error *error, const QByteArray &encoded)
{
    const QByteArray collection = m.collection.toUtf8(), id = m.id.toUtf8();
    // Builds the document a set or update leaves. Starting from empty with no array union, it
    // takes m.data as it is; otherwise applyFields() merges m.data into what *next already holds.
    auto resolve = [&m](Data *next) {
        // Without array unions a set is the given fields as they are (shared, not copied).
        if (next->isEmpty() && std::none_of(m.data.begin(), m.data.end(), [](const Value &v) {
                return FieldValue::isArrayUnion(v, nullptr);
            })) {
            *next = m.data;
            return;
        }
        applyFields(m.data, next);
    };

    std::optional<Data> old, next;
    bool oldDamaged = false;
    std::int64_t doc = 0;
    QByteArray blob;
    bool inserted = false;
    if (m.kind == Mutation::Kind::Set) {
        // A set replaces the whole document, and most sets (every import line) make a new one:
        // try that first, without a read.
        next = Data();
        // When m.encoded is given, next stays empty here. Its indexed fields are decoded from
        // m.encoded further down, and the blob written is m.encoded itself.
        if (m.encoded.isEmpty())
            resolve(&*next);
        // The blob is chosen in this order: the mutation's own encoding, then the caller's
        // `encoded`, then a fresh encoding of next.
        blob = !m.encoded.isEmpty() ? m.encoded : encoded.isEmpty() ? encodeData(*next) : encoded;
        Statement s(prepare("INSERT INTO docs(collection, id, data) VALUES(?1, ?2, ?3)"
                            " ON CONFLICT(collection, id) DO NOTHING",
                            error));
        if (!s)
            return false;
        bindUtf8(s.get(), 1, collection);
        bindUtf8(s.get(), 2, id);
        bindBlob(s.get(), 3, blob);
        if (s.step() != SQLITE_DONE)
            return fail(error, QStringLiteral("Writing %1/%2").arg(m.collection, m.id));
        // sqlite3_changes() is 0 when ON CONFLICT DO NOTHING skipped the row because the id
        // already exists. In that case doc comes from the read below; the last insert row id is
        // used only when a row was inserted.
        inserted = sqlite3_changes(m_db) > 0;
        doc = sqlite3_last_insert_rowid(m_db);
    }
    // An update or delete, or a set whose insert met an existing row, reads the stored row. A row
    // that fails to decode is marked damaged instead of failing, so a set or delete can still
    // replace or remove it.
    if (!inserted) {
        Statement s(prepare("SELECT doc, data FROM docs WHERE collection=?1 AND id=?2", error));
        if (!s)
            return false;
        bindUtf8(s.get(), 1, collection);
        bindUtf8(s.get(), 2, id);
        const int rc = s.step();
        if (rc == SQLITE_ROW) {
            doc = sqlite3_column_int64(s.get(), 0);
            Data d;
            QString why;
            if (columnData(s.get(), 1, &d, &why))
                old = std::move(d);
            else
                oldDamaged = true;
        } else if (rc != SQLITE_DONE) {
            return fail(error, QStringLiteral("Reading %1/%2").arg(m.collection, m.id));
        }
    }
    const bool existed = old || oldDamaged;
    // The set precondition is checked after the insert. When it fails, undoing the inserted row is
    // left to the caller's rollback.
    if (m.kind == Mutation::Kind::Set && (!meetsSetPrecondition(m, old, oldDamaged, error) ||
                                          (m.precondition.room && !roomFor(m, indexCache, error))))
        return false;

    if (!inserted) {
        switch (m.kind) {
        // Deleting a document that is not there changes nothing and logs nothing.
        case Mutation::Kind::Delete:
            if (!existed)
                return true;
            next.reset();
            break;
        case Mutation::Kind::Update:
            if (!existed) {
                *error =
                    Error{Error::Code::NotFound,
                          QStringLiteral("No document to update: %1/%2.").arg(m.collection, m.id)};
                return false;
            }
            if (oldDamaged) {
                *error = Error{Error::Code::Internal,
                               QStringLiteral("The stored document %1/%2 is damaged; set it whole.")
                                   .arg(m.collection, m.id)};
                return false;
            }
            if (!meetsPrecondition(m, *old, error))
                return false;
            if (m.precondition.room && !roomFor(m, indexCache, error))
                return false;
            // An update starts from the stored fields and merges m.data into them. Its blob is
            // always freshly encoded here, never taken from m.encoded or `encoded`.
            next = *old;
            resolve(&*next);
            blob = encodeData(*next);
            break;
        case Mutation::Kind::Set:
            break;
        }
        // A set of an existing row arrives here with next and blob from above. docs.doc is kept,
        // so index rows pointing at it stay valid.
        if (next) {
            Statement s(prepare("UPDATE docs SET data=?2 WHERE doc=?1", error));
            if (!s)
                return false;
            sqlite3_bind_int64(s.get(), 1, doc);
            bindBlob(s.get(), 2, blob);
            if (s.step() != SQLITE_DONE)
                return fail(error, QStringLiteral("Writing %1/%2").arg(m.collection, m.id));
        } else {
            Statement s(prepare("DELETE FROM docs WHERE doc=?1", error));
            if (!s)
                return false;
            sqlite3_bind_int64(s.get(), 1, doc);
            if (s.step() != SQLITE_DONE)
                return fail(error, QStringLiteral("Deleting %1/%2").arg(m.collection, m.id));
        }
    }

    // The collection's indexed fields are read once per commit, through indexCache.
    const IndexedFields *cached = cachedIndexedFields(m.collection, indexCache, error);
    if (!cached)
        return false;
    if (!m.encoded.isEmpty()) {
        // Only the indexed fields are needed; the rest is checked, not made.
        QList<QByteArray> names;
        for (const auto &indexed : *cached)
            names.append(indexed.second.toUtf8());
        QString why;
        if (!decodeFields(m.encoded, names, &*next, &why)) {
            *error = Error{Error::Code::DataLoss,
                           QStringLiteral("The document %1/%2 to write is damaged: %3.")
                               .arg(m.collection, m.id, why)};
            return false;
        }
    }
    // For each indexed field, the index changes only when that field's key changed. A value
    // without a sortable key counts as absent. Example: a field going from 3 to 5 deletes the
    // entry for key(3) and inserts one for key(5), while an unchanged field keeps its entry
    // untouched.
    for (const auto &[fieldId, field] : *cached) {
        QByteArray oldKey, newKey;
        const bool hadKey = old && old->contains(field) && sortableKey(old->value(field), &oldKey);
        const bool hasKey =
            next && next->contains(field) && sortableKey(next->value(field), &newKey);
        if (hadKey == hasKey && oldKey == newKey && !oldDamaged)
            continue;
        // A damaged old document's keys cannot be known. So every entry of this field for the
        // document row is deleted by its doc number, and the new key, if any, is inserted after.
        if (oldDamaged) {
            Statement s(prepare("DELETE FROM doc_index WHERE field_id=?1 AND doc=?2", error));
            if (!s)
                return false;
            sqlite3_bind_int64(s.get(), 1, fieldId);
            sqlite3_bind_int64(s.get(), 2, doc);
            if (s.step() != SQLITE_DONE)
                return fail(error, QStringLiteral("Updating the index"));
        } else if (hadKey) {
            Statement s(
                prepare("DELETE FROM doc_index WHERE field_id=?1 AND key=?2 AND id=?3", error));
            if (!s)
                return false;
            sqlite3_bind_int64(s.get(), 1, fieldId);
            bindBlob(s.get(), 2, oldKey);
            bindUtf8(s.get(), 3, id);
            if (s.step() != SQLITE_DONE)
                return fail(error, QStringLiteral("Updating the index"));
        }
        if (hasKey) {
            // INSERT OR REPLACE means an entry already present for the same field, key and id is
            // overwritten instead of failing the write.
            Statement s(prepare("INSERT OR REPLACE INTO doc_index(field_id, key, id, doc)"
                                " VALUES(?1, ?2, ?3, ?4)",
                                error));
            if (!s)
                return false;
            sqlite3_bind_int64(s.get(), 1, fieldId);
            bindBlob(s.get(), 2, newKey);
            bindUtf8(s.get(), 3, id);
            sqlite3_bind_int64(s.get(), 4, doc);
            if (s.step() != SQLITE_DONE)
                return fail(error, QStringLiteral("Updating the index"));
        }
    }

    // With a streamed log, the change goes to logStreamed() instead of the changes table.
    // m_lastSequence is not advanced, so commit() does not trim.
    if (m_streamLog) {
        logStreamed(collection, id);
        return true;
    }
    // Every entry of one commit carries that commit's m_writeToken, which changesSince() uses to
    // tell this log from a restored copy's. m_lastSequence ends as the sequence of the commit's
    // last entry.
    Statement log(prepare("INSERT INTO changes(collection, id, token) VALUES(?1, ?2, ?3)", error));
    if (!log)
        return false;
    bindUtf8(log.get(), 1, collection);
    bindUtf8(log.get(), 2, id);
    sqlite3_bind_int64(log.get(), 3, m_writeToken);
    if (log.step() != SQLITE_DONE)
        return fail(error, QStringLiteral("Writing the change log"));
    m_lastSequence = sqlite3_last_insert_rowid(m_db);
    return true;
}

// Looks up the collection's indexed fields in `cache`, reading them from doc_fields on first use.
// Returns null with *error set when that read fails; otherwise the pointer refers into the hash.
const SqliteBackend::IndexedFields *
SqliteBackend::cachedIndexedFields(const QString &collection, QHash<QString, IndexedFields> &cache,
                                   Error *error)
{
    auto cached = cache.find(collection);
    if (cached == cache.end()) {
        IndexedFields fields;
        if (!indexedFields(collection, &fields, error))
            return nullptr;
        cached = cache.insert(collection, fields);
    }
    return &cached.value();
}

// Counts the other documents of the collection that fall inside the mutation's room, then lets
// roomLeft() decide whether one more fits.
bool SqliteBackend::roomFor(const Mutation &m, QHash<QString, IndexedFields> &indexCache,
                            Error *error)
{
    // The write's transaction is exclusive: no other desk writes between this count and the
    // write.
    const Precondition::Room &room = *m.precondition.room;
    RoomKeys keys;
    if (!roomKeys(room, &keys, error))
        return false;
    const IndexedFields *cached = cachedIndexedFields(m.collection, indexCache, error);
    if (!cached)
        return false;
    // field stays 0 when this collection has no index for the range field, which selects the full
    // scan below.
    std::int64_t field = 0;
    for (const auto &[fieldId, name] : *cached)
        if (name == room.rangeField)
            field = fieldId;
    // Through the range field's index when it has one; without, the whole collection is read.
    Statement s(prepare(field ? "SELECT f.id, d.data FROM doc_index f CROSS JOIN docs d"
                                " ON d.doc=f.doc WHERE f.field_id=?1 AND f.key>=?2 AND f.key<?3"
                              : "SELECT id, data FROM docs WHERE collection=?1",
                        error));
    if (!s)
        return false;
    if (field) {
        sqlite3_bind_int64(s.get(), 1, field);
        bindBlob(s.get(), 2, keys.lo);
        bindBlob(s.get(), 3, keys.hi);
    } else {
        bindText(s.get(), 1, m.collection);
    }
    int taken = 0, rc;
    // The document being written is left out of the count, so replacing it in place never counts
    // against itself.
    while ((rc = s.step()) == SQLITE_ROW) {
        Data d;
        QString why;
        // A damaged document is left out, as a query leaves it out.
        if (columnText(s.get(), 0) != m.id && columnData(s.get(), 1, &d, &why) &&
            inRoom(room, keys, d))
            ++taken;
    }
    if (rc != SQLITE_DONE)
        return fail(error, QStringLiteral("Reading %1").arg(m.collection));
    return roomLeft(m, taken, error);
}

// Keeps the newest kLogKeep entries and records the newest removed sequence in meta, so
// changesSince() can tell a reader that has fallen behind it that entries are gone. A log of
// kLogKeep entries or fewer is left alone.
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

// Applies a batch of mutations atomically. It opens one write transaction, takes a fresh log
// token, applies every mutation in order, sometimes trims the log, then commits. On any failure
// the open transaction is rolled back, so nothing of the batch is written.
bool SqliteBackend::commit(const QList<Mutation> &mutations, Error *error)
{
    if (m_readOnly) {
        refuseWrite(error);
        return 0;
    }
    if (!beginWrite(error))
        return false;
    QHash<QString, IndexedFields> indexCache;
    bool ok = true;
    // Reset so that a batch which logs nothing, such as only deletes of missing documents or a
    // streamed log, skips the trim.
    m_lastSequence = 0;
    m_writeToken = newLogToken();
    for (const Mutation &m : mutations) {
        if (!(ok = applyOne(m, indexCache, error)))
            break;
    }
    if (ok && m_lastSequence > 0) {
        // Trim now and then, not on every write.
        const std::int64_t last = m_lastSequence;
        // Trims only when this batch's entries crossed a multiple of 4096. With 10 mutations
        // ending at sequence 8200, 8200/4096 is 2 and 8190/4096 is 1, so it trims; ending at 8100
        // both give 1 and it does not.
        if (last / 4096 != (last - mutations.size()) / 4096)
            ok = trimLog(last, error);
    }
    if (ok && !commitWrite(error))
        ok = false;
    // sqlite3_get_autocommit() is nonzero when no transaction is open, as after a successful
    // COMMIT. Only a transaction still open, such as one that commitWrite() declined, is rolled
    // back.
    if (!ok && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return ok;
}

// Reads one document. An absent document gives an empty optional and true; a damaged one fails
// with DataLoss instead of being skipped.
bool SqliteBackend::get(const QString &collection, const QString &id, std::optional<Data> *document,
                        Error *error)
{
    Statement s(prepare("SELECT data FROM docs WHERE collection=?1 AND id=?2", error));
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
            Error::Code::DataLoss,
            QStringLiteral("The stored document %1/%2 is damaged: %3.").arg(collection, id, why)};
        return false;
    }
    *document = std::move(d);
    return true;
}

// Makes sure the field is indexed, creating and filling the index when needed; returns false when
// that failed.
bool SqliteBackend::ensureIndex(const QString &collection, const QString &field, Error *error)
{
    return fieldId(collection, field, error) != 0;
}

// Field ids are cached per connection under "collection.field". A miss goes through createIndex(),
// which also finds an index that already exists. Only nonzero ids are cached, so a failure is
// tried again on the next call, and letConnectionGo() clears the cache.
std::int64_t SqliteBackend::fieldId(const QString &collection, const QString &field, Error *error)
{
    const QString key = collection + QLatin1Char('.') + field;
    const auto known = m_fieldIds.constFind(key);
    if (known != m_fieldIds.constEnd())
        return known.value();
    const std::int64_t id = createIndex(collection, field, error);
    if (id != 0)
        m_fieldIds.insert(key, id);
    return id;
}

// Returns the field's index id, 0 when the collection has no index for the field, or -1 when
// reading failed, with *error set.
std::int64_t SqliteBackend::lookupField(const QString &collection, const QString &field,
                                        Error *error)
{
    Statement s(prepare("SELECT field_id FROM doc_fields WHERE collection=?1 AND field=?2", error));
    if (!s)
        return -1;
    bindText(s.get(), 1, collection);
    bindText(s.get(), 2, field);
    const int rc = s.step();
    if (rc == SQLITE_ROW)
        return sqlite3_column_int64(s.get(), 0);
    if (rc == SQLITE_DONE)
        return 0;
    fail(error, QStringLiteral("Reading the index list"));
    return -1;
}

// Finds or makes the index for a field and returns its id, or 0 on failure. The first lookup runs
// without a lock and is enough when the index exists. The second runs inside the write
// transaction, in case another desk made the index meanwhile. Only then is a row added and filled
// from every document of the collection, all in one transaction.
std::int64_t SqliteBackend::createIndex(const QString &collection, const QString &field,
                                        Error *error)
{
    auto lookup = [&] { return lookupField(collection, field, error); };
    std::int64_t id = lookup();
    // A lookup error (-1) becomes 0, this function's failure value; a positive id is returned as
    // it is.
    if (id != 0)
        return std::max<std::int64_t>(id, 0);
    if (m_readOnly) {
        refuseWrite(error);
        return 0;
    }
    if (!beginWrite(error))
        return 0;
    auto rollback = [&]() -> std::int64_t {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return 0;
    };
    // Another desk may have got there first.
    id = lookup();
    if (id < 0)
        return rollback();
    // Found under the lock: the empty transaction is committed to end it.
    if (id > 0)
        return commitWrite(error) ? id : rollback();
    {
        Statement s(prepare("INSERT INTO doc_fields(collection, field) VALUES(?1, ?2)", error));
        if (!s)
            return rollback();
        bindText(s.get(), 1, collection);
        bindText(s.get(), 2, field);
        if (s.step() != SQLITE_DONE) {
            fail(error, QStringLiteral("Creating an index"));
            return rollback();
        }
        id = sqlite3_last_insert_rowid(m_db);
    }
    Statement scan(prepare("SELECT doc, id, data FROM docs WHERE collection=?1", error));
    if (!scan)
        return rollback();
    bindText(scan.get(), 1, collection);
    int rc;
    // Documents that fail to decode, lack the field, or hold a value with no sortable key are left
    // out of the index, just as applyOne() leaves them out.
    while ((rc = scan.step()) == SQLITE_ROW) {
        Data d;
        QString why;
        QByteArray key;
        if (!columnData(scan.get(), 2, &d, &why) || !d.contains(field) ||
            !sortableKey(d.value(field), &key))
            continue;
        Statement s(prepare("INSERT OR REPLACE INTO doc_index(field_id, key, id, doc)"
                            " VALUES(?1, ?2, ?3, ?4)",
                            error));
        if (!s)
            return rollback();
        sqlite3_bind_int64(s.get(), 1, id);
        bindBlob(s.get(), 2, key);
        // The id is bound straight from the scan's column bytes. SQLITE_TRANSIENT makes SQLite
        // copy them, because the scan's next step invalidates them.
        sqlite3_bind_text(s.get(), 3,
                          reinterpret_cast<const char *>(sqlite3_column_text(scan.get(), 1)),
                          sqlite3_column_bytes(scan.get(), 1), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s.get(), 4, sqlite3_column_int64(scan.get(), 0));
        if (s.step() != SQLITE_DONE) {
            fail(error, QStringLiteral("Creating an index"));
            return rollback();
        }
    }
    if (rc != SQLITE_DONE) {
        fail(error, QStringLiteral("Creating an index"));
        return rollback();
    }
    return commitWrite(error) ? id : rollback();
}

// Returns the documents a query matches, together with the log sequence they are current to. A
// filtered query reads through the first filter's field index over the key range [lo, hi) from
// filterKeyRange(); an unfiltered one reads the whole collection in id order.
bool SqliteBackend::query(const QuerySpec &query, QList<DocumentSnapshot> *documents,
                          std::int64_t *sequence, Error *error)
{
    QByteArray lo, hi;
    bool empty = false;
    std::int64_t field = 0;
    bool scanned = false; // a read-only store without an index for the field: read through
    if (followPath(error) == PathState::Away)
        return false;
    if (!query.filters.isEmpty()) {
        if (!filterKeyRange(query.filters, &lo, &hi, error))
            return false;
        // An empty range matches nothing. The sequence is still read and returned, with no
        // documents.
        empty = !(lo < hi);
        // A read-only store cannot create an index, so a field without one is read by scanning the
        // collection. A writable store creates the index on its first query, which runs a write
        // transaction of its own.
        if (m_readOnly) {
            if ((field = lookupField(query.collection, query.filters.first().field, error)) < 0)
                return false;
            scanned = field == 0;
        } else if (!(field = fieldId(query.collection, query.filters.first().field, error))) {
            return false;
        }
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
    // Cleared only after the checks above, so a failure before this point leaves the caller's list
    // as it was.
    documents->clear();
    if (empty)
        return true;
    QList<EncodedDocument> rows;
    if (scanned) {
        if (!scanRange(query.collection, query.filters.first().field, lo, hi, &rows, error))
            return false;
        return decodeRows(query.collection, rows, documents);
    }
    // Rows come back ordered by key and then id, the index's own order, or by id alone when there
    // are no filters.
    Statement s(prepare(query.filters.isEmpty()
                            ? "SELECT id, data FROM docs WHERE collection=?1 ORDER BY id"
                            : "SELECT f.id, d.data FROM doc_index f CROSS JOIN docs d"
                              " ON d.doc=f.doc WHERE f.field_id=?1 AND f.key>=?2 AND f.key<?3"
                              " ORDER BY f.key, f.id",
                        error));
    if (!s)
        return false;
    if (query.filters.isEmpty()) {
        bindText(s.get(), 1, query.collection);
    } else {
        sqlite3_bind_int64(s.get(), 1, field);
        bindBlob(s.get(), 2, lo);
        bindBlob(s.get(), 3, hi);
    }
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        rows.append({columnText(s.get(), 0),
                     QByteArray(static_cast<const char *>(sqlite3_column_blob(s.get(), 1)),
                                sqlite3_column_bytes(s.get(), 1))});
    if (rc != SQLITE_DONE)
        return fail(error, QStringLiteral("Reading %1").arg(query.collection));
    return decodeRows(query.collection, rows, documents);
}

// Decodes the rows into snapshots, warning about each damaged row and leaving it out. Always
// returns true.
bool SqliteBackend::decodeRows(const QString &collection, const QList<EncodedDocument> &rows,
                               QList<DocumentSnapshot> *documents)
{
    QList<DamagedDocument> damaged;
    decodeDocuments(rows, documents, &damaged);
    // A damaged row is left out rather than failing the whole day's list.
    for (const DamagedDocument &d : std::as_const(damaged))
        warnDamaged(collection, d.id, d.why);
    return true;
}

// Prepares a statement of its own over the collection's rows in id order. It is not taken from the
// shared cache, and OwnStatement finalizes it when the caller is done. Returns a null OwnStatement
// with *error set when there is no connection or the prepare fails.
SqliteBackend::OwnStatement SqliteBackend::collectionRows(const QString &collection, Error *error)
{
    sqlite3_stmt *raw = nullptr;
    if (!m_db ||
        sqlite3_prepare_v2(m_db, "SELECT id, data FROM docs WHERE collection=?1 ORDER BY id", -1,
                           &raw, nullptr) != SQLITE_OK) {
        fail(error, QStringLiteral("Reading %1").arg(collection));
        return OwnStatement(nullptr, sqlite3_finalize);
    }
    OwnStatement s(raw, sqlite3_finalize);
    bindText(raw, 1, collection);
    return s;
}

// Does for a read-only store without an index what the index would do. It reads every row of the
// collection, decodes only the filtered field, keeps the rows whose key lies in [lo, hi), and
// returns them in (key, id) order.
bool SqliteBackend::scanRange(const QString &collection, const QString &field, const QByteArray &lo,
                              const QByteArray &hi, QList<EncodedDocument> *rows, Error *error)
{
    const OwnStatement s = collectionRows(collection, error);
    if (!s)
        return false;
    sqlite3_stmt *raw = s.get();
    const QList<QByteArray> names{field.toUtf8()};
    std::vector<std::pair<QByteArray, EncodedDocument>> found; // key, row
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        const QByteArray bytes(static_cast<const char *>(sqlite3_column_blob(raw, 1)),
                               sqlite3_column_bytes(raw, 1));
        Data d;
        QString why;
        QByteArray key;
        // As the index would hold it: a document without the field, or a damaged one, is not
        // in it.
        if (!decodeFields(bytes, names, &d, &why) || !d.contains(field) ||
            !sortableKey(d.value(field), &key) || key < lo || !(key < hi))
            continue;
        found.push_back({key, {columnText(raw, 0), bytes}});
    }
    if (rc != SQLITE_DONE)
        return fail(error, QStringLiteral("Reading %1").arg(collection));
    // Read in id order: a stable sort by key gives the index's (key, id).
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &f : found)
        rows->append(std::move(f.second));
    return true;
}

// Returns up to `limit` log entries after `after`. It sets *gap when entries the caller needs
// cannot be had from the log, so the caller must read its lists again. There are three signs: the
// trim point passed `after` (for example after 100 with trimmed 150); the log ends below `after`
// or has lost its marked entry; or the store was opened anew at the path.
bool SqliteBackend::changesSince(std::int64_t after, int limit, QList<ChangeEntry> *changes,
                                 bool *gap, Error *error)
{
    if (followPath(error) == PathState::Away)
        return false;
    {
        // A log behind what was read from it (an earlier copy of the store restored under the
        // desk), or whose entry last read with a token is gone or carries another one (such a
        // copy written past that position since), says nothing of what changed since: the
        // caller reads its lists again.
        Statement s(prepare("SELECT (SELECT max(value) FROM meta WHERE key='log_trimmed_through'),"
                            " (SELECT COALESCE(MAX(seq), 0) FROM changes),"
                            " (SELECT token FROM changes WHERE seq=?1)",
                            error));
        if (!s)
            return false;
        sqlite3_bind_int64(s.get(), 1, m_markSequence);
        if (s.step() != SQLITE_ROW)
            return fail(error, QStringLiteral("Reading the change log"));
        const std::int64_t trimmed = sqlite3_column_int64(s.get(), 0);
        // The mark is the last entry read that carried a token. If that sequence is above the trim
        // point yet its row is gone or its token differs, the log was replaced. For example, the
        // desk read seq 500 with token T, and a copy now holds seq 500 with another token.
        const bool markGone =
            m_markSequence > trimmed && (sqlite3_column_type(s.get(), 2) == SQLITE_NULL ||
                                         sqlite3_column_int64(s.get(), 2) != m_markToken);
        const bool back = sqlite3_column_int64(s.get(), 1) < after || markGone;
        // A store opened anew at the path (m_rereadDue) is told as such, not as an earlier copy.
        if (back && !m_rereadDue)
            m_notice = QStringLiteral("The store %1 was put back to an earlier copy while this "
                                      "desk ran: this desk read every list again.")
                           .arg(QFileInfo(m_path).absoluteFilePath());
        *gap = trimmed > after || back || std::exchange(m_rereadDue, false);
        // A lost mark is cleared, so the same replacement is reported only once.
        if (markGone)
            m_markSequence = m_markToken = 0;
    }
    Statement s(prepare("SELECT seq, collection, id, token FROM changes WHERE seq > ?1"
                        " ORDER BY seq LIMIT ?2",
                        error));
    if (!s)
        return false;
    sqlite3_bind_int64(s.get(), 1, after);
    sqlite3_bind_int(s.get(), 2, limit);
    changes->clear();
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        changes->append(ChangeEntry{sqlite3_column_int64(s.get(), 0), columnText(s.get(), 1),
                                    columnText(s.get(), 2)});
        // The mark moves only while no gap is reported. Entries without a token, written by older
        // builds, never become the mark.
        if (!*gap && sqlite3_column_type(s.get(), 3) != SQLITE_NULL) {
            m_markSequence = changes->last().sequence;
            m_markToken = sqlite3_column_int64(s.get(), 3);
        }
    }
    return rc == SQLITE_DONE || fail(error, QStringLiteral("Reading the change log"));
}

// Returns SQLite's data_version for this connection, which changes when another connection commits
// to the file, or -1 when it cannot be read. The error itself is dropped.
std::int64_t SqliteBackend::dataVersion()
{
    Error error;
    Statement s(prepare("PRAGMA data_version", &error));
    return s && s.step() == SQLITE_ROW ? sqlite3_column_int64(s.get(), 0) : -1;
}

// Starts a poll timer that calls `wake` when another connection committed to the store or when the
// files at the path changed state. The timer needs an event loop on the calling thread;
// stopWatching() ends it.
void SqliteBackend::watchExternalWrites(std::function<void()> wake)
{
    m_wake = std::move(wake);
    m_dataVersion = dataVersion();
    m_poll = std::make_unique<QTimer>();
    m_poll->setInterval(m_pollMs);
    QObject::connect(m_poll.get(), &QTimer::timeout, [this] {
        // Files replaced under the desk, or the store put back at the path: the lists are read
        // again (or told that the store is away) once per change of state.
        Error why;
        const PathState state = followPath(&why);
        // m_lastPoll holds the previous poll's state, so going Away is told once, and so is coming
        // back. Reopened wakes every time, because it means a new connection.
        if (state != std::exchange(m_lastPoll, state) || state == PathState::Reopened) {
            m_dataVersion = dataVersion();
            m_wake();
            return;
        }
        const std::int64_t v = dataVersion();
        if (v != m_dataVersion) {
            m_dataVersion = v;
            m_wake();
        }
    });
    m_poll->start();
}

void SqliteBackend::stopWatching()
{
    // The timer is destroyed before the callback is cleared, so no timeout can run with an empty
    // m_wake.
    m_poll.reset();
    m_wake = nullptr;
}

QString SqliteBackend::takeRereadNotice()
{
    // Hands over the pending notice once and clears it; empty when there is none.
    return std::exchange(m_notice, QString());
}

// Records the device and inode of the main file and of its -wal. A missing file leaves its numbers
// unset and wal false. movedAt() reads a main inode of 0 as a file that was moved away.
StoreFiles StoreFiles::at(const QString &path)
{
    StoreFiles ids;
    const QByteArray name = QFile::encodeName(path);
    struct stat file;
    if (::stat(name.constData(), &file) == 0) {
        ids.mainDevice = file.st_dev;
        ids.mainInode = file.st_ino;
    }
    if (::stat((name + "-wal").constData(), &file) == 0) {
        ids.walDevice = file.st_dev;
        ids.walInode = file.st_ino;
        ids.wal = true;
    }
    return ids;
}

// Compares the files at `path` now with those recorded and returns why they no longer match, or an
// empty string. The checks run in order: main file gone, main file empty, main file replaced, WAL
// replaced or gone. A file emptied in place keeps its inode, which is why its size is checked
// separately.
QString StoreFiles::movedAt(const QString &path) const
{
    const StoreFiles now = at(path);
    const QString shown = QFileInfo(path).absoluteFilePath();
    const bool replaced = now.mainInode != mainInode || now.mainDevice != mainDevice;
    if (replaced && now.mainInode == 0)
        return QStringLiteral("the store file %1 was moved away while this desk had it open")
            .arg(shown);
    // A store in use is never 0 bytes: an empty file (put in place, or this one emptied by a
    // shell's redirection or a copy that failed half-way) is said as the desk says it when it
    // refuses to open one; writes would otherwise go on into the log alone, reported saved.
    if (QFileInfo(path).size() == 0)
        return QStringLiteral("the store file %1 is empty (0 bytes) now, as a store cut short; "
                              "it was %2 while this desk had the store open")
            .arg(shown, replaced ? QStringLiteral("put in place") : QStringLiteral("emptied"));
    if (replaced)
        return QStringLiteral("the store file %1 was replaced while this desk had it open "
                              "(a backup put in its place?)")
            .arg(shown);
    // The log is never removed while a connection is open: one moved away or put back from
    // elsewhere holds other writes than those this connection adds to its own.
    if (wal && (now.walInode != walInode || now.walDevice != walDevice))
        return QStringLiteral("the store's log %1-wal was %2 while this desk had it open")
            .arg(shown, now.wal ? QStringLiteral("replaced") : QStringLiteral("moved away"));
    return {};
}

// Gives up the connection to a moved or damaged file. Statements are finalized, the connection is
// closed, and every value tied to that file is reset (field ids, log mark, settle state), so the
// next followPath() starts afresh. `why` is kept for messages until a reopen.
void SqliteBackend::letConnectionGo(const QString &why)
{
    for (sqlite3_stmt *s : std::as_const(m_statements))
        sqlite3_finalize(s);
    m_statements.clear();
    // Neither checkpoints nor deletes anything (SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE): the files
    // moved away stay as they are, and other programs are no longer held by this desk's locks.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_lostWhy = why;
    m_damaged = false;
    m_fieldIds.clear();
    m_markSequence = m_markToken = 0;
    m_seen = {};
    qWarning().noquote()
        << QStringLiteral("VelmoraDesk: %1; the desk opens the store at that path again.").arg(why);
}

// Returns true once the file at the path has kept the same device, inode, size and modification
// time for kSettleMs across calls. Each change restarts the wait, so a copy still being written is
// not opened half-way; a path with no file never settles.
bool SqliteBackend::pathSettled()
{
    struct stat file;
    Seen now;
    if (::stat(QFile::encodeName(m_path).constData(), &file) == 0)
        now = Seen{file.st_dev, file.st_ino, file.st_size,
                   std::int64_t(file.st_mtim.tv_sec) * 1000000000 + file.st_mtim.tv_nsec};
    const bool same = now.inode == m_seen.inode && now.device == m_seen.device &&
                      now.size == m_seen.size && now.modified == m_seen.modified;
    if (!same || !m_seenSince.isValid()) {
        m_seen = now;
        m_seenSince.start();
        return false;
    }
    return now.inode != 0 && m_seenSince.elapsed() >= kSettleMs;
}

// Checks the connection against the path and returns Same, Away (no connection, and none could be
// made), or Reopened (a new connection to whatever is now at the path). A reopen still reports
// failure through *why, since the caller's operation was meant for the old file.
SqliteBackend::PathState SqliteBackend::followPath(Error *why)
{
    if (m_db) {
        QString moved = movedWhy();
        // A file damaged for another reason stays damaged when opened again: not let go and
        // opened more than once in a while.
        if (moved.isEmpty() &&
            (!m_damaged || (m_damageLetGo.isValid() && m_damageLetGo.elapsed() < kDamagedMs)))
            return PathState::Same;
        // Damage lets the connection go at most once per kDamagedMs. Until that time has passed, a
        // damaged connection is kept and reported as Same.
        if (moved.isEmpty())
            m_damageLetGo.start();
        if (moved.isEmpty())
            moved = QStringLiteral("the store file %1 reads as damaged; another program may have "
                                   "written over it while this desk had it open")
                        .arg(QFileInfo(m_path).absoluteFilePath());
        letConnectionGo(moved);
    }
    auto away = [&](const QString &more) {
        if (why)
            *why = Error{Error::Code::Unavailable,
                         QStringLiteral("The store is not open: %1; %2.").arg(m_lostWhy, more)};
        return PathState::Away;
    };
    if (!pathSettled())
        return away(QStringLiteral("this desk opens the store at that path once one is in "
                                   "place there"));
    QString failure;
    SqliteOpenOptions options;
    options.create = false; // an empty store in the clinic's place would hide the restore
    options.busyTimeoutMs = m_busyWaitMs;
    // A short lock wait is used here. If the file is busy, the open fails, and the settle wait
    // starts over before the next try.
    options.openWaitMs = 50;
    options.readOnly = m_readOnly;
    // The fresh backend registers its path, and its destructor at the end of this call removes
    // that entry again. This backend's own entry is left as the one for the path.
    std::unique_ptr<SqliteBackend> fresh = open(m_path, &failure, options);
    if (!fresh) {
        m_seenSince.invalidate(); // tried again once the file changes, or after a moment
        return away(failure);
    }
    // Only the connection is taken over, so fresh's destructor finds m_db null and closes nothing.
    // The busy handler is set again because it would otherwise point at fresh, which is gone after
    // this call.
    m_db = std::exchange(fresh->m_db, nullptr);
    sqlite3_busy_handler(m_db, &SqliteBackend::waitWhileBusy, this);
    m_files = fresh->m_files;
    // Makes the next changesSince() report a gap, with the notice telling the user why.
    m_rereadDue = true;
    m_notice = QStringLiteral("%1%2: this desk opened the store now at that path and read "
                              "every list again.")
                   .arg(m_lostWhy.left(1).toUpper(), m_lostWhy.mid(1));
    if (why)
        *why = Error{Error::Code::Unavailable,
                     QStringLiteral("Nothing was written: %1. This desk opened the store now at "
                                    "that path and reads every list again; make the change "
                                    "again if it is still wanted.")
                         .arg(m_lostWhy)};
    m_lostWhy.clear();
    return PathState::Reopened;
}

// Starts a write transaction only if the connection still matches the path. BEGIN IMMEDIATE takes
// the write lock at once, so the reads and counts made during the write see no other writer in
// between.
bool SqliteBackend::beginWrite(Error *error)
{
    Error why;
    switch (followPath(&why)) {
    case PathState::Same:
        return exec("BEGIN IMMEDIATE", error);
    case PathState::Reopened:
        // Told once the lists are read again; the write was made on what the old file showed.
        if (m_wake)
            m_wake();
        [[fallthrough]];
    case PathState::Away:
        why.message = QStringLiteral("Nothing was written. ") + why.message;
        break;
    }
    if (error)
        *error = why;
    return false;
}

bool SqliteBackend::commitWrite(Error *error)
{
    // Looked at again under the write lock, right before the commit: a restore done while the
    // write ran leaves it uncommitted (the caller rolls it back), and the next call lets the
    // connection go.
    if (const QString moved = movedWhy(); !moved.isEmpty()) {
        if (error)
            *error = Error{Error::Code::Unavailable,
                           QStringLiteral("Nothing was written: %1. This desk opens the store "
                                          "now at that path and reads every list again.")
                               .arg(moved)};
        if (m_wake)
            m_wake();
        return false;
    }
    return exec("COMMIT", error);
}

// Appends to *names every collection holding at least one document, in name order.
bool SqliteBackend::collections(QStringList *names, Error *error)
{
    Statement s(prepare("SELECT DISTINCT collection FROM docs ORDER BY collection", error));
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
    // Its own statement: `visit` may call back into this backend.
    const OwnStatement s = collectionRows(collection, error);
    if (!s)
        return false;
    sqlite3_stmt *raw = s.get();
    int rc;
    // The scan stops as soon as `visit` returns false, and that still counts as success. Unlike
    // query(), a damaged document fails the whole scan with Internal.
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

// Draws 64 random bits until they are not 0, so a commit's token is never 0. A restored copy's
// entry at the same sequence then carries a different token in all but a negligible share of
// cases.
std::int64_t SqliteBackend::newLogToken()
{
    std::int64_t token = 0;
    while (token == 0)
        token = std::int64_t(QRandomGenerator::global()->generate64());
    return token;
}

} // namespace cloud
