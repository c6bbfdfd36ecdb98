#include "platform/ImageLoader.h"

#include "cloud/CloudApp.h"
#include "cloud/Storage.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include <sys/stat.h>

using platform::ImageLoader;

namespace {

QByteArray png(const QColor &color)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small valid PNG whose header claims width x height pixels (a decompression bomb's header).
QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray bytes = png(Qt::red);
    // The IHDR chunk follows the 8-byte signature: length (4), "IHDR", width, height, ...
    QByteArray ihdr = bytes.mid(12, 17);
    for (int i = 0; i < 4; ++i) {
        ihdr[4 + i] = char(width >> (24 - 8 * i));
        ihdr[8 + i] = char(height >> (24 - 8 * i));
    }
    const quint32 crc = crc32(ihdr);
    bytes.replace(12, 17, ihdr);
    for (int i = 0; i < 4; ++i)
        bytes[29 + i] = char(crc >> (24 - 8 * i));
    return bytes;
}

QPixmap solid(const QColor &color)
{
    QPixmap pixmap(8, 8);
    pixmap.fill(color);
    return pixmap;
}

QColor shown(const QLabel &label)
{
    const QPixmap pixmap = label.pixmap();
    if (pixmap.isNull())
        return {};
    return pixmap.toImage().pixelColor(pixmap.width() / 2, pixmap.height() / 2);
}

// An object store in memory: "red" and "blue" exist, "slow" waits for the test, "boom" throws.
struct FakeStore
{
    std::atomic<int> calls{0};
    std::atomic<bool> sawCancel{false};
    QSemaphore slowGate;
    QSemaphore stuckGate;
    QByteArray photo;

    ImageLoader::ObjectResolver resolver()
    {
        return [this](const QUrl &url, const cloud::ObjectReadLimits &limits, QByteArray *bytes,
                      QString *type, QString *error) {
            ++calls;
            const QString name = url.path().section(QLatin1Char('/'), 1, 1);
            if (name == QLatin1String("endless")) {
                // A read that goes on until it is cancelled.
                QDeadlineTimer safety(20000);
                while (!limits.cancelled->load() && !safety.hasExpired())
                    QThread::msleep(5);
                sawCancel = limits.cancelled->load();
                *error = QStringLiteral("cancelled");
                return false;
            } else if (name == QLatin1String("stuck")) {
                // A read that cannot be cancelled.
                stuckGate.acquire();
                *error = QStringLiteral("gave up");
                return false;
            } else if (name == QLatin1String("photo")) {
                *bytes = photo;
            } else if (name == QLatin1String("sized")) {
                if (limits.maxBytes < 4096) {
                    *error = QStringLiteral("larger than %1 bytes").arg(limits.maxBytes);
                    return false;
                }
                *bytes = QByteArray(4096, 'p');
            } else if (name == QLatin1String("slow")) {
                slowGate.acquire();
                *bytes = png(Qt::red);
            } else if (name == QLatin1String("red")) {
                *bytes = png(Qt::red);
            } else if (name == QLatin1String("blue")) {
                *bytes = png(Qt::blue);
            } else if (name == QLatin1String("garbage")) {
                *bytes = "not an image";
            } else if (name == QLatin1String("huge")) {
                *bytes = png(Qt::red) + QByteArray(4096, 'x');
            } else if (name == QLatin1String("bomb")) {
                *bytes = pngClaiming(60000, 60000);
            } else if (name == QLatin1String("boom")) {
                throw std::runtime_error("storage not configured");
            } else {
                *error = QStringLiteral("no such object");
                return false;
            }
            *type = QStringLiteral("image/png");
            return true;
        };
    }
};

class ImageLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loader.setObjectResolver(store.resolver());
        label.resize(32, 32);
    }
    void TearDown() override
    {
        store.slowGate.release(10);
        store.stuckGate.release(10);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    bool waitFor(const QString &address, QSignalSpy &spy)
    {
        return QTest::qWaitFor(
            [&] {
                for (const QList<QVariant> &args : spy) {
                    if (args.at(0).toUrl() == QUrl(address))
                        return true;
                }
                return false;
            },
            5000);
    }

    FakeStore store;
    ImageLoader loader;
    QLabel label;
    const QPixmap placeholder = solid(Qt::gray);
};

TEST_F(ImageLoaderTest, ShowsThePlaceholderAtOnceThenTheImage)
{
    QSignalSpy spy(&loader, &ImageLoader::loadFinished);
    loader.setImage(&label, QStringLiteral("velmora-object:///red/p.png?token=t"), placeholder);
    EXPECT_EQ(shown(label), QColor(Qt::gray));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(label) == QColor(Qt::red); }, 5000));
    EXPECT_EQ(label.pixmap().size(), QSize(32, 32)) << "scaled to the image view";

    // Cached: a second view gets it at once, without another read.
    QLabel other;
    other.resize(16, 16);
    loader.setImage(&other, QStringLiteral("velmora-object:///red/p.png?token=t"), placeholder);
    EXPECT_EQ(shown(other), QColor(Qt::red));
    EXPECT_EQ(store.calls, 1);
}

TEST_F(ImageLoaderTest, KeepsThePlaceholderWhenThereIsNoImage)
{
    const QString cases[] = {
        "",                                // no address at all
        "not a url at all %%",             // not an address
        "ftp://example.org/a.png",         // a scheme it does not read
        "velmora-object:///missing/a.png", // the store says no
        "velmora-object:///garbage/a.png", // bytes that are no image
        "velmora-object:///boom/a.png",    // the store throws
    };
    for (const QString &address : cases) {
        SCOPED_TRACE(address.toStdString());
        QSignalSpy spy(&loader, &ImageLoader::loadFinished);
        label.setPixmap(solid(Qt::green));
        loader.setImage(&label, address, placeholder);
        EXPECT_EQ(shown(label), QColor(Qt::gray));
        if (address.startsWith(QLatin1String("velmora-object:"))) {
            ASSERT_TRUE(waitFor(address, spy));
            EXPECT_FALSE(spy.constLast().at(1).toBool());
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(shown(label), QColor(Qt::gray));
    }
}

TEST_F(ImageLoaderTest, AReusedViewNeverShowsTheEarlierRequestsImage)
{
    QSignalSpy spy(&loader, &ImageLoader::loadFinished);
    const QString slow = QStringLiteral("velmora-object:///slow/a.png");

    // Reused for another picture before the first arrives.
    loader.setImage(&label, slow, placeholder);
    loader.setImage(&label, QStringLiteral("velmora-object:///blue/b.png"), placeholder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(label) == QColor(Qt::blue); }, 5000));
    store.slowGate.release();
    ASSERT_TRUE(waitFor(slow, spy));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(label), QColor(Qt::blue));

    // Reused for a row without a picture: the placeholder stays when the old load lands.
    const QString slow2 = QStringLiteral("velmora-object:///slow/c.png");
    loader.setImage(&label, slow2, placeholder);
    loader.setImage(&label, QString(), solid(Qt::yellow));
    store.slowGate.release();
    ASSERT_TRUE(waitFor(slow2, spy));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(label), QColor(Qt::yellow));
}

TEST_F(ImageLoaderTest, AViewDestroyedWhileLoadingIsForgotten)
{
    QSignalSpy spy(&loader, &ImageLoader::loadFinished);
    const QString slow = QStringLiteral("velmora-object:///slow/d.png");
    auto doomed = std::make_unique<QLabel>();
    loader.setImage(doomed.get(), slow, placeholder);
    doomed.reset();
    store.slowGate.release();
    ASSERT_TRUE(waitFor(slow, spy));
    EXPECT_TRUE(spy.constLast().at(1).toBool());
}

TEST_F(ImageLoaderTest, ReadsFilesAndResourcesTheApplicationHolds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("blue.png");
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(path));
    loader.setLocalImage(&label, path, placeholder);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(label) == QColor(Qt::blue); }, 5000));

    QLabel icon;
    icon.resize(20, 20);
    loader.setLocalImage(&icon, QStringLiteral(":/images/flag1.svg"), placeholder);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(icon) != QColor(Qt::gray); }, 5000));

    QLabel missing;
    missing.resize(20, 20);
    QSignalSpy spy(&loader, &ImageLoader::loadFinished);
    loader.setLocalImage(&missing, dir.filePath("none.png"), placeholder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !spy.isEmpty(); }, 5000));
    EXPECT_FALSE(spy.constLast().at(1).toBool());
    EXPECT_EQ(shown(missing), QColor(Qt::gray));
}

TEST_F(ImageLoaderTest, StoredAddressesOutsideObjectStorageAndHttpLoadNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString blue = dir.filePath("blue.png");
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(blue));
    const QString cases[] = {
        "file:///dev/zero",
        "file:///etc/passwd",
        QUrl::fromLocalFile(blue).toString(), // a real picture, still not from a stored address
        blue,
        "/etc/passwd",
        "qrc:/images/flag1.svg",
        ":/images/flag1.svg",
        "data:image/png;base64," + png(Qt::red).toBase64(),
        "javascript:alert(1)",
        "velmora-object://red/p.png?token=t", // the path in the host part: not the store's form
        "http:///no-host.png",
        "ftp://example.org/a.png",
    };
    QSignalSpy spy(&loader, &ImageLoader::loadFinished);
    for (const QString &address : cases) {
        SCOPED_TRACE(address.left(60).toStdString());
        label.setPixmap(solid(Qt::green));
        loader.setImage(&label, address, placeholder);
        EXPECT_EQ(shown(label), QColor(Qt::gray));
        loader.setImage(&label, QUrl(address), placeholder);
        EXPECT_EQ(shown(label), QColor(Qt::gray));
    }
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(spy.isEmpty()) << "nothing was even tried";
    EXPECT_EQ(store.calls, 0);
    EXPECT_EQ(shown(label), QColor(Qt::gray));
}

TEST_F(ImageLoaderTest, ReadsStopAtTheSizeLimitAndDecodesAtTheAllocationLimit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Over the limit once lowered to 1000 bytes: noise does not compress.
    QImage noise(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            noise.setPixel(
                x, y, qRgb((x * 73 + y * 151) % 256, (x * 29 + y * 17) % 256, (x * y * 7) % 256));
    const QString big = dir.filePath("big.png");
    ASSERT_TRUE(noise.save(big));
    ASSERT_GT(QFileInfo(big).size(), 1000);
    const QString bomb = dir.filePath("bomb.png");
    {
        QFile f(bomb);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pngClaiming(60000, 60000));
    }
    const QString fifo = dir.filePath("fifo.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    loader.setMaxImageBytes(1000);
    struct Case
    {
        const char *name;
        std::function<void(QLabel *)> load;
    };
    const std::vector<Case> cases = {
        {"a file over the limit", [&](QLabel *l) { loader.setLocalImage(l, big, placeholder); }},
        {"a FIFO nobody writes to", [&](QLabel *l) { loader.setLocalImage(l, fifo, placeholder); }},
        {"a device that never ends",
         [&](QLabel *l) { loader.setLocalImage(l, QStringLiteral("/dev/zero"), placeholder); }},
        {"a stored object over the limit",
         [&](QLabel *l) {
             loader.setImage(l, QStringLiteral("velmora-object:///huge/a.png?token=t"),
                             placeholder);
         }},
        {"a file claiming 60000 x 60000 pixels",
         [&](QLabel *l) { loader.setLocalImage(l, bomb, placeholder); }},
        {"an object claiming 60000 x 60000 pixels",
         [&](QLabel *l) {
             loader.setImage(l, QStringLiteral("velmora-object:///bomb/a.png?token=t"),
                             placeholder);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QLabel view;
        view.resize(20, 20);
        QSignalSpy spy(&loader, &ImageLoader::loadFinished);
        c.load(&view);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !spy.isEmpty(); }, 5000));
        EXPECT_FALSE(spy.constLast().at(1).toBool());
        QCoreApplication::processEvents();
        EXPECT_EQ(shown(view), QColor(Qt::gray));
    }
}

TEST_F(ImageLoaderTest, FetchesOverHttp)
{
    // A one-file web server: /blue.png exists, everything else is 404.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        QTcpSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            const QByteArray request = socket->readAll();
            const QByteArray body = request.startsWith("GET /blue.png ") ? png(Qt::blue)
                                    : request.startsWith("GET /huge.png ")
                                        ? png(Qt::blue) + QByteArray(64 * 1024, 'x')
                                        : QByteArray();
            const QByteArray status = body.isEmpty() ? "404 Not Found" : "200 OK";
            socket->write("HTTP/1.1 " + status + "\r\nContent-Type: image/png\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
    });
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
    QSignalSpy spy(&loader, &ImageLoader::loadFinished);

    loader.setImage(&label, base + "blue.png", placeholder);
    EXPECT_EQ(shown(label), QColor(Qt::gray));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(label) == QColor(Qt::blue); }, 5000));

    QLabel missing;
    missing.resize(16, 16);
    loader.setImage(&missing, base + "missing.png", placeholder);
    ASSERT_TRUE(waitFor(base + "missing.png", spy));
    EXPECT_FALSE(spy.constLast().at(1).toBool());
    EXPECT_EQ(shown(missing), QColor(Qt::gray));

    // A reply larger than the limit is cut off and shows the placeholder.
    loader.setMaxImageBytes(16 * 1024);
    QLabel huge;
    huge.resize(16, 16);
    loader.setImage(&huge, base + "huge.png", placeholder);
    ASSERT_TRUE(waitFor(base + "huge.png", spy));
    EXPECT_FALSE(spy.constLast().at(1).toBool());
    EXPECT_TRUE(spy.constLast().at(2).toString().contains(QStringLiteral("larger than")))
        << spy.constLast().at(2).toString().toStdString();
    EXPECT_EQ(shown(huge), QColor(Qt::gray));
}

QByteArray jpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

TEST_F(ImageLoaderTest, DecodesAtTheSizeShownAndKeepsOnlyThat)
{
    store.photo = jpeg(2000, 1500);
    const QUrl photo(QStringLiteral("velmora-object:///photo/p.jpg?token=t"));
    label.resize(40, 40);
    loader.setImage(&label, photo, placeholder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader.isCached(photo); }, 5000));
    EXPECT_EQ(loader.cached(photo).size(), QSize(40, 30)) << "not the 2000 x 1500 original";

    // A label that grows past it has the picture read again at its new size.
    label.show();
    label.resize(400, 400);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader.cached(photo).width() == 400; }, 5000));
    EXPECT_EQ(loader.cached(photo).size(), QSize(400, 300));
    EXPECT_EQ(store.calls, 2);
    // A smaller one is served from what is kept.
    QLabel small;
    small.resize(20, 20);
    loader.setImage(&small, photo, placeholder);
    EXPECT_EQ(store.calls, 2);
    EXPECT_EQ(small.pixmap().size(), QSize(20, 15));

    // A picture smaller than its label is kept as it is, never enlarged.
    const QUrl red(QStringLiteral("velmora-object:///red/p.png?token=t"));
    loader.setImage(&small, red, placeholder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader.isCached(red); }, 5000));
    EXPECT_EQ(loader.cached(red).size(), QSize(8, 8));
}

TEST_F(ImageLoaderTest, ClosingCancelsReadsAndNeverWaitsForever)
{
    QSignalSpy spy(&loader, &ImageLoader::loadFinished);
    loader.setImage(&label, QStringLiteral("velmora-object:///endless/a.png?token=t"), placeholder);
    // A read that cannot be cancelled, on another loader: closing it still returns.
    ImageLoader other;
    other.setObjectResolver(store.resolver());
    QLabel view;
    view.resize(16, 16);
    other.setImage(&view, QStringLiteral("velmora-object:///stuck/a.png?token=t"), placeholder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.calls == 2; }, 5000));

    loader.shutdown();
    EXPECT_TRUE(store.sawCancel);
    other.shutdown();
    store.stuckGate.release();

    // Closed: nothing more is read, nothing is delivered, the placeholder stays.
    QLabel late;
    late.resize(16, 16);
    loader.setImage(&late, QStringLiteral("velmora-object:///red/a.png?token=t"), placeholder);
    QTest::qWait(50);
    EXPECT_EQ(store.calls, 2);
    EXPECT_TRUE(spy.isEmpty());
    EXPECT_EQ(shown(late), QColor(Qt::gray));
}

TEST_F(ImageLoaderTest, SlowRepliesAreGivenUpAndDoNotStarveLaterPictures)
{
    // /slow* trickle one byte at a time and never end in time; /blue.png answers at once.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                const QByteArray request = socket->readAll();
                if (request.startsWith("GET /blue.png ")) {
                    const QByteArray body = png(Qt::blue);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    return;
                }
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
                              "Content-Length: 100000\r\n\r\n");
                auto *drip = new QTimer(socket);
                QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write("x"); });
                drip->start(100);
            });
        }
    });
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
    loader.setTimeLimit(700);
    QSignalSpy spy(&loader, &ImageLoader::loadFinished);
    std::vector<std::unique_ptr<QLabel>> slow;
    for (int i = 0; i < 8; ++i) { // more than the connections one host gets at a time
        slow.push_back(std::make_unique<QLabel>());
        slow.back()->resize(16, 16);
        loader.setImage(slow.back().get(), base + QStringLiteral("slow%1.png").arg(i), placeholder);
    }
    loader.setImage(&label, base + "blue.png", placeholder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(label) == QColor(Qt::blue); }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() == 9; }, 15000));
    for (const QList<QVariant> &args : std::as_const(spy)) {
        if (args.at(0).toUrl().path() == QLatin1String("/blue.png"))
            continue;
        EXPECT_FALSE(args.at(1).toBool());
        EXPECT_TRUE(args.at(2).toString().contains(QStringLiteral("took longer")))
            << args.at(2).toString().toStdString();
    }
    for (const auto &view : slow)
        EXPECT_EQ(shown(*view), QColor(Qt::gray));
}

TEST_F(ImageLoaderTest, ReadsStoredObjectsOffTheMainThreadWithinTheirCap)
{
    struct Case
    {
        const char *name;
        QString address;
        qint64 cap;
        bool ok;
    };
    const Case cases[] = {
        {"an object within the cap", "velmora-object:///sized/a?token=t", 4096, true},
        {"an object over the cap", "velmora-object:///sized/a?token=t", 4095, false},
        {"a missing object", "velmora-object:///missing/a?token=t", 4096, false},
        {"not a stored object's address", "https://example.org/a", 4096, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::pair<QByteArray, QString>> got;
        QObject context;
        loader.readObject(QUrl(c.address), c.cap, &context,
                          [&](const QByteArray &bytes, const QString &, const QString &error) {
                              got = {bytes, error};
                          });
        EXPECT_FALSE(got) << "never on the caller's stack";
        ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 5000));
        EXPECT_EQ(got->second.isEmpty(), c.ok) << got->second.toStdString();
        EXPECT_EQ(got->first.size(), c.ok ? 4096 : 0);
    }

    // A reader that goes away cancels its read and hears nothing.
    bool called = false;
    const int before = store.calls;
    {
        QObject context;
        loader.readObject(
            QUrl("velmora-object:///endless/a?token=t"), 4096, &context,
            [&](const QByteArray &, const QString &, const QString &) { called = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return store.calls > before; }, 5000));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.sawCancel.load(); }, 5000));
    QTest::qWait(50);
    EXPECT_FALSE(called);
}

TEST(ImageLoaderStorage, ALoadKeepsTheStorageItStartedWithWhenTheStoreIsReplaced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    cloud::CloudApp::reset();
    ASSERT_TRUE(cloud::CloudApp::configure({"sqlite:" + dir.filePath("a.sqlite"), {}}, &error))
        << error.toStdString();
    std::optional<QUrl> address;
    cloud::StorageReference object = cloud::Storage::storage().reference().child("p/blue.png");
    object.putData(png(Qt::blue), "image/png",
                   [&](const cloud::StorageMetadata *, const cloud::Error *) {
                       object.downloadURL([&](const QUrl *url, const cloud::Error *) {
                           address = url ? *url : QUrl();
                       });
                   });
    ASSERT_TRUE(QTest::qWaitFor([&] { return address.has_value(); }, 5000));
    ASSERT_FALSE(address->isEmpty());

    ImageLoader loader; // the default resolver: the object storage open now
    QLabel label;
    label.resize(16, 16);
    loader.setImage(&label, *address, solid(Qt::gray));
    // Another store replaces this one while the load runs on a worker.
    cloud::CloudApp::reset();
    ASSERT_TRUE(cloud::CloudApp::configure({"sqlite:" + dir.filePath("b.sqlite"), {}}, &error))
        << error.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(label) == QColor(Qt::blue); }, 5000));
    QThreadPool::globalInstance()->waitForDone();
    cloud::CloudApp::reset();
}

} // namespace
