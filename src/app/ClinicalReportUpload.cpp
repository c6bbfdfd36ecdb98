#include "ClinicalReportUpload.h"

#include "cloud/FileRead.h"
#include "cloud/Storage.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/ImagePicker.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace {

// A full-size decoding of the largest photo taken (kMaxClinicalPhotoPixels at four bytes a
// pixel) fits; a header that lies about its size is refused before allocation.
constexpr int kDecodeLimitMegabytes = 512;

struct Encoded
{
    QByteArray jpeg;
    QString error;
};

// The photo's bytes, stopping early once `cancelled` turns true: every later read fails, so a
// decoder in the middle of a large picture gives up at its next read.
class CancellableBuffer : public QBuffer
{
public:
    CancellableBuffer(const QByteArray &bytes, const std::atomic<bool> *cancelled)
        : m_cancelled(cancelled)
    {
        setData(bytes);
        open(QIODevice::ReadOnly);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_cancelled && m_cancelled->load(std::memory_order_relaxed))
            return -1;
        return QBuffer::readData(data, maxSize);
    }

private:
    const std::atomic<bool> *m_cancelled;
};

QString notAPicture()
{
    return QObject::tr("The file is not a picture this desk can read.");
}

// Reads the photo file as the upload takes it: a regular file within the size cap, never one of
// the store's files.
bool readPhoto(const QString &path, const std::atomic<bool> *cancelled, QByteArray *bytes,
               QString *error)
{
    if (const QString why = platform::ImagePicker::checkPhotoFile(path); !why.isEmpty()) {
        *error = why;
        return false;
    }
    QString reason;
    switch (cloud::readRegularFile(path, platform::kMaxPhotoFileBytes, cancelled, false, bytes,
                                   &reason)) {
    case cloud::FileRead::Ok:
        return true;
    case cloud::FileRead::TooLarge:
        *error =
            QObject::tr("The photo is larger than %1 MB.").arg(platform::kMaxPhotoFileBytes >> 20);
        return false;
    case cloud::FileRead::Cancelled:
        *error = QObject::tr("The photo was not read to its end.");
        return false;
    case cloud::FileRead::NotRegular:
    case cloud::FileRead::Unopenable:
    case cloud::FileRead::ReadFailed:
        break;
    }
    *error = QObject::tr("The photo file cannot be read.");
    return false;
}

// Decodes `bytes` at full size, or no larger than `box` (aspect kept) when one is given. The
// pixel count comes from the header first: a picture over the cap is refused unread.
QImage decode(const QByteArray &bytes, QSize box, const std::atomic<bool> *cancelled,
              QString *error)
{
    CancellableBuffer buffer(bytes, cancelled);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kDecodeLimitMegabytes);
    const QSize full = reader.size();
    if (full.isValid() && qint64(full.width()) * full.height() > kMaxClinicalPhotoPixels) {
        *error = QObject::tr("The photo has more than %1 megapixels.")
                     .arg(kMaxClinicalPhotoPixels / 1000000);
        return {};
    }
    if (box.isValid() && !box.isEmpty() && full.isValid() &&
        (full.width() > box.width() || full.height() > box.height()))
        reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        *error = cancelled && cancelled->load() ? QObject::tr("The photo was not read to its end.")
                                                : notAPicture();
    return image;
}

QImage decode(const QString &path, QString *error)
{
    QByteArray bytes;
    if (!readPhoto(path, nullptr, &bytes, error))
        return {};
    return decode(bytes, QSize(), nullptr, error);
}

Encoded encodeJpeg(const QString &path)
{
    QString why;
    const QImage image = decode(path, &why);
    if (image.isNull())
        return {{}, why};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 50))
        return {{}, QObject::tr("The photo could not be encoded.")};
    return {bytes, {}};
}

// Two encoders at a time: 12-megapixel photos, and cores left for the main thread.
QThreadPool &encoders()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

// Photos being checked as they are picked: apart from the encoders, so that a picked photo is
// not held up behind a running upload.
QThreadPool &checkers()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

// One photo: encoded, stored, its address asked for. `done` always runs on the main thread,
// with the storage path whenever the object was stored, even when the address then failed.
using StoredDone =
    std::function<void(const QString &storedPath, const QUrl &address, const QString &error)>;

void uploadOne(const QString &localPath, StoredDone done)
{
    const QString path =
        QStringLiteral("clinical_report/report_%1.jpg").arg(nextClinicalReportMillis());
    encoders().start([localPath, done, path] {
        Encoded encoded = encodeJpeg(localPath);
        platform::Dispatch::mainAsync([done, path, encoded = std::move(encoded)] {
            if (!encoded.error.isEmpty()) {
                done({}, {}, encoded.error);
                return;
            }
            // No context: the store's answer is needed even when the screen is gone, to take
            // back what nothing will refer to.
            const cloud::StorageReference ref = cloud::Storage::storage().reference().child(path);
            ref.putData(
                encoded.jpeg, QStringLiteral("image/jpeg"),
                [done, ref, path](const cloud::StorageMetadata *, const cloud::Error *error) {
                    if (error) {
                        done({}, {}, error->message);
                        return;
                    }
                    ref.downloadURL([done, path](const QUrl *url, const cloud::Error *e) {
                        if (!url)
                            done(path, {}, e ? e->message : QObject::tr("No download address."));
                        else
                            done(path, *url, {});
                    });
                });
        });
    });
}

} // namespace

qint64 nextClinicalReportMillis()
{
    static std::atomic<qint64> last{0};
    qint64 now = platform::Clock::now().toMSecsSinceEpoch();
    qint64 previous = last.load();
    while (true) {
        const qint64 next = std::max(now, previous + 1);
        if (last.compare_exchange_weak(previous, next))
            return next;
    }
}

void checkClinicalPhoto(const QString &localPath, QSize box, QObject *context,
                        ClinicalPhotoChecked done)
{
    struct Check
    {
        std::atomic<bool> cancelled{false};
    };
    auto check = std::make_shared<Check>();
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    if (context) {
        // Leaving the screen, or the desk closing, stops the read at its next chunk.
        QObject::connect(context, &QObject::destroyed, [check] { check->cancelled = true; });
    }
    if (auto *app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, context ? context : app,
                         [check] { check->cancelled = true; });
    }
    checkers().start([localPath, box, check, guard, hasContext, done] {
        QString error;
        QByteArray bytes;
        QImage preview;
        if (readPhoto(localPath, &check->cancelled, &bytes, &error))
            preview = decode(bytes, box, &check->cancelled, &error);
        bytes.clear();
        platform::Dispatch::mainAsync(
            [guard, hasContext, done, preview = std::move(preview), error = std::move(error)] {
                if (hasContext && !guard)
                    return;
                done(preview, error);
            });
    });
}

void removeClinicalReports(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (path.isEmpty())
            continue;
        cloud::Storage::storage().reference().child(path).deleteObject(
            [path](const cloud::Error *error) {
                if (error)
                    qWarning().noquote()
                        << "Unused photo" << path << "could not be removed:" << error->message;
            });
    }
}

void uploadClinicalReport(const QString &localPath, QObject *context, ClinicalUploadDone done)
{
    QPointer<QObject> guard(context);
    uploadOne(localPath,
              [guard, done](const QString &storedPath, const QUrl &address, const QString &error) {
                  if (!guard) {
                      removeClinicalReports({storedPath});
                      return;
                  }
                  done(address, error);
              });
}

void uploadClinicalReports(const QStringList &files, QObject *context,
                           std::function<void(const ClinicalUploads &)> done)
{
    struct Batch
    {
        QPointer<QObject> guard;
        std::function<void(const ClinicalUploads &)> done;
        QStringList files;
        ClinicalUploads result;
        qsizetype pending = 0;
    };
    auto batch = std::make_shared<Batch>();
    batch->guard = context;
    batch->done = std::move(done);
    batch->files = files;
    batch->result.addresses = QStringList(files.size());
    batch->result.paths = QStringList(files.size());
    batch->pending = files.size();
    auto finish = [batch] {
        ClinicalUploads &r = batch->result;
        if (!r.ok() || !batch->guard) {
            removeClinicalReports(r.paths);
            r.addresses.clear();
            r.paths.clear();
            if (r.ok())
                return; // nobody left to tell
        }
        if (batch->guard)
            batch->done(r);
    };
    if (files.isEmpty()) {
        platform::Dispatch::mainAsync(finish);
        return;
    }
    for (qsizetype i = 0; i < files.size(); ++i) {
        uploadOne(files.at(i), [batch, i, finish](const QString &storedPath, const QUrl &address,
                                                  const QString &error) {
            ClinicalUploads &r = batch->result;
            r.paths[i] = storedPath;
            r.addresses[i] = address.toString();
            if (!error.isEmpty()) {
                qWarning().noquote() << "error" << error;
                if (r.ok()) {
                    r.failedFile = batch->files.at(i);
                    r.error = error;
                }
            }
            if (--batch->pending == 0)
                finish();
        });
    }
}
