// Object puts onto the folder it is given, for the tests of full disks (run on a small tmpfs):
// velmora-object-probe DATABASE FOLDER [FREE SIZE...]
// fills the filesystem of FOLDER to leave about FREE bytes, puts one object of each SIZE and
// prints "put SIZE ok" or "put SIZE failed: MESSAGE", then "file PATH SIZE WHOLE" for every file
// under FOLDER (WHOLE: 1 when it holds exactly the bytes of its object), "row PATH SIZE" for
// every object row and "documents COLLECTION COUNT". Without FREE it only lists.

#include "cloud/FolderStorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <sqlite3.h>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray objectBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7 + size) % 26);
    return bytes;
}

QString objectPath(qint64 size)
{
    return QStringLiteral("consent_form/form_%1.jpg").arg(size);
}

// Fills the filesystem, then gives back `free` bytes.
bool fill(const QString &file, qint64 free)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(64 * 1024, 'f');
    qint64 written = 0;
    for (;;) {
        const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
        if (n <= 0)
            break;
        written += n;
    }
    const bool ok = ::ftruncate(fd, std::max<qint64>(0, written - free)) == 0;
    ::close(fd);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: velmora-object-probe DATABASE FOLDER [FREE SIZE...]\n");
        return 2;
    }
    const QString database = args[1], folder = args[2];
    QString error;
    std::unique_ptr<cloud::FolderStorage> storage;
    if (args.size() > 3) {
        storage = cloud::FolderStorage::open(database, folder, &error);
        if (!storage) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        const QString filler = QFileInfo(folder).absolutePath() + QStringLiteral("/filler");
        if (!fill(filler, args[3].toLongLong())) {
            std::fprintf(stderr, "cannot fill the filesystem\n");
            return 1;
        }
    }
    for (qsizetype i = 4; i < args.size(); ++i) {
        const qint64 size = args[i].toLongLong();
        cloud::Error e;
        if (storage->put(objectPath(size), objectBytes(size), QStringLiteral("image/jpeg"), nullptr,
                         &e))
            std::printf("put %lld ok\n", static_cast<long long>(size));
        else
            std::printf("put %lld failed: %s\n", static_cast<long long>(size),
                        qPrintable(e.message));
    }
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile in(file);
        const QByteArray bytes = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        const QString path = QDir(folder).relativeFilePath(file);
        std::printf("file %s %lld %d\n", qPrintable(path), static_cast<long long>(bytes.size()),
                    path == objectPath(bytes.size()) && bytes == objectBytes(bytes.size()));
    }
    sqlite3 *db = nullptr;
    sqlite3_stmt *s = nullptr;
    if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT path, size FROM objects ORDER BY path", -1, &s, nullptr) !=
            SQLITE_OK) {
        std::fprintf(stderr, "cannot read the object rows\n");
        return 1;
    }
    while (sqlite3_step(s) == SQLITE_ROW)
        std::printf("row %s %lld\n", reinterpret_cast<const char *>(sqlite3_column_text(s, 0)),
                    static_cast<long long>(sqlite3_column_int64(s, 1)));
    sqlite3_finalize(s);
    if (sqlite3_prepare_v2(db, "SELECT collection, count(*) FROM docs GROUP BY collection", -1, &s,
                           nullptr) == SQLITE_OK)
        while (sqlite3_step(s) == SQLITE_ROW)
            std::printf("documents %s %d\n",
                        reinterpret_cast<const char *>(sqlite3_column_text(s, 0)),
                        sqlite3_column_int(s, 1));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return 0;
}
