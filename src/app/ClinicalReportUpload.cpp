#include "ClinicalReportUpload.h"

#include "cloud/Storage.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/ImagePicker.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

#include <atomic>

namespace {

struct Encoded
{
    QByteArray jpeg;
    QString error;
};

Encoded encodeJpeg(const QString &path)
{
    if (const QString why = platform::ImagePicker::checkPhotoFile(path); !why.isEmpty())
        return {{}, why};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // 12 megapixels and more decode in full; an absurd size is refused before allocation.
    reader.setAllocationLimit(512);
    QImage image = reader.read();
    if (image.isNull())
        return {{}, QObject::tr("The photo could not be read as an image.")};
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

void uploadClinicalReport(const QString &localPath, QObject *context, ClinicalUploadDone done)
{
    QPointer<QObject> guard(context);
    const QString path =
        QStringLiteral("clinical_report/report_%1.jpg").arg(nextClinicalReportMillis());
    encoders().start([localPath, guard, done, path] {
        Encoded encoded = encodeJpeg(localPath);
        platform::Dispatch::mainAsync([guard, done, path, encoded = std::move(encoded)] {
            if (!guard)
                return;
            if (!encoded.error.isEmpty()) {
                done({}, encoded.error);
                return;
            }
            const cloud::StorageReference ref = cloud::Storage::storage().reference().child(path);
            ref.putData(
                encoded.jpeg, QStringLiteral("image/jpeg"),
                [guard, done, ref](const cloud::StorageMetadata *, const cloud::Error *error) {
                    if (error) {
                        done({}, error->message);
                        return;
                    }
                    ref.downloadURL(
                        [done](const QUrl *url, const cloud::Error *e) {
                            if (!url)
                                done({}, e ? e->message : QObject::tr("No download address."));
                            else
                                done(*url, {});
                        },
                        guard);
                },
                guard);
        });
    });
}
