#include "ClinicalReportUpload.h"

#include "cloud/Storage.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/ImagePicker.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace {

// 12 megapixels and more decode in full; an absurd size is refused before allocation.
constexpr int kDecodeLimitMegabytes = 512;

struct Encoded
{
    QByteArray jpeg;
    QString error;
};

QImage decode(const QString &path, QString *error)
{
    if (const QString why = platform::ImagePicker::checkPhotoFile(path); !why.isEmpty()) {
        *error = why;
        return {};
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kDecodeLimitMegabytes);
    QImage image = reader.read();
    if (image.isNull())
        *error = QObject::tr("The file is not a picture this desk can read.");
    return image;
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

QString clinicalPhotoProblem(const QString &localPath)
{
    QString why;
    decode(localPath, &why);
    return why;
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
