/*
 * Checks how appointmentFromDocument turns a stored document into a shared appointment record. It
 * covers which stored types each key accepts, which default a key takes when it is missing or
 * holds the wrong type, and that documents written by NewAppointment and the AppointmentFields
 * writers read back as written. Every test builds a cloud::Data map, wraps it in a
 * DocumentSnapshot through read and inspects the record that comes back. The table-driven test
 * runs each row's check under its row name. The last test shows that copies of an AppointmentPtr
 * share one record while each read builds a new one.
 */
#include "model/AppointmentFields.h"
#include "model/FirebaseAppointmentObject.h"

#include <gtest/gtest.h>

#include <functional>

using namespace model;
using cloud::Data;
using cloud::List;
using cloud::Map;
using cloud::Value;

namespace {

// Fixed reading moment, so no result depends on the clock; it is the expected appointmentDate
// whenever the stored date is missing or is not a timestamp.
const QDateTime kReading(QDate(2024, 3, 6), QTime(10, 15, 30));

// The default id appt1 is what EmptyDocumentTakesEveryDefault expects back as appointmentId.
AppointmentPtr read(const Data &data, const QString &id = QStringLiteral("appt1"))
{
    return appointmentFromDocument(cloud::DocumentSnapshot(id, data), kReading);
}

// One table row: name goes to SCOPED_TRACE so a failing check names its row, and check receives
// the record read from data.
struct ReaderCase
{
    const char *name;
    Data data;
    std::function<void(const FirebaseAppointmentObject &)> check;
};

TEST(AppointmentReader, EmptyDocumentTakesEveryDefault)
{
    // Keeping r alive keeps alive the record that the reference a points into for the rest of the
    // test.
    const AppointmentPtr r = read({});
    const auto &a = *r;
    // Every text field must be present but empty, not unset, so the reader fills an empty QString
    // rather than leaving the optional without a value; ASSERT_TRUE ends the test at the first
    // unset field.
    for (const auto *text : {&a.caseId,          &a.caseStatus,      &a.appointmentInformation,
                             &a.appointmentSlot, &a.appointmentTime, &a.patientFirstName,
                             &a.patientLastName, &a.patientNumber,   &a.patientMail,
                             &a.patientImage,    &a.patientGender,   &a.diagnosis,
                             &a.lastVisitDate,   &a.patientAddress,  &a.patientId,
                             &a.consentform,     &a.caseSheetURL,    &a.patientViewableId,
                             &a.patientArea,     &a.complaint}) {
        ASSERT_TRUE(text->has_value());
        EXPECT_EQ(**text, QString());
    }
    EXPECT_EQ(a.caseCategory, 0);
    EXPECT_EQ(a.appointmentStatus, 0);
    EXPECT_EQ(a.patientAge, 0);
    // Severity is the one number whose default is 1 rather than 0.
    EXPECT_EQ(a.severity, 1);
    EXPECT_EQ(a.dueAmount, 0.0);
    // A missing date reads as the moment of reading passed to the reader.
    EXPECT_EQ(a.appointmentDate, kReading);
    EXPECT_EQ(a.room, QStringLiteral("-"));
    EXPECT_EQ(a.appointmentNotes, QStringLiteral("Enter Special Notes for the doctor"));
    // A missing clinical_report gives a list holding one empty string, while a stored empty list
    // reads as empty (see the table test).
    EXPECT_EQ(a.clinicalReports, QStringList{QString()});
    EXPECT_EQ(a.patientSymptoms, QList<symptoms>{});
    EXPECT_TRUE(a.consultation.isEmpty());
    EXPECT_EQ(a.isFlagged, false);
    EXPECT_EQ(a.confirm, false);
    EXPECT_EQ(a.appointmentId, QStringLiteral("appt1"));
}

TEST(AppointmentReader, TypeTestsAndDefaults)
{
    const QDateTime stored(QDate(2024, 3, 4), QTime(0, 0));
    // Booleans accept a bool or the numbers 0 and 1, int or whole double; 2 and the text "1" read
    // as false. A whole double counts as an integer, so status 2.0 gives 2, while 2.5 and 1e30,
    // which does not fit in 64 bits, fall back to 0. Text never counts as a number: status "2"
    // gives 0 and severity "7" gives the default 1. Status 9 has no known meaning but is kept as
    // read.
    const std::vector<ReaderCase> cases = {
        {"is_confirmed int 1", {{"is_confirmed", 1}}, [](auto &a) { EXPECT_EQ(a.confirm, true); }},
        {"is_confirmed bool true",
         {{"is_confirmed", true}},
         [](auto &a) { EXPECT_EQ(a.confirm, true); }},
        {"is_confirmed int 0", {{"is_confirmed", 0}}, [](auto &a) { EXPECT_EQ(a.confirm, false); }},
        {"is_confirmed double 1.0",
         {{"is_confirmed", 1.0}},
         [](auto &a) { EXPECT_EQ(a.confirm, true); }},
        {"is_confirmed int 2 is no boolean",
         {{"is_confirmed", 2}},
         [](auto &a) { EXPECT_EQ(a.confirm, false); }},
        {"is_confirmed text 1 is no boolean",
         {{"is_confirmed", "1"}},
         [](auto &a) { EXPECT_EQ(a.confirm, false); }},
        {"is_flagged int 1", {{"is_flagged", 1}}, [](auto &a) { EXPECT_EQ(a.isFlagged, true); }},
        {"is_flagged bool true",
         {{"is_flagged", true}},
         [](auto &a) { EXPECT_EQ(a.isFlagged, true); }},
        {"status as text 2 reads as booked",
         {{"appointment_status", "2"}},
         [](auto &a) { EXPECT_EQ(a.appointmentStatus, 0); }},
        {"status int 3",
         {{"appointment_status", 3}},
         [](auto &a) { EXPECT_EQ(a.appointmentStatus, 3); }},
        {"status double 2.0 has no fraction",
         {{"appointment_status", 2.0}},
         [](auto &a) { EXPECT_EQ(a.appointmentStatus, 2); }},
        {"status double 2.5 has a fraction",
         {{"appointment_status", 2.5}},
         [](auto &a) { EXPECT_EQ(a.appointmentStatus, 0); }},
        {"status out of 64-bit range",
         {{"appointment_status", 1e30}},
         [](auto &a) { EXPECT_EQ(a.appointmentStatus, 0); }},
        {"status 9 is kept as read",
         {{"appointment_status", 9}},
         [](auto &a) { EXPECT_EQ(a.appointmentStatus, 9); }},
        {"severity missing is 1, text is 1",
         {{"severity", "7"}},
         [](auto &a) { EXPECT_EQ(a.severity, 1); }},
        {"severity double 4.0", {{"severity", 4.0}}, [](auto &a) { EXPECT_EQ(a.severity, 4); }},
        {"patient_age and case_category ints",
         {{"patient_age", 42}, {"case_category", 7}},
         [](auto &a) {
             EXPECT_EQ(a.patientAge, 42);
             EXPECT_EQ(a.caseCategory, 7);
         }},
        {"due_amount int is a number",
         {{"due_amount", 1500}},
         [](auto &a) { EXPECT_EQ(a.dueAmount, 1500.0); }},
        {"due_amount double",
         {{"due_amount", 99.5}},
         [](auto &a) { EXPECT_EQ(a.dueAmount, 99.5); }},
        {"due_amount text", {{"due_amount", "99"}}, [](auto &a) { EXPECT_EQ(a.dueAmount, 0.0); }},
        {"date as text reads as the moment of reading",
         {{"appointment_date", "2024-03-04"}},
         [](auto &a) { EXPECT_EQ(a.appointmentDate, kReading); }},
        {"date as timestamp",
         {{"appointment_date", cloud::Timestamp::fromDateTime(stored)}},
         [stored](auto &a) { EXPECT_EQ(a.appointmentDate, stored); }},
        {"text key holding a number takes its default",
         {{"patient_number", 9845012345LL}, {"room", 1}, {"notes", true}},
         [](auto &a) {
             // A number in a text key is not converted: 9845012345 as patient_number gives an
             // empty text, and room and notes take their own defaults ("-" and kDefaultNotes).
             EXPECT_EQ(a.patientNumber, QString());
             EXPECT_EQ(a.room, QStringLiteral("-"));
             EXPECT_EQ(a.appointmentNotes, kDefaultNotes);
         }},
        {"texts are read as stored",
         {{"patient_first_name", "Ananya"},
          {"room", "1"},
          {"notes", ""},
          {"consent_form", "velmora-object://consent_form/form_1.jpg"},
          {"patient_email", "a@example.com"}},
         [](auto &a) {
             EXPECT_EQ(a.patientFirstName, QStringLiteral("Ananya"));
             EXPECT_EQ(a.room, QStringLiteral("1"));
             // A stored empty text is kept as empty; the notes default applies only to a missing
             // or non-text value.
             EXPECT_EQ(a.appointmentNotes, QString());
             EXPECT_EQ(a.consentform, QStringLiteral("velmora-object://consent_form/form_1.jpg"));
             EXPECT_EQ(a.patientMail, QStringLiteral("a@example.com"));
         }},
        {"clinical_report empty list stays empty",
         {{"clinical_report", List{}}},
         [](auto &a) { EXPECT_EQ(a.clinicalReports, QStringList{}); }},
        {"clinical_report texts",
         {{"clinical_report", List{"u1", "u2"}}},
         [](auto &a) {
             // One non-text entry is enough to replace the whole list with the default, as the
             // next row shows.
             EXPECT_EQ(a.clinicalReports, (QStringList{"u1", "u2"}));
         }},
        {"clinical_report with a non-text takes the default",
         {{"clinical_report", List{"u1", 2}}},
         [](auto &a) { EXPECT_EQ(a.clinicalReports, QStringList{QString()}); }},
        {"symptoms entry without duration and with a null type",
         {{"patient_symptoms", List{Map{{"symptoms", "Knee pain"}, {"type", Value()}}}}},
         [](auto &a) {
             // A missing duration and a null type both read as empty text.
             ASSERT_EQ(a.patientSymptoms->size(), 1);
             EXPECT_EQ(a.patientSymptoms->at(0),
                       (symptoms{QStringLiteral("Knee pain"), QString(), QString()}));
         }},
        {"symptoms in list order",
         {{"patient_symptoms", List{Map{{"symptoms", "A"}, {"duration", "2"}, {"type", "Week"}},
                                    Map{{"symptoms", "B"}, {"duration", "3"}, {"type", "Day"}}}}},
         [](auto &a) {
             // Entries keep list order, and each map gives symptom, duration and type in that
             // order.
             EXPECT_EQ(*a.patientSymptoms,
                       (QList<symptoms>{{"A", "2", "Week"}, {"B", "3", "Day"}}));
         }},
        {"symptoms as a map instead of a list; later keys still read",
         {{"patient_symptoms", Map{{"symptoms", "Knee pain"}}}, {"patient_age", 30}},
         [](auto &a) {
             // A map where a list is expected empties this field without stopping the reader: the
             // other key, patient_age, still reads as 30.
             EXPECT_EQ(a.patientSymptoms, QList<symptoms>{});
             EXPECT_EQ(a.patientAge, 30);
         }},
        {"symptoms list holding a non-map",
         {{"patient_symptoms", List{Map{{"symptoms", "A"}}, "B"}}},
         [](auto &a) { EXPECT_EQ(a.patientSymptoms, QList<symptoms>{}); }},
        {"consultation with paymode under another key",
         {{"consultation", List{Map{{"consultation_amount", "500"},
                                    {"image", "velmora-object://consultation/c.pdf"},
                                    {"payment_mode", "cash"}}}}},
         [](auto &a) {
             // A mode stored under payment_mode is not picked up; the entry's third field reads as
             // empty.
             ASSERT_EQ(a.consultation.size(), 1);
             EXPECT_EQ(
                 a.consultation[0],
                 (consultation{QStringLiteral("500"),
                               QStringLiteral("velmora-object://consultation/c.pdf"), QString()}));
         }},
        {"consultation as a map",
         {{"consultation", Map{{"consultation_amount", "500"}}}},
         [](auto &a) { EXPECT_TRUE(a.consultation.isEmpty()); }},
    };
    // Each row goes through read on its own, so rows share no state and a failing row does not
    // stop the rest.
    for (const ReaderCase &c : cases) {
        SCOPED_TRACE(c.name);
        c.check(*read(c.data));
    }
}

TEST(AppointmentReader, ReadsWhatTheBuildersWrite)
{
    NewAppointment n;
    // localMidnight of 5 March is expected back as 5 March 00:00.
    n.appointmentDate = localMidnight(QDate(2024, 3, 5));
    n.appointmentTime = QStringLiteral("10:00AM - 11:00AM");
    n.patientFirstName = QStringLiteral("Meera");
    n.patientAge = 27;
    n.severity = 6;
    n.patientSymptoms = {
        {QStringLiteral("Neck pain"), QStringLiteral("3"), QStringLiteral("Week")}};
    Data doc = n.toDocument();
    doc.insert(AppointmentFields::confirm());
    doc.insert(AppointmentFields::allocateRoom(QStringLiteral("2")));
    doc.insert(AppointmentFields::flag(true));

    const AppointmentPtr a = read(doc);
    EXPECT_EQ(a->appointmentDate, QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
    EXPECT_EQ(a->appointmentTime, QStringLiteral("10:00AM - 11:00AM"));
    // Status reads 3 while confirm still reads true: the confirmed flag comes from is_confirmed, a
    // key separate from appointment_status.
    EXPECT_EQ(a->appointmentStatus, 3);
    EXPECT_EQ(a->confirm, true);
    EXPECT_EQ(a->room, QStringLiteral("2"));
    EXPECT_EQ(a->isFlagged, true);
    EXPECT_EQ(a->patientAge, 27);
    EXPECT_EQ(a->severity, 6);
    EXPECT_EQ(a->clinicalReports, QStringList{});
    EXPECT_EQ(*a->patientSymptoms, (QList<symptoms>{{"Neck pain", "3", "Week"}}));
}

TEST(AppointmentRecord, HoldersShareOneObjectAndEachReadIsNew)
{
    const AppointmentPtr board = read({{"appointment_status", 0}});
    // Copying the pointer shares the record; no copy of the appointment is made.
    const AppointmentPtr consentForm = board; // handed to the next screen
    consentForm->consentform = QStringLiteral("velmora-object://consent_form/form_2.jpg");
    consentForm->appointmentStatus = 2;
    // A change made through one holder is seen through the other.
    EXPECT_EQ(board->consentform, consentForm->consentform);
    EXPECT_EQ(board->appointmentStatus, 2);

    // A fresh read of the same data builds a new record with the stored status 0, untouched by the
    // earlier change.
    const AppointmentPtr again = read({{"appointment_status", 0}});
    // Compares the pointers, not the records.
    EXPECT_NE(again, board);
    EXPECT_EQ(again->appointmentStatus, 0);
}

} // namespace
