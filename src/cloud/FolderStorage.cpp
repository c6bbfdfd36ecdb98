#include "FolderStorage.h"
#include "FileRead.h"
#include "SqliteBackend.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUrlQuery>

#include <sqlite3.h>

namespace cloud {

namespace {

bool fail(Error *error, Error::Code code, const QString &message)
{
    if (error)
        *error = Error{code, message};
    return false;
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
                                                   int busyTimeoutMs)
{
    std::unique_ptr<FolderStorage> s(new FolderStorage);
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("The file folder %1 cannot be created.")
                         .arg(QFileInfo(folder).absoluteFilePath());
        return nullptr;
    }
    s->m_root = QFileInfo(folder).canonicalFilePath();
    // The `objects` table is created by SqliteBackend::open on the same file.
    int rc = sqlite3_open_v2(databasePath.toUtf8().constData(), &s->m_db, SQLITE_OPEN_READWRITE,
                             nullptr);
    if (rc == SQLITE_OK) {
        // As the store's own connection: its close deletes no WAL, its commits are synced.
        sqlite3_db_config(s->m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_busy_timeout(s->m_db, busyTimeoutMs);
        rc = sqlite3_exec(s->m_db, "PRAGMA synchronous=FULL; SELECT count(*) FROM objects", nullptr,
                          nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        if (error)
            *error = QStringLiteral("The file store beside %1 cannot be opened: %2.")
                         .arg(databasePath, describeSqliteError(rc));
        return nullptr;
    }
    return s;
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
    if (!isValidObjectPath(path))
        return fail(error, Error::Code::InvalidArgument,
                    QStringLiteral("Refused object path \"%1\".").arg(path.left(80)));
    QMutexLocker lock(&m_mutex);
    const QString file = filePath(path);
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return fail(error, Error::Code::Unavailable,
                    QStringLiteral("Cannot create the folder for %1.").arg(path));
    // A folder reached through a link could lead outside the store.
    if (!QFileInfo(QFileInfo(file).absolutePath()).canonicalFilePath().startsWith(m_root))
        return fail(error, Error::Code::InvalidArgument,
                    QStringLiteral("Refused object path \"%1\".").arg(path.left(80)));
    const bool existed = QFileInfo::exists(file);
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return fail(error, Error::Code::ResourceExhausted,
                    QStringLiteral("Cannot write %1: %2.").arg(path, out.errorString()));

    const QString token = newObjectToken();
    sqlite3_stmt *s = nullptr;
    int rc = sqlite3_prepare_v2(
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
        sqlite3_bind_int64(s, 5, QDateTime::currentMSecsSinceEpoch());
        rc = sqlite3_step(s);
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) {
        // A new file that no row lists would stay on the disk, unreachable.
        if (!existed)
            QFile::remove(file);
        return fail(error, Error::Code::Unavailable,
                    QStringLiteral("Cannot record %1: %2.").arg(path, describeSqliteError(rc)));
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
    if (!file.startsWith(m_root + QLatin1Char('/')) || !QFileInfo(file).isFile())
        return fail(error, Error::Code::NotFound, QStringLiteral("No object at %1.").arg(path));
    // Without following a link, so a file swapped in after the check above is refused too.
    QString reason;
    switch (readRegularFile(file, limits.maxBytes, limits.cancelled, true, bytes, &reason)) {
    case FileRead::Ok:
        return true;
    case FileRead::Unopenable:
    case FileRead::NotRegular:
        return fail(error, Error::Code::NotFound, QStringLiteral("No object at %1.").arg(path));
    case FileRead::TooLarge:
        if (error)
            *error = objectTooLarge(path, limits.maxBytes);
        return false;
    case FileRead::Cancelled:
        if (error)
            *error = objectReadCancelled(path);
        return false;
    case FileRead::ReadFailed:
        break;
    }
    return fail(error, Error::Code::Unavailable,
                QStringLiteral("Cannot read %1: %2.").arg(path, reason));
}

Error objectTooLarge(const QString &path, qint64 maxBytes)
{
    return Error{Error::Code::ResourceExhausted,
                 QStringLiteral("The object %1 is larger than %2 bytes.").arg(path).arg(maxBytes)};
}

Error objectReadCancelled(const QString &path)
{
    return Error{Error::Code::Unavailable, QStringLiteral("Reading %1 was cancelled.").arg(path)};
}

bool FolderStorage::remove(const QString &path, Error *error)
{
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
        if (!QFileInfo(info.absolutePath()).canonicalFilePath().startsWith(m_root))
            return fail(error, Error::Code::InvalidArgument,
                        QStringLiteral("Refused object path \"%1\".").arg(path.left(80)));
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
