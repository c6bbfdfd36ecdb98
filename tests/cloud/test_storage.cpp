// Object storage beside the embedded store: round trips, download addresses, refused paths,
// full filesystems, and what writers that died left in the folder.

#include "support/ObjectRows.h"
#include "support/SmallDisk.h"
#include "support/StoreLock.h"
#include "support/StoreSuite.h"

#include "cloud/CloudApp.h"
#include "cloud/FolderStorage.h"
#include "cloud/SqliteBackend.h"
#include "cloud/Storage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QUrlQuery>

#include <sqlite3.h>

#include <atomic>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace cloud;
using storetest::waitFor;
using testing_support::objectRows;

namespace {

class StorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(CloudApp::configure({"sqlite:" + m_dir.filePath("store.sqlite"), {}}, &error))
            << error.toStdString();
    }
    void TearDown() override { CloudApp::reset(); }

    std::optional<Error> put(const QString &path, const QByteArray &bytes,
                             const QString &type = "image/jpeg")
    {
        bool done = false;
        std::optional<Error> error;
        Storage::storage().reference().child(path).putData(
            bytes, type, [&](const StorageMetadata *m, const Error *e) {
                done = true;
                if (e)
                    error = *e;
                else
                    EXPECT_EQ(m->size, bytes.size());
            });
        EXPECT_TRUE(waitFor([&] { return done; }));
        return error;
    }
    std::optional<Error> remove(const QString &path)
    {
        bool done = false;
        std::optional<Error> error;
        Storage::storage().reference().child(path).deleteObject([&](const Error *e) {
            done = true;
            if (e)
                error = *e;
        });
        EXPECT_TRUE(waitFor([&] { return done; }));
        return error;
    }
    std::optional<QUrl> url(const QString &path, Error *error = nullptr)
    {
        bool done = false;
        std::optional<QUrl> out;
        Storage::storage().reference().child(path).downloadURL([&](const QUrl *u, const Error *e) {
            done = true;
            if (u)
                out = *u;
            if (e && error)
                *error = *e;
        });
        EXPECT_TRUE(waitFor([&] { return done; }));
        return out;
    }

    QTemporaryDir m_dir;
};

TEST_F(StorageTest, PutDataThenResolveItsDownloadAddress)
{
    const QByteArray jpeg("\xff\xd8 not really a jpeg", 20);
    ASSERT_FALSE(put("Reports/Case 1/Photo.JPG", jpeg));
    auto address = url("Reports/Case 1/Photo.JPG");
    ASSERT_TRUE(address);
    EXPECT_TRUE(Storage::isDownloadUrl(*address));
    EXPECT_GE(QUrlQuery(*address).queryItemValue("token").size(), 32);

    // Through text and back, as the address travels inside a document.
    QByteArray bytes;
    QString type, error;
    ASSERT_TRUE(Storage::storage().resolve(QUrl(address->toString()), &bytes, &type, &error))
        << error.toStdString();
    EXPECT_EQ(bytes, jpeg);
    EXPECT_EQ(type, "image/jpeg");
    EXPECT_TRUE(QFile::exists(m_dir.filePath("store.sqlite.objects/Reports/Case 1/Photo.JPG")));
}

TEST_F(StorageTest, AReferenceKeepsItsStorageWhenTheStoreIsReplaced)
{
    // What an image load on a worker holds: taken on the main thread, read later elsewhere.
    ASSERT_FALSE(put("p/a.png", "bytes"));
    auto address = url("p/a.png");
    ASSERT_TRUE(address);
    const StorageReference held = Storage::storage().reference();
    CloudApp::reset(); // the process-wide storage is gone
    QByteArray bytes;
    QString type, error;
    ASSERT_TRUE(held.resolve(*address, &bytes, &type, &error)) << error.toStdString();
    EXPECT_EQ(bytes, "bytes");
    // The storage that replaced it is another one: it has no such object.
    EXPECT_FALSE(Storage::storage().resolve(*address, &bytes, &type, &error));
}

TEST_F(StorageTest, ReadsStopAtTheirCapWithoutTakingTheRest)
{
    ASSERT_FALSE(put("p/ten.bin", "0123456789"));
    ASSERT_FALSE(put("p/huge.bin", "small for now"));
    // 1.5 GB on disk (sparse): refused by its size before a byte is read.
    ASSERT_TRUE(QFile(m_dir.filePath("store.sqlite.objects/p/huge.bin"))
                    .resize(qint64(1536) * 1024 * 1024));
    std::atomic<bool> cancelled{true};
    struct Case
    {
        const char *name;
        QString path;
        ObjectReadLimits limits;
        bool ok;
        const char *why;
    };
    const Case cases[] = {
        {"exactly the cap", "p/ten.bin", {10, nullptr}, true, ""},
        {"no cap", "p/ten.bin", {-1, nullptr}, true, ""},
        {"one byte over the cap", "p/ten.bin", {9, nullptr}, false, "larger than 9 bytes"},
        {"1.5 GB under the default cap", "p/huge.bin", {}, false, "larger than"},
        {"cancelled", "p/ten.bin", {10, &cancelled}, false, "cancelled"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto address = url(c.path);
        ASSERT_TRUE(address);
        QByteArray bytes;
        QString error;
        EXPECT_EQ(Storage::storage().resolve(*address, c.limits, &bytes, nullptr, &error), c.ok);
        EXPECT_EQ(bytes, c.ok ? QByteArray("0123456789") : QByteArray());
        EXPECT_TRUE(error.contains(QLatin1String(c.why))) << error.toStdString();
    }
}

TEST_F(StorageTest, SomethingOtherThanAFileInPlaceOfAnObjectIsNeverOpened)
{
    ASSERT_FALSE(put("p/a.png", "bytes"));
    auto address = url("p/a.png");
    ASSERT_TRUE(address);
    const QString file = m_dir.filePath("store.sqlite.objects/p/a.png");
    const QString fifo = m_dir.filePath("store.sqlite.objects/p/fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case
    {
        const char *name;
        std::function<bool()> swapIn;
    };
    const Case cases[] = {
        {"a FIFO", [&] { return ::mkfifo(QFile::encodeName(file).constData(), 0600) == 0; }},
        {"a link to a FIFO inside the store", [&] { return QFile::link(fifo, file); }},
        {"a link to a device", [&] { return QFile::link("/dev/zero", file); }},
        {"a folder", [&] { return QDir().mkdir(file); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file);
        QDir().rmdir(file);
        ASSERT_TRUE(c.swapIn());
        // On a thread of its own: a reader that blocks must not hang the test as well.
        auto read = std::make_shared<std::promise<bool>>();
        std::future<bool> result = read->get_future();
        std::thread([read, address = *address] {
            QByteArray bytes;
            QString error;
            read->set_value(Storage::storage().resolve(address, &bytes, nullptr, &error));
        }).detach();
        ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready)
            << "the read blocked";
        EXPECT_FALSE(result.get());
    }
}

TEST_F(StorageTest, ReplacingAnObjectKeepsItsAddressWorking)
{
    ASSERT_FALSE(put("consent/a.png", "one", "image/png"));
    auto before = url("consent/a.png");
    ASSERT_FALSE(put("consent/a.png", "two", "image/png"));
    QByteArray bytes;
    ASSERT_TRUE(Storage::storage().resolve(*before, &bytes, nullptr, nullptr));
    EXPECT_EQ(bytes, "two");
}

TEST_F(StorageTest, PutFileTakesTheTypeFromTheFile)
{
    const QString local = m_dir.filePath("receipt.pdf");
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4\n%%EOF\n");
    f.close();
    bool done = false;
    Storage::storage()
        .reference()
        .child("receipts/r.pdf")
        .putFile(local, [&](const StorageMetadata *m, const Error *e) {
            done = true;
            ASSERT_FALSE(e);
            EXPECT_EQ(m->contentType, "application/pdf");
        });
    ASSERT_TRUE(waitFor([&] { return done; }));

    done = false;
    Storage::storage()
        .reference()
        .child("receipts/none.pdf")
        .putFile(m_dir.filePath("absent.pdf"), [&](const StorageMetadata *m, const Error *e) {
            done = true;
            EXPECT_FALSE(m);
            EXPECT_TRUE(e);
        });
    ASSERT_TRUE(waitFor([&] { return done; }));
}

TEST_F(StorageTest, DownloadAddressOfAMissingObjectFails)
{
    Error error;
    EXPECT_FALSE(url("nothing/here.jpg", &error));
    EXPECT_EQ(error.code, Error::Code::NotFound);
}

TEST_F(StorageTest, DeletedObjectIsGoneAndItsAddressStopsResolving)
{
    ASSERT_FALSE(put("clinical_report/a.jpg", "kept"));
    ASSERT_FALSE(put("clinical_report/b.jpg", "dropped"));
    auto kept = url("clinical_report/a.jpg");
    auto dropped = url("clinical_report/b.jpg");
    ASSERT_TRUE(kept && dropped);

    ASSERT_FALSE(remove("clinical_report/b.jpg"));
    QByteArray bytes;
    EXPECT_FALSE(Storage::storage().resolve(*dropped, &bytes, nullptr, nullptr));
    Error error;
    EXPECT_FALSE(url("clinical_report/b.jpg", &error));
    EXPECT_EQ(error.code, Error::Code::NotFound);
    EXPECT_FALSE(QFile::exists(m_dir.filePath("store.sqlite.objects/clinical_report/b.jpg")));
    // Its neighbour stays.
    ASSERT_TRUE(Storage::storage().resolve(*kept, &bytes, nullptr, nullptr));
    EXPECT_EQ(bytes, "kept");

    auto again = remove("clinical_report/b.jpg");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code, Error::Code::NotFound);
    auto refused = remove("../store.sqlite");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, Error::Code::InvalidArgument);
    EXPECT_TRUE(QFile::exists(m_dir.filePath("store.sqlite")));

    // The path can be used again, with a new address.
    ASSERT_FALSE(put("clinical_report/b.jpg", "new"));
    auto renewed = url("clinical_report/b.jpg");
    ASSERT_TRUE(renewed);
    EXPECT_NE(*renewed, *dropped);
}

TEST_F(StorageTest, PathsThatLeaveTheStoreAreRefused)
{
    const QStringList refused = {"../outside.txt", "a/../../outside.txt", "/tmp/outside.txt",
                                 "a\\b.txt", "a//b.txt", "", "a/./b.txt", "a/b\n.txt", ".", "a/",
                                 // where files wait for their row
                                 ".incoming", ".incoming/a.jpg"};
    for (const QString &path : refused) {
        auto error = put(path, "x");
        ASSERT_TRUE(error) << path.toStdString();
        EXPECT_EQ(error->code, Error::Code::InvalidArgument) << path.toStdString();
    }
    EXPECT_FALSE(QFile::exists(m_dir.filePath("outside.txt")));
    EXPECT_FALSE(QFile::exists("/tmp/outside.txt"));
}

TEST_F(StorageTest, ResolveRefusesWrongTokensAndForgedPaths)
{
    ASSERT_FALSE(put("a.jpg", "secret"));
    auto good = url("a.jpg");
    ASSERT_TRUE(good);
    const QString token = QUrlQuery(*good).queryItemValue("token");
    const QStringList forged = {
        "velmora-object:///a.jpg?token=wrong",
        "velmora-object:///a.jpg",
        "velmora-object:///a.jpg?token=" + token.left(token.size() - 1),
        "velmora-object:///..%2Fstore.sqlite?token=" + token,
        "velmora-object:///../store.sqlite?token=" + token,
        "velmora-object://a.jpg?token=" + token,
        "file:///etc/passwd",
    };
    for (const QString &text : forged) {
        QByteArray bytes;
        QString error;
        EXPECT_FALSE(Storage::storage().resolve(QUrl(text), &bytes, nullptr, &error))
            << text.toStdString();
        EXPECT_TRUE(bytes.isEmpty()) << text.toStdString();
        EXPECT_FALSE(error.isEmpty()) << text.toStdString();
    }
}

// Every file under `folder`, by path inside it.
QStringList filesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

// The bytes of the object of `size` bytes, and where it goes.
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

TEST(ObjectsOnASmallFilesystem, APutIsSavedOnlyWithItsWholeFile)
{
    VELMORA_ON_SMALL_DISK(4 * 1024 * 1024, disk);
    const qint64 sizes[] = {1, 600, 16383, 16384, 16385, 200000};
    const struct
    {
        const char *name;
        qint64 free;
        int saved; // how many of `sizes` are saved; -1: some, not known which
    } cases[] = {
        {"full", 0, 0},
        {"room for a few", 48 * 1024, -1},
        {"room for all", 2 * 1024 * 1024, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The store beside the small disk, its objects on it.
        QTemporaryDir dir;
        const QString database = dir.filePath("store.sqlite"), folder = disk + "/objects";
        QString error;
        ASSERT_TRUE(SqliteBackend::open(database, &error)) << error.toStdString();
        auto storage = FolderStorage::open(database, folder, &error);
        ASSERT_TRUE(storage) << error.toStdString();
        const QString filler = platform::testing::fillDisk(disk, c.free);
        ASSERT_FALSE(filler.isEmpty());
        QMap<QString, qint64> saved;
        for (const qint64 size : sizes) {
            SCOPED_TRACE(size);
            Error e;
            if (storage->put(objectPath(size), objectBytes(size), "image/jpeg", nullptr, &e)) {
                saved.insert(objectPath(size), size);
            } else {
                // Refused, naming the cause.
                EXPECT_TRUE(e.message.contains(
                    QRegularExpression("^Cannot write [^\\n]*: No space left on device")))
                    << e.message.toStdString();
            }
        }
        if (c.saved >= 0) {
            EXPECT_EQ(saved.size(), c.saved);
        }
        // Each saved object with its row and its whole file; nothing else: no file half
        // written, none waiting under another name.
        EXPECT_EQ(objectRows(database), saved);
        EXPECT_EQ(filesUnder(folder), QStringList(saved.keys()));
        for (auto object = saved.cbegin(); object != saved.cend(); ++object) {
            QFile file(folder + "/" + object.key());
            EXPECT_TRUE(file.open(QIODevice::ReadOnly) &&
                        file.readAll() == objectBytes(object.value()))
                << object.key().toStdString();
        }
        storage.reset();
        // Room again for the next case.
        EXPECT_TRUE(QFile::remove(filler));
        EXPECT_TRUE(QDir(folder).removeRecursively());
    }
}

int objectRowCount(const QString &database)
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *s = nullptr;
    int count = -1;
    if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT count(*) FROM objects", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        count = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return count;
}

TEST(ObjectFiles, APutWhoseRowCannotGoInLeavesNoFile)
{
    QTemporaryDir dir;
    const QString database = dir.filePath("store.sqlite"), folder = dir.filePath("objects");
    QString error;
    ASSERT_TRUE(SqliteBackend::open(database, &error)) << error.toStdString();
    auto storage = FolderStorage::open(database, folder, &error, 100);
    ASSERT_TRUE(storage) << error.toStdString();
    testing_support::StoreLock lock(database, testing_support::StoreLock::Kind::Write);
    ASSERT_TRUE(lock.held());
    Error e;
    EXPECT_FALSE(
        storage->put("consent_form/form_1.jpg", QByteArray(11040, 'j'), "image/jpeg", nullptr, &e));
    EXPECT_EQ(e.code, Error::Code::Unavailable);
    EXPECT_TRUE(e.message.contains("locked")) << e.message.toStdString();
    EXPECT_EQ(filesUnder(folder), QStringList());
    lock.release();
    EXPECT_EQ(objectRowCount(database), 0);
}

// What a desk killed at some moment of a put leaves, and what the next desk to open the folder
// makes of it: the files a dead writer held are taken away, or put back where it replaced one;
// what a live writer holds, what a row names and what another desk wrote since stay.
TEST(ObjectFiles, OpeningTheFolderSweepsWhatDeadWritersLeft)
{
    enum class Row { None, Committed, Earlier, Later };
    const struct
    {
        const char *name;
        bool renamed;        // the writer got as far as renaming its file into place
        bool liveWriter;     // the writer still holds its file
        Row row;             // the row of the path
        bool replaced;       // the file replaced an earlier one, kept beside the mark
        bool writtenSince;   // another desk wrote the path since
        QByteArray expected; // at the object's path afterwards; empty: no file
    } cases[] = {
        {"killed while writing its file", false, false, Row::None, false, false, {}},
        {"still writing its file", false, true, Row::None, false, false, {}},
        {"killed before its row went in", true, false, Row::None, false, false, {}},
        {"killed after its row went in", true, false, Row::Committed, false, false, "new"},
        {"killed before the row of a replacement went in", true, false, Row::Earlier, true, false,
         "old"},
        {"killed after the row of a replacement went in", true, false, Row::Committed, true, false,
         "new"},
        {"another desk wrote the path since", true, false, Row::Later, false, true, "theirs"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString database = dir.filePath("store.sqlite"), folder = dir.filePath("objects");
        QString error;
        ASSERT_TRUE(SqliteBackend::open(database, &error)) << error.toStdString();
        ASSERT_TRUE(FolderStorage::open(database, folder, &error)) << error.toStdString();
        ASSERT_TRUE(QDir().mkpath(folder + "/.incoming"));
        const QString incoming = folder + "/.incoming/" + QString(40, 'T');
        const QString target = folder + "/consent_form/form_1.jpg";
        ASSERT_TRUE(QDir().mkpath(folder + "/consent_form"));
        auto write = [](const QString &file, const QByteArray &bytes) {
            QFile out(file);
            return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
        };
        const qint64 stamp = 1700000000000;
        ASSERT_TRUE(write(incoming, "new"));
        int held = -1;
        if (c.liveWriter) {
            held = ::open(QFile::encodeName(incoming).constData(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(held, LOCK_EX), 0);
        }
        if (c.renamed) {
            struct stat st = {};
            ASSERT_EQ(::stat(QFile::encodeName(incoming).constData(), &st), 0);
            if (c.replaced) {
                ASSERT_TRUE(write(incoming + ".kept", "old"));
            }
            ASSERT_TRUE(QFile::rename(incoming, target));
            ASSERT_TRUE(
                write(incoming + ".to", QStringLiteral("consent_form/form_1.jpg\n%1\n%2\n%3\n")
                                            .arg(stamp)
                                            .arg(st.st_dev)
                                            .arg(st.st_ino)
                                            .toUtf8()));
            if (c.writtenSince) {
                ASSERT_TRUE(write(folder + "/theirs", "theirs"));
                ASSERT_EQ(::rename(QFile::encodeName(folder + "/theirs").constData(),
                                   QFile::encodeName(target).constData()),
                          0);
            }
        }
        if (c.row != Row::None) {
            sqlite3 *db = nullptr;
            ASSERT_EQ(sqlite3_open(database.toUtf8().constData(), &db), SQLITE_OK);
            const QByteArray sql =
                QStringLiteral("INSERT INTO objects(path, content_type, size, token, updated)"
                               " VALUES('consent_form/form_1.jpg', 'image/jpeg', 3, 'tok', %1)")
                    .arg(c.row == Row::Committed ? stamp
                         : c.row == Row::Earlier ? stamp - 1
                                                 : stamp + 1)
                    .toUtf8();
            EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }

        ASSERT_TRUE(FolderStorage::open(database, folder, &error)) << error.toStdString();
        QFile left(target);
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(left.exists());
        } else {
            ASSERT_TRUE(left.open(QIODevice::ReadOnly));
            EXPECT_EQ(left.readAll(), c.expected);
        }
        QStringList waiting = filesUnder(folder + "/.incoming");
        EXPECT_EQ(waiting, c.liveWriter ? QStringList{QString(40, 'T')} : QStringList());
        if (held >= 0)
            ::close(held);
    }
}

// Where a path leads, every link on the way followed: a folder whose name only starts like the
// objects folder is outside it, and so is anything a link or ".." leads out to.
TEST(ObjectFiles, OnlyWhatLeadsIntoTheObjectsFolderIsInside)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("store.sqlite.objects");
    ASSERT_TRUE(QDir().mkpath(root + "/sub"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("store.sqlite.objectsX")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("elsewhere")));
    const struct
    {
        const char *link;
        QString to;
    } links[] = {
        {"consultation", "../store.sqlite.objectsX"},
        {"inner", "sub"},
        {"far", dir.filePath("elsewhere")},
        {"farInner", root + "/sub"},
        {"nowhere", "../gone"},
        {"up", ".."},
    };
    for (const auto &l : links)
        ASSERT_TRUE(QFile::link(l.to, root + "/" + l.link)) << l.link;
    const QString canonical = QFileInfo(root).canonicalFilePath();
    const struct
    {
        const char *name;
        QString path;
        bool inside;
    } cases[] = {
        {"the folder itself", root, true},
        {"a file there", root + "/a.jpg", true},
        {"folders not made yet", root + "/a/b/c.jpg", true},
        {"a folder whose name only starts alike", dir.filePath("store.sqlite.objectsX/r.pdf"),
         false},
        {"a link to that folder", root + "/consultation/r.pdf", false},
        {"folders not made yet past that link", root + "/consultation/2026/r.pdf", false},
        {"a link that stays inside", root + "/inner/r.pdf", true},
        {"an absolute link out", root + "/far/r.pdf", false},
        {"an absolute link that stays inside", root + "/farInner/r.pdf", true},
        {"a link to nothing", root + "/nowhere/r.pdf", false},
        {"a link to the folder above", root + "/up/store.sqlite.objects/r.pdf", true},
        {"a link to the folder above, then out", root + "/up/elsewhere/r.pdf", false},
        {"\"..\" out", root + "/../elsewhere/r.pdf", false},
        {"\"..\" out past folders not made yet", root + "/a/../../elsewhere/r.pdf", false},
        {"\"..\" back in", root + "/sub/../r.pdf", true},
        {"\"..\" after a link, out of where it leads", root + "/inner/../../elsewhere", false},
        {"another absolute path", "/etc/passwd", false},
        {"a relative path", "store.sqlite.objects/a.jpg", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(leadsInsideFolder(canonical, c.path), c.inside) << c.name;
}

// A link in the objects folder that leads out of it: nothing is written, read or removed there,
// and the put says why.
TEST(ObjectFiles, ALinkOutOfTheFolderIsNeverWrittenThroughReadOrRemoved)
{
    QTemporaryDir dir;
    const QString database = dir.filePath("store.sqlite"), folder = database + ".objects";
    const QString outside = database + ".objectsX";
    QString error;
    ASSERT_TRUE(SqliteBackend::open(database, &error)) << error.toStdString();
    auto storage = FolderStorage::open(database, folder, &error);
    ASSERT_TRUE(storage) << error.toStdString();
    // A receipt stored while its folder was a folder, which a link has since replaced.
    ASSERT_TRUE(storage->put("consultation/r1.pdf", "ours", "application/pdf", nullptr, nullptr));
    QUrl address;
    ASSERT_TRUE(storage->downloadUrl("consultation/r1.pdf", &address, nullptr));
    ASSERT_TRUE(QDir(folder + "/consultation").removeRecursively());
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QFile::link("../store.sqlite.objectsX", folder + "/consultation"));
    {
        QFile theirs(outside + "/r1.pdf");
        ASSERT_TRUE(theirs.open(QIODevice::WriteOnly) && theirs.write("theirs") == 6);
    }

    for (const QString &path :
         QStringList{"consultation/r2.pdf", "consultation/2026/r3.pdf", "consultation/r1.pdf"}) {
        SCOPED_TRACE(path.toStdString());
        Error e;
        EXPECT_FALSE(storage->put(path, "receipt", "application/pdf", nullptr, &e));
        EXPECT_EQ(e.code, Error::Code::InvalidArgument);
        EXPECT_TRUE(e.message.contains("leads outside the objects folder"))
            << e.message.toStdString();
    }
    QString path, token, type;
    ASSERT_TRUE(parseDownloadUrl(address, &path, &token));
    QByteArray bytes;
    Error e;
    EXPECT_FALSE(storage->read(path, token, {}, &bytes, &type, &e));
    EXPECT_EQ(e.code, Error::Code::NotFound);
    EXPECT_FALSE(storage->remove("consultation/r1.pdf", &e));
    EXPECT_EQ(e.code, Error::Code::InvalidArgument);

    // Outside, only what was there; inside, the row of the receipt stored before the link.
    EXPECT_EQ(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{"r1.pdf"});
    QFile theirs(outside + "/r1.pdf");
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    EXPECT_EQ(theirs.readAll(), "theirs");
    EXPECT_EQ(objectRows(database), (QMap<QString, qint64>{{"consultation/r1.pdf", 4}}));
}

} // namespace
