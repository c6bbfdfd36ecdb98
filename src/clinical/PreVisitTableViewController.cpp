/*
 * Edits an appointment's pre-visit note, which is a text box plus a strip of clinical report
 * photos filled from patientData. save refuses to run without an appointment id, covers the window
 * with a busy overlay, and uploads any new photo files first. writeNote then updates the
 * appointment document with the text and with a union of the photo addresses. On success the
 * shared record mirrors what was stored, and the screen emits saved and dismisses. On failure the
 * uploaded photos are removed, the overlay is released and the screen stays open for another try.
 */
#include "PreVisitTableViewController.h"

#include "ScreenHeader.h"

#include "app/ClinicalReportUpload.h"
#include "cloud/Firestore.h"
#include "model/AppointmentFields.h"
#include "platform/AlertController.h"
#include "platform/Dispatch.h"
#include "platform/StoreText.h"
#include "platform/StoreTrouble.h"
#include "platform/TouchScroll.h"

#include <QDebug>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace clinical {

namespace {
// The name under which StoreTrouble reports this screen's writes.
const QString kWhat = QStringLiteral("pre-visit note");
}

PreVisitTableViewController::PreVisitTableViewController(QWidget *parent)
    : platform::ViewController(parent)
{
    setObjectName(QStringLiteral("previsit"));
    setTitle(QStringLiteral("Pre-visit Note"));
}

void PreVisitTableViewController::viewDidLoad()
{
    setBackgroundColor(QColor(0xF4, 0xF6, 0xF9));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *header = new ScreenHeader(title(), this);
    btn_back = header->backButton();
    connect(btn_back, &QPushButton::clicked, this, &PreVisitTableViewController::back);
    btn_save = header->addAction(QStringLiteral("Save"), QStringLiteral("btn_save"));
    connect(btn_save, &QPushButton::clicked, this, &PreVisitTableViewController::save);
    outer->addWidget(header);
    // Over the screen's foot: coming, it moves nothing under the finger.
    trouble = new platform::StoreTrouble(this);
    trouble->floatOver(this);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(32, 24, 32, 24);
    body->setSpacing(12);
    const QString titleStyle =
        QStringLiteral("font-size: 15px; font-weight: 700; color: #6B7A8C; letter-spacing: 1px;");
    auto *infoTitle = new QLabel(QStringLiteral("APPOINTMENT INFORMATION"), this);
    infoTitle->setStyleSheet(titleStyle);
    body->addWidget(infoTitle);
    txt_information = new QPlainTextEdit(this);
    platform::enableTouchScroll(txt_information);
    txt_information->setObjectName(QStringLiteral("txt_information"));
    txt_information->setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: 1px solid #8E8E93; border-radius: 10px; "
                       "background: white; font-size: 19px; padding: 8px; }"));
    txt_information->setMinimumHeight(220);
    body->addWidget(txt_information);
    body->addSpacing(12);
    auto *photoTitle = new QLabel(QStringLiteral("CLINICAL REPORTS (UP TO 5)"), this);
    photoTitle->setStyleSheet(titleStyle);
    body->addWidget(photoTitle);
    clinical_image_collectionview = new ClinicalPhotoStrip(this, this);
    body->addWidget(clinical_image_collectionview);
    body->addStretch();
    outer->addLayout(body, 1);

    // Without patientData the screen opens blank.
    if (patientData) {
        txt_information->setPlainText(patientData->appointmentInformation.value_or(QString()));
        QList<clinical_report_image> photos;
        for (const QString &address : patientData->clinicalReports.value_or(QStringList()))
            photos.append({address, true});
        clinical_image_collectionview->setPhotos(photos);
    }
}

void PreVisitTableViewController::back()
{
    dismiss(true);
}

void PreVisitTableViewController::save()
{
    // A Save made while one is running is ignored, so the photos are not uploaded twice.
    if (m_busy.isHeld())
        return;
    // Opened without an appointment (the sheet's second way in): nothing to save to.
    if (!patientData || patientData->appointmentId.value_or(QString()).isEmpty()) {
        auto alert = std::make_unique<platform::AlertController>(
            QStringLiteral("Pre-visit note"),
            QStringLiteral("This note belongs to no appointment, so it cannot be saved."));
        alert->addAction(QStringLiteral("OK"));
        present(std::move(alert), true);
        return;
    }
    const QStringList files = clinical_image_collectionview->newPhotoFiles();
    m_busy = platform::BusyOverlay::show(window());
    if (files.isEmpty()) {
        // With no new photos, only the text is written.
        writeNote({}, {});
        return;
    }
    QPointer<PreVisitTableViewController> guard(this);
    uploadClinicalReports(files, this, [guard](const ClinicalUploads &uploads) {
        // The upload can finish after the screen is gone; then nothing more happens.
        if (!guard)
            return;
        if (!uploads.ok()) {
            // Names the failed file as the user saw it; nothing is written to the appointment.
            guard->trouble->writeFailed(
                QStringLiteral("clinical report photo %1")
                    .arg(platform::isolated(QFileInfo(uploads.failedFile).fileName())),
                cloud::Error{cloud::Error::Code::Unavailable, uploads.error});
            guard->endFailed();
            return;
        }
        guard->writeNote(uploads.addresses, uploads.paths);
    });
}

void PreVisitTableViewController::writeNote(const QStringList &newAddresses,
                                            const QStringList &newPaths)
{
    // Added before the write and taken out again if the write fails.
    imagename_array.append(newAddresses);
    const QString text = txt_information->toPlainText();
    cloud::Data fields;
    fields.insert(model::AppointmentKey::appointmentInformation, text);
    // The photo field is touched only when this save added photos. An array union adds only the
    // addresses the stored list lacks.
    if (!newAddresses.isEmpty()) {
        cloud::List all;
        for (const QString &a : std::as_const(imagename_array))
            all.append(a);
        fields.insert(model::AppointmentKey::clinicalReport, cloud::FieldValue::arrayUnion(all));
    }
    // Copies are captured so the callback can still update the shared record after the screen is
    // gone.
    const model::AppointmentPtr record = patientData;
    const QStringList sent = imagename_array;
    QPointer<PreVisitTableViewController> guard(this);
    const cloud::Completion tracked = trouble->trackWrite(kWhat);
    cloud::Firestore::firestore()
        .collection(model::kAppointmentsCollection)
        .document(*record->appointmentId)
        .updateData(
            fields,
            [guard, record, text, sent, tracked, newAddresses,
             newPaths](const cloud::Error *error) {
                // Reported first, so StoreTrouble shows a failure even when the screen has closed.
                tracked(error);
                if (error) {
                    qWarning().noquote() << "Error updating document: " + error->message;
                    // Nothing refers to this attempt's photos; the next Save uploads afresh.
                    removeClinicalReports(newPaths);
                    if (guard) {
                        for (const QString &a : newAddresses)
                            guard->imagename_array.removeOne(a);
                        guard->endFailed();
                    }
                    return;
                }
                qInfo().noquote() << "Document successfully updated";
                record->appointmentInformation = text;
                // The record mirrors the stored union, so the sheet shows the new photos and
                // the next note counts them towards the five.
                if (!sent.isEmpty()) {
                    // Merges without duplicates: stored [a] with sent [a, b] becomes [a, b].
                    QStringList reports = record->clinicalReports.value_or(QStringList());
                    for (const QString &a : sent)
                        if (!reports.contains(a))
                            reports.append(a);
                    record->clinicalReports = reports;
                }
                // The record is updated even after the screen closed; only the screen's own steps
                // need the guard.
                if (!guard)
                    return;
                guard->m_busy.release();
                emit guard->saved();
                guard->dismiss(true);
            },
            nullptr); // a failure must still take back the photos when the screen is gone
}

void PreVisitTableViewController::endFailed()
{
    // Only the overlay is released; the note and photos stay on screen for a retry.
    m_busy.release();
}

} // namespace clinical
