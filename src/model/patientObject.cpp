/*
 * Turns a stored `patients` document into the shared patient record the search lists and the form
 * use. `PatientReader` fixes the reading moment once and walks each document's fields against a
 * sorted table of text keys, then fills in the document id, date of birth and age.
 * `decodePatientObject` reads the JSON form, whose keys are the field names. `isMaleGender` reads
 * the gender the form stored.
 */
#include "patientObject.h"

#include "JsonDecoding.h"
#include "PatientFields.h"

#include <cmath>
#include <cstdlib>
#include <iterator>

namespace model {

namespace {

// The keys read, in the document's own (sorted) key order, and the field each fills.
struct TextKey
{
    // Refers to the `PatientKey` string itself, which outlives the table.
    const QString &key;
    // The member this key's text is stored in.
    std::optional<QString> patientObject::*field;
};

// Must stay in ascending key order: the walk in `read` only moves forward, so an entry out of
// order would be passed over and its field left "". "dob" is read apart from this table;
// "signup_datetime" and "reception_desk_user" are not read.
const TextKey kTextKeys[] = {
    {PatientKey::address, &patientObject::patientAddress},
    {PatientKey::area, &patientObject::patientArea},
    {PatientKey::email, &patientObject::patientMail},
    {PatientKey::firstName, &patientObject::patientFirstName},
    {PatientKey::gender, &patientObject::patientGender},
    {PatientKey::image, &patientObject::patientImage},
    {PatientKey::lastName, &patientObject::patientLastName},
    {PatientKey::mobile, &patientObject::patientNumber},
    {PatientKey::patientId, &patientObject::patientViewableId},
};

// Whole years between two instants, as ageInYears() counts them.
qint64 ageBetween(qint64 dobMsecs, qint64 nowMsecs)
{
    // Birth minus now, negative for a past birth; llabs returns the magnitude, as in ageInYears().
    const double seconds = double(dobMsecs - nowMsecs) / 1000.0;
    return std::llabs(qint64(std::trunc(seconds / 31556926.0)));
}

} // namespace

// Converts the moment to milliseconds and checks it once, for every document read with this
// reader.
PatientReader::PatientReader(const QDateTime &readingMoment)
    : m_moment(readingMoment), m_momentMsecs(readingMoment.toMSecsSinceEpoch()),
      m_momentValid(readingMoment.isValid())
{
}

// Allocates a record per call and fills it with the overload below.
PatientPtr PatientReader::read(const cloud::DocumentSnapshot &document) const
{
    auto p = std::make_shared<patientObject>();
    read(document, *p);
    return p;
}

void PatientReader::read(const cloud::DocumentSnapshot &document, patientObject &out) const
{
    // Every text field starts as "", so a key that is absent or not a string reads as empty rather
    // than absent.
    for (const TextKey &t : kTextKeys)
        out.*(t.field) = QString();
    std::optional<cloud::Timestamp> dob;
    // One walk over the sorted fields against the sorted keys instead of a lookup per key.
    const cloud::Data &data = document.data();
    const TextKey *next = std::begin(kTextKeys);
    const TextKey *const end = std::end(kTextKeys);
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        const QString &key = it.key();
        // "dob" is checked before the table advances; a value that is not a timestamp leaves `dob`
        // empty.
        if (key == PatientKey::dob) {
            if (it.value().isTimestamp())
                dob = it.value().toTimestamp();
            continue;
        }
        while (next != end && next->key < key)
            ++next;
        // Past the table's last key ("patient_id") no field can match, and "dob" sorts before it,
        // so it has already been seen.
        if (next == end)
            break;
        // A matching key whose value is not a string keeps its "".
        if (next->key == key && it.value().isString())
            out.*(next->field) = it.value().toString();
    }
    // The document's identifier, not its "patient_id" field, which went to `patientViewableId`.
    out.patientId = document.documentID();
    if (dob) {
        const QDateTime when = dob->toDateTime();
        // The instant straight from the stored value: asking the local date for it again would
        // convert it back through the time zone rules.
        std::int64_t msecs = dob->micros() / 1000;
        // Rounds down for instants before the epoch: micros -1500 divides to -1, the remainder
        // -500 is negative, so msecs becomes -2.
        if (dob->micros() % 1000 < 0)
            --msecs;
        // An unreadable date or an invalid reading moment gives age 0.
        out.patientAge = when.isValid() && m_momentValid ? ageBetween(msecs, m_momentMsecs) : 0;
        out.patientDOB = when;
    } else {
        out.patientAge = 0;
        // With no usable "dob" the record shows the reading moment as its birth date.
        out.patientDOB = m_moment;
    }
}

// A reader built for a single document.
PatientPtr patientFromDocument(const cloud::DocumentSnapshot &document,
                               const QDateTime &readingMoment)
{
    return PatientReader(readingMoment).read(document);
}

// Reads into a local record and copies it out only on success; `error` may be null.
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
    // Absent gives false; "Male" and "MALE" give true, "female" false, since the whole text is
    // compared.
    return gender && gender->compare(QLatin1String("male"), Qt::CaseInsensitive) == 0;
}

} // namespace model
