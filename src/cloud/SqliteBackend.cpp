#include "SqliteBackend.h"
#include "DocumentDecoder.h"
#include "ValueCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QUrl>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <future>
#include <vector>

namespace cloud {

namespace {

// "VlmD": marks the file as a store in its SQLite header.
constexpr std::int64_t kApplicationId = 1449946436; // 0x566c6d44
constexpr std::int64_t kLogKeep = 200000;
// 1: documents keyed by (collection, id) text; 2: documents in a rowid table that the field
// index points at, fields indexed by number.
constexpr int kFormat = 2;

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

// The bytes must outlive the statement's use (a Statement clears its bindings when it ends).
void bindUtf8(sqlite3_stmt *s, int i, const QByteArray &utf8)
{
    sqlite3_bind_text(s, i, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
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

// The paths of the stores open in this process, one entry per open backend.
struct OpenStores
{
    QMutex mutex;
    QStringList paths;
};
OpenStores &openStores()
{
    static OpenStores stores;
    return stores;
}

} // namespace

bool isOpenStoreFile(const QString &path)
{
    struct stat wanted;
    if (::stat(QFile::encodeName(path).constData(), &wanted) != 0)
        return false;
    OpenStores &stores = openStores();
    const QMutexLocker lock(&stores.mutex);
    for (const QString &store : std::as_const(stores.paths)) {
        for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
            struct stat file;
            if (::stat(QFile::encodeName(store + QLatin1String(suffix)).constData(), &file) == 0 &&
                file.st_dev == wanted.st_dev && file.st_ino == wanted.st_ino)
                return true;
        }
    }
    return false;
}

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

// The change-log entries of an import: only the last kLogKeep could survive the trim at its
// end, so only those are kept (and written), under the sequence numbers they would have had.
class SqliteBackend::StreamLog
{
public:
    void add(const QString &collection, const QString &id)
    {
        if (m_entries.size() < kLogKeep)
            m_entries.push_back({collection, id});
        else
            m_entries[std::size_t(m_count % kLogKeep)] = {collection, id};
        ++m_count;
    }
    std::int64_t count() const { return m_count; }
    // Oldest first.
    template <typename F> bool forEach(F &&f) const
    {
        const std::size_t n = m_entries.size();
        const std::size_t start = m_count > kLogKeep ? std::size_t(m_count % kLogKeep) : 0;
        for (std::size_t i = 0; i < n; ++i) {
            const auto &[collection, id] = m_entries[(start + i) % n];
            if (!f(collection, id))
                return false;
        }
        return true;
    }

private:
    std::vector<std::pair<QString, QString>> m_entries;
    std::int64_t m_count = 0;
};

SqliteBackend::SqliteBackend(QString path) : m_path(std::move(path)) {}

SqliteBackend::~SqliteBackend()
{
    if (m_registered) {
        OpenStores &stores = openStores();
        const QMutexLocker lock(&stores.mutex);
        stores.paths.removeOne(m_path);
    }
    for (sqlite3_stmt *s : std::as_const(m_statements))
        sqlite3_finalize(s);
    if (m_db)
        sqlite3_close_v2(m_db);
}

namespace {

// What a file at the store's path holds, read without writing anything to it.
enum class FileKind { New, Store, Foreign, Newer, NotAFile };

struct Inspection
{
    FileKind kind = FileKind::New;
    int rc = SQLITE_OK;  // when the file could not be read
    QString detail;      // for a foreign file: what gave it away
    bool marked = false; // the store's application id is set
};

// A table every format of the store has or had; anything else is another program's.
bool isStoreTable(const QByteArray &name)
{
    static const char *const known[] = {
        "meta",           "docs",        "doc_fields",      "doc_index",
        "changes",        "objects",     "sqlite_sequence", "documents",
        "indexed_fields", "field_index", "sqlite_stat1",    "sqlite_stat4"};
    for (const char *k : known)
        if (name == k)
            return true;
    return false;
}

// A file read through SQLite's own file layer: a descriptor of ours closed on a file this
// process also holds as a store would drop that store's locks, while SQLite keeps such a
// descriptor open until the locks are gone.
class VfsFile
{
public:
    explicit VfsFile(const QString &path)
    {
        sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
        if (!vfs)
            return;
        QByteArray full(vfs->mxPathname + 1, '\0');
        m_rc = vfs->xFullPathname(vfs, path.toUtf8().constData(), int(full.size()), full.data());
        if (m_rc != SQLITE_OK)
            return;
        m_storage.resize(std::size_t(vfs->szOsFile));
        auto *file = reinterpret_cast<sqlite3_file *>(m_storage.data());
        int outFlags = 0;
        m_rc = vfs->xOpen(vfs, full.constData(), file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB,
                          &outFlags);
        if (m_rc == SQLITE_OK)
            m_file = file;
    }
    ~VfsFile()
    {
        if (m_file)
            m_file->pMethods->xClose(m_file);
    }
    VfsFile(const VfsFile &) = delete;
    VfsFile &operator=(const VfsFile &) = delete;
    int openResult() const { return m_file ? SQLITE_OK : m_rc; }
    // `n` bytes at `offset`; past the end reads as zeros (SQLITE_IOERR_SHORT_READ).
    int read(void *into, int n, std::int64_t offset)
    {
        return m_file->pMethods->xRead(m_file, into, n, offset);
    }
    std::int64_t size()
    {
        sqlite3_int64 n = 0;
        return m_file->pMethods->xFileSize(m_file, &n) == SQLITE_OK ? n : 0;
    }

private:
    int m_rc = SQLITE_ERROR;
    std::vector<char> m_storage;
    sqlite3_file *m_file = nullptr;
};

// The first 100 bytes of the file.
int readHeader(const QString &path, QByteArray *header)
{
    VfsFile file(path);
    if (file.openResult() != SQLITE_OK)
        return file.openResult();
    header->fill('\0', 100);
    const int rc = file.read(header->data(), int(header->size()), 0);
    return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_OK : rc;
}

std::uint32_t bigEndianWord(const unsigned char *b)
{
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 |
           std::uint32_t(b[3]);
}

// The application id that the database's first page holds as of the last transaction committed
// to the write-ahead log, as SQLite itself would read it: frames count only up to the last
// commit frame whose salts and running checksum hold. 0 when the log has no such page. Read
// without the shared-memory file, so that nothing is created beside a file that is not ours.
std::int64_t applicationIdInWal(const QString &wal)
{
    VfsFile file(wal);
    if (file.openResult() != SQLITE_OK)
        return 0;
    unsigned char header[32];
    if (file.read(header, sizeof header, 0) != SQLITE_OK)
        return 0;
    const std::uint32_t magic = bigEndianWord(header);
    const std::uint32_t pageSize = bigEndianWord(header + 8);
    if ((magic & ~1u) != 0x377f0682u || pageSize < 512 || pageSize > 65536 ||
        (pageSize & (pageSize - 1)) != 0)
        return 0;
    // The checksum reads words in the byte order the log's magic names.
    const bool bigEndianSums = magic & 1;
    std::uint32_t s0 = 0, s1 = 0;
    auto sum = [&](const unsigned char *data, std::size_t n) {
        for (std::size_t i = 0; i + 8 <= n; i += 8) {
            std::uint32_t x0, x1;
            if (bigEndianSums) {
                x0 = bigEndianWord(data + i);
                x1 = bigEndianWord(data + i + 4);
            } else {
                std::memcpy(&x0, data + i, 4);
                std::memcpy(&x1, data + i + 4, 4);
                if constexpr (std::endian::native == std::endian::big) {
                    x0 = __builtin_bswap32(x0);
                    x1 = __builtin_bswap32(x1);
                }
            }
            s0 += x0 + s1;
            s1 += x1 + s0;
        }
    };
    sum(header, 24);
    if (s0 != bigEndianWord(header + 24) || s1 != bigEndianWord(header + 28))
        return 0;
    const std::int64_t end = file.size();
    std::vector<unsigned char> frame(24 + pageSize);
    std::int64_t pending = -1, committed = 0; // page 1's id: since the last commit, at it
    for (std::int64_t at = 32; at + std::int64_t(frame.size()) <= end;
         at += std::int64_t(frame.size())) {
        if (file.read(frame.data(), int(frame.size()), at) != SQLITE_OK)
            break;
        if (std::memcmp(frame.data() + 8, header + 16, 8) != 0)
            break;
        sum(frame.data(), 8);
        sum(frame.data() + 24, pageSize);
        if (s0 != bigEndianWord(frame.data() + 16) || s1 != bigEndianWord(frame.data() + 20))
            break;
        if (bigEndianWord(frame.data()) == 1)
            pending = std::int64_t(std::int32_t(bigEndianWord(frame.data() + 24 + 68)));
        if (bigEndianWord(frame.data() + 4) != 0 && pending >= 0) {
            committed = pending;
            pending = -1;
        }
    }
    return committed;
}

std::int64_t bigEndian32(const QByteArray &bytes, int at)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData()) + at;
    return std::int64_t(std::int32_t(std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 |
                                     std::uint32_t(b[2]) << 8 | std::uint32_t(b[3])));
}

Inspection inspect(const QString &path, int busyTimeoutMs)
{
    Inspection r;
    const QFileInfo info(path);
    if (!info.exists())
        return r;
    // A device, a pipe or a folder: SQLite would block on it or leave a journal beside it.
    if (!info.isFile()) {
        r.kind = FileKind::NotAFile;
        return r;
    }
    if (info.size() == 0)
        return r;
    QByteArray header;
    r.rc = readHeader(path, &header);
    if (r.rc != SQLITE_OK)
        return r;
    if (!header.startsWith(QByteArrayLiteral("SQLite format 3\0"))) {
        r.rc = SQLITE_NOTADB;
        return r;
    }
    // Another program's mark is enough; its file is not opened as a database at all.
    const std::int64_t markInHeader = bigEndian32(header, 68);
    if (markInHeader != 0 && markInHeader != kApplicationId) {
        r.kind = FileKind::Foreign;
        r.detail = QStringLiteral("its SQLite application id is %1").arg(markInHeader);
        return r;
    }
    // Read-only, so that a file that is not ours stays byte for byte as it was, with nothing new
    // beside it. Without a WAL (or with an empty one) the file holds everything, and "immutable"
    // keeps SQLite from making the WAL and shared-memory files. With a WAL, "readonly_shm" reads
    // through the shared memory that is there without creating it. Only a file that carries the
    // store's mark is read the ordinary way.
    const QString wal = path + QStringLiteral("-wal");
    const bool hasWal = QFileInfo(wal).size() > 0;
    const bool hasShm = QFileInfo::exists(path + QStringLiteral("-shm"));
    QByteArray name = QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded();
    bool walUnread = false;
    if (!hasWal) {
        name += "?immutable=1";
    } else if (markInHeader == kApplicationId) {
        name += "?mode=ro";
    } else if (hasShm) {
        name += "?mode=ro&readonly_shm=1";
    } else {
        name += "?immutable=1";
        walUnread = true;
    }
    // A store whose log was never checkpointed (every new one) carries its mark only in the log.
    const bool walMarked = walUnread && applicationIdInWal(wal) == kApplicationId;
    sqlite3 *db = nullptr;
    r.rc = sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (db)
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    auto scalar = [&](const char *sql, std::int64_t *value) {
        sqlite3_stmt *s = nullptr;
        int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) {
                *value = sqlite3_column_int64(s, 0);
                rc = SQLITE_OK;
            } else if (rc == SQLITE_DONE) {
                rc = SQLITE_OK;
            }
        }
        sqlite3_finalize(s);
        return rc;
    };
    std::int64_t applicationId = 0, userVersion = 0;
    QList<QByteArray> tables;
    QString strange; // a schema entry that no format of the store has
    if (r.rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, busyTimeoutMs);
        r.rc = scalar("PRAGMA application_id", &applicationId);
    }
    if (r.rc == SQLITE_OK)
        r.rc = scalar("PRAGMA user_version", &userVersion);
    if (r.rc == SQLITE_OK) {
        // Views and triggers too: a file that holds only a view is not empty.
        sqlite3_stmt *s = nullptr;
        r.rc = sqlite3_prepare_v2(db, "SELECT type, name, tbl_name FROM sqlite_master", -1, &s,
                                  nullptr);
        while (r.rc == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
            auto text = [s](int i) {
                return QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(s, i)));
            };
            const QByteArray type = text(0), name = text(1), table = text(2);
            if (type == "table")
                tables.append(name);
            else if (strange.isEmpty() && (type != "index" || !isStoreTable(table)))
                strange = QStringLiteral("it holds %1 \"%2\"")
                              .arg(type == "index" ? QStringLiteral("an index")
                                                   : QStringLiteral("a ") + QString::fromUtf8(type),
                                   QString::fromUtf8(name).left(60));
        }
        if (s && sqlite3_reset(s) != SQLITE_OK)
            r.rc = sqlite3_errcode(db);
        sqlite3_finalize(s);
    }
    std::int64_t format = 0;
    const bool hasMeta = tables.contains("meta");
    if (r.rc == SQLITE_OK && hasMeta)
        r.rc = scalar("SELECT value FROM meta WHERE key='format'", &format);
    sqlite3_close_v2(db);
    if (r.rc != SQLITE_OK)
        return r;

    if (applicationId != 0 && applicationId != kApplicationId) {
        r.kind = FileKind::Foreign;
        r.detail = QStringLiteral("its SQLite application id is %1").arg(applicationId);
        return r;
    }
    if (applicationId == 0) {
        // Stores made before the application id was set: known by their tables alone.
        for (const QByteArray &t : std::as_const(tables)) {
            if (!isStoreTable(t)) {
                r.kind = FileKind::Foreign;
                r.detail =
                    QStringLiteral("it holds a table \"%1\"").arg(QString::fromUtf8(t).left(60));
                return r;
            }
        }
        if (!strange.isEmpty()) {
            r.kind = FileKind::Foreign;
            r.detail = strange;
            return r;
        }
        // The main part holds nothing of another program, and the log carries the store's
        // mark: a copy of a store's files. Its format is checked once it is opened.
        if (walMarked) {
            r.marked = true;
            r.kind = FileKind::Store;
            return r;
        }
        // What the file holds beyond its main part cannot be read without making its
        // shared-memory file, so the file cannot be told from another program's.
        if (walUnread) {
            r.kind = FileKind::Foreign;
            r.detail = QStringLiteral("its write-ahead log has no shared-memory file beside it");
            return r;
        }
        if (tables.isEmpty() && userVersion == 0)
            return r; // an empty database: nothing to lose
        if (tables.isEmpty() || userVersion != 0 || !hasMeta || format == 0) {
            r.kind = FileKind::Foreign;
            r.detail = tables.isEmpty()
                           ? QStringLiteral("its SQLite user version is %1").arg(userVersion)
                           : QStringLiteral("it lacks the store's format mark");
            return r;
        }
    }
    r.marked = applicationId == kApplicationId;
    r.kind = format == 0 || format == 1 || format == kFormat ? FileKind::Store : FileKind::Newer;
    return r;
}

// Why a file that was inspected is not opened as a store; empty when it may be.
QString refusal(const Inspection &found, const QString &shown)
{
    switch (found.kind) {
    case FileKind::Foreign:
        return QStringLiteral("The file %1 is not a VelmoraDesk store (%2): it belongs to another "
                              "program and was left as it is. Name another file for the store.")
            .arg(shown, found.detail);
    case FileKind::NotAFile:
        return QStringLiteral("The store %1 cannot be opened: it is not a regular file (a folder, "
                              "a device or a pipe), and was left as it is.")
            .arg(shown);
    case FileKind::Newer:
        return QStringLiteral("The store %1 was made by another version of VelmoraDesk.")
            .arg(shown);
    case FileKind::New:
    case FileKind::Store:
        break;
    }
    return {};
}

} // namespace

bool SqliteBackend::copyStore(const QString &path, const QString &file, int busyTimeoutMs,
                              QString *error)
{
    const QString shown = QFileInfo(path).absoluteFilePath();
    auto failed = [&](int rc) {
        *error = QStringLiteral("The store %1 cannot be copied: %2.")
                     .arg(shown, describeSqliteError(rc));
        return false;
    };
    if (path.contains(QChar(0)) || file.contains(QChar(0))) {
        *error = QStringLiteral("The path holds a NUL character.");
        return false;
    }
    const Inspection found = inspect(path, busyTimeoutMs);
    if (found.rc != SQLITE_OK)
        return failed(found.rc);
    if (found.kind == FileKind::New) {
        *error = QStringLiteral("There is no store at %1; nothing was created.").arg(shown);
        return false;
    }
    if (const QString why = refusal(found, shown); !why.isEmpty()) {
        *error = why;
        return false;
    }
    // Read-only: a copy needs no lock that keeps a desk from writing.
    sqlite3 *raw = nullptr;
    const QByteArray name =
        QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded() + "?mode=ro";
    int rc =
        sqlite3_open_v2(name.constData(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> db(raw, sqlite3_close_v2);
    if (rc != SQLITE_OK)
        return failed(rc);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, busyTimeoutMs);
    sqlite3_stmt *s = nullptr;
    rc = sqlite3_prepare_v2(raw, "VACUUM INTO ?1", -1, &s, nullptr);
    if (rc == SQLITE_OK) {
        bindText(s, 1, file);
        rc = sqlite3_step(s);
    }
    sqlite3_finalize(s);
    return rc == SQLITE_DONE || failed(rc);
}

std::unique_ptr<SqliteBackend> SqliteBackend::open(const QString &path, QString *error,
                                                   const SqliteOpenOptions &options, bool *busy)
{
    const QString shown = QFileInfo(path).absoluteFilePath();
    const int openWaitMs = options.openWaitMs < 0 ? options.busyTimeoutMs : options.openWaitMs;
    if (busy)
        *busy = false;
    auto failed = [&](int rc) {
        if (busy)
            *busy = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
        if (error)
            *error = QStringLiteral("The store %1 cannot be opened: %2.")
                         .arg(shown, describeSqliteError(rc));
        return nullptr;
    };
    if (path.contains(QChar(0))) {
        if (error)
            *error = QStringLiteral("The store path holds a NUL character.");
        return nullptr;
    }
    if (!options.create && !QFileInfo::exists(path)) {
        if (error)
            *error = QStringLiteral("There is no store at %1; nothing was created.").arg(shown);
        return nullptr;
    }
    // Checks the file before writing anything to it, so a foreign or damaged file stays as it is.
    const Inspection found = inspect(path, openWaitMs);
    if (found.rc != SQLITE_OK)
        return failed(found.rc);
    if (const QString why = refusal(found, shown); !why.isEmpty()) {
        if (error)
            *error = why;
        return nullptr;
    }

    std::unique_ptr<SqliteBackend> b(new SqliteBackend(path));
    int rc =
        sqlite3_open_v2(path.toUtf8().constData(), &b->m_db,
                        SQLITE_OPEN_READWRITE | (options.create ? SQLITE_OPEN_CREATE : 0), nullptr);
    if (rc != SQLITE_OK)
        return failed(rc);
    // The last connection to close would otherwise checkpoint and delete the WAL and the
    // shared-memory file. Should another connection still be using them (one whose process lost
    // its locks, which POSIX drops when any descriptor of the file closes), it would go on
    // writing into a deleted WAL, and every write it reports saved would be lost. Without that
    // step nothing is deleted; the WAL is still checkpointed, under the usual locks, once it
    // passes its size limit, and the next opener reads it back, so nothing is kept from anyone.
    sqlite3_db_config(b->m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_extended_result_codes(b->m_db, 1);
    b->m_busyWaitMs = openWaitMs;
    sqlite3_busy_handler(b->m_db, &SqliteBackend::waitWhileBusy, b.get());
    if (sqlite3_db_readonly(b->m_db, "main") == 1)
        return failed(SQLITE_READONLY);

    rc = sqlite3_exec(b->m_db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return failed(rc);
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
    const int format = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : kFormat;
    sqlite3_finalize(s);
    if (format == 1)
        rc = b->migrateFromFormat1();
    if (format != kFormat && format != 1) {
        sqlite3_exec(b->m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (error)
            *error = QStringLiteral("The store %1 was made by another version of VelmoraDesk.")
                         .arg(QFileInfo(path).absoluteFilePath());
        return nullptr;
    }
    if (rc != SQLITE_OK)
        return rollback(rc);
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
    // Tells later opens, and other programs, whose file this is. Set only when missing, so that
    // opening a store that needs nothing writes nothing.
    if (!found.marked) {
        rc = sqlite3_exec(b->m_db, "PRAGMA application_id=1449946436", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return rollback(rc);
    }
    rc = sqlite3_exec(b->m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return rollback(rc);
    b->m_busyWaitMs = options.busyTimeoutMs;
    {
        OpenStores &stores = openStores();
        const QMutexLocker lock(&stores.mutex);
        stores.paths.append(b->m_path);
        b->m_registered = true;
    }
    return b;
}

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
    m_abandonWaits = true;
}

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
    for (const char *sql : steps) {
        const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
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

bool SqliteBackend::applyOne(const Mutation &m, QHash<QString, IndexedFields> &indexCache,
                             Error *error, const QByteArray &encoded)
{
    const QByteArray collection = m.collection.toUtf8(), id = m.id.toUtf8();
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
        resolve(&*next);
        blob = encoded.isEmpty() ? encodeData(*next) : encoded;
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
        inserted = sqlite3_changes(m_db) > 0;
        doc = sqlite3_last_insert_rowid(m_db);
    }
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

    if (!inserted) {
        switch (m.kind) {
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
            next = *old;
            resolve(&*next);
            blob = encodeData(*next);
            break;
        case Mutation::Kind::Set:
            break;
        }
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

    auto cached = indexCache.find(m.collection);
    if (cached == indexCache.end()) {
        IndexedFields fields;
        if (!indexedFields(m.collection, &fields, error))
            return false;
        cached = indexCache.insert(m.collection, fields);
    }
    for (const auto &[fieldId, field] : std::as_const(cached.value())) {
        QByteArray oldKey, newKey;
        const bool hadKey = old && old->contains(field) && sortableKey(old->value(field), &oldKey);
        const bool hasKey =
            next && next->contains(field) && sortableKey(next->value(field), &newKey);
        if (hadKey == hasKey && oldKey == newKey && !oldDamaged)
            continue;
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

    if (m_streamLog) {
        m_streamLog->add(m.collection, m.id);
        return true;
    }
    Statement log(prepare("INSERT INTO changes(collection, id) VALUES(?1, ?2)", error));
    if (!log)
        return false;
    bindUtf8(log.get(), 1, collection);
    bindUtf8(log.get(), 2, id);
    if (log.step() != SQLITE_DONE)
        return fail(error, QStringLiteral("Writing the change log"));
    m_lastSequence = sqlite3_last_insert_rowid(m_db);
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
    QHash<QString, IndexedFields> indexCache;
    bool ok = true;
    m_lastSequence = 0;
    for (const Mutation &m : mutations) {
        if (!(ok = applyOne(m, indexCache, error)))
            break;
    }
    if (ok && m_lastSequence > 0) {
        // Trim now and then, not on every write.
        const std::int64_t last = m_lastSequence;
        if (last / 4096 != (last - mutations.size()) / 4096)
            ok = trimLog(last, error);
    }
    if (ok && !exec("COMMIT", error))
        ok = false;
    if (!ok && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return ok;
}

bool SqliteBackend::writeStreamLog(Error *error)
{
    std::int64_t last = 0;
    {
        // AUTOINCREMENT's high-water mark: sequences are never reused, even after a trim.
        Statement s(prepare("SELECT COALESCE((SELECT seq FROM sqlite_sequence"
                            " WHERE name='changes'), 0)",
                            error));
        if (!s)
            return false;
        if (s.step() != SQLITE_ROW)
            return fail(error, QStringLiteral("Reading the change log"));
        last = sqlite3_column_int64(s.get(), 0);
    }
    const StreamLog &log = *m_streamLog;
    std::int64_t seq = last + log.count() - std::min<std::int64_t>(log.count(), kLogKeep);
    const bool ok = log.forEach([&](const QString &collection, const QString &id) {
        Statement s(prepare("INSERT INTO changes(seq, collection, id) VALUES(?1, ?2, ?3)", error));
        if (!s)
            return false;
        sqlite3_bind_int64(s.get(), 1, ++seq);
        bindText(s.get(), 2, collection);
        bindText(s.get(), 3, id);
        return s.step() == SQLITE_DONE || fail(error, QStringLiteral("Writing the change log"));
    });
    return ok && trimLog(seq, error);
}

namespace {

// A stretch of an import: its mutations and, for plain sets, their encoded form.
struct Chunk
{
    QList<Mutation> mutations;
    QList<QByteArray> encoded;
};

Chunk encodeChunk(Chunk chunk)
{
    chunk.encoded.resize(chunk.mutations.size());
    for (qsizetype i = 0; i < chunk.mutations.size(); ++i) {
        const Mutation &m = chunk.mutations[i];
        if (m.kind == Mutation::Kind::Set &&
            std::none_of(m.data.begin(), m.data.end(),
                         [](const Value &v) { return FieldValue::isArrayUnion(v, nullptr); }))
            chunk.encoded[i] = encodeData(m.data);
    }
    return chunk;
}

} // namespace

bool SqliteBackend::commitStream(const MutationSource &next, std::int64_t *count, Error *error)
{
    *count = 0;
    if (!exec("BEGIN IMMEDIATE", error))
        return false;
    QHash<QString, IndexedFields> indexCache;
    m_streamLog = std::make_unique<StreamLog>();
    // Encoding the next stretch and freeing the last one run on helper threads while this one
    // writes: the database work is what must stay on this thread.
    constexpr qsizetype kChunk = 1000;
    bool end = false;
    auto fetch = [&](Chunk *chunk) {
        while (!end && chunk->mutations.size() < kChunk) {
            Mutation m;
            if (!next(&m, &end, error))
                return false;
            if (!end)
                chunk->mutations.append(std::move(m));
        }
        return true;
    };
    bool ok = true;
    Chunk first;
    ok = fetch(&first);
    std::future<Chunk> encoding = std::async(std::launch::async, encodeChunk, std::move(first));
    std::future<void> freeing;
    while (ok) {
        Chunk current = encoding.get();
        if (current.mutations.isEmpty())
            break;
        Chunk following;
        if (!(ok = fetch(&following)))
            break;
        encoding = std::async(std::launch::async, encodeChunk, std::move(following));
        for (qsizetype i = 0; ok && i < current.mutations.size(); ++i) {
            if ((ok = applyOne(current.mutations[i], indexCache, error, current.encoded[i])))
                ++*count;
        }
        if (freeing.valid())
            freeing.wait();
        freeing = std::async(std::launch::async,
                             [done = std::move(current)]() mutable { done = Chunk(); });
    }
    if (ok)
        ok = writeStreamLog(error) && exec("COMMIT", error);
    m_streamLog.reset();
    if (!ok && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return ok;
}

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

bool SqliteBackend::ensureIndex(const QString &collection, const QString &field, Error *error)
{
    return fieldId(collection, field, error) != 0;
}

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

std::int64_t SqliteBackend::createIndex(const QString &collection, const QString &field,
                                        Error *error)
{
    auto lookup = [&]() -> std::int64_t {
        Statement s(
            prepare("SELECT field_id FROM doc_fields WHERE collection=?1 AND field=?2", error));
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
    };
    std::int64_t id = lookup();
    if (id != 0)
        return std::max<std::int64_t>(id, 0);
    if (!exec("BEGIN IMMEDIATE", error))
        return 0;
    auto rollback = [&]() -> std::int64_t {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return 0;
    };
    // Another desk may have got there first.
    id = lookup();
    if (id < 0)
        return rollback();
    if (id > 0)
        return exec("COMMIT", error) ? id : rollback();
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
    return exec("COMMIT", error) ? id : rollback();
}

bool SqliteBackend::query(const QuerySpec &query, QList<DocumentSnapshot> *documents,
                          std::int64_t *sequence, Error *error)
{
    QByteArray lo, hi;
    bool empty = false;
    std::int64_t field = 0;
    if (!query.filters.isEmpty()) {
        if (!filterKeyRange(query.filters, &lo, &hi, error))
            return false;
        empty = !(lo < hi);
        if (!(field = fieldId(query.collection, query.filters.first().field, error)))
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
    QList<EncodedDocument> rows;
    while ((rc = s.step()) == SQLITE_ROW)
        rows.append({columnText(s.get(), 0),
                     QByteArray(static_cast<const char *>(sqlite3_column_blob(s.get(), 1)),
                                sqlite3_column_bytes(s.get(), 1))});
    if (rc != SQLITE_DONE)
        return fail(error, QStringLiteral("Reading %1").arg(query.collection));
    QList<DamagedDocument> damaged;
    decodeDocuments(rows, documents, &damaged);
    // A damaged row is left out rather than failing the whole day's list.
    for (const DamagedDocument &d : std::as_const(damaged))
        warnDamaged(query.collection, d.id, d.why);
    return true;
}

bool SqliteBackend::changesSince(std::int64_t after, int limit, QList<ChangeEntry> *changes,
                                 bool *gap, Error *error)
{
    {
        // A log behind what was read from it (an earlier copy of the store restored under the
        // desk) says nothing of what changed since: the caller reads its lists again.
        Statement s(prepare("SELECT (SELECT value FROM meta WHERE key='log_trimmed_through'),"
                            " (SELECT COALESCE(MAX(seq), 0) FROM changes)",
                            error));
        if (!s)
            return false;
        *gap = s.step() == SQLITE_ROW && (sqlite3_column_int64(s.get(), 0) > after ||
                                          sqlite3_column_int64(s.get(), 1) < after);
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
    sqlite3_stmt *raw = nullptr;
    // Its own statement: `visit` may call back into this backend.
    if (sqlite3_prepare_v2(m_db, "SELECT id, data FROM docs WHERE collection=?1 ORDER BY id", -1,
                           &raw, nullptr) != SQLITE_OK)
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
