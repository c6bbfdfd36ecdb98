#pragma once

// The patient record, read from a `patients` document by the patient search and handed to the
// registration form for an existing patient.

#include "cloud/Firestore.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

namespace model {

// Shared by reference (PatientPtr) between the search's lists and the form that books it.
class patientObject
{
public:
    std::optional<QString> patientFirstName;
    std::optional<QString> patientLastName;
    std::optional<QString> patientNumber;
    std::optional<QString> patientMail;
    std::optional<qint64> patientAge;
    std::optional<QString> patientImage;
    std::optional<QString> patientGender;
    std::optional<QString> patientAddress;
    std::optional<QString> patientId; // the `patients` document identifier
    std::optional<QString> patientViewableId;
    std::optional<QString> patientArea;
    std::optional<QDateTime> patientDOB;
};

using PatientPtr = std::shared_ptr<patientObject>;

// Builds a new record with every field present. Never fails: a missing or mistyped text is "",
// a missing or mistyped "dob" is `readingMoment` (age 0).
PatientPtr patientFromDocument(const cloud::DocumentSnapshot &document,
                               const QDateTime &readingMoment = QDateTime::currentDateTime());

// The same reader for many documents read at one moment (a whole snapshot): the moment's own
// conversion is done once, not per document.
class PatientReader
{
public:
    explicit PatientReader(const QDateTime &readingMoment);
    PatientPtr read(const cloud::DocumentSnapshot &document) const;
    // Fills a default-constructed record.
    void read(const cloud::DocumentSnapshot &document, patientObject &out) const;

private:
    QDateTime m_moment;
    qint64 m_momentMsecs = 0;
    bool m_momentValid = false;
};

// The keyed form whose keys are the field names; "patientDOB" in seconds since 2001-01-01 UTC.
bool decodePatientObject(const QJsonObject &object, patientObject *out, QString *error);

// True when the stored gender is male in any letter case; the form writes "Male" or "Female".
bool isMaleGender(const std::optional<QString> &gender);

} // namespace model
