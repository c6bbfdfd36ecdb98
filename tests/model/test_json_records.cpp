/*
 * Tests the JSON record decoders for slot times, appointments and complaints, plus the readers
 * that build records from cloud document snapshots. The array decoders and loaders return a
 * Decoded result with ok(), records and a one-line error, and one mistyped value anywhere discards
 * every row. The single-object decoders take an output pointer and an error string and return a
 * bool; the cases expect the error to be empty exactly when decoding succeeds. The snapshot
 * readers never fail: missing or mistyped fields fall back to empty values.
 */
#include "model/AppointmentObject.h"
#include "model/Complaint.h"
#include "model/SlotTime.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace model;

namespace {

// Parses JSON text and returns its top-level object; text that is not a JSON object yields an
// empty QJsonObject.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(SlotResource, CompiledInResourceDecodes)
{
    // With no argument the loader reads the compiled-in resource; each hour row must carry a time
    // and a non-empty list of slots.
    const Decoded<SlotTimePtr> rows = loadSlotTimes();
    ASSERT_TRUE(rows.ok()) << rows.error.toStdString();
    ASSERT_FALSE(rows.records.isEmpty());
    for (const SlotTimePtr &row : rows.records) {
        ASSERT_TRUE(row->time.has_value());
        ASSERT_TRUE(row->slot.has_value()) << "every hour row needs its slots";
        EXPECT_FALSE(row->slot->isEmpty());
    }
}

TEST(SlotResource, DecodesFieldsAndIgnoresUnknownKeys)
{
    // Unknown keys ("colour", "extra") are skipped, and "selected": null counts as absent, like a
    // key that is missing.
    const Decoded<SlotTimePtr> rows = decodeSlotTimes(R"([
        {"id": "H1", "time": "09:00 AM", "available": true, "colour": 3,
         "slot": [{"id": "S1", "time": "09:15 AM", "selected": null, "extra": {}}]},
        {"available": false}
    ])");
    ASSERT_TRUE(rows.ok()) << rows.error.toStdString();
    ASSERT_EQ(rows.records.size(), 2);
    // Records are held through pointers, so each row is dereferenced before its fields are read.
    const slotTime &first = *rows.records[0];
    EXPECT_EQ(first.id, QStringLiteral("H1"));
    EXPECT_EQ(first.available, true);
    ASSERT_EQ(first.slot->size(), 1);
    EXPECT_EQ(first.slot->at(0)->time, QStringLiteral("09:15 AM"));
    EXPECT_FALSE(first.slot->at(0)->selected.has_value());
    EXPECT_FALSE(first.slot->at(0)->available.has_value());
    EXPECT_FALSE(rows.records[1]->time.has_value());
    EXPECT_FALSE(rows.records[1]->slot.has_value());
}

TEST(SlotResource, AnyWrongValueFailsTheWholeFile)
{
    struct Case
    {
        const char *name;
        const char *json;
    };
    // In the first case the first row is valid, so a single bad slot deep in the second row is
    // enough to fail the whole text.
    const std::vector<Case> cases = {
        {"text under available in one slot",
         R"([{"time": "9", "slot": []}, {"time": "10", "slot": [{"available": "yes"}]}])"},
        {"number under time", R"([{"time": 9}])"},
        {"object under slot", R"([{"slot": {"time": "9"}}])"},
        {"a slot that is not an object", R"([{"slot": ["09:15"]}])"},
        {"an element that is not an object", R"([{"time": "9"}, 3])"},
        {"top level is an object", R"({"time": "9"})"},
        {"broken JSON", R"([{"time": "9"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded<SlotTimePtr> rows = decodeSlotTimes(c.json);
        EXPECT_FALSE(rows.ok());
        EXPECT_TRUE(rows.records.isEmpty());
        EXPECT_FALSE(rows.error.contains(QLatin1Char('\n')));
    }
    // An empty array is a success with no rows, not an error.
    const Decoded<SlotTimePtr> empty = decodeSlotTimes("[]");
    EXPECT_TRUE(empty.ok());
    EXPECT_TRUE(empty.records.isEmpty());
}

TEST(SlotResource, MissingFileIsSilentUnreadableFileIsNot)
{
    // A resource path that does not exist is reported as success with no rows, not as an error.
    const Decoded<SlotTimePtr> missing = loadSlotTimes(QStringLiteral(":/json/no_such.json"));
    EXPECT_TRUE(missing.ok());
    EXPECT_TRUE(missing.records.isEmpty());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder exists but cannot be read as a file.
    const Decoded<SlotTimePtr> unreadable = loadSlotTimes(dir.path());
    EXPECT_FALSE(unreadable.ok());
    EXPECT_TRUE(unreadable.records.isEmpty());
}

TEST(AppointmentData, CompiledInResourceDecodes)
{
    const Decoded<AppointmentObjectPtr> records = loadAppointmentObjects();
    ASSERT_TRUE(records.ok()) << records.error.toStdString();
    // The compiled-in appointment data must hold at least five records.
    EXPECT_GE(records.records.size(), 5);
}

TEST(AppointmentData, EmptyObjectLeavesEveryFieldAbsent)
{
    AppointmentObjectPtr a;
    QString error;
    // The single key given is not among the members checked below, so decoding succeeds with
    // nothing set.
    ASSERT_TRUE(decodeAppointmentObject(object(R"({"room": "Room 1"})"), &a, &error));
    // Each member is tested in a boolean context, so this fails if any one of them holds a value.
    EXPECT_FALSE(a->sortId || a->dataId || a->patientId || a->patientName || a->age || a->gender ||
                 a->patientPhoneNumber || a->patientImage || a->patientAddress || a->dueAmount ||
                 a->lastVisited || a->isFlagged || a->isCompleted || a->isFirstVisit ||
                 a->patientCategory || a->appointmentDate || a->appointmentId ||
                 a->appointmentTime || a->appointmentStatus || a->checkedInTime ||
                 a->appointmentNotes || a->complaint || a->diagnosis || a->durationOfComplaint ||
                 a->allocateRoom || a->severity || a->patient_symptoms || a->doctor_symptoms ||
                 a->reportIds);
}

TEST(AppointmentData, FieldTypes)
{
    struct Case
    {
        const char *json;
        bool decodes;
    };
    // Each row pairs one key with one JSON type: severity takes text, not a number; dueAmount
    // takes a whole number only, so 1500.5 and "1500" fail; appointmentDate takes any number,
    // fractions included, but not an ISO text; a list fails if any element is mistyped.
    const std::vector<Case> cases = {
        {R"({"severity": "4"})", true},
        {R"({"severity": 4})", false},
        {R"({"dueAmount": 1500})", true},
        {R"({"dueAmount": 1500.5})", false},
        {R"({"dueAmount": "1500"})", false},
        {R"({"appointmentDate": 0})", true},
        {R"({"appointmentDate": 731203200.25})", true},
        {R"({"appointmentDate": "2024-03-04T00:00:00Z"})", false},
        {R"({"isFlagged": "true"})", false},
        {R"({"patient_symptoms": [{"symptoms": 3}]})", false},
        {R"({"reportIds": ["r1", 2]})", false},
        {R"({"age": 34})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        AppointmentObjectPtr a;
        QString error;
        EXPECT_EQ(decodeAppointmentObject(object(c.json), &a, &error), c.decodes);
        // A fresh error string per case shows that nothing is written to it on success and that
        // something is on failure.
        EXPECT_EQ(error.isEmpty(), c.decodes);
    }
    // The first row alone would decode, but the second row's numeric severity fails the whole
    // array.
    const auto one = decodeAppointmentObjects(R"([{"dueAmount": 1500}, {"severity": 4}])");
    EXPECT_FALSE(one.ok());
    EXPECT_TRUE(one.records.isEmpty());
}

TEST(AppointmentData, DatesAndLists)
{
    const auto records = decodeAppointmentObjects(R"([
        {"appointmentDate": 0, "patient_symptoms": []},
        {"appointmentDate": 86400.5, "doctor_symptoms": [{"symptoms": "Knee pain", "type": "Week"}]}
    ])");
    ASSERT_TRUE(records.ok()) << records.error.toStdString();
    // appointmentDate 0 decodes to this moment, so numbers count seconds from 2001-01-01 UTC;
    // 86400.5 gives 86,400,500 ms later, one day and half a second.
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    EXPECT_EQ(records.records[0]->appointmentDate, reference);
    // An empty JSON list stays a present, empty list, while the missing doctor_symptoms key stays
    // absent.
    EXPECT_EQ(records.records[0]->patient_symptoms, QList<symptoms>{});
    EXPECT_FALSE(records.records[0]->doctor_symptoms.has_value());
    EXPECT_EQ(records.records[1]->appointmentDate, reference.addMSecs(86'400'500));
    EXPECT_EQ(
        records.records[1]->doctor_symptoms,
        (QList<symptoms>{{QStringLiteral("Knee pain"), std::nullopt, QStringLiteral("Week")}}));
}

TEST(ComplaintRecords, NewRowHoldsEmptyTextsAndSharedRowsSeeChanges)
{
    // A new row starts with empty texts and selected false, unlike a row decoded from {}, which
    // leaves every member absent.
    const SelectcomplaintPtr row = Selectcomplaint::makeNew();
    EXPECT_EQ(row->symptom, QString());
    EXPECT_EQ(row->id, QString());
    EXPECT_EQ(row->type, QString());
    EXPECT_EQ(row->duration, QString());
    EXPECT_EQ(row->selected, false);

    // Copying the pointer shares the row, so a change made through one copy is seen through the
    // other.
    const SelectcomplaintPtr tableView = row;
    tableView->duration = QStringLiteral("3");
    EXPECT_EQ(row->duration, QStringLiteral("3"));
}

TEST(ComplaintRecords, Decoding)
{
    SelectcomplaintPtr row;
    QString error;
    ASSERT_TRUE(decodeSelectcomplaint(object("{}"), &row, &error));
    EXPECT_FALSE(row->id || row->symptom || row->selected || row->type || row->duration);
    EXPECT_FALSE(decodeSelectcomplaint(object(R"({"selected": "yes"})"), &row, &error));

    Complaint complaint;
    // The nested Selectcomplaint list is decoded row by row; a numeric "selected" inside it fails
    // the whole complaint.
    ASSERT_TRUE(decodeComplaint(
        object(R"({"name": "Knee", "Selectcomplaint": [{"symptom": "Knee pain"}]})"), &complaint,
        &error));
    ASSERT_EQ(complaint.Selectcomplaint->size(), 1);
    EXPECT_EQ(complaint.Selectcomplaint->at(0)->symptom, QStringLiteral("Knee pain"));
    EXPECT_FALSE(
        decodeComplaint(object(R"({"Selectcomplaint": [{"selected": 1}]})"), &complaint, &error));
}

TEST(RegionRecord, FromDocument)
{
    using cloud::List;
    // The "image" key fills image_name, and a list of strings becomes patient_symptoms.
    const Region full = regionFromDocument(cloud::DocumentSnapshot(
        "r1", cloud::Data{{"name", "Knee"},
                          {"image", "knee"},
                          {"patient_symptoms", List{"Knee pain", "Swelling"}}}));
    EXPECT_EQ(full.name, QStringLiteral("Knee"));
    EXPECT_EQ(full.image_name, QStringLiteral("knee"));
    EXPECT_EQ(full.patient_symptoms, (QStringList{"Knee pain", "Swelling"}));

    // With no fields, the texts are empty and patient_symptoms falls back to a list of one empty
    // string, not an empty list.
    const Region empty = regionFromDocument(cloud::DocumentSnapshot("r2", cloud::Data{}));
    EXPECT_EQ(empty.name, QString());
    EXPECT_EQ(empty.image_name, QString());
    EXPECT_EQ(empty.patient_symptoms, QStringList{QString()});

    // A numeric name reads as empty, and one non-text element makes the whole symptom list fall
    // back to the one-empty-string default.
    const Region mistyped = regionFromDocument(cloud::DocumentSnapshot(
        "r3", cloud::Data{{"name", 4}, {"patient_symptoms", List{"Knee pain", 2}}}));
    EXPECT_EQ(mistyped.name, QString());
    EXPECT_EQ(mistyped.patient_symptoms, QStringList{QString()});

    // A present but empty list stays empty, unlike the missing-key default above.
    const Region noSymptoms = regionFromDocument(
        cloud::DocumentSnapshot("r4", cloud::Data{{"patient_symptoms", List{}}}));
    EXPECT_EQ(noSymptoms.patient_symptoms, QStringList{});
}

TEST(FirebaseAppointmentJson, ConsultationIsRequired)
{
    FirebaseAppointmentObject a;
    QString error;
    // Without a consultation list the decode fails and leaves error text.
    EXPECT_FALSE(decodeFirebaseAppointmentObject(object(R"({"caseId": "c1"})"), &a, &error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(decodeFirebaseAppointmentObject(
        object(
            R"({"caseId": "c1", "appointmentStatus": 2, "consultation": [{"paymode": "card"}]})"),
        &a, &error))
        << error.toStdString();
    // appointmentStatus decodes from a JSON number, and room, which is not given, stays absent.
    EXPECT_EQ(a.caseId, QStringLiteral("c1"));
    EXPECT_EQ(a.appointmentStatus, 2);
    ASSERT_EQ(a.consultation.size(), 1);
    EXPECT_EQ(a.consultation[0].paymode, QStringLiteral("card"));
    EXPECT_FALSE(a.room.has_value());
}

} // namespace
