/*
 * Tests ImageLoader and ImageFetcher end to end. They cover which addresses are read at all,
 * placeholders, the cache and reused views, limits on size, time, memory and decoding, HTTP
 * framing, retries of failed hosts, cancellation on shutdown, and work done off the main thread.
 * Stored objects come from FakeStore, whose resolver answers by the first segment of the address's
 * path. HTTP comes from small local QTcpServer hosts, one of which runs on its own thread so it
 * keeps answering while the test's thread waits. Tests watch loadFinished, whose arguments are the
 * address, success and an error text, and read back the colour a QLabel shows.
 */
#include "platform/ImageLoader.h"

#include "platform/ImageFetcher.h"
#include "support/ImageLoaderTesting.h"

#include "cloud/CloudApp.h"
#include "cloud/Storage.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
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
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include <sys/stat.h>

using platform::ImageLoader;
using platform::ImageLoaderTesting;

namespace {

// An 8x8 PNG of one colour. Since shown() samples the centre, a test can tell which picture a
// label holds from its colour alone.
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

// The bitwise CRC-32 that PNG chunks carry over their type and data. An edited IHDR needs a
// matching CRC or the decoder rejects the chunk.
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
    // The IHDR type begins at byte 12, after the 8-byte signature and the 4-byte length. The 17
    // bytes taken cover the type and its 13 data bytes, whose first eight are width and height,
    // big-endian. The chunk's CRC follows at byte 29.
    QByteArray bytes = png(Qt::red);
    // The IHDR chunk follows the 8-byte signature: length (4), "IHDR", width, height, ...
    QByteArray ihdr = bytes.mid(12, 17);
    for (int i = 0; i < 4; ++i) {
        ihdr[4 + i] = char(width >> (24 - 8 * i));
        ihdr[8 + i] = char(height >> (24 - 8 * i));
    }
    // The CRC is computed over the edited type and data, then written big-endian at bytes 29 to
    // 32.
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

// Returns an invalid colour when the label has no pixmap. Otherwise it returns the centre pixel,
// which for the solid test pictures is their only colour.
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
    // Atomic because the resolver runs on worker threads. It counts every call, failed ones
    // included, so tests can tell whether a read was made.
    std::atomic<int> calls{0};
    std::atomic<bool> sawCancel{false};
    // Reads of "slow" block here until the test releases the semaphore. TearDown releases any that
    // are left.
    QSemaphore slowGate;
    QSemaphore stuckGate;
    // The bytes returned for "photo", set by each test that uses it.
    QByteArray photo;

    ImageLoader::ObjectResolver resolver()
    {
        return [this](const QUrl &url, const cloud::ObjectReadLimits &limits, QByteArray *bytes,
                      QString *type, QString *error) {
            ++calls;
            // For the path "/red/p.png", section 1 is "red", so the object name is the first path
            // segment. That is why the addresses use three slashes and leave the host empty.
            const QString name = url.path().section(QLatin1Char('/'), 1, 1);
            if (name == QLatin1String("endless")) {
                // A read that goes on until it is cancelled.
                QDeadlineTimer safety(20000);
                // Polls the cancel flag that the loader passes in limits and records whether the
                // read ended by cancellation or by the 20 s limit.
                while (!limits.cancelled->load() && !safety.hasExpired())
                    QThread::msleep(5);
                sawCancel = limits.cancelled->load();
                *error = QStringLiteral("cancelled");
                return false;
            } else if (name == QLatin1String("stuck")) {
                // A read that cannot be cancelled.
                stuckGate.acquire();
                *error = QStringLiteral("gave up");
                // It fails only after the test opens the gate, so shutdown must return without
                // waiting for it.
                return false;
            } else if (name == QLatin1String("photo")) {
                *bytes = photo;
            } else if (name == QLatin1String("sized")) {
                // Honours the byte cap the caller passed. The object is 4096 bytes, so a cap of
                // 4095 fails and 4096 succeeds.
                if (limits.maxBytes < 4096) {
                    *error = QStringLiteral("larger than %1 bytes").arg(limits.maxBytes);
                    return false;
                }
                *bytes = QByteArray(4096, 'p');
            } else if (name == QLatin1String("slow")) {
                // The read stays blocked until the test releases it, so the test can change what
                // the label shows while the load is pending.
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
                // Throws instead of returning false, to check that the loader turns an exception
                // from the resolver into a failed load.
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
        // Any read still blocked on a gate is released first, so waitForDone() can return.
        // Processing events then delivers the queued results before the store and loader are
        // destroyed.
        store.slowGate.release(10);
        store.stuckGate.release(10);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    // Returns true once loadFinished has been emitted for this address, skipping signals for other
    // addresses in the same spy.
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
    // A gray placeholder means the real picture never arrived if the label is still gray.
    const QPixmap placeholder = solid(Qt::gray);
};

TEST_F(ImageLoaderTest, ShowsThePlaceholderAtOnceThenTheImage)
{
    QSignalSpy spy(&loader, &ImageLoader::loadFinished);
    loader.setImage(&label, QStringLiteral("velmora-object:///red/p.png?token=t"), placeholder);
    // The placeholder is shown before setImage returns, before any read.
    EXPECT_EQ(shown(label), QColor(Qt::gray));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(label) == QColor(Qt::red); }, 5000));
    // The label's pixmap is the label's 32x32 size, not the picture's 8x8.
    EXPECT_EQ(label.pixmap().size(), QSize(32, 32)) << "scaled to the image view";

    // Cached: a second view gets it at once, without another read.
    QLabel other;
    other.resize(16, 16);
    loader.setImage(&other, QStringLiteral("velmora-object:///red/p.png?token=t"), placeholder);
    EXPECT_EQ(shown(other), QColor(Qt::red));
    // Both views were served by one resolver call; the second got the cached picture at once.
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
        // Green is set first, so a label that kept its old pixmap is caught: every case must
        // replace it with the placeholder.
        label.setPixmap(solid(Qt::green));
        loader.setImage(&label, address, placeholder);
        EXPECT_EQ(shown(label), QColor(Qt::gray));
        // Only the object-store addresses reach a read and emit loadFinished. The others are
        // refused before any load starts, so there is nothing to wait for.
        if (address.startsWith(QLatin1String("velmora-object:"))) {
            ASSERT_TRUE(waitFor(address, spy));
            // Argument 1 of loadFinished is success.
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
    // The slow read is still blocked when the label is given the blue picture. When it is released
    // later, its result must not replace the blue one.
    loader.setImage(&label, QStringLiteral("velmora-object:///blue/b.png"), placeholder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(label) == QColor(Qt::blue); }, 5000));
    store.slowGate.release();
    ASSERT_TRUE(waitFor(slow, spy));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(label), QColor(Qt::blue));

    // Reused for a row without a picture: the placeholder stays when the old load lands.
    const QString slow2 = QStringLiteral("velmora-object:///slow/c.png");
    loader.setImage(&label, slow2, placeholder);
    // An empty address with a yellow placeholder replaces the pending request, so the slow read
    // that lands later must leave yellow.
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
    // The label is deleted while its read is blocked. The load still finishes and reports success,
    // and nothing is delivered to the deleted label.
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
    // setLocalImage reads files and Qt resources that the application holds, which setImage
    // refuses in the next test.
    loader.setLocalImage(&label, path, placeholder);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(label) == QColor(Qt::blue); }, 5000));

    QLabel icon;
    icon.resize(20, 20);
    // A resource path; the test needs only something other than gray to be shown.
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
    // Every case is tried both as a string and as a QUrl. None may reach the store, open a file or
    // emit loadFinished, whether it is a real local picture, a resource or an inline data address.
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
    // No signal at all: each address is refused before a load starts.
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
    // Colours that vary pixel by pixel compress poorly, so the PNG stays over 1000 bytes.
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
    // A FIFO with no writer would block a plain open or read forever, so the loader has to give up
    // on it within the wait below.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // With a 1000-byte cap, big.png, /dev/zero and the huge object fail on size. The bomb files
    // are small but claim 60000 x 60000 pixels, so they must fail when decoded instead.
    ImageLoaderTesting::setMaxImageBytes(loader, 1000);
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
        // Each case must end in a failed loadFinished within 5 s with the placeholder still shown.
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
            // Matching "GET /blue.png " with its trailing space requires that exact path and no
            // longer one.
            const QByteArray body = request.startsWith("GET /blue.png ") ? png(Qt::blue)
                                    : request.startsWith("GET /huge.png ")
                                        ? png(Qt::blue) + QByteArray(64 * 1024, 'x')
                                        : QByteArray();
            const QByteArray status = body.isEmpty() ? "404 Not Found" : "200 OK";
            // The reply carries both a Content-Length and Connection: close, so its end is framed
            // both ways.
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
    ImageLoaderTesting::setMaxImageBytes(loader, 16 * 1024);
    QLabel huge;
    huge.resize(16, 16);
    // The huge reply is a picture plus 64 KiB of padding, past the 16 KiB cap, so the read is cut
    // off.
    loader.setImage(&huge, base + "huge.png", placeholder);
    ASSERT_TRUE(waitFor(base + "huge.png", spy));
    EXPECT_FALSE(spy.constLast().at(1).toBool());
    // Argument 2 of loadFinished is the error text.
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
    // A 2000x1500 JPEG shown in a 40x40 label is scaled to fit with its aspect kept: 40 by
    // 40*1500/2000 = 30. Only that 40x30 is cached.
    store.photo = jpeg(2000, 1500);
    const QUrl photo(QStringLiteral("velmora-object:///photo/p.jpg?token=t"));
    label.resize(40, 40);
    loader.setImage(&label, photo, placeholder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader.isCached(photo); }, 5000));
    EXPECT_EQ(loader.cached(photo).size(), QSize(40, 30)) << "not the 2000 x 1500 original";

    // A label that grows past it has the picture read again at its new size.
    label.show();
    // At 400x400 the label needs 400x300, more than the cached 40x30, so the object is read a
    // second time.
    label.resize(400, 400);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader.cached(photo).width() == 400; }, 5000));
    EXPECT_EQ(loader.cached(photo).size(), QSize(400, 300));
    EXPECT_EQ(store.calls, 2);
    // A smaller one is served from what is kept.
    QLabel small;
    small.resize(20, 20);
    // The 20x20 label needs 20x15, which is within the cached 400x300, so no read is made.
    loader.setImage(&small, photo, placeholder);
    EXPECT_EQ(store.calls, 2);
    EXPECT_EQ(small.pixmap().size(), QSize(20, 15));

    // A picture smaller than its label is kept as it is, never enlarged.
    const QUrl red(QStringLiteral("velmora-object:///red/p.png?token=t"));
    // The 8x8 picture stays 8x8 in the cache for a 20x20 label.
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
    // Both reads are under way once the resolver has been called twice.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.calls == 2; }, 5000));

    // shutdown sets the cancel flag that the endless read polls, and that read has seen it by the
    // time shutdown returns.
    loader.shutdown();
    EXPECT_TRUE(store.sawCancel);
    // The stuck read ignores cancellation, yet shutdown must still return. The gate is opened only
    // afterwards so that worker can end.
    other.shutdown();
    store.stuckGate.release();

    // Closed: nothing more is read, nothing is delivered, the placeholder stays.
    QLabel late;
    late.resize(16, 16);
    // After shutdown, setImage reads nothing and emits nothing; only the placeholder is shown.
    loader.setImage(&late, QStringLiteral("velmora-object:///red/a.png?token=t"), placeholder);
    QTest::qWait(50);
    EXPECT_EQ(store.calls, 2);
    EXPECT_TRUE(spy.isEmpty());
    EXPECT_EQ(shown(late), QColor(Qt::gray));
}

// A web server on a thread of its own, as a real host is, answering GETs on kept-alive
// connections:
//   /endless*  a chunked reply that never ends, 64 KiB chunks as fast as they are taken
//   /steady*   a chunked reply that never ends, 64 KiB every 50 ms
//   /trickle*  a 100000-byte body, one byte every 100 ms
//   /blue.png  a small picture at once
//   /late*     the small picture, 2.5 s after the request
//   /pause*    its headers at once, its body 2.5 s later
// It counts the requests, the bytes the network took from it and the connections still open.
class StreamServer : public QThread
{
public:
    // run() listens and then releases m_ready. The constructor waits for that, so base() has a
    // port before anyone uses it.
    StreamServer()
    {
        start();
        m_ready.acquire();
    }
    // quit() ends the thread's event loop. The server, its sockets and their timers all live in
    // run() and end with it.
    ~StreamServer() override
    {
        quit();
        wait();
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }

    // Atomic because they change on the server's thread and are read on the test's thread.
    std::atomic<int> requests{0};
    std::atomic<int> open{0};
    std::atomic<qint64> sent{0};

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        // The port is stored before m_ready is released, which orders the write before the
        // constructor returns.
        m_port = server.serverPort();
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, this] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                serve(socket);
        });
        m_ready.release();
        exec();
    }

private:
    // Each chunk carries 65536 bytes, its size line written in hex as 10000.
    static constexpr qint64 kChunk = 64 * 1024;
    // Kept small so that the server itself holds little: it writes as the network takes.
    static constexpr qint64 kBacklog = 256 * 1024;

    void serve(QTcpSocket *socket)
    {
        ++open;
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            --open;
            socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket,
                         [this](qint64 n) { sent += n; });
        // Request bytes not yet parsed on this connection, shared with the readyRead handler.
        auto pending = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, pending] {
            pending->append(socket->readAll());
            // A kept-alive connection may deliver several requests in one read. Each header block
            // ending in a blank line is one request, and its path is the second word of the
            // request line. No request bodies are expected.
            for (qsizetype end; (end = pending->indexOf("\r\n\r\n")) >= 0;) {
                const QByteArray path = pending->left(end).split(' ').value(1);
                pending->remove(0, end + 4);
                ++requests;
                answer(socket, path);
            }
        });
    }

    void answer(QTcpSocket *socket, const QByteArray &path)
    {
        // /late sends head and body together after 2.5 s. /pause sends the head now and the body
        // after 2.5 s. The socket is the timer's context, so the write is dropped if the socket
        // goes first.
        if (path.startsWith("/late") || path.startsWith("/pause")) {
            const QByteArray body = png(Qt::blue);
            const QByteArray head =
                "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                QByteArray::number(body.size()) + "\r\n\r\n";
            const bool late = path.startsWith("/late");
            if (!late)
                socket->write(head);
            QTimer::singleShot(2500, socket, [socket, late, head, body] {
                socket->write(late ? head + body : body);
            });
            return;
        }
        if (path == "/blue.png") {
            const QByteArray body = png(Qt::blue);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            return;
        }
        // It promises 100000 bytes but writes one byte every 100 ms, so the whole body would take
        // 10000 s.
        if (path.startsWith("/trickle")) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
                          "Content-Length: 100000\r\n\r\n");
            auto *drip = new QTimer(socket);
            QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write("x"); });
            drip->start(100);
            return;
        }
        // Every other path is a chunked reply that never sends its final zero-size chunk.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n"
                      "Transfer-Encoding: chunked\r\n\r\n");
        const QByteArray chunk =
            QByteArray::number(kChunk, 16) + "\r\n" + QByteArray(kChunk, 'j') + "\r\n";
        // Chunks are written until 256 KiB wait in the socket. More is written only as the network
        // drains it, which keeps the server's own memory bounded.
        auto more = [socket, chunk] {
            while (socket->state() == QAbstractSocket::ConnectedState &&
                   socket->bytesToWrite() < kBacklog)
                socket->write(chunk);
        };
        if (path.startsWith("/endless")) {
            // /endless refills on every bytesWritten, as fast as the reader takes data. The other
            // paths get one chunk per 50 ms tick, about 1.25 MiB a second.
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
        } else {
            auto *tick = new QTimer(socket);
            QObject::connect(tick, &QTimer::timeout, socket, [socket, chunk] {
                if (socket->bytesToWrite() < kBacklog)
                    socket->write(chunk);
            });
            tick->start(50);
        }
    }

    quint16 m_port = 0;
    QSemaphore m_ready;
};

// Resident memory of the process, in bytes.
qint64 residentBytes()
{
    // Reads the VmRSS line of /proc/self/status, given in kB, and returns 0 if the file or the
    // line is missing.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // For example, "VmRSS:   123456 kB" gives 123456 * 1024 bytes.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

TEST_F(ImageLoaderTest, RepliesPastTheirCapOrTimeAreCutOffAndNoLongerRead)
{
    constexpr qint64 kMiB = 1024 * 1024;
    struct Case
    {
        const char *name;
        const char *path;
        int replies;
        qint64 cap;
        int timeLimitMs;
        const char *error;
    };
    // The endless cases must stop at their 1 MiB cap. The steady ones send about 1.25 MiB a
    // second, so within the 1 s limit they stay far below 32 MiB and fail on time instead.
    const Case cases[] = {
        {"an endless reply over its cap", "endless", 1, 1 * kMiB, 60000, "larger than"},
        {"eight endless replies at once", "endless", 8, 1 * kMiB, 60000, "larger than"},
        {"a steady endless reply past its time", "steady", 1, 32 * kMiB, 1000, "took longer"},
        {"eight steady endless replies past their time", "steady", 8, 32 * kMiB, 1000,
         "took longer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StreamServer server;
        ImageLoader loader;
        ImageLoaderTesting::setMaxImageBytes(loader, c.cap);
        ImageLoaderTesting::setTimeLimit(loader, c.timeLimitMs);
        QSignalSpy spy(&loader, &ImageLoader::loadFinished);
        const qint64 before = residentBytes();
        std::vector<std::unique_ptr<QLabel>> views;
        for (int i = 0; i < c.replies; ++i) {
            views.push_back(std::make_unique<QLabel>());
            views.back()->resize(16, 16);
            loader.setImage(views.back().get(),
                            server.base() + QStringLiteral("%1%2.jpg").arg(c.path).arg(i),
                            placeholder);
        }
        // 120 s leaves room for every reply, eight at once, to reach its limit.
        ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() == c.replies; }, 120000));
        for (const QList<QVariant> &args : std::as_const(spy)) {
            EXPECT_FALSE(args.at(1).toBool());
            EXPECT_TRUE(args.at(2).toString().contains(QLatin1String(c.error)))
                << args.at(2).toString().toStdString();
        }
        // The desk hangs up: nothing more is taken from the server.
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.open == 0; }, 60000))
            << server.open << " connections still read";
        // Bytes sent are sampled, then again 300 ms later. Any growth would mean a connection is
        // still being read.
        const qint64 sentAtEnd = server.sent;
        QTest::qWait(300);
        EXPECT_EQ(server.sent, sentAtEnd);
        // What crossed the network is the cap (or what came within the time) plus what the
        // kernel's socket buffers hold; unbounded reading takes hundreds of MB a second.
        EXPECT_LT(server.sent, c.replies * (c.cap + 32 * kMiB)) << server.sent;
        // Resident memory must grow by less than 256 MiB over the case, even with eight replies
        // cut off at once.
        EXPECT_LT(residentBytes() - before, 256 * kMiB);
        for (const auto &view : views)
            EXPECT_EQ(shown(*view), QColor(Qt::gray));
    }
}

int countErrors(const QSignalSpy &spy, const char *error)
{
    int n = 0;
    for (const QList<QVariant> &args : spy)
        n += args.at(2).toString().contains(QLatin1String(error)) ? 1 : 0;
    return n;
}

TEST_F(ImageLoaderTest, TricklingRepliesGiveTheirConnectionsUpToALaterPicture)
{
    StreamServer server;
    // A reply that trickles too slowly for 300 ms is given up as too slow, which frees its
    // connection for others.
    ImageLoaderTesting::setSlowReplyGrace(loader, 300);
    QSignalSpy spy(&loader, &ImageLoader::loadFinished);
    std::vector<std::unique_ptr<QLabel>> slow;
    for (int i = 0; i < 20; ++i) { // far more than the connections one host gets
        slow.push_back(std::make_unique<QLabel>());
        slow.back()->resize(16, 16);
        loader.setImage(slow.back().get(), server.base() + QStringLiteral("trickle%1.png").arg(i),
                        placeholder);
    }
    // The picture queued after twenty trickles must be shown while some trickles are still
    // pending. This shows that their connections were handed on instead of being held to the end.
    loader.setImage(&label, server.base() + "blue.png", placeholder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(label) == QColor(Qt::blue); }, 10000));
    EXPECT_LT(countErrors(spy, "too slow"), 20) << "it waited for every trickling reply";

    // In the end all 21 finish: twenty too-slow failures and the blue picture.
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() == 21; }, 15000));
    EXPECT_EQ(countErrors(spy, "too slow"), 20);
    for (const auto &view : slow)
        EXPECT_EQ(shown(*view), QColor(Qt::gray));
}

TEST_F(ImageLoaderTest, AServerSlowToStartAnsweringStillShowsItsPicture)
{
    // The desk's own limits: the rate is measured from the first byte of the body, the wait
    // for it only by the picture's time.
    const struct
    {
        const char *name;
        const char *path;
    } cases[] = {
        {"the whole answer 2.5 s late", "late.png"},
        {"headers at once, the body 2.5 s late", "pause.png"},
    };
    StreamServer server;
    ImageLoader desk;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy spy(&desk, &ImageLoader::loadFinished);
        QLabel view;
        view.resize(16, 16);
        // With the loader's default limits, a 2.5 s silence before the reply and a 2.5 s gap
        // between head and body both end in success.
        desk.setImage(&view, server.base() + c.path, placeholder);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !spy.isEmpty(); }, 60000));
        EXPECT_TRUE(spy.constFirst().at(1).toBool())
            << spy.constFirst().at(2).toString().toStdString();
        EXPECT_EQ(shown(view), QColor(Qt::blue));
    }
}

TEST_F(ImageLoaderTest, APictureThatFailedIsNotAskedForAgainWhenItsRowComesBack)
{
    const struct
    {
        const char *name;
        const char *address;
    } cases[] = {
        {"not a picture", "velmora-object:///garbage/a.png?token=t"},
        {"over the size cap", "velmora-object:///huge/a.png?token=t"},
        {"a decompression bomb", "velmora-object:///bomb/a.png?token=t"},
        {"not in the store", "velmora-object:///missing/a.png?token=t"},
    };
    // With a 1024-byte cap the huge object fails on size, while the others fail for their own
    // reasons.
    ImageLoaderTesting::setMaxImageBytes(loader, 1024);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy spy(&loader, &ImageLoader::loadFinished);
        const int before = store.calls;
        loader.setImage(&label, QString::fromLatin1(c.address), placeholder);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !spy.isEmpty(); }, 10000));
        EXPECT_FALSE(spy.constFirst().at(1).toBool());
        // Exactly one read for the first request.
        EXPECT_EQ(store.calls, before + 1);
        // The row scrolled away and back, and a second row showing the same picture.
        QLabel other;
        other.resize(32, 32);
        // Setting the same failed address again on the same label, and on a new one, must neither
        // read again nor emit again within 100 ms. Both labels keep the placeholder.
        loader.setImage(&label, QString::fromLatin1(c.address), placeholder);
        loader.setImage(&other, QString::fromLatin1(c.address), placeholder);
        QTest::qWait(100);
        EXPECT_EQ(store.calls, before + 1) << "asked for again";
        EXPECT_EQ(spy.size(), 1);
        EXPECT_EQ(shown(label), QColor(Qt::gray));
        EXPECT_EQ(shown(other), QColor(Qt::gray));
    }
}

// A picture host that answers from a port chosen before it listens: down at first, up when the
// test says. /blue* is the small picture, anything else text that is no picture.
class ComingBackServer
{
public:
    ComingBackServer()
    {
        // A free port, let go again: connections to it are refused until listen().
        QTcpServer probe;
        // The probe closes when the constructor returns. m_server binds the same port later, in
        // listen().
        probe.listen(QHostAddress::LocalHost);
        m_port = probe.serverPort();
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Counts requests so the test can see whether the loader asked again.
                    ++requests;
                    const QByteArray path = socket->readAll().split(' ').value(1);
                    // Any path not starting with /blue gets text, which fails to decode as a
                    // picture.
                    const QByteArray body =
                        path.startsWith("/blue") ? png(Qt::blue) : QByteArray("not a picture");
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost, m_port); }
    QString address(const char *path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path));
    }

    // A plain int: the server lives on the test's thread, which is the only thread that counts and
    // reads it.
    int requests = 0;

private:
    QTcpServer m_server;
    quint16 m_port = 0;
};

TEST_F(ImageLoaderTest, AHostThatComesBackIsAskedAgainOnceItsTimeHasCome)
{
    // How the retry is triggered once the failure's time is up: by showing the page again, by
    // setting the address again, or while the row simply stays on screen.
    enum class Then { ShownAgain, SetAgain, StaysOnScreen };
    const struct
    {
        const char *name;
        const char *path;
        bool upAtFirst;
        int retryAfterMs;
        Then then;
        bool asked;
    } cases[] = {
        {"its row or tab shown again after its time", "/blue.png", false, 3600000, Then::ShownAgain,
         true},
        {"its screen sets it again after its time", "/blue.png", false, 3600000, Then::SetAgain,
         true},
        {"on screen when its time comes", "/blue.png", false, 300, Then::StaysOnScreen, true},
        {"not a picture: refused for good, shown again", "/text.png", true, 3600000,
         Then::ShownAgain, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ComingBackServer server;
        if (c.upAtFirst) {
            ASSERT_TRUE(server.listen());
        }
        // How long a failed address is held before it is asked for again. 3600000 ms keeps it held
        // for the whole case until expireFailures() ends it early, while 300 ms lets it lapse with
        // the row on screen.
        ImageLoaderTesting::setRetryAfter(loader, c.retryAfterMs);
        QWidget page;
        // The row is a child of the page, so hiding and showing the page hides and shows the row.
        auto *row = new QLabel(&page);
        row->resize(32, 32);
        page.show();
        const QString address = server.address(c.path);
        QSignalSpy spy(&loader, &ImageLoader::loadFinished);
        loader.setImage(row, address, placeholder);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !spy.isEmpty(); }, 30000));
        EXPECT_FALSE(spy.constFirst().at(1).toBool());
        // A host that is down at first fails with a refused connection. The server is started only
        // after that failure.
        if (!c.upAtFirst) {
            EXPECT_TRUE(spy.constFirst().at(2).toString().contains(QLatin1String("refused")))
                << spy.constFirst().at(2).toString().toStdString();
            ASSERT_TRUE(server.listen());
        }
        const int before = server.requests;

        // With the long hold, neither setting the address again nor showing the page again may
        // start a load before the time is up.
        if (c.retryAfterMs > 60000) {
            // Before its time, nothing brings it back.
            loader.setImage(row, address, placeholder);
            EXPECT_FALSE(loader.isLoading()) << "asked again before its time";
            page.hide();
            page.show();
            EXPECT_FALSE(loader.isLoading()) << "asked again before its time";
        }
        switch (c.then) {
        case Then::ShownAgain:
            page.hide();
            // With the failure expired while the page was hidden, showing it starts a load, except
            // for the address that was not a picture, which stays refused.
            ImageLoaderTesting::expireFailures(loader);
            page.show();
            EXPECT_EQ(loader.isLoading(), c.asked);
            break;
        case Then::SetAgain:
            ImageLoaderTesting::expireFailures(loader);
            loader.setImage(row, address, placeholder);
            EXPECT_TRUE(loader.isLoading());
            break;
        case Then::StaysOnScreen:
            break;
        }
        // A retry must show blue after exactly one more request. The address refused for good gets
        // none and stays gray.
        if (c.asked) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return shown(*row) == QColor(Qt::blue); }, 30000));
            EXPECT_EQ(server.requests, before + 1);
        } else {
            QCoreApplication::processEvents();
            EXPECT_EQ(server.requests, before);
            EXPECT_EQ(shown(*row), QColor(Qt::gray));
        }
    }
}

TEST_F(ImageLoaderTest, TimeWaitingForAConnectionCountsInThePicturesTime)
{
    StreamServer server;
    // Trickling replies that keep the host's connections for the whole test.
    ImageLoaderTesting::setSlowReplyGrace(loader, 60000);
    ImageLoaderTesting::setTimeLimit(loader, 60000);
    std::vector<std::unique_ptr<QLabel>> slow;
    // Eight trickling replies with a 60 s grace hold the host's connections for the whole test.
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<QLabel>());
        slow.back()->resize(16, 16);
        loader.setImage(slow.back().get(), server.base() + QStringLiteral("trickle%1.png").arg(i),
                        placeholder);
    }
    // The server sees fewer than eight requests, so some fetches are waiting for a connection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests >= 4; }, 10000));
    const int sent = server.requests;
    EXPECT_LT(sent, 8) << "the host's connections are limited";

    // With an 800 ms limit, the blue picture queued behind them fails on time while still waiting
    // and is never sent. The wait for a connection counts against its time.
    ImageLoaderTesting::setTimeLimit(loader, 800);
    QSignalSpy spy(&loader, &ImageLoader::loadFinished);
    loader.setImage(&label, server.base() + "blue.png", placeholder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !spy.isEmpty(); }, 10000))
        << "its time never ran while it waited";
    EXPECT_EQ(spy.constFirst().at(0).toUrl().path(), QStringLiteral("/blue.png"));
    EXPECT_FALSE(spy.constFirst().at(1).toBool());
    EXPECT_TRUE(spy.constFirst().at(2).toString().contains(QLatin1String("took longer")))
        << spy.constFirst().at(2).toString().toStdString();
    EXPECT_EQ(server.requests, sent) << "never sent";
    EXPECT_EQ(shown(label), QColor(Qt::gray));
}

TEST(ImageFetcher, RequestsWaitWhileTheBacklogIsFullWithoutTheirTimeRunning)
{
    StreamServer server;
    platform::ImageFetcher fetcher;
    // The backlog counter starts at its limit of 64, so the fetch is held back. Lowering the
    // counter to 63 lets the request go.
    auto backlog = std::make_shared<std::atomic<qint64>>(64);
    fetcher.setBacklog(backlog, 64);
    platform::ImageFetcher::Limits limits;
    limits.maxBytes = 1024 * 1024;
    limits.deadline = QDeadlineTimer(1000);
    limits.timeLimitMs = 1000;
    std::optional<std::pair<QByteArray, QString>> got;
    fetcher.fetch(QUrl(server.base() + "blue.png"), limits, nullptr,
                  [&](const QByteArray &bytes, const QString &error) {
                      got = {bytes, error};
                  });
    // 1.5 s is past both the 1 s limit and the deadline. The fetch has neither failed nor been
    // sent, so time held by the backlog is not counted.
    QTest::qWait(1500); // past its time, had the wait counted
    EXPECT_FALSE(got) << got->second.toStdString();
    EXPECT_EQ(server.requests, 0) << "held back";

    *backlog = 63;
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 5000));
    // Once let through, it fetches the whole picture.
    EXPECT_EQ(got->first, png(Qt::blue)) << got->second.toStdString();
    EXPECT_EQ(server.requests, 1);
}

TEST(ImageFetcher, RepliesBeingReadHoldNoMoreThanTheirSharedBudget)
{
    constexpr qint64 kMiB = 1024 * 1024;
    // A 4 MiB budget shared by all replies, and a 3 MiB cap on each one.
    constexpr qint64 kBudget = 4 * kMiB, kCap = 3 * kMiB;
    StreamServer server;
    platform::ImageFetcher fetcher;
    fetcher.setDownloadBudget(kBudget);
    platform::ImageFetcher::Limits limits;
    limits.maxBytes = kCap;
    limits.deadline = QDeadlineTimer(120000);
    limits.timeLimitMs = 120000;
    // Replies waiting for room read nothing; that is not a trickle.
    limits.slowGraceMs = 300;
    // Eight endless replies are started first, each of which fails only at its own cap.
    std::vector<QString> errors;
    // Eight endless ones, and then a picture: every one its own cap, more than the budget.
    for (int i = 0; i < 8; ++i)
        fetcher.fetch(QUrl(server.base() + QStringLiteral("endless%1.jpg").arg(i)), limits, nullptr,
                      [&](const QByteArray &bytes, const QString &error) {
                          EXPECT_TRUE(bytes.isEmpty());
                          errors.push_back(error);
                      });
    // A small picture queued behind them must still arrive whole.
    std::optional<std::pair<QByteArray, QString>> picture;
    fetcher.fetch(QUrl(server.base() + "blue.png"), limits, nullptr,
                  [&](const QByteArray &bytes, const QString &error) {
                      picture = {bytes, error};
                  });
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.size() == 8 && picture; }, 120000));
    for (const QString &error : errors)
        EXPECT_TRUE(error.contains(QLatin1String("larger than"))) << error.toStdString();
    EXPECT_EQ(picture->first, png(Qt::blue)) << picture->second.toStdString();
    // Four at once from the host, each up to its cap: 12 MiB without the budget.
    EXPECT_LE(fetcher.downloadBudget().peak(), kBudget + kCap);
    // Every byte is back in the budget once every reply has ended.
    EXPECT_EQ(fetcher.downloadBudget().inUse(), 0);
}

// Answers each GET with the raw bytes given for its path, then closes the connection.
class CannedServer
{
public:
    // Each answer is a complete raw reply, headers included, keyed by path. Unknown paths get a
    // bare 404.
    explicit CannedServer(QHash<QByteArray, QByteArray> answers) : m_answers(std::move(answers))
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    // The path is the second word of the request line.
                    const QByteArray path = request.split(' ').value(1);
                    socket->write(m_answers.value(path, "HTTP/1.1 404 Not Found\r\n\r\n"));
                    // As a server keeping the connection for another request: the reply's own
                    // framing must tell its end.
                    if (!path.startsWith("/open-"))
                        socket->disconnectFromHost();
                });
            }
        });
    }
    QString base() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }

private:
    QTcpServer m_server;
    QHash<QByteArray, QByteArray> m_answers;
};

TEST(ImageFetcher, RepliesAreReadTheWayHttpFramesThem)
{
    // Each path tests one framing rule. They cover bodies set by length, by chunks (with
    // extensions and trailers) or by closing, a 100 Continue before the real reply, redirects, and
    // malformed or ambiguous lengths, chunk sizes, line ends and transfer codings.
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    CannedServer server({
        {"/length", ok + "Content-Length: 5\r\n\r\nhello"},
        {"/chunks", ok + "Transfer-Encoding: chunked\r\n\r\n3;x=y\r\nhel\r\n2\r\nlo\r\n0\r\n"
                         "X-Trailer: t\r\n\r\n"},
        {"/close", ok + "\r\nhello"},
        {"/continue", "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 5\r\n\r\nhello"},
        {"/moved", "HTTP/1.1 302 Found\r\nLocation: /length\r\nContent-Length: 0\r\n\r\n"},
        {"/loop", "HTTP/1.1 302 Found\r\nLocation: /loop\r\n\r\n"},
        {"/less-safe", "HTTP/1.1 302 Found\r\nLocation: ftp://127.0.0.1/x\r\n\r\n"},
        {"/cut", ok + "Content-Length: 50\r\n\r\nhello"},
        {"/cut-chunks", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"},
        {"/claims-too-much", ok + "Content-Length: 4096\r\n\r\nhello"},
        {"/chunk-too-large", ok + "Transfer-Encoding: chunked\r\n\r\n1000\r\nhello"},
        {"/endless-header", ok + "X-Long: " + QByteArray(100 * 1024, 'h')},
        {"/bad-chunk", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n"},
        {"/not-http", "SSH-2.0-OpenSSH\r\n\r\n"},
        {"/same-length-twice", ok + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello"},
        {"/two-lengths", ok + "Content-Length: 5\r\nContent-Length: 3\r\n\r\nhello"},
        {"/signed-length", ok + "Content-Length: +5\r\n\r\nhello"},
        {"/listed-lengths", ok + "Content-Length: 5, 5\r\n\r\nhello"},
        {"/hex-prefixed-chunk", ok + "Transfer-Encoding: chunked\r\n\r\n0x5\r\nhello\r\n0\r\n\r\n"},
        {"/signed-chunk", ok + "Transfer-Encoding: chunked\r\n\r\n+5\r\nhello\r\n0\r\n\r\n"},
        {"/spaced-chunk", ok + "Transfer-Encoding: chunked\r\n\r\n5 ;x\r\nhello\r\n0\r\n\r\n"},
        {"/chunked-capitals", ok + "Transfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
        {"/open-chunked-capitals",
         ok + "Transfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
        {"/open-chunked-mixed-case",
         ok + "TRANSFER-encoding: cHuNkEd\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
        {"/open-gzip-capitals-chunked",
         ok + "Transfer-Encoding: GZIP, Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
        {"/chunk-leading-space", ok + "Transfer-Encoding: chunked\r\n\r\n 5\r\nhello\r\n0\r\n\r\n"},
        {"/chunk-leading-tab", ok + "Transfer-Encoding: chunked\r\n\r\n\t5\r\nhello\r\n0\r\n\r\n"},
        {"/chunk-trailing-space",
         ok + "Transfer-Encoding: chunked\r\n\r\n5 \r\nhello\r\n0\r\n\r\n"},
        {"/chunk-tab-before-extension",
         ok + "Transfer-Encoding: chunked\r\n\r\n5\t;x=y\r\nhello\r\n0\r\n\r\n"},
        {"/chunk-bare-line-ends", ok + "Transfer-Encoding: chunked\r\n\r\n5\nhello\n0\n\n"},
        {"/chunk-end-spaced", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello \r\n0\r\n\r\n"},
        {"/many-headers", ok +
                              [] {
                                  QByteArray lines;
                                  for (int i = 0; i < 1024; ++i)
                                      lines += "X-Filler-" + QByteArray::number(i) + ": " +
                                               QByteArray(1000, 'f') + "\r\n";
                                  return lines;
                              }() +
                              "Content-Length: 5\r\n\r\nhello"},
        {"/many-trailers", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n" +
                               [] {
                                   QByteArray lines;
                                   for (int i = 0; i < 1024; ++i)
                                       lines += "X-Trailer-" + QByteArray::number(i) + ": " +
                                                QByteArray(1000, 't') + "\r\n";
                                   return lines;
                               }() +
                               "\r\n"},
        {"/gzip-chunked", ok + "Transfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
        {"/gzip-then-chunked", ok + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n"
                                    "5\r\nhello\r\n0\r\n\r\n"},
        {"/notchunked", ok + "Transfer-Encoding: notchunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
        {"/signed-status", "HTTP/1.1 +200 OK\r\nContent-Length: 5\r\n\r\nhello"},
    });
    // An empty error means success. Otherwise the error must contain the given text. Equal
    // repeated lengths are accepted but differing, signed or listed ones are refused, and a space
    // before a chunk extension is accepted while one at the end of a size line is not.
    const struct
    {
        const char *path;
        QByteArray bytes;
        const char *error;
    } cases[] = {
        {"/length", "hello", ""},
        {"/chunks", "hello", ""},
        {"/close", "hello", ""},
        {"/continue", "hello", ""},
        {"/moved", "hello", ""},
        {"/loop", "", "redirected more than"},
        {"/less-safe", "", "redirected to an address"},
        {"/missing", "", "replied 404"},
        {"/cut", "", "closed before"},
        {"/cut-chunks", "", "closed before"},
        {"/claims-too-much", "", "larger than 1024 bytes"},
        {"/chunk-too-large", "", "larger than 1024 bytes"},
        {"/endless-header", "", "not an http reply (a line too long)"},
        {"/bad-chunk", "", "not an http reply"},
        {"/not-http", "", "not an http reply"},
        {"/same-length-twice", "hello", ""},
        {"/two-lengths", "", "not an http reply (its length)"},
        {"/signed-length", "", "not an http reply (its length)"},
        {"/listed-lengths", "", "not an http reply (its length)"},
        {"/hex-prefixed-chunk", "", "not an http reply (a chunk's size)"},
        {"/signed-chunk", "", "not an http reply (a chunk's size)"},
        {"/spaced-chunk", "hello", ""},
        {"/chunked-capitals", "hello", ""},
        {"/open-chunked-capitals", "hello", ""},
        {"/open-chunked-mixed-case", "hello", ""},
        {"/open-gzip-capitals-chunked", "", "transfer coding it cannot read: gzip, chunked"},
        {"/chunk-leading-space", "", "not an http reply (a chunk's size)"},
        {"/chunk-leading-tab", "", "not an http reply (a chunk's size)"},
        {"/chunk-trailing-space", "", "not an http reply (a chunk's size)"},
        {"/chunk-tab-before-extension", "hello", ""},
        {"/chunk-bare-line-ends", "hello", ""},
        {"/chunk-end-spaced", "", "not an http reply (a chunk's end)"},
        {"/many-headers", "", "not an http reply (its header fields larger than 65536 bytes"},
        {"/many-trailers", "", "not an http reply (its header fields larger than 65536 bytes"},
        {"/gzip-chunked", "", "transfer coding it cannot read: gzip, chunked"},
        {"/gzip-then-chunked", "", "transfer coding it cannot read: gzip, chunked"},
        {"/notchunked", "", "transfer coding it cannot read: notchunked"},
        {"/signed-status", "", "not an http reply"},
    };
    platform::ImageFetcher fetcher;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        platform::ImageFetcher::Limits limits;
        // The 1024-byte cap makes /claims-too-much (4096 declared) and /chunk-too-large (hex 1000,
        // 4096) fail on the size they announce, though only five bytes follow.
        limits.maxBytes = 1024;
        limits.deadline = QDeadlineTimer(60000);
        limits.timeLimitMs = 60000;
        std::optional<std::pair<QByteArray, QString>> got;
        fetcher.fetch(QUrl(server.base() + QLatin1String(c.path)), limits, nullptr,
                      [&](const QByteArray &bytes, const QString &error) {
                          got = {bytes, error};
                      });
        ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 60000));
        EXPECT_EQ(got->first, c.bytes);
        // An empty error text means the fetch must succeed.
        if (*c.error == 0)
            EXPECT_TRUE(got->second.isEmpty()) << got->second.toStdString();
        else
            EXPECT_TRUE(got->second.contains(QLatin1String(c.error))) << got->second.toStdString();
    }
}

// A one-colour JPEG, written baseline or progressive, so the decode-budget tests can compare the
// two at the same size.
QByteArray photoFile(int width, int height, bool progressive)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

TEST_F(ImageLoaderTest, ProgressivePhotosDecodeWithinTheMemoryBudget)
{
    // Each needs about 3 MB while it decodes, whatever the size shown: a few at a time fit.
    store.photo = photoFile(1000, 750, true);
    // At about 3 MB per decode, two fit in 8 MiB at once and the rest wait, yet all twelve must
    // finish and be shown.
    ImageLoaderTesting::setDecodeBudget(loader, 8 * 1024 * 1024);
    QSignalSpy spy(&loader, &ImageLoader::loadFinished);
    std::vector<std::unique_ptr<QLabel>> rows;
    for (int i = 0; i < 12; ++i) {
        rows.push_back(std::make_unique<QLabel>());
        rows.back()->resize(40, 40);
        loader.setImage(rows.back().get(),
                        QStringLiteral("velmora-object:///photo/p%1.jpg?token=t").arg(i),
                        placeholder);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() == 12; }, 20000));
    for (const auto &row : rows) {
        EXPECT_TRUE(shown(*row).isValid());
        EXPECT_NE(shown(*row), QColor(Qt::gray));
    }

    // One that needs more than the whole budget alone is refused, not decoded.
    store.photo = photoFile(2000, 1500, true);
    // A 2000x1500 progressive photo needs more than the whole 8 MiB alone. It is refused with an
    // error about decoding instead of waiting forever.
    loader.setImage(&label, QStringLiteral("velmora-object:///photo/big.jpg?token=t"), placeholder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() == 13; }, 10000));
    EXPECT_FALSE(spy.constLast().at(1).toBool());
    EXPECT_TRUE(spy.constLast().at(2).toString().contains(QLatin1String("to decode")))
        << spy.constLast().at(2).toString().toStdString();
    EXPECT_EQ(shown(label), QColor(Qt::gray));
}

TEST_F(ImageLoaderTest, DecodesAFileItHoldsOffTheMainThreadAtTheSizeAsked)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Writes the bytes to a file in the temporary directory and returns its path.
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString photo = write("photo.jpg", photoFile(400, 300, false));
    const QString progressive = write("progressive.jpg", photoFile(2000, 1500, true));
    const QString text = write("notes.jpg", "not a picture");
    struct Case
    {
        const char *name;
        QString path;
        QSize box;
        QSize size; // empty: none, with an error
    };
    const Case cases[] = {
        {"scaled to the box", photo, QSize(100, 100), QSize(100, 75)},
        {"never enlarged", photo, QSize(1000, 1000), QSize(400, 300)},
        {"at its own size", photo, QSize(), QSize(400, 300)},
        {"a missing file", dir.filePath("none.jpg"), QSize(100, 100), QSize()},
        {"not a picture", text, QSize(100, 100), QSize()},
        {"more memory than the budget", progressive, QSize(100, 100), QSize()},
    };
    // The 2000x1500 progressive file holds at least 2000*1500*2 = 6,000,000 bytes of coefficients,
    // more than 4 MiB (4,194,304), so it is refused.
    ImageLoaderTesting::setDecodeBudget(loader, 4 * 1024 * 1024);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::pair<QImage, QString>> got;
        QObject context;
        loader.decodeFile(c.path, c.box, &context, [&](const QImage &image, const QString &error) {
            got = {image, error};
        });
        // The callback is queued, never run inside decodeFile, even for a missing file.
        EXPECT_FALSE(got) << "never on the caller's stack";
        ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 5000));
        // 400x300 in a 100x100 box is 100x75, and a larger box or none keeps 400x300. A null image
        // must come with an error, and a valid one without.
        EXPECT_EQ(got->first.isNull() ? QSize() : got->first.size(), c.size);
        EXPECT_EQ(got->second.isEmpty(), c.size.isValid()) << got->second.toStdString();
    }

    // A caller that goes away hears nothing.
    bool called = false;
    {
        // The context is destroyed before the decode ends, so the callback must never run.
        QObject context;
        loader.decodeFile(photo, QSize(50, 50), &context,
                          [&](const QImage &, const QString &) { called = true; });
    }
    QTest::qWait(200);
    EXPECT_FALSE(called);
}

TEST_F(ImageLoaderTest, PhotosAreDecodedAndEncodedByTheirRulesWithinTheOneBudget)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QByteArray baseline = photoFile(400, 300, false);
    const QString photo = write("photo.jpg", baseline);
    // The first two thirds of the file: a JPEG whose end is missing.
    const QString cut = write("cut.jpg", baseline.left(baseline.size() * 2 / 3));
    const QString progressive = write("progressive.jpg", photoFile(2000, 1500, true));
    using Failure = ImageLoader::FileFailure;
    struct Case
    {
        const char *name;
        QString path;
        QSize box;
        int quality; // -1: decoded only
        qint64 maxPixels;
        qint64 ceilingBytes;
        Failure failure;
        QSize size;
    };
    constexpr qint64 kMiB = 1024 * 1024;
    // maxPixels of 100000 is below 400*300 = 120000, so that case fails, and 0 sets no cap. A 64
    // MiB ceiling lets the costly progressive decode run alone over the 4 MiB budget.
    const Case cases[] = {
        {"a preview at the tile's size", photo, QSize(100, 100), -1, 0, 0, Failure::None,
         QSize(100, 75)},
        {"encoded whole", photo, QSize(100, 100), 50, 0, 0, Failure::None, QSize(400, 300)},
        {"a JPEG cut short is not a picture", cut, QSize(100, 100), -1, 0, 0, Failure::NotAPicture,
         QSize()},
        {"nor encoded", cut, QSize(), 50, 0, 0, Failure::NotAPicture, QSize()},
        {"more pixels than the cap", photo, QSize(100, 100), -1, 100000, 0, Failure::TooManyPixels,
         QSize()},
        {"more than the budget and no ceiling", progressive, QSize(100, 100), -1, 0, 0,
         Failure::TooCostly, QSize()},
        {"more than the budget, alone within the ceiling", progressive, QSize(100, 100), -1, 0,
         64 * kMiB, Failure::None, QSize(100, 75)},
        {"a missing file", dir.filePath("none.jpg"), QSize(), -1, 0, 0, Failure::Unreadable,
         QSize()},
    };
    ImageLoaderTesting::setDecodeBudget(loader, 4 * kMiB);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageLoader::FileRules rules;
        rules.box = c.box;
        rules.maxPixels = c.maxPixels;
        rules.ceilingBytes = c.ceilingBytes;
        std::optional<std::tuple<QImage, QByteArray, Failure>> got;
        QObject context;
        auto done = [&](const QImage &image, const QByteArray &jpeg, Failure failure,
                        const QString &) {
            got = {image, jpeg, failure};
        };
        // A negative quality decodes a preview fitted to the box. Otherwise the whole picture is
        // encoded as JPEG at that quality, so it keeps its 400x300 whatever the box.
        if (c.quality < 0)
            loader.decodeFile(c.path, rules, &context, done);
        else
            loader.encodeFileAsJpeg(c.path, rules, c.quality, &context, done);
        ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 30000));
        const auto &[image, jpeg, failure] = *got;
        EXPECT_EQ(failure, c.failure);
        // Encoded results are decoded back here to measure their size.
        const QImage result = c.quality < 0 ? image : QImage::fromData(jpeg, "JPEG");
        EXPECT_EQ(result.isNull() ? QSize() : result.size(), c.size);
    }
    // The budget set for the test is read back unchanged.
    EXPECT_EQ(loader.decodeBudget(), 4 * kMiB);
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
    // The sized object is 4096 bytes, so a 4096 cap passes and 4095 fails. An https address is not
    // a stored object and is refused.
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
        // Success carries all 4096 bytes; a failure carries none.
        EXPECT_EQ(got->first.size(), c.ok ? 4096 : 0);
    }

    // A reader that goes away cancels its read and hears nothing.
    bool called = false;
    const int before = store.calls;
    {
        // The context is destroyed while the endless read runs. The read must see its cancel flag,
        // and the callback must never run.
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
    // Clears any configured app, then opens object storage in a SQLite file in the temporary
    // directory.
    cloud::CloudApp::reset();
    ASSERT_TRUE(cloud::CloudApp::configure({"sqlite:" + dir.filePath("a.sqlite"), {}}, &error))
        << error.toStdString();
    std::optional<QUrl> address;
    cloud::StorageReference object = cloud::Storage::storage().reference().child("p/blue.png");
    // Uploads a blue PNG and, once stored, asks for its download address. An empty QUrl is stored
    // if none came back.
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
    // A second store replaces the first while the load may still be running. The label must still
    // turn blue, so the load reads from the storage that was open when it started.
    ASSERT_TRUE(cloud::CloudApp::configure({"sqlite:" + dir.filePath("b.sqlite"), {}}, &error))
        << error.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(label) == QColor(Qt::blue); }, 5000));
    // Workers finish before the final reset, so none touches storage after it is torn down.
    QThreadPool::globalInstance()->waitForDone();
    cloud::CloudApp::reset();
}

} // namespace
