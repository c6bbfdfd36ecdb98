#include "FolderStorage.h"
#include "SqliteBackend.h"
#include "base/FileRead.h"
#include "base/FileWrite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cloud {

namespace {

bool fail(Error *error, Error::Code code, const QString &message)
{
    if (error)
        *error = Error{code, message};
    return false;
}

const char kIncomingName[] = ".incoming";
const char kMarkSuffix[] = ".to";
const char kKeptSuffix[] = ".kept";

bool isIncoming(const QString &path)
{
    return path == QLatin1String(kIncomingName) ||
           path.startsWith(QLatin1String(kIncomingName) + QLatin1Char('/'));
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

QString lastSystemError()
{
    return qt_error_string(errno);
}

// Syncs what the sweep or the store relies on, naming the cause when it cannot.
bool synced(const QString &path, QString *why)
{
    const int failed = base::syncToDisk(path);
    if (failed != 0)
        *why = base::systemErrorText(failed);
    return failed == 0;
}

// Makes `folder` and the folders above it that are missing, each named on the disk before a
// file in it is: a power cut must not take away a folder that a committed row's file is in.
// *why is left empty when a folder cannot be made at all.
bool makeFolder(const QString &folder, QString *why)
{
    QStringList made; // the deepest last
    for (QString f = folder; !QFileInfo(f).isDir(); f = QFileInfo(f).absolutePath()) {
        if (QFileInfo(f).absolutePath() == f)
            break;
        made.prepend(f);
    }
    if (made.isEmpty())
        return true;
    if (!QDir().mkpath(folder))
        return false;
    for (const QString &f : std::as_const(made))
        if (!synced(QFileInfo(f).absolutePath(), why))
            return false;
    return true;
}

bool writeWhole(int fd, const QByteArray &bytes, QString *why)
{
    const int failed = base::writeAll(fd, bytes.constData(), bytes.size());
    if (failed != 0)
        *why = base::systemErrorText(failed);
    return failed == 0;
}

// A file being written in `.incoming`: made new, locked for as long as this lives, written and
// synced. Removed again unless renamed away.
class IncomingFile
{
public:
    IncomingFile() = default;
    IncomingFile(const IncomingFile &) = delete;
    IncomingFile &operator=(const IncomingFile &) = delete;
    ~IncomingFile()
    {
        if (m_fd < 0)
            return;
        if (m_named)
            ::unlink(native(m_path).constData());
        ::close(m_fd);
    }

    bool write(const QString &folder, const QByteArray &bytes, QString *why)
    {
        // A sweep may take a name between its making and its lock: it is then gone, and
        // another is made.
        for (int attempt = 0; attempt < 8 && m_fd < 0; ++attempt) {
            m_name = newObjectToken();
            m_path = folder + QLatin1Char('/') + m_name;
            const QByteArray name = native(m_path);
            const int fd = ::open(name.constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (fd < 0) {
                *why = lastSystemError();
                if (errno == EEXIST)
                    continue;
                return false;
            }
            struct stat mine = {}, named = {};
            if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &mine) == 0 &&
                ::lstat(name.constData(), &named) == 0 && mine.st_ino == named.st_ino &&
                mine.st_dev == named.st_dev) {
                m_fd = fd;
                m_named = true;
                m_device = mine.st_dev;
                m_inode = mine.st_ino;
            } else {
                ::close(fd);
            }
        }
        if (m_fd < 0) {
            if (why->isEmpty())
                *why = QStringLiteral("no file could be made in the incoming folder");
            return false;
        }
        if (!writeWhole(m_fd, bytes, why))
            return false;
        if (::fsync(m_fd) != 0) {
            *why = lastSystemError();
            return false;
        }
        return true;
    }

    // Gone from `.incoming`, renamed into place.
    void renamed() { m_named = false; }

    const QString &name() const { return m_name; }
    const QString &path() const { return m_path; }
    dev_t device() const { return m_device; }
    ino_t inode() const { return m_inode; }

private:
    int m_fd = -1;
    bool m_named = false;
    QString m_name, m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

// Ends with ROLLBACK unless committed.
class Transaction
{
public:
    explicit Transaction(sqlite3 *db) : m_db(db) {}
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    ~Transaction()
    {
        if (m_open)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    int begin()
    {
        const int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        m_open = rc == SQLITE_OK;
        return rc;
    }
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

qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

QString newObjectToken()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString token;
    for (int i = 0; i < 40; ++i)
        token.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(62)]));
    return token;
}

bool sameObjectToken(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    ushort diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= a[i].unicode() ^ b[i].unicode();
    return diff == 0;
}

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

bool leadsInsideFolder(const QString &root, const QString &path)
{
    if (root.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    QString there = path;
    for (;;) {
        const QFileInfo info(there);
        if (info.exists() || info.isSymLink())
            break;
        const qsizetype slash = there.lastIndexOf(QLatin1Char('/'));
        const QStringView last = QStringView(there).mid(slash + 1);
        if (last == u"." || last == u"..")
            return false;
        there.truncate(std::max<qsizetype>(slash, 1));
    }
    // Empty for a link that leads nowhere.
    const QString found = QFileInfo(there).canonicalFilePath();
    if (found.isEmpty())
        return false;
    const QString inside = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return found == root || found.startsWith(inside);
}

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

std::unique_ptr<FolderStorage> FolderStorage::open(const QString &databasePath,
                                                   const QString &folder, QString *error,
                                                   int busyTimeoutMs, bool readOnly)
{
    std::unique_ptr<FolderStorage> s(new FolderStorage);
    s->m_readOnly = readOnly;
    if (readOnly && !QFileInfo(folder).isDir()) {
        // Nothing stored yet: every object is missing, and the folder stays unmade.
        s->m_root = QFileInfo(folder).absoluteFilePath();
    } else if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("The file folder %1 cannot be created.")
                         .arg(QFileInfo(folder).absoluteFilePath());
        return nullptr;
    }
    if (s->m_root.isEmpty())
        s->m_root = QFileInfo(folder).canonicalFilePath();
    // Made by the first put: a store only read, or an import that fails, leaves no trace.
    s->m_incoming = s->m_root + QLatin1Char('/') + QLatin1String(kIncomingName);
    s->m_busyTimeoutMs = s->m_waitMs = std::max(0, busyTimeoutMs);
    // The `objects` table is created by SqliteBackend::open on the same file.
    const QByteArray name =
        readOnly ? QUrl::fromLocalFile(QFileInfo(databasePath).absoluteFilePath()).toEncoded() +
                       "?mode=ro"
                 : databasePath.toUtf8();
    int rc = sqlite3_open_v2(
        name.constData(), &s->m_db,
        readOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI : SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        // As the store's own connection: its close deletes no WAL, its commits are synced.
        sqlite3_db_config(s->m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_busy_handler(s->m_db, &FolderStorage::waitWhileBusy, s.get());
        rc = sqlite3_exec(s->m_db, "PRAGMA synchronous=FULL; SELECT count(*) FROM objects", nullptr,
                          nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        if (error)
            *error = QStringLiteral("The file store beside %1 cannot be opened: %2.")
                         .arg(databasePath, describeSqliteError(rc));
        return nullptr;
    }
    if (!readOnly)
        s->sweep();
    return s;
}

int FolderStorage::waitWhileBusy(void *storage, int count)
{
    auto *s = static_cast<FolderStorage *>(storage);
    const qint64 now = monotonicMs();
    if (count == 0)
        s->m_busySince = now;
    const qint64 left = s->m_waitMs - (now - s->m_busySince);
    if (s->m_abandonWaits || left <= 0)
        return 0;
    // Short sleeps, so that a lock let go is taken soon and an abandoned wait ends soon.
    sqlite3_sleep(int(std::min<qint64>(left, count < 4 ? 1 << count : 20)));
    return 1;
}

void FolderStorage::abandonWaits()
{
    m_abandonWaits = true;
}

void FolderStorage::sweep()
{
    const QStringList names =
        QDir(m_incoming).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    if (names.isEmpty())
        return;
    // Writers rename into place and mark under the write lock: holding it, every mark and kept
    // file seen is one a writer left when it died.
    m_waitMs = 0;
    Transaction transaction(m_db);
    const int rc = transaction.begin();
    m_waitMs = m_busyTimeoutMs;
    if (rc != SQLITE_OK)
        return;
    for (const QString &name : names) {
        const QString file = m_incoming + QLatin1Char('/') + name;
        if (name.endsWith(QLatin1String(kMarkSuffix))) {
            // "path, stamp, device, inode" of a file renamed into place: unless its row went
            // in, the file is taken back out (and a file it replaced put back).
            const QString base = file.chopped(qsizetype(sizeof kMarkSuffix) - 1);
            QFile mark(file);
            const QStringList fields =
                mark.open(QIODevice::ReadOnly)
                    ? QString::fromUtf8(mark.read(8192)).split(QLatin1Char('\n'))
                    : QStringList();
            mark.close();
            const QString target =
                fields.size() >= 4 && isValidObjectPath(fields[0]) && !isIncoming(fields[0])
                    ? filePath(fields[0])
                    : QString();
            if (!target.isEmpty() && leadsInsideFolder(m_root, QFileInfo(target).absolutePath())) {
                // Committed, or another desk's later write is in since.
                qint64 stamp = 0;
                const bool committed =
                    rowStamp(m_db, fields[0], &stamp) && stamp >= fields[1].toLongLong();
                struct stat there = {};
                const bool ours = ::lstat(native(target).constData(), &there) == 0 &&
                                  QString::number(there.st_dev) == fields[2] &&
                                  QString::number(there.st_ino) == fields[3];
                if (ours && !committed) {
                    const QString kept = base + QLatin1String(kKeptSuffix);
                    if (::rename(native(kept).constData(), native(target).constData()) != 0)
                        ::unlink(native(target).constData());
                    // Before the mark goes: a power cut must not keep its loss and not this.
                    base::syncToDisk(QFileInfo(target).absolutePath());
                }
            }
            ::unlink(native(base + QLatin1String(kKeptSuffix)).constData());
            ::unlink(native(file).constData());
            continue;
        }
        if (name.endsWith(QLatin1String(kKeptSuffix)))
            continue; // with its mark, above
        // A file still being written is locked by its writer.
        const int fd =
            ::open(native(file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(native(file).constData());
        ::close(fd);
    }
}

FolderStorage::~FolderStorage()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

QString FolderStorage::filePath(const QString &path) const
{
    return m_root + QLatin1Char('/') + path;
}

bool FolderStorage::put(const QString &path, const QByteArray &bytes, const QString &contentType,
                        StorageMetadata *metadata, Error *error)
{
    if (m_readOnly)
        return fail(
            error, Error::Code::Unavailable,
            QStringLiteral("Cannot write %1: the store is open for reading only.").arg(path));
    if (!isValidObjectPath(path) || isIncoming(path))
        return fail(error, Error::Code::InvalidArgument,
                    QStringLiteral("Refused object path \"%1\".").arg(path.left(80)));
    QMutexLocker lock(&m_mutex);
    const QString file = filePath(path);
    const QString folder = QFileInfo(file).absolutePath();
    // A folder reached through a link could lead outside the store: looked at before anything is
    // made there, and again once its folders are made.
    const auto outside = [&] {
        return fail(error, Error::Code::InvalidArgument,
                    QStringLiteral("Refused object path \"%1\": it leads outside the objects "
                                   "folder.")
                        .arg(path.left(80)));
    };
    if (!leadsInsideFolder(m_root, folder))
        return outside();
    QString why;
    if (!makeFolder(folder, &why) || !makeFolder(m_incoming, &why))
        return fail(error, Error::Code::Unavailable,
                    why.isEmpty()
                        ? QStringLiteral("Cannot create the folder for %1.").arg(path)
                        : QStringLiteral("Cannot create the folder for %1: %2.").arg(path, why));
    if (!leadsInsideFolder(m_root, folder))
        return outside();
    // Written whole and synced before the store's lock is taken, so that other desks do not
    // wait for the disk.
    IncomingFile incoming;
    if (!incoming.write(m_incoming, bytes, &why))
        return fail(error, Error::Code::ResourceExhausted,
                    QStringLiteral("Cannot write %1: %2.").arg(path, why));

    const auto unrecorded = [&](int code) {
        return fail(error, Error::Code::Unavailable,
                    QStringLiteral("Cannot record %1: %2.").arg(path, describeSqliteError(code)));
    };
    Transaction transaction(m_db);
    int rc = transaction.begin();
    if (rc != SQLITE_OK)
        return unrecorded(rc);
    const qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    const QString token = newObjectToken();
    sqlite3_stmt *s = nullptr;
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
    const QString base = m_incoming + QLatin1Char('/') + incoming.name();
    const QString mark = base + QLatin1String(kMarkSuffix);
    const QString kept = base + QLatin1String(kKeptSuffix);
    const QByteArray target = native(file);
    struct Cleanup
    {
        QByteArray mark, kept;
        ~Cleanup()
        {
            ::unlink(kept.constData());
            ::unlink(mark.constData());
        }
    } cleanup{native(mark), native(kept)};
    {
        const int fd = ::open(cleanup.mark.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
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
        if (fd >= 0 && ::close(fd) != 0 && written) {
            why = lastSystemError();
            written = false;
        }
        if (!written)
            return fail(error, Error::Code::ResourceExhausted,
                        QStringLiteral("Cannot write %1: %2.").arg(path, why));
    }
    struct stat before = {};
    const bool existed = ::lstat(target.constData(), &before) == 0;
    if (existed &&
        (S_ISDIR(before.st_mode) || ::link(target.constData(), cleanup.kept.constData()) != 0))
        return fail(error, Error::Code::Unavailable,
                    QStringLiteral("Cannot replace %1: %2.")
                        .arg(path, S_ISDIR(before.st_mode) ? QStringLiteral("it is a folder")
                                                           : lastSystemError()));
    // The mark and the kept file are what the sweep undoes this put by: on the disk before the
    // file takes its place there, or a power cut could leave the new file under the old row.
    if (!synced(m_incoming, &why))
        return fail(error, Error::Code::ResourceExhausted,
                    QStringLiteral("Cannot write %1: %2.").arg(path, why));
    if (::rename(native(incoming.path()).constData(), target.constData()) != 0)
        return fail(error, Error::Code::Unavailable,
                    QStringLiteral("Cannot write %1: %2.").arg(path, lastSystemError()));
    incoming.renamed();
    const auto putBack = [&] {
        if (!existed || ::rename(cleanup.kept.constData(), target.constData()) != 0)
            ::unlink(target.constData());
    };
    if (!synced(folder, &why)) {
        putBack();
        return fail(error, Error::Code::ResourceExhausted,
                    QStringLiteral("Cannot write %1: %2.").arg(path, why));
    }
    rc = transaction.commit();
    if (rc != SQLITE_OK) {
        putBack();
        return unrecorded(rc);
    }
    if (metadata)
        *metadata = StorageMetadata{path, contentType, bytes.size()};
    return true;
}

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

bool FolderStorage::downloadUrl(const QString &path, QUrl *url, Error *error)
{
    if (!isValidObjectPath(path))
        return fail(error, Error::Code::InvalidArgument,
                    QStringLiteral("Refused object path \"%1\".").arg(path.left(80)));
    QMutexLocker lock(&m_mutex);
    QString token, contentType;
    if (!lookup(path, &token, &contentType, error))
        return false;
    if (!QFileInfo::exists(filePath(path)))
        return fail(error, Error::Code::NotFound, QStringLiteral("No object at %1.").arg(path));
    *url = makeDownloadUrl(path, token);
    return true;
}

bool FolderStorage::read(const QString &path, const QString &token, const ObjectReadLimits &limits,
                         QByteArray *bytes, QString *contentType, Error *error)
{
    if (!isValidObjectPath(path))
        return fail(error, Error::Code::InvalidArgument,
                    QStringLiteral("Refused object path \"%1\".").arg(path.left(80)));
    QString file;
    {
        QMutexLocker lock(&m_mutex);
        QString stored;
        if (!lookup(path, &stored, contentType, error))
            return false;
        if (!sameObjectToken(stored, token))
            return fail(error, Error::Code::NotFound, QStringLiteral("No object at %1.").arg(path));
        file = QFileInfo(filePath(path)).canonicalFilePath();
    }
    // Only a regular file inside the folder is read; a FIFO or a device put in its place would
    // block or never end.
    if (!leadsInsideFolder(m_root, file) || !QFileInfo(file).isFile())
        return fail(error, Error::Code::NotFound, QStringLiteral("No object at %1.").arg(path));
    // Without following a link, so a file swapped in after the check above is refused too.
    QString reason;
    switch (base::readRegularFile(file, limits.maxBytes, limits.cancelled, true, bytes, &reason)) {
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
    if (!isValidObjectPath(path))
        return fail(error, Error::Code::InvalidArgument,
                    QStringLiteral("Refused object path \"%1\".").arg(path.left(80)));
    QMutexLocker lock(&m_mutex);
    QString token, contentType;
    if (!lookup(path, &token, &contentType, error))
        return false;
    // The file goes first: a row without its file already reads as missing, and a second
    // remove then clears the row.
    const QString file = filePath(path);
    const QFileInfo info(file);
    if (info.exists() || info.isSymLink()) {
        if (!leadsInsideFolder(m_root, info.absolutePath()))
            return fail(error, Error::Code::InvalidArgument,
                        QStringLiteral("Refused object path \"%1\": it leads outside the "
                                       "objects folder.")
                            .arg(path.left(80)));
        QFile doomed(file);
        if (!doomed.remove())
            return fail(error, Error::Code::Unavailable,
                        QStringLiteral("Cannot remove %1: %2.").arg(path, doomed.errorString()));
    }
    sqlite3_stmt *s = nullptr;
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
