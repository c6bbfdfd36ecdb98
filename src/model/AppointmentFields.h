#pragma once

// The keys of the `appointments` document and the partial updates the screens write, so that
// every key name and value type lives in one place.

#include "FirebaseAppointmentObject.h"

#include "cloud/Value.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace model {

namespace AppointmentKey {
inline const QString appointmentDate = QStringLiteral("appointment_date");
inline const QString appointmentTime = QStringLiteral("appointment_time");
inline const QString appointmentStatus = QStringLiteral("appointment_status");
inline const QString appointmentInformation = QStringLiteral("appointment_information");
inline const QString appointmentSlot = QStringLiteral("appointment_slot");
inline const QString bookingDate = QStringLiteral("booking_date");
inline const QString checkInTime = QStringLiteral("check_in_time");
inline const QString clinicalReport = QStringLiteral("clinical_report");
inline const QString complaint = QStringLiteral("complaint");
inline const QString consentForm = QStringLiteral("consent_form");
inline const QString consultation = QStringLiteral("consultation");
inline const QString isConfirmed = QStringLiteral("is_confirmed");
inline const QString isFlagged = QStringLiteral("is_flagged");
inline const QString notes = QStringLiteral("notes");
inline const QString patientAddress = QStringLiteral("patient_address");
inline const QString patientAge = QStringLiteral("patient_age");
inline const QString patientArea = QStringLiteral("patient_area");
inline const QString patientEmail = QStringLiteral("patient_email");
inline const QString patientFirstName = QStringLiteral("patient_first_name");
inline const QString patientGender = QStringLiteral("patient_gender");
inline const QString patientId = QStringLiteral("patient_id");
inline const QString patientLastName = QStringLiteral("patient_last_name");
inline const QString patientNumber = QStringLiteral("patient_number");
inline const QString patientSymptoms = QStringLiteral("patient_symptoms");
inline const QString patientViewableId = QStringLiteral("patient_viewable_id");
inline const QString patientImage = QStringLiteral("patient_image");
inline const QString room = QStringLiteral("room");
inline const QString severity = QStringLiteral("severity");
inline const QString caseId = QStringLiteral("case_id");
inline const QString caseStatus = QStringLiteral("case_status");
inline const QString caseCategory = QStringLiteral("case_category");
inline const QString caseSheetUrl = QStringLiteral("case_sheet_url");
inline const QString diagnosis = QStringLiteral("diagnosis");
inline const QString dueAmount = QStringLiteral("due_amount");
inline const QString lastVisitDate = QStringLiteral("last_visit_date");
} // namespace AppointmentKey

inline const QString kAppointmentsCollection = QStringLiteral("appointments");

// Appointment status codes.
enum AppointmentStatus : int {
    Booked = 0,
    Confirmed = 1,
    CheckedIn = 2,
    Engaged = 3,
    CheckedOut = 4,
    NoShow = 5,
};

// Partial updates of one appointment document. Statuses and flags that the readers test as
// integers are written as integers, never as doubles or booleans.
namespace AppointmentFields {
cloud::Data status(int status);                // ReInstate, Check Out, No Show
cloud::Data confirm();                         // status 1 and "is_confirmed" integer 1
cloud::Data checkIn(const QDateTime &moment);  // status 2 and "check_in_time"
cloud::Data allocateRoom(const QString &room); // "room" and status 3
cloud::Data notes(const QString &notes);
cloud::Data flag(bool flagged);                                    // a boolean
cloud::Data moveToSlot(const QDate &day, const QString &slotText); // day at local midnight
cloud::Data moveTo(const QDateTime &date, const QString &time);    // next to another appointment
cloud::Data consentForm(const QString &address);
cloud::Data consultation(const model::consultation &payment); // a list of one entry, whole
cloud::Data addClinicalReports(const QStringList &addresses); // array union
cloud::Data appointmentInformation(const QString &text);

// Entry layouts of the document's lists; an absent text is written as null.
cloud::Map symptomEntry(const struct symptoms &entry);
cloud::Map consultationEntry(const model::consultation &payment);
} // namespace AppointmentFields

// A new `appointments` document, as a booking writes it (19 keys).
struct NewAppointment
{
    QDateTime appointmentDate; // written as given: callers pass the day's local midnight
    QString appointmentInformation;
    QString appointmentTime;
    QDateTime bookingDate;
    QStringList clinicalReports;
    QString patientAddress;
    QString patientArea;
    qint64 patientAge = 0;
    QString patientEmail;
    QString patientGender;
    QString patientId;
    QString patientFirstName;
    QString patientLastName;
    QString patientNumber;
    qint64 severity = 1;
    QList<struct symptoms> patientSymptoms;
    QString complaint;
    QString patientViewableId;

    cloud::Data toDocument() const; // "appointment_status" is 0
};

// Local midnight that begins `day` (the first valid moment of it across a time-zone change).
QDateTime localMidnight(const QDate &day);

} // namespace model
