#include "FirebaseAppointmentObject.h"

#include "AppointmentFields.h"
#include "JsonDecoding.h"

#include <cmath>

namespace model {

namespace {

std::optional<QString> textOf(const cloud::Value &v)
{
    if (v.isString())
        return v.toString();
    return std::nullopt;
}

// A number without a fractional part: an int, or a double such as 2.0 that holds one.
std::optional<qint64> integerOf(const cloud::Value &v)
{
    if (v.isInt())
        return v.toInt();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // 2^63 itself does not fit; -2^63 does.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
            d < 9223372036854775808.0)
            return qint64(d);
    }
    return std::nullopt;
}

std::optional<bool> booleanOf(const cloud::Value &v)
{
    if (v.isBool())
        return v.toBool();
    if (const auto i = integerOf(v); i && (*i == 0 || *i == 1))
        return *i == 1;
    return std::nullopt;
}

std::optional<QStringList> textListOf(const cloud::Value &v)
{
    if (!v.isList())
        return std::nullopt;
    QStringList texts;
    for (const cloud::Value &e : v.toList()) {
        if (!e.isString())
            return std::nullopt;
        texts.append(e.toString());
    }
    return texts;
}

// Every element must be a map; anything else gives no list at all.
std::optional<QList<cloud::Map>> mapListOf(const cloud::Value &v)
{
    if (!v.isList())
        return std::nullopt;
    QList<cloud::Map> maps;
    for (const cloud::Value &e : v.toList()) {
        if (!e.isMap())
            return std::nullopt;
        maps.append(e.toMap());
    }
    return maps;
}

QString entryText(const cloud::Map &map, const QString &key)
{
    return textOf(map.value(key)).value_or(QString());
}

} // namespace

bool operator==(const struct symptoms &a, const struct symptoms &b)
{
    return a.symptoms == b.symptoms && a.duration == b.duration && a.type == b.type;
}

bool operator==(const consultation &a, const consultation &b)
{
    return a.consultation_amount == b.consultation_amount && a.image == b.image &&
           a.paymode == b.paymode;
}

AppointmentPtr appointmentFromDocument(const cloud::DocumentSnapshot &document,
                                       const QDateTime &readingMoment)
{
    namespace K = AppointmentKey;
    auto record = std::make_shared<FirebaseAppointmentObject>();
    auto &r = *record;
    const auto text = [&](const QString &key, const QString &fallback = QString()) {
        return textOf(document.get(key)).value_or(fallback);
    };
    const auto integer = [&](const QString &key, qint64 fallback) {
        return integerOf(document.get(key)).value_or(fallback);
    };

    QList<struct symptoms> patientSymptoms;
    for (const cloud::Map &m :
         mapListOf(document.get(K::patientSymptoms)).value_or(QList<cloud::Map>{}))
        patientSymptoms.append({entryText(m, QStringLiteral("symptoms")),
                                entryText(m, QStringLiteral("duration")),
                                entryText(m, QStringLiteral("type"))});

    for (const cloud::Map &m :
         mapListOf(document.get(K::consultation)).value_or(QList<cloud::Map>{}))
        r.consultation.append({entryText(m, QStringLiteral("consultation_amount")),
                               entryText(m, QStringLiteral("image")),
                               entryText(m, QStringLiteral("paymode"))});

    r.appointmentId = document.documentID();

    r.caseId = text(K::caseId);
    r.caseStatus = text(K::caseStatus);
    r.caseCategory = integer(K::caseCategory, 0);
    const cloud::Value date = document.get(K::appointmentDate);
    r.appointmentDate = date.isTimestamp() ? date.toTimestamp().toDateTime() : readingMoment;
    r.appointmentInformation = text(K::appointmentInformation);
    r.appointmentSlot = text(K::appointmentSlot);
    r.appointmentTime = text(K::appointmentTime);
    r.appointmentStatus = integer(K::appointmentStatus, 0);
    r.severity = integer(K::severity, 1);
    r.patientFirstName = text(K::patientFirstName);
    r.patientLastName = text(K::patientLastName);
    r.patientNumber = text(K::patientNumber);
    r.patientMail = text(K::patientEmail);
    r.patientAge = integer(K::patientAge, 0);
    r.patientImage = text(K::patientImage);
    r.patientGender = text(K::patientGender);
    r.diagnosis = text(K::diagnosis);
    r.patientSymptoms = std::move(patientSymptoms);
    const cloud::Value due = document.get(K::dueAmount);
    r.dueAmount = due.isNumber() ? due.toDouble() : 0.0;
    r.lastVisitDate = text(K::lastVisitDate);
    r.patientAddress = text(K::patientAddress);
    r.clinicalReports =
        textListOf(document.get(K::clinicalReport)).value_or(QStringList{QString()});
    r.room = text(K::room, kDefaultRoom);
    r.appointmentNotes = text(K::notes, kDefaultNotes);
    r.isFlagged = booleanOf(document.get(K::isFlagged)).value_or(false);
    r.patientId = text(K::patientId);
    r.consentform = text(K::consentForm);
    r.confirm = booleanOf(document.get(K::isConfirmed)).value_or(false);
    r.caseSheetURL = text(K::caseSheetUrl);
    r.patientViewableId = text(K::patientViewableId);
    r.patientArea = text(K::patientArea);
    r.complaint = text(K::complaint);
    return record;
}

bool decodeSymptoms(const QJsonObject &object, struct symptoms *out, QString *error)
{
    json::ObjectReader in(object);
    in.text("symptoms", out->symptoms);
    in.text("duration", out->duration);
    in.text("type", out->type);
    return in.finish(error);
}

bool decodeConsultation(const QJsonObject &object, consultation *out, QString *error)
{
    json::ObjectReader in(object);
    in.text("consultation_amount", out->consultation_amount);
    in.text("image", out->image);
    in.text("paymode", out->paymode);
    return in.finish(error);
}

bool decodeFirebaseAppointmentObject(const QJsonObject &object, FirebaseAppointmentObject *out,
                                     QString *error)
{
    FirebaseAppointmentObject r;
    json::ObjectReader in(object);
    in.text("caseId", r.caseId);
    in.text("caseStatus", r.caseStatus);
    in.integer("caseCategory", r.caseCategory);
    in.date("appointmentDate", r.appointmentDate);
    in.text("appointmentInformation", r.appointmentInformation);
    in.text("appointmentSlot", r.appointmentSlot);
    in.text("appointmentTime", r.appointmentTime);
    in.integer("appointmentStatus", r.appointmentStatus);
    in.integer("severity", r.severity);
    in.text("patientFirstName", r.patientFirstName);
    in.text("patientLastName", r.patientLastName);
    in.text("patientNumber", r.patientNumber);
    in.text("patientMail", r.patientMail);
    in.integer("patientAge", r.patientAge);
    in.text("patientImage", r.patientImage);
    in.text("patientGender", r.patientGender);
    in.text("diagnosis", r.diagnosis);
    in.objects<struct symptoms>("patientSymptoms", r.patientSymptoms, decodeSymptoms);
    in.number("dueAmount", r.dueAmount);
    in.text("lastVisitDate", r.lastVisitDate);
    in.text("patientAddress", r.patientAddress);
    in.textList("clinicalReports", r.clinicalReports);
    in.text("appointmentId", r.appointmentId);
    in.text("room", r.room);
    in.text("appointmentNotes", r.appointmentNotes);
    in.boolean("isFlagged", r.isFlagged);
    in.text("patientId", r.patientId);
    in.text("consentform", r.consentform);
    in.boolean("confirm", r.confirm);
    std::optional<QList<model::consultation>> payments;
    if (in.require("consultation"))
        in.objects<model::consultation>("consultation", payments, decodeConsultation);
    in.text("caseSheetURL", r.caseSheetURL);
    in.text("patientViewableId", r.patientViewableId);
    in.text("patientArea", r.patientArea);
    in.text("complaint", r.complaint);
    if (!in.finish(error))
        return false;
    r.consultation = payments.value_or(QList<model::consultation>{});
    *out = std::move(r);
    return true;
}

bool decodeWeeklyDataObject(const QJsonObject &object, weeklyDataObject *out, QString *error)
{
    json::ObjectReader in(object);
    in.text("patientName", out->patientName);
    in.integer("appointmentId", out->appointmentId);
    in.text("date", out->date);
    in.text("timeSlot", out->timeSlot);
    in.integer("dataId", out->dataId);
    in.integer("patientCategory", out->patientCategory);
    return in.finish(error);
}

} // namespace model
