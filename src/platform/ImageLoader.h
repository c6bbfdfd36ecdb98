#pragma once

// Fills an "image view" (a QLabel showing a pixmap, scaled to fit with its aspect kept) from an
// address, the way the screens' picture fields need it:
//
//     ImageLoader::shared().setImage(cell->profileImg, record.patientImage,
//                                    Images::named("default_user"));
//
// The placeholder shows at once and stays when the address is empty, not loadable, or the load
// fails. Asking again for the same label supersedes the earlier request, so a reused cell never
// shows the previous row's picture. An address from the store loads only when
// platform::isLoadableStoreAddress holds (the object storage's own velmora-object: addresses,
// read on a worker thread, and http(s)); file:, qrc:, data: and the rest show the placeholder.
// A file the application itself holds (a photo being added on a form) is shown by its path with
// setLocalImage, never through a stored address. Every read stops at maxImageBytes() and every
// decode at an allocation limit. Decoded images are kept in a bounded memory cache keyed by
// address. Call from the main thread only.

#include <QCache>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QLabel;
class QNetworkAccessManager;

namespace platform {

class ImageLoader : public QObject
{
    Q_OBJECT
public:
    // Reads a velmora-object:// address; runs on a worker thread, so it must be thread-safe.
    using ObjectResolver = std::function<bool(const QUrl &url, QByteArray *bytes,
                                              QString *contentType, QString *error)>;

    static ImageLoader &shared();
    explicit ImageLoader(QObject *parent = nullptr);
    ~ImageLoader() override;

    // Bytes read for one picture at most (file, reply or stored object), and the memory its
    // decoding may take.
    static constexpr qint64 kMaxImageBytes = 32 * 1024 * 1024;
    static constexpr int kDecodeLimitMegabytes = 128;

    // A picture address from the store.
    void setImage(QLabel *imageView, const QUrl &url, const QPixmap &placeholder);
    // Text that is not a loadable address counts as no address.
    void setImage(QLabel *imageView, const QString &address, const QPixmap &placeholder);
    // A picture file the application holds itself (a regular file or a ":/" resource).
    void setLocalImage(QLabel *imageView, const QString &path, const QPixmap &placeholder);
    // Forgets the label's pending request; what it shows stays.
    void cancel(QLabel *imageView);

    // Default: the object storage open when a load starts.
    void setObjectResolver(ObjectResolver resolver);
    void setCacheCapacity(qint64 kilobytes);
    // Tests lower it to show the limit without reading 32 MiB.
    void setMaxImageBytes(qint64 bytes);
    qint64 maxImageBytes() const { return m_maxBytes; }
    void clearCache();
    bool isCached(const QUrl &url) const;

signals:
    // After every load attempt, before the waiting labels are filled.
    void loadFinished(const QUrl &url, bool ok, const QString &error);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Shared;
    struct Request
    {
        quint64 ticket = 0;
        QUrl url;
        QPixmap original;
    };

    void show(QLabel *label, const QPixmap &pixmap);
    void request(QLabel *imageView, const QUrl &url, bool local, const QPixmap &placeholder);
    void start(const QUrl &url, bool local);
    void fetchOffThread(const QUrl &url, bool local);
    void finished(const QUrl &url, const QImage &image, const QString &error);
    static QString key(const QUrl &url);

    struct Scaled
    {
        qint64 source = 0; // QPixmap::cacheKey() of the original
        QSize size;
        QPixmap pixmap;
    };

    std::shared_ptr<Shared> m_shared;
    QHash<QLabel *, Request> m_requests;
    // The latest scalings, newest last: one placeholder fills every row of a long list.
    QList<Scaled> m_scaled;
    QHash<QString, int> m_inFlight;
    QCache<QString, QPixmap> m_cache;
    QNetworkAccessManager *m_network = nullptr;
    quint64 m_nextTicket = 1;
    qint64 m_maxBytes = kMaxImageBytes;
    ObjectResolver m_resolver;
};

} // namespace platform
