/*
 * Shows pictures in QLabels and reads or decodes pictures for other callers, keeping the reading
 * and decoding off the main thread. A label's request() is answered from the cache when the cached
 * copy is large enough. Otherwise start() sends one load per address: network addresses go to an
 * ImageFetcher on a thread of their own and then to the pool for decoding, and the rest go
 * straight to the pool as a Job. Each Job stays owned by m_jobs while workers hold a raw pointer
 * to it. Results come back through deliver(), which queues jobDone() on the owner's thread only
 * while Shared still names an owner. finished() caches the picture, remembers failures with a
 * retry deadline and updates every label still waiting for that address.
 */
#include "ImageLoader.h"

#include "DecodeBudget.h"
#include "ImageFetcher.h"
#include "ImageLoaderShared.h"
#include "StoreText.h"

#include "base/FileRead.h"
#include "base/LeftBehind.h"
#include "base/MainThread.h"
#include "cloud/Storage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <exception>
#include <utility>

namespace platform {

namespace {

// Object is read through the object resolver on a worker, Network by the ImageFetcher on the
// network thread, Local from a file on a worker; None loads nothing and leaves the placeholder.
enum class Source { None, Object, Network, Local };

// Where a request reads from; `local` only for files the application holds itself.
Source sourceOf(const QUrl &url, bool local)
{
    if (local)
        return url.isEmpty() ? Source::None : Source::Local;
    // An address that isLoadableStoreAddress refuses is never loaded, even when it is a
    // well-formed URL.
    if (!isLoadableStoreAddress(url))
        return Source::None;
    // Only storage download addresses take the resolver path; every other loadable address is
    // fetched over the network.
    return cloud::Storage::isDownloadUrl(url) ? Source::Object : Source::Network;
}

// isRefusal and runJob recognise this message by its "larger than" prefix, so rewording it changes
// which failures are remembered for good and which FileFailure a local read maps to.
QString tooLarge(qint64 limit)
{
    return QStringLiteral("larger than %1 bytes").arg(limit);
}

bool isCancelled(const std::atomic<bool> &cancelled)
{
    return cancelled.load(std::memory_order_relaxed);
}

// At most `limit` bytes of a regular file, in chunks, or of a resource. A FIFO or a device is
// never opened: it could block the worker for good or never end.
bool readLocal(const QString &path, qint64 limit, const std::atomic<bool> &cancelled,
               QByteArray *bytes, QString *error)
{
    // A Qt resource path is read whole through QFile, since it is not a file on disk that
    // QFileInfo or readRegularFile could check.
    if (path.startsWith(QLatin1Char(':'))) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = file.errorString();
            return false;
        }
        *bytes = file.read(limit + 1);
        // Asking for one byte more than the limit tells an over-limit resource from one exactly at
        // it: with a limit of 100, a 101-byte resource reads 101 bytes and is refused.
        if (bytes->size() > limit) {
            bytes->clear();
            *error = tooLarge(limit);
            return false;
        }
        return true;
    }
    const QFileInfo info(path);
    // A first check before anything is opened. readRegularFile still reports NotRegular itself,
    // and that result is mapped below.
    if (!info.isFile()) {
        *error =
            info.exists() ? QStringLiteral("not a regular file") : QStringLiteral("no such file");
        return false;
    }
    // Each failure gets a message. runJob later turns "larger than" into FileFailure::TooLarge,
    // "cancelled" into Cancelled, and anything else into Unreadable.
    switch (base::readRegularFile(path, limit, &cancelled, false, bytes, error)) {
    case base::FileRead::Ok:
        return true;
    case base::FileRead::NotRegular:
        *error = QStringLiteral("not a regular file");
        break;
    case base::FileRead::TooLarge:
        *error = tooLarge(limit);
        break;
    case base::FileRead::Cancelled:
        *error = QStringLiteral("cancelled");
        break;
    // These keep whatever message readRegularFile wrote into `error`.
    case base::FileRead::Unopenable:
    case base::FileRead::ReadFailed:
        break;
    }
    return false;
}

// The bytes of a picture, stopping once `cancelled` turns true: every later read fails, so a
// decoder in the middle of a large picture gives up at its next read.
class CancellableBuffer : public QBuffer
{
public:
    // The flag is held by reference and read live, so it must outlive the buffer; the jobs pass
    // their own `cancelled` member. setData comes before open so reading starts at the first byte.
    CancellableBuffer(const QByteArray &bytes, const std::atomic<bool> &cancelled)
        : m_cancelled(cancelled)
    {
        setData(bytes);
        open(QIODevice::ReadOnly);
    }

protected:
    // Once the flag is set, every read fails with -1, and the decoder sees a broken device instead
    // of reading to the end.
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_cancelled.load(std::memory_order_relaxed))
            return -1;
        return QBuffer::readData(data, maxSize);
    }

private:
    const std::atomic<bool> &m_cancelled;
};

// A JPEG whose data stops before its end marker: Qt's decoder would paint the rest grey. The
// compressed data of a scan never holds 0xFF 0xD9, so the end is looked for after the first.
bool isCutShortJpeg(const QByteArray &bytes)
{
    // Walks the marker segments from the start. Only a picture whose headers run out, or whose
    // scan has no end marker after it, counts as cut short.
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype n = bytes.size();
    // Without the two start bytes the data is not taken for a JPEG at all, and the decoder judges
    // it.
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return false;
    qsizetype i = 2;
    // Each step needs four bytes: a marker and its two-byte length. When fewer remain before any
    // scan is reached, the loop ends and the headers count as cut short.
    while (i + 4 <= n) {
        if (p[i] != 0xFF)
            return false; // not walked further: left to the decoder
        const uchar marker = p[i + 1];
        // A repeated 0xFF is fill: the walk moves one byte and reads the marker again.
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        // These markers carry no length field, so only their two bytes are skipped.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            i += 2;
            continue;
        }
        // At the scan, the answer rests solely on whether the end pair appears anywhere after this
        // marker.
        if (marker == 0xDA)
            return bytes.indexOf("\xFF\xD9", i + 2) < 0;
        // The big-endian length counts its own two bytes, so the next marker lies 2 + length on:
        // at i = 2 with length bytes 0x00 0x10, i becomes 20.
        i += 2 + ((p[i + 2] << 8) | p[i + 3]);
    }
    return true; // its headers cut short
}

// Decodes within the allocation limit, at no more than `box` (aspect kept) when one is given:
// a 12-MP photo for a 60-pixel row is never held at full size. A picture that claims more
// memory than the limit, or than the whole budget, is refused unread; the others wait until
// their memory fits the budget, and hold it in `admitted` until the caller lets it go.
QImage decodeAdmitted(const QByteArray &bytes, QSize box, DecodeBudget &budget,
                      const std::atomic<bool> &cancelled, DecodeBudget::Admission *admitted,
                      qint64 *cost, bool *reduced, QString *error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The reader refuses any single allocation above kDecodeLimitMegabytes while decoding.
    reader.setAllocationLimit(ImageLoader::kDecodeLimitMegabytes);
    // size() reads only the header, so scaling and cost are chosen before any pixel is decoded.
    const QSize full = reader.size();
    *reduced = false;
    // Scaling applies only when the picture is larger than the box in some dimension. A 4000x3000
    // photo for a 60x60 box is read at 60x45. A 6000x10 strip scales to 60x0, and expandedTo
    // raises that to 60x1.
    if (box.isValid() && !box.isEmpty() && full.isValid() &&
        (full.width() > box.width() || full.height() > box.height())) {
        const QSize scaled = full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        reader.setScaledSize(scaled);
        *reduced = true;
    }
    *cost = DecodeBudget::estimate(bytes, box);
    // A negative estimate means DecodeBudget could not tell the cost. If the reader cannot read
    // the data either, it is refused before any admission is taken.
    if (*cost < 0 && !reader.canRead()) {
        *error = QStringLiteral("not an image");
        return {};
    }
    if (*cost < 0) // a format that tells its size only by decoding: as much as one may take
        *cost = qint64(ImageLoader::kDecodeLimitMegabytes) * 1024 * 1024;
    // Refused without waiting for the budget. The "needs " prefix makes isRefusal treat it as
    // permanent, so the address is not tried again.
    if (*cost > budget.capacity()) {
        *error = QStringLiteral("needs %1 MB to decode, more than the %2 MB pictures may take")
                     .arg(*cost / (1024 * 1024))
                     .arg(budget.capacity() / (1024 * 1024));
        return {};
    }
    *admitted = budget.admit(*cost, &cancelled);
    // An empty admission is reported as a cancellation.
    if (!*admitted) {
        *error = QStringLiteral("cancelled");
        return {};
    }
    // Refused with a "not an image" message, so finished() remembers the address for good, the
    // same as an undecodable picture.
    if (isCutShortJpeg(bytes)) {
        *error = QStringLiteral("not an image (cut short)");
        return {};
    }
    // Decodes at the scaled size set above when the picture was reduced.
    QImage image = reader.read();
    if (image.isNull())
        *error = reader.errorString().isEmpty()
                     ? QStringLiteral("not an image")
                     : QStringLiteral("not an image (%1)").arg(reader.errorString());
    return image;
}

// The admission lives in this frame, so it is released only after decodeAdmitted has returned and
// its reader and buffer are destroyed. The returned image is the one thing that outlives it.
QImage decode(const QByteArray &bytes, QSize box, DecodeBudget &budget,
              const std::atomic<bool> &cancelled, bool *reduced, QString *error)
{
    // Let go only once the reader, and its decoder's memory, is gone.
    DecodeBudget::Admission admitted;
    qint64 cost = 0;
    return decodeAdmitted(bytes, box, budget, cancelled, &admitted, &cost, reduced, error);
}

// Failures that the same bytes would meet again: the picture is refused for good.
bool isRefusal(const QString &error)
{
    // finished() gives these failures a Forever deadline. Any other failure that is not a
    // cancellation is tried again after m_retryAfterMs.
    return error.startsWith(QLatin1String("larger than ")) ||
           error.startsWith(QLatin1String("needs ")) ||
           error.startsWith(QLatin1String("not an image"));
}

// How many failed addresses are remembered.
constexpr int kFailedRemembered = 2048;

// The box decoded for a label that has no size yet.
constexpr QSize kUnsizedBox(1024, 1024);
// How long closing waits for the workers; one stuck in a read that cannot be cancelled is left
// behind so that the application still ends.
constexpr int kShutdownWaitMs = 1000;

} // namespace

// Owned by m_jobs under its id until jobDone() or shutdown(). Workers and the network thread hold
// only a raw pointer, so a Job must not be erased while its work can still run.
struct ImageLoader::Job
{
    // Object, Local and Bytes end in finished() for labels. Raw goes to readObject's callback, and
    // File goes to one of the decodeFile or encodeFile callbacks.
    enum class Kind { Object, Local, Bytes, Raw, File };
    Kind kind = Kind::Object;
    QUrl url;
    // The most bytes the read may bring. Past it the job fails with tooLarge().
    qint64 limit = 0;
    QSize box;
    ObjectResolver resolver;
    QByteArray bytes;   // Kind::Bytes: what the network gave
    qint64 backlog = 0; // of it, counted in Shared::backlog until decoded
    // The one field written from the main thread while a worker or the fetcher is still using the
    // job.
    std::atomic<bool> cancelled{false};
    // Kind::Raw and Kind::File
    base::ContextGuard context{nullptr};
    // Made by watch() and disconnected in jobDone() and shutdown(), so a context destroyed later
    // no longer reaches this loader.
    QMetaObject::Connection contextGone;
    ObjectDone done;
    DecodeDone decoded;
    // Kind::File
    FileRules rules;
    // Tells the rules-based decodeFile and encodeFile path apart from the plain decodeFile, since
    // both use Kind::File.
    bool hasRules = false;
    int jpegQuality = -1; // encode as JPEG when 0..100
    FileDone fileDone;
};

// Copied into the queued call to jobDone(). Only the fields of the job's kind are filled in.
struct ImageLoader::Result
{
    QImage image;
    QByteArray jpeg;
    // Set only on the local-file and rules paths. jobDone() turns an error left without a failure
    // into NotAPicture.
    FileFailure failure = FileFailure::None;
    bool reduced = false;
    QByteArray bytes;
    QString contentType;
    QString error;
};

namespace {

using FileFailure = ImageLoader::FileFailure;

// A picture file the application holds, by its rules: refused past its pixel cap, cut short or
// past what one decode may take; else decoded (and encoded as a JPEG when asked) under one
// admission, alone when it needs more than the budget's capacity.
template <typename Result>
void decodeByRules(const QByteArray &bytes, const ImageLoader::FileRules &rules, int quality,
                   DecodeBudget &budget, const std::atomic<bool> &cancelled, Result *r)
{
    // Returns void, so every `return refuse(...)` below records the failure and ends the decode in
    // one statement.
    auto refuse = [r](FileFailure failure, const QString &error) {
        r->failure = failure;
        r->error = error;
    };
    // Through CancellableBuffer, a cancellation stops the decoder at its next read, even in the
    // middle of a large picture.
    CancellableBuffer buffer(bytes, cancelled);
    QImageReader reader(&buffer);
    reader.setAutoTransform(rules.autoTransform);
    const QSize full = reader.size();
    // A picture whose size cannot be read from its header is refused before any cost or admission
    // is worked out.
    if (!full.isValid() || full.isEmpty())
        return refuse(FileFailure::NotAPicture, QStringLiteral("not an image"));
    // Counted in 64 bits: a 50000x50000 picture has 2.5 billion pixels, more than an int holds.
    const qint64 pixels = qint64(full.width()) * full.height();
    // A maxPixels of zero or less means no pixel cap.
    if (rules.maxPixels > 0 && pixels > rules.maxPixels)
        return refuse(FileFailure::TooManyPixels,
                      QStringLiteral("more than %1 pixels").arg(rules.maxPixels));
    if (isCutShortJpeg(bytes))
        return refuse(FileFailure::NotAPicture, QStringLiteral("not an image (cut short)"));
    const bool encode = quality >= 0;
    // When encoding, the box is dropped and the JPEG is written at full size.
    const QSize box = encode ? QSize() : rules.box;
    QSize out = full;
    if (box.isValid() && !box.isEmpty() &&
        (full.width() > box.width() || full.height() > box.height())) {
        out = full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        reader.setScaledSize(out);
        r->reduced = true;
    }
    qint64 cost = DecodeBudget::estimate(bytes, box);
    // Without an estimate, four bytes per full-size pixel are counted: a 4000x3000 picture costs
    // 48,000,000 bytes.
    if (cost < 0)
        cost = pixels * 4;
    // Turned upright: a second picture of its size.
    if (rules.autoTransform && reader.transformation() != QImageIOHandler::TransformationNone)
        cost += qint64(out.width()) * out.height() * 4;
    // The JPEG being written: half a byte a pixel at most at the qualities photos are kept at.
    if (encode)
        cost += pixels / 2;
    // The larger of the two counts as the ceiling: rules allowing 256 MB over a 64 MB budget let a
    // 200 MB decode through, to be admitted alone.
    const qint64 ceiling = qMax(rules.ceilingBytes, budget.capacity());
    if (cost > ceiling)
        return refuse(FileFailure::TooCostly,
                      QStringLiteral("needs %1 MB to decode, more than the %2 MB pictures may take")
                          .arg(cost / (1024 * 1024))
                          .arg(ceiling / (1024 * 1024)));
    // More than the budget's capacity: admitted only once nothing else decodes.
    const DecodeBudget::Admission admitted = budget.admit(cost, &cancelled);
    // The admission is held until this function returns, so it also covers the JPEG encoding
    // below.
    if (!admitted)
        return refuse(FileFailure::Cancelled, QStringLiteral("cancelled"));
    // Rounded up to whole megabytes plus one and kept within an int: a 256 MB ceiling gives a
    // limit of 257. The cap of 1 << 20 only matters for an enormous ceiling.
    reader.setAllocationLimit(int(qMin<qint64>(ceiling / (1024 * 1024) + 1, 1 << 20)));
    QImage image = reader.read();
    if (image.isNull()) {
        // A null image after a cancellation comes from CancellableBuffer failing its reads, so it
        // is reported as cancelled, not as a bad picture.
        if (cancelled.load(std::memory_order_relaxed))
            return refuse(FileFailure::Cancelled, QStringLiteral("cancelled"));
        return refuse(FileFailure::NotAPicture,
                      reader.errorString().isEmpty()
                          ? QStringLiteral("not an image")
                          : QStringLiteral("not an image (%1)").arg(reader.errorString()));
    }
    if (!encode) {
        r->image = std::move(image);
        return;
    }
    // The writer fills r->jpeg directly through this buffer.
    QBuffer jpeg(&r->jpeg);
    jpeg.open(QIODevice::WriteOnly);
    QImageWriter writer(&jpeg, "jpeg");
    writer.setQuality(quality);
    const bool written = writer.write(image);
    image = QImage(); // let go before the admission
    if (!written) {
        // Whatever the writer managed to produce is dropped, so a caller never gets a partial
        // JPEG.
        r->jpeg.clear();
        return refuse(FileFailure::EncodeFailed, writer.errorString());
    }
}

// Runs on a worker thread; touches nothing but the job.
template <typename Job, typename Result> Result runJob(Job &job, DecodeBudget &budget)
{
    Result r;
    QByteArray bytes;
    // Stored objects are read through the resolver. A Raw job returns the bytes undecoded, and an
    // Object job goes on to decode.
    if (job.kind == Job::Kind::Object || job.kind == Job::Kind::Raw) {
        cloud::ObjectReadLimits limits;
        limits.maxBytes = job.limit;
        limits.cancelled = &job.cancelled;
        bool ok = false;
        // The resolver is supplied by the caller. Any exception becomes an error message, so none
        // leaves the pool thread.
        try {
            // A job with no resolver counts as a failed read and ends with "object not found".
            ok = job.resolver && job.resolver(job.url, limits, &bytes, &r.contentType, &r.error);
        } catch (const std::exception &e) {
            r.error = QString::fromUtf8(e.what());
        } catch (...) {
            r.error = QStringLiteral("object storage failed");
        }
        if (!ok && r.error.isEmpty())
            r.error = QStringLiteral("object not found");
        // Checked again here even when the resolver succeeded: bytes over the limit are refused
        // with the same message as a local file.
        if (ok && bytes.size() > job.limit)
            r.error = tooLarge(job.limit);
        if (!r.error.isEmpty())
            return r;
        if (job.kind == Job::Kind::Raw) {
            r.bytes = std::move(bytes);
            return r;
        }
    } else if (job.kind == Job::Kind::Local || job.kind == Job::Kind::File) {
        if (!readLocal(job.url.toLocalFile(), job.limit, job.cancelled, &bytes, &r.error)) {
            // The FileFailure is taken from the message text written by readLocal.
            r.failure = r.error.startsWith(QLatin1String("larger than")) ? FileFailure::TooLarge
                        : r.error == QLatin1String("cancelled")          ? FileFailure::Cancelled
                                                                         : FileFailure::Unreadable;
            return r;
        }
        // The rules path decides the result alone. Without rules, a File or Local job falls
        // through to decode() with its box.
        if (job.hasRules) {
            decodeByRules(bytes, job.rules, job.jpegQuality, budget, job.cancelled, &r);
            return r;
        }
    } else {
        // Moved out, so the job no longer holds the network bytes once decoding starts.
        bytes = std::move(job.bytes);
    }
    // Checked once more before the decode, so a cancelled job takes no decode admission.
    if (isCancelled(job.cancelled)) {
        r.error = QStringLiteral("cancelled");
        return r;
    }
    r.image = decode(bytes, job.box, budget, job.cancelled, &r.reduced, &r.error);
    return r;
}

} // namespace

// Made once and parented to the application. The QPointer sees a deleted instance, so a later call
// makes a new one.
ImageLoader &ImageLoader::shared()
{
    static QPointer<ImageLoader> instance;
    if (!instance) {
        // With no application yet, the loader has no parent and no aboutToQuit hook.
        instance = new ImageLoader(QCoreApplication::instance());
        // Stops the threads at aboutToQuit, while the application's objects still exist.
        if (auto *app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, instance.data(), &ImageLoader::shutdown);
    }
    return *instance;
}

ImageLoader::ImageLoader(QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()),
      m_pool(std::make_unique<QThreadPool>()), m_slowGraceMs(ImageFetcher::kSlowGraceMs),
      m_downloadBudgetBytes(ImageFetcher::kDownloadBudgetBytes)
{
    // deliver() reads this under the mutex, and shutdown() clears it.
    m_shared->owner = this;
    // Costs are in kilobytes, so 32 * 1024 lets about 32 MB of decoded pixels stay cached.
    m_cache.setMaxCost(32 * 1024);
    // Each failure is inserted with QCache's default cost of 1, so this counts remembered
    // addresses.
    m_failed.setMaxCost(kFailedRemembered);
    m_pool->setObjectName(QStringLiteral("velmora-images"));
    // Between 2 and 8 workers, whatever the machine reports.
    m_pool->setMaxThreadCount(qBound(2, QThread::idealThreadCount(), 8));
    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &ImageLoader::retryDue);
}

ImageLoader::~ImageLoader()
{
    // shutdown() returns at once if it has already run, so an aboutToQuit shutdown is not repeated
    // here.
    shutdown();
}

void ImageLoader::shutdown()
{
    if (m_closed)
        return;
    m_closed = true;
    m_retryTimer->stop();
    // Each running read and fetch sees the flag at its next check and stops.
    for (auto &[id, job] : m_jobs)
        job->cancelled = true;
    {
        // From here on, deliver() posts nothing, so no result reaches this loader.
        QMutexLocker lock(&m_shared->mutex);
        m_shared->owner = nullptr;
    }
    // Every reply is aborted on its own thread, which then ends.
    if (m_networkThread) {
        // Runs on the network thread. Deleting the fetcher stops every connection without calling
        // `done`, and then the thread's event loop quits.
        QObject *context = m_networkContext.get();
        QMetaObject::invokeMethod(
            context,
            [context] {
                qDeleteAll(context->children());
                QThread::currentThread()->quit();
            },
            Qt::QueuedConnection);
        // A thread that does not stop in time is released, not destroyed while it still runs.
        if (!m_networkThread->wait(kShutdownWaitMs)) {
            base::markThreadLeftBehind();
            (void)m_networkThread.release();
            (void)m_networkContext.release();
        }
    }
    // Runnables not yet started are dropped. Their jobs never deliver, and m_jobs.clear() below
    // frees them.
    m_pool->clear();
    if (!m_pool->waitForDone(kShutdownWaitMs)) {
        qWarning("ImageLoader: a read did not stop; the application ends without it");
        // Deliberately left running: waiting could keep the application alive for good.
        base::markThreadLeftBehind();
        (void)m_pool.release();
        // A worker that is still stuck uses its Job, so the jobs are released along with the pool
        // instead of freed.
        for (auto &[id, job] : m_jobs)
            (void)job.release();
    }
    // Cuts every context's destroyed handler, so no handler looks into m_jobs after it is cleared.
    for (auto &[id, job] : m_jobs)
        if (job)
            disconnect(job->contextGone);
    m_jobs.clear();
    m_inFlight.clear();
}

// Used for jobs started after this call. Jobs already posted keep the resolver they were given.
void ImageLoader::setObjectResolver(ObjectResolver resolver)
{
    m_resolver = std::move(resolver);
}

qint64 ImageLoader::decodeBudget() const
{
    return m_shared->budget.capacity();
}

void ImageLoader::setCacheCapacity(qint64 kilobytes)
{
    // A negative capacity becomes 0. Every insert then costs more than the cache allows, so
    // nothing stays cached.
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

QPixmap ImageLoader::cached(const QUrl &url) const
{
    const Cached *c = m_cache.object(key(url));
    return c ? c->pixmap : QPixmap();
}

// The fully encoded form is the single key for the cache, the failure memory and m_inFlight.
QString ImageLoader::key(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

// Measured in device pixels: a 60x60 label at a ratio of 2 asks for 120x120. A label with no size
// yet gets kUnsizedBox.
QSize ImageLoader::boxOf(const QLabel *label)
{
    const QSize box = label->contentsRect().size();
    if (box.isEmpty())
        return kUnsizedBox;
    return box * label->devicePixelRatioF();
}

// A picture decoded at full size is always enough. A reduced one is enough while filling the box
// would not scale it up past one pixel of rounding. For example, 60x45 decoded for a 60x60 box is
// not enough once the label grows to 120x120, since that wants 120x90.
bool ImageLoader::enough(const QPixmap &pixmap, bool reduced, QSize box)
{
    if (!reduced || pixmap.isNull())
        return true;
    const QSize wanted = pixmap.size().scaled(box, Qt::KeepAspectRatio);
    return wanted.width() <= pixmap.width() + 1 && wanted.height() <= pixmap.height() + 1;
}

// Resolved at the moment the job is created, so a worker uses either this copy or a reference
// taken then.
ImageLoader::ObjectResolver ImageLoader::resolver() const
{
    if (m_resolver)
        return m_resolver;
    // Chosen here, on the main thread: the default holds the storage open now, so the worker
    // never touches the process-wide storage that CloudApp may replace meanwhile.
    const cloud::StorageReference storage = cloud::Storage::storage().reference();
    return [storage](const QUrl &u, const cloud::ObjectReadLimits &limits, QByteArray *bytes,
                     QString *type,
                     QString *error) { return storage.resolve(u, limits, bytes, type, error); };
}

void ImageLoader::setImage(QLabel *imageView, const QString &address, const QPixmap &placeholder)
{
    request(imageView, loadableStoreAddress(address), false, placeholder);
}

void ImageLoader::setImage(QLabel *imageView, const QUrl &url, const QPixmap &placeholder)
{
    request(imageView, url, false, placeholder);
}

// An empty path becomes an empty URL, which sourceOf treats as None: only the placeholder is
// shown.
void ImageLoader::setLocalImage(QLabel *imageView, const QString &path, const QPixmap &placeholder)
{
    request(imageView, path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path), true, placeholder);
}

void ImageLoader::request(QLabel *imageView, const QUrl &url, bool local,
                          const QPixmap &placeholder)
{
    if (!imageView)
        return;
    // The event filter and the destroyed handler are installed once per label. Each later request
    // just replaces the label's entry.
    if (!m_requests.contains(imageView)) {
        imageView->installEventFilter(this);
        connect(imageView, &QObject::destroyed, this,
                [this](QObject *gone) { m_requests.remove(static_cast<QLabel *>(gone)); });
    }
    Request request;
    request.ticket = m_nextTicket++;
    request.local = local;
    Source source = sourceOf(url, local);
    const QSize box = boxOf(imageView);
    if (source == Source::Network || source == Source::Object) {
        // An address still inside its retry wait is not asked for. retryUrl keeps it for
        // retryIfDue() and the retry timer.
        if (failedRecently(url)) {
            source = Source::None;
            request.retryUrl = url;
        }
    }
    if (source != Source::None) {
        const Cached *cached = m_cache.object(key(url));
        // A cached copy too small for this box is not shown: the address is loaded again at the
        // new size.
        if (cached && enough(cached->pixmap, cached->reduced, box)) {
            request.original = cached->pixmap;
            request.reduced = cached->reduced;
            request.shownUrl = url;
            m_requests.insert(imageView, request);
            show(imageView, request.original);
            return;
        }
        // finished() matches waiting labels by this url, so a label that asks for something else
        // in the meantime ignores the earlier result.
        request.url = url;
    }
    request.original = placeholder;
    m_requests.insert(imageView, request);
    show(imageView, placeholder);
    if (source != Source::None)
        start(url, local, box);
    else if (!request.retryUrl.isEmpty())
        scheduleRetry();
}

// The load itself goes on and may still fill the cache. Only this label stops waiting for it and
// stops being retried.
void ImageLoader::cancel(QLabel *imageView)
{
    auto it = m_requests.find(imageView);
    if (it != m_requests.end()) {
        it->url.clear();
        it->retryUrl.clear();
    }
}

void ImageLoader::show(QLabel *label, const QPixmap &pixmap)
{
    const QSize box = label->contentsRect().size();
    // With nothing to scale, or no size yet, the pixmap is set as it is.
    if (pixmap.isNull() || box.isEmpty()) {
        label->setPixmap(pixmap);
        return;
    }
    const qreal dpr = label->devicePixelRatioF();
    const QSize size = box * dpr;
    // The last eight scaled copies are kept, keyed by the source's cacheKey, the device size and
    // the pixel ratio.
    for (const Scaled &s : std::as_const(m_scaled)) {
        // The same pixmap object as last time, which QLabel recognises and does not redraw.
        if (s.source == pixmap.cacheKey() && s.size == size && s.pixmap.devicePixelRatio() == dpr) {
            label->setPixmap(s.pixmap);
            return;
        }
    }
    QPixmap scaled = pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(dpr);
    // The oldest entry is dropped to keep at most eight.
    if (m_scaled.size() >= 8)
        m_scaled.removeFirst();
    m_scaled.append({pixmap.cacheKey(), size, scaled});
    label->setPixmap(scaled);
}

// Installed only on labels passed to request(), so the watched object is a QLabel.
bool ImageLoader::eventFilter(QObject *watched, QEvent *event)
{
    // Back on screen (its tab, its row): a picture that failed may be due again.
    if (event->type() == QEvent::Show) {
        auto *label = static_cast<QLabel *>(watched);
        // If the retry is not due yet, the timer is re-armed so it also covers this label, now
        // visible.
        if (!retryIfDue(label)) {
            const auto it = m_requests.constFind(label);
            if (it != m_requests.cend() && !it->retryUrl.isEmpty())
                scheduleRetry();
        }
    }
    if (event->type() == QEvent::Resize) {
        auto *label = static_cast<QLabel *>(watched);
        auto it = m_requests.find(label);
        if (it != m_requests.end()) {
            // The held original is scaled to the new size each time, not the copy shown before.
            show(label, it->original);
            // Grown past what was decoded for it: the picture is read again at the new size.
            const QSize box = boxOf(label);
            // Only when nothing is loading for the label and it shows a loaded picture, not a
            // placeholder.
            if (it->url.isEmpty() && !it->shownUrl.isEmpty() &&
                !enough(it->original, it->reduced, box)) {
                it->url = it->shownUrl;
                start(it->url, it->local, box);
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void ImageLoader::start(const QUrl &url, bool local, QSize box)
{
    if (m_closed)
        return;
    // One load per key at a time. Every label waiting for the address is filled from it in
    // finished().
    const QString k = key(url);
    auto inFlight = m_inFlight.find(k);
    if (inFlight != m_inFlight.end()) {
        // Finished for the larger of the boxes: the waiting labels ask again if it is too small.
        return;
    }
    // Removed in finished(). Until then, a request for the same address starts nothing.
    m_inFlight.insert(k, box);
    if (sourceOf(url, local) == Source::Network) {
        fetchNetwork(url, box);
        return;
    }
    auto job = std::make_unique<Job>();
    job->kind = local ? Job::Kind::Local : Job::Kind::Object;
    job->url = url;
    job->limit = m_maxBytes;
    job->box = box;
    // Taken now, on the main thread, so the worker never chooses storage itself.
    if (!local)
        job->resolver = resolver();
    post(std::move(job));
}

void ImageLoader::fetchNetwork(const QUrl &url, QSize box)
{
    // The network thread and its context object are made at the first network request and kept
    // until shutdown().
    if (!m_networkThread) {
        m_networkThread = std::make_unique<QThread>();
        m_networkThread->setObjectName(QStringLiteral("velmora-images-network"));
        m_networkContext = std::make_unique<QObject>();
        m_networkContext->moveToThread(m_networkThread.get());
        m_networkThread->start();
    }
    auto job = std::make_unique<Job>();
    job->kind = Job::Kind::Bytes;
    job->url = url;
    job->limit = m_maxBytes;
    job->box = box;
    // Used on the network thread and then on the pool. It stays valid because the Job is removed
    // from m_jobs only in jobDone() or shutdown().
    Job *work = job.get();
    const quint64 id = adopt(std::move(job));
    QObject *context = m_networkContext.get();
    QThreadPool *pool = m_pool.get();
    // Everything the lambda needs is copied here, so the network thread reads no member of the
    // loader.
    std::shared_ptr<Shared> shared = m_shared;
    ImageFetcher::Limits limits;
    limits.maxBytes = m_maxBytes;
    // From now: the time spent waiting for a connection counts.
    limits.deadline = QDeadlineTimer(m_timeLimitMs);
    limits.timeLimitMs = m_timeLimitMs;
    limits.slowGraceMs = m_slowGraceMs;
    const qint64 downloadBudget = m_downloadBudgetBytes;
    QMetaObject::invokeMethod(
        context,
        [context, pool, shared, work, id, limits, downloadBudget] {
            // One fetcher per context, made at the first request. Its backlog is the
            // decoded-pending byte count in Shared.
            auto *fetcher = context->findChild<ImageFetcher *>();
            if (!fetcher) {
                fetcher = new ImageFetcher(context);
                // The aliasing pointer keeps all of Shared alive for as long as the fetcher holds
                // the counter.
                fetcher->setBacklog(
                    std::shared_ptr<const std::atomic<qint64>>(shared, &shared->backlog),
                    kDecodeBacklogBytes);
            }
            // Set for every request, so a changed m_downloadBudgetBytes reaches the fetcher with
            // the next fetch.
            fetcher->setDownloadBudget(downloadBudget);
            fetcher->fetch(work->url, limits, &work->cancelled,
                           [pool, shared, work, id](const QByteArray &bytes, const QString &error) {
                               if (!error.isEmpty()) {
                                   Result failed;
                                   // A cancelled job reports "cancelled" whatever the fetcher
                                   // said, so finished() does not remember the address as failed.
                                   failed.error = isCancelled(work->cancelled)
                                                      ? QStringLiteral("cancelled")
                                                      : error;
                                   deliver(shared, id, failed);
                                   return;
                               }
                               // Counted in the backlog until decodeOnPool subtracts it. While the
                               // backlog is at kDecodeBacklogBytes, the fetcher sends no new
                               // request.
                               work->bytes = bytes;
                               work->backlog = bytes.size();
                               shared->backlog += work->backlog;
                               decodeOnPool(pool, shared, work, id);
                           });
        },
        Qt::QueuedConnection);
}

void ImageLoader::readObject(const QUrl &url, qint64 maxBytes, QObject *context, ObjectDone done)
{
    auto job = std::make_unique<Job>();
    job->kind = Job::Kind::Raw;
    job->url = url;
    // A negative maxBytes becomes 0.
    job->limit = qMax<qint64>(0, maxBytes);
    job->context = base::ContextGuard(context);
    job->done = std::move(done);
    // No job is adopted. The failure goes through base::deliverOnMain with the job's context
    // guard.
    if (m_closed || !cloud::Storage::isDownloadUrl(url)) {
        const QString error = m_closed ? QStringLiteral("the application is closing")
                                       : QStringLiteral("not a stored object's address");
        base::deliverOnMain(this, job->context, [done = std::move(job->done), error] {
            if (done)
                done({}, {}, error);
        });
        return;
    }
    job->resolver = resolver();
    watch(context, job.get());
    post(std::move(job));
}

void ImageLoader::decodeFile(const QString &path, QSize box, QObject *context, DecodeDone done)
{
    auto job = std::make_unique<Job>();
    job->kind = Job::Kind::File;
    // An empty path is refused below before any job is posted.
    job->url = path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
    job->limit = m_maxBytes;
    job->box = box;
    job->context = base::ContextGuard(context);
    job->decoded = std::move(done);
    if (m_closed || path.isEmpty()) {
        const QString error = m_closed ? QStringLiteral("the application is closing")
                                       : QStringLiteral("no such file");
        base::deliverOnMain(this, job->context, [decoded = std::move(job->decoded), error] {
            if (decoded)
                decoded({}, error);
        });
        return;
    }
    watch(context, job.get());
    post(std::move(job));
}

void ImageLoader::decodeFile(const QString &path, const FileRules &rules, QObject *context,
                             FileDone done)
{
    // Quality -1 means decode only and never encode.
    encodeFile(path, rules, -1, context, std::move(done));
}

void ImageLoader::encodeFileAsJpeg(const QString &path, const FileRules &rules, int quality,
                                   QObject *context, FileDone done)
{
    // Out-of-range qualities are clamped: 150 encodes at 100.
    encodeFile(path, rules, qBound(0, quality, 100), context, std::move(done));
}

void ImageLoader::encodeFile(const QString &path, const FileRules &rules, int quality,
                             QObject *context, FileDone done)
{
    auto job = std::make_unique<Job>();
    job->kind = Job::Kind::File;
    job->url = path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
    // Rules without a byte cap of their own use the loader's m_maxBytes.
    job->limit = rules.maxBytes > 0 ? rules.maxBytes : m_maxBytes;
    job->box = rules.box;
    job->rules = rules;
    job->hasRules = true;
    job->jpegQuality = quality;
    job->context = base::ContextGuard(context);
    job->fileDone = std::move(done);
    if (m_closed || path.isEmpty()) {
        const QString error = m_closed ? QStringLiteral("the application is closing")
                                       : QStringLiteral("no such file");
        // Closing reports Cancelled, and an empty path reports Unreadable.
        const FileFailure failure = m_closed ? FileFailure::Cancelled : FileFailure::Unreadable;
        base::deliverOnMain(this, job->context,
                            [fileDone = std::move(job->fileDone), failure, error] {
                                if (fileDone)
                                    fileDone({}, {}, failure, error);
                            });
        return;
    }
    watch(context, job.get());
    post(std::move(job));
}

void ImageLoader::watch(QObject *context, Job *job)
{
    if (!context)
        return;
    // The job is cancelled, not forgotten: its worker may be using it.
    job->contextGone = connect(context, &QObject::destroyed, this, [this, job] {
        // The job is looked up by pointer: once jobDone() has taken it, the handler finds nothing.
        // A cancelled job still reaches jobDone(), which checks context.alive() before calling
        // back.
        for (auto &[id, owned] : m_jobs)
            if (owned.get() == job)
                owned->cancelled = true;
    });
}

quint64 ImageLoader::adopt(std::unique_ptr<Job> job)
{
    // Ids grow from m_nextJob, so an id already taken is not handed out again while counting goes
    // on.
    const quint64 id = m_nextJob++;
    m_jobs.emplace(id, std::move(job));
    return id;
}

void ImageLoader::post(std::unique_ptr<Job> job)
{
    Job *work = job.get();
    const quint64 id = adopt(std::move(job));
    decodeOnPool(m_pool.get(), m_shared, work, id);
}

void ImageLoader::decodeOnPool(QThreadPool *pool, std::shared_ptr<Shared> shared, Job *work,
                               quint64 id)
{
    // The runnable holds Shared by value, so the budget and backlog it uses outlive the loader.
    pool->start([shared = std::move(shared), work, id] {
        Result result = runJob<Job, Result>(*work, shared->budget);
        // The bytes are let go by now.
        shared->backlog -= std::exchange(work->backlog, 0);
        deliver(shared, id, result);
    });
}

void ImageLoader::deliver(const std::shared_ptr<Shared> &shared, quint64 id, const Result &result)
{
    // The mutex stays held while posting, so shutdown() cannot clear owner between the check and
    // the post.
    QMutexLocker lock(&shared->mutex);
    if (ImageLoader *owner = shared->owner) {
        // Dropped by Qt if the loader dies before the event is delivered.
        QMetaObject::invokeMethod(
            owner, [owner, id, result] { owner->jobDone(id, result); }, Qt::QueuedConnection);
    }
}

void ImageLoader::jobDone(quint64 id, const Result &result)
{
    auto it = m_jobs.find(id);
    // Already removed, by shutdown() or an earlier delivery: nothing is called.
    if (it == m_jobs.end())
        return;
    // Let go here, on the main thread, with the storage it holds.
    const std::unique_ptr<Job> job = std::move(it->second);
    m_jobs.erase(it);
    disconnect(job->contextGone);
    // After shutdown the job is freed without any callback.
    if (m_closed)
        return;
    if (job->kind == Job::Kind::Raw) {
        // The callback runs only while its context object still exists.
        if (job->done && job->context.alive())
            job->done(result.bytes, result.contentType, result.error);
        return;
    }
    if (job->kind == Job::Kind::File && job->hasRules) {
        if (job->fileDone && job->context.alive()) {
            FileFailure failure = result.failure;
            // An error left without a failure is reported as NotAPicture, so a caller is never
            // given None together with an error.
            if (failure == FileFailure::None && !result.error.isEmpty())
                failure = FileFailure::NotAPicture;
            // The image is passed only on success. The JPEG bytes are passed as Result holds them.
            job->fileDone(failure == FileFailure::None ? result.image : QImage(), result.jpeg,
                          failure, result.error);
        }
        return;
    }
    if (job->kind == Job::Kind::File) {
        if (job->decoded && job->context.alive())
            job->decoded(result.error.isEmpty() ? result.image : QImage(), result.error);
        return;
    }
    // Object, Local and Bytes jobs answer labels through finished().
    finished(job->url, result.image, result.reduced, result.error);
}

bool ImageLoader::failedRecently(const QUrl &url)
{
    const QString k = key(url);
    const Failed *failed = m_failed.object(k);
    if (!failed)
        return false;
    // A Forever deadline never expires, so a refused address stays failed until the entry is
    // evicted.
    if (!failed->retry.hasExpired())
        return true;
    // Dropped once due, so the next request starts a fresh load.
    m_failed.remove(k);
    return false;
}

bool ImageLoader::retryIfDue(QLabel *label)
{
    const auto it = m_requests.find(label);
    // A retry needs a remembered address, no load running for the label, and an open loader.
    if (it == m_requests.end() || it->retryUrl.isEmpty() || !it->url.isEmpty() || m_closed)
        return false;
    if (failedRecently(it->retryUrl))
        return false;
    // The address moves from retryUrl to url, so finished() will match this label again.
    it->url = std::exchange(it->retryUrl, QUrl());
    start(it->url, it->local, boxOf(label));
    return true;
}

void ImageLoader::retryDue()
{
    QList<QLabel *> due;
    // Only visible labels are retried here. Hidden ones wait for their Show event.
    for (auto it = m_requests.cbegin(); it != m_requests.cend(); ++it)
        if (!it->retryUrl.isEmpty() && it.key()->isVisible())
            due.append(it.key());
    for (QLabel *label : std::as_const(due))
        retryIfDue(label);
    // Re-armed for whatever is still waiting, including addresses that are not yet due.
    scheduleRetry();
}

void ImageLoader::scheduleRetry()
{
    if (m_closed)
        return;
    // Only labels on screen: a hidden one asks when it is shown again.
    qint64 soonest = -1;
    for (auto it = m_requests.cbegin(); it != m_requests.cend(); ++it) {
        if (it->retryUrl.isEmpty() || !it.key()->isVisible())
            continue;
        // An address with no Failed entry left is due at once, with 0 ms remaining.
        const Failed *failed = m_failed.object(key(it->retryUrl));
        if (failed && failed->retry.isForever())
            continue;
        const qint64 left = failed ? qMax<qint64>(0, failed->retry.remainingTime()) : 0;
        // The soonest label wins: with 4000 and 9000 ms left, the timer fires in 4000 ms, or in
        // m_retryAfterMs if that is smaller.
        soonest = soonest < 0 ? left : qMin(soonest, left);
    }
    if (soonest < 0)
        m_retryTimer->stop();
    else
        m_retryTimer->start(int(qMin<qint64>(soonest, m_retryAfterMs)));
}

void ImageLoader::finished(const QUrl &url, const QImage &image, bool reduced, const QString &error)
{
    // Cleared first, so the restart for labels that outgrew the picture below can start a new
    // load.
    m_inFlight.remove(key(url));
    const bool ok = error.isEmpty() && !image.isNull();
    // Only what this loader asked for, never a file the application holds: it can change.
    const Source source = sourceOf(url, false);
    // Cancellations and local files are never remembered. Only network and stored-object failures
    // are.
    const bool remembered = !ok && !error.startsWith(QLatin1String("cancelled")) &&
                            (source == Source::Network || source == Source::Object);
    if (remembered) {
        m_failed.insert(key(url),
                        new Failed{isRefusal(error) ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                    : QDeadlineTimer(m_retryAfterMs)});
    }
    if (!ok)
        qWarning("ImageLoader: %s: %s", qPrintable(url.toDisplayString(QUrl::RemoveQuery)),
                 qPrintable(error));
    // Emitted for every load that ends, cancelled or failed ones included.
    emit loadFinished(url, ok, error);
    QPixmap pixmap;
    if (ok) {
        pixmap = QPixmap::fromImage(image);
        // Costed in kilobytes, never below 1: a 60x45 ARGB32 picture of 10,800 bytes costs 10.
        const qint64 kb = qMax<qint64>(1, qint64(image.sizeInBytes()) / 1024);
        m_cache.insert(key(url), new Cached{pixmap, reduced}, kb);
    }
    QList<QLabel *> again;
    for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
        // Every label whose request still names this address takes the result, whatever box it
        // asked for.
        if (it->url != url)
            continue;
        it->url.clear();
        if (remembered)
            it->retryUrl = url;
        if (ok) {
            it->original = pixmap;
            it->reduced = reduced;
            it->shownUrl = url;
            show(it.key(), pixmap);
            // A label larger than the box this picture was decoded for shows it now and is loaded
            // again after the loop.
            if (!enough(pixmap, reduced, boxOf(it.key())))
                again.append(it.key());
        }
    }
    // Asked for at a larger size while a smaller one was loading.
    for (QLabel *label : std::as_const(again)) {
        // Done after the loop, with m_inFlight cleared, so start() sends a new load at the label's
        // current box.
        Request &r = m_requests[label];
        r.url = url;
        start(url, r.local, boxOf(label));
    }
    if (remembered)
        scheduleRetry();
}

} // namespace platform
