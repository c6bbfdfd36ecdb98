#include "AppointmentFields.h"

namespace model {

namespace {

cloud::Value optionalText(const std::optional<QString> &text)
{
    return text ? cloud::Value(*text) : cloud::Value();
}

cloud::Value timestamp(const QDateTime &moment)
{
    return cloud::Timestamp::fromDateTime(moment);
}

} // namespace

QDateTime localMidnight(const QDate &day)
{
    return day.startOfDay();
}

namespace AppointmentFields {

// The status is widened to a 64-bit integer so it is stored as an integer; status(4) writes
// appointment_status 4 and nothing else.
cloud::Data status(int status)
{
    return {{AppointmentKey::appointmentStatus, cloud::Value(std::int64_t(status))}};
}

cloud::Data confirm()
{
    return {{AppointmentKey::appointmentStatus, cloud::Value(std::int64_t(Confirmed))},
            {AppointmentKey::isConfirmed, cloud::Value(std::int64_t(1))}};
}

cloud::Data checkIn(const QDateTime &moment)
{
    return {{AppointmentKey::appointmentStatus, cloud::Value(std::int64_t(CheckedIn))},
            {AppointmentKey::checkInTime, timestamp(moment)}};
}

// Allocating a room also moves the status to Engaged, 3, in the same update.
cloud::Data allocateRoom(const QString &room)
{
    return {{AppointmentKey::room, room},
            {AppointmentKey::appointmentStatus, cloud::Value(std::int64_t(Engaged))}};
}

cloud::Data notes(const QString &notes)
{
    return {{AppointmentKey::notes, notes}};
}

cloud::Data flag(bool flagged)
{
    return {{AppointmentKey::isFlagged, cloud::Value(flagged)}};
}

// Passes the day's local midnight to moveTo, so the stored date carries no time of day.
cloud::Data moveToSlot(const QDate &day, const QString &slotText)
{
    return moveTo(localMidnight(day), slotText);
}

cloud::Data moveTo(const QDateTime &date, const QString &time)
{
    return {{AppointmentKey::appointmentDate, timestamp(date)},
            {AppointmentKey::appointmentTime, time}};
}

cloud::Data consentForm(const QString &address)
{
    return {{AppointmentKey::consentForm, address}};
}

cloud::Map symptomEntry(const struct symptoms &entry)
{
    // Each absent field is written under its key rather than left out, so every entry has all
    // three keys.
    return {{QStringLiteral("symptoms"), optionalText(entry.symptoms)},
            {QStringLiteral("type"), optionalText(entry.type)},
            {QStringLiteral("duration"), optionalText(entry.duration)}};
}

cloud::Map consultationEntry(const model::consultation &payment)
{
    return {{QStringLiteral("consultation_amount"), optionalText(payment.consultation_amount)},
            {QStringLiteral("image"), optionalText(payment.image)},
            {QStringLiteral("paymode"), optionalText(payment.paymode)}};
}

cloud::Data consultation(const model::consultation &payment)
{
    return {{AppointmentKey::consultation, cloud::List{cloud::Value(consultationEntry(payment))}}};
}

cloud::Data addClinicalReports(const QStringList &addresses)
{
    cloud::List elements;
    for (const QString &a : addresses)
        elements.append(a);
    // Sent as an array union, so the given addresses are added to the stored list instead of
    // replacing it.
    return {{AppointmentKey::clinicalReport, cloud::FieldValue::arrayUnion(elements)}};
}

cloud::Data appointmentInformation(const QString &text)
{
    return {{AppointmentKey::appointmentInformation, text}};
}

} // namespace AppointmentFields

// Reports are copied as plain strings, and each symptom becomes a map through symptomEntry. Empty
// inputs therefore write empty lists rather than omitting those keys.
cloud::Data NewAppointment::toDocument() const
{
    namespace K = AppointmentKey;
    cloud::List reports;
    for (const QString &a : clinicalReports)
        reports.append(a);
    cloud::List entries;
    for (const auto &s : patientSymptoms)
        entries.append(AppointmentFields::symptomEntry(s));
    return {
        {K::appointmentDate, timestamp(appointmentDate)},
        {K::appointmentInformation, appointmentInformation},
        {K::appointmentTime, appointmentTime},
        {K::appointmentStatus, cloud::Value(std::int64_t(Booked))},
        {K::bookingDate, timestamp(bookingDate)},
        {K::clinicalReport, reports},
        {K::patientAddress, patientAddress},
        {K::patientArea, patientArea},
        {K::patientAge, cloud::Value(std::int64_t(patientAge))},
        {K::patientEmail, patientEmail},
        {K::patientGender, patientGender},
        {K::patientId, patientId},
        {K::patientFirstName, patientFirstName},
        {K::patientLastName, patientLastName},
        {K::patientNumber, patientNumber},
        {K::severity, cloud::Value(std::int64_t(severity))},
        {K::patientSymptoms, entries},
        {K::complaint, complaint},
        {K::patientViewableId, patientViewableId},
    };
}

} // namespace model
