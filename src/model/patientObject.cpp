#include "patientObject.h"

#include "JsonDecoding.h"
#include "PatientFields.h"

namespace model {

namespace {

QString textOf(const cloud::DocumentSnapshot &document, const QString &key)
{
    const cloud::Value v = document.get(key);
    return v.isString() ? v.toString() : QString();
}

} // namespace

PatientPtr patientFromDocument(const cloud::DocumentSnapshot &document,
                               const QDateTime &readingMoment)
{
    namespace K = PatientKey;
    const cloud::Value dobValue = document.get(K::dob);
    const QDateTime dob =
        dobValue.isTimestamp() ? dobValue.toTimestamp().toDateTime() : readingMoment;
    auto p = std::make_shared<patientObject>();
    p->patientAge = ageInYears(dob, readingMoment);
    p->patientFirstName = textOf(document, K::firstName);
    p->patientLastName = textOf(document, K::lastName);
    p->patientNumber = textOf(document, K::mobile);
    p->patientMail = textOf(document, K::email);
    p->patientImage = textOf(document, K::image);
    p->patientGender = textOf(document, K::gender);
    p->patientAddress = textOf(document, K::address);
    p->patientId = document.documentID();
    p->patientViewableId = textOf(document, K::patientId);
    p->patientArea = textOf(document, K::area);
    p->patientDOB = dob;
    return p;
}

bool decodePatientObject(const QJsonObject &object, patientObject *out, QString *error)
{
    json::ObjectReader r(object);
    patientObject p;
    r.text("patientFirstName", p.patientFirstName);
    r.text("patientLastName", p.patientLastName);
    r.text("patientNumber", p.patientNumber);
    r.text("patientMail", p.patientMail);
    r.integer("patientAge", p.patientAge);
    r.text("patientImage", p.patientImage);
    r.text("patientGender", p.patientGender);
    r.text("patientAddress", p.patientAddress);
    r.text("patientId", p.patientId);
    r.text("patientViewableId", p.patientViewableId);
    r.text("patientArea", p.patientArea);
    r.date("patientDOB", p.patientDOB);
    if (!r.ok()) {
        if (error)
            *error = r.error();
        return false;
    }
    *out = std::move(p);
    return true;
}

bool isMaleGender(const std::optional<QString> &gender)
{
    return gender && gender->compare(QLatin1String("male"), Qt::CaseInsensitive) == 0;
}

} // namespace model
