#pragma once

// The `patients` document as the registration writes it, and the values derived for it.

#include "cloud/Value.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QString>

namespace model {

namespace PatientKey {
inline const QString dob = QStringLiteral("dob");
inline const QString email = QStringLiteral("email");
inline const QString firstName = QStringLiteral("first_name");
inline const QString lastName = QStringLiteral("last_name");
inline const QString gender = QStringLiteral("gender");
inline const QString image = QStringLiteral("image");
inline const QString mobile = QStringLiteral("mobile");
inline const QString signupDatetime = QStringLiteral("signup_datetime");
inline const QString address = QStringLiteral("address");
inline const QString area = QStringLiteral("area");
inline const QString receptionDeskUser = QStringLiteral("reception_desk_user");
inline const QString patientId = QStringLiteral("patient_id"); // the displayed id
} // namespace PatientKey

inline const QString kPatientsCollection = QStringLiteral("patients");

// A new `patients` document (12 keys; "image" is empty, "reception_desk_user" true).
struct NewPatient
{
    QDateTime dob;
    QString email;
    QString firstName;
    QString lastName;
    QString gender; // "Male" or "Female"
    QString mobile;
    QDateTime signupDatetime;
    QString address;
    QString area;
    QString viewableId;

    cloud::Data toDocument() const;
};

// Whole years between `dob` and `now` (a year of 365.2422 days), never negative.
qint64 ageInYears(const QDateTime &dob, const QDateTime &now);

// "KD-" and six characters drawn from the text of a new UUID (0-9, A-F and "-").
QString makeViewablePatientId(QRandomGenerator &random = *QRandomGenerator::global());

} // namespace model
