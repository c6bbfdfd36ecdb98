// Object storage beside the embedded store: round trips, download addresses, refused paths.

#include "support/StoreSuite.h"

#include "cloud/CloudApp.h"
#include "cloud/Storage.h"

#include <QDir>
#include <QFile>
#include <QUrlQuery>

#include <atomic>
#include <future>
#include <thread>

#include <sys/stat.h>

using namespace cloud;
using storetest::waitFor;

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
    const QStringList refused = {"../outside.txt",
                                 "a/../../outside.txt",
                                 "/tmp/outside.txt",
                                 "a\\b.txt",
                                 "a//b.txt",
                                 "",
                                 "a/./b.txt",
                                 "a/b\n.txt",
                                 ".",
                                 "a/"};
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

} // namespace
