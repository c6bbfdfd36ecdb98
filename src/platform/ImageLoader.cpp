#include "ImageLoader.h"

#include "Dispatch.h"
#include "StoreText.h"

#include "cloud/Storage.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThreadPool>

#include <exception>

namespace platform {

namespace {

enum class Source { None, Object, Network, Local };

// Where a request reads from; `local` only for files the application holds itself.
Source sourceOf(const QUrl &url, bool local)
{
    if (local)
        return url.isEmpty() ? Source::None : Source::Local;
    if (!isLoadableStoreAddress(url))
        return Source::None;
    return cloud::Storage::isDownloadUrl(url) ? Source::Object : Source::Network;
}

// Reads at most `limit` bytes of a regular file or a resource.
bool readLocal(const QString &path, qint64 limit, QByteArray *bytes, QString *error)
{
    const QFileInfo info(path);
    if (!path.startsWith(QLatin1Char(':')) && !info.isFile()) {
        *error =
            info.exists() ? QStringLiteral("not a regular file") : QStringLiteral("no such file");
        return false;
    }
    if (info.size() > limit) {
        *error = QStringLiteral("larger than %1 bytes").arg(limit);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    *bytes = file.read(limit + 1);
    if (bytes->size() > limit) {
        bytes->clear();
        *error = QStringLiteral("larger than %1 bytes").arg(limit);
        return false;
    }
    return true;
}

// Decodes within the allocation limit; a picture that claims more memory is refused unread.
QImage decode(const QByteArray &bytes, QString *error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(ImageLoader::kDecodeLimitMegabytes);
    QImage image = reader.read();
    if (image.isNull())
        *error = reader.errorString().isEmpty()
                     ? QStringLiteral("not an image")
                     : QStringLiteral("not an image (%1)").arg(reader.errorString());
    return image;
}

} // namespace

// What worker threads may touch after the loader is gone.
struct ImageLoader::Shared
{
    QMutex mutex;
    ImageLoader *owner = nullptr;
};

ImageLoader &ImageLoader::shared()
{
    static QPointer<ImageLoader> instance;
    if (!instance)
        instance = new ImageLoader(QCoreApplication::instance());
    return *instance;
}

ImageLoader::ImageLoader(QObject *parent) : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
    m_cache.setMaxCost(32 * 1024);
}

ImageLoader::~ImageLoader()
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->owner = nullptr;
}

void ImageLoader::setObjectResolver(ObjectResolver resolver)
{
    m_resolver = std::move(resolver);
}

void ImageLoader::setMaxImageBytes(qint64 bytes)
{
    m_maxBytes = qMax<qint64>(0, bytes);
}

void ImageLoader::setCacheCapacity(qint64 kilobytes)
{
    m_cache.setMaxCost(qMax<qint64>(0, kilobytes));
}

void ImageLoader::clearCache()
{
    m_cache.clear();
}

bool ImageLoader::isCached(const QUrl &url) const
{
    return m_cache.contains(key(url));
}

QString ImageLoader::key(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

void ImageLoader::setImage(QLabel *imageView, const QString &address, const QPixmap &placeholder)
{
    request(imageView, loadableStoreAddress(address), false, placeholder);
}

void ImageLoader::setImage(QLabel *imageView, const QUrl &url, const QPixmap &placeholder)
{
    request(imageView, url, false, placeholder);
}

void ImageLoader::setLocalImage(QLabel *imageView, const QString &path, const QPixmap &placeholder)
{
    request(imageView, path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path), true, placeholder);
}

void ImageLoader::request(QLabel *imageView, const QUrl &url, bool local,
                          const QPixmap &placeholder)
{
    if (!imageView)
        return;
    if (!m_requests.contains(imageView)) {
        imageView->installEventFilter(this);
        connect(imageView, &QObject::destroyed, this,
                [this](QObject *gone) { m_requests.remove(static_cast<QLabel *>(gone)); });
    }
    Request request;
    request.ticket = m_nextTicket++;
    const Source source = sourceOf(url, local);
    if (source != Source::None) {
        if (const QPixmap *cached = m_cache.object(key(url))) {
            request.original = *cached;
            m_requests.insert(imageView, request);
            show(imageView, request.original);
            return;
        }
        request.url = url;
    }
    request.original = placeholder;
    m_requests.insert(imageView, request);
    show(imageView, placeholder);
    if (source != Source::None)
        start(url, local);
}

void ImageLoader::cancel(QLabel *imageView)
{
    auto it = m_requests.find(imageView);
    if (it != m_requests.end())
        it->url.clear();
}

void ImageLoader::show(QLabel *label, const QPixmap &pixmap)
{
    const QSize box = label->contentsRect().size();
    if (pixmap.isNull() || box.isEmpty()) {
        label->setPixmap(pixmap);
        return;
    }
    const qreal dpr = label->devicePixelRatioF();
    const QSize size = box * dpr;
    for (const Scaled &s : std::as_const(m_scaled)) {
        // The same pixmap object as last time, which QLabel recognises and does not redraw.
        if (s.source == pixmap.cacheKey() && s.size == size && s.pixmap.devicePixelRatio() == dpr) {
            label->setPixmap(s.pixmap);
            return;
        }
    }
    QPixmap scaled = pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(dpr);
    if (m_scaled.size() >= 8)
        m_scaled.removeFirst();
    m_scaled.append({pixmap.cacheKey(), size, scaled});
    label->setPixmap(scaled);
}

bool ImageLoader::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        auto *label = static_cast<QLabel *>(watched);
        auto it = m_requests.constFind(label);
        if (it != m_requests.constEnd())
            show(label, it->original);
    }
    return QObject::eventFilter(watched, event);
}

void ImageLoader::start(const QUrl &url, bool local)
{
    const QString k = key(url);
    if (m_inFlight.contains(k))
        return;
    m_inFlight.insert(k, 1);
    if (sourceOf(url, local) != Source::Network) {
        fetchOffThread(url, local);
        return;
    }
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(30000);
    QNetworkReply *reply = m_network->get(request);
    const qint64 limit = m_maxBytes;
    // A reply that says or turns out to be larger than the limit is cut off unread.
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [reply, limit, tooLarge](qint64 received, qint64 total) {
                if (!*tooLarge && (received > limit || total > limit)) {
                    *tooLarge = true;
                    reply->abort();
                }
            });
    connect(reply, &QNetworkReply::finished, this, [this, reply, url, limit, tooLarge] {
        reply->deleteLater();
        if (*tooLarge) {
            finished(url, {}, QStringLiteral("larger than %1 bytes").arg(limit));
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            finished(url, {}, reply->errorString());
            return;
        }
        const QByteArray bytes = reply->read(limit + 1);
        if (bytes.size() > limit) {
            finished(url, {}, QStringLiteral("larger than %1 bytes").arg(limit));
            return;
        }
        QString error;
        const QImage image = decode(bytes, &error);
        finished(url, image, error);
    });
}

void ImageLoader::fetchOffThread(const QUrl &url, bool local)
{
    std::shared_ptr<Shared> shared = m_shared;
    const qint64 limit = m_maxBytes;
    // Chosen here, on the main thread: the default holds the storage open now, so the worker
    // never touches the process-wide storage that CloudApp may replace meanwhile.
    ObjectResolver resolver;
    if (!local) {
        if (m_resolver) {
            resolver = m_resolver;
        } else {
            const cloud::StorageReference storage = cloud::Storage::storage().reference();
            resolver = [storage](const QUrl &u, QByteArray *bytes, QString *type, QString *error) {
                return storage.resolve(u, bytes, type, error);
            };
        }
    }
    QThreadPool::globalInstance()->start(
        [shared, url, local, limit, resolver = std::move(resolver)]() mutable {
            QByteArray bytes;
            QString error;
            if (!local) {
                QString contentType;
                bool ok = false;
                try {
                    ok = resolver(url, &bytes, &contentType, &error);
                } catch (const std::exception &e) {
                    error = QString::fromUtf8(e.what());
                } catch (...) {
                    error = QStringLiteral("object storage failed");
                }
                if (!ok && error.isEmpty())
                    error = QStringLiteral("object not found");
                if (ok && bytes.size() > limit)
                    error = QStringLiteral("larger than %1 bytes").arg(limit);
                if (!error.isEmpty())
                    bytes.clear();
            } else {
                readLocal(url.toLocalFile(), limit, &bytes, &error);
            }
            QImage image;
            if (error.isEmpty())
                image = decode(bytes, &error);
            bytes.clear();
            // The storage the resolver holds is let go on the main thread, where it was made.
            Dispatch::mainAsync([resolver = std::move(resolver)] {});
            QMutexLocker lock(&shared->mutex);
            if (ImageLoader *owner = shared->owner) {
                // Dropped by Qt if the loader dies before the event is delivered.
                QMetaObject::invokeMethod(
                    owner, [owner, url, image, error] { owner->finished(url, image, error); },
                    Qt::QueuedConnection);
            }
        });
}

void ImageLoader::finished(const QUrl &url, const QImage &image, const QString &error)
{
    m_inFlight.remove(key(url));
    const bool ok = error.isEmpty() && !image.isNull();
    if (!ok)
        qWarning("ImageLoader: %s: %s", qPrintable(url.toDisplayString(QUrl::RemoveQuery)),
                 qPrintable(error));
    emit loadFinished(url, ok, error);
    QPixmap pixmap;
    if (ok) {
        pixmap = QPixmap::fromImage(image);
        const qint64 kb = qMax<qint64>(1, qint64(image.sizeInBytes()) / 1024);
        m_cache.insert(key(url), new QPixmap(pixmap), kb);
    }
    for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
        if (it->url != url)
            continue;
        it->url.clear();
        if (ok) {
            it->original = pixmap;
            show(it.key(), pixmap);
        }
    }
}

} // namespace platform
