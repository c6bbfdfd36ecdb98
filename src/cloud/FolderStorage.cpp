/*
 * Keeps objects as files under one folder held open, with a SQLite table `objects` holding each
 * path's content type, size, token and update stamp. A put writes and syncs its bytes into
 * `.incoming` first. Then, under a BEGIN IMMEDIATE write lock, it upserts the row, leaves a mark
 * naming the destination and a hard link to any file it replaces, renames the file into place and
 * commits. Reads check the row's token before opening the file. The sweep run by a writable open
 * uses those marks to undo puts whose writers died before committing, and deletes staging files no
 * writer holds.
 */
#include "FolderStorage.h"
#include "SqliteBackend.h"
#include "StoreAddress.h"
#include "StoreFileInspection.h"
#include "base/FileRead.h"
#include "base/FileWrite.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <dirent.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cloud {

namespace {

// Fills `error` only when the caller gave one, and always returns false, so callers can return its
// result directly.
bool fail(Error *error, Error::Code code, const QString &message)
{
    if (error)
        *error = Error{code, message};
    return false;
}

// Staging folder beneath the objects folder; put refuses object paths inside it and the sweep
// never restores into it.
const char kIncomingName[] = ".incoming";
// Suffix of the note a put leaves beside its staged file, naming where that file went.
const char kMarkSuffix[] = ".to";
// Suffix of the hard link a put keeps to the file it replaces.
const char kKeptSuffix[] = ".kept";

// True for `.incoming` itself and anything below it, but not for a name such as `.incomingX` that
// only starts with it.
bool isIncoming(const QString &path)
{
    return path == QLatin1String(kIncomingName) ||
           path.startsWith(QLatin1String(kIncomingName) + QLatin1Char('/'));
}

QString lastSystemError()
{
    return qt_error_string(errno);
}

// Writes all of `bytes`, turning the nonzero error code of base::writeAll into text in `why`,
// which must not be null.
bool writeWhole(int fd, const QByteArray &bytes, QString *why)
{
    const int failed = base::writeAll(fd, bytes.constData(), bytes.size());
    if (failed != 0)
        *why = base::systemErrorText(failed);
    return failed == 0;
}

// Syncs a folder or file the store relies on, naming the cause when it cannot.
bool synced(const FileHandle &handle, QString *why)
{
    const int failed = handle.sync();
    if (failed != 0)
        *why = base::systemErrorText(failed);
    return failed == 0;
}

// The names files wait under in `.incoming`: a token, then nothing, the mark's or the kept
// file's suffix. Nothing else there is the sweep's to take.
bool isStagingName(QByteArrayView name)
{
    // At most one suffix is stripped, and only from this local view: `<token>.to.kept` loses
    // `.kept`, keeps `.to`, and then fails the length test.
    for (const char *suffix : {kMarkSuffix, kKeptSuffix})
        if (name.endsWith(suffix)) {
            name.chop(qsizetype(std::strlen(suffix)));
            break;
        }
    // Forty ASCII letters or digits, the shape newObjectToken makes; `<40 chars>.to` passes, `<39
    // chars>.kept` does not.
    if (name.size() != 40)
        return false;
    for (const char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// A file being written in `.incoming` (held open by the caller as `folder`): made new, locked
// for as long as this lives, written and synced. Removed again unless renamed away.
class IncomingFile
{
public:
    // The folder descriptor is borrowed: it is never closed here and must outlive this object.
    explicit IncomingFile(int folder) : m_folder(folder) {}
    IncomingFile(const IncomingFile &) = delete;
    IncomingFile &operator=(const IncomingFile &) = delete;
    // Only a file this object opened and locked is unlinked, and only while it still lies in
    // `.incoming`; closing the descriptor also drops the lock.
    ~IncomingFile()
    {
        if (m_fd < 0)
            return;
        if (m_named)
            ::unlinkat(m_folder, m_name.constData(), 0);
        ::close(m_fd);
    }

    // Up to eight names are tried: a name already taken (EEXIST) or a file lost before its lock
    // each costs one try, while any other open error returns at once.
    bool write(const QByteArray &bytes, QString *why)
    {
        // A sweep may take a name between its making and its lock: it is then gone, and
        // another is made.
        for (int attempt = 0; attempt < 8 && m_fd < 0; ++attempt) {
            m_name = newObjectToken().toLatin1();
            const int fd = ::openat(m_folder, m_name.constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (fd < 0) {
                *why = lastSystemError();
                if (errno == EEXIST)
                    continue;
                return false;
            }
            struct stat mine = {}, named = {};
            // Locked first, then compared by device and inode with what the name leads to now; the
            // sweep only unlinks files it can lock, so a match after the lock means the file is
            // still the one named.
            if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &mine) == 0 &&
                ::fstatat(m_folder, m_name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                mine.st_ino == named.st_ino && mine.st_dev == named.st_dev) {
                m_fd = fd;
                m_named = true;
                m_device = mine.st_dev;
                m_inode = mine.st_ino;
            } else {
                ::close(fd);
            }
        }
        // `why` holds the last open error when there was one; when every attempt instead lost its
        // file, a general reason is given.
        if (m_fd < 0) {
            if (why->isEmpty())
                *why = QStringLiteral("no file could be made in the incoming folder");
            return false;
        }
        if (!writeWhole(m_fd, bytes, why))
            return false;
        // Synced so the bytes are on disk before a rename makes them visible under the object's
        // path.
        if (::fsync(m_fd) != 0) {
            *why = lastSystemError();
            return false;
        }
        return true;
    }

    // Gone from `.incoming`, renamed into place.
    void renamed() { m_named = false; }

    const QByteArray &name() const { return m_name; }
    // Identity of the written file, recorded in the mark so that the sweep can tell whether the
    // file at the object's path is still this one.
    dev_t device() const { return m_device; }
    ino_t inode() const { return m_inode; }

private:
    int m_folder;
    int m_fd = -1;
    bool m_named = false;
    QByteArray m_name;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

// Ends with ROLLBACK unless committed.
class Transaction
{
public:
    // The connection is borrowed and never closed here.
    explicit Transaction(sqlite3 *db) : m_db(db) {}
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    ~Transaction()
    {
        if (m_open)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    // BEGIN IMMEDIATE takes the write lock at once, waiting through the busy handler, so later
    // statements cannot fail for want of it. m_open is set only on success, so a failed begin
    // rolls nothing back.
    int begin()
    {
        const int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        m_open = rc == SQLITE_OK;
        return rc;
    }
    // A failed commit leaves m_open set, so the destructor still rolls the transaction back.
    int commit()
    {
        const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            m_open = false;
        return rc;
    }

private:
    sqlite3 *m_db;
    bool m_open = false;
};

// The row of `path` and its `updated` stamp; false when there is none or it cannot be read.
bool rowStamp(sqlite3 *db, const QString &path, qint64 *stamp)
{
    // A prepare or step failure reads the same as no row and leaves `*stamp` untouched.
    sqlite3_stmt *s = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT updated FROM objects WHERE path=?1", -1, &s, nullptr) ==
        SQLITE_OK) {
        const QByteArray p = path.toUtf8();
        sqlite3_bind_text(s, 1, p.constData(), int(p.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(s) == SQLITE_ROW) {
            *stamp = sqlite3_column_int64(s, 0);
            found = true;
        }
    }
    sqlite3_finalize(s);
    return found;
}

// Steady clock, so busy waits are measured apart from any change to the wall clock.
qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Forty characters, each drawn by the system random generator from 62 letters and digits, which
// gives about 238 bits.
QString newObjectToken()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString token;
    for (int i = 0; i < 40; ++i)
        token.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(62)]));
    return token;
}

// Every character is compared and the differences OR-ed together, so the time taken depends on the
// length, not on where the first mismatch lies; only unequal lengths return early.
bool sameObjectToken(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    ushort diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= a[i].unicode() ^ b[i].unicode();
    return diff == 0;
}

// At most 1024 characters, with no control character, DEL or backslash, and no empty, `.` or `..`
// segment; `a//b`, `/a`, `a/` and `a/../b` are all refused.
bool isValidObjectPath(const QString &path)
{
    if (path.isEmpty() || path.size() > 1024)
        return false;
    for (QChar c : path)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\'))
            return false;
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString &s : segments)
        if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String(".."))
            return false;
    return true;
}

// The path goes after a leading slash with an empty host, and the token becomes a query item;
// parseDownloadUrl reverses this.
QUrl makeDownloadUrl(const QString &path, const QString &token)
{
    QUrl url;
    url.setScheme(QStringLiteral("velmora-object"));
    url.setHost(QString());
    url.setPath(QLatin1Char('/') + path);
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("token"), token);
    url.setQuery(q);
    return url;
}

// `*path` and `*token` are written before the final checks, so they may hold values even when
// false is returned.
bool parseDownloadUrl(const QUrl &url, QString *path, QString *token)
{
    if (!url.isValid() || url.scheme() != QLatin1String("velmora-object") || !url.host().isEmpty())
        return false;
    const QString p = url.path(QUrl::FullyDecoded);
    if (!p.startsWith(QLatin1Char('/')))
        return false;
    *path = p.mid(1);
    *token = QUrlQuery(url).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    return isValidObjectPath(*path) && !token->isEmpty();
}

// Builds the store in steps, and any failure returns null with `error` filled when given: open the
// folder (made when writable), open the database, probe the table, and run the sweep when
// writable.
std::unique_ptr<FolderStorage> FolderStorage::open(const QString &databasePath,
                                                   const QString &folder, QString *error,
                                                   int busyTimeoutMs, bool readOnly)
{
    std::unique_ptr<FolderStorage> s(new FolderStorage);
    s->m_readOnly = readOnly;
    // Absolute path kept so that storeInPlace can later compare the held folder with whatever this
    // path names.
    s->m_root = QFileInfo(folder).absoluteFilePath();
    const QString shown = printableText(s->m_root);
    // Held open from here on: every name in it is resolved beneath this handle.
    const int failed = ObjectFolder::open(folder, !readOnly, &s->m_folder);
    // ELOOP from the folder open means a link stands at the folder's path.
    if (failed == ELOOP) {
        if (error)
            *error = QStringLiteral("The objects folder %1 is a link: the store follows no link "
                                    "there, and left it as it is. Put the folder itself in its "
                                    "place, or name the folder it leads to as the objects folder.")
                         .arg(shown);
        return nullptr;
    }
    // Read only, nothing stored yet: every object is missing, and the folder stays unmade.
    if (failed != 0 && !(readOnly && failed == ENOENT)) {
        if (error)
            *error = failed == ENOTDIR
                         ? QStringLiteral("The objects folder %1 is not a folder, and was left "
                                          "as it is.")
                               .arg(shown)
                         : QStringLiteral("The objects folder %1 cannot be %2: %3.")
                               .arg(shown,
                                    readOnly ? QStringLiteral("opened") : QStringLiteral("created"),
                                    base::systemErrorText(failed));
        return nullptr;
    }
    // Negative timeouts count as zero. m_waitMs is the limit now in force, which the sweep sets to
    // zero for a moment, and m_busyTimeoutMs is the value it goes back to.
    s->m_busyTimeoutMs = s->m_waitMs = std::max(0, busyTimeoutMs);
    // The `objects` table is created by SqliteBackend::open on the same file. Read only, the
    // store's files are left as they were.
    QString why;
    // Read only, the database is named by the URI that StoreFileInspection returns; an empty
    // result means no such URI could be made, with the reason in `why`.
    const QByteArray name =
        readOnly ? StoreFileInspection::untouchedUri(databasePath, &why) : databasePath.toUtf8();
    if (name.isEmpty()) {
        if (error)
            *error = QStringLiteral("The file store beside %1 cannot be read: %2.")
                         .arg(databasePath, why);
        return nullptr;
    }
    // Writable opens pass no SQLITE_OPEN_CREATE, so a missing database file is an error rather
    // than made new.
    int rc = sqlite3_open_v2(
        name.constData(), &s->m_db,
        readOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI : SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        // As the store's own connection: its close deletes no WAL, its commits are synced.
        sqlite3_db_config(s->m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        // Every lock wait on this connection goes through waitWhileBusy, with this store as its
        // state.
        sqlite3_busy_handler(s->m_db, &FolderStorage::waitWhileBusy, s.get());
        // Counting the rows fails at once when the table is missing, so a file that is not the
        // store is refused here.
        rc = sqlite3_exec(s->m_db, "PRAGMA synchronous=FULL; SELECT count(*) FROM objects", nullptr,
                          nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        if (error)
            *error = QStringLiteral("The file store beside %1 cannot be opened: %2.")
                         .arg(databasePath, describeSqliteError(rc));
        return nullptr;
    }
    s->m_databasePath = databasePath;
    // Kept so that storeInPlace can ask whether the store's files have moved since the open.
    s->m_files = StoreFiles::at(databasePath);
    if (!readOnly) {
        // A non-empty result is the sweep's refusal of `.incoming`; a store busy elsewhere gives
        // none.
        if (const QString refused = s->sweep(); !refused.isEmpty()) {
            if (error)
                *error = refused;
            return nullptr;
        }
    }
    return s;
}

// True when nothing moved; otherwise it fails as Unavailable with `what` and the reason, adding
// that nothing was written when `writing`.
bool FolderStorage::storeInPlace(const QString &what, bool writing, Error *error) const
{
    QString moved = m_files.movedAt(m_databasePath);
    // The folder held open against the one at its path now (not through a link in its place).
    struct stat held = {}, now = {};
    // The store files are asked first. Only when they report nothing, the folder is open and its
    // fstat succeeds, is it compared by device and inode with what its path names now, without
    // following a link.
    if (moved.isEmpty() && m_folder.isOpen() && ::fstat(m_folder.handle(), &held) == 0) {
        const bool there = ::fstatat(AT_FDCWD, QFile::encodeName(m_root).constData(), &now,
                                     AT_SYMLINK_NOFOLLOW) == 0;
        if (!there || now.st_dev != held.st_dev || now.st_ino != held.st_ino)
            moved = QStringLiteral("the objects folder %1 was %2 while this desk had it open")
                        .arg(printableText(m_root),
                             there ? QStringLiteral("replaced") : QStringLiteral("moved away"));
    }
    return moved.isEmpty() ||
           fail(error, Error::Code::Unavailable,
                QStringLiteral("%1: %2%3; restart the desk to use the store now at that path.")
                    .arg(what, writing ? QStringLiteral("nothing was written, as ") : QString(),
                         moved));
}

// SQLite's busy handler: `count` is the number of earlier calls in this wait, so the first call
// starts the clock. Returning 0 gives up with SQLITE_BUSY, and 1 tries again.
int FolderStorage::waitWhileBusy(void *storage, int count)
{
    auto *s = static_cast<FolderStorage *>(storage);
    const qint64 now = monotonicMs();
    if (count == 0)
        s->m_busySince = now;
    // Sleeps run 1, 2, 4 and 8 ms for the first four calls, then 20 ms each, never longer than the
    // time left; with a 100 ms limit that is 15 ms, then about four 20 ms sleeps and a shorter
    // last one.
    const qint64 left = s->m_waitMs - (now - s->m_busySince);
    if (s->m_abandonWaits || left <= 0)
        return 0;
    // Short sleeps, so that a lock let go is taken soon and an abandoned wait ends soon.
    sqlite3_sleep(int(std::min<qint64>(left, count < 4 ? 1 << count : 20)));
    return 1;
}

// From now on every busy wait gives up at its next call; nothing shown here clears the flag.
void FolderStorage::abandonWaits()
{
    m_abandonWaits = true;
}

// Shared by sweep and put when `.incoming` is a link or not a folder.
QString FolderStorage::incomingRefused() const
{
    return QStringLiteral("In the objects folder %1, \"%2\" is not a folder of the store's "
                          "own (a link or a file stands there): nothing is written or removed "
                          "through it, and it was left as it is. Remove it, and the store makes "
                          "the folder anew.")
        .arg(printableText(m_root), QLatin1String(kIncomingName));
}

// Returns the refusal text when `.incoming` is a link or not a folder. Otherwise it returns an
// empty string, including when `.incoming` is missing, cannot be listed, or the write lock cannot
// be had at once.
QString FolderStorage::sweep()
{
    int failed = 0;
    const FileHandle incoming = m_folder.folder(QLatin1String(kIncomingName), false, &failed);
    if (!incoming)
        return failed == ELOOP || failed == ENOTDIR ? incomingRefused() : QString();
    // Only the names this store gives its own files there.
    QList<QByteArray> names;
    // The listing works on a duplicate because closedir closes the descriptor it was given, while
    // `incoming` still owns its own.
    const int copy = ::fcntl(incoming.get(), F_DUPFD_CLOEXEC, 0);
    if (DIR *listing = copy >= 0 ? ::fdopendir(copy) : nullptr) {
        while (const dirent *entry = ::readdir(listing))
            if (isStagingName(entry->d_name))
                names.append(QByteArray(entry->d_name));
        ::closedir(listing); // and `copy` with it
    } else if (copy >= 0) {
        ::close(copy);
    }
    // With no staging names left, the write lock is never taken.
    if (names.isEmpty())
        return {};
    std::sort(names.begin(), names.end());
    // Writers rename into place and mark under the write lock: holding it, every mark and kept
    // file seen is one a writer left when it died.
    m_waitMs = 0;
    // With m_waitMs at zero, begin gives up at its first busy call, so a store busy elsewhere
    // leaves the sweep to a later open.
    Transaction transaction(m_db);
    const int rc = transaction.begin();
    m_waitMs = m_busyTimeoutMs;
    // Not getting the lock is no error: nothing is swept and the open goes on.
    if (rc != SQLITE_OK)
        return {};
    const int at = incoming.get();
    for (const QByteArray &name : std::as_const(names)) {
        // For a mark, the kept name is `<token>.to` with `.to` cut off (sizeof counts the
        // terminating zero, hence the minus one) and `.kept` added.
        if (name.endsWith(kMarkSuffix)) {
            // A writer died after renaming its file into place: unless its row went in, the
            // file is taken back out (and a file it replaced put back).
            const QByteArray kept =
                name.chopped(qsizetype(sizeof kMarkSuffix) - 1) + QByteArray(kKeptSuffix);
            QStringList fields;
            if (const FileHandle mark(
                    ::openat(at, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
                mark) {
                // The note is taken from a single read of at most 8192 bytes; a short or
                // unreadable note gives fewer than four fields, so it is only deleted.
                QByteArray note(8192, Qt::Uninitialized);
                const ssize_t got = ::read(mark.get(), note.data(), size_t(note.size()));
                note.resize(std::max<ssize_t>(got, 0));
                fields = QString::fromUtf8(note).split(QLatin1Char('\n'));
            }
            // Lines hold the path, the put's stamp, and the staged file's device and inode; the
            // closing newline adds a fifth, empty field.
            if (fields.size() >= 4 && isValidObjectPath(fields[0]) && !isIncoming(fields[0])) {
                const auto [folderPath, fileName] = splitObjectPath(fields[0]);
                const QByteArray file = QFile::encodeName(fileName);
                const FileHandle folder = m_folder.folder(folderPath, false, &failed);
                // Committed, or another desk's later write is in since.
                qint64 stamp = 0;
                // Counted as committed when the row's `updated` is at least the put's stamp. With
                // a mark stamp of 1000, a row at 1000 is committed, while a row at 900 or no row
                // at all is not.
                const bool committed =
                    rowStamp(m_db, fields[0], &stamp) && stamp >= fields[1].toLongLong();
                struct stat there = {};
                // The file at the path is touched only while it is still the staged file by device
                // and inode, so a file a later put placed there stays.
                const bool ours =
                    folder &&
                    ::fstatat(folder.get(), file.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                    QString::number(there.st_dev) == fields[2] &&
                    QString::number(there.st_ino) == fields[3];
                // Only an uncommitted file of this put is undone. The mark and the kept link are
                // then deleted in every case: undone, committed, foreign or unreadable.
                if (ours && !committed) {
                    // The kept link restores the replaced file over the new one; when no replaced
                    // file was kept, the new file is unlinked, leaving the path as empty as it was
                    // before the put.
                    if (::renameat(at, kept.constData(), folder.get(), file.constData()) != 0)
                        ::unlinkat(folder.get(), file.constData(), 0);
                    // Before the mark goes: a power cut must not keep its loss and not this.
                    folder.sync();
                }
            }
            ::unlinkat(at, kept.constData(), 0);
            ::unlinkat(at, name.constData(), 0);
            continue;
        }
        // Kept files that no mark points to stay where they are.
        if (name.endsWith(kKeptSuffix))
            continue; // with its mark, above
        // A file still being written is locked by its writer.
        const FileHandle file(
            ::openat(at, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened = {}, named = {};
        // Deleted only as a regular file, lockable without waiting and still the file its name
        // leads to; a live writer's lock makes flock fail, and the file stays.
        if (file && ::fstat(file.get(), &opened) == 0 && S_ISREG(opened.st_mode) &&
            ::flock(file.get(), LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(at, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            ::unlinkat(at, name.constData(), 0);
    }
    return {};
}

FolderStorage::~FolderStorage()
{
    // A handle left by a failed sqlite3_open_v2 is closed here too.
    if (m_db)
        sqlite3_close_v2(m_db);
}

// A link on the path (ELOOP) is the caller's bad path, reported as InvalidArgument, and any other
// error as Unavailable; always returns false.
bool FolderStorage::folderRefused(const QString &path, int failed, Error *error) const
{
    if (failed == ELOOP)
        return fail(error, Error::Code::InvalidArgument,
                    QStringLiteral("Refused object path \"%1\": a link stands on its way in the "
                                   "objects folder, and no link is followed there.")
                        .arg(path.left(80)));
    return fail(error, Error::Code::Unavailable,
                QStringLiteral("Cannot create the folder for %1: %2.")
                    .arg(path, base::systemErrorText(failed)));
}

bool FolderStorage::put(const QString &path, const QByteArray &bytes, const QString &contentType,
                        StorageMetadata *metadata, Error *error)
{
    // Refused before any check touches the folder or the database.
    if (m_readOnly)
        return fail(
            error, Error::Code::Unavailable,
            QStringLiteral("Cannot write %1: the store is open for reading only.").arg(path));
    if (!storeInPlace(QStringLiteral("Cannot write %1").arg(path), true, error))
        return false;
    // Paths into `.incoming` are refused, so no object can land where the sweep takes files.
    if (!isValidObjectPath(path) || isIncoming(path))
        return fail(error, Error::Code::InvalidArgument,
                    QStringLiteral("Refused object path \"%1\".").arg(path.left(80)));
    // Only one put, read or remove at a time on this object; other connections are kept apart by
    // SQLite's write lock.
    QMutexLocker lock(&m_mutex);
    const auto [folderPath, fileName] = splitObjectPath(path);
    const QByteArray file = QFile::encodeName(fileName);
    // Its folders made (each synced in its parent) before anything is written, and a link on
    // the way refused without waiting for the store.
    int failed = 0;
    if (!m_folder.folder(folderPath, true, &failed))
        return folderRefused(path, failed, error);
    // `.incoming` is made when missing, so a store whose staging folder was removed makes it again
    // here.
    const FileHandle incomingFolder = m_folder.folder(QLatin1String(kIncomingName), true, &failed);
    if (!incomingFolder)
        return failed == ELOOP || failed == ENOTDIR
                   ? fail(error, Error::Code::Unavailable,
                          QStringLiteral("Cannot write %1: %2").arg(path, incomingRefused()))
                   : fail(error, Error::Code::Unavailable,
                          QStringLiteral("Cannot create the folder for %1: %2.")
                              .arg(path, base::systemErrorText(failed)));
    const int at = incomingFolder.get();
    // Written whole and synced before the store's lock is taken, so that other desks do not
    // wait for the disk.
    QString why;
    // Destroyed on every return after this, which unlinks the staged file unless it was renamed
    // into place.
    IncomingFile incoming(at);
    if (!incoming.write(bytes, &why))
        return fail(error, Error::Code::ResourceExhausted,
                    QStringLiteral("Cannot write %1: %2.").arg(path, why));

    const auto unrecorded = [&](int code) {
        return fail(error, Error::Code::Unavailable,
                    QStringLiteral("Cannot record %1: %2.").arg(path, describeSqliteError(code)));
    };
    // Until the commit, every return rolls back the upsert.
    Transaction transaction(m_db);
    int rc = transaction.begin();
    if (rc != SQLITE_OK)
        return unrecorded(rc);
    // Looked up again under the lock: a folder swapped for a link while this waited is refused,
    // and the file goes into the folder found now, whatever is renamed about meanwhile.
    const FileHandle folder = m_folder.folder(folderPath, true, &failed);
    if (!folder)
        return folderRefused(path, failed, error);
    // Wall clock stamp stored as `updated` and written into the mark; the sweep compares the two.
    const qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    const QString token = newObjectToken();
    sqlite3_stmt *s = nullptr;
    // A new path gets a fresh token, while an existing path keeps its token, so a download URL
    // made earlier stays good after the object is replaced; only type, size and stamp change.
    rc = sqlite3_prepare_v2(
        m_db,
        "INSERT INTO objects(path, content_type, size, token, updated) VALUES(?1, ?2, ?3, ?4, ?5)"
        " ON CONFLICT(path) DO UPDATE SET content_type=excluded.content_type,"
        " size=excluded.size, updated=excluded.updated",
        -1, &s, nullptr);
    if (rc == SQLITE_OK) {
        const QByteArray p = path.toUtf8(), c = contentType.toUtf8(), t = token.toUtf8();
        sqlite3_bind_text(s, 1, p.constData(), int(p.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, c.constData(), int(c.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 3, bytes.size());
        sqlite3_bind_text(s, 4, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 5, stamp);
        rc = sqlite3_step(s);
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE)
        return unrecorded(rc);

    // The mark says where the file goes, so that a sweep can take it back out should this
    // process die before the row is committed; a file it replaces is kept beside the mark.
    struct Cleanup
    {
        int at;
        QByteArray mark, kept;
        // Declared after `transaction` and `incoming`, so it is destroyed before them, deleting
        // the mark and kept link on every return, success included.
        ~Cleanup()
        {
            ::unlinkat(at, kept.constData(), 0);
            ::unlinkat(at, mark.constData(), 0);
        }
    } cleanup{at, incoming.name() + kMarkSuffix, incoming.name() + kKeptSuffix};
    {
        // O_EXCL on a name taken from this put's own fresh token.
        const int fd = ::openat(at, cleanup.mark.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        // For `a/b` at stamp 1000 the note reads `a/b\n1000\n<device>\n<inode>\n`.
        const QByteArray note =
            (QStringList{path, QString::number(stamp), QString::number(incoming.device()),
                         QString::number(incoming.inode())}
                 .join(QLatin1Char('\n')) +
             QLatin1Char('\n'))
                .toUtf8();
        bool written = fd >= 0 && writeWhole(fd, note, &why);
        if (fd < 0) {
            why = lastSystemError();
        } else if (written && ::fsync(fd) != 0) {
            why = lastSystemError();
            written = false;
        }
        // A failed close counts only when nothing failed before it, so `why` keeps the first
        // error.
        if (fd >= 0 && ::close(fd) != 0 && written) {
            why = lastSystemError();
            written = false;
        }
        if (!written)
            return fail(error, Error::Code::ResourceExhausted,
                        QStringLiteral("Cannot write %1: %2.").arg(path, why));
    }
    struct stat before = {};
    const bool existed =
        ::fstatat(folder.get(), file.constData(), &before, AT_SYMLINK_NOFOLLOW) == 0;
    // A folder at the path cannot be replaced. An existing file is hard-linked as the kept file
    // before the rename drops its name, so that either the sweep or putBack can restore it.
    if (existed && (S_ISDIR(before.st_mode) ||
                    ::linkat(folder.get(), file.constData(), at, cleanup.kept.constData(), 0) != 0))
        return fail(error, Error::Code::Unavailable,
                    QStringLiteral("Cannot replace %1: %2.")
                        .arg(path, S_ISDIR(before.st_mode) ? QStringLiteral("it is a folder")
                                                           : lastSystemError()));
    // The mark and the kept file are what the sweep undoes this put by: on the disk before the
    // file takes its place there, or a power cut could leave the new file under the old row.
    if (!synced(incomingFolder, &why))
        return fail(error, Error::Code::ResourceExhausted,
                    QStringLiteral("Cannot write %1: %2.").arg(path, why));
    // The rename swaps the new file in over any old one in one step, so readers see either the old
    // file or the new one.
    if (::renameat(at, incoming.name().constData(), folder.get(), file.constData()) != 0)
        return fail(error, Error::Code::Unavailable,
                    QStringLiteral("Cannot write %1: %2.").arg(path, lastSystemError()));
    // From here the staged file's destructor no longer unlinks it; undoing now falls to putBack or
    // the sweep.
    incoming.renamed();
    // Undoes the rename: the kept link goes back over the new file, or, when nothing was replaced
    // or that rename fails, the new file is unlinked.
    const auto putBack = [&] {
        if (!existed ||
            ::renameat(at, cleanup.kept.constData(), folder.get(), file.constData()) != 0)
            ::unlinkat(folder.get(), file.constData(), 0);
    };
    // Folder synced so the rename is on disk before the row commits; on failure the rename is
    // undone and the transaction rolls back.
    if (!synced(folder, &why)) {
        putBack();
        return fail(error, Error::Code::ResourceExhausted,
                    QStringLiteral("Cannot write %1: %2.").arg(path, why));
    }
    // A failed commit puts the old file back before the rollback, so row and file stay matched.
    rc = transaction.commit();
    if (rc != SQLITE_OK) {
        putBack();
        return unrecorded(rc);
    }
    if (metadata)
        *metadata = StorageMetadata{path, contentType, bytes.size()};
    return true;
}

// Reads the row's token and type; no row gives NotFound, and an SQLite error gives Unavailable.
// Each caller here holds m_mutex.
bool FolderStorage::lookup(const QString &path, QString *token, QString *contentType, Error *error)
{
    sqlite3_stmt *s = nullptr;
    int rc = sqlite3_prepare_v2(m_db, "SELECT token, content_type FROM objects WHERE path=?1", -1,
                                &s, nullptr);
    if (rc == SQLITE_OK) {
        const QByteArray p = path.toUtf8();
        sqlite3_bind_text(s, 1, p.constData(), int(p.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            *token = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
            *contentType =
                QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 1)));
        }
    }
    sqlite3_finalize(s);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return fail(error, Error::Code::NotFound, QStringLiteral("No object at %1.").arg(path));
    return fail(error, Error::Code::Unavailable,
                QStringLiteral("Cannot read the object list: %1.").arg(describeSqliteError(rc)));
}

// A row is not enough: a regular file must also stand at the path, so a row whose file is gone, as
// after a remove stopped part way, reads as missing.
bool FolderStorage::downloadUrl(const QString &path, QUrl *url, Error *error)
{
    if (!isValidObjectPath(path))
        return fail(error, Error::Code::InvalidArgument,
                    QStringLiteral("Refused object path \"%1\".").arg(path.left(80)));
    if (!storeInPlace(QStringLiteral("Cannot read %1").arg(path), false, error))
        return false;
    QMutexLocker lock(&m_mutex);
    QString token, contentType;
    if (!lookup(path, &token, &contentType, error))
        return false;
    if (!isStoredFile(path))
        return fail(error, Error::Code::NotFound, QStringLiteral("No object at %1.").arg(path));
    *url = makeDownloadUrl(path, token);
    return true;
}

// The token is checked under the mutex and the file read outside it, so a long read does not hold
// up other calls on this object; a wrong token reads as NotFound, the same as no object.
bool FolderStorage::read(const QString &path, const QString &token, const ObjectReadLimits &limits,
                         QByteArray *bytes, QString *contentType, Error *error)
{
    if (!isValidObjectPath(path))
        return fail(error, Error::Code::InvalidArgument,
                    QStringLiteral("Refused object path \"%1\".").arg(path.left(80)));
    if (!storeInPlace(QStringLiteral("Cannot read %1").arg(path), false, error))
        return false;
    {
        QMutexLocker lock(&m_mutex);
        QString stored;
        if (!lookup(path, &stored, contentType, error))
            return false;
        if (!sameObjectToken(stored, token))
            return fail(error, Error::Code::NotFound, QStringLiteral("No object at %1.").arg(path));
    }
    // Only a regular file, reached through no link, is read; opened non-blocking, so that a FIFO
    // or a device put in its place cannot hold the read.
    int failed = 0;
    const FileHandle file = m_folder.file(path, O_RDONLY | O_NONBLOCK, &failed);
    if (!file)
        return fail(error, Error::Code::NotFound, QStringLiteral("No object at %1.").arg(path));
    QString reason;
    // A file that cannot be opened or is not regular reads as missing; only a failed read reports
    // its reason.
    switch (base::readOpenedFile(file.get(), limits.maxBytes, limits.cancelled, bytes, &reason)) {
    case base::FileRead::Ok:
        return true;
    case base::FileRead::Unopenable:
    case base::FileRead::NotRegular:
        return fail(error, Error::Code::NotFound, QStringLiteral("No object at %1.").arg(path));
    case base::FileRead::TooLarge:
        if (error)
            *error = objectTooLarge(path, limits.maxBytes);
        return false;
    case base::FileRead::Cancelled:
        if (error)
            *error = objectReadCancelled(path);
        return false;
    case base::FileRead::ReadFailed:
        break;
    }
    return fail(error, Error::Code::Unavailable,
                QStringLiteral("Cannot read %1: %2.").arg(path, reason));
}

bool FolderStorage::isStoredFile(const QString &path) const
{
    int failed = 0;
    // O_PATH opens without reading, only to learn the file type.
    const FileHandle file = m_folder.file(path, O_PATH, &failed);
    struct stat st = {};
    return file && ::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode);
}

// Error for a read stopped at limits.maxBytes.
Error objectTooLarge(const QString &path, qint64 maxBytes)
{
    return Error{Error::Code::ResourceExhausted,
                 QStringLiteral("The object %1 is larger than %2 bytes.")
                     .arg(path, QString::number(maxBytes))};
}

Error objectReadCancelled(const QString &path)
{
    return Error{Error::Code::Unavailable, QStringLiteral("Reading %1 was cancelled.").arg(path)};
}

bool FolderStorage::remove(const QString &path, Error *error)
{
    if (m_readOnly)
        return fail(
            error, Error::Code::Unavailable,
            QStringLiteral("Cannot remove %1: the store is open for reading only.").arg(path));
    if (!storeInPlace(QStringLiteral("Cannot remove %1").arg(path), true, error))
        return false;
    if (!isValidObjectPath(path))
        return fail(error, Error::Code::InvalidArgument,
                    QStringLiteral("Refused object path \"%1\".").arg(path.left(80)));
    // A missing row ends the remove as NotFound before any file is touched.
    QMutexLocker lock(&m_mutex);
    QString token, contentType;
    if (!lookup(path, &token, &contentType, error))
        return false;
    // The file goes first: a row without its file already reads as missing, and a second
    // remove then clears the row.
    const auto [folderPath, fileName] = splitObjectPath(path);
    int failed = 0;
    // A missing folder, or a file standing where a folder should be, means the object's file is
    // already gone, so the row is still deleted.
    const FileHandle folder = m_folder.folder(folderPath, false, &failed);
    if (!folder && failed == ELOOP)
        return folderRefused(path, failed, error);
    if (!folder && failed != ENOENT && failed != ENOTDIR)
        return fail(
            error, Error::Code::Unavailable,
            QStringLiteral("Cannot remove %1: %2.").arg(path, base::systemErrorText(failed)));
    // ENOENT from unlinkat is a file already gone, which still lets the row be deleted.
    if (folder && ::unlinkat(folder.get(), QFile::encodeName(fileName).constData(), 0) != 0 &&
        errno != ENOENT)
        return fail(error, Error::Code::Unavailable,
                    QStringLiteral("Cannot remove %1: %2.").arg(path, lastSystemError()));
    sqlite3_stmt *s = nullptr;
    // Committed on its own as a single statement, waiting through the busy handler like any other
    // write.
    int rc = sqlite3_prepare_v2(m_db, "DELETE FROM objects WHERE path=?1", -1, &s, nullptr);
    if (rc == SQLITE_OK) {
        const QByteArray p = path.toUtf8();
        sqlite3_bind_text(s, 1, p.constData(), int(p.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(s);
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE)
        return fail(error, Error::Code::Unavailable,
                    QStringLiteral("Cannot forget %1: %2.").arg(path, describeSqliteError(rc)));
    return true;
}

} // namespace cloud
