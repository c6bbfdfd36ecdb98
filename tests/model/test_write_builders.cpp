/*
 * Checks the model's partial-update builders and new-document builders against exact key sets and
 * typed values. It also checks the age and viewable-id helpers. Each builder returns a
 * cloud::Data, and each test compares its key list as a whole, so a missing or extra key fails.
 * Each value's type is compared before the value itself, so writing 1 where true is expected
 * fails. The tests share no state: every input is built from literals and the fixed instant
 * kMoment.
 */
#include "model/AppointmentFields.h"
#include "model/PatientFields.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace model;
using cloud::Data;
using cloud::Value;
using Type = cloud::Value::Type;

namespace {

// Fixed reference instant for every time-bearing case, so expected timestamps and ages are
// computed from the same moment as the builders' input.
const QDateTime kMoment(QDate(2024, 3, 6), QTime(10, 15, 30));

// Key name -> (type, value) for every key of a partial update; nothing more, nothing less.
struct BuilderCase
{
    const char *name;
    // What the builder under test returned.
    Data built;
    // The complete expected update; its key list must equal the built key list exactly, in the
    // order keys() gives.
    Data expected;
};

TEST(AppointmentFields, ExactKeysAndTypes)
{
    // The expected integers fix the status codes: Booked 0, confirm 1, check in 2, room allocation
    // 3, CheckedOut 4, NoShow 5. Confirm, checkIn and allocateRoom each write the status alongside
    // their own field. moveToSlot writes midnight of the given date, while moveTo writes the full
    // moment it is given.
    const std::vector<BuilderCase> cases = {
        {"reinstate", AppointmentFields::status(Booked), {{"appointment_status", std::int64_t(0)}}},
        {"check out",
         AppointmentFields::status(CheckedOut),
         {{"appointment_status", std::int64_t(4)}}},
        {"no show", AppointmentFields::status(NoShow), {{"appointment_status", std::int64_t(5)}}},
        {"confirm",
         AppointmentFields::confirm(),
         {{"appointment_status", std::int64_t(1)}, {"is_confirmed", std::int64_t(1)}}},
        {"check in",
         AppointmentFields::checkIn(kMoment),
         {{"appointment_status", std::int64_t(2)},
          {"check_in_time", cloud::Timestamp::fromDateTime(kMoment)}}},
        {"room",
         AppointmentFields::allocateRoom("1"),
         {{"room", "1"}, {"appointment_status", std::int64_t(3)}}},
        {"notes", AppointmentFields::notes("Bring the MRI"), {{"notes", "Bring the MRI"}}},
        {"flag", AppointmentFields::flag(true), {{"is_flagged", true}}},
        {"unflag", AppointmentFields::flag(false), {{"is_flagged", false}}},
        {"move to a slot",
         AppointmentFields::moveToSlot(QDate(2024, 3, 8), "04:00PM - 05:00PM"),
         {{"appointment_date",
           cloud::Timestamp::fromDateTime(QDateTime(QDate(2024, 3, 8), QTime(0, 0)))},
          {"appointment_time", "04:00PM - 05:00PM"}}},
        {"move next to another appointment",
         AppointmentFields::moveTo(kMoment, "10:00AM - 11:00AM"),
         {{"appointment_date", cloud::Timestamp::fromDateTime(kMoment)},
          {"appointment_time", "10:00AM - 11:00AM"}}},
        {"consent form", AppointmentFields::consentForm("u"), {{"consent_form", "u"}}},
        {"pre-visit information",
         AppointmentFields::appointmentInformation("x"),
         {{"appointment_information", "x"}}},
        {"consultation, a list of one entry with an empty paymode",
         AppointmentFields::consultation({"500", "r.pdf", ""}),
         {{"consultation",
           cloud::List{
               cloud::Map{{"consultation_amount", "500"}, {"image", "r.pdf"}, {"paymode", ""}}}}}},
    };
    for (const BuilderCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing whole key lists, rather than only looking up the expected keys, is what
        // catches a builder writing a key the update must not touch.
        EXPECT_EQ(c.built.keys(), c.expected.keys());
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            // Value equality is typed: an int never equals a double or a boolean.
            EXPECT_EQ(c.built.value(it.key()).type(), it.value().type());
            // The type is checked first so a type mismatch is reported on its own, apart from a
            // value mismatch.
            EXPECT_TRUE(c.built.value(it.key()) == it.value());
        }
    }
}

TEST(AppointmentFields, ClinicalReportsAreAnArrayUnion)
{
    // The value must be an array-union marker rather than a plain list; isArrayUnion recognizes it
    // and hands back its elements, here exactly "a" then "b".
    const Data d = AppointmentFields::addClinicalReports({"a", "b"});
    ASSERT_EQ(d.keys(), QStringList{"clinical_report"});
    cloud::List elements;
    ASSERT_TRUE(cloud::FieldValue::isArrayUnion(d.value("clinical_report"), &elements));
    EXPECT_EQ(elements, (cloud::List{"a", "b"}));
}

TEST(AppointmentFields, AbsentEntryTextsAreWrittenAsNull)
{
    // A std::nullopt duration must still produce the key, holding a null value, rather than
    // dropping it; keys() lists the map's keys in sorted order.
    const cloud::Map entry =
        AppointmentFields::symptomEntry({QStringLiteral("Knee pain"), std::nullopt, "Week"});
    EXPECT_EQ(entry.keys(), (QStringList{"duration", "symptoms", "type"}));
    EXPECT_TRUE(entry.value("duration").isNull());
    EXPECT_EQ(entry.value("type").toString(), QStringLiteral("Week"));
}

TEST(NewDocuments, AppointmentHoldsTheNineteenBookingKeys)
{
    // Only some fields are set. The rest keep their defaults and must still be written with their
    // declared types, giving exactly nineteen keys.
    NewAppointment a;
    a.appointmentDate = localMidnight(QDate(2025, 3, 5));
    a.bookingDate = kMoment;
    a.patientAge = 30;
    a.severity = 4;
    a.clinicalReports = {"u1"};
    a.patientSymptoms = {{"Knee pain", "2", "Week"}};
    const Data d = a.toDocument();
    const std::map<QString, Type> expected = {
        {"appointment_date", Type::Timestamp},
        {"appointment_information", Type::String},
        {"appointment_time", Type::String},
        {"appointment_status", Type::Int},
        {"booking_date", Type::Timestamp},
        {"clinical_report", Type::List},
        {"patient_address", Type::String},
        {"patient_area", Type::String},
        {"patient_age", Type::Int},
        {"patient_email", Type::String},
        {"patient_gender", Type::String},
        {"patient_id", Type::String},
        {"patient_first_name", Type::String},
        {"patient_last_name", Type::String},
        {"patient_number", Type::String},
        {"severity", Type::Int},
        {"patient_symptoms", Type::List},
        {"complaint", Type::String},
        {"patient_viewable_id", Type::String},
    };
    // The size is checked first so that the per-key loop, which only looks for expected keys, also
    // rules out extra ones.
    ASSERT_EQ(d.size(), qsizetype(expected.size()));
    for (const auto &[key, type] : expected) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(d.contains(key));
        EXPECT_EQ(d.value(key).type(), type);
    }
    // An unset status is written as 0, the same code the Booked case writes above.
    EXPECT_EQ(d.value("appointment_status").toInt(), 0);
    // localMidnight of 5 March 2025 must come back from the stored timestamp as 00:00 on that
    // date.
    EXPECT_EQ(d.value("appointment_date").toTimestamp().toDateTime(),
              QDateTime(QDate(2025, 3, 5), QTime(0, 0)));
    EXPECT_TRUE(d.value("patient_symptoms").toList().at(0).isMap());
}

TEST(NewDocuments, PatientHoldsTheTwelveKeys)
{
    NewPatient p;
    p.dob = QDateTime(QDate(1990, 1, 2), QTime(0, 0));
    p.signupDatetime = kMoment;
    p.firstName = QStringLiteral(" Ananya ");
    const Data d = p.toDocument();
    const std::map<QString, Type> expected = {
        {"dob", Type::Timestamp},
        {"email", Type::String},
        {"first_name", Type::String},
        {"last_name", Type::String},
        {"gender", Type::String},
        {"image", Type::String},
        {"mobile", Type::String},
        {"signup_datetime", Type::Timestamp},
        {"address", Type::String},
        {"area", Type::String},
        {"reception_desk_user", Type::Bool},
        {"patient_id", Type::String},
    };
    ASSERT_EQ(d.size(), qsizetype(expected.size()));
    for (const auto &[key, type] : expected) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(d.contains(key));
        EXPECT_EQ(d.value(key).type(), type);
    }
    // reception_desk_user is written true although the test never sets it. The unset image is an
    // empty string rather than a missing key.
    EXPECT_EQ(d.value("reception_desk_user").toBool(), true);
    EXPECT_EQ(d.value("image").toString(), QString());
    EXPECT_EQ(d.value("first_name").toString(), QStringLiteral(" Ananya "));
}

TEST(PatientValues, AgeInWholeYears)
{
    struct Case
    {
        const char *name;
        qint64 secondsBeforeNow;
        qint64 age;
    };
    // The boundary pair fixes the year length ageInYears uses: 31556926 seconds before kMoment
    // gives 1, and one second fewer gives 0. Thirty such years plus 200 days still rounds down to
    // 30.
    const std::vector<Case> cases = {
        {"born now", 0, 0},
        {"one year exactly", 31556926, 1},
        {"a second short of a year", 31556925, 0},
        {"thirty years and 200 days", qint64(31556926.0 * 30 + 200 * 86400), 30},
        {"a date in the future", -31556926 * 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ageInYears(kMoment.addSecs(-c.secondsBeforeNow), kMoment), c.age);
    }
}

TEST(PatientValues, ViewableIdShape)
{
    // An accepted id is "KD-" followed by exactly six characters, each a digit, an upper-case A to
    // F, or a hyphen.
    const QRegularExpression shape(QStringLiteral("^KD-[0-9A-F-]{6}$"));
    QRandomGenerator seeded(7);
    for (int i = 0; i < 200; ++i) {
        // Odd iterations draw from the seeded generator and even ones from the global one, so the
        // shape is checked for both sources.
        const QString id = makeViewablePatientId(i % 2 ? seeded : *QRandomGenerator::global());
        ASSERT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
    }
    // Two generators with the same seed must give the same id, so the id depends only on the
    // generator's output.
    QRandomGenerator a(42), b(42);
    EXPECT_EQ(makeViewablePatientId(a), makeViewablePatientId(b));
}

} // namespace
