// The patients reader: every field present, with the defaults for missing or mistyped keys, and
// the age rule.

#include "model/PatientFields.h"
#include "model/patientObject.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace model;
using cloud::Data;
using cloud::Timestamp;
using cloud::Value;

namespace {

// A fixed reading moment in local time, passed to every read, so ages and the default date of
// birth do not depend on when the test runs.
const QDateTime kReading(QDate(2024, 3, 6), QTime(10, 15, 30));

// Every case reads a snapshot with document id "doc7" at kReading.
PatientPtr read(const Data &data)
{
    return patientFromDocument(cloud::DocumentSnapshot(QStringLiteral("doc7"), data), kReading);
}

TEST(PatientReader, EmptyDocumentGivesEmptyTextsAgeZeroAndTheReadingMoment)
{
    const PatientPtr p = read({});
    // Walks the nine optional text members by address, so one loop checks that each is present and
    // empty rather than absent.
    for (const std::optional<QString> *text :
         {&p->patientFirstName, &p->patientLastName, &p->patientNumber, &p->patientMail,
          &p->patientImage, &p->patientGender, &p->patientAddress, &p->patientViewableId,
          &p->patientArea}) {
        ASSERT_TRUE(text->has_value());
        EXPECT_EQ(**text, QString());
    }
    // The document id fills patientId; age 0 and a date of birth equal to the reading moment are
    // the fallbacks when no dob is given.
    EXPECT_EQ(p->patientId, QStringLiteral("doc7"));
    EXPECT_EQ(p->patientAge, 0);
    EXPECT_EQ(p->patientDOB, kReading);
}

TEST(PatientReader, KeysAndMistypedValues)
{
    struct Case
    {
        const char *name;
        Data data;
        std::function<void(const patientObject &)> check;
    };
    // 30*365+7+200 = 11,157 days, or 963,964,800 s, which lies between 30 and 31 years of
    // 31,556,926 s, so the expected age is 30.
    const QDateTime dob = kReading.addDays(-(30 * 365 + 7 + 200));
    const Case cases[] = {
        {"every key",
         {{PatientKey::firstName, QStringLiteral("Ann")},
          {PatientKey::lastName, QStringLiteral("Rao")},
          {PatientKey::mobile, QStringLiteral("9845012345")},
          {PatientKey::email, QStringLiteral("ann@example.org")},
          {PatientKey::image, QStringLiteral("https://x.example/a.jpg")},
          {PatientKey::gender, QStringLiteral("Female")},
          {PatientKey::address, QStringLiteral("1 Road")},
          {PatientKey::patientId, QStringLiteral("KD-12AB-F")},
          {PatientKey::area, QStringLiteral("Hebbal")},
          {PatientKey::dob, Timestamp::fromDateTime(dob)}},
         [&](const patientObject &p) {
             EXPECT_EQ(p.patientFirstName, QStringLiteral("Ann"));
             EXPECT_EQ(p.patientLastName, QStringLiteral("Rao"));
             EXPECT_EQ(p.patientNumber, QStringLiteral("9845012345"));
             EXPECT_EQ(p.patientMail, QStringLiteral("ann@example.org"));
             EXPECT_EQ(p.patientImage, QStringLiteral("https://x.example/a.jpg"));
             EXPECT_EQ(p.patientGender, QStringLiteral("Female"));
             EXPECT_EQ(p.patientAddress, QStringLiteral("1 Road"));
             EXPECT_EQ(p.patientViewableId, QStringLiteral("KD-12AB-F"));
             EXPECT_EQ(p.patientArea, QStringLiteral("Hebbal"));
             EXPECT_EQ(p.patientAge, 30);
             EXPECT_EQ(p.patientDOB, dob);
         }},
        {"a number under mobile is no text",
         {{PatientKey::mobile, Value(qint64(9845012345))}},
         [](const patientObject &p) { EXPECT_EQ(p.patientNumber, QString()); }},
        {"dob as text counts as missing",
         {{PatientKey::dob, QStringLiteral("1990-01-01")}},
         [](const patientObject &p) {
             EXPECT_EQ(p.patientAge, 0);
             EXPECT_EQ(p.patientDOB, kReading);
         }},
        {"a future dob gives a positive age",
         {{PatientKey::dob, Timestamp::fromDateTime(kReading.addSecs(3 * 31556926LL))}},
         [](const patientObject &p) { EXPECT_EQ(p.patientAge, 3); }},
        {"exactly one year of seconds is 1",
         {{PatientKey::dob, Timestamp::fromDateTime(kReading.addSecs(-31556926LL))}},
         [](const patientObject &p) { EXPECT_EQ(p.patientAge, 1); }},
        {"one second less is 0",
         {{PatientKey::dob, Timestamp::fromDateTime(kReading.addSecs(-31556925LL))}},
         [](const patientObject &p) { EXPECT_EQ(p.patientAge, 0); }},
        {"patient_id missing: the document id stays",
         {{PatientKey::firstName, QStringLiteral("Ann")}},
         [](const patientObject &p) {
             EXPECT_EQ(p.patientViewableId, QString());
             EXPECT_EQ(p.patientId, QStringLiteral("doc7"));
         }},
        {"keys it does not read, between and around the ones it does",
         {{QStringLiteral("aaa"), QStringLiteral("x")},
          {QStringLiteral("email_verified"), QStringLiteral("x")},
          {PatientKey::email, QStringLiteral("ann@example.org")},
          {QStringLiteral("first_name2"), QStringLiteral("x")},
          {PatientKey::mobile, QStringLiteral("9845012345")},
          {QStringLiteral("patient"), QStringLiteral("x")},
          {PatientKey::patientId, QStringLiteral("KD-1")},
          {PatientKey::receptionDeskUser, Value(true)},
          {QStringLiteral("zzz"), QStringLiteral("x")}},
         [](const patientObject &p) {
             EXPECT_EQ(p.patientMail, QStringLiteral("ann@example.org"));
             EXPECT_EQ(p.patientFirstName, QString());
             EXPECT_EQ(p.patientNumber, QStringLiteral("9845012345"));
             EXPECT_EQ(p.patientViewableId, QStringLiteral("KD-1"));
             EXPECT_EQ(p.patientArea, QString());
         }},
        {"a dob before 1970 off a whole millisecond",
         {{PatientKey::dob, Timestamp(-1500)}},
         [](const patientObject &p) {
             // The expected date of birth is 2 ms before the epoch, converted to local time; the
             // age comes from the same moment through ageInYears.
             EXPECT_EQ(p.patientDOB, QDateTime::fromMSecsSinceEpoch(-2).toLocalTime());
             EXPECT_EQ(p.patientAge, ageInYears(QDateTime::fromMSecsSinceEpoch(-2), kReading));
         }},
        {"markup is kept as text",
         {{PatientKey::firstName, QStringLiteral("<b>Ann</b>")}},
         [](const patientObject &p) {
             // Markup is kept as it is, with no escaping or stripping.
             EXPECT_EQ(p.patientFirstName, QStringLiteral("<b>Ann</b>"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case's check runs on the record read from that case's data.
        c.check(*read(c.data));
    }
}

TEST(PatientReader, GenderIsMaleInAnyLetterCase)
{
    // Only the exact word "male" in any letter case counts; "M", a leading space, an empty string
    // and an absent value all give false.
    const struct
    {
        std::optional<QString> gender;
        bool male;
    } cases[] = {{QStringLiteral("Male"), true}, {QStringLiteral("male"), true},
                 {QStringLiteral("MALE"), true}, {QStringLiteral("Female"), false},
                 {QStringLiteral("M"), false},   {QString(), false},
                 {std::nullopt, false},          {QStringLiteral(" Male"), false}};
    for (const auto &c : cases)
        EXPECT_EQ(isMaleGender(c.gender), c.male)
            << c.gender.value_or(QStringLiteral("<absent>")).toStdString();
}

TEST(PatientReader, KeyedFormDecodesAndRefusesMistypedValues)
{
    patientObject p;
    QString error;
    // The keyed form uses member names such as patientFirstName as keys, skips unknown keys, and
    // leaves keys it does not see absent.
    const QJsonObject good =
        QJsonDocument::fromJson(R"({"patientFirstName":"Ann","patientAge":4,"other":1})").object();
    ASSERT_TRUE(decodePatientObject(good, &p, &error)) << error.toStdString();
    EXPECT_EQ(p.patientFirstName, QStringLiteral("Ann"));
    EXPECT_EQ(p.patientAge, 4);
    EXPECT_FALSE(p.patientLastName.has_value());
    // A number where text is expected fails the decode and leaves error text.
    const QJsonObject bad = QJsonDocument::fromJson(R"({"patientNumber":98450})").object();
    EXPECT_FALSE(decodePatientObject(bad, &p, &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
