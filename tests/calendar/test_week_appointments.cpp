// The week's appointment records as the listener keeps them, and the per-slot and per-day
// lookups that the grid and the three-per-slot limit use.

#include "calendar/WeekAppointments.h"

#include "model/AppointmentFields.h"

#include <gtest/gtest.h>

using namespace calendar;
using cloud::DocumentChange;
using cloud::DocumentChangeType;
using cloud::DocumentSnapshot;

namespace {

// One fixed zone places day boundaries at its own midnight, whatever zone the test machine uses.
const QTimeZone kZone(QByteArrayLiteral("Asia/Kolkata"));
const QString kSlot = QStringLiteral("09:00AM - 09:30AM");

QDateTime local(int d, int h = 0, int m = 0)
{
    return QDateTime(QDate(2026, 3, d), QTime(h, m), kZone);
}

// The category key is left out entirely when no category is given, which models a record that
// never had one.
cloud::Data doc(const QDateTime &date, const QString &time, const QString &name,
                std::optional<qint64> category = std::nullopt)
{
    cloud::Data data{{model::AppointmentKey::appointmentDate, cloud::Timestamp::fromDateTime(date)},
                     {model::AppointmentKey::appointmentTime, time},
                     {model::AppointmentKey::patientFirstName, name}};
    if (category)
        data.insert(model::AppointmentKey::caseCategory, cloud::Value(*category));
    return data;
}

// The snapshot carries no documents, only changes, because apply works from the changes.
cloud::QuerySnapshot changes(QList<DocumentChange> list)
{
    return cloud::QuerySnapshot({}, std::move(list));
}

DocumentChange added(const QString &id, const cloud::Data &data)
{
    return {DocumentChangeType::Added, DocumentSnapshot(id, data)};
}

QStringList names(const QList<model::AppointmentPtr> &records)
{
    QStringList out;
    for (const auto &r : records)
        out.append(r->patientFirstName.value_or(QString()));
    return out;
}

class WeekAppointmentsTest : public ::testing::Test
{
protected:
    // The index kept up change by change must answer as one built from scratch.
    void expectSameAsRebuilt() const
    {
        WeekAppointments fresh = week;
        fresh.invalidate();
        for (int d = 9; d <= 15; ++d) {
            EXPECT_EQ(week.dayAppointmentCount(local(d)), fresh.dayAppointmentCount(local(d))) << d;
            for (const QString &slot : {kSlot, QStringLiteral("10:00AM - 10:30AM")}) {
                EXPECT_EQ(names(week.appointmentsForSlot(local(d), slot, 0)),
                          names(fresh.appointmentsForSlot(local(d), slot, 0)))
                    << d << " " << slot.toStdString();
            }
        }
    }

    // The indexed week runs from Monday 9 March to Sunday 15 March.
    void SetUp() override { week.setWeek(local(9), IsoCalendar(kZone)); }
    WeekAppointments week;
    const QDateTime reading = local(11, 8);
};

} // namespace

TEST_F(WeekAppointmentsTest, SlotsAndCountsKeepMidnightBoundariesCategoriesAndOrder)
{
    // Records sit on both sides of each midnight. f's slot text lacks a space after the dash, so
    // it does not match kSlot, and g is in another slot.
    week.apply(changes({
                   added("a", doc(local(10, 0, 0), kSlot, "Asha", 1)), // exactly midnight
                   added("b", doc(local(10, 23, 59), kSlot, "Bala", 3)),
                   added("c", doc(local(11, 0, 0), kSlot, "Chitra", 3)), // next midnight
                   added("d", doc(local(10, 12), kSlot, "Dev")),         // no category
                   added("e", doc(local(10, 12), kSlot, "Esha", 1)),
                   added("f", doc(local(10, 12), QStringLiteral("09:00AM -09:30AM"), "Farah")),
                   added("g", doc(local(10, 12), QStringLiteral("07:00PM - 07:30PM"), "Gita")),
               }),
               reading);

    struct Case
    {
        QDateTime day;
        qint64 category;
        QStringList names;
    };
    // Category 0 returns every category in arrival order, and Dev, who has no category, appears
    // only there. A time of 15:00 still finds day 10's records, so lookup goes by day alone.
    const std::vector<Case> cases = {
        {local(10, 15), 0, {"Asha", "Bala", "Dev", "Esha"}}, // the grid shows the first three
        {local(10), 3, {"Bala"}},
        {local(10), 1, {"Asha", "Esha"}},
        {local(10), 11, {}},
        {local(11), 0, {"Chitra"}},
        {local(9), 0, {}},
        {local(16), 0, {}}, // outside the indexed week
    };
    for (const Case &c : cases) {
        EXPECT_EQ(names(week.appointmentsForSlot(c.day, kSlot, c.category)), c.names)
            << c.day.toString().toStdString() << " category " << c.category;
    }
    // The day count takes every record of the day, whatever its slot text or category.
    EXPECT_EQ(week.dayAppointmentCount(local(10, 18)), 6);
    EXPECT_EQ(week.dayAppointmentCount(local(11)), 1);
    EXPECT_EQ(week.dayAppointmentCount(local(12)), 0);
}

TEST_F(WeekAppointmentsTest, ModifiedAndRemovedChanges)
{
    // Two Added changes with the same identifier both become records, so the slot holds three.
    week.apply(changes({added("a", doc(local(10, 9), kSlot, "Asha")),
                        added("a", doc(local(10, 9), kSlot, "Asha twin")),
                        added("b", doc(local(10, 9), kSlot, "Bala"))}),
               reading);
    ASSERT_EQ(week.appointmentsForSlot(local(10), kSlot, 0).size(), 3); // index built here
    week.apply(changes({added("c", doc(local(10, 9), kSlot, "Chitra"))}), reading);
    // The index built by the lookup above is now updated change by change, and it must still match
    // a rebuilt one.
    expectSameAsRebuilt();
    // A modified document without a record adds nothing.
    week.apply(changes({{DocumentChangeType::Modified,
                         DocumentSnapshot(QStringLiteral("zz"), doc(local(10, 9), kSlot, "Zed"))}}),
               reading);
    EXPECT_EQ(week.records().size(), 4);

    // Modified replaces the first record with that identifier, in place.
    const auto places = week.apply(
        changes(
            {{DocumentChangeType::Modified,
              DocumentSnapshot(QStringLiteral("b"),
                               doc(local(12, 9), QStringLiteral("10:00AM - 10:30AM"), "Bala"))}}),
        reading);
    EXPECT_EQ(names(week.appointmentsForSlot(local(10), kSlot, 0)),
              QStringList({"Asha", "Asha twin", "Chitra"}));
    expectSameAsRebuilt();
    // Moving back keeps the record's place in arrival order.
    week.apply(changes({{DocumentChangeType::Modified,
                         DocumentSnapshot(QStringLiteral("b"), doc(local(10, 9), kSlot, "Bala"))}}),
               reading);
    // Bala reappears between Asha twin and Chitra, because the record kept its position in the
    // list while it was on day 12.
    EXPECT_EQ(names(week.appointmentsForSlot(local(10), kSlot, 0)),
              QStringList({"Asha", "Asha twin", "Bala", "Chitra"}));
    week.apply(changes({{DocumentChangeType::Modified,
                         DocumentSnapshot(
                             QStringLiteral("b"),
                             doc(local(12, 9), QStringLiteral("10:00AM - 10:30AM"), "Bala"))}}),
               reading);
    EXPECT_EQ(names(week.appointmentsForSlot(local(12), QStringLiteral("10:00AM - 10:30AM"), 0)),
              QStringList({"Bala"}));
    ASSERT_EQ(places.size(), 2);
    EXPECT_EQ(places.at(0), (WeekAppointments::Place{1, kSlot}));
    EXPECT_EQ(places.at(1), (WeekAppointments::Place{3, QStringLiteral("10:00AM - 10:30AM")}));

    // Removed takes every record of that identifier.
    week.apply(changes({{DocumentChangeType::Removed, DocumentSnapshot(QStringLiteral("a"), {})}}),
               reading);
    // Both records with identifier a are gone. Day 10 keeps only Chitra, because Bala is on the
    // 12th.
    EXPECT_EQ(names(week.records()), QStringList({"Bala", "Chitra"}));
    EXPECT_EQ(week.dayAppointmentCount(local(10)), 1);
    expectSameAsRebuilt();
}

TEST_F(WeekAppointmentsTest, RecordChangedInPlaceIsFoundAfterInvalidate)
{
    week.apply(changes({added("a", doc(local(10, 9), kSlot, "Asha"))}), reading);
    ASSERT_EQ(week.appointmentsForSlot(local(10), kSlot, 0).size(), 1);
    const model::AppointmentPtr record = week.find(QStringLiteral("a"));
    // find returns the stored record itself, so this assignment changes the week's record. The
    // index stays stale until recordChanged is called.
    record->appointmentDate = local(13);
    week.recordChanged(record);
    EXPECT_TRUE(week.appointmentsForSlot(local(10), kSlot, 0).isEmpty());
    EXPECT_EQ(week.appointmentsForSlot(local(13), kSlot, 0).size(), 1);
    EXPECT_EQ(week.dayAppointmentCount(local(10)), 0);
    EXPECT_EQ(week.dayAppointmentCount(local(13)), 1);
    expectSameAsRebuilt();
}
