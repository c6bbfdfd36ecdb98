#pragma once

// The appointment record shared by every screen that works on an appointment, and its reader
// from an `appointments` document.

#include "cloud/Firestore.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace model {

// One complaint of a patient. An aggregate on purpose: its first field shares the type's name.
struct symptoms
{
    std::optional<QString> symptoms;
    std::optional<QString> duration;
    std::optional<QString> type;
};
bool operator==(const struct symptoms &a, const struct symptoms &b);
bool decodeSymptoms(const QJsonObject &object, struct symptoms *out, QString *error);

// One consultation payment.
struct consultation
{
    std::optional<QString> consultation_amount;
    std::optional<QString> image; // download address of the receipt PDF
    std::optional<QString> paymode;
};
bool operator==(const consultation &a, const consultation &b);
bool decodeConsultation(const QJsonObject &object, consultation *out, QString *error);

// Shared by reference (see AppointmentPtr): a change made by one screen is seen by every holder.
// Every field but `consultation` may be absent; the reader fills them all.
class FirebaseAppointmentObject
{
public:
    std::optional<QString> caseId;
    std::optional<QString> caseStatus;
    std::optional<qint64> caseCategory;
    std::optional<QDateTime> appointmentDate;
    std::optional<QString> appointmentInformation;
    std::optional<QString> appointmentSlot;
    std::optional<QString> appointmentTime;
    std::optional<qint64> appointmentStatus;
    std::optional<qint64> severity;
    std::optional<QString> patientFirstName;
    std::optional<QString> patientLastName;
    std::optional<QString> patientNumber;
    std::optional<QString> patientMail;
    std::optional<qint64> patientAge;
    std::optional<QString> patientImage;
    std::optional<QString> patientGender;
    std::optional<QString> diagnosis;
    std::optional<QList<struct symptoms>> patientSymptoms;
    std::optional<double> dueAmount;
    std::optional<QString> lastVisitDate;
    std::optional<QString> patientAddress;
    std::optional<QStringList> clinicalReports;
    std::optional<QString> appointmentId;
    std::optional<QString> room;
    std::optional<QString> appointmentNotes;
    std::optional<bool> isFlagged;
    std::optional<QString> patientId;
    std::optional<QString> consentform;
    std::optional<bool> confirm;
    QList<model::consultation> consultation;
    std::optional<QString> caseSheetURL;
    std::optional<QString> patientViewableId;
    std::optional<QString> patientArea;
    std::optional<QString> complaint;
};

using AppointmentPtr = std::shared_ptr<FirebaseAppointmentObject>;

// The defaults the reader gives to missing or mistyped keys.
inline const QString kDefaultRoom = QStringLiteral("-");
inline const QString kDefaultNotes = QStringLiteral("Enter Special Notes for the doctor");

// Builds a new record from an `appointments` document. Never fails: a missing or mistyped value
// takes its default; a missing or mistyped date reads as `readingMoment`.
AppointmentPtr
appointmentFromDocument(const cloud::DocumentSnapshot &document,
                        const QDateTime &readingMoment = QDateTime::currentDateTime());

// JSON form whose keys are the field names ("caseId" ... "complaint"); "consultation" is required
// and "appointmentDate" is in seconds since 2001-01-01 UTC.
bool decodeFirebaseAppointmentObject(const QJsonObject &object, FirebaseAppointmentObject *out,
                                     QString *error);

// A week-view record that no screen builds; kept for its JSON form.
struct weeklyDataObject
{
    std::optional<QString> patientName;
    std::optional<qint64> appointmentId;
    std::optional<QString> date;
    std::optional<QString> timeSlot;
    std::optional<qint64> dataId;
    std::optional<qint64> patientCategory;
};
bool decodeWeeklyDataObject(const QJsonObject &object, weeklyDataObject *out, QString *error);

} // namespace model
