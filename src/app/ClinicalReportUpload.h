#pragma once

// The clinical report photo upload: a local photo file read, decoded and encoded as JPEG
// (quality 0.5) off the main thread, stored as "clinical_report/report_<ms>.jpg" and answered
// with its download address.

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

// `done` runs once on the main thread with the download address, or an empty address and the
// reason; dropped when `context` dies first.
using ClinicalUploadDone = std::function<void(const QUrl &address, const QString &error)>;
void uploadClinicalReport(const QString &localPath, QObject *context, ClinicalUploadDone done);

// Milliseconds since 1970 for the next upload's name: the clock's, but never one already used
// by this process, so photos uploaded in the same millisecond do not overwrite each other.
qint64 nextClinicalReportMillis();
