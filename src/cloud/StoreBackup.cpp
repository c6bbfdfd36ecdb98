#include "StoreBackup.h"
#include "ObjectFolder.h"
#include "SqliteBackend.h"
#include "StorageBackend.h"
#include "StoreAddress.h"
#include "base/FileWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cloud {

namespace {

// Syncs a file or folder that this process wrote, so that a copy reported done survives a
// power cut.
bool syncPath(const QString &path, QString *why)
{
    const int failed = base::syncToDisk(path);
    if (failed != 0)
        *why = base::systemErrorText(failed);
    return failed == 0;
}

// The copy's document count and object paths, read from the copied file alone.
bool readCopy(const QString &file, std::int64_t *documents, QStringList *objects, QString *why)
{
    sqlite3 *db = nullptr;
    const QByteArray name = QUrl::fromLocalFile(file).toEncoded() + "?immutable=1";
    int rc =
        sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> closer(db, sqlite3_close_v2);
    auto each = [&](const char *sql, const std::function<void(sqlite3_stmt *)> &row) {
        sqlite3_stmt *s = nullptr;
        if (rc == SQLITE_OK)
            rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        while (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
            row(s);
            rc = SQLITE_OK;
        }
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
        sqlite3_finalize(s);
    };
    each("SELECT count(*) FROM docs",
         [&](sqlite3_stmt *s) { *documents = sqlite3_column_int64(s, 0); });
    each("SELECT path FROM objects ORDER BY path", [&](sqlite3_stmt *s) {
        objects->append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)),
                                          sqlite3_column_bytes(s, 0)));
    });
    if (rc != SQLITE_OK)
        *why = describeSqliteError(rc);
    return rc == SQLITE_OK;
}

enum class Copied { Yes, Missing, Failed };

// One object's file, streamed, checked to its last byte and synced; it is read beneath the
// store's objects folder through no link, and only when it is a regular file (not a pipe).
// Folders it makes are added to *folders.
Copied copyObject(const ObjectFolder &from, const QString &toRoot, const QString &path,
                  QSet<QString> *folders, QString *why)
{
    if (!isValidObjectPath(path))
        return Copied::Missing;
    int failed = 0;
    const FileHandle in = from.file(path, O_RDONLY | O_NONBLOCK, &failed);
    struct stat st = {};
    if (!in) {
        if (failed == ENOENT || failed == ELOOP || failed == ENOTDIR)
            return Copied::Missing;
        *why = base::systemErrorText(failed);
        return Copied::Failed;
    }
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return Copied::Missing;
    const QString target = toRoot + QLatin1Char('/') + path;
    QStringList missing; // deepest first
    for (QString f = QFileInfo(target).absolutePath();
         f.size() > toRoot.size() && !folders->contains(f); f = QFileInfo(f).absolutePath())
        missing.prepend(f);
    for (const QString &f : std::as_const(missing)) {
        if (!QDir().mkdir(f)) {
            *why = QStringLiteral("its folder cannot be made");
            return Copied::Failed;
        }
        folders->insert(f);
    }
    base::FileWriter out(target, base::FileWriter::Mode::NewOnly);
    if (!out.open(why))
        return Copied::Failed;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in.get(), block.data(), size_t(block.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *why = base::systemErrorText(errno);
            return Copied::Failed;
        }
        if (n == 0)
            break;
        if (!out.write(block.constData(), n, why))
            return Copied::Failed;
    }
    return out.commit(why) ? Copied::Yes : Copied::Failed;
}

// The temporary names of a copy in progress, removed unless the copy is complete.
struct Partial
{
    QString file, objects;
    QStringList folders; // made for the copy, deepest first
    bool done = false;
    ~Partial()
    {
        if (done)
            return;
        for (const char *suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(file + QLatin1String(suffix));
        if (!objects.isEmpty())
            QDir(objects).removeRecursively();
        for (const QString &folder : std::as_const(folders))
            QDir().rmdir(folder);
    }
};

// The temporary names an earlier backup to the same target left when it was killed: removed,
// unless the process that made them still runs.
void removeLeftovers(const QString &folder, const QString &fileName)
{
    const QString fileStart = QLatin1Char('.') + fileName + QStringLiteral(".partial-");
    const QString objectsStart = fileName + QStringLiteral(".objects.partial-");
    const QDir dir(folder);
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const bool isFile = name.startsWith(fileStart);
        if (!isFile && !name.startsWith(objectsStart))
            continue;
        // "<pid>-<token>", and for the copy, maybe one of SQLite's own suffixes.
        const QString stamp = name.mid((isFile ? fileStart : objectsStart).size());
        bool number = false;
        const qint64 pid = stamp.section(QLatin1Char('-'), 0, 0).toLongLong(&number);
        if (!number || pid <= 0 || pid == QCoreApplication::applicationPid() ||
            (::kill(pid_t(pid), 0) != 0 ? errno != ESRCH : true))
            continue;
        const QString path = dir.filePath(name);
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

} // namespace

bool backUpStore(const CloudOptions &options, const QString &target, QString *summary,
                 QString *error)
{
    if (!options.store.startsWith(QLatin1String("sqlite:"))) {
        *error = QStringLiteral("backup copies an embedded store (sqlite:...); a shared server "
                                "is backed up with PostgreSQL's own tools (pg_dump).");
        return false;
    }
    const QString source = QDir::cleanPath(options.store.mid(7));
    const QString fromObjects =
        QFileInfo(options.storageLocation.isEmpty() ? source + QStringLiteral(".objects")
                                                    : options.storageLocation)
            .absoluteFilePath();
    // Held open for the whole copy; missing, it holds no object.
    ObjectFolder from;
    if (const int failed = ObjectFolder::open(fromObjects, false, &from);
        failed != 0 && failed != ENOENT) {
        *error = failed == ELOOP
                     ? QStringLiteral("The objects folder %1 is a link: the store follows no link "
                                      "there, and nothing was copied.")
                           .arg(printableText(fromObjects))
                     : QStringLiteral("The objects folder %1 cannot be read, and nothing was "
                                      "copied: %2.")
                           .arg(printableText(fromObjects), base::systemErrorText(failed));
        return false;
    }
    if (target.isEmpty() || target.contains(QChar(0))) {
        *error = QStringLiteral("backup needs the path of a new file.");
        return false;
    }
    const QFileInfo to(target);
    const QString file = to.absoluteFilePath();
    const QString objects = file + QStringLiteral(".objects");
    const QString shown = printableText(file);
    for (const QString &taken : {file, objects}) {
        const QFileInfo t(taken);
        if (t.exists() || t.isSymLink()) {
            *error = QStringLiteral("%1 already exists: a backup is written only to a new name, "
                                    "so name another file.")
                         .arg(printableText(taken));
            return false;
        }
    }
    Partial partial;
    const QString folder = to.absolutePath();
    for (QString f = folder; !QFileInfo::exists(f) && f != QDir::rootPath();
         f = QFileInfo(f).absolutePath())
        partial.folders.append(f);
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("The folder %1 cannot be created.").arg(printableText(folder));
        return false;
    }
    removeLeftovers(folder, to.fileName());
    const QString stamp = QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') +
                          newObjectToken().left(8);
    partial.file =
        folder + QStringLiteral("/.") + to.fileName() + QStringLiteral(".partial-") + stamp;
    partial.objects = objects + QStringLiteral(".partial-") + stamp;
    auto refuse = [&](const QString &why) {
        *error = QStringLiteral("The backup to %1 failed, and nothing was left there: %2")
                     .arg(shown, why);
        return false;
    };
    QString why;
    bool writing = false;
    if (!SqliteBackend::copyStore(source, partial.file, options.busyTimeoutMs, &why, &writing)) {
        if (writing)
            return refuse(QStringLiteral("in writing the copy, %1").arg(why));
        *error = why;
        return false;
    }
    if (!syncPath(partial.file, &why))
        return refuse(QStringLiteral("the copy cannot be synced: %1").arg(why));

    std::int64_t documents = 0;
    QStringList paths;
    if (!readCopy(partial.file, &documents, &paths, &why))
        return refuse(QStringLiteral("the copy cannot be read back: %1").arg(why));
    if (!QDir().mkpath(partial.objects))
        return refuse(QStringLiteral("the objects folder cannot be made"));
    int copied = 0, missing = 0;
    QSet<QString> made;
    for (const QString &path : std::as_const(paths)) {
        switch (!from.isOpen() ? Copied::Missing
                               : copyObject(from, partial.objects, path, &made, &why)) {
        case Copied::Yes:
            ++copied;
            break;
        case Copied::Missing:
            // Listed without its file: it reads as missing in the store too.
            ++missing;
            break;
        case Copied::Failed:
            return refuse(QStringLiteral("the object %1 cannot be copied: %2")
                              .arg(printableText(path.left(200)), why));
        }
    }
    // Every folder made holds the names of what is in it only once it is synced, the deepest
    // first so that each is synced after its entries are.
    QStringList folders(made.begin(), made.end());
    std::sort(folders.begin(), folders.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    folders.append(partial.objects);
    for (const QString &f : std::as_const(folders))
        if (!syncPath(f, &why))
            return refuse(
                QStringLiteral("the folder %1 cannot be synced: %2").arg(printableText(f), why));

    // The objects first: a file at `target` means a complete copy. Neither name replaces
    // anything that appeared there meanwhile.
    int failed = base::renameNoReplace(partial.objects, objects);
    if (failed != 0)
        return refuse(QStringLiteral("%1 cannot be made: %2")
                          .arg(printableText(objects), failed == EEXIST
                                                           ? QStringLiteral("it exists now")
                                                           : base::systemErrorText(failed)));
    partial.objects = objects;
    failed = base::renameNoReplace(partial.file, file);
    if (failed != 0)
        return refuse(QStringLiteral("%1 cannot be made: %2")
                          .arg(shown, failed == EEXIST ? QStringLiteral("it exists now")
                                                       : base::systemErrorText(failed)));
    partial.done = true;
    if (!syncPath(folder, &why)) {
        *error = QStringLiteral("The backup %1 is written but its folder cannot be synced: %2")
                     .arg(shown, why);
        return false;
    }
    *summary = QStringLiteral("backup written to %1: %2 documents, %3 objects in %4")
                   .arg(shown)
                   .arg(documents)
                   .arg(copied)
                   .arg(printableText(objects));
    if (missing > 0)
        *summary +=
            QStringLiteral(" (%1 listed without a file in the store, as there)").arg(missing);
    return true;
}

} // namespace cloud
