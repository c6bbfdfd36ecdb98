#pragma once

// The clinical report photo upload: a local photo file read, decoded and encoded as JPEG
// (quality 0.5) off the main thread by the image loader (ImageLoader::encodeFileAsJpeg, under
// the desk's one decode budget), stored as "clinical_report/report_<ms>.jpg" and answered with
// its download address.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// `done` runs once on the main thread with the download address, or an empty address and the
// reason; dropped when `context` dies first, and the photo it stored is then removed again.
using ClinicalUploadDone = std::function<void(const QUrl &address, const QString &error)>;
void uploadClinicalReport(const QString &localPath, QObject *context, ClinicalUploadDone done);

// What uploadClinicalReports stored: addresses and storage paths in file order, all or none.
struct ClinicalUploads
{
    QStringList addresses;
    QStringList paths;
    // On failure: the first file that failed (local path) and why; nothing stays stored.
    QString failedFile;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// Uploads every file; `done` runs once on the main thread. When any file fails, or `context`
// dies first, the photos stored for the others are removed again, so nothing is left that no
// document refers to.
void uploadClinicalReports(const QStringList &files, QObject *context,
                           std::function<void(const ClinicalUploads &)> done);

// Removes photos stored by uploadClinicalReports that no document came to refer to (the write
// that was to name them failed). Failures only reach the log.
void removeClinicalReports(const QStringList &paths);

// The most pixels a photo may have: 11000 x 11000 and every camera's photo are taken, and the
// upload's full-size decoding stays within memory.
inline constexpr qint64 kMaxClinicalPhotoPixels = 128'000'000;

// Checks a picked photo the way the upload takes it (a readable regular file within the size
// cap, of at most kMaxClinicalPhotoPixels, decoding as a picture, a JPEG not cut short) and
// decodes it no larger than `box`, for its tile, on a worker through ImageLoader::decodeFile
// under the desk's one decode budget. `done` runs once on the main thread with that
// preview, or a null image and the reason for the receptionist; dropped when `context` dies
// first, which also stops the read.
using ClinicalPhotoChecked = std::function<void(const QImage &preview, const QString &error)>;
void checkClinicalPhoto(const QString &localPath, QSize box, QObject *context,
                        ClinicalPhotoChecked done);

// Milliseconds since 1970 for the next upload's name: the clock's, but never one already used
// by this process, so photos uploaded in the same millisecond do not overwrite each other.
qint64 nextClinicalReportMillis();
