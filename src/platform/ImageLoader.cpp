#include "ImageLoader.h"

#include "cloud/Storage.h"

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

bool defaultObjectResolver(const QUrl &url, QByteArray *bytes, QString *contentType, QString *error)
{
    // An unconfigured store must not take the screen down with it: a failed load keeps the
    // placeholder.
    try {
        return cloud::Storage::storage().resolve(url, bytes, contentType, error);
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
    } catch (...) {
        *error = QStringLiteral("object storage unavailable");
    }
    return false;
}

enum class Source { None, Object, Network, Local };

Source sourceOf(const QUrl &url)
{
    if (!url.isValid() || url.isEmpty())
        return Source::None;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("velmora-object"))
        return Source::Object;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return url.host().isEmpty() ? Source::None : Source::Network;
    if (scheme == QLatin1String("file") || scheme == QLatin1String("qrc"))
        return Source::Local;
    if (scheme.isEmpty() && url.path().startsWith(QLatin1String(":/")))
        return Source::Local;
    return Source::None;
}

QString localPath(const QUrl &url)
{
    if (url.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path();
    if (url.scheme() == QLatin1String("file"))
        return url.toLocalFile();
    return url.path();
}

} // namespace

// What worker threads may touch after the loader is gone.
struct ImageLoader::Shared
{
    QMutex mutex;
    ImageLoader *owner = nullptr;
    ObjectResolver resolver;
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
    m_shared->resolver = defaultObjectResolver;
    m_cache.setMaxCost(32 * 1024);
}

ImageLoader::~ImageLoader()
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->owner = nullptr;
}

void ImageLoader::setObjectResolver(ObjectResolver resolver)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->resolver = resolver ? std::move(resolver) : ObjectResolver(defaultObjectResolver);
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
    setImage(imageView, QUrl(address, QUrl::StrictMode), placeholder);
}

void ImageLoader::setImage(QLabel *imageView, const QUrl &url, const QPixmap &placeholder)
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
    const Source source = sourceOf(url);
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
        start(url);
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
    QPixmap scaled = pixmap.scaled(box * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(dpr);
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

void ImageLoader::start(const QUrl &url)
{
    const QString k = key(url);
    if (m_inFlight.contains(k))
        return;
    m_inFlight.insert(k, 1);
    if (sourceOf(url) != Source::Network) {
        fetchOffThread(url);
        return;
    }
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(30000);
    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            finished(url, {}, reply->errorString());
            return;
        }
        const QImage image = QImage::fromData(reply->readAll());
        finished(url, image, image.isNull() ? QStringLiteral("not an image") : QString());
    });
}

void ImageLoader::fetchOffThread(const QUrl &url)
{
    std::shared_ptr<Shared> shared = m_shared;
    QThreadPool::globalInstance()->start([shared, url] {
        QByteArray bytes;
        QString error;
        if (sourceOf(url) == Source::Object) {
            ObjectResolver resolver;
            {
                QMutexLocker lock(&shared->mutex);
                resolver = shared->resolver;
            }
            QString contentType;
            bool ok = false;
            try {
                ok = resolver(url, &bytes, &contentType, &error);
            } catch (...) {
                error = QStringLiteral("object storage failed");
            }
            if (!ok && error.isEmpty())
                error = QStringLiteral("object not found");
            if (!ok)
                bytes.clear();
        } else {
            QFile file(localPath(url));
            if (file.open(QIODevice::ReadOnly))
                bytes = file.readAll();
            else
                error = file.errorString();
        }
        QImage image;
        if (error.isEmpty()) {
            image = QImage::fromData(bytes);
            if (image.isNull())
                error = QStringLiteral("not an image");
        }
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
