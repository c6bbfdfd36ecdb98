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
// platform::isLoadableStoreAddress holds (the object storage's own velmora-object: addresses
// and http(s)); file:, qrc:, data: and the rest show the placeholder. A file the application
// itself holds (a photo being added on a form) is shown by its path with setLocalImage, never
// through a stored address. Every read stops at maxImageBytes() without taking more. A picture
// from the network is given up timeLimit() after it was asked for, waiting for a connection
// included; each host gets a few connections, the newest request first, and a reply that
// trickles gives its connection up early (ImageFetcher). Pictures are decoded on worker threads
// at the size of the label asking for them, within an allocation limit, and only as many at
// once as the decode budget's memory allows (DecodeBudget); only that size is kept, in a
// bounded memory cache keyed by address. A stored address whose picture was refused (too large,
// too costly to decode, not a picture) is not read again this session, and one whose load
// failed otherwise not for retryAfter() (a minute), however often its row comes back into view;
// after that it is asked for again by a label showing its placeholder, as soon as the label is
// on screen, whether or not its screen sets it again. Closing
// (shutdown(), or the loader's end) cancels every read and waits at most a second for the workers.
// Call from the main thread only.

#include <QCache>
#include <QDeadlineTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>

class QLabel;
class QTimer;
class QThread;
class QThreadPool;

namespace cloud {
struct ObjectReadLimits;
}

namespace platform {

class ImageLoader : public QObject
{
    Q_OBJECT
public:
    // Reads a velmora-object:// address within the limits; runs on a worker thread, so it must
    // be thread-safe.
    using ObjectResolver =
        std::function<bool(const QUrl &url, const cloud::ObjectReadLimits &limits,
                           QByteArray *bytes, QString *contentType, QString *error)>;
    // The bytes and content type of a stored object, or the reason it could not be read.
    using ObjectDone = std::function<void(const QByteArray &bytes, const QString &contentType,
                                          const QString &error)>;
    // A decoded picture, or the reason there is none.
    using DecodeDone = std::function<void(const QImage &image, const QString &error)>;

    static ImageLoader &shared();
    explicit ImageLoader(QObject *parent = nullptr);
    ~ImageLoader() override;

    // Bytes read for one picture at most (file, reply or stored object), and the memory its
    // decoding may take.
    static constexpr qint64 kMaxImageBytes = 32 * 1024 * 1024;
    static constexpr int kDecodeLimitMegabytes = 128;
    // What the decodes running at once may allocate together; a picture that needs more alone
    // is refused.
    static constexpr qint64 kDecodeBudgetBytes = 128 * 1024 * 1024;
    // Pictures fetched and waiting to be decoded hold no more than about this before more are
    // fetched.
    static constexpr qint64 kDecodeBacklogBytes = 48 * 1024 * 1024;
    // How long one picture from the network may take from the moment it is asked for.
    static constexpr int kTimeLimitMs = 15000;
    // How long an address whose load failed on the way (a server down, a reply too slow) is
    // left alone.
    static constexpr int kRetryAfterMs = 60000;

    // A picture address from the store.
    void setImage(QLabel *imageView, const QUrl &url, const QPixmap &placeholder);
    // Text that is not a loadable address counts as no address.
    void setImage(QLabel *imageView, const QString &address, const QPixmap &placeholder);
    // A picture file the application holds itself (a regular file or a ":/" resource).
    void setLocalImage(QLabel *imageView, const QString &path, const QPixmap &placeholder);
    // Forgets the label's pending request; what it shows stays.
    void cancel(QLabel *imageView);

    // Reads a stored object (a velmora-object: address) on a worker, at most maxBytes of it,
    // and calls `done` on the main thread unless `context` died first; its death also cancels
    // the read.
    void readObject(const QUrl &url, qint64 maxBytes, QObject *context, ObjectDone done);
    // Decodes a picture file the application holds (a regular file or a ":/" resource) on a
    // worker, at no more than `box` pixels (aspect kept; an empty box: at its own size), within
    // the read cap, the allocation limit and the decode budget, and calls `done` on the main
    // thread unless `context` died first; its death also cancels the work. Nothing is cached.
    void decodeFile(const QString &path, QSize box, QObject *context, DecodeDone done);

    // How a picture file the application holds (a photo picked on a form) is taken.
    struct FileRules
    {
        QSize box;                  // decoded no larger than this, aspect kept; empty: full size
        qint64 maxBytes = 0;        // what is read of the file at most; 0: maxImageBytes()
        qint64 maxPixels = 0;       // a picture with more is refused unread; 0: no cap of its own
        qint64 ceilingBytes = 0;    // what one decode may take alone, nothing decoding beside it;
                                    // 0: the budget (a picture that needs more is refused)
        bool autoTransform = false; // turned upright as its EXIF orientation says
    };
    enum class FileFailure {
        None,
        Unreadable,
        TooLarge,
        TooManyPixels,
        TooCostly,
        NotAPicture,
        Cancelled,
        EncodeFailed
    };
    // The decoded picture (decodeFile) or its JPEG (encodeFileAsJpeg), or why there is none.
    using FileDone = std::function<void(const QImage &image, const QByteArray &jpeg,
                                        FileFailure failure, const QString &error)>;
    // decodeFile with rules. A JPEG cut short is not a picture.
    void decodeFile(const QString &path, const FileRules &rules, QObject *context, FileDone done);
    // Decodes the file at full size (rules.box aside) and encodes it as a JPEG of `quality`
    // (0-100) on a worker, under one admission of the decode budget for both. `done` as for
    // decodeFile.
    void encodeFileAsJpeg(const QString &path, const FileRules &rules, int quality,
                          QObject *context, FileDone done);

    // Cancels every read, aborts every reply and waits at most a second for the workers; loads
    // asked for afterwards show their placeholder. Also done when the application quits.
    void shutdown();

    // Default: the object storage open when a load starts.
    void setObjectResolver(ObjectResolver resolver);
    void setCacheCapacity(qint64 kilobytes);
    qint64 maxImageBytes() const { return m_maxBytes; }
    int timeLimit() const { return m_timeLimitMs; }
    int retryAfter() const { return m_retryAfterMs; }
    qint64 decodeBudget() const;
    void clearCache();
    bool isCached(const QUrl &url) const;
    // A picture that a label asked for is still being fetched or decoded.
    bool isLoading() const { return !m_inFlight.isEmpty(); }
    // What is kept for the address (null when nothing is): the picture at the largest size a
    // label has shown it, never larger than the picture itself.
    QPixmap cached(const QUrl &url) const;

signals:
    // After every load attempt, before the waiting labels are filled.
    void loadFinished(const QUrl &url, bool ok, const QString &error);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Lowers the limits in tests (tests/support), so that they show without reading 32 MiB or
    // waiting 15 s; not part of the desk.
    friend class ImageLoaderTesting;
    struct Shared;
    struct Job;
    struct Result;
    struct Request
    {
        quint64 ticket = 0;
        QUrl url;      // loading, or empty
        QUrl shownUrl; // where `original` came from, or empty for the placeholder
        QUrl retryUrl; // failed on the way: asked for again once its time comes, or empty
        bool local = false;
        bool reduced = false; // `original` is smaller than the picture itself
        QPixmap original;
    };
    struct Cached
    {
        QPixmap pixmap;
        bool reduced = false;
    };

    void encodeFile(const QString &path, const FileRules &rules, int quality, QObject *context,
                    FileDone done);
    void show(QLabel *label, const QPixmap &pixmap);
    void request(QLabel *imageView, const QUrl &url, bool local, const QPixmap &placeholder);
    void start(const QUrl &url, bool local, QSize box);
    void fetchNetwork(const QUrl &url, QSize box);
    quint64 adopt(std::unique_ptr<Job> job);
    void post(std::unique_ptr<Job> job);
    // Cancels the job when `context` dies.
    void watch(QObject *context, Job *job);
    static void decodeOnPool(QThreadPool *pool, std::shared_ptr<Shared> shared, Job *work,
                             quint64 id);
    static void deliver(const std::shared_ptr<Shared> &shared, quint64 id, const Result &result);
    void jobDone(quint64 id, const Result &result);
    void finished(const QUrl &url, const QImage &image, bool reduced, const QString &error);
    // True while the address's last failure keeps it from being asked for again.
    bool failedRecently(const QUrl &url);
    // Asks again for the label's failed address if its time has come; true if it did.
    bool retryIfDue(QLabel *label);
    void retryDue();
    // Wakes when the first failed address a label on screen waits for may be asked again.
    void scheduleRetry();
    ObjectResolver resolver() const;
    static QString key(const QUrl &url);
    static QSize boxOf(const QLabel *label);
    static bool enough(const QPixmap &pixmap, bool reduced, QSize box);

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
    // Address -> the box being loaded for it.
    QHash<QString, QSize> m_inFlight;
    QCache<QString, Cached> m_cache;
    // Addresses whose last load failed, and until when they are not asked for again: a picture
    // refused for its size or content for the session, one that failed on the way for a while.
    struct Failed
    {
        QDeadlineTimer retry;
    };
    QCache<QString, Failed> m_failed;
    // Owned here, not by the workers, so that what a job holds (the storage) is let go on the
    // main thread.
    std::map<quint64, std::unique_ptr<Job>> m_jobs;
    std::unique_ptr<QThreadPool> m_pool;
    // Replies are received on a thread of their own, so the bytes of many large pictures never
    // pass through the main thread.
    std::unique_ptr<QThread> m_networkThread;
    std::unique_ptr<QObject> m_networkContext; // lives on m_networkThread

    quint64 m_nextTicket = 1;
    quint64 m_nextJob = 1;
    qint64 m_maxBytes = kMaxImageBytes;
    int m_timeLimitMs = kTimeLimitMs;
    int m_retryAfterMs = kRetryAfterMs;
    QTimer *m_retryTimer = nullptr;
    int m_slowGraceMs;
    qint64 m_downloadBudgetBytes; // what the replies being read hold together
    bool m_closed = false;
    ObjectResolver m_resolver;
};

} // namespace platform
