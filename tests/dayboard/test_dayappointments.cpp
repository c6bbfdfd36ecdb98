// The appointment reader's defaults and type tests, how listener changes are applied to the
// day's list, the status tabs' filter and the bounds of a local day.

#include "dayboard/DayAppointments.h"

#include "model/AppointmentFields.h"

#include <gtest/gtest.h>

using namespace dayboard;
using cloud::Data;
using cloud::DocumentChange;
using cloud::DocumentChangeType;
using cloud::DocumentSnapshot;
using cloud::List;
using cloud::Map;
using cloud::Value;

namespace {

// Tests the store-free helpers of the day board: reading a document into an appointment record,
// applying listener changes to the day's list, filtering that list by status tab, and finding a
// local day's bounds. Documents are built as in-memory maps and read through read, which passes
// kReading as the moment of reading, so any date that falls back to that moment can be compared
// exactly. The list test feeds its steps to one shared list, so each step's expected result
// includes the changes of the steps before it.
const QDateTime kReading(QDate(2026, 3, 3), QTime(10, 0), QTimeZone::utc());

// Wraps the map in a snapshot under the given identifier, "doc1" unless a case passes another, and
// reads it at kReading; the record's appointmentId is taken from that identifier, as the
// empty-document test shows, not from any field of the map.
model::AppointmentPtr read(const Data &data, const QString &id = QStringLiteral("doc1"))
{
    return model::appointmentFromDocument(DocumentSnapshot(id, data), kReading);
}

// An empty map reaches the fallback of each field checked below at once. Text fields come back as
// empty strings and numbers as 0, except severity, which starts at 1; the date becomes the reading
// moment, and room, notes and clinical reports take fixed non-empty values.
TEST(AppointmentReader, EmptyDocumentTakesEveryDefault)
{
    const auto r = read({});
    EXPECT_EQ(r->appointmentId, QStringLiteral("doc1"));
    for (const auto *text : {&r->caseId,          &r->caseStatus,      &r->appointmentInformation,
                             &r->appointmentSlot, &r->appointmentTime, &r->patientFirstName,
                             &r->patientLastName, &r->patientNumber,   &r->patientMail,
                             &r->patientImage,    &r->patientGender,   &r->diagnosis,
                             &r->lastVisitDate,   &r->patientAddress,  &r->patientId,
                             &r->consentform,     &r->caseSheetURL,    &r->patientViewableId,
                             &r->patientArea,     &r->complaint})
        EXPECT_EQ(*text, QString());
    EXPECT_EQ(r->caseCategory, 0);
    EXPECT_EQ(r->appointmentStatus, 0);
    EXPECT_EQ(r->patientAge, 0);
    // severity is the only number checked here whose default is 1 rather than 0.
    EXPECT_EQ(r->severity, 1);
    EXPECT_EQ(r->dueAmount, 0.0);
    // With no stored date the record takes the moment handed to the reader, so the result depends
    // on kReading rather than on the wall clock.
    EXPECT_EQ(r->appointmentDate, kReading);
    EXPECT_EQ(r->room, QStringLiteral("-"));
    EXPECT_EQ(r->appointmentNotes, QStringLiteral("Enter Special Notes for the doctor"));
    // The default is a list holding one empty string, not an empty list; the non-text entry case
    // further down compares against this same value.
    EXPECT_EQ(r->clinicalReports, QStringList{QString()});
    EXPECT_EQ(r->patientSymptoms, QList<model::symptoms>{});
    EXPECT_TRUE(r->consultation.isEmpty());
    EXPECT_EQ(r->isFlagged, false);
    EXPECT_EQ(r->confirm, false);
}

// One stored value and what the record makes of it.
struct ReaderCase
{
    const char *name;
    Data document;
    std::function<void(const model::FirebaseAppointmentObject &)> check;
};

// Values are read by their stored type, not by what they look like: is_confirmed accepts integer 1
// or boolean true, appointment_status takes integers and whole doubles but reads text and 2.5 as
// 0, and text in is_flagged or appointment_date, or a non-text entry in clinical_report, gives the
// default. A wrong-typed field leaves the rest of the document readable, as the first name stored
// beside a map-valued symptoms field shows.
TEST(AppointmentReader, TypeTestsAndDefaults)
{
    // nine is 09:00 UTC on the reading day, one hour before kReading, so a date read from a
    // timestamp cannot be mistaken for the fallback to the reading moment.
    const cloud::Timestamp nine =
        cloud::Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 3), QTime(9, 0), QTimeZone::utc()));
    const std::vector<ReaderCase> cases = {
        {"is_confirmed integer 1 reads true",
         {{"is_confirmed", 1}},
         [](auto &r) { EXPECT_EQ(r.confirm, true); }},
        {"is_confirmed boolean true reads true",
         {{"is_confirmed", true}},
         [](auto &r) { EXPECT_EQ(r.confirm, true); }},
        {"is_confirmed integer 0 reads false",
         {{"is_confirmed", 0}},
         [](auto &r) { EXPECT_EQ(r.confirm, false); }},
        {"status as text, even \"2\", reads 0",
         {{"appointment_status", "2"}},
         [](auto &r) { EXPECT_EQ(r.appointmentStatus, 0); }},
        {"status as integer",
         {{"appointment_status", 3}},
         [](auto &r) { EXPECT_EQ(r.appointmentStatus, 3); }},
        {"status 2.0 (a whole double) reads 2",
         {{"appointment_status", 2.0}},
         [](auto &r) { EXPECT_EQ(r.appointmentStatus, 2); }},
        {"status 2.5 reads 0",
         {{"appointment_status", 2.5}},
         [](auto &r) { EXPECT_EQ(r.appointmentStatus, 0); }},
        {"date as text reads the moment of reading",
         {{"appointment_date", "2026-03-03"}},
         [](auto &r) { EXPECT_EQ(r.appointmentDate, kReading); }},
        {"date as timestamp",
         {{"appointment_date", nine}},
         [nine](auto &r) { EXPECT_EQ(cloud::Timestamp::fromDateTime(*r.appointmentDate), nine); }},
        {"symptom without duration, null type",
         {{"patient_symptoms", List{Map{{"symptoms", "Back pain"}, {"type", Value()}}}}},
         [](auto &r) {
             // One map with no duration key and a null type still yields one entry, its missing
             // and null subfields read as empty strings.
             ASSERT_EQ(r.patientSymptoms->size(), 1);
             EXPECT_EQ(r.patientSymptoms->at(0).symptoms, QStringLiteral("Back pain"));
             EXPECT_EQ(r.patientSymptoms->at(0).duration, QString());
             EXPECT_EQ(r.patientSymptoms->at(0).type, QString());
         }},
        {"symptoms as a map give an empty list and reading goes on",
         {{"patient_symptoms", Map{{"symptoms", "x"}}}, {"patient_first_name", "Asha"}},
         [](auto &r) {
             // A map where a list is expected yields an empty list instead of stopping the read,
             // and the first name stored beside it is still read.
             EXPECT_TRUE(r.patientSymptoms->isEmpty());
             EXPECT_EQ(r.patientFirstName, QStringLiteral("Asha"));
         }},
        {"payment mode under another key reads empty",
         {{"consultation", List{Map{{"consultation_amount", "500"}, {"mode", "cash"}}}}},
         [](auto &r) {
             ASSERT_EQ(r.consultation.size(), 1);
             // consultation_amount stays the text it was stored as, and a value under mode does
             // not fill paymode, which reads only its own key.
             EXPECT_EQ(r.consultation[0].consultation_amount, QStringLiteral("500"));
             EXPECT_EQ(r.consultation[0].paymode, QString());
         }},
        {"is_flagged as text reads false",
         {{"is_flagged", "true"}},
         [](auto &r) { EXPECT_EQ(r.isFlagged, false); }},
        {"due_amount integer reads as a number",
         {{"due_amount", 1500}},
         [](auto &r) { EXPECT_EQ(r.dueAmount, 1500.0); }},
        {"clinical_report with a non-text entry takes the default",
         {{"clinical_report", List{Value("a"), Value(3)}}},
         [](auto &r) { EXPECT_EQ(r.clinicalReports, QStringList{QString()}); }},
        {"room and notes as stored",
         {{"room", "1"}, {"notes", "Left knee"}},
         [](auto &r) {
             EXPECT_EQ(r.room, QStringLiteral("1"));
             // The stored notes key fills appointmentNotes, replacing the placeholder default seen
             // in the empty-document test.
             EXPECT_EQ(r.appointmentNotes, QStringLiteral("Left knee"));
         }},
    };
    for (const ReaderCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reads a fresh record from its own document, so nothing carries from one case
        // to the next.
        c.check(*read(c.document));
    }
}

// Builds a listener change for identifier id whose document holds only appointment_status; a
// Removed change gets no data at all, so applyDocumentChange has to act on the snapshot's
// identifier alone for it.
DocumentChange change(DocumentChangeType type, const QString &id, qint64 status = 0)
{
    return {type, DocumentSnapshot(id, type == DocumentChangeType::Removed
                                           ? std::optional<Data>()
                                           : Data{{"appointment_status", status}})};
}

// Renders the list as id:status strings in list order, for example record b at status 0 as b:0, so
// order, duplicates and statuses are checked by one list comparison; it dereferences each status,
// so every record passed in must hold one.
QStringList idsAndStatus(const AppointmentList &list)
{
    QStringList out;
    for (const auto &r : list)
        out << QStringLiteral("%1:%2").arg(*r->appointmentId).arg(*r->appointmentStatus);
    return out;
}

// Traced through the shared list: the first step gives b:0, a:2; Added b at 1 appends a duplicate,
// giving b:0, a:2, b:1; Modified b to 4 rewrites only the first b, giving b:4, a:2, b:1; Modified
// zz finds no match and leaves it; Removed b then drops both b records, leaving a:2.
TEST(DayList, ChangesApplyAsTheListenerDelivers)
{
    struct Step
    {
        const char *name;
        QList<DocumentChange> changes;
        QStringList expected;
    };
    const std::vector<Step> steps = {
        {"first snapshot appends in delivery order",
         {change(DocumentChangeType::Added, "b", 0), change(DocumentChangeType::Added, "a", 2)},
         {"b:0", "a:2"}},
        {"added is appended even when the identifier is present",
         {change(DocumentChangeType::Added, "b", 1)},
         {"b:0", "a:2", "b:1"}},
        {"modified replaces only the first record with the identifier",
         {change(DocumentChangeType::Modified, "b", 4)},
         {"b:4", "a:2", "b:1"}},
        {"modified of an unknown identifier changes nothing",
         {change(DocumentChangeType::Modified, "zz", 3)},
         {"b:4", "a:2", "b:1"}},
        {"removed drops every record with the identifier, others keep their order",
         {change(DocumentChangeType::Removed, "b")},
         {"a:2"}},
    };
    AppointmentList list;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        for (const DocumentChange &c : s.changes)
            applyDocumentChange(list, c, kReading);
        EXPECT_EQ(idsAndStatus(list), s.expected);
    }
}

// Modified puts a newly read record in the list instead of editing the old object, so a pointer
// taken before the change still sees status 0 while the list's first a reads 1.
TEST(DayList, ModifiedKeepsOtherHoldersRecordsIntact)
{
    AppointmentList list;
    applyDocumentChange(list, change(DocumentChangeType::Added, "a", 0), kReading);
    const model::AppointmentPtr held = list[0];
    applyDocumentChange(list, change(DocumentChangeType::Modified, "a", 1), kReading);
    EXPECT_NE(list[0], held);
    EXPECT_EQ(held->appointmentStatus, 0); // a screen still holding the old record sees no surprise
    EXPECT_EQ(firstWithId(list, "a")->appointmentStatus, 1);
}

// Seven records with statuses 0, 2, 4, 2, 5, 3 and 9 are added in that order. Page 0 returns all
// of them in list order; pages 2, 4 and 5 return exact status matches in list order, so page 2
// gives b then d, and statuses 3 and 9 appear under none of the checked pages but 0.
TEST(DayList, TabsFilterByStatusInOrder)
{
    AppointmentList list;
    for (auto [id, status] : std::vector<std::pair<const char *, qint64>>{
             {"a", 0}, {"b", 2}, {"c", 4}, {"d", 2}, {"e", 5}, {"f", 3}, {"g", 9}})
        applyDocumentChange(list, change(DocumentChangeType::Added, id, status), kReading);
    struct Case
    {
        qint64 page;
        QStringList ids;
    };
    for (const Case &c : std::vector<Case>{
             {0, {"a", "b", "c", "d", "e", "f", "g"}}, {2, {"b", "d"}}, {4, {"c"}}, {5, {"e"}}}) {
        SCOPED_TRACE(c.page);
        QStringList ids;
        for (const auto &r : filterByStatus(list, c.page))
            ids << *r->appointmentId;
        EXPECT_EQ(ids, c.ids);
    }
    // A record without a status never shows under a status tab.
    list[1]->appointmentStatus.reset();
    // Of the two status-2 records only d still matches once b's status is cleared, so the count
    // falls from 2 to 1.
    EXPECT_EQ(filterByStatus(list, 2).size(), 1);
}

// The range is half-open: start is that date's local midnight and end the next date's local
// midnight. The London date is a 23-hour day, on which adding 24 hours to midnight would land at
// 01:00 on the next date, so end must come from the next calendar date rather than a fixed length.
// The one-second-before-midnight and month-end cases check the same bounds around those edges.
TEST(DayList, DayRangeIsLocalMidnightToNextMidnight)
{
    const QTimeZone kolkata(QByteArrayLiteral("Asia/Kolkata"));
    const QTimeZone london(QByteArrayLiteral("Europe/London"));
    struct Case
    {
        const char *name;
        QDateTime now;
        QDateTime start, end;
    };
    const std::vector<Case> cases = {
        {"mid-morning", QDateTime(QDate(2026, 3, 3), QTime(10, 0), kolkata),
         QDateTime(QDate(2026, 3, 3), QTime(0, 0), kolkata),
         QDateTime(QDate(2026, 3, 4), QTime(0, 0), kolkata)},
        {"one second before midnight", QDateTime(QDate(2026, 3, 3), QTime(23, 59, 59), kolkata),
         QDateTime(QDate(2026, 3, 3), QTime(0, 0), kolkata),
         QDateTime(QDate(2026, 3, 4), QTime(0, 0), kolkata)},
        {"last day of the month", QDateTime(QDate(2026, 3, 31), QTime(8, 0), kolkata),
         QDateTime(QDate(2026, 3, 31), QTime(0, 0), kolkata),
         QDateTime(QDate(2026, 4, 1), QTime(0, 0), kolkata)},
        {"a 23-hour day", QDateTime(QDate(2026, 3, 29), QTime(12, 0), london),
         QDateTime(QDate(2026, 3, 29), QTime(0, 0), london),
         QDateTime(QDate(2026, 3, 30), QTime(0, 0), london)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The zone is taken from now itself, so each range is computed in the zone its expected
        // times are written in.
        const DayRange range = dayRangeOf(c.now, c.now.timeZone());
        EXPECT_EQ(range.start, c.start);
        EXPECT_EQ(range.end, c.end);
        // Start is inside and end is outside, so a moment at midnight belongs to one day only.
        EXPECT_TRUE(range.contains(c.start));
        EXPECT_FALSE(range.contains(c.end));
    }
}

} // namespace
