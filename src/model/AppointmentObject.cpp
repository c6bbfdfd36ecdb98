/*
 * Turns JSON objects into appointmentObject and patientDetail records held by shared pointer. Each
 * decoder builds a fresh record and reads each JSON key into the matching optional field through a
 * json::ObjectReader. It then asks the reader's finish() whether the whole object decoded. The two
 * array functions run decodeAppointmentObject over every element of a JSON array. One of them
 * starts from bytes already in memory and the other from a path. Both name the data
 * "appointmentData.json".
 */
#include "AppointmentObject.h"

namespace model {

bool decodeAppointmentObject(const QJsonObject &object, AppointmentObjectPtr *out, QString *error)
{
    // The record stays private until finish() accepts the object, so a failed decode leaves *out
    // as it was and no half-filled record escapes.
    auto a = std::make_shared<appointmentObject>();
    json::ObjectReader in(object);
    // JSON keys match the field names one for one here, apart from the two symptom lists, which
    // use underscores as the fields do.
    in.integer("sortId", a->sortId);
    in.integer("dataId", a->dataId);
    in.text("patientId", a->patientId);
    in.text("patientName", a->patientName);
    in.text("age", a->age);
    in.text("gender", a->gender);
    in.text("patientPhoneNumber", a->patientPhoneNumber);
    in.text("patientImage", a->patientImage);
    in.text("patientAddress", a->patientAddress);
    in.integer("dueAmount", a->dueAmount);
    in.text("lastVisited", a->lastVisited);
    in.boolean("isFlagged", a->isFlagged);
    in.boolean("isCompleted", a->isCompleted);
    in.boolean("isFirstVisit", a->isFirstVisit);
    in.integer("patientCategory", a->patientCategory);
    // The date goes through the reader's date conversion rather than text, so the field holds a
    // QDateTime and not the raw JSON number.
    in.date("appointmentDate", a->appointmentDate);
    in.text("appointmentId", a->appointmentId);
    in.text("appointmentTime", a->appointmentTime);
    in.integer("appointmentStatus", a->appointmentStatus);
    in.text("checkedInTime", a->checkedInTime);
    in.text("appointmentNotes", a->appointmentNotes);
    in.text("complaint", a->complaint);
    in.text("diagnosis", a->diagnosis);
    in.text("durationOfComplaint", a->durationOfComplaint);
    in.text("allocateRoom", a->allocateRoom);
    in.text("severity", a->severity);
    // Both symptom lists use the same element decoder, decodeSymptoms, called once for each
    // element of the array.
    in.objects<struct symptoms>("patient_symptoms", a->patient_symptoms, decodeSymptoms);
    in.objects<struct symptoms>("doctor_symptoms", a->doctor_symptoms, decodeSymptoms);
    in.textList("reportIds", a->reportIds);
    // Every key is read before this one check, so one finish() call decides success for all of
    // them.
    if (!in.finish(error))
        return false;
    *out = std::move(a);
    return true;
}

Decoded<AppointmentObjectPtr> decodeAppointmentObjects(const QByteArray &json)
{
    // Same element decoder as the loader below; the two differ only in taking bytes or a path.
    return json::decodeArray<AppointmentObjectPtr>(json, QStringLiteral("appointmentData.json"),
                                                   decodeAppointmentObject);
}

Decoded<AppointmentObjectPtr> loadAppointmentObjects(const QString &path)
{
    return json::loadArray<AppointmentObjectPtr>(path, QStringLiteral("appointmentData.json"),
                                                 decodeAppointmentObject);
}

// Follows the same pattern as decodeAppointmentObject: each key goes into its optional field, and
// *out is written only when finish() succeeds.
bool decodePatientDetail(const QJsonObject &object, std::shared_ptr<patientDetail> *out,
                         QString *error)
{
    auto p = std::make_shared<patientDetail>();
    json::ObjectReader in(object);
    in.text("name", p->name);
    in.text("id", p->id);
    in.text("imageURL", p->imageURL);
    in.boolean("flag", p->flag);
    in.text("appointmentTime", p->appointmentTime);
    in.text("sex", p->sex);
    in.text("age", p->age);
    in.text("complaint", p->complaint);
    in.text("address", p->address);
    in.text("patientID", p->patientID);
    in.text("status", p->status);
    in.text("contactNumber", p->contactNumber);
    in.text("notes", p->notes);
    in.text("room", p->room);
    in.text("img_icon1", p->img_icon1);
    in.text("img_icon2", p->img_icon2);
    in.text("img_user_type", p->img_user_type);
    if (!in.finish(error))
        return false;
    *out = std::move(p);
    return true;
}

} // namespace model
