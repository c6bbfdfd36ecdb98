/*
 * Declares two record types whose every field is a std::optional, together with their
 * shared-pointer alias, their JSON decoders and the resource path the loader reads by default. The
 * decoders fill a record key by key. A caller then gets either a whole record through the
 * out-pointer or a failure with an error text. Fields hold the JSON's own kinds: whole numbers as
 * qint64, flags as bool, and most other values, ages and times included, as text.
 */
#pragma once

// Demonstration appointment records of the JSON resource "appointmentData". Nothing converts
// them to or from the live record; the calendar decodes them and shows none.

#include "FirebaseAppointmentObject.h"
#include "JsonDecoding.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace model {

// Every field is optional, so a key the JSON lacks can stay empty instead of taking a zero or
// empty-text default that would look like real data.
class appointmentObject
{
public:
    // Whole-number fields are qint64, wide enough for any JSON integer the reader accepts as
    // whole.
    std::optional<qint64> sortId;
    std::optional<qint64> dataId;
    std::optional<QString> patientId;
    std::optional<QString> patientName;
    std::optional<QString> age;
    std::optional<QString> gender;
    std::optional<QString> patientPhoneNumber;
    std::optional<QString> patientImage;
    std::optional<QString> patientAddress;
    std::optional<qint64> dueAmount;
    std::optional<QString> lastVisited;
    std::optional<bool> isFlagged;
    std::optional<bool> isCompleted;
    std::optional<bool> isFirstVisit;
    std::optional<qint64> patientCategory;
    std::optional<QDateTime> appointmentDate; // JSON: seconds since 2001-01-01 UTC
    std::optional<QString> appointmentId;
    std::optional<QString> appointmentTime;
    std::optional<qint64> appointmentStatus;
    std::optional<QString> checkedInTime;
    std::optional<QString> appointmentNotes;
    std::optional<QString> complaint;
    std::optional<QString> diagnosis;
    std::optional<QString> durationOfComplaint;
    std::optional<QString> allocateRoom;
    std::optional<QString> severity;
    std::optional<QList<struct symptoms>> patient_symptoms;
    std::optional<QList<struct symptoms>> doctor_symptoms;
    std::optional<QStringList> reportIds;
};

using AppointmentObjectPtr = std::shared_ptr<appointmentObject>;

// On success *out holds the new record; on failure *out is untouched and *error carries the
// reader's reason.
bool decodeAppointmentObject(const QJsonObject &object, AppointmentObjectPtr *out, QString *error);

// The ":/" prefix puts this path in Qt's resource system, compiled into the program, and it serves
// as the loader's default.
inline const QString kAppointmentDataResource = QStringLiteral(":/json/appointmentData.json");

// The same decoding as loadAppointmentObjects, for JSON bytes the caller already holds.
Decoded<AppointmentObjectPtr> decodeAppointmentObjects(const QByteArray &json);
// A missing resource gives an empty list and no error.
Decoded<AppointmentObjectPtr>
loadAppointmentObjects(const QString &path = kAppointmentDataResource);

// A patient row record built from JSON; no screen uses it.
class patientDetail
{
public:
    // Text fields hold values such as age and appointment time as they appear in the JSON,
    // unparsed.
    std::optional<QString> name;
    std::optional<QString> id;
    std::optional<QString> imageURL;
    std::optional<bool> flag;
    std::optional<QString> appointmentTime;
    std::optional<QString> sex;
    std::optional<QString> age;
    std::optional<QString> complaint;
    std::optional<QString> address;
    std::optional<QString> patientID;
    std::optional<QString> status;
    std::optional<QString> contactNumber;
    std::optional<QString> notes;
    std::optional<QString> room;
    std::optional<QString> img_icon1;
    std::optional<QString> img_icon2;
    std::optional<QString> img_user_type;
};

// Writes *out only when every key decodes; otherwise *error carries the reason.
bool decodePatientDetail(const QJsonObject &object, std::shared_ptr<patientDetail> *out,
                         QString *error);

} // namespace model
