#include "platform/ImageLoader.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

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
    QSemaphore slowGate;

    ImageLoader::ObjectResolver resolver()
    {
        return [this](const QUrl &url, QByteArray *bytes, QString *type, QString *error) {
            ++calls;
            const QString name = url.host();
            if (name == QLatin1String("slow")) {
                slowGate.acquire();
                *bytes = png(Qt::red);
            } else if (name == QLatin1String("red")) {
                *bytes = png(Qt::red);
            } else if (name == QLatin1String("blue")) {
                *bytes = png(Qt::blue);
            } else if (name == QLatin1String("garbage")) {
                *bytes = "not an image";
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
    loader.setImage(&label, QStringLiteral("velmora-object://red/p.png?token=t"), placeholder);
    EXPECT_EQ(shown(label), QColor(Qt::gray));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(label) == QColor(Qt::red); }, 5000));
    EXPECT_EQ(label.pixmap().size(), QSize(32, 32)) << "scaled to the image view";

    // Cached: a second view gets it at once, without another read.
    QLabel other;
    other.resize(16, 16);
    loader.setImage(&other, QStringLiteral("velmora-object://red/p.png?token=t"), placeholder);
    EXPECT_EQ(shown(other), QColor(Qt::red));
    EXPECT_EQ(store.calls, 1);
}

TEST_F(ImageLoaderTest, KeepsThePlaceholderWhenThereIsNoImage)
{
    const QString cases[] = {
        "",                                  // no address at all
        "not a url at all %%",               // not an address
        "ftp://example.org/a.png",           // a scheme it does not read
        "velmora-object://missing/a.png",    // the store says no
        "velmora-object://garbage/a.png",    // bytes that are no image
        "velmora-object://boom/a.png",       // the store throws
        "file:///nonexistent/velmora/a.png", // no such file
    };
    for (const QString &address : cases) {
        SCOPED_TRACE(address.toStdString());
        QSignalSpy spy(&loader, &ImageLoader::loadFinished);
        label.setPixmap(solid(Qt::green));
        loader.setImage(&label, address, placeholder);
        EXPECT_EQ(shown(label), QColor(Qt::gray));
        if (address.contains(QLatin1String("://")) && !address.startsWith(QLatin1String("ftp"))) {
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
    const QString slow = QStringLiteral("velmora-object://slow/a.png");

    // Reused for another picture before the first arrives.
    loader.setImage(&label, slow, placeholder);
    loader.setImage(&label, QStringLiteral("velmora-object://blue/b.png"), placeholder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(label) == QColor(Qt::blue); }, 5000));
    store.slowGate.release();
    ASSERT_TRUE(waitFor(slow, spy));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(label), QColor(Qt::blue));

    // Reused for a row without a picture: the placeholder stays when the old load lands.
    const QString slow2 = QStringLiteral("velmora-object://slow/c.png");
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
    const QString slow = QStringLiteral("velmora-object://slow/d.png");
    auto doomed = std::make_unique<QLabel>();
    loader.setImage(doomed.get(), slow, placeholder);
    doomed.reset();
    store.slowGate.release();
    ASSERT_TRUE(waitFor(slow, spy));
    EXPECT_TRUE(spy.constLast().at(1).toBool());
}

TEST_F(ImageLoaderTest, ReadsFilesAndResources)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("blue.png");
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(path));
    loader.setImage(&label, QUrl::fromLocalFile(path), placeholder);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(label) == QColor(Qt::blue); }, 5000));

    QLabel icon;
    icon.resize(20, 20);
    loader.setImage(&icon, QUrl(QStringLiteral("qrc:/images/flag1.svg")), placeholder);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(icon) != QColor(Qt::gray); }, 5000));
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
            const QByteArray body = request.startsWith("GET /blue.png ") ? png(Qt::blue) : "";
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
}

} // namespace
