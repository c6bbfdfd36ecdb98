#include "StoreFileInspection.h"
#include "VfsFile.h"
#include "WalReader.h"

#include <QFileInfo>
#include <QList>
#include <QUrl>

#include <sqlite3.h>

namespace cloud {

namespace {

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

std::int64_t bigEndian32(const QByteArray &bytes, int at)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData()) + at;
    return std::int64_t(std::int32_t(std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 |
                                     std::uint32_t(b[2]) << 8 | std::uint32_t(b[3])));
}

} // namespace

QByteArray StoreFileInspection::untouchedUri(const QString &path, QString *why)
{
    const QFileInfo info(path);
    const QFileInfo wal(path + QStringLiteral("-wal"));
    const bool hasShm = QFileInfo::exists(path + QStringLiteral("-shm"));
    const QByteArray name = QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded();
    // Without a log, or with an empty one and no desk's shared memory, the file holds it all.
    if (!wal.exists() || (wal.size() == 0 && !hasShm))
        return name + "?immutable=1";
    // What desks write meanwhile is still seen, through their shared memory.
    if (hasShm)
        return name + "?mode=ro&readonly_shm=1";
    if (why)
        *why = QStringLiteral("its log %1 has no shared-memory file (-shm) beside it, which "
                              "reading the log would make: open the store with the desk once, "
                              "or copy it with velmora-admin backup and read the copy")
                   .arg(wal.fileName());
    return {};
}

StoreFileInspection StoreFileInspection::inspect(const QString &path, int busyTimeoutMs)
{
    StoreFileInspection r;
    const QFileInfo info(path);
    if (info.isSymLink()) {
        r.kind = Kind::Link;
        return r;
    }
    if (!info.exists()) {
        // The file moved away or lost, its log left: the log may hold the whole store.
        if (QFileInfo(path + QStringLiteral("-wal")).size() > 0)
            r.kind = Kind::LogAlone;
        return r;
    }
    // A device, a pipe or a folder: SQLite would block on it or leave a journal beside it.
    if (!info.isFile()) {
        r.kind = Kind::NotAFile;
        return r;
    }
    // Only a missing file is a new store: a file cut to nothing may have its whole store in its
    // log, which SQLite deletes on opening such a file.
    if (info.size() == 0) {
        r.kind = Kind::CutShort;
        r.logBeside = QFileInfo(path + QStringLiteral("-wal")).size() > 0;
        return r;
    }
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
    if (markInHeader != 0 && markInHeader != kStoreApplicationId) {
        r.kind = Kind::Foreign;
        r.detail = QStringLiteral("its SQLite application id is %1").arg(markInHeader);
        return r;
    }
    // Read-only, so that a file that is not ours stays byte for byte as it was, with nothing new
    // beside it. Without a WAL (or with an empty one) the file holds everything, and "immutable"
    // keeps SQLite from making the WAL and shared-memory files. With a WAL, "readonly_shm" reads
    // through the shared memory that is there without changing it. Only a file that carries the
    // store's mark, its log without shared memory, is read the ordinary way.
    const QString wal = path + QStringLiteral("-wal");
    const bool hasWal = QFileInfo(wal).size() > 0;
    const bool hasShm = QFileInfo::exists(path + QStringLiteral("-shm"));
    QByteArray name = QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded();
    bool walUnread = false;
    if (!hasWal) {
        name += "?immutable=1";
    } else if (hasShm) {
        name += "?mode=ro&readonly_shm=1";
    } else if (markInHeader == kStoreApplicationId) {
        // Makes the shared memory, as the desk opening it next would.
        name += "?mode=ro";
    } else {
        name += "?immutable=1";
        walUnread = true;
    }
    // A store whose log was never checkpointed (every new one) carries its mark only in the log.
    const bool walMarked = walUnread && WalReader::applicationId(wal) == kStoreApplicationId;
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

    if (applicationId != 0 && applicationId != kStoreApplicationId) {
        r.kind = Kind::Foreign;
        r.detail = QStringLiteral("its SQLite application id is %1").arg(applicationId);
        return r;
    }
    if (applicationId == 0) {
        // Stores made before the application id was set: known by their tables alone.
        for (const QByteArray &t : std::as_const(tables)) {
            if (!isStoreTable(t)) {
                r.kind = Kind::Foreign;
                r.detail =
                    QStringLiteral("it holds a table \"%1\"").arg(QString::fromUtf8(t).left(60));
                return r;
            }
        }
        if (!strange.isEmpty()) {
            r.kind = Kind::Foreign;
            r.detail = strange;
            return r;
        }
        // The main part holds nothing of another program, and the log carries the store's
        // mark: a copy of a store's files. Its format is checked once it is opened.
        if (walMarked) {
            r.marked = true;
            r.kind = Kind::Store;
            return r;
        }
        // What the file holds beyond its main part cannot be read without making its
        // shared-memory file, so the file cannot be told from another program's.
        if (walUnread) {
            r.kind = Kind::Foreign;
            r.detail = QStringLiteral("its write-ahead log has no shared-memory file beside it");
            return r;
        }
        // Its log is there and holds no finished write: the making of a store was cut short (a
        // full disk), or another desk is making it now.
        if (tables.isEmpty() && userVersion == 0 && hasWal) {
            r.kind = Kind::Unfinished;
            r.detail = QStringLiteral("neither the file nor its \"-wal\" file holds a finished "
                                      "write");
            return r;
        }
        // What a store's main file holds while its log was never written into it: opened alone
        // it would be an empty store in the place of the clinic's.
        if (tables.isEmpty() && userVersion == 0) {
            r.kind = Kind::Incomplete;
            r.detail = QStringLiteral("the file holds nothing and does not carry the store's mark, "
                                      "as the main file of a store copied without its \"-wal\" "
                                      "file");
            return r;
        }
        if (tables.isEmpty() || userVersion != 0 || !hasMeta || format == 0) {
            r.kind = Kind::Foreign;
            r.detail = tables.isEmpty()
                           ? QStringLiteral("its SQLite user version is %1").arg(userVersion)
                           : QStringLiteral("it lacks the store's format mark");
            return r;
        }
    }
    r.marked = applicationId == kStoreApplicationId;
    if (tables.isEmpty()) {
        r.kind = Kind::Incomplete;
        r.detail = QStringLiteral("the file carries the store's mark but holds none of its tables");
        return r;
    }
    r.kind = format == 0 || format == 1 || format == kStoreFormat ? Kind::Store : Kind::Newer;
    return r;
}

QString StoreFileInspection::refusal(const QString &shown) const
{
    switch (kind) {
    case Kind::Foreign:
        return QStringLiteral("The file %1 is not a VelmoraDesk store (%2): it belongs to another "
                              "program and was left as it is. Name another file for the store.")
            .arg(shown, detail);
    case Kind::Incomplete:
        return QStringLiteral("The store %1 cannot be opened: %2. It was left as it is. Copy a "
                              "store with \"./desk admin backup\", or together with its \"-wal\" "
                              "file while no desk uses it.")
            .arg(shown, detail);
    case Kind::Unfinished:
        return QStringLiteral("The store %1 cannot be opened: %2, as when the making of a store "
                              "was cut short (on a full disk, say). It was left as it is. Once no "
                              "desk uses it, remove it with its \"-wal\" and \"-shm\" files, and "
                              "the store is made anew.")
            .arg(shown, detail);
    case Kind::CutShort:
        return !logBeside
                   ? QStringLiteral("The store %1 cannot be opened: the file is empty (0 bytes), "
                                    "as a store cut short. It was left as it is. Put the store "
                                    "back from a backup; a file that never held a store can be "
                                    "removed, and the store is made anew.")
                         .arg(shown)
                   : QStringLiteral("The store %1 cannot be opened: the file is empty (0 bytes), "
                                    "as a store cut short, beside its \"-wal\" file. Both were "
                                    "left as they are: the log may hold the store, and is not "
                                    "removed. Put the store back from a backup.")
                         .arg(shown);
    case Kind::LogAlone:
        return QStringLiteral(
                   "The store %1 cannot be opened: the file is missing, but its \"-wal\" "
                   "file is there and holds writes, as when the store file was moved "
                   "away or lost. The log was left as it is: it may hold the store, and "
                   "is not written over. Put the store file back beside it, or the "
                   "store back from a backup.")
            .arg(shown);
    case Kind::Link:
        return QStringLiteral("The store %1 cannot be opened: it is a link, and the store follows "
                              "no link to its file (its log and objects folder would be looked for "
                              "beside the link). It was left as it is. Name the file the link "
                              "leads to as the store.")
            .arg(shown);
    case Kind::NotAFile:
        return QStringLiteral("The store %1 cannot be opened: it is not a regular file (a folder, "
                              "a device or a pipe), and was left as it is.")
            .arg(shown);
    case Kind::Newer:
        return QStringLiteral("The store %1 was made by another version of VelmoraDesk.")
            .arg(shown);
    case Kind::New:
    case Kind::Store:
        break;
    }
    return {};
}

} // namespace cloud
