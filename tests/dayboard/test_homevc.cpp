// The day board against a real store: the live list, the offer of actions by status, every
// status write with its exact fields and types, the popups' round trips, and the mended faults.

#include "support/DayboardFixture.h"

#include "dayboard/DayboardNotifications.h"
#include "dayboard/addNotesViewController.h"
#include "dayboard/homeTVCell.h"
#include "dayboard/paymentPopup1ViewController.h"
#include "dayboard/roomAllocationPopupViewController.h"
#include "dayboard/roomSelectionPopUpViewController.h"
#include "dayboard/selectDateViewTypeViewController.h"

#include "cloud/CloudApp.h"
#include "model/AppointmentFields.h"
#include "model/AppointmentRules.h"
#include "platform/AlertController.h"
#include "platform/Clock.h"
#include "platform/NavigationController.h"
#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <sqlite3.h>

using namespace model;
using platform::SwipeEdge;

namespace {

// Drives the day board, homeVC, against a real store set up by DayboardFixture: documents are
// written with put, update and remove, the board is opened, and rows, swipe actions, popups, the
// store-trouble banner and stored fields are read back. Store writes and listener snapshots arrive
// later, so checks that need them poll with waitUntil, while edits to the board's in-memory
// records are checked at once. DayBoard's helpers find rows and records by identifier, because
// rows move as snapshots arrive. RoomFlow and the suites built on it run each test with
// transitions off and on.
class DayBoard : public DayboardFixture
{
protected:
    // Three appointments of today at 09:00, 10:00 and 11:00 with the given statuses.
    void seedThree(qint64 a = 0, qint64 b = 0, qint64 c = 0)
    {
        // Rows of the first snapshot come out A, B, C, which the notes and swipe tests rely on
        // when A is removed and B and C move up.
        put("apptA", appointment("Asha", "Rao", a, today(QTime(9, 0))));
        put("apptB", appointment("Ben", "Thomas", b, today(QTime(10, 0))));
        put("apptC", appointment("Chitra", "Nair", c, today(QTime(11, 0))));
    }
    // Returns the table's cell at the row in section 0 as a day-board cell; callers pass rowOf(id)
    // so the lookup follows an identifier, and a null from the table stays null after the cast.
    dayboard::homeTVCell *cellAt(int row) const
    {
        return static_cast<dayboard::homeTVCell *>(
            board()->homeTableView->cellForRowAtIndexPath(platform::IndexPath{0, row}));
    }
    // Returns the board's own record object for id, the one its list holds, so a test can read it
    // or change it in place to act as a desk that has not yet heard of a store change.
    model::AppointmentPtr record(const QString &id) const
    {
        return dayboard::firstWithId(board()->allAppointmentArray, id);
    }
    // Reads the stored document directly; a missing appointment_status gives nullopt, so a missing
    // field is told apart from a stored 0.
    std::optional<qint64> storedStatus(const QString &id)
    {
        const cloud::Data d = fetch(id);
        if (!d.contains(AppointmentKey::appointmentStatus))
            return std::nullopt;
        return d.value(AppointmentKey::appointmentStatus).toInt();
    }
    // Polls the board's record, not the store, until it shows the status; a record not in the list
    // yet counts as not there.
    bool waitForStatus(const QString &id, qint64 status)
    {
        return waitUntil([&] {
            auto r = record(id);
            return r && r->appointmentStatus == status;
        });
    }
};

// Documents at 00:00 and 23:59:59 today are shown, while tomorrow's 00:00 and yesterday's 23:59:59
// are not, so the day includes its start and excludes the next midnight. The three shown come out
// by time here (midnight, noon, late), not in the order they were put, and the busy overlay is
// gone.
TEST_F(DayBoard, ListsExactlyTodaysAppointmentsInStoreOrder)
{
    put("midnight", appointment("At", "Midnight", 0, today(QTime(0, 0))));
    put("late", appointment("Very", "Late", 0, today(QTime(23, 59, 59))));
    put("tomorrow", appointment("Next", "Day", 0, today(QTime(0, 0)).addDays(1)));
    put("yesterday", appointment("Last", "Day", 0, today(QTime(23, 59, 59)).addDays(-1)));
    put("noon", appointment("At", "Noon", 0, today(QTime(12, 0))));
    openBoard();
    EXPECT_EQ(shownIds(), (QStringList{"midnight", "noon", "late"}));
    EXPECT_EQ(board()->homeTableView->numberOfRows(0), 3);
    EXPECT_FALSE(platform::BusyOverlay::isShown(window()));
}

TEST_F(DayBoard, EmptyDayRemovesTheOverlayAndShowsNoRows)
{
    openBoard();
    // An empty day must still take the overlay away; it is polled because no row arrives to mark
    // that loading ended.
    EXPECT_TRUE(waitUntil([&] { return !platform::BusyOverlay::isShown(window()); }));
    EXPECT_EQ(board()->homeTableView->numberOfRows(0), 0);
}

// The tab chosen before a snapshot stays chosen after it: status 3 drops A from the checked-in
// view while selectedPage stays 2. A new status-2 booking at 08:00 comes after B although it is
// earlier, and removing B from the store takes its row away in the all view.
TEST_F(DayBoard, FollowsTheStoreLiveAndKeepsTheChosenTab)
{
    seedThree(2, 2, 0);
    openBoard();
    board()->checkedIn();
    EXPECT_EQ(shownIds(), (QStringList{"apptA", "apptB"}));

    // Another desk engages A: it leaves the checked-in tab at the snapshot.
    update("apptA", {{AppointmentKey::appointmentStatus, 3}});
    EXPECT_TRUE(waitUntil([&] { return shownIds() == QStringList{"apptB"}; }));
    EXPECT_EQ(board()->selectedPage, 2);

    // A new booking for today arrives as the last row of all.
    put("apptD", appointment("Dev", "Iyer", 2, today(QTime(8, 0))));
    EXPECT_TRUE(waitUntil([&] { return shownIds() == QStringList({"apptB", "apptD"}); }));
    board()->all();
    EXPECT_EQ(shownIds(), (QStringList{"apptA", "apptB", "apptC", "apptD"}));

    remove("apptB");
    EXPECT_TRUE(waitUntil([&] { return shownIds() == QStringList({"apptA", "apptC", "apptD"}); }));
}

// Each case calls a tab through a member-function pointer and names its button and underline the
// same way; after each call the rows match the tab, its button is checked, and exactly one of the
// four underlines is visible, the chosen one.
TEST_F(DayBoard, StatusTabsFilterAndMarkTheChosenTab)
{
    put("p0", appointment("A", "Booked", 0, today(QTime(9, 0))));
    put("p2", appointment("B", "In", 2, today(QTime(9, 30))));
    put("p4", appointment("C", "Out", 4, today(QTime(10, 0))));
    put("p5", appointment("D", "Missed", 5, today(QTime(10, 30))));
    openBoard();
    struct Case
    {
        void (dayboard::homeVC::*tab)();
        QPushButton *dayboard::homeVC::*button;
        QLabel *dayboard::homeVC::*underline;
        QStringList rows;
    };
    const std::vector<Case> cases = {
        {&dayboard::homeVC::completed,
         &dayboard::homeVC::completedBtn,
         &dayboard::homeVC::completedBtnUnderlineLbl,
         {"p4"}},
        {&dayboard::homeVC::noShow,
         &dayboard::homeVC::noShowBtn,
         &dayboard::homeVC::noShowUnderlineLbl,
         {"p5"}},
        {&dayboard::homeVC::checkedIn,
         &dayboard::homeVC::checkedInBtn,
         &dayboard::homeVC::checkedInUnderlineLbl,
         {"p2"}},
        {&dayboard::homeVC::all,
         &dayboard::homeVC::allBtn,
         &dayboard::homeVC::allUnderlineLbl,
         {"p0", "p2", "p4", "p5"}},
    };
    for (const Case &c : cases) {
        (board()->*c.tab)();
        EXPECT_EQ(shownIds(), c.rows);
        EXPECT_TRUE((board()->*c.button)->isChecked());
        int underlines = 0;
        for (QLabel *l : {board()->allUnderlineLbl, board()->checkedInUnderlineLbl,
                          board()->noShowUnderlineLbl, board()->completedBtnUnderlineLbl})
            underlines += l->isVisibleTo(board()) ? 1 : 0;
        EXPECT_EQ(underlines, 1);
        EXPECT_TRUE((board()->*c.underline)->isVisibleTo(board()));
    }
}

// Seeds one row per case at 08:00 plus n minutes, then checks the titles offered on each edge by
// identifier. The sets depend on status and, for 3 and 4, on whether case_sheet_url is non-empty;
// 7 is treated like 5, a status that reads as 0 (absent, text or null) gets the booked actions,
// and 2.0 the checked-in ones. No row's first action runs on a full swipe.
TEST_F(DayBoard, OffersActionsByStatus)
{
    struct Case
    {
        const char *name;
        cloud::Data extra;
        qint64 status; // -1: no status stored
        QStringList leading, trailing;
    };
    const std::vector<Case> cases = {
        {"booked", {}, 0, {"Reschedule"}, {"Confirm", "No Show"}},
        {"confirmed", {}, 1, {"Reschedule"}, {"Check In"}},
        // Checked in: still moved to another time.
        {"checked in", {}, 2, {"Consent Form", "Payment", "Reschedule"}, {"Engage"}},
        {"engaged, case sheet empty",
         {{"case_sheet_url", ""}},
         3,
         {"Consent Form", "Payment"},
         {"Check Out"}},
        {"engaged, case sheet stored",
         {{"case_sheet_url", "https://x/cs.pdf"}},
         3,
         {"Consent Form", "Payment", "View Case Sheet"},
         {"Check Out"}},
        {"checked out, case sheet stored",
         {{"case_sheet_url", "https://x/cs.pdf"}},
         4,
         {"Payment", "View Case Sheet"},
         {}},
        {"checked out, case sheet empty", {{"case_sheet_url", ""}}, 4, {"Payment"}, {}},
        {"no show", {}, 5, {}, {"ReInstate"}},
        {"unknown status", {}, 7, {}, {"ReInstate"}},
        {"no status (reads booked)", {}, -1, {"Reschedule"}, {"Confirm", "No Show"}},
        {"status as the text 2 (reads booked)",
         {{"appointment_status", "2"}},
         -1,
         {"Reschedule"},
         {"Confirm", "No Show"}},
        {"status null (reads booked)",
         {{"appointment_status", cloud::Value()}},
         -1,
         {"Reschedule"},
         {"Confirm", "No Show"}},
        {"status 2.0 (reads checked in)",
         {{"appointment_status", 2.0}},
         -1,
         {"Consent Form", "Payment", "Reschedule"},
         {"Engage"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        cloud::Data d = appointment("P", QString::number(n), c.status, today(QTime(8, n)));
        // Keys of extra are inserted after appointment has built the document, replacing any key
        // it set, so the last three cases store the status value given in extra.
        for (auto it = c.extra.begin(); it != c.extra.end(); ++it)
            d.insert(it.key(), it.value());
        put(QStringLiteral("case%1").arg(n++), d);
    }
    openBoard();
    n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("case%1").arg(n++);
        EXPECT_EQ(offered(id, SwipeEdge::Leading), c.leading);
        EXPECT_EQ(offered(id, SwipeEdge::Trailing), c.trailing);
        for (SwipeEdge edge : {SwipeEdge::Leading, SwipeEdge::Trailing})
            EXPECT_FALSE(board()
                             ->homeTableView->swipeActions(platform::IndexPath{0, rowOf(id)}, edge)
                             .performsFirstActionWithFullSwipe);
    }
}

// Colour, image and Normal style are checked for each action offered to a checked-in row and an
// engaged row. The title is asserted to be in the table first, so an unexpected action stops the
// test before colours.at would throw.
TEST_F(DayBoard, ActionsCarryTheirColours)
{
    put("in", appointment("A", "B", 2, today(QTime(9, 0))));
    put("eng", appointment("C", "D", 3, today(QTime(9, 30))));
    openBoard();
    const std::map<QString, QColor> colours = {
        {"Consent Form", QColor(247, 191, 0)}, {"Payment", QColor(30, 133, 215)},
        {"Reschedule", QColor(31, 122, 37)},   {"Engage", QColor(212, 0, 255)},
        {"Check Out", QColor(212, 106, 151)},  {"View Case Sheet", QColor(158, 82, 16)}};
    for (const QString id : {"in", "eng"})
        for (SwipeEdge edge : {SwipeEdge::Leading, SwipeEdge::Trailing})
            for (const auto &a :
                 board()
                     ->homeTableView->swipeActions(platform::IndexPath{0, rowOf(id)}, edge)
                     .actions) {
                SCOPED_TRACE(a.title().toStdString());
                ASSERT_TRUE(colours.count(a.title()));
                EXPECT_EQ(a.backgroundColor(), colours.at(a.title()));
                EXPECT_FALSE(a.image().isNull());
                EXPECT_EQ(a.style(), platform::ContextualAction::Style::Normal);
            }
}

// One seeded row per action, each starting from its from status, with the minute taken from the
// index to keep times distinct. The stored status must be an integer equal to the target; among
// these actions only Confirm writes is_confirmed, as integer 1, and only Check In writes
// check_in_time, equal to the clock's now.
TEST_F(DayBoard, StatusWritesStoreExactFieldsAndTypes)
{
    struct Case
    {
        const char *action;
        qint64 from, to;
        bool confirmed, checkInTime;
    };
    const std::vector<Case> cases = {
        {"Confirm", 0, 1, true, false},    {"No Show", 0, 5, false, false},
        {"Check In", 1, 2, false, true},   {"Check Out", 3, 4, false, false},
        {"ReInstate", 5, 0, false, false},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        put(QStringLiteral("w%1").arg(i),
            appointment("W", QString::number(i), cases[i].from, today(QTime(9, int(i)))));
    openBoard();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.action);
        const QString id = QStringLiteral("w%1").arg(i);
        const auto before = record(id);
        ASSERT_TRUE(swipe(id, SwipeEdge::Trailing, c.action));
        // The record changes at once; the confirm flag waits for the store's read-back.
        EXPECT_EQ(before->appointmentStatus, c.to);
        EXPECT_EQ(before->confirm, false);
        EXPECT_TRUE(
            waitUntil([&] { return fetch(id).value("appointment_status").toInt() == c.to; }));
        const cloud::Data d = fetch(id);
        EXPECT_EQ(d.value("appointment_status"), cloud::Value(c.to)); // an integer, not 1.0
        EXPECT_EQ(d.contains("is_confirmed"), c.confirmed);
        if (c.confirmed) {
            EXPECT_EQ(d.value("is_confirmed"), cloud::Value(1));
        }
        EXPECT_EQ(d.contains("check_in_time"), c.checkInTime);
        if (c.checkInTime) {
            EXPECT_EQ(d.value("check_in_time"),
                      cloud::Value(cloud::Timestamp::fromDateTime(platform::Clock::now())));
        }
        // record(id) != before shows the listener has replaced the object, so the confirm check
        // after it reads the stored value, not the in-place edit.
        EXPECT_TRUE(waitUntil(
            [&] { return record(id) != before && record(id)->appointmentStatus == c.to; }));
        if (c.confirmed) {
            EXPECT_EQ(record(id)->confirm, true);
        }
    }
}

// Takes one appointment from booked through Confirm, Check In, Engage with room 1 and Check Out.
// After each write the test waits for the store and then for the board's record, since the next
// action is offered from the record's status.
TEST_F(DayBoard, WholeDayOfAPatient)
{
    put("day", appointment("Asha", "Rao", 0, today(QTime(9, 0))));
    openBoard();
    ASSERT_TRUE(swipe("day", SwipeEdge::Trailing, "Confirm"));
    ASSERT_TRUE(waitUntil([&] { return storedStatus("day") == 1; }));
    ASSERT_TRUE(waitForStatus("day", 1));
    ASSERT_TRUE(swipe("day", SwipeEdge::Trailing, "Check In"));
    ASSERT_TRUE(waitUntil([&] { return storedStatus("day") == 2; }));
    ASSERT_TRUE(waitForStatus("day", 2));

    ASSERT_TRUE(swipe("day", SwipeEdge::Trailing, "Engage"));
    auto *rooms = presented<dayboard::roomAllocationPopupViewController>();
    ASSERT_NE(rooms, nullptr);
    EXPECT_EQ(board()->selectedRoom, "2"); // every popup reports room 2 as it loads
    platform::testing::tap(rooms->btn_room1);
    EXPECT_EQ(board()->selectedRoom, "1");
    platform::testing::tap(rooms->btn_allocate);

    // Shown once the store has the room.
    dayboard::roomSelectionPopUpViewController *done = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        done = presented<dayboard::roomSelectionPopUpViewController>();
        return done != nullptr;
    }));
    // The success message comes as three runs: the room in bold, plain joining text, then the
    // patient's full name.
    ASSERT_EQ(done->messageRuns().size(), 3);
    EXPECT_EQ(done->messageRuns()[0].text, "Room 1");
    EXPECT_TRUE(done->messageRuns()[0].bold);
    EXPECT_EQ(done->messageRuns()[1].text, " is successfully allocated to ");
    EXPECT_FALSE(done->messageRuns()[1].bold);
    EXPECT_EQ(done->messageRuns()[2].text, "Asha Rao");
    // The allocation stores room "1" as text together with status 3.
    EXPECT_TRUE(waitUntil([&] {
        const cloud::Data d = fetch("day");
        return d.value("room") == cloud::Value("1") &&
               d.value("appointment_status") == cloud::Value(3);
    }));
    // It closes itself after its three seconds.
    EXPECT_TRUE(
        waitUntil([&] { return !presented<dayboard::roomSelectionPopUpViewController>(); }, 6000));
    ASSERT_TRUE(waitForStatus("day", 3));
    EXPECT_EQ(record("day")->room, "1");

    ASSERT_TRUE(swipe("day", SwipeEdge::Trailing, "Check Out"));
    ASSERT_TRUE(waitUntil([&] { return storedStatus("day") == 4; }));
    board()->completed();
    // The completed tab shows the checked-out row once the listener has delivered status 4.
    EXPECT_TRUE(waitUntil([&] { return shownIds() == QStringList{"day"}; }));
}

// The board's Confirm is the calendar's rule too: a visit the store holds as begun is not
// confirmed again, whatever the row still shows.
TEST_F(DayBoard, ConfirmOfAVisitTheStoreHoldsAsBegunIsRefused)
{
    // Statuses 2 to 5 are stored at distinct minutes; for each, the board's record is set back to
    // 0 so Confirm is offered, and the store then refuses the write with the alert carrying the
    // Confirm refusal message.
    for (qint64 status : {2, 3, 4, 5}) {
        SCOPED_TRACE(status);
        const QString id = QStringLiteral("v%1").arg(status);
        put(id, appointment("Vera", QString::number(status), status, today(QTime(9, status))));
    }
    openBoard();
    for (qint64 status : {2, 3, 4, 5}) {
        SCOPED_TRACE(status);
        const QString id = QStringLiteral("v%1").arg(status);
        // This desk has not yet heard of the check-in: its row still offers Confirm.
        record(id)->appointmentStatus = 0;
        ASSERT_TRUE(swipe(id, SwipeEdge::Trailing, "Confirm"));
        platform::AlertController *refused = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            refused = presented<platform::AlertController>();
            return refused != nullptr;
        }));
        EXPECT_EQ(refused->alertTitle(), QStringLiteral("Hey!"));
        EXPECT_EQ(refused->message(),
                  AppointmentRules::refusalMessage(AppointmentRules::Change::Confirm));
        // OK must leave nothing presented before the next status is tried.
        refused->triggerAction(QStringLiteral("OK"));
        EXPECT_TRUE(waitUntil([&] { return !presented<platform::ViewController>(); }));
        // The stored status and the absence of is_confirmed are unchanged after the refusal.
        EXPECT_EQ(storedStatus(id), status);
        EXPECT_FALSE(fetch(id).contains(AppointmentKey::isConfirmed));
        EXPECT_TRUE(board()->storeBanner()->isHidden()) << "a refusal is no store trouble";
    }
}

// A status stored as text reads as booked on the board and in the store's check alike: Confirm
// is offered and saved.
TEST_F(DayBoard, ConfirmOfAStatusStoredAsTextIsSaved)
{
    // Text statuses "0", "2" and "abc" are stored over the numeric one; "2" would mean checked in
    // as a number, yet all three read as booked.
    for (const char *text : {"0", "2", "abc"}) {
        cloud::Data d = appointment("Tess", QLatin1String(text), 0, today(QTime(9, 0)));
        d.insert(AppointmentKey::appointmentStatus, cloud::Value(text));
        put(QStringLiteral("t") + QLatin1String(text), d);
    }
    openBoard();
    for (const char *text : {"0", "2", "abc"}) {
        SCOPED_TRACE(text);
        const QString id = QStringLiteral("t") + QLatin1String(text);
        EXPECT_EQ(record(id)->appointmentStatus, Booked);
        ASSERT_TRUE(swipe(id, SwipeEdge::Trailing, "Confirm"));
        ASSERT_TRUE(waitUntil([&] { return storedStatus(id) == Confirmed; }));
        // is_confirmed is stored as a 64-bit integer 1, not a boolean.
        EXPECT_EQ(fetch(id).value(AppointmentKey::isConfirmed), cloud::Value(std::int64_t(1)));
        EXPECT_FALSE(presented<platform::AlertController>()) << "nothing refused";
        EXPECT_TRUE(board()->storeBanner()->isHidden());
    }
}

// A checked-in visit's Reschedule hands it to the calendar as a booked one's does.
TEST_F(DayBoard, RescheduleOfACheckedInVisitHandsItToTheCalendar)
{
    put("in", appointment("Inez", "Das", CheckedIn, today(QTime(9, 0))));
    openBoard();
    ASSERT_TRUE(swipe("in", SwipeEdge::Leading, "Reschedule"));
    // Tab 1 holds the calendar, which receives the board's record object in reschedule mode.
    EXPECT_EQ(tabs()->selectedIndex(), 1);
    EXPECT_EQ(calendar()->rescheduleSelect, true);
    EXPECT_EQ(calendar()->rescheduleObject, record("in"));
}

// The room popups present, close and follow one another with transitions off and on.
class RoomFlow : public DayBoard, public ::testing::WithParamInterface<bool>
{
protected:
    // Transitions are switched after the fixture's own setup, so the parameter decides them for
    // the whole test.
    void SetUp() override
    {
        DayBoard::SetUp();
        platform::setAnimationsEnabled(GetParam());
    }
};

// Allocating without choosing writes room "2", the room the popup reports as it loads. For b,
// choosing room 1 then cancelling closes the popup at once, with transitions on too, and leaves b
// with no room and status 2.
TEST_P(RoomFlow, AllocatingAtOnceWritesRoomTwoAndCancelWritesNothing)
{
    put("a", appointment("Asha", "Rao", 2, today(QTime(9, 0))));
    put("b", appointment("Ben", "Paul", 2, today(QTime(9, 30))));
    openBoard();
    ASSERT_TRUE(swipe("a", SwipeEdge::Trailing, "Engage"));
    auto *rooms = presented<dayboard::roomAllocationPopupViewController>();
    ASSERT_NE(rooms, nullptr);
    rooms->allocate();
    EXPECT_TRUE(waitUntil([&] { return fetch("a").value("room") == cloud::Value("2"); }));
    ASSERT_TRUE(
        waitUntil([&] { return !presented<dayboard::roomSelectionPopUpViewController>(); }, 6000));

    ASSERT_TRUE(swipe("b", SwipeEdge::Trailing, "Engage"));
    rooms = presented<dayboard::roomAllocationPopupViewController>();
    ASSERT_NE(rooms, nullptr);
    rooms->room1();
    rooms->cancel();
    EXPECT_EQ(presented<platform::ViewController>(), nullptr);
    EXPECT_FALSE(fetch("b").contains("room"));
    EXPECT_EQ(storedStatus("b"), 2);
}

// Names the instances Animated for true and Instant for false.
INSTANTIATE_TEST_SUITE_P(Transitions, RoomFlow, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Animated" : "Instant";
                         });

// The allocate notification is posted with no identifier, an empty one and a number; none of them
// may present a popup.
TEST_F(DayBoard, AllocateWithoutAnAppointmentDoesNothing)
{
    openBoard();
    for (const QVariantMap &info :
         {QVariantMap{}, QVariantMap{{dayboard::kAppointmentIdKey, QString()}},
          QVariantMap{{dayboard::kAppointmentIdKey, 42}}}) {
        platform::NotificationCenter::defaultCenter().post(dayboard::kAllocateNotification, nullptr,
                                                           info);
        EXPECT_EQ(presented<platform::ViewController>(), nullptr);
    }
}

// Notes are opened from B's cell on row 1; removing A moves B to row 0 and C to row 1 before
// submit, and the notes must still land on B, with C untouched and B's record updated by the
// read-back.
TEST_F(DayBoard, NotesPopupWritesToTheAppointmentItWasOpenedFor)
{
    seedThree();
    openBoard();
    auto *cell = cellAt(rowOf("apptB"));
    ASSERT_NE(cell, nullptr);
    platform::testing::tap(cell->btn_notes);
    auto *notes = presented<dayboard::addNotesViewController>();
    ASSERT_NE(notes, nullptr);
    // Never written: the placeholder shows.
    EXPECT_EQ(notes->txt_notes->toPlainText(), "Enter Special Notes for the doctor");
    // Starting to edit clears the placeholder, so the typed text replaces it rather than following
    // it.
    notes->textViewDidBeginEditing();
    EXPECT_EQ(notes->txt_notes->toPlainText(), "");
    notes->txt_notes->setPlainText("Left knee, avoid deep flexion");

    // Meanwhile another desk removes the first row: B moves up one row.
    remove("apptA");
    ASSERT_TRUE(waitUntil([&] { return shownIds() == QStringList({"apptB", "apptC"}); }));
    notes->submit();
    EXPECT_TRUE(waitUntil([&] {
        return fetch("apptB").value("notes") == cloud::Value("Left knee, avoid deep flexion");
    }));
    EXPECT_FALSE(fetch("apptC").contains("notes"));
    EXPECT_TRUE(waitUntil(
        [&] { return record("apptB")->appointmentNotes == "Left knee, avoid deep flexion"; }));
}

// Cancel on A writes nothing; C submitted without editing stores the placeholder text itself as
// its notes.
TEST_F(DayBoard, UntouchedNotesWriteThePlaceholderAndCancelWritesNothing)
{
    seedThree();
    openBoard();
    const auto open = [&](const QString &id) {
        auto *cell = cellAt(rowOf(id));
        // addnotes gets the cell's notes button as sender, the way a tap would call it.
        board()->addnotes(cell->btn_notes);
        return presented<dayboard::addNotesViewController>();
    };
    auto *notes = open("apptA");
    ASSERT_NE(notes, nullptr);
    notes->cancel();
    EXPECT_EQ(presented<platform::ViewController>(), nullptr);
    notes = open("apptC");
    ASSERT_NE(notes, nullptr);
    notes->submit();
    EXPECT_TRUE(waitUntil([&] {
        return fetch("apptC").value("notes") == cloud::Value("Enter Special Notes for the doctor");
    }));
    EXPECT_FALSE(fetch("apptA").contains("notes"));
}

// The action is copied from the configuration made while B stood on row 1, and its handler runs
// after A's removal put C on row 1; it still confirms B, so the action is tied to B, not to the
// row.
TEST_F(DayBoard, SwipedActionWritesToTheSwipedAppointmentAfterAReorder)
{
    seedThree();
    openBoard();
    // Offered for B while it stands on row 1 ...
    const auto config = board()->homeTableView->swipeActions(platform::IndexPath{0, rowOf("apptB")},
                                                             SwipeEdge::Trailing);
    const platform::ContextualAction *confirm = config.find("Confirm");
    ASSERT_NE(confirm, nullptr);
    // ... then a snapshot from another desk shifts the rows ...
    remove("apptA");
    ASSERT_TRUE(waitUntil([&] { return shownIds() == QStringList({"apptB", "apptC"}); }));
    // ... and the tap still confirms B.
    platform::ContextualAction action = *confirm;
    // Calls the handler as the table would on a tap, with a completion that ignores its argument.
    action.handler()(action, nullptr, [](bool) {});
    EXPECT_TRUE(waitUntil([&] { return storedStatus("apptB") == 1; }));
    EXPECT_EQ(storedStatus("apptC"), 0);
}

// A tap flips the record and the flag image at once and stores boolean true; the second tap, made
// after the read-back, stores false.
TEST_F(DayBoard, FlagTogglesAndWritesABoolean)
{
    put("f", appointment("F", "G", 0, today(QTime(9, 0))));
    openBoard();
    const auto flagButton = [&] { return cellAt(0)->btn_flag; };
    platform::testing::tap(flagButton());
    EXPECT_EQ(record("f")->isFlagged, true);
    EXPECT_EQ(dayboard::homeTVCell::imageNameOf(flagButton()), "flag1");
    EXPECT_TRUE(waitUntil([&] { return fetch("f").value("is_flagged") == cloud::Value(true); }));
    // Waiting for the read-back first means the second tap starts from the stored true.
    ASSERT_TRUE(waitUntil([&] { return record("f")->isFlagged == true; }));
    platform::testing::tap(flagButton());
    EXPECT_TRUE(waitUntil([&] { return fetch("f").value("is_flagged") == cloud::Value(false); }));
}

// Holds the store's write lock from another connection, as a stuck desk would.
class WriteLock
{
public:
    // Opens a separate connection to the store's file and begins an exclusive transaction, which
    // SQLite takes at once, so the board's writes meet a held lock from their first attempt; ok
    // reports whether it was taken.
    explicit WriteLock(const QString &path)
    {
        sqlite3_open(path.toUtf8().constData(), &m_db);
        m_ok = sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~WriteLock() { release(); }
    // Rolls back and closes once; setting m_db to null makes a later call, including the
    // destructor's after an explicit release, do nothing.
    void release()
    {
        if (!m_db)
            return;
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
        m_db = nullptr;
    }
    bool ok() const { return m_ok; }

private:
    sqlite3 *m_db = nullptr;
    bool m_ok = false;
};

// A Confirm on r and a flag on s fail under the lock, and the banner counts both; once the lock is
// gone, the banner's lines are cleared one kind of action at a time as each is saved again.
TEST_F(DayBoard, FailedWriteRollsTheRowBackAndShowsTheBanner)
{
    put("r", appointment("Asha", "Rao", 0, today(QTime(9, 0))));
    put("s", appointment("Ben", "Paul", 0, today(QTime(9, 30))));
    openBoard();
    EXPECT_TRUE(board()->storeBanner()->isHidden());
    {
        WriteLock lock(storePath());
        ASSERT_TRUE(lock.ok());
        ASSERT_TRUE(swipe("r", SwipeEdge::Trailing, "Confirm"));
        // flag is passed the button of row 1's cell, the row s stands on, so the board finds the
        // appointment from the sender.
        board()->flag(cellAt(1)->btn_flag);
        EXPECT_EQ(record("r")->appointmentStatus, 1);
        EXPECT_EQ(record("s")->isFlagged, true);
        // The store gives up after its busy timeout; the rows go back to what is stored.
        EXPECT_TRUE(waitUntil([&] { return record("r")->appointmentStatus == 0; }, 15000));
        EXPECT_TRUE(waitUntil([&] { return record("s")->isFlagged == false; }, 15000));
        EXPECT_FALSE(board()->storeBanner()->isHidden());
        EXPECT_TRUE(board()->storeProblem().contains("2 changes were not saved"))
            << board()->storeProblem().toStdString();
        // The Confirm is one conditional write, made at the tap: the flag's is the later one.
        EXPECT_TRUE(board()->storeProblem().contains("the last: Flag for \u2068Ben Paul\u2069"))
            << board()->storeProblem().toStdString();
        EXPECT_EQ(presented<platform::ViewController>(), nullptr); // no modal per write
    }
    // The lock's destructor has rolled back by now, so the store reads again and r is still at 0.
    EXPECT_EQ(storedStatus("r"), 0);
    // A Confirm that gets through takes the Confirm's line away; the flag's stays until a flag
    // is saved.
    ASSERT_TRUE(swipe("r", SwipeEdge::Trailing, "Confirm"));
    EXPECT_TRUE(waitUntil([&] { return storedStatus("r") == 1; }));
    EXPECT_TRUE(waitUntil([&] {
        return board()->storeProblem().startsWith("Not saved: Flag for \u2068Ben Paul\u2069.");
    })) << board()->storeProblem().toStdString();
    EXPECT_FALSE(board()->storeBanner()->isHidden());
    board()->flag(cellAt(1)->btn_flag);
    EXPECT_TRUE(waitUntil([&] { return board()->storeBanner()->isHidden(); }));
}

// A notes save the store refuses keeps the popup and the typed text, with transitions off and
// on; saving them again closes it and takes the banner's line away.
class NotesFlow : public RoomFlow
{
};

// Under the lock, submit marks the popup as saving and disables its button until the store gives
// up; the popup then stays with the typed text, an error label and the button enabled, and no
// notes are stored. With the lock gone, the second submit saves the same text, closes the popup
// and clears the banner.
TEST_P(NotesFlow, AFailedSaveKeepsThePopupAndTheText)
{
    seedThree();
    openBoard();
    auto *cell = cellAt(rowOf("apptB"));
    ASSERT_NE(cell, nullptr);
    platform::testing::tap(cell->btn_notes);
    dayboard::addNotesViewController *notes = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        notes = presented<dayboard::addNotesViewController>();
        return notes && notes->isVisible();
    }));
    const QString typed = QStringLiteral("Left knee, avoid deep flexion");
    notes->textViewDidBeginEditing();
    notes->txt_notes->setPlainText(typed);
    {
        WriteLock lock(storePath());
        ASSERT_TRUE(lock.ok());
        notes->submit();
        EXPECT_TRUE(notes->isSaving());
        EXPECT_FALSE(notes->btn_submit->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return !notes->isSaving(); }, 15000));
    }
    // Drains pending events so any close queued by the failure has run before the popup is
    // checked.
    platform::testing::drainEvents();
    ASSERT_EQ(presented<dayboard::addNotesViewController>(), notes) << "the popup stays";
    EXPECT_EQ(notes->txt_notes->toPlainText(), typed);
    EXPECT_TRUE(notes->lbl_error->isVisible());
    EXPECT_TRUE(notes->btn_submit->isEnabled());
    EXPECT_TRUE(board()->storeProblem().startsWith("Not saved: Notes for \u2068Ben Thomas\u2069."))
        << board()->storeProblem().toStdString();
    EXPECT_FALSE(fetch("apptB").contains("notes"));

    notes->submit();
    EXPECT_TRUE(waitUntil([&] { return !presented<platform::ViewController>(); }));
    EXPECT_EQ(fetch("apptB").value("notes"), cloud::Value(typed));
    EXPECT_TRUE(waitUntil([&] { return board()->storeBanner()->isHidden(); }));
}

INSTANTIATE_TEST_SUITE_P(Transitions, NotesFlow, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Animated" : "Instant";
                         });

// The banner floats over the list's foot: the rows stay where the receptionist saw them, at
// both desk sizes, and the banner stays inside the list.
TEST_F(DayBoard, TheBannerLeavesTheRowsWhereTheyStand)
{
    // Twelve rows at 8 plus i/2 hours and 30 times i%2 minutes, 08:00 to 13:30; i = 5 gives 10:30.
    for (int i = 0; i < 12; ++i)
        put(QStringLiteral("r%1").arg(i),
            appointment("Pat", QString::number(i), 0, today(QTime(8 + i / 2, 30 * (i % 2)))));
    openBoard();
    // For each desk size, the window tops of the first four rows are taken before and after a
    // failed flag save; the banner must leave them unchanged, fit inside the list's rect, and be
    // at least its minimum size hint tall.
    for (const QSize &size : platform::testing::kDeskScreens) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(platform::testing::moveToScreen(window(), size));
        window()->resize(size);
        platform::testing::drainEvents();
        const auto rowTops = [&] {
            QList<int> tops;
            for (int r = 0; r < 4; ++r) {
                QWidget *c =
                    board()->homeTableView->cellForRowAtIndexPath(platform::IndexPath{0, r});
                // -1 marks a row with no cell, which the ASSERT after the first reading rejects.
                tops.append(c ? c->mapTo(window(), QPoint(0, 0)).y() : -1);
            }
            return tops;
        };
        const QList<int> before = rowTops();
        ASSERT_FALSE(before.contains(-1));
        {
            WriteLock lock(storePath());
            ASSERT_TRUE(lock.ok());
            board()->flag(cellAt(0)->btn_flag);
            ASSERT_TRUE(waitUntil([&] { return !board()->storeBanner()->isHidden(); }, 15000));
        }
        platform::testing::drainEvents();
        EXPECT_EQ(rowTops(), before);
        const QWidget *list = board()->homeTableView;
        const QRect banner(board()->storeBanner()->mapTo(window(), QPoint(0, 0)),
                           board()->storeBanner()->size());
        const QRect listArea(list->mapTo(window(), QPoint(0, 0)), list->size());
        EXPECT_TRUE(listArea.contains(banner)) << banner.y() << " " << banner.height();
        EXPECT_GE(banner.height(), board()->storeBanner()->minimumSizeHint().height());
        // A flag that is saved takes the line away.
        board()->flag(cellAt(0)->btn_flag);
        ASSERT_TRUE(waitUntil([&] { return board()->storeBanner()->isHidden(); }));
    }
}

// The loop counts every poll that finds the success popup, which must stay zero, and ends when the
// banner reports one failed write. The row keeps status 2 and its earlier room, and after the lock
// is gone the store holds no room field.
TEST_P(RoomFlow, AnUnsavedRoomShowsOnlyTheFailure)
{
    put("a", appointment("Tanvi", "Joshi", 2, today(QTime(9, 0))));
    openBoard();
    ASSERT_TRUE(swipe("a", SwipeEdge::Trailing, "Engage"));
    auto *rooms = presented<dayboard::roomAllocationPopupViewController>();
    ASSERT_NE(rooms, nullptr);
    // The room before allocating, so the check below can show it was left as it was.
    const std::optional<QString> roomBefore = record("a")->room;
    {
        WriteLock lock(storePath());
        ASSERT_TRUE(lock.ok());
        int successShown = 0;
        rooms->allocate();
        // Until the store gives up, and after: never a success.
        EXPECT_TRUE(waitUntil(
            [&] {
                if (presented<dayboard::roomSelectionPopUpViewController>())
                    ++successShown;
                return board()->storeBanner()->failedWrites() == 1;
            },
            15000));
        platform::testing::drainEvents();
        EXPECT_EQ(successShown, 0);
        EXPECT_EQ(presented<dayboard::roomSelectionPopUpViewController>(), nullptr);
        EXPECT_TRUE(
            board()->storeProblem().contains("Not saved: Room 2 for \u2068Tanvi Joshi\u2069."))
            << board()->storeProblem().toStdString();
        EXPECT_EQ(record("a")->appointmentStatus, 2) << "the row stays checked in";
        EXPECT_EQ(record("a")->room, roomBefore);
    }
    EXPECT_EQ(storedStatus("a"), 2);
    EXPECT_FALSE(fetch("a").contains("room"));
}

// The store is reconfigured before the board opens, so the listener cannot start: the banner shows
// paused with no busy overlay. A notes post for x1 then fails, printing one error line to the
// console and adding a second banner line. Both labels use plain text, so stored text is not taken
// as markup.
TEST_F(DayBoard, DuringAnOutageBothPausedAndNotSavedShow)
{
    // Nothing listens on port 1: the shared store's server is down when the desk starts.
    cloud::CloudApp::reset();
    QString error;
    ASSERT_TRUE(cloud::CloudApp::configure(
        {QStringLiteral("postgresql://velmora@127.0.0.1:1/none"), QString()}, &error))
        << error.toStdString();
    openBoard(false);
    platform::StoreTrouble *banner = board()->storeBanner();
    ASSERT_TRUE(waitUntil([&] { return banner->isPaused(); }));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_FALSE(platform::BusyOverlay::isShown(window()));

    platform::testing::ConsoleCapture console;
    platform::NotificationCenter::defaultCenter().post(
        dayboard::kSubmitNotesNotification, nullptr,
        QVariantMap{{dayboard::kNotesKey, QStringLiteral("call back")},
                    {dayboard::kAppointmentIdKey, QStringLiteral("x1")}});
    ASSERT_TRUE(waitUntil([&] { return banner->failedWrites() == 1; }));
    // The console names the failure and its error.
    const QStringList failed =
        console.lines().filter(QRegularExpression(QStringLiteral("^Error updating document: .")));
    EXPECT_EQ(failed.size(), 1) << console.lines().join(QLatin1Char('\n')).toStdString();
    const QStringList lines = board()->storeProblem().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << board()->storeProblem().toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Live updates are paused")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Not saved: Notes for the appointment.")));
    for (const char *name : {"lbl_storePaused", "lbl_storeNotSaved"}) {
        auto *label = banner->findChild<QLabel *>(QString::fromLatin1(name));
        ASSERT_TRUE(label) << name;
        EXPECT_TRUE(label->isVisible()) << name;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
    }
}

// The pending close is taken as soon as the success popup shows; the popup is then closed early
// and a notes popup opened, and when the close runs within six seconds it must leave the notes
// popup and its half-typed text in place.
TEST_F(DayBoard, TimedCloseSparesAPopupOpenedMeanwhile)
{
    put("a", appointment("Asha", "Rao", 2, today(QTime(9, 0))));
    openBoard();
    ASSERT_TRUE(swipe("a", SwipeEdge::Trailing, "Engage"));
    presented<dayboard::roomAllocationPopupViewController>()->allocate();
    dayboard::roomSelectionPopUpViewController *allocated = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        allocated = presented<dayboard::roomSelectionPopUpViewController>();
        return allocated != nullptr;
    }));
    const platform::DispatchWorkItem close = board()->timedPopupClose();
    // The receptionist closes it early and starts typing notes.
    allocated->dismiss(false);
    auto *cell = cellAt(0);
    board()->addnotes(cell->btn_notes);
    auto *notes = presented<dayboard::addNotesViewController>();
    ASSERT_NE(notes, nullptr);
    notes->txt_notes->setPlainText("half-typed");
    ASSERT_TRUE(waitUntil([&] { return close.hasRun(); }, 6000));
    platform::testing::drainEvents();
    ASSERT_EQ(presented<dayboard::addNotesViewController>(), notes);
    EXPECT_EQ(notes->txt_notes->toPlainText(), "half-typed");
}

TEST_F(DayBoard, RescheduleDonePopupShowsAndCloses)
{
    openBoard();
    // The reschedule-success notification presents a popup that closes itself within the six
    // seconds waited.
    platform::NotificationCenter::defaultCenter().post(dayboard::kRescheduleSuccessNotification);
    EXPECT_NE(presented<platform::ViewController>(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return !presented<platform::ViewController>(); }, 6000));
}

// The clock is set one second before midnight, so only today's row shows, then moved to one second
// past it without any call to the board.
TEST_F(DayBoard, ListenerMovesToTheNewDayAtMidnight)
{
    platform::Clock::setForTesting(today(QTime(23, 59, 59)));
    put("todays", appointment("To", "Day", 0, today(QTime(10, 0))));
    put("tomorrows", appointment("To", "Morrow", 0, today(QTime(9, 0)).addDays(1)));
    openBoard();
    EXPECT_EQ(shownIds(), QStringList{"todays"});
    platform::Clock::setForTesting(today(QTime(0, 0, 1)).addDays(1));
    // No nudge: the board's own timer notices the new day.
    EXPECT_TRUE(waitUntil([&] { return shownIds() == QStringList{"tomorrows"}; }));
    EXPECT_EQ(board()->dayRange().start, today(QTime(0, 0)).addDays(1));
    // Still live on the new day.
    put("later", appointment("La", "Ter", 0, today(QTime(15, 0)).addDays(1)));
    EXPECT_TRUE(waitUntil([&] { return shownIds() == QStringList({"tomorrows", "later"}); }));
    // And yesterday's desk writes no longer show.
    update("todays", {{AppointmentKey::appointmentStatus, 1}});
    platform::testing::drainEvents();
    EXPECT_EQ(rowOf("todays"), -1);
}

// Reschedule selects tab 1 with the board's record in reschedule mode; add_patient from tab 0 also
// selects tab 1 but turns reschedule mode off.
TEST_F(DayBoard, RescheduleHandsTheAppointmentToTheCalendar)
{
    put("m", appointment("Move", "Me", 1, today(QTime(9, 0))));
    openBoard();
    ASSERT_TRUE(swipe("m", SwipeEdge::Leading, "Reschedule"));
    EXPECT_EQ(tabs()->selectedIndex(), 1);
    EXPECT_EQ(calendar()->rescheduleSelect, true);
    ASSERT_NE(calendar()->rescheduleObject, nullptr);
    EXPECT_EQ(calendar()->rescheduleObject, record("m")); // the shared record itself

    tabs()->setSelectedIndex(0);
    board()->add_patient();
    EXPECT_EQ(tabs()->selectedIndex(), 1);
    EXPECT_EQ(calendar()->rescheduleSelect, false);
}

// The chooser opens as a popover with two buttons, the first disabled; tapping the second selects
// tab 1 and closes it. navigateTabs reads kTagProperty from its sender, so a bare button tagged 1
// selects the calendar and turns reschedule mode off.
TEST_F(DayBoard, DateViewChooserSwitchesTabs)
{
    openBoard();
    calendar()->rescheduleSelect = true;
    board()->selectviewType();
    auto *chooser = presented<dayboard::selectDateViewTypeViewController>();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->modalPresentationStyle(), platform::ModalPresentationStyle::Popover);
    ASSERT_EQ(chooser->btn_preference.size(), 2);
    EXPECT_FALSE(chooser->btn_preference[0]->isEnabled()); // the day view is the board itself
    platform::testing::tap(chooser->btn_preference[1]);
    EXPECT_EQ(tabs()->selectedIndex(), 1);
    EXPECT_EQ(presented<platform::ViewController>(), nullptr);

    // Tag 1 from the board's own reading: the week calendar, out of reschedule mode.
    tabs()->setSelectedIndex(0);
    QPushButton one;
    one.setProperty(dayboard::kTagProperty, 1);
    calendar()->rescheduleSelect = true;
    board()->navigateTabs(&one);
    EXPECT_EQ(tabs()->selectedIndex(), 1);
    EXPECT_EQ(calendar()->rescheduleSelect, false);
}

// Registers the five scenes so each navigation is seen through lastFake. noform has an empty
// consent form and a case sheet; done has a consent form, a consultation and a phone number. An
// empty form pushes the consent screen and a filled one shows an alert instead; Payment opens the
// consultation screen when a consultation exists and the payment-type popup otherwise; the call
// button and a row tap open their scenes with the number and record.
TEST_F(DayBoard, ConsentFormPaymentAndCaseSheetOpenTheirScreens)
{
    for (const char *scene :
         {"consentform", "casesheet", "showconsultation", "patientSelected", "contact"})
        fakeScene(scene);
    cloud::Data noForm = appointment("No", "Form", 3, today(QTime(9, 0)));
    noForm.insert("consent_form", "");
    noForm.insert("case_sheet_url", "https://x/cs.pdf");
    cloud::Data done = appointment("Has", "Form", 2, today(QTime(9, 30)));
    done.insert("consent_form", "velmora-object://consent_form/form_1.jpg?token=t");
    done.insert("consultation",
                cloud::List{cloud::Map{
                    {"consultation_amount", "500"}, {"image", "x"}, {"paymode", "cash"}}});
    done.insert("patient_number", "9876543210");
    put("noform", noForm);
    put("done", done);
    openBoard();
    platform::NavigationController *nav = board()->navigationController();
    ASSERT_NE(nav, nullptr);

    ASSERT_TRUE(swipe("noform", SwipeEdge::Leading, "Consent Form"));
    // A push makes the stack two deep; each is popped without transition before the next action.
    ASSERT_EQ(nav->viewControllers().size(), 2);
    EXPECT_EQ(lastFake()->scene, "consentform");
    EXPECT_EQ(lastFake()->appointment, record("noform"));
    nav->popViewController(false);

    ASSERT_TRUE(swipe("noform", SwipeEdge::Leading, "View Case Sheet"));
    EXPECT_EQ(lastFake()->scene, "casesheet");
    nav->popViewController(false);

    ASSERT_TRUE(swipe("done", SwipeEdge::Leading, "Consent Form"));
    auto *alert = platform::AlertController::current(window());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), "");
    EXPECT_EQ(alert->message(), "You Already fulled consent form.");
    alert->triggerAction("OK");
    EXPECT_EQ(nav->viewControllers().size(), 1);

    ASSERT_TRUE(swipe("done", SwipeEdge::Leading, "Payment"));
    EXPECT_EQ(lastFake()->scene, "showconsultation");
    nav->popViewController(false);

    ASSERT_TRUE(swipe("noform", SwipeEdge::Leading, "Payment"));
    auto *payment = presented<dayboard::paymentPopup1ViewController>();
    ASSERT_NE(payment, nullptr);
    EXPECT_EQ(payment->appointmentObject, record("noform"));
    payment->cancel();

    auto *cell = cellAt(rowOf("done"));
    board()->call(cell->btn_call);
    EXPECT_EQ(lastFake()->scene, "contact");
    EXPECT_EQ(lastFake()->number, "9876543210");
    tabs()->dismiss(false);

    board()->homeTableView->tapRow(platform::IndexPath{0, rowOf("done")});
    EXPECT_EQ(lastFake()->scene, "patientSelected");
    EXPECT_EQ(lastFake()->appointment, record("done"));
}

// With no scenes registered, Consent Form pushes nothing and a row tap presents nothing, while
// Check Out still writes status 4.
TEST_F(DayBoard, ScreensOfLaterSubsystemsMissingStillWrite)
{
    put("a", appointment("Asha", "Rao", 3, today(QTime(9, 0))));
    openBoard();
    ASSERT_TRUE(swipe("a", SwipeEdge::Leading, "Consent Form")); // no "consentform" scene yet
    EXPECT_EQ(board()->navigationController()->viewControllers().size(), 1);
    board()->homeTableView->tapRow(platform::IndexPath{0, 0});
    EXPECT_EQ(presented<platform::ViewController>(), nullptr);
    ASSERT_TRUE(swipe("a", SwipeEdge::Trailing, "Check Out"));
    EXPECT_TRUE(waitUntil([&] { return storedStatus("a") == 4; }));
}

TEST_F(DayBoard, ExpandHidesTheAddButton)
{
    openBoard();
    board()->expandButtonTapped();
    EXPECT_TRUE(board()->addBtn->isHidden());
}

// A refusal that comes back while the receptionist has already opened a popup (notes, rooms,
// payment type) is shown over the popup, and the popup stays under it.
class RefusalUnderPopup : public RoomFlow
{
};

// For each popup, v's record is set back to 0 so Confirm is offered, and the popup is opened
// before the store refuses. The refusal alert must be presented by that popup and be on top; after
// OK the popup is still there, then everything is dismissed and v's stored status is still 2.
TEST_P(RefusalUnderPopup, IsShownOverThePopup)
{
    put("v", appointment("Vera", "Iyer", 2, today(QTime(9, 0)))); // checked in at another desk
    put("w", appointment("Wasim", "Khan", 2, today(QTime(9, 30))));
    openBoard();
    struct Case
    {
        const char *name;
        std::function<void()> open;
        std::function<platform::ViewController *()> popup;
    };
    const std::vector<Case> cases = {
        {"notes", [&] { cellAt(rowOf("w"))->btn_notes->click(); },
         [&] { return presented<dayboard::addNotesViewController>(); }},
        {"rooms", [&] { ASSERT_TRUE(swipe("w", SwipeEdge::Trailing, "Engage")); },
         [&] { return presented<dayboard::roomAllocationPopupViewController>(); }},
        {"payment type", [&] { ASSERT_TRUE(swipe("w", SwipeEdge::Leading, "Payment")); },
         [&] { return presented<dayboard::paymentPopup1ViewController>(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // This desk has not yet heard of the check-in: its row still offers Confirm.
        record("v")->appointmentStatus = 0;
        ASSERT_TRUE(swipe("v", SwipeEdge::Trailing, "Confirm"));
        c.open(); // before the store has answered
        platform::ViewController *popup = c.popup();
        ASSERT_NE(popup, nullptr);
        platform::AlertController *refused = platform::testing::shownAlert(window());
        ASSERT_NE(refused, nullptr);
        EXPECT_EQ(refused->alertTitle(), QStringLiteral("Hey!"));
        EXPECT_EQ(refused->message(), model::AppointmentRules::refusalMessage(
                                          model::AppointmentRules::Change::Confirm));
        EXPECT_EQ(refused->presentingViewController(), popup);
        const QString problem = platform::testing::alertOnTopProblem(window());
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        refused->triggerAction(QStringLiteral("OK"));
        EXPECT_EQ(c.popup(), popup) << "the popup stays";
        tabs()->dismiss(false);
        ASSERT_TRUE(waitUntil([&] { return !presented<platform::ViewController>(); }));
        EXPECT_EQ(storedStatus("v"), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Transitions, RefusalUnderPopup, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Animated" : "Instant";
                         });

} // namespace
