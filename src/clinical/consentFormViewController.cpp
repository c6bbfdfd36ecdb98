/*
 * Shows a consent statement for the current appointment, collects a signature on a canvas and
 * stores it. Pressing Sign reveals the signature panel. Submit checks that a signature and an
 * appointment id exist, encodes the drawing as a JPEG, uploads it to cloud storage, fetches its
 * download address and hands that to writeAddress, which stores it in the appointment's Firestore
 * document. m_busy holds a busy overlay from the start of the upload until success or failure, and
 * every failure path ends in failed. patientData must be set before viewDidLoad, which reads it
 * for the patient id.
 */
#include "consentFormViewController.h"

#include "CanvasView.h"
#include "ScreenHeader.h"

#include "cloud/Storage.h"
#include "model/AppointmentFields.h"
#include "platform/AlertController.h"
#include "platform/Clock.h"
#include "platform/NavigationController.h"
#include "platform/StoreText.h"
#include "platform/StoreTrouble.h"

#include <QBuffer>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace clinical {

namespace {
// Names the write for trouble tracking and failure reports.
const QString kWhat = QStringLiteral("consent form");
// Used both as the screen title and as the alert title.
const QString kTitle = QStringLiteral("Consent Form");

// Filled, rounded action button in the given colour that darkens while pressed.
QPushButton *roundButton(const QString &text, const QString &name, const QString &colour,
                         QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setMinimumSize(160, 52);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                    "border-radius: 10px; font-size: 19px; font-weight: 600; }"
                                    "QPushButton:pressed { background: #1F2D3D; }")
                         .arg(colour));
    return b;
}
} // namespace

consentFormViewController::consentFormViewController(QWidget *parent)
    : platform::ViewController(parent)
{
    setObjectName(QStringLiteral("consentform"));
    setTitle(kTitle);
}

// Builds the whole screen once: header with back button, patient id and date line, statement, Sign
// button and the signature panel.
void consentFormViewController::viewDidLoad()
{
    setBackgroundColor(QColor(0xF4, 0xF6, 0xF9));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *header = new ScreenHeader(title(), this);
    btn_back = header->backButton();
    connect(btn_back, &QPushButton::clicked, this, &consentFormViewController::back);
    outer->addWidget(header);
    // Over the screen's foot: coming, it moves nothing under the finger.
    trouble = new platform::StoreTrouble(this);
    trouble->floatOver(this);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(40, 28, 40, 28);
    body->setSpacing(16);
    auto *facts = new QHBoxLayout;
    lbl_patient_id = new QLabel(this);
    lbl_patient_id->setObjectName(QStringLiteral("lbl_patient_id"));
    lbl_patient_id->setStyleSheet(QStringLiteral("font-size: 19px; color: #1F2D3D;"));
    facts->addWidget(new QLabel(QStringLiteral("Patient ID:"), this));
    facts->addWidget(lbl_patient_id, 1);
    lbl_date = new QLabel(this);
    lbl_date->setObjectName(QStringLiteral("lbl_date"));
    lbl_date->setStyleSheet(QStringLiteral("font-size: 19px; color: #1F2D3D;"));
    facts->addWidget(new QLabel(QStringLiteral("Date:"), this));
    facts->addWidget(lbl_date);
    body->addLayout(facts);

    auto *statement = new QLabel(
        QStringLiteral("I agree to the assessment and treatment explained to me by the clinic's "
                       "therapists. I have been told of its benefits and risks, and I may ask "
                       "questions or withdraw my consent at any time."),
        this);
    statement->setWordWrap(true);
    statement->setStyleSheet(QStringLiteral(
        "font-size: 19px; color: #1F2D3D; background: white; border-radius: 12px; padding: 20px;"));
    body->addWidget(statement);
    btn_get_signature = roundButton(QStringLiteral("Sign"), QStringLiteral("btn_get_signature"),
                                    QStringLiteral("#3688D2"), this);
    connect(btn_get_signature, &QPushButton::clicked, this,
            &consentFormViewController::getSignature);
    body->addWidget(btn_get_signature, 0, Qt::AlignLeft);

    // The signature panel takes the body's spare height but stays hidden until getSignature shows
    // it.
    view_signature_popup = new QWidget(this);
    view_signature_popup->setObjectName(QStringLiteral("view_signature_popup"));
    view_signature_popup->setAttribute(Qt::WA_StyledBackground);
    view_signature_popup->setStyleSheet(
        QStringLiteral("#view_signature_popup { background: white; border: 1px solid #C7D0DB; "
                       "border-radius: 12px; }"));
    auto *popup = new QVBoxLayout(view_signature_popup);
    popup->setContentsMargins(20, 16, 20, 20);
    auto *hint = new QLabel(QStringLiteral("Sign in the box below"), view_signature_popup);
    hint->setStyleSheet(QStringLiteral("font-size: 16px; color: #6B7A8C;"));
    popup->addWidget(hint);
    img_signature = new CanvasView(view_signature_popup);
    // Room for a signature that still leaves the whole form, buttons and frame, on a 768-high
    // screen; a taller screen gives the canvas the rest.
    img_signature->setMinimumHeight(160);
    popup->addWidget(img_signature, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btn_reset = roundButton(QStringLiteral("Reset"), QStringLiteral("btn_reset"),
                            QStringLiteral("#8E8E93"), view_signature_popup);
    connect(btn_reset, &QPushButton::clicked, this, &consentFormViewController::reset);
    buttons->addWidget(btn_reset);
    btn_submit = roundButton(QStringLiteral("Submit"), QStringLiteral("btn_submit"),
                             QStringLiteral("#2E9E5B"), view_signature_popup);
    connect(btn_submit, &QPushButton::clicked, this, &consentFormViewController::submit);
    buttons->addWidget(btn_submit);
    popup->addLayout(buttons);
    body->addWidget(view_signature_popup, 1);
    body->addStretch();
    outer->addLayout(body, 1);

    view_signature_popup->hide();
    // The date is taken once when the screen loads, not when the form is submitted.
    lbl_date->setText(QLocale().toString(platform::Clock::now(), QStringLiteral("d MMM, yyyy")));
    // A missing patientData leaves the patient id empty.
    platform::setStoreText(lbl_patient_id,
                           patientData ? patientData->patientId.value_or(QString()) : QString());
}

void consentFormViewController::getSignature()
{
    view_signature_popup->show();
}

void consentFormViewController::reset()
{
    img_signature->clearCanvas();
}

void consentFormViewController::back()
{
    // Pops when the screen was pushed on a navigation stack; otherwise it was presented and is
    // dismissed.
    if (platform::NavigationController *nav = navigationController())
        nav->popViewController(true);
    else
        dismiss(true);
}

void consentFormViewController::failed(const QString &message)
{
    // Releases the busy hold before alerting, so the overlay is gone and a later Submit is no
    // longer blocked by isHeld.
    m_busy.release();
    auto alert = std::make_unique<platform::AlertController>(kTitle, message);
    alert->addAction(QStringLiteral("OK"));
    present(std::move(alert), true);
}

void consentFormViewController::submit()
{
    // A held overlay means an upload is in flight, so a second tap is ignored rather than starting
    // another.
    if (m_busy.isHeld())
        return;
    if (img_signature->isEmpty()) {
        failed(QStringLiteral("Please sign in the box before submitting."));
        return;
    }
    // Both a record and a non-empty appointment id are required, because writeAddress dereferences
    // appointmentId to name the document.
    if (!patientData || patientData->appointmentId.value_or(QString()).isEmpty()) {
        failed(QStringLiteral("This form belongs to no appointment, so it cannot be saved."));
        return;
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // The signature is flattened onto white and saved into memory at JPEG quality 50. An encoding
    // failure stops here, before any overlay or upload.
    if (!img_signature->signatureOnWhite().save(&buffer, "JPEG", 50)) {
        failed(QStringLiteral("The signature could not be encoded."));
        return;
    }
    m_busy = platform::BusyOverlay::show(window());
    const QString path =
        QStringLiteral("consent_form/form_%1.jpg").arg(platform::Clock::now().toMSecsSinceEpoch());
    const cloud::StorageReference ref = cloud::Storage::storage().reference().child(path);
    // Callbacks may run after this screen is closed and deleted; each one checks guard before
    // touching it.
    QPointer<consentFormViewController> guard(this);
    ref.putData(
        jpeg, QStringLiteral("image/jpeg"),
        [guard, ref](const cloud::StorageMetadata *, const cloud::Error *error) {
            if (!guard)
                return;
            // An upload error is logged, reported to trouble and shown to the user.
            if (error) {
                qWarning().noquote() << "error" << error->message;
                guard->trouble->writeFailed(kWhat, *error);
                guard->failed(
                    QStringLiteral("The signature was not saved: %1").arg(error->message));
                return;
            }
            // The address is requested from the same reference, captured by value, so this step
            // needs no member of the controller.
            ref.downloadURL(
                [guard](const QUrl *url, const cloud::Error *e) {
                    if (!guard)
                        return;
                    if (!url) {
                        // When there is neither an address nor an error, the message says "no
                        // address".
                        const QString why = e ? e->message : QStringLiteral("no address");
                        guard->failed(QStringLiteral("The signature was not saved: %1").arg(why));
                        return;
                    }
                    guard->writeAddress(url->toString());
                },
                guard);
        },
        this);
}

// Stores the uploaded image's address in the appointment's consentForm field. submit has already
// checked that patientData and its appointmentId exist.
void consentFormViewController::writeAddress(const QString &address)
{
    // Captured by value so the callback can still reach the record after this screen is gone.
    const model::AppointmentPtr record = patientData;
    QPointer<consentFormViewController> guard(this);
    // tracked is called for every outcome, so trouble sees both failures and successes.
    const cloud::Completion tracked = trouble->trackWrite(kWhat);
    cloud::Firestore::firestore()
        .collection(model::kAppointmentsCollection)
        .document(*record->appointmentId)
        .updateData(
            cloud::Data{{model::AppointmentKey::consentForm, address}},
            [guard, record, address, tracked](const cloud::Error *error) {
                tracked(error);
                // On error the local record keeps its previous consentform value.
                if (error) {
                    if (guard)
                        guard->failed(QStringLiteral("The consent form was not saved: %1")
                                          .arg(error->message));
                    return;
                }
                // Only a stored form makes the day board refuse another.
                record->consentform = address;
                // If the screen is gone, the record is still updated, but nothing is released or
                // emitted.
                if (!guard)
                    return;
                // The busy hold is released and submitted emitted before back, because back pops
                // or dismisses this screen.
                guard->m_busy.release();
                emit guard->submitted(address);
                guard->back();
            },
            this);
}

} // namespace clinical
