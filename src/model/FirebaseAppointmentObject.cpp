/*
 * Turns an appointment record into a FirebaseAppointmentObject in two ways: leniently from a cloud
 * document, where each missing or mistyped value falls back to a default, and strictly from a JSON
 * object, where a mistyped value fails the whole record. The document path first indexes the
 * document's keys in one pass through readFieldIndex. It then reads each field through small
 * converters that give no value on a type mismatch. The JSON path goes through json::ObjectReader,
 * whose first failure sticks, and copies into the output only after every key has been read.
 */
#include "FirebaseAppointmentObject.h"

#include "AppointmentFields.h"
#include "JsonDecoding.h"

#include <QHash>

#include <array>

namespace model {

namespace {

// Only a string value gives a text; any other type, numbers included, gives no value, so the
// caller's fallback applies.
std::optional<QString> textOf(const cloud::Value &v)
{
    if (v.isString())
        return v.toString();
    return std::nullopt;
}

// A number without a fractional part, as the store's checks read it too.
std::optional<qint64> integerOf(const cloud::Value &v)
{
    return cloud::wholeNumber(v);
}

// Accepts a boolean, or the whole numbers 0 and 1 read as false and true; any other number, e.g.
// 2, gives no value.
std::optional<bool> booleanOf(const cloud::Value &v)
{
    if (v.isBool())
        return v.toBool();
    if (const auto i = integerOf(v); i && (*i == 0 || *i == 1))
        return *i == 1;
    return std::nullopt;
}

// All or nothing: a list holding one non-text element, e.g. ["a", 3], gives no list rather than
// ["a"].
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

// A missing or non-text entry reads as an empty text, so each symptom or payment built from a map
// has all three fields present.
QString entryText(const cloud::Map &map, const QString &key)
{
    return textOf(map.value(key)).value_or(QString());
}

// Slots of the found-value table in appointmentFromDocument; FieldCount is its size, so a new
// field needs an enumerator before it and an entry in readFieldIndex.
enum ReadField {
    FAppointmentDate,
    FAppointmentInformation,
    FAppointmentSlot,
    FAppointmentStatus,
    FAppointmentTime,
    FCaseCategory,
    FCaseId,
    FCaseSheetUrl,
    FCaseStatus,
    FClinicalReport,
    FComplaint,
    FConsentForm,
    FConsultation,
    FDiagnosis,
    FDueAmount,
    FIsConfirmed,
    FIsFlagged,
    FLastVisitDate,
    FNotes,
    FPatientAddress,
    FPatientAge,
    FPatientArea,
    FPatientEmail,
    FPatientFirstName,
    FPatientGender,
    FPatientId,
    FPatientImage,
    FPatientLastName,
    FPatientNumber,
    FPatientSymptoms,
    FPatientViewableId,
    FRoom,
    FSeverity,
    FieldCount
};

// A document's fields found in one pass over it, instead of one lookup per field read.
const QHash<QString, int> &readFieldIndex()
{
    namespace K = AppointmentKey;
    // Built once on first use; document keys not listed here are skipped by the reader.
    static const QHash<QString, int> index = {
        {K::appointmentDate, FAppointmentDate},
        {K::appointmentInformation, FAppointmentInformation},
        {K::appointmentSlot, FAppointmentSlot},
        {K::appointmentStatus, FAppointmentStatus},
        {K::appointmentTime, FAppointmentTime},
        {K::caseCategory, FCaseCategory},
        {K::caseId, FCaseId},
        {K::caseSheetUrl, FCaseSheetUrl},
        {K::caseStatus, FCaseStatus},
        {K::clinicalReport, FClinicalReport},
        {K::complaint, FComplaint},
        {K::consentForm, FConsentForm},
        {K::consultation, FConsultation},
        {K::diagnosis, FDiagnosis},
        {K::dueAmount, FDueAmount},
        {K::isConfirmed, FIsConfirmed},
        {K::isFlagged, FIsFlagged},
        {K::lastVisitDate, FLastVisitDate},
        {K::notes, FNotes},
        {K::patientAddress, FPatientAddress},
        {K::patientAge, FPatientAge},
        {K::patientArea, FPatientArea},
        {K::patientEmail, FPatientEmail},
        {K::patientFirstName, FPatientFirstName},
        {K::patientGender, FPatientGender},
        {K::patientId, FPatientId},
        {K::patientImage, FPatientImage},
        {K::patientLastName, FPatientLastName},
        {K::patientNumber, FPatientNumber},
        {K::patientSymptoms, FPatientSymptoms},
        {K::patientViewableId, FPatientViewableId},
        {K::room, FRoom},
        {K::severity, FSeverity},
    };
    return index;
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

// Each call makes a fresh shared object, so the returned pointer is its only holder until the
// caller passes it on.
AppointmentPtr appointmentFromDocument(const cloud::DocumentSnapshot &document,
                                       const QDateTime &readingMoment)
{
    auto record = std::make_shared<FirebaseAppointmentObject>();
    auto &r = *record;
    // One pointer per ReadField, all null at the start; a slot still null after the scan means the
    // document has no such key.
    std::array<const cloud::Value *, FieldCount> found{};
    const QHash<QString, int> &index = readFieldIndex();
    const cloud::Data &data = document.data();
    // Pointers into `data` stay usable for the rest of this call because `data` is bound for the
    // whole function scope.
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        if (const auto at = index.constFind(it.key()); at != index.cend())
            found[size_t(*at)] = &it.value();
    // A missing field reads as this default-constructed value, so every field, present or not,
    // goes through the same converters and fallbacks.
    static const cloud::Value absent;
    const auto get = [&](ReadField field) -> const cloud::Value & {
        return found[size_t(field)] ? *found[size_t(field)] : absent;
    };
    const auto text = [&](ReadField field, const QString &fallback = QString()) {
        return textOf(get(field)).value_or(fallback);
    };
    const auto integer = [&](ReadField field, qint64 fallback) {
        return integerOf(get(field)).value_or(fallback);
    };

    QList<struct symptoms> patientSymptoms;
    // A symptoms list with any non-map element yields no symptoms at all; a list of maps yields
    // one entry per map, e.g. two maps give two entries even when their keys are missing.
    for (const cloud::Map &m : mapListOf(get(FPatientSymptoms)).value_or(QList<cloud::Map>{}))
        patientSymptoms.append({entryText(m, QStringLiteral("symptoms")),
                                entryText(m, QStringLiteral("duration")),
                                entryText(m, QStringLiteral("type"))});

    for (const cloud::Map &m : mapListOf(get(FConsultation)).value_or(QList<cloud::Map>{}))
        r.consultation.append({entryText(m, QStringLiteral("consultation_amount")),
                               entryText(m, QStringLiteral("image")),
                               entryText(m, QStringLiteral("paymode"))});

    // The identifier comes from the document itself, not from one of its fields.
    r.appointmentId = document.documentID();

    r.caseId = text(FCaseId);
    r.caseStatus = text(FCaseStatus);
    r.caseCategory = integer(FCaseCategory, 0);
    const cloud::Value &date = get(FAppointmentDate);
    // A value of any type but timestamp, or no value, reads as `readingMoment`, which is the
    // current time unless the caller passes another.
    r.appointmentDate = date.isTimestamp() ? date.toTimestamp().toDateTime() : readingMoment;
    r.appointmentInformation = text(FAppointmentInformation);
    r.appointmentSlot = text(FAppointmentSlot);
    r.appointmentTime = text(FAppointmentTime);
    r.appointmentStatus = integer(FAppointmentStatus, 0);
    // Severity falls back to 1, while the other whole-number fields fall back to 0.
    r.severity = integer(FSeverity, 1);
    r.patientFirstName = text(FPatientFirstName);
    r.patientLastName = text(FPatientLastName);
    r.patientNumber = text(FPatientNumber);
    r.patientMail = text(FPatientEmail);
    r.patientAge = integer(FPatientAge, 0);
    r.patientImage = text(FPatientImage);
    r.patientGender = text(FPatientGender);
    r.diagnosis = text(FDiagnosis);
    r.patientSymptoms = std::move(patientSymptoms);
    const cloud::Value &due = get(FDueAmount);
    // Any number is taken as is, fractional or not; anything else gives 0.
    r.dueAmount = due.isNumber() ? due.toDouble() : 0.0;
    r.lastVisitDate = text(FLastVisitDate);
    r.patientAddress = text(FPatientAddress);
    // A missing or mistyped list reads as a list of one empty text, not as an empty list.
    r.clinicalReports = textListOf(get(FClinicalReport)).value_or(QStringList{QString()});
    // Missing room and notes take the header's shared defaults rather than an empty text.
    r.room = text(FRoom, kDefaultRoom);
    r.appointmentNotes = text(FNotes, kDefaultNotes);
    // Flags go through booleanOf, so 0 and 1 count too; anything else reads as false.
    r.isFlagged = booleanOf(get(FIsFlagged)).value_or(false);
    r.patientId = text(FPatientId);
    r.consentform = text(FConsentForm);
    r.confirm = booleanOf(get(FIsConfirmed)).value_or(false);
    r.caseSheetURL = text(FCaseSheetUrl);
    r.patientViewableId = text(FPatientViewableId);
    r.patientArea = text(FPatientArea);
    r.complaint = text(FComplaint);
    return record;
}

// Fills *out key by key as it reads, so when a later key fails, fields read before it are already
// set; the error text names the failing key.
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

// Reads into a local record and moves it into *out only on success, so *out keeps its old contents
// when any key fails.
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
    // The key must be present and not null; a missing consultation fails the record here, and
    // after that every later read does nothing.
    if (in.require("consultation"))
        in.objects<model::consultation>("consultation", payments, decodeConsultation);
    in.text("caseSheetURL", r.caseSheetURL);
    in.text("patientViewableId", r.patientViewableId);
    in.text("patientArea", r.patientArea);
    in.text("complaint", r.complaint);
    if (!in.finish(error))
        return false;
    // On success `payments` always holds a list, possibly empty, because both require and objects
    // passed.
    r.consultation = payments.value_or(QList<model::consultation>{});
    *out = std::move(r);
    return true;
}

// Unlike the appointment decoder, this writes fields straight into *out as they are read.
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
