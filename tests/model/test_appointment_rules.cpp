// The appointment rules against a real store: each refusal comes from the store, in the write's
// own transaction (a closed day from the one write path), with the receptionist's message, and
// leaves the stored visit as it was.

#include "model/AppointmentFields.h"
#include "model/AppointmentRules.h"
#include "model/FirebaseAppointmentObject.h"

#include "cloud/SqliteBackend.h"
#include "cloud/support/StoreSuite.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace model;
using cloud::Data;
using cloud::Value;

namespace {

// 2 March 2026 is a Monday, a bookable day.
const QDate kDay(2026, 3, 2);
const QString kSlot = QStringLiteral("09:00AM - 10:00AM");
const QString kOtherSlot = QStringLiteral("10:00AM - 11:00AM");
// The desk's zone, in which day bounds are taken; it is UTC+5:30 with no daylight saving, so 02:00
// local is 20:30 UTC on the previous day.
const QTimeZone kZone(QByteArrayLiteral("Asia/Kolkata"));

// The store answers on its own thread; a loaded machine is given time.
constexpr int kAnswerMs = 30000;

bool waitFor(const std::function<bool()> &done)
{
    return storetest::waitFor(done, kAnswerMs);
}

// The error given to the completion, or nullopt on success.
std::optional<cloud::Error> await(const std::function<void(cloud::Completion)> &write)
{
    return storetest::await(write, kAnswerMs);
}

// Each test gets a fresh SQLite store in its own temporary directory. open can be called again for
// further Firestore handles on the same file, which DesksBookingAtOnceFillTheSlotExactly uses as
// separate desks.
class Rules : public ::testing::Test
{
protected:
    void SetUp() override { m_db = open(); }

    std::unique_ptr<cloud::Firestore> open()
    {
        QString error;
        auto backend = cloud::SqliteBackend::open(m_dir.filePath(QStringLiteral("store")), &error);
        EXPECT_TRUE(backend) << error.toStdString();
        return std::make_unique<cloud::Firestore>(
            std::shared_ptr<cloud::Backend>(std::move(backend)));
    }
    // Without a db argument this is the fixture's own store.
    cloud::CollectionReference appointments(cloud::Firestore *db = nullptr)
    {
        return (db ? *db : *m_db).collection(kAppointmentsCollection);
    }
    // Sets only the start of day in kZone and the slot; every other field keeps NewAppointment's
    // defaults.
    static NewAppointment booking(const QString &slot, const QDate &day = kDay)
    {
        NewAppointment a;
        a.appointmentDate = day.startOfDay(kZone);
        a.appointmentTime = slot;
        return a;
    }
    // Passing kZone makes the rules judge the target day in the desk's zone, not in UTC.
    void move(const QString &id, const QDateTime &date, const QString &slot, cloud::Completion done)
    {
        AppointmentRules::move(appointments(), id, date, slot, kZone, std::move(done));
    }
    // A visit at 09:00 on kDay in kZone. A nullopt status leaves the key out entirely, which the
    // status table's "missing" row relies on.
    static Data visit(const QString &slot, std::optional<Value> status = Value(0))
    {
        Data d{{AppointmentKey::appointmentDate,
                cloud::Timestamp::fromDateTime(QDateTime(kDay, QTime(9, 0), kZone))},
               {AppointmentKey::appointmentTime, slot}};
        if (status)
            d.insert(AppointmentKey::appointmentStatus, *status);
        return d;
    }
    // Writes and waits for the store's answer; an ASSERT here ends only this helper, so the
    // calling test goes on after recording the failure.
    void put(const QString &id, const Data &data)
    {
        std::optional<bool> ok;
        appointments().document(id).setData(data, [&](const cloud::Error *e) { ok = !e; });
        ASSERT_TRUE(waitFor([&] { return ok.has_value(); }));
        ASSERT_TRUE(*ok);
    }
    std::optional<Data> stored(const QString &id)
    {
        // The outer optional only marks that an answer came. The inner one is nullopt both for a
        // document that does not exist and for a failed read, since the error argument is ignored.
        std::optional<std::optional<Data>> out;
        appointments().document(id).getDocument(
            [&](const cloud::DocumentSnapshot *s, const cloud::Error *) {
                out = s && s->exists() ? std::optional<Data>(s->data()) : std::nullopt;
            });
        EXPECT_TRUE(waitFor([&] { return out.has_value(); }));
        return out.value_or(std::nullopt);
    }
    QTemporaryDir m_dir;
    std::unique_ptr<cloud::Firestore> m_db;
};

// Every status a desk may find stored, read as the screens read it, against what each change
// allows; the store's check, made in the write's own transaction, agrees row by row.
struct StatusRow
{
    const char *name;
    std::optional<Value> stored; // nullopt: no "appointment_status" at all
    bool movable;
    bool confirmable;
};

// Only whole numbers count. Statuses 0 to 2 may be moved and 0 to 1 confirmed, while 3, 4, 5 and
// the unknown 9 allow neither. Missing, null, text, fractions and booleans all read as 0, booked,
// so both changes are allowed; 2.0 reads as 2.
const std::vector<StatusRow> kStatusRows = {
    {"booked", Value(0), true, true},
    {"confirmed", Value(1), true, true},
    {"checked in", Value(2), true, false},
    {"in a room", Value(3), false, false},
    {"checked out", Value(4), false, false},
    {"no-show", Value(5), false, false},
    {"of no known meaning", Value(9), false, false},
    {"missing", std::nullopt, true, true},
    {"null", Value(), true, true},
    {"text 0", Value("0"), true, true},
    {"text 2, read as booked", Value("2"), true, true},
    {"text abc", Value("abc"), true, true},
    {"2.0, a whole number", Value(2.0), true, false},
    {"4.0", Value(4.0), false, false},
    {"a fraction, read as booked", Value(2.5), true, true},
    {"a boolean, read as booked", Value(true), true, true},
};

TEST(StatusRules, EachStatusAsTheScreensReadIt)
{
    using AppointmentRules::Change;
    for (const StatusRow &row : kStatusRows) {
        SCOPED_TRACE(row.name);
        // A missing key is passed as a null Value, so statusOf treats missing and null alike.
        const qint64 status = AppointmentRules::statusOf(row.stored.value_or(Value()));
        // The reader gives the record the same status.
        cloud::Data doc;
        if (row.stored)
            doc.insert(AppointmentKey::appointmentStatus, *row.stored);
        const AppointmentPtr record =
            appointmentFromDocument(cloud::DocumentSnapshot(QStringLiteral("v"), doc));
        // The reader and statusOf must give the same number, so the screens and the rules see one
        // status.
        EXPECT_EQ(record->appointmentStatus, status);
        EXPECT_EQ(AppointmentRules::allows(Change::Move, status), row.movable);
        EXPECT_EQ(AppointmentRules::allows(Change::Confirm, status), row.confirmable);
        EXPECT_EQ(AppointmentRules::allows(Change::Move, record->appointmentStatus), row.movable);
        EXPECT_EQ(AppointmentRules::allows(Change::Confirm, record->appointmentStatus),
                  row.confirmable);
    }
    // A record without a status reads as booked.
    EXPECT_TRUE(AppointmentRules::allows(Change::Confirm, std::optional<qint64>()));
}

TEST_F(Rules, TheStoreRefusesWhatTheStatusRuleRefuses)
{
    using AppointmentRules::Change;
    for (const StatusRow &row : kStatusRows) {
        for (const Change change : {Change::Move, Change::Confirm}) {
            const bool moving = change == Change::Move;
            SCOPED_TRACE(std::string(row.name) + (moving ? ": move" : ": confirm"));
            // The same id is overwritten on every pass, so each attempt starts from its own row's
            // stored status, whatever the previous pass wrote.
            put("v", visit(kSlot, row.stored));
            const auto error = await([&](cloud::Completion done) {
                if (moving)
                    move("v", QDateTime(kDay, QTime(0, 0), kZone), kOtherSlot, done);
                else
                    AppointmentRules::confirm(appointments(), "v", done);
            });
            // An allowed move must store the new slot and the start of kDay in kZone; an allowed
            // confirm must store Confirmed as an integer.
            if (moving ? row.movable : row.confirmable) {
                EXPECT_FALSE(error) << error->message.toStdString();
                const std::optional<Data> now = stored("v");
                ASSERT_TRUE(now);
                if (moving) {
                    EXPECT_EQ(now->value(AppointmentKey::appointmentTime), Value(kOtherSlot));
                    EXPECT_EQ(now->value(AppointmentKey::appointmentDate),
                              Value(cloud::Timestamp::fromDateTime(kDay.startOfDay(kZone))));
                } else {
                    EXPECT_EQ(now->value(AppointmentKey::appointmentStatus),
                              Value(std::int64_t(Confirmed)));
                }
                continue;
            }
            // A refusal must carry the change's own message and leave the stored document equal to
            // what put wrote.
            ASSERT_TRUE(error);
            EXPECT_TRUE(AppointmentRules::isRefusal(&*error));
            EXPECT_EQ(error->message, AppointmentRules::refusalMessage(change));
            EXPECT_EQ(stored("v"), visit(kSlot, row.stored));
        }
    }
}

TEST(DayRules, TheBookableDaysAreTheCalendarsMondayToSaturday)
{
    // 14 December 2026 is a Monday, so i runs from Monday to Sunday and only i == 6 is closed.
    const QDate monday(2026, 12, 14);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(AppointmentRules::isBookableDay(monday.addDays(i)), i < 6) << i;
    // An invalid date is never bookable.
    EXPECT_FALSE(AppointmentRules::isBookableDay(QDate()));
    const QList<QDate> week = {monday,
                               monday.addDays(1),
                               monday.addDays(2),
                               monday.addDays(3),
                               monday.addDays(4),
                               monday.addDays(5)};
    // Whichever day of the week is asked about, Sunday included.
    EXPECT_EQ(AppointmentRules::bookableDaysOfWeek(monday), week);
    // Sunday belongs to the week that began the previous Monday, so it gives the same six days.
    EXPECT_EQ(AppointmentRules::bookableDaysOfWeek(monday.addDays(6)), week);
}

TEST_F(Rules, NoVisitIsBookedOrMovedToASunday)
{
    const QDate sunday(2026, 12, 20);
    ASSERT_EQ(sunday.dayOfWeek(), Qt::Sunday);
    put("v", visit(kSlot));
    // Midnight, noon, and a moment that is still Sunday in the desk's zone though not in UTC.
    for (const QDateTime &at : {sunday.startOfDay(kZone), QDateTime(sunday, QTime(12, 0), kZone),
                                QDateTime(sunday, QTime(2, 0), kZone)}) {
        SCOPED_TRACE(at.toString(Qt::ISODate).toStdString());
        bool answered = false;
        std::optional<cloud::Error> moved;
        // The completion records the refusal for the checks that follow.
        move("v", at, kOtherSlot, [&](const cloud::Error *e) {
            answered = true;
            if (e)
                moved = *e;
        });
        // Checked before any waiting, so a completion called from inside move itself fails here.
        EXPECT_FALSE(answered) << "answered later, as the store answers";
        ASSERT_TRUE(waitFor([&] { return answered; }));
        ASSERT_TRUE(moved);
        EXPECT_TRUE(AppointmentRules::isRefusal(&*moved));
        EXPECT_EQ(moved->message, AppointmentRules::closedDayMessage());
        // The refused move leaves the stored visit as put wrote it.
        EXPECT_EQ(stored("v"), visit(kSlot));
    }
    const auto booked = await([&](cloud::Completion done) {
        AppointmentRules::book(appointments().document("sun"), booking(kSlot, sunday), kZone, done);
    });
    ASSERT_TRUE(booked);
    EXPECT_EQ(booked->message, AppointmentRules::closedDayMessage());
    // A refused booking creates no document.
    EXPECT_FALSE(stored("sun"));
    // Saturday is a day the calendar shows.
    EXPECT_FALSE(await([&](cloud::Completion done) {
        move("v", sunday.addDays(-1).startOfDay(kZone), kOtherSlot, done);
    }));
}

TEST(SlotPlaces, TheDayBoundsAreTheLocalDayOfTheWrittenMoment)
{
    // 23:30 on the 2nd in Kolkata is still the 2nd there, the 2nd in UTC too; 02:00 on the 3rd
    // is the 3rd there but the 2nd in UTC.
    const auto place = AppointmentRules::SlotPlace::holding(
        QDateTime(QDate(2026, 3, 3), QTime(2, 0), kZone), kSlot, kZone);
    // day is the date of the moment in kZone: 3 March, although in UTC it is still 20:30 on 2
    // March.
    EXPECT_EQ(place.day, QDate(2026, 3, 3));
    EXPECT_EQ(place.dayStart, QDate(2026, 3, 3).startOfDay(kZone));
    // dayEnd is the next local midnight.
    EXPECT_EQ(place.dayEnd, QDate(2026, 3, 4).startOfDay(kZone));
    EXPECT_EQ(place.slot, kSlot);
}

TEST_F(Rules, ASlotHoldsAtMostThreeAndABegunVisitStaysWhereItIs)
{
    // kSlot is filled to three by a, b and c; kOtherSlot holds one plain visit and one begun
    // (Engaged) visit, so it still has room.
    put("a", visit(kSlot));
    put("b", visit(kSlot));
    put("c", visit(kSlot));
    put("elsewhere", visit(kOtherSlot));
    put("begun", visit(kOtherSlot, Value(std::int64_t(Engaged))));
    struct Case
    {
        const char *name;
        std::function<void(cloud::Completion)> write;
        QString id;
        QString message; // empty: written
    };
    const QDateTime at(kDay, QTime(9, 0), kZone);
    // The cases run in order on one store. Only the last two write, and neither changes how many
    // visits kSlot holds, so every refusal sees kSlot at three.
    const std::vector<Case> cases = {
        {"a booking into a full slot",
         [&](cloud::Completion done) {
             AppointmentRules::book(appointments().document("new"), booking(kSlot), kZone, done);
         },
         "new", AppointmentRules::fullSlotMessage()},
        {"a move into a full slot",
         [&](cloud::Completion done) { move("elsewhere", at, kSlot, done); }, "elsewhere",
         AppointmentRules::fullSlotMessage()},
        {"a begun visit into a full slot: the visit's own refusal comes first",
         [&](cloud::Completion done) { move("begun", at, kSlot, done); }, "begun",
         AppointmentRules::refusalMessage(AppointmentRules::Change::Move)},
        {"a move within the full slot, which counts the moved visit once",
         [&](cloud::Completion done) { move("a", at.addSecs(60), kSlot, done); }, "a", QString()},
        {"a booking into a slot with room",
         [&](cloud::Completion done) {
             AppointmentRules::book(appointments().document("new2"), booking(kOtherSlot), kZone,
                                    done);
         },
         "new2", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // For a new id this is nullopt, so a successful booking must make the document exist.
        const std::optional<Data> before = stored(c.id);
        const auto error = await(c.write);
        if (c.message.isEmpty()) {
            EXPECT_FALSE(error) << error->message.toStdString();
            EXPECT_NE(stored(c.id), before);
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_TRUE(AppointmentRules::isRefusal(&*error));
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(stored(c.id), before);
    }
    // A visit that is gone is a store failure, not a refusal.
    const auto gone = await(
        [&](cloud::Completion done) { AppointmentRules::confirm(appointments(), "gone", done); });
    ASSERT_TRUE(gone);
    // A missing document fails with NotFound.
    EXPECT_EQ(gone->code, cloud::Error::Code::NotFound);
    EXPECT_FALSE(AppointmentRules::isRefusal(&*gone));
}

TEST_F(Rules, DesksBookingAtOnceFillTheSlotExactly)
{
    put("a", visit(kSlot));
    std::vector<std::unique_ptr<cloud::Firestore>> desks;
    // Four further handles on the same file act as independent desks.
    for (int i = 0; i < 4; ++i)
        desks.push_back(open());
    int answered = 0, saved = 0, refused = 0;
    // Eight bookings race for a slot that already holds one. The limit is three, as the previous
    // test shows, so exactly two may succeed.
    for (auto &desk : desks)
        for (int j = 0; j < 2; ++j)
            AppointmentRules::book(appointments(desk.get()).document(), booking(kSlot), kZone,
                                   [&](const cloud::Error *e) {
                                       ++answered;
                                       saved += !e;
                                       refused += AppointmentRules::isRefusal(e);
                                   });
    // All eight completions must arrive before the counts are checked.
    ASSERT_TRUE(waitFor([&] { return answered == 8; }));
    EXPECT_EQ(saved, AppointmentRules::kMaxPerSlot - 1);
    // Every failure must be a refusal, so no booking may fail with a store error under contention.
    EXPECT_EQ(refused, 8 - saved);
}

} // namespace
