#include "ClinicalReportUpload.h"

#include "base/MainThread.h"
#include "cloud/Storage.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/ImageLoader.h"
#include "platform/ImagePicker.h"

#include <QCoreApplication>
#include <QDebug>
#include <QImage>

#include <atomic>
#include <memory>

namespace {

// What a photo's full-size decoding and its JPEG may take, alone: the largest photo taken
// (kMaxClinicalPhotoPixels at four bytes a pixel) with its JPEG being written beside it.
constexpr qint64 kPhotoCeilingBytes =
    kMaxClinicalPhotoPixels * 4 + kMaxClinicalPhotoPixels / 2 + 64 * 1024 * 1024;

QString notAPicture()
{
    return QObject::tr("The file is not a picture this desk can read.");
}

// A picked photo is read as the upload takes it: a regular file within the size cap, of at most
// kMaxClinicalPhotoPixels, turned upright. Decoded and encoded through the image loader, under
// the one decode budget of the desk.
platform::ImageLoader::FileRules photoRules(QSize box)
{
    platform::ImageLoader::FileRules rules;
    rules.box = box;
    rules.maxBytes = platform::kMaxPhotoFileBytes;
    rules.maxPixels = kMaxClinicalPhotoPixels;
    rules.ceilingBytes = kPhotoCeilingBytes;
    rules.autoTransform = true;
    return rules;
}

// What the receptionist is told.
QString photoError(platform::ImageLoader::FileFailure failure, const QString &error)
{
    using Failure = platform::ImageLoader::FileFailure;
    switch (failure) {
    case Failure::None:
        return {};
    case Failure::TooLarge:
        return QObject::tr("The photo is larger than %1 MB.")
            .arg(platform::kMaxPhotoFileBytes >> 20);
    case Failure::TooManyPixels:
        return QObject::tr("The photo has more than %1 megapixels.")
            .arg(kMaxClinicalPhotoPixels / 1000000);
    case Failure::TooCostly:
        return QObject::tr("The photo needs more memory to open than this desk allows.");
    case Failure::Cancelled:
        return QObject::tr("The photo was not read to its end.");
    case Failure::Unreadable:
        return QObject::tr("The photo file cannot be read.");
    case Failure::EncodeFailed:
        return QObject::tr("The photo could not be encoded.");
    case Failure::NotAPicture:
        break;
    }
    qDebug().noquote() << "photo refused:" << error;
    return notAPicture();
}

// One photo: encoded, stored, its address asked for. `done` always runs on the main thread,
// with the storage path whenever the object was stored, even when the address then failed.
using StoredDone =
    std::function<void(const QString &storedPath, const QUrl &address, const QString &error)>;

void uploadOne(const QString &localPath, StoredDone done)
{
    const QString path =
        QStringLiteral("clinical_report/report_%1.jpg").arg(nextClinicalReportMillis());
    // No context: the store's answer is needed even when the screen is gone, to take back what
    // nothing will refer to.
    const cloud::StorageReference ref = cloud::Storage::storage().reference().child(path);
    // Given from now: a photo still being read or encoded when the desk closes is named then.
    const cloud::PendingUpload pending = ref.pending(
        QObject::tr("The desk closed while the photo %1 was still being prepared; what it was "
                    "sent with was not saved either.")
            .arg(localPath));
    if (const QString why = platform::ImagePicker::checkPhotoFile(localPath); !why.isEmpty()) {
        platform::Dispatch::mainAsync([done, why, pending]() {
            pending.failed(why);
            done({}, {}, why);
        });
        return;
    }
    platform::ImageLoader::shared().encodeFileAsJpeg(
        localPath, photoRules({}), 50, nullptr,
        [done, path, ref, pending](const QImage &, const QByteArray &jpeg,
                                   platform::ImageLoader::FileFailure failure,
                                   const QString &error) {
            if (failure != platform::ImageLoader::FileFailure::None) {
                const QString why = photoError(failure, error);
                pending.failed(why);
                done({}, {}, why);
                return;
            }
            pending.ready();
            ref.putData(
                jpeg, QStringLiteral("image/jpeg"),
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
    if (const QString why = platform::ImagePicker::checkPhotoFile(localPath); !why.isEmpty()) {
        base::deliverOnMain(QCoreApplication::instance(), base::ContextGuard(context),
                            [done, why] { done({}, why); });
        return;
    }
    // Leaving the screen (the context's end) stops the read and the decoding.
    platform::ImageLoader::shared().decodeFile(
        localPath, photoRules(box), context,
        [done](const QImage &preview, const QByteArray &,
               platform::ImageLoader::FileFailure failure,
               const QString &error) { done(preview, photoError(failure, error)); });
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
    uploadOne(localPath, [guard = base::ContextGuard(context), done](
                             const QString &storedPath, const QUrl &address, const QString &error) {
        if (!guard.alive()) {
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
        base::ContextGuard guard;
        std::function<void(const ClinicalUploads &)> done;
        QStringList files;
        ClinicalUploads result;
        qsizetype pending = 0;
    };
    auto batch = std::make_shared<Batch>(
        Batch{base::ContextGuard(context), std::move(done), files, {}, files.size()});
    batch->result.addresses = QStringList(files.size());
    batch->result.paths = QStringList(files.size());
    auto finish = [batch] {
        ClinicalUploads &r = batch->result;
        if (!r.ok() || !batch->guard.alive()) {
            removeClinicalReports(r.paths);
            r.addresses.clear();
            r.paths.clear();
            if (r.ok())
                return; // nobody left to tell
        }
        if (batch->guard.alive())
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
