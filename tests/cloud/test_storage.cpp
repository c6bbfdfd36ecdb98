// Object storage beside the embedded store: round trips, download addresses, refused paths,
// full filesystems, and what writers that died left in the folder.

#include "support/ObjectRows.h"
#include "support/SmallDisk.h"
#include "support/StoreLock.h"
#include "support/StoreSuite.h"

#include "cloud/CloudApp.h"
#include "cloud/FolderStorage.h"
#include "cloud/ObjectFolder.h"
#include "cloud/SqliteBackend.h"
#include "cloud/Storage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QUrlQuery>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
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
    // Configures the process-wide app with a sqlite store inside this test's temporary folder. The
    // tests below expect objects under "store.sqlite.objects", so the objects folder is named
    // after the database path. A failed configure aborts the test before its body runs.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(CloudApp::configure({"sqlite:" + m_dir.filePath("store.sqlite"), {}}, &error))
            << error.toStdString();
    }
    // Runs before m_dir is destroyed, so the store and its objects folder are closed before the
    // temporary folder is removed. The next test then configures a fresh app.
    void TearDown() override { CloudApp::reset(); }

    // Turns the callback-based putData into a synchronous call. It returns an empty optional on
    // success and the error otherwise. On success it also checks that the reported size matches
    // the bytes given. The callback captures locals by reference, so it must have run before this
    // returns; waitFor is what holds the helper until `done` is set.
    std::optional<Error> put(const QString &path, const QByteArray &bytes,
                             const QString &type = "image/jpeg")
    {
        bool done = false;
        std::optional<Error> error;
        Storage::storage().reference().child(path).putData(
            bytes, type, [&](const StorageMetadata *m, const Error *e) {
                // Set before anything else in the callback, so the wait ends whichever pointer
                // came back.
                done = true;
                if (e)
                    error = *e;
                else
                    EXPECT_EQ(m->size, bytes.size());
            });
        EXPECT_TRUE(waitFor([&] { return done; }));
        return error;
    }
    // Same pattern as put, for deleteObject. An empty optional means the object was deleted.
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
    // Returns the object's download address, or nullopt. The error is copied out only when the
    // caller passes somewhere to put it.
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

    // Holds both the database and its objects folder for one test. It is removed when the fixture
    // is destroyed.
    QTemporaryDir m_dir;
};

TEST_F(StorageTest, PutDataThenResolveItsDownloadAddress)
{
    // The explicit length of 20 takes every byte of the literal, the two escaped ones included.
    const QByteArray jpeg("\xff\xd8 not really a jpeg", 20);
    // The optional holds an error only on failure, so ASSERT_FALSE means the put succeeded.
    ASSERT_FALSE(put("Reports/Case 1/Photo.JPG", jpeg));
    auto address = url("Reports/Case 1/Photo.JPG");
    ASSERT_TRUE(address);
    EXPECT_TRUE(Storage::isDownloadUrl(*address));
    // The address carries its access token as the "token" query item. The test only requires it to
    // be at least 32 characters long.
    EXPECT_GE(QUrlQuery(*address).queryItemValue("token").size(), 32);

    // Through text and back, as the address travels inside a document.
    QByteArray bytes;
    QString type, error;
    // Re-parsing the address from its string form proves that it survives being stored as text.
    // resolve fills the bytes and the content type given at put time.
    ASSERT_TRUE(Storage::storage().resolve(QUrl(address->toString()), &bytes, &type, &error))
        << error.toStdString();
    EXPECT_EQ(bytes, jpeg);
    EXPECT_EQ(type, "image/jpeg");
    // Objects are plain files under "<database>.objects/". The stored path keeps its case and its
    // spaces.
    EXPECT_TRUE(QFile::exists(m_dir.filePath("store.sqlite.objects/Reports/Case 1/Photo.JPG")));
}

// A StorageReference copied before CloudApp::reset keeps resolving against the storage it came
// from. Storage::storage() afterwards returns a different instance, which does not know the
// object.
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
    // This 10-byte object drives the cap cases. Its content is what a successful read must return.
    ASSERT_FALSE(put("p/ten.bin", "0123456789"));
    ASSERT_FALSE(put("p/huge.bin", "small for now"));
    // 1.5 GB on disk (sparse): refused by its size before a byte is read.
    ASSERT_TRUE(QFile(m_dir.filePath("store.sqlite.objects/p/huge.bin"))
                    .resize(qint64(1536) * 1024 * 1024));
    // Already true before any read starts, so the "cancelled" case must be refused even though its
    // cap allows all 10 bytes.
    std::atomic<bool> cancelled{true};
    struct Case
    {
        const char *name;
        QString path;
        ObjectReadLimits limits;
        bool ok;
        const char *why;
    };
    // The cap is inclusive: 10 bytes under a cap of 10 is read, and a cap of 9 fails with "larger
    // than 9 bytes". -1 means no cap, and {} takes the default limits. The second member is a
    // pointer to a cancel flag.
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
        // A refused read leaves the output empty rather than partly filled.
        EXPECT_EQ(bytes, c.ok ? QByteArray("0123456789") : QByteArray());
        // The successful cases use "" as `why`, which every string contains, so they put no
        // condition on the error text.
        EXPECT_TRUE(error.contains(QLatin1String(c.why))) << error.toStdString();
    }
}

// Puts a non-regular file where the object's file should be: a FIFO, a link to a FIFO, a link to
// /dev/zero, or a folder. resolve must fail in each case without blocking on the open.
TEST_F(StorageTest, SomethingOtherThanAFileInPlaceOfAnObjectIsNeverOpened)
{
    ASSERT_FALSE(put("p/a.png", "bytes"));
    auto address = url("p/a.png");
    ASSERT_TRUE(address);
    const QString file = m_dir.filePath("store.sqlite.objects/p/a.png");
    const QString fifo = m_dir.filePath("store.sqlite.objects/p/fifo");
    // This FIFO sits inside the store so that the link case points somewhere within the objects
    // folder.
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
        // Clears what the previous case left in place. QFile::remove takes away a file, FIFO or
        // link, and rmdir takes away a folder.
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
        // Five seconds is the limit. A read still blocked then fails the test, and its detached
        // thread is left behind.
        ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready)
            << "the read blocked";
        EXPECT_FALSE(result.get());
    }
}

// Putting again at the same path keeps the old address valid: the token is unchanged, and the
// address now serves the new bytes.
TEST_F(StorageTest, ReplacingAnObjectKeepsItsAddressWorking)
{
    ASSERT_FALSE(put("consent/a.png", "one", "image/png"));
    auto before = url("consent/a.png");
    ASSERT_FALSE(put("consent/a.png", "two", "image/png"));
    QByteArray bytes;
    ASSERT_TRUE(Storage::storage().resolve(*before, &bytes, nullptr, nullptr));
    EXPECT_EQ(bytes, "two");
}

// putFile reads a local file and sets the content type itself; here a ".pdf" file yields
// "application/pdf". A missing local file produces an error and null metadata.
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
            // Set first, because a failed ASSERT inside the lambda returns from the lambda only
            // and must not leave waitFor polling until its timeout.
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

// A deleted object loses both its file and its address, and its neighbour is kept. Deleting it a
// second time reports NotFound. Putting at the path again issues a new address.
TEST_F(StorageTest, DeletedObjectIsGoneAndItsAddressStopsResolving)
{
    ASSERT_FALSE(put("clinical_report/a.jpg", "kept"));
    ASSERT_FALSE(put("clinical_report/b.jpg", "dropped"));
    auto kept = url("clinical_report/a.jpg");
    auto dropped = url("clinical_report/b.jpg");
    ASSERT_TRUE(kept && dropped);

    // An empty optional means the delete succeeded.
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
    // A path that climbs out of the objects folder is refused as InvalidArgument before anything
    // is removed. The database file beside the folder still exists afterwards.
    auto refused = remove("../store.sqlite");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, Error::Code::InvalidArgument);
    EXPECT_TRUE(QFile::exists(m_dir.filePath("store.sqlite")));

    // The path can be used again, with a new address.
    ASSERT_FALSE(put("clinical_report/b.jpg", "new"));
    auto renewed = url("clinical_report/b.jpg");
    ASSERT_TRUE(renewed);
    // Unlike a replacement, which keeps its token, a put after deletion gets a new address, so the
    // dropped address stays dead.
    EXPECT_NE(*renewed, *dropped);
}

TEST_F(StorageTest, PathsThatLeaveTheStoreAreRefused)
{
    // The refused paths cover parent steps, an absolute path, a backslash, an empty segment, an
    // empty path, a "." segment, a trailing slash and an embedded newline. ".incoming" is reserved
    // for the storage's own waiting files, alone or as a prefix.
    const QStringList refused = {"../outside.txt", "a/../../outside.txt", "/tmp/outside.txt",
                                 "a\\b.txt", "a//b.txt", "", "a/./b.txt", "a/b\n.txt", ".", "a/",
                                 // where files wait for their row
                                 ".incoming", ".incoming/a.jpg"};
    for (const QString &path : refused) {
        auto error = put(path, "x");
        ASSERT_TRUE(error) << path.toStdString();
        EXPECT_EQ(error->code, Error::Code::InvalidArgument) << path.toStdString();
    }
    // Besides the error code, nothing was written outside the objects folder.
    EXPECT_FALSE(QFile::exists(m_dir.filePath("outside.txt")));
    EXPECT_FALSE(QFile::exists("/tmp/outside.txt"));
}

TEST_F(StorageTest, ResolveRefusesWrongTokensAndForgedPaths)
{
    ASSERT_FALSE(put("a.jpg", "secret"));
    auto good = url("a.jpg");
    ASSERT_TRUE(good);
    const QString token = QUrlQuery(*good).queryItemValue("token");
    // In order: a wrong token, no token, the real token one character short, an encoded parent
    // step, a raw parent step, the path given as a URL host because of the two slashes, and
    // another scheme altogether. Each must fail with empty bytes and an error message.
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
    // Lists regular files, hidden ones and system entries such as FIFOs, recursively and sorted,
    // as paths relative to `folder`. Folders are not listed, so empty ones leave no trace. Hidden
    // files under ".incoming" are included, which lets callers see leftover waiting files.
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

// Every file under `folder` with its bytes, no link followed; a link as "-> target".
QMap<QString, QByteArray> everyFile(const QString &folder)
{
    // Snapshots a tree as relative path → bytes so that two snapshots can be compared. Without the
    // FollowSymlinks flag the iterator does not descend through links. A link is recorded as "->
    // target", and folders and other entries get empty bytes.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QByteArray bytes;
        if (info.isSymLink()) {
            bytes = "-> " + info.symLinkTarget().toUtf8();
        } else if (info.isFile() && !path.endsWith("-shm")) {
            QFile f(path);
            bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : "<unreadable>";
        }
        files.insert(QDir(folder).relativeFilePath(path), bytes);
    }
    return files;
}

// The bytes of the object of `size` bytes, and where it goes.
QByteArray objectBytes(qint64 size)
{
    // The content depends on both the size and the index, so objects of different sizes do not
    // share bytes. For example, size 600 at index 0 gives 600 % 26 = 2, which is 'c'.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7 + size) % 26);
    return bytes;
}

QString objectPath(qint64 size)
{
    // For example, 600 gives "consent_form/form_600.jpg". Rows and files are keyed by this path.
    return QStringLiteral("consent_form/form_%1.jpg").arg(size);
}

// Puts objects of several sizes onto a nearly full filesystem. Each object must either be saved
// with its row and its complete file, or be refused with the no-space error, leaving no row and no
// file.
TEST(ObjectsOnASmallFilesystem, APutIsSavedOnlyWithItsWholeFile)
{
    // A 4 MiB filesystem for this test, whose path is `disk`.
    VELMORA_ON_SMALL_DISK(4 * 1024 * 1024, disk);
    // 16383, 16384 and 16385 sit just below, at and just above the same boundary, next to much
    // smaller and larger sizes.
    const qint64 sizes[] = {1, 600, 16383, 16384, 16385, 200000};
    const struct
    {
        const char *name;
        qint64 free;
        // -1 is used when only some objects fit and which ones depends on the filesystem, so only
        // the rows-and-files checks apply.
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
        // The database stays on the ordinary temporary folder and only the objects folder goes on
        // the small disk. The lack of space therefore hits object files, while rows can still be
        // written.
        const QString database = dir.filePath("store.sqlite"), folder = disk + "/objects";
        QString error;
        ASSERT_TRUE(SqliteBackend::open(database, &error)) << error.toStdString();
        auto storage = FolderStorage::open(database, folder, &error);
        ASSERT_TRUE(storage) << error.toStdString();
        // Fills the disk until about `c.free` bytes remain. It returns the filler's path, which is
        // deleted at the end of the case to free the space.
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
        // The storage is closed before its folder is deleted, so the next case opens a fresh one
        // on an emptied disk.
        storage.reset();
        // Room again for the next case.
        EXPECT_TRUE(QFile::remove(filler));
        EXPECT_TRUE(QDir(folder).removeRecursively());
    }
}

// Counts the rows of the objects table through a separate read-only connection. It returns -1 if
// the open, the prepare or the step fails. sqlite3_finalize and sqlite3_close accept null, so the
// cleanup is right on every path.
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

// While another connection holds the write lock, a put cannot insert its row. It must then fail as
// Unavailable with "locked" in the message, and take its written file away again.
TEST(ObjectFiles, APutWhoseRowCannotGoInLeavesNoFile)
{
    QTemporaryDir dir;
    const QString database = dir.filePath("store.sqlite"), folder = dir.filePath("objects");
    QString error;
    ASSERT_TRUE(SqliteBackend::open(database, &error)) << error.toStdString();
    // The fourth argument of 100 is used here and in no other test.
    auto storage = FolderStorage::open(database, folder, &error, 100);
    ASSERT_TRUE(storage) << error.toStdString();
    testing_support::StoreLock lock(database, testing_support::StoreLock::Kind::Write);
    ASSERT_TRUE(lock.held());
    Error e;
    EXPECT_FALSE(
        storage->put("consent_form/form_1.jpg", QByteArray(11040, 'j'), "image/jpeg", nullptr, &e));
    EXPECT_EQ(e.code, Error::Code::Unavailable);
    EXPECT_TRUE(e.message.contains("locked")) << e.message.toStdString();
    // Neither the object's path nor ".incoming" keeps a file.
    EXPECT_EQ(filesUnder(folder), QStringList());
    lock.release();
    // Checked only after the lock is released, so that the read-only count can open the database.
    EXPECT_EQ(objectRowCount(database), 0);
}

// What a desk killed at some moment of a put leaves, and what the next desk to open the folder
// makes of it: the files a dead writer held are taken away, or put back where it replaced one;
// what a live writer holds, what a row names and what another desk wrote since stay.
TEST(ObjectFiles, OpeningTheFolderSweepsWhatDeadWritersLeft)
{
    // Row says whether the path has a row and how its "updated" compares to the stamp in the
    // writer's mark. Committed is equal, Earlier is one less and Later is one more.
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
        // The writer's file in ".incoming", named with 40 characters. The same name with ".kept"
        // and ".to" appended holds a replaced file and the writer's mark.
        const QString incoming = folder + "/.incoming/" + QString(40, 'T');
        const QString target = folder + "/consent_form/form_1.jpg";
        ASSERT_TRUE(QDir().mkpath(folder + "/consent_form"));
        auto write = [](const QString &file, const QByteArray &bytes) {
            QFile out(file);
            return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
        };
        // The same value is written into the mark and into a Committed row, and a mismatch of one
        // marks an Earlier or a Later row.
        const qint64 stamp = 1700000000000;
        ASSERT_TRUE(write(incoming, "new"));
        int held = -1;
        if (c.liveWriter) {
            // flock locks belong to the open file description. The storage's own later open of
            // this file, even in this process, therefore finds it locked, and the file counts as
            // still being written.
            held = ::open(QFile::encodeName(incoming).constData(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(held, LOCK_EX), 0);
        }
        if (c.renamed) {
            struct stat st = {};
            // Taken before the rename, which keeps the device and inode. The mark therefore names
            // the file now at the target, unless something replaces it there later.
            ASSERT_EQ(::stat(QFile::encodeName(incoming).constData(), &st), 0);
            if (c.replaced) {
                ASSERT_TRUE(write(incoming + ".kept", "old"));
            }
            ASSERT_TRUE(QFile::rename(incoming, target));
            // The mark holds four lines: the object's path, the stamp, the device and the inode of
            // the renamed file.
            ASSERT_TRUE(
                write(incoming + ".to", QStringLiteral("consent_form/form_1.jpg\n%1\n%2\n%3\n")
                                            .arg(stamp)
                                            .arg(st.st_dev)
                                            .arg(st.st_ino)
                                            .toUtf8()));
            if (c.writtenSince) {
                // Renaming another file over the target gives the path a new inode. The mark then
                // no longer describes what sits there.
                ASSERT_TRUE(write(folder + "/theirs", "theirs"));
                ASSERT_EQ(::rename(QFile::encodeName(folder + "/theirs").constData(),
                                   QFile::encodeName(target).constData()),
                          0);
            }
        }
        if (c.row != Row::None) {
            sqlite3 *db = nullptr;
            ASSERT_EQ(sqlite3_open(database.toUtf8().constData(), &db), SQLITE_OK);
            // Inserted directly, bypassing the storage, with only "updated" differing between
            // cases.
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

        // Opening the folder again runs the sweep. A killed writer's file with no matching row is
        // removed, a kept earlier file is put back when the row predates the mark, and a committed
        // or newer file stays.
        ASSERT_TRUE(FolderStorage::open(database, folder, &error)) << error.toStdString();
        QFile left(target);
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(left.exists());
        } else {
            ASSERT_TRUE(left.open(QIODevice::ReadOnly));
            EXPECT_EQ(left.readAll(), c.expected);
        }
        QStringList waiting = filesUnder(folder + "/.incoming");
        // Only the live writer's file may remain. Every mark and kept file is taken away in the
        // other cases.
        EXPECT_EQ(waiting, c.liveWriter ? QStringList{QString(40, 'T')} : QStringList());
        // Closing the descriptor releases the lock, which is held until the checks are done.
        if (held >= 0)
            ::close(held);
    }
}

// Names beneath the objects folder's handle, resolved by the kernel and by the steps it falls
// back to: no link is followed, wherever it leads, and a folder made on the way is made only
// beneath the handle.
TEST(ObjectFiles, NamesAreResolvedBeneathTheFolderThroughNoLink)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("store.sqlite.objects");
    ASSERT_TRUE(QDir().mkpath(root + "/sub"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("elsewhere")));
    {
        QFile f(root + "/sub/f");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const struct
    {
        const char *link;
        QString to;
    } links[] = {
        {"inner", "sub"},    {"far", dir.filePath("elsewhere")},
        {"up", ".."},        {"nowhere", "../gone"},
        {"toFile", "sub/f"},
    };
    for (const auto &l : links)
        ASSERT_TRUE(QFile::link(l.to, root + "/" + l.link)) << l.link;
    const struct
    {
        const char *name;
        QString path;
        bool folder, make;
        int failed;
    } cases[] = {
        {"the folder itself", "", true, false, 0},
        {"a folder in it", "sub", true, false, 0},
        {"folders made on the way", "made/2026", true, true, 0},
        {"a missing folder, not made", "missing", true, false, ENOENT},
        {"a link that stays inside", "inner", true, false, ELOOP},
        {"folders past that link", "inner/x/y", true, true, ELOOP},
        {"an absolute link out", "far/x", true, true, ELOOP},
        {"a link to the folder above", "up/elsewhere", true, true, ELOOP},
        {"a link to nothing", "nowhere/x", true, true, ELOOP},
        {"a file in place of a folder", "sub/f/x", true, true, ENOTDIR},
        {"a file", "sub/f", false, false, 0},
        {"a file through a link", "inner/f", false, false, ELOOP},
        {"a link in place of a file", "toFile", false, false, ELOOP},
        {"a missing file", "sub/g", false, false, ENOENT},
    };
    // Both resolution modes must agree on every case, including which folders get made.
    for (const auto resolution :
         {ObjectFolder::Resolution::Kernel, ObjectFolder::Resolution::Steps}) {
        SCOPED_TRACE(resolution == ObjectFolder::Resolution::Kernel ? "kernel" : "steps");
        ObjectFolder folder;
        // open returns 0 on success and otherwise an errno. `false` means the root is not created.
        ASSERT_EQ(ObjectFolder::open(root, false, &folder, resolution), 0);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            // Starts at -1, so a call that never reports would fail the comparison even for an
            // expected 0.
            int failed = -1;
            // folder(path, make, &failed) resolves a folder and creates the missing parts when
            // `make` is set. file(path, flags, &failed) opens a file. Both return a handle that
            // tests true only on success.
            const FileHandle handle = c.folder ? folder.folder(c.path, c.make, &failed)
                                               : folder.file(c.path, O_RDONLY, &failed);
            EXPECT_EQ(failed, c.failed) << strerror(failed);
            EXPECT_EQ(bool(handle), c.failed == 0);
        }
        EXPECT_TRUE(QFileInfo(root + "/made/2026").isDir());
        // Removed so that the second resolution mode has to create "made/2026" again.
        ASSERT_TRUE(QDir().rmdir(root + "/made/2026") && QDir().rmdir(root + "/made"));
        // Nothing made through a link, nor next to where one leads.
        EXPECT_EQ(QDir(root + "/sub").entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                  QStringList{"f"});
        EXPECT_TRUE(QDir(dir.filePath("elsewhere")).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("gone")));
    }

    // The folder itself: a link to one is refused, a file is no folder, a missing one is made.
    ASSERT_TRUE(QFile::link(root, dir.filePath("linked")));
    const struct
    {
        const char *name;
        QString path;
        bool make;
        int failed;
    } folders[] = {
        {"a link to the folder", dir.filePath("linked"), true, ELOOP},
        {"a file", root + "/sub/f", true, ENOTDIR},
        {"missing", dir.filePath("new/objects"), false, ENOENT},
        {"missing, made", dir.filePath("new/objects"), true, 0},
    };
    for (const auto &c : folders) {
        SCOPED_TRACE(c.name);
        ObjectFolder folder;
        EXPECT_EQ(ObjectFolder::open(c.path, c.make, &folder), c.failed);
        EXPECT_EQ(folder.isOpen(), c.failed == 0);
    }
    EXPECT_TRUE(QFileInfo(dir.filePath("new/objects")).isDir());
}

// What the store's own files are worth to a sweep: a link or a file in place of `.incoming`, or
// the objects folder itself a link, refuses the store in words, and nothing anywhere is removed
// or written (the files beside the store, another folder's, the stored objects).
TEST(ObjectFiles, ALinkInPlaceOfTheFolderOrItsIncomingRefusesTheStoreAndRemovesNothing)
{
    const struct
    {
        const char *name;
        // nullptr only in the folder-linked case. The code tests folderLinked first, so it never
        // dereferences the null pointer.
        const char *incoming; // what `.incoming` becomes: a link to it; empty: a file
        bool folderLinked;    // the objects folder itself a link to the real one
        const char *says;
    } cases[] = {
        {"a link to the store's own folder", "..", false, "\".incoming\" is not a folder"},
        {"a link to another folder", "../../other", false, "\".incoming\" is not a folder"},
        {"a link to a collection's folder", "consent_form", false, "\".incoming\" is not a folder"},
        {"a file", "", false, "\".incoming\" is not a folder"},
        {"the objects folder a link", nullptr, true, "is a link"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString database = dir.filePath("clinic/store.sqlite");
        const QString folder = database + ".objects";
        ASSERT_TRUE(QDir().mkpath(dir.filePath("clinic")));
        QString error;
        auto store = SqliteBackend::open(database, &error);
        ASSERT_TRUE(store) << error.toStdString();
        auto first = FolderStorage::open(database, folder, &error);
        ASSERT_TRUE(first) << error.toStdString();
        // Two stored objects whose rows and files must survive every refusal below.
        for (const char *form : {"consent_form/a.jpg", "consent_form/b.jpg"})
            ASSERT_TRUE(first->put(form, form, "image/jpeg", nullptr, nullptr)) << form;
        // Files the sweep would have taken: named as its own, or locked by nobody.
        ASSERT_TRUE(QDir().mkpath(dir.filePath("other")));
        // Files in three places, named like the storage's waiting files or unrelated, that no one
        // locks. A sweep run through a wrong ".incoming" could take them, so each must still be
        // there afterwards.
        for (const QString &name : {QString(40, 'T'), QString("backup.sqlite")})
            for (const QString &where :
                 {dir.filePath("other"), dir.filePath("clinic"), folder + "/consent_form"}) {
                QFile f(where + "/" + name);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("keep") == 4);
            }
        const QString incoming = folder + "/.incoming";
        // The real ".incoming" is taken away, so that what the case puts there replaces it.
        ASSERT_TRUE(QDir(incoming).removeRecursively());
        QString opened = folder;
        if (c.folderLinked) {
            opened = dir.filePath("linked.objects");
            ASSERT_TRUE(QFile::link(folder, opened));
        } else if (*c.incoming) {
            ASSERT_TRUE(QFile::link(c.incoming, incoming));
        } else {
            QFile f(incoming);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        // A snapshot of the whole temporary folder, compared after every attempt to prove nothing
        // was written or removed.
        const QMap<QString, QByteArray> before = everyFile(dir.path());

        // In the folder-linked case the real folder's ".incoming" is untouched. The already-open
        // storage and a reopen of the real path are therefore checked only in the other cases.
        if (!c.folderLinked) {
            // The desk that opened the store before: its put is refused and says so.
            Error e;
            EXPECT_FALSE(first->put("consent_form/c.jpg", "c", "image/jpeg", nullptr, &e));
            EXPECT_TRUE(e.message.contains(c.says)) << e.message.toStdString();
            auto storage = FolderStorage::open(database, folder, &error);
            EXPECT_FALSE(storage);
            EXPECT_TRUE(error.contains(c.says)) << error.toStdString();
            EXPECT_TRUE(error.contains(folder)) << error.toStdString();
        }
        // The error must name the path given to open, which is the link's path in the
        // folder-linked case.
        auto storage = FolderStorage::open(database, opened, &error);
        EXPECT_FALSE(storage);
        EXPECT_TRUE(error.contains(c.says)) << error.toStdString();
        EXPECT_TRUE(error.contains(opened)) << error.toStdString();
        // Read only, the folder a link is refused too; `.incoming` is none of its business.
        auto reading = FolderStorage::open(database, opened, &error, 5000, true);
        EXPECT_EQ(bool(reading), !c.folderLinked) << error.toStdString();
        EXPECT_EQ(everyFile(dir.path()), before);
        // Both objects stored before the damage still have their rows.
        EXPECT_EQ(objectRows(database).size(), 2);
    }
}

// A desk whose put waits for the write lock while a folder on its way is swapped for a link: the
// put is refused, not told saved, and nothing lands where the link leads.
TEST(ObjectFiles, AFolderSwappedForALinkWhileAPutWaitsIsRefused)
{
    const struct
    {
        const char *name;
        const char *path; // of the put
        const char *swap; // the folder swapped for a link
        const char *to;   // where the link leads
    } cases[] = {
        {"a link out of the folder", "consultation/race.pdf", "consultation", "../../outside"},
        {"a link to another collection's folder", "consultation/race.pdf", "consultation",
         "consent_form"},
        {"a link deeper on the way", "consultation/2026/race.pdf", "consultation/2026",
         "../../../outside"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString database = dir.filePath("clinic/store.sqlite");
        const QString folder = database + ".objects", outside = dir.filePath("outside");
        ASSERT_TRUE(QDir().mkpath(dir.filePath("clinic")) && QDir().mkpath(outside));
        QString error;
        ASSERT_TRUE(SqliteBackend::open(database, &error)) << error.toStdString();
        // The fourth argument of 30000 is used where the put must still be waiting when the lock
        // is released.
        auto storage = FolderStorage::open(database, folder, &error, 30000);
        ASSERT_TRUE(storage) << error.toStdString();
        // This creates "consent_form", which the second case links to.
        ASSERT_TRUE(storage->put("consent_form/a.jpg", "form", "image/jpeg", nullptr, nullptr));
        // The folder exists before the swap, so the put's route to it first passes through a real
        // folder.
        ASSERT_TRUE(QDir().mkpath(folder + "/" + c.swap));

        testing_support::StoreLock lock(database, testing_support::StoreLock::Kind::Write);
        ASSERT_TRUE(lock.held());
        Error e;
        // The put runs on its own thread because it blocks on the held write lock. `e` is read
        // only after get(), once that thread is done.
        auto put = std::async(std::launch::async, [&] {
            return storage->put(c.path, "receipt", "application/pdf", nullptr, &e);
        });
        // Its file is written before it waits for the lock.
        ASSERT_TRUE(waitFor([&] { return !filesUnder(folder + "/.incoming").isEmpty(); }, 60000));
        const QString swapped = folder + "/" + c.swap;
        ASSERT_TRUE(QDir().rename(swapped, dir.filePath("aside")));
        // The relative targets are read from the link's folder. For "consultation/2026",
        // "../../../outside" climbs from "consultation" to the objects folder, then "clinic", then
        // the temporary folder, and ends at "outside".
        ASSERT_TRUE(QFile::link(c.to, swapped));
        // Taken after the swap and before the lock is released, so any later change comes from the
        // put itself.
        const QMap<QString, QByteArray> before = everyFile(dir.path());
        lock.release();
        ASSERT_EQ(put.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_FALSE(put.get());
        EXPECT_EQ(e.code, Error::Code::InvalidArgument);
        EXPECT_TRUE(e.message.contains("a link stands on its way")) << e.message.toStdString();
        // Only its waiting file is gone; no row for it.
        const auto outsideIncoming = [](QMap<QString, QByteArray> files) {
            files.removeIf([](const auto &file) { return file.key().contains("/.incoming/"); });
            return files;
        };
        EXPECT_EQ(outsideIncoming(everyFile(dir.path())), outsideIncoming(before));
        EXPECT_EQ(filesUnder(outside), QStringList());
        EXPECT_EQ(filesUnder(folder + "/.incoming"), QStringList());
        // Only the earlier object's row remains, with size 4 for "form".
        EXPECT_EQ(objectRows(database), (QMap<QString, qint64>{{"consent_form/a.jpg", 4}}));
    }
}

// A link in the objects folder that leads out of it: nothing is written, read or removed there,
// and the put says why.
TEST(ObjectFiles, ALinkOutOfTheFolderIsNeverWrittenThroughReadOrRemoved)
{
    QTemporaryDir dir;
    const QString database = dir.filePath("store.sqlite"), folder = database + ".objects";
    // A sibling of the objects folder whose name begins with the folder's name. The link below
    // leads there.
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
    // The link is relative to the objects folder, so ".." reaches the temporary folder and the
    // link ends at the sibling.
    ASSERT_TRUE(QFile::link("../store.sqlite.objectsX", folder + "/consultation"));
    {
        QFile theirs(outside + "/r1.pdf");
        ASSERT_TRUE(theirs.open(QIODevice::WriteOnly) && theirs.write("theirs") == 6);
    }

    // A new file through the link, a new folder through it, and a replacement of the receipt that
    // already has a row. Each must be refused with the same message.
    for (const QString &path :
         QStringList{"consultation/r2.pdf", "consultation/2026/r3.pdf", "consultation/r1.pdf"}) {
        SCOPED_TRACE(path.toStdString());
        Error e;
        EXPECT_FALSE(storage->put(path, "receipt", "application/pdf", nullptr, &e));
        EXPECT_EQ(e.code, Error::Code::InvalidArgument);
        EXPECT_TRUE(e.message.contains("a link stands on its way")) << e.message.toStdString();
    }
    QString path, token, type;
    // Splits the saved address into the path and token that read takes.
    ASSERT_TRUE(parseDownloadUrl(address, &path, &token));
    QByteArray bytes;
    Error e;
    // The row and its token are valid, yet the read reports NotFound rather than reading the
    // outside file through the link.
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
