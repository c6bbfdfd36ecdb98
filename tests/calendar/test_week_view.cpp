// The week calendar screen against a real store: grid content, slot choice, the booking entry,
// the reschedule flow with its limit, the confirm write, the week buttons and the popup.

#include "AppFixture.h"
#include "cloud/support/PgTestServer.h"

#include "calendar/AddButton.h"
#include "calendar/AddOptionVC.h"
#include "calendar/CalendarScenes.h"
#include "calendar/ContentCollectionViewCell.h"
#include "calendar/CustomCollectionViewLayout.h"
#include "calendar/DateHeaderCell.h"
#include "calendar/PopOverOptionsController.h"
#include "calendar/RescheduleViewController.h"
#include "calendar/TimeHeaderCell.h"
#include "calendar/WeekViewController.h"
#include "calendar/chooseComplaintViewController.h"
#include "calendar/oldPatientBookingTableViewController.h"
#include "calendar/selectAppointmentDetailTVC.h"
#include "calendar/selectAppointmentVC.h"

#include "app/Extension.h"
#include "cloud/CloudApp.h"
#include "model/AppointmentFields.h"
#include "model/AppointmentRules.h"
#include "platform/BusyOverlay.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/StoreText.h"
#include "platform/Storyboard.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

using namespace calendar;
using platform::IndexPath;

namespace {

// The four slot rows every CalendarTest stores as the week_slot/rows document. Slot index i is
// grid section i + 1, because section 0 holds the date headers. Day d of March 2026 is item d − 8,
// because item 0 holds the time column, so slot 0 on Thursday 12 is cell (4, 1). No row covers
// 10:30 to 11:30, and the last row runs across noon.
const QStringList kSlots = {
    QStringLiteral("09:00AM - 09:30AM"), QStringLiteral("09:30AM - 10:00AM"),
    QStringLiteral("10:00AM - 10:30AM"), QStringLiteral("11:30AM - 12:30PM")};

// Empty screen that the popup test registers as the "contact" scene. The call button then has a
// controller to present, and its properties can be read.
class ContactStub : public platform::ViewController
{
};

// Fixture for one week screen over a real store. SetUp fixes the zone and the clock, registers the
// calendar scenes and stores the slot rows; each test then adds appointments with appointment()
// and shows the screen with open() or showWeek().
class CalendarTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // The zone is handed to the clock before the moment is, and every local() call reads this
        // member. A test that changes the zone must therefore set the clock again afterwards, as
        // the Los Angeles test does.
        zone = QTimeZone(QByteArrayLiteral("Asia/Kolkata"));
        platform::Clock::setTimeZoneForTesting(zone);
        // Wednesday 11 March 2026, 07:00: the week runs Monday 9 to Sunday 15.
        platform::Clock::setForTesting(local(11, 7));
        // Registered on the main storyboard so that screens made by scene name, such as the
        // "choosecomplaint" chooser in later tests, can be instantiated.
        registerCalendarScenes(platform::Storyboard::main());
        put(QStringLiteral("week_slot"), QStringLiteral("rows"),
            {{QStringLiteral("slot"), cloud::List(kSlots.begin(), kSlots.end())}});
    }

    void TearDown() override
    {
        // The pointer only borrows the controller that the window's root tab bar owns, so it is
        // cleared before the base tear-down takes the window down.
        week = nullptr;
        AppFixture::TearDown();
    }

    QDateTime local(int day, int h = 0, int m = 0) const
    {
        // A moment of March 2026 in the fixture's zone. local(12) is Thursday midnight, the form
        // in which appointment dates are stored.
        return QDateTime(QDate(2026, 3, day), QTime(h, m), zone);
    }

    // Writes or overwrites one appointment document under `id`. The date is local midnight of
    // `day`, the time is the text of kSlots[slot], and the phone number and email are built from
    // the id (for "c1" the number is "98450c1"). The status is always 0. isConfirmed is written
    // only for a confirmed record, so an unconfirmed one lacks the field, and later tests read it
    // as null. Calling again with the same id moves the record.
    void appointment(const QString &id, int day, int slot, const QString &name, qint64 category = 0,
                     bool confirmed = false)
    {
        cloud::Data data{
            {model::AppointmentKey::appointmentDate, cloud::Timestamp::fromDateTime(local(day))},
            {model::AppointmentKey::appointmentTime, kSlots.at(slot)},
            {model::AppointmentKey::patientFirstName, name},
            {model::AppointmentKey::patientNumber, QStringLiteral("98450") + id},
            {model::AppointmentKey::patientEmail, id + QStringLiteral("@example.org")},
            {model::AppointmentKey::appointmentStatus, cloud::Value(qint64(0))},
            {model::AppointmentKey::caseCategory, cloud::Value(category)}};
        if (confirmed)
            data.insert(model::AppointmentKey::isConfirmed, cloud::Value(qint64(1)));
        put(model::kAppointmentsCollection, id, data);
    }

    // Shows the calendar as tab 1 and waits for its slot rows and `count` records.
    // Shows the week calendar as the desk's second tab, without waiting for the store.
    platform::TabBarController *showWeek()
    {
        // Builds a new tab bar on every call, with a blank controller as tab 0 and a new
        // WeekViewController as tab 1. The window takes ownership, and `week` and
        // `tabBarController` only borrow. Both are replaced on each call, so tests that loop over
        // screen sizes get a fresh screen each round.
        auto tabs = std::make_unique<platform::TabBarController>();
        std::vector<std::unique_ptr<platform::ViewController>> screens;
        screens.push_back(std::make_unique<platform::ViewController>());
        auto calendar = std::make_unique<WeekViewController>();
        week = calendar.get();
        screens.push_back(std::move(calendar));
        tabs->setViewControllers(std::move(screens));
        tabBarController = tabs.get();
        window()->setRootViewController(std::move(tabs));
        // Selecting tab 1 shows the calendar. Nothing here waits for the store, so callers that
        // need data wait for it themselves, as open() and the first-visit test do.
        tabBarController->setSelectedIndex(1);
        return tabBarController;
    }

    void open(int count)
    {
        showWeek();
        // `count` must equal the appointments inside the loaded week only; records of other weeks
        // are not part of it, for example n1 to n3 on the 18th are left out of open(1). The drain
        // afterwards lets the grid apply the arrived data before tests read cells.
        ASSERT_TRUE(waitUntil([&] {
            return week->timeSlotArray.size() == kSlots.size() &&
                   week->FirebaseAppointmentArray().size() == count;
        }));
        platform::testing::drainEvents();
    }

    ContentCollectionViewCell *cell(int item, int section) const
    {
        // Returns null when the item has no live cell, for example when it is scrolled away. It
        // also returns null when the cell is not a content cell, as with the date headers of
        // section 0 and the time cells of item 0.
        return qobject_cast<ContentCollectionViewCell *>(
            week->weekCollectionView->cellForItem(IndexPath::forItem(item, section)));
    }
    QString header(int item) const
    {
        auto *c = qobject_cast<DateHeaderCell *>(
            week->weekCollectionView->cellForItem(IndexPath::forItem(item, 0)));
        return c ? c->subTitleLabel->text() : QStringLiteral("<none>");
    }
    QStringList shownNames(int item, int section) const
    {
        // Collects the texts of the visible name buttons among the cell's three, in order. Hidden
        // buttons are skipped, so an empty slot gives an empty list, while a missing cell gives
        // the "<no cell>" marker.
        QStringList out;
        ContentCollectionViewCell *c = cell(item, section);
        if (!c)
            return {QStringLiteral("<no cell>")};
        for (NameButton *b : {c->name1, c->name2, c->name3}) {
            if (!b->isHidden())
                out.append(b->text());
        }
        return out;
    }
    cloud::Value field(const QString &id, const QString &key)
    {
        // Reads the stored field rather than the screen's copy, so a test sees what was really
        // written.
        return fetch(model::kAppointmentsCollection, id).get(key);
    }
    platform::AlertController *alert(const QString &title)
    {
        // Waits for the next alert and returns it only when its title matches. An ASSERT on the
        // result therefore fails both on an alert of another kind and on none at all.
        platform::AlertController *a = waitForAlert();
        return a && a->alertTitle() == title ? a : nullptr;
    }

    QTimeZone zone;
    WeekViewController *week = nullptr;
    platform::TabBarController *tabBarController = nullptr;
};

} // namespace

TEST_F(CalendarTest, GridShowsUpToThreeNamesInCategoryColoursWithTicksAndDayCounts)
{
    // a1 to a4 share Thursday's first slot, and a5 is in its third. The cell shows the first three
    // in order: each name is followed by a space, the confirmed one by the tick, and the markup
    // name appears exactly as stored. The header's count includes all five.
    appointment(QStringLiteral("a1"), 12, 0, QStringLiteral("Asha"), 3, true);
    appointment(QStringLiteral("a2"), 12, 0, QStringLiteral("<b>Bala</b>"), 1);
    appointment(QStringLiteral("a3"), 12, 0, QStringLiteral("Chitra"), 12);
    appointment(QStringLiteral("a4"), 12, 0, QStringLiteral("Dev"), 3);
    appointment(QStringLiteral("a5"), 12, 2, QStringLiteral("Esha"), 6);
    open(5);

    EXPECT_EQ(shownNames(4, 1), QStringList({"Asha \u2713", "<b>Bala</b> ", "Chitra "}));
    ContentCollectionViewCell *c = cell(4, 1);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->name1->nameColor(), Extension::colorFromHex(QStringLiteral("FE14E9")));
    EXPECT_EQ(c->name1->tick(), QStringLiteral("\u2713"));
    EXPECT_EQ(c->name2->name(), QStringLiteral("<b>Bala</b>")) << "names are never markup";
    EXPECT_EQ(c->name2->nameColor(), Extension::colorFromHex(QStringLiteral("375A22")));
    EXPECT_EQ(c->name3->nameColor(), Extension::colorFromHex(QStringLiteral("3688D2")));
    EXPECT_EQ(c->name1->accessibilityIdentifier(), QStringLiteral("a1"));
    EXPECT_EQ(shownNames(3, 1), QStringList()) << "Wednesday is empty";

    EXPECT_EQ(header(4), QStringLiteral("(5)"));
    EXPECT_EQ(header(3), QString()) << "no zero in brackets";

    // "Additional Therapy" narrows the names, not the day count.
    week->selectFilter();
    ASSERT_TRUE(week->filterTableView->isVisible());
    // Row 3 of the filter keeps only the category-3 records, a1 and a4, and choosing a row closes
    // the list. a5, of category 6 in the third slot, is hidden as well.
    week->filterTableView->tapRow(IndexPath{0, 3});
    EXPECT_TRUE(week->filterTableView->isHidden());
    EXPECT_EQ(shownNames(4, 1), QStringList({"Asha \u2713", "Dev "}));
    EXPECT_EQ(shownNames(4, 3), QStringList());
    EXPECT_EQ(header(4), QStringLiteral("(5)"));
    EXPECT_EQ(week->weekNumberLabel->text(), QStringLiteral("Week 2"));
}

TEST_F(CalendarTest, OneModifiedAppointmentIsShownWhereItMoved)
{
    // Writing a1 again with a new day, slot and category moves it on the open screen. The
    // listener's change empties Thursday's first slot and its count, and fills Friday's third slot
    // in the colour of category 7.
    appointment(QStringLiteral("a1"), 12, 0, QStringLiteral("Asha"));
    open(1);
    ASSERT_EQ(shownNames(4, 1), QStringList({"Asha "}));
    appointment(QStringLiteral("a1"), 13, 2, QStringLiteral("Asha"), 7);
    ASSERT_TRUE(waitUntil([&] { return shownNames(5, 3) == QStringList({"Asha "}); }));
    EXPECT_EQ(shownNames(4, 1), QStringList());
    EXPECT_EQ(header(4), QString());
    EXPECT_EQ(header(5), QStringLiteral("(1)"));
    EXPECT_EQ(cell(5, 3)->name1->nameColor(), Extension::colorFromHex(QStringLiteral("F95D06")));
}

TEST_F(CalendarTest, SlotChoiceOnlyOnFutureSlotsAndTheBookingEntry)
{
    // The clock is set before open(), so the grid judges each slot by whether its end is still
    // after 09:40 on Wednesday 11. A tap on a slot that has ended leaves selectedIndex empty.
    platform::Clock::setForTesting(local(11, 9, 40));
    open(0);
    // Wednesday 09:00-09:30 has ended; 09:30-10:00 has begun and still counts.
    week->weekCollectionView->tapItem(IndexPath::forItem(3, 1));
    EXPECT_FALSE(week->selectedIndex);
    week->weekCollectionView->tapItem(IndexPath::forItem(2, 3)); // Tuesday: past
    EXPECT_FALSE(week->selectedIndex);

    // With no slot chosen, the add button asks for one in a "Booking" alert instead of opening the
    // booking entry.
    week->addBtn->click();
    platform::AlertController *booking = alert(QStringLiteral("Booking"));
    ASSERT_TRUE(booking);
    EXPECT_EQ(booking->message(),
              QStringLiteral("Please Select the time slot for book appointment"));
    booking->triggerAction(QStringLiteral("OK"));
    platform::testing::drainEvents();

    // Cell (3, 2) is Wednesday 09:30 to 10:00, which ends at 10:00 and is therefore still open at
    // 09:40. Choosing it paints the cell in the selection colour. Choosing Thursday's last slot
    // then moves the choice, so only one cell stays selected and the first turns white again.
    week->weekCollectionView->tapItem(IndexPath::forItem(3, 2));
    ASSERT_EQ(week->selectedIndex, IndexPath::forItem(3, 2));
    EXPECT_EQ(cell(3, 2)->contentBackground(), Extension::colorFromHex(QStringLiteral("93C6F4")));
    week->weekCollectionView->tapItem(IndexPath::forItem(4, 4));
    EXPECT_EQ(week->selectedIndex, IndexPath::forItem(4, 4));
    EXPECT_EQ(week->selectedCell, QList<IndexPath>({IndexPath::forItem(4, 4)}));
    EXPECT_EQ(cell(3, 2)->contentBackground(), QColor(Qt::white));
    week->weekCollectionView->tapItem(IndexPath::forItem(4, 4));
    EXPECT_FALSE(week->selectedIndex) << "a second tap clears the choice";
    // A long press chooses the slot just as a tap does, even right after a second tap cleared it.
    week->weekCollectionView->longPressItem(IndexPath::forItem(4, 4));
    ASSERT_EQ(week->selectedIndex, IndexPath::forItem(4, 4));

    week->addBtn->click();
    auto *entry = qobject_cast<AddOptionVC *>(week->presentedViewController());
    // The entry can appear after a transition, so the cast is repeated inside the wait.
    ASSERT_TRUE(waitUntil([&] {
        entry = qobject_cast<AddOptionVC *>(week->presentedViewController());
        return entry != nullptr;
    }));
    // Cell (4, 4) is Thursday 12 in slot 3, so the entry receives that date as dd/MM/yyyy text
    // along with the slot's own text.
    EXPECT_EQ(entry->selectDate, QStringLiteral("12/03/2026"));
    EXPECT_EQ(entry->selectTime, kSlots.at(3));
    EXPECT_EQ(entry->lbl_date->text(), QStringLiteral("12/03/2026"));
    EXPECT_FALSE(week->selectedIndex) << "the choice is used up";
    // The existing-patient search is presented by the entry, not by the calendar, and it receives
    // the same date through its selectDate property.
    entry->btn_existing_patient->click(); // the patient search opens over the entry
    EXPECT_EQ(week->presentedViewController(), entry);
    ASSERT_TRUE(entry->presentedViewController());
    EXPECT_EQ(entry->presentedViewController()->property("selectDate"),
              QStringLiteral("12/03/2026"));
    entry->presentedViewController()->dismiss(false);
    platform::testing::drainEvents();
    entry->close();
    platform::testing::drainEvents();
    // The choice was used up when the entry opened, so after the entry closes the add button asks
    // for a slot again.
    week->addBtn->click();
    EXPECT_TRUE(alert(QStringLiteral("Booking")));
}

// Rescheduling asks, warns and moves through alerts, with transitions off and on.
class RescheduleFlow : public CalendarTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        CalendarTest::SetUp();
        // Transitions are set after the base SetUp, so every presentation in the test body runs
        // once without and once with them across the two instances.
        setAnimated(GetParam());
    }
};

TEST_P(RescheduleFlow, IntoASlotWithRoomWritesTheSlotAndFullSlotKeepsTheMode)
{
    // p1 and p2 take two places in Thursday's first slot. Moving mv there makes three, which is
    // allowed; a fourth record is then refused.
    appointment(QStringLiteral("p1"), 12, 0, QStringLiteral("Asha"));
    appointment(QStringLiteral("p2"), 12, 0, QStringLiteral("Bala"), 3);
    appointment(QStringLiteral("mv"), 13, 1, QStringLiteral("Moti"));
    open(3);
    // The day board hands the record over and switches to this tab.
    const model::AppointmentPtr moving = week->weekAppointments().find(QStringLiteral("mv"));
    week->setRescheduleSelect(true);
    week->setRescheduleObject(moving);
    // p2 has category 3, so this filter would hide p1, yet the limit still counts both.
    week->selectedFilter = 3; // the filter plays no part in the limit

    // In reschedule mode, a tap on the cell itself asks with the reschedule message. A tap on a
    // name in a cell asks about adding a person to the slot instead, as the next test shows.
    week->weekCollectionView->tapItem(IndexPath::forItem(4, 1));
    platform::AlertController *sure = alert(QStringLiteral("Are you sure"));
    ASSERT_TRUE(sure);
    EXPECT_EQ(sure->message(), QStringLiteral("You want to reschedule the appointment."));
    EXPECT_EQ(sure->actionTitles(), QStringList({"OK", "Cancel"}));
    sure->triggerAction(QStringLiteral("OK"));
    ASSERT_TRUE(waitUntil([&] {
        return field(QStringLiteral("mv"), model::AppointmentKey::appointmentTime).toString() ==
               kSlots.at(0);
    }));
    const cloud::Value date = field(QStringLiteral("mv"), model::AppointmentKey::appointmentDate);
    ASSERT_TRUE(date.isTimestamp());
    // The new date is stored as a timestamp of local midnight, the same form appointment() writes.
    EXPECT_EQ(date.toTimestamp(), cloud::Timestamp::fromDateTime(local(12)));
    EXPECT_FALSE(week->isRescheduleSelect.value_or(false));
    // Waits until the listener has brought the moved record back, so the slot counts three on the
    // grid before the next move is tried.
    ASSERT_TRUE(waitUntil(
        [&] { return week->appointmentsForSlot(local(12), kSlots.at(0), 0).size() == 3; }));

    // Three in the slot now: "Hey!", and the mode stays on.
    appointment(QStringLiteral("mv2"), 14, 2, QStringLiteral("Nila"));
    ASSERT_TRUE(waitUntil([&] { return week->FirebaseAppointmentArray().size() == 4; }));
    // A second record enters reschedule mode. A refused move leaves the mode on, so another slot
    // can be tried without starting over.
    week->setRescheduleSelect(true);
    week->setRescheduleObject(week->weekAppointments().find(QStringLiteral("mv2")));
    week->weekCollectionView->tapItem(IndexPath::forItem(4, 1));
    platform::AlertController *full = alert(QStringLiteral("Hey!"));
    ASSERT_TRUE(full);
    EXPECT_EQ(
        full->message(),
        QStringLiteral("You already booked maximum number of appointment for the selected slot."));
    full->triggerAction(QStringLiteral("OK"));
    platform::testing::drainEvents();
    EXPECT_TRUE(week->isRescheduleSelect.value_or(false));

    // Cancel leaves the mode and writes nothing.
    week->weekCollectionView->tapItem(IndexPath::forItem(5, 4));
    platform::AlertController *again = alert(QStringLiteral("Are you sure"));
    ASSERT_TRUE(again);
    again->triggerAction(QStringLiteral("Cancel"));
    EXPECT_FALSE(week->isRescheduleSelect.value_or(false));
    EXPECT_FALSE(week->rescheduleObject);
    EXPECT_EQ(field(QStringLiteral("mv2"), model::AppointmentKey::appointmentTime).toString(),
              kSlots.at(2));
    week->weekCollectionView->tapItem(IndexPath::forItem(5, 4));
    EXPECT_EQ(week->selectedIndex, IndexPath::forItem(5, 4)) << "a tap books again";
}

TEST_P(RescheduleFlow, NextToAnotherPatientAndIntoAnotherWeek)
{
    appointment(QStringLiteral("p1"), 12, 2, QStringLiteral("Asha"));
    appointment(QStringLiteral("mv"), 13, 1, QStringLiteral("Moti"));
    open(2);
    // rescheduleAppointment enters the mode and sets the record in one call, replacing the two
    // setters used in the previous test.
    week->rescheduleAppointment(week->weekAppointments().find(QStringLiteral("mv")));
    // Cell (4, 3) is Thursday's third slot, where p1 is. Tapping p1's name moves mv next to p1,
    // and the alert is worded for that.
    cell(4, 3)->name1->click();
    platform::AlertController *sure = alert(QStringLiteral("Are you sure"));
    ASSERT_TRUE(sure);
    EXPECT_EQ(sure->message(), QStringLiteral("You want to add another person for the same slot."));
    sure->triggerAction(QStringLiteral("OK"));
    ASSERT_TRUE(waitUntil([&] {
        return field(QStringLiteral("mv"), model::AppointmentKey::appointmentTime).toString() ==
               kSlots.at(2);
    }));
    EXPECT_EQ(field(QStringLiteral("mv"), model::AppointmentKey::appointmentDate).toTimestamp(),
              cloud::Timestamp::fromDateTime(local(12)));
    EXPECT_FALSE(week->rescheduleObject);

    // The day board's record of this week can go to a slot of next week.
    week->rescheduleAppointment(week->weekAppointments().find(QStringLiteral("mv")));
    week->btn_next_week->click();
    // Next week holds no appointment yet. Once the listener has delivered the empty list, item 2
    // is Tuesday 17, and the move stores local(17).
    ASSERT_TRUE(waitUntil([&] { return week->FirebaseAppointmentArray().isEmpty(); }));
    week->weekCollectionView->tapItem(IndexPath::forItem(2, 1));
    platform::AlertController *move = alert(QStringLiteral("Are you sure"));
    ASSERT_TRUE(move);
    move->triggerAction(QStringLiteral("OK"));
    ASSERT_TRUE(waitUntil([&] { return week->FirebaseAppointmentArray().size() == 1; }));
    EXPECT_EQ(field(QStringLiteral("mv"), model::AppointmentKey::appointmentDate).toTimestamp(),
              cloud::Timestamp::fromDateTime(local(17)));
    EXPECT_EQ(shownNames(2, 1), QStringList({"Moti "}));
}

INSTANTIATE_TEST_SUITE_P(Transitions, RescheduleFlow, ::testing::Bool(), transitionsName);

// The Reschedule screen of the "···" options moves an appointment with the grid's own write, and
// says it did only once the store has it.
class RescheduleScreen : public RescheduleFlow
{
protected:
    RescheduleViewController *openScreen()
    {
        // Chooses Reschedule as the options popover would, then waits until the screen is shown.
        // If the screen never appears, a failure is recorded and null is returned, so callers
        // ASSERT on the result.
        week->optionSelected(QStringLiteral("Reschedule"));
        RescheduleViewController *screen = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            screen = qobject_cast<RescheduleViewController *>(week->presentedViewController());
            return screen && screen->isVisible();
        }));
        platform::testing::drainEvents();
        return screen;
    }
    // Chooses the hour row holding `slotText` of the "slot" resource, then that slot.
    static void chooseSlot(RescheduleViewController *screen, const QString &slotText)
    {
        // The screen lists hour rows in `array`, each holding an optional list of quarter-hour
        // slots written like "09:15 AM". The text must match exactly, so the calendar's "09:00AM -
        // 09:30AM" form is never found here. The hour's row is tapped first so that the slot
        // collection shows that hour's slots.
        for (int h = 0; h < screen->array.size(); ++h) {
            const QList<model::SlotPtr> hourSlots =
                screen->array.at(h)->slot.value_or(QList<model::SlotPtr>());
            for (int i = 0; i < hourSlots.size(); ++i) {
                if (hourSlots.at(i)->time != slotText)
                    continue;
                screen->chooseTime();
                ASSERT_TRUE(screen->tbl_time->tapRow(IndexPath{0, h}));
                platform::testing::drainEvents();
                ASSERT_TRUE(screen->slotCollectionView->tapItem(IndexPath::forItem(i, 0)));
                return;
            }
        }
        // Reached when the time is not offered at all, for example a quarter-hour already past on
        // today's date.
        FAIL() << "no slot " << slotText.toStdString();
    }
    static void chooseDay(RescheduleViewController *screen, int day)
    {
        // Chooses through the picker and its Done button. A Sunday is moved off by the screen
        // itself, as the Sunday test shows.
        screen->chooseDate();
        screen->datePicker->setSelectedDate(QDate(2026, 3, day));
        screen->btn_done->click();
    }
    static void chooseAppointment(RescheduleViewController *screen, const QString &id)
    {
        // Fails when the id is not in the screen's list, which holds only the records the screen
        // offers to move.
        screen->btn_appointment->click();
        for (int r = 0; r < screen->appointments.size(); ++r) {
            if (screen->appointments.at(r)->appointmentId == id) {
                ASSERT_TRUE(screen->tbl_appointment->tapRow(IndexPath{0, r}));
                return;
            }
        }
        FAIL() << "not offered: " << id.toStdString();
    }
    // The number of "reschedulesuccess" notifications since SetUp, counted by the observer added
    // there.
    int announced() const { return m_announced; }
    // Every stored appointment, read now.
    QMap<QString, cloud::Data> storedAppointments()
    {
        QMap<QString, cloud::Data> all;
        bool done = false;
        // On a read error the snapshot is null and the map stays empty, but `done` is still set so
        // the wait ends. Tests compare the whole map before and after an action to show that
        // nothing was written.
        db().collection(model::kAppointmentsCollection)
            .getDocuments([&](const cloud::QuerySnapshot *found, const cloud::Error *) {
                if (found) {
                    for (const cloud::DocumentSnapshot &d : found->documents())
                        all.insert(d.documentID(), d.data());
                }
                done = true;
            });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return all;
    }

    void SetUp() override
    {
        RescheduleFlow::SetUp();
        // The observer is registered under m_owner, a member of this fixture, and each
        // notification raises the count read by announced().
        platform::NotificationCenter::defaultCenter().addObserver(
            &m_owner, QStringLiteral("reschedulesuccess"),
            [this](const platform::Notification &) { ++m_announced; });
    }

private:
    QObject m_owner;
    int m_announced = 0;
};

TEST_P(RescheduleScreen, MissingChoicesAndRefusedMovesSaySoAndWriteNothing)
{
    // mv plus three records that fill Thursday's first slot. "old" lies on Monday 9, already past
    // at 07:00 on Wednesday 11, so the screen leaves it out, while open(5) still counts it as part
    // of the week.
    appointment(QStringLiteral("mv"), 13, 1, QStringLiteral("Moti"));
    for (const char *id : {"f1", "f2", "f3"})
        appointment(QLatin1String(id), 12, 0, QLatin1String(id));
    appointment(QStringLiteral("old"), 9, 0, QStringLiteral("Past")); // offered no more
    open(5);
    const QMap<QString, cloud::Data> stored = storedAppointments();
    RescheduleViewController *screen = openScreen();
    ASSERT_TRUE(screen);
    QStringList offered;
    for (const model::AppointmentPtr &a : screen->appointments)
        offered.append(*a->appointmentId);
    // The list is ordered by date and then slot: the three Thursday records come before Friday's
    // mv.
    EXPECT_EQ(offered, QStringList({"f1", "f2", "f3", "mv"}));

    struct Step
    {
        const char *name;
        std::function<void()> choose;
        const char *message;
    };
    // The steps build on each other, each adding one choice to those made before, and Submit is
    // pressed after every step, so each message names only what is still missing or wrong.
    const std::vector<Step> steps = {
        {"nothing chosen", [] {}, "Choose the appointment to move, a date and a time slot."},
        {"an appointment", [&] { chooseAppointment(screen, QStringLiteral("mv")); },
         "Choose a date and a time slot."},
        {"and a date", [&] { chooseDay(screen, 12); }, "Choose a time slot."},
        {"a time outside the calendar's slots",
         [&] { chooseSlot(screen, QStringLiteral("12:30 PM")); },
         "12:30 PM is not within the calendar's slots; choose another time."},
        {"a full slot", [&] { chooseSlot(screen, QStringLiteral("09:15 AM")); },
         "You already booked maximum number of appointment for the selected slot."},
        {"another hour clears the slot",
         [&] {
             // Tapping another hour row without choosing a slot drops the slot chosen before, so
             // the message goes back to asking for one.
             screen->chooseTime();
             ASSERT_TRUE(screen->tbl_time->tapRow(IndexPath{0, 1}));
         },
         "Choose a time slot."},
    };
    // Worked cases: 12:30 PM is offered, but the calendar's last row, 11:30AM to 12:30PM, ends
    // exactly there, so no row holds it. 09:15 AM lies in the 09:00AM to 09:30AM row on the 12th,
    // which f1 to f3 already fill.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.choose();
        screen->btn_submit->click();
        // The slot's room is counted in the store.
        EXPECT_TRUE(waitUntil([&] {
            // The wait also requires that saving has ended, so the check reads the answer to this
            // Submit rather than the text left from the step before.
            return !screen->isSaving() &&
                   screen->lbl_message->text() == QString::fromUtf8(step.message);
        })) << screen->lbl_message->text().toStdString();
        EXPECT_TRUE(screen->lbl_message->isVisible());
        EXPECT_EQ(week->presentedViewController(), screen) << "the choices stay to be mended";
    }
    platform::testing::drainEvents();
    // After all the refusals, nothing was announced and every stored record is unchanged.
    EXPECT_EQ(announced(), 0);
    EXPECT_EQ(storedAppointments(), stored);
}

TEST_P(RescheduleScreen, SubmitMovesTheAppointmentAndAnnouncesOnlyOnceSaved)
{
    appointment(QStringLiteral("mv"), 13, 1, QStringLiteral("Moti"));
    open(1);
    // In reschedule mode the screen starts with the appointment being moved.
    week->rescheduleAppointment(week->weekAppointments().find(QStringLiteral("mv")));
    RescheduleViewController *screen = openScreen();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->chosenAppointment);
    EXPECT_EQ(screen->chosenAppointment->appointmentId, QStringLiteral("mv"));
    EXPECT_TRUE(screen->btn_appointment->text().contains(QStringLiteral("Moti")));
    chooseDay(screen, 14);
    // 10:15 AM on Saturday 14 falls in the 10:00AM to 10:30AM row, kSlots[2], and that row's text
    // is what gets stored.
    chooseSlot(screen, QStringLiteral("10:15 AM"));
    screen->btn_submit->click();
    // The announcement comes only with the store's answer, so right after the click the count is
    // still 0.
    EXPECT_EQ(announced(), 0) << "not before the store has answered";
    // Moved into the calendar's row that holds 10:15.
    ASSERT_TRUE(waitUntil([&] { return announced() == 1; }));
    EXPECT_EQ(field(QStringLiteral("mv"), model::AppointmentKey::appointmentTime).toString(),
              kSlots.at(2));
    EXPECT_EQ(field(QStringLiteral("mv"), model::AppointmentKey::appointmentDate).toTimestamp(),
              cloud::Timestamp::fromDateTime(local(14)));
    EXPECT_TRUE(waitUntil([&] { return !week->presentedViewController(); }));
    // Saturday 14 is item 6 and slot 2 is section 3. The screen closes before the grid shows the
    // moved record, and no banner appears.
    EXPECT_TRUE(waitUntil([&] { return shownNames(6, 3) == QStringList({"Moti "}); }));
    EXPECT_TRUE(week->storeTrouble()->isHidden());
}

TEST_P(RescheduleScreen, AFailedSaveShowsOnlyTheFailureAndTheStoredPlace)
{
    appointment(QStringLiteral("stay"), 12, 0, QStringLiteral("Asha"));
    appointment(QStringLiteral("gone"), 13, 3, QStringLiteral("Gone"));
    open(2);
    RescheduleViewController *screen = openScreen();
    ASSERT_TRUE(screen);
    chooseAppointment(screen, QStringLiteral("gone"));
    chooseDay(screen, 12);
    chooseSlot(screen, QStringLiteral("09:45 AM"));
    // Another desk deletes it as Submit is tapped, before this desk hears of it: the write fails.
    bool deleted = false;
    // The delete is sent before Submit, so the store has it first while the desk still holds the
    // record.
    db().collection(model::kAppointmentsCollection)
        .document(QStringLiteral("gone"))
        .deleteDocument([&](const cloud::Error *) { deleted = true; });
    const model::AppointmentPtr chosen = screen->chosenAppointment;
    screen->btn_submit->click();
    ASSERT_TRUE(waitUntil([&] { return deleted; }));
    ASSERT_TRUE(waitUntil([&] { return week->storeTrouble()->failedWrites() == 1; }));
    // 09:45 AM lies in the 09:30AM to 10:00AM row, so the banner names that row. The name sits
    // between U+2068 and U+2069, the Unicode isolate marks that keep it one run of text.
    EXPECT_TRUE(week->storeTrouble()->notSavedText().contains(
        QStringLiteral("Reschedule of \u2068Gone\u2069 to 12/03/2026 09:30AM - 10:00AM.")))
        << week->storeTrouble()->notSavedText().toStdString();
    // The popup gives way to the banner over what is stored.
    EXPECT_TRUE(waitUntil([&] { return !week->presentedViewController(); }));
    EXPECT_TRUE(waitUntil([&] { return !week->storeTrouble()->isHidden(); }));
    platform::testing::drainEvents();
    EXPECT_EQ(announced(), 0);
    // The record object the screen chose still holds slot 3. Nothing appears in Thursday's second
    // slot, and the other record stays in the first.
    EXPECT_EQ(chosen->appointmentTime, kSlots.at(3));
    EXPECT_EQ(shownNames(4, 2), QStringList());
    EXPECT_EQ(shownNames(4, 1), QStringList({"Asha "}));
}

// The slot's room is counted in the store for the chosen day, in any week: a full slot of next
// week refuses the move on the screen, one with room takes it, and the move ends reschedule mode.
TEST_P(RescheduleScreen, AFullSlotOfAnotherWeekIsRefusedAndAMoveEndsTheMode)
{
    // n1 to n3 fill Wednesday 18's first slot. They belong to next week, so open(1) counts mv
    // alone.
    appointment(QStringLiteral("mv"), 13, 1, QStringLiteral("Moti"));
    for (const char *id : {"n1", "n2", "n3"})
        appointment(QLatin1String(id), 18, 0, QLatin1String(id)); // Wednesday of next week
    open(1);
    week->rescheduleAppointment(week->weekAppointments().find(QStringLiteral("mv")));
    // The mode label shows while reschedule mode is on; the end of the test checks that the move
    // hides it again.
    ASSERT_TRUE(week->lbl_mode->isVisibleTo(week));
    const QMap<QString, cloud::Data> stored = storedAppointments();
    RescheduleViewController *screen = openScreen();
    ASSERT_TRUE(screen);
    chooseDay(screen, 18);
    chooseSlot(screen, QStringLiteral("09:15 AM"));
    screen->btn_submit->click();
    // The room in a slot of next week is counted from the store, not from the grid, which shows
    // only this week. The refusal therefore appears on the screen although the grid holds no
    // record for the 18th.
    EXPECT_TRUE(waitUntil([&] {
        return !screen->isSaving() &&
               screen->lbl_message->text() ==
                   QStringLiteral(
                       "You already booked maximum number of appointment for the selected slot.");
    })) << screen->lbl_message->text().toStdString();
    EXPECT_EQ(week->presentedViewController(), screen) << "the choices stay to be mended";
    EXPECT_EQ(storedAppointments(), stored);
    EXPECT_EQ(announced(), 0);
    EXPECT_TRUE(week->storeTrouble()->isHidden()) << "a refusal is no store trouble";

    // Only the day changes: the 09:15 AM choice stays, and Thursday 19's first slot is empty, so
    // the same Submit now stores kSlots[0] on the 19th.
    chooseDay(screen, 19);
    screen->btn_submit->click();
    ASSERT_TRUE(waitUntil([&] { return announced() == 1; }));
    EXPECT_EQ(field(QStringLiteral("mv"), model::AppointmentKey::appointmentDate).toTimestamp(),
              cloud::Timestamp::fromDateTime(local(19)));
    EXPECT_EQ(field(QStringLiteral("mv"), model::AppointmentKey::appointmentTime).toString(),
              kSlots.at(0));
    EXPECT_TRUE(waitUntil([&] { return !week->presentedViewController(); }));
    EXPECT_FALSE(week->isRescheduleSelect.value_or(false));
    EXPECT_FALSE(week->rescheduleObject);
    EXPECT_FALSE(week->lbl_mode->isVisibleTo(week));
    // The next tap on a free slot chooses it for a booking; it offers no move.
    week->weekCollectionView->tapItem(IndexPath::forItem(4, 2));
    platform::testing::drainEvents();
    EXPECT_FALSE(qobject_cast<platform::AlertController *>(week->presentedViewController()));
    EXPECT_EQ(week->selectedIndex, IndexPath::forItem(4, 2));
}

// A chosen quarter-hour is stored as the calendar row that holds it, and the screen says so; a
// time is offered while its row has not ended, the calendar's own rule.
TEST_P(RescheduleScreen, TimesAreOfferedAndStoredByTheirCalendarRow)
{
    appointment(QStringLiteral("mv"), 13, 1, QStringLiteral("Moti"));
    open(1);
    // The clock moves to 09:40 after open() and before the screen is made, so the times offered
    // below are judged against it.
    platform::Clock::setForTesting(local(11, 9, 40));
    RescheduleViewController *screen = openScreen();
    ASSERT_TRUE(screen);
    chooseAppointment(screen, QStringLiteral("mv"));
    // Lists only the offered times that begin with 09: or 10:, in order, leaving other hours out
    // of the comparison.
    const auto offered = [&] {
        QStringList times;
        for (const model::SlotTimePtr &hour : screen->array)
            for (const model::SlotPtr &slot : hour->slot.value_or(QList<model::SlotPtr>()))
                if (slot->time->startsWith(QLatin1String("09:")) ||
                    slot->time->startsWith(QLatin1String("10:")))
                    times.append(*slot->time);
        return times;
    };
    chooseDay(screen, 12);
    // On Thursday 12, every quarter-hour of both hours is offered, including 10:30 and 10:45,
    // which no calendar row holds. Such a time is refused only at Submit, as the missing-choices
    // test shows.
    EXPECT_EQ(offered(), QStringList({"09:00 AM", "09:15 AM", "09:30 AM", "09:45 AM", "10:00 AM",
                                      "10:15 AM", "10:30 AM", "10:45 AM"}));
    chooseSlot(screen, QStringLiteral("09:15 AM"));
    EXPECT_EQ(screen->lbl_row->text(),
              QStringLiteral("09:15 AM is stored in the calendar's \u206809:00AM - 09:30AM\u2069 "
                             "slot."));
    EXPECT_TRUE(screen->lbl_row->isVisible());
    // Today, at 09:40: the 09:00 row has ended; 09:30 lies in the row still running.
    chooseDay(screen, 11);
    // At 09:40 on Wednesday 11, 09:00 and 09:15 lie in the 09:00AM to 09:30AM row, which ended at
    // 09:30. 09:30 and 09:45 lie in the row that ends at 10:00, so they stay offered.
    EXPECT_EQ(offered(), QStringList({"09:30 AM", "09:45 AM", "10:00 AM", "10:15 AM", "10:30 AM",
                                      "10:45 AM"}));
    EXPECT_TRUE(screen->lbl_row->isHidden()) << "the chosen time has passed and is dropped";
    screen->btn_submit->click();
    EXPECT_TRUE(waitUntil(
        [&] { return screen->lbl_message->text() == QStringLiteral("Choose a time slot."); }));
    // 09:30 AM lies in the 09:30AM to 10:00AM row, kSlots[1], which is stored together with
    // today's date.
    chooseSlot(screen, QStringLiteral("09:30 AM"));
    EXPECT_EQ(screen->lbl_row->text(),
              QStringLiteral("09:30 AM is stored in the calendar's \u206809:30AM - 10:00AM\u2069 "
                             "slot."));
    screen->btn_submit->click();
    ASSERT_TRUE(waitUntil([&] { return announced() == 1; }));
    EXPECT_EQ(field(QStringLiteral("mv"), model::AppointmentKey::appointmentTime).toString(),
              kSlots.at(1));
    EXPECT_EQ(field(QStringLiteral("mv"), model::AppointmentKey::appointmentDate).toTimestamp(),
              cloud::Timestamp::fromDateTime(local(11)));
}

// A visit is offered, confirmed and moved as its status allows: a checked-in visit is moved but
// not confirmed again; one in a room, checked out or a no-show neither. Judged by what the store
// holds when the write is made, whatever a desk still shows.
TEST_P(RescheduleScreen, EachStatusIsOfferedConfirmedAndMovedAsItAllows)
{
    using model::AppointmentRules::Change;
    // booked sits in Thursday's third slot. s2 to s5 share Thursday's second slot, each with its
    // own status and room "1", written over the records appointment() made.
    appointment(QStringLiteral("booked"), 12, 2, QStringLiteral("Asha"));
    const qint64 begun[] = {2, 3, 4, 5};
    for (qint64 status : begun) {
        const QString id = QStringLiteral("s%1").arg(status);
        appointment(id, 12, 1, id);
        // The lambda runs at once and returns the fetched data plus the two fields, and put then
        // replaces the whole document with it.
        put(model::kAppointmentsCollection, id, [&] {
            cloud::Data d = fetch(model::kAppointmentsCollection, id).data();
            d.insert(model::AppointmentKey::appointmentStatus, cloud::Value(status));
            d.insert(model::AppointmentKey::room, QStringLiteral("1"));
            return d;
        }());
    }
    open(5);
    // The screen's list offers what may be moved, in slot order.
    RescheduleViewController *screen = openScreen();
    ASSERT_TRUE(screen);
    QStringList ids;
    for (const model::AppointmentPtr &a : screen->appointments)
        ids.append(*a->appointmentId);
    // Only booked and s2 are offered. s2 comes first because Thursday's second slot is earlier
    // than its third.
    EXPECT_EQ(ids, QStringList({"s2", "booked"}));
    // The screen is cancelled so that each popup below is presented by the calendar itself.
    screen->cancel();
    ASSERT_TRUE(waitUntil([&] { return !week->presentedViewController(); }));
    struct Offer
    {
        const char *id;
        bool confirm, reschedule;
    };
    // The popup's Confirm and Reschedule buttons follow the stored status: booked shows both, s2
    // only Reschedule, and s3 and s4 neither; s5 is not opened here.
    for (const Offer &o : {Offer{"booked", true, true}, Offer{"s2", false, true},
                           Offer{"s3", false, false}, Offer{"s4", false, false}}) {
        SCOPED_TRACE(o.id);
        week->selectAppointmentId(QLatin1String(o.id));
        selectAppointmentVC *popup = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            popup = qobject_cast<selectAppointmentVC *>(week->presentedViewController());
            return popup && popup->isVisible();
        }));
        EXPECT_EQ(popup->selectAppointmentTVC->btn_confirm->isVisibleTo(popup), o.confirm);
        EXPECT_EQ(popup->selectAppointmentTVC->btn_reschedule->isVisibleTo(popup), o.reschedule);
        popup->close();
        ASSERT_TRUE(waitUntil([&] { return !week->presentedViewController(); }));
    }

    // A desk that still shows the visit as booked: each write is refused as the store holds it.
    const QMap<QString, cloud::Data> stored = storedAppointments();
    struct Case
    {
        const char *name;
        Change change;
        std::function<void(const model::AppointmentPtr &)> act;
        bool onScreen = false; // said on the reschedule screen, not in an alert
    };
    const std::vector<Case> cases = {
        {"confirm", Change::Confirm,
         [&](const model::AppointmentPtr &stale) { week->confirmAppointment(stale); }},
        {"move into a slot", Change::Move,
         [&](const model::AppointmentPtr &stale) {
             // Cell (5, 3) is Friday's third slot and empty, so the usual question is asked first,
             // and the status refuses the move only after OK.
             week->rescheduleAppointment(stale);
             week->weekCollectionView->tapItem(IndexPath::forItem(5, 3));
             platform::AlertController *sure = alert(QStringLiteral("Are you sure"));
             ASSERT_TRUE(sure);
             sure->triggerAction(QStringLiteral("OK"));
         }},
        {"move next to a patient", Change::Move,
         [&](const model::AppointmentPtr &stale) {
             week->rescheduleAppointment(stale);
             // Cell (4, 3) holds booked, so this takes the path of adding next to a patient.
             cell(4, 3)->name1->click();
             platform::AlertController *sure = alert(QStringLiteral("Are you sure"));
             ASSERT_TRUE(sure);
             sure->triggerAction(QStringLiteral("OK"));
         }},
        {"the screen's move", Change::Move,
         [&](const model::AppointmentPtr &stale) {
             QString refusal;
             // The screen's write is called directly, and its refusal returns through the outcome
             // callback instead of an alert, which is why this case is marked onScreen.
             week->moveAppointment(
                 stale, QDate(2026, 3, 14), QStringLiteral("10:00 AM"),
                 [&](rescheduleScreenDelegate::MoveOutcome outcome) { refusal = outcome.refusal; });
             ASSERT_TRUE(waitUntil([&] { return !refusal.isEmpty(); }));
             EXPECT_EQ(refusal, model::AppointmentRules::refusalMessage(Change::Move));
         },
         true},
    };
    for (qint64 status : begun) {
        for (const Case &c : cases) {
            // For the checked-in status all three move cases are skipped, because that visit may
            // be moved (the next test does so); its Confirm is still tried and refused.
            if (status == model::CheckedIn && c.change == Change::Move)
                continue; // moved: below
            SCOPED_TRACE(std::string(c.name) + " of status " + std::to_string(status));
            // The copy is a separate object given status 0, so the desk treats the visit as booked
            // while the store holds its real status. The shared record on screen is left as it
            // was.
            auto stale = std::make_shared<model::FirebaseAppointmentObject>(
                *week->weekAppointments().find(QStringLiteral("s%1").arg(status)));
            stale->appointmentStatus = 0;
            c.act(stale);
            if (!c.onScreen) {
                platform::AlertController *refused = alert(QStringLiteral("Hey!"));
                ASSERT_TRUE(refused);
                EXPECT_EQ(refused->message(), model::AppointmentRules::refusalMessage(c.change));
                refused->triggerAction(QStringLiteral("OK"));
                ASSERT_TRUE(waitUntil([&] { return !week->presentedViewController(); }));
            }
            // The mode is turned off between cases so that a refused move leaves nothing behind
            // for the next case. The store and the banner must show no change.
            week->setRescheduleSelect(false);
            EXPECT_EQ(storedAppointments(), stored);
            EXPECT_TRUE(week->storeTrouble()->isHidden());
        }
    }
}

// The popup's Reschedule of a checked-in visit, then a slot: the visit's date and time are
// stored and it keeps its status.
TEST_P(RescheduleScreen, ACheckedInVisitIsMovedFromThePopup)
{
    appointment(QStringLiteral("in"), 12, 1, QStringLiteral("Inez"));
    // The record is rewritten with the checked-in status before the screen opens, so the desk
    // loads it that way.
    put(model::kAppointmentsCollection, QStringLiteral("in"), [&] {
        cloud::Data d = fetch(model::kAppointmentsCollection, QStringLiteral("in")).data();
        d.insert(model::AppointmentKey::appointmentStatus, cloud::Value(qint64(model::CheckedIn)));
        return d;
    }());
    open(1);
    week->selectAppointmentId(QStringLiteral("in"));
    selectAppointmentVC *popup = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        popup = qobject_cast<selectAppointmentVC *>(week->presentedViewController());
        return popup && popup->isVisible();
    }));
    // The popup's Reschedule closes the popup and turns the mode on for this record.
    popup->selectAppointmentTVC->btn_reschedule->click();
    ASSERT_TRUE(waitUntil([&] { return !week->presentedViewController(); }));
    EXPECT_TRUE(week->isRescheduleSelect.value_or(false));
    // Cell (5, 4) is Friday 13's last slot, kSlots[3]. The write sets the date and time and leaves
    // the stored status as it was.
    week->weekCollectionView->tapItem(IndexPath::forItem(5, 4));
    platform::AlertController *sure = alert(QStringLiteral("Are you sure"));
    ASSERT_TRUE(sure);
    sure->triggerAction(QStringLiteral("OK"));
    ASSERT_TRUE(waitUntil([&] {
        return field(QStringLiteral("in"), model::AppointmentKey::appointmentTime).toString() ==
               kSlots.at(3);
    }));
    EXPECT_EQ(field(QStringLiteral("in"), model::AppointmentKey::appointmentDate).toTimestamp(),
              cloud::Timestamp::fromDateTime(local(13)));
    EXPECT_EQ(field(QStringLiteral("in"), model::AppointmentKey::appointmentStatus),
              cloud::Value(qint64(model::CheckedIn)));
    EXPECT_TRUE(week->storeTrouble()->isHidden());
}

// The days offered and written are the days the grid shows: Monday to Saturday.
TEST_P(RescheduleScreen, NoSundayIsOfferedOrWritten)
{
    appointment(QStringLiteral("mv"), 13, 1, QStringLiteral("Moti"));
    open(1);
    const QDate sunday(2026, 3, 15);
    ASSERT_EQ(sunday.dayOfWeek(), Qt::Sunday);
    // The grid's day columns run Monday to Saturday.
    EXPECT_EQ(week->weekCollectionView->numberOfItems(0), 7);
    // Item n is Sunday 8 plus n days, from item 1 for Monday 9 to item 6 for Saturday 14. Seven
    // items in all, counting the time column.
    for (int item = 1; item <= 6; ++item)
        EXPECT_EQ(week->dayOfColumn(item).toTimeZone(zone).date(), QDate(2026, 3, 8 + item));

    RescheduleViewController *screen = openScreen();
    ASSERT_TRUE(screen);
    chooseAppointment(screen, QStringLiteral("mv"));
    // The picker refuses Sunday, while its neighbours, Saturday 14 and Monday 16, stay offered.
    EXPECT_FALSE(screen->datePicker->isOffered(sunday));
    EXPECT_TRUE(screen->datePicker->isOffered(sunday.addDays(-1)));
    EXPECT_TRUE(screen->datePicker->isOffered(sunday.addDays(1)));
    // A tap on the Sunday lands on the Monday after it; going back from there, on Saturday.
    chooseDay(screen, 15);
    EXPECT_EQ(screen->chosenDate, sunday.addDays(1));
    screen->chooseDate();
    // The Sunday is chosen again while Monday 16 is the chosen day, and this time it lands on the
    // day before it instead of the day after.
    screen->datePicker->setSelectedDate(sunday);
    screen->btn_done->click();
    EXPECT_EQ(screen->chosenDate, sunday.addDays(-1));

    // A Sunday that reaches Submit all the same is refused on the screen and by the write.
    const QMap<QString, cloud::Data> stored = storedAppointments();
    chooseSlot(screen, QStringLiteral("10:00 AM"));
    // chosenDate is set directly, past the picker, so Submit's own check of the day is what
    // refuses it.
    screen->chosenDate = sunday;
    screen->btn_submit->click();
    EXPECT_TRUE(waitUntil([&] {
        return screen->lbl_message->text() == model::AppointmentRules::closedDayMessage();
    })) << screen->lbl_message->text().toStdString();
    QString refusal;
    // The write path refuses the Sunday on its own as well, reporting the closed-day message
    // through the callback.
    week->moveAppointment(
        week->weekAppointments().find(QStringLiteral("mv")), sunday, QStringLiteral("10:00 AM"),
        [&](rescheduleScreenDelegate::MoveOutcome outcome) { refusal = outcome.refusal; });
    ASSERT_TRUE(waitUntil([&] { return !refusal.isEmpty(); }));
    EXPECT_EQ(refusal, model::AppointmentRules::closedDayMessage());
    EXPECT_EQ(storedAppointments(), stored);
    EXPECT_EQ(announced(), 0);
    EXPECT_TRUE(week->storeTrouble()->isHidden()) << "a refusal is no store trouble";
}

// While the screen stays open, its list follows what other desks book, move, begin and remove,
// and the appointment chosen stays chosen, as it now stands, for as long as it is offered.
TEST_P(RescheduleScreen, TheListFollowsOtherDesksAndKeepsTheChoice)
{
    // f1 is on Thursday's first slot and mv on Friday's second. mv and the 14th are chosen before
    // other desks act.
    appointment(QStringLiteral("f1"), 12, 0, QStringLiteral("Asha"));
    appointment(QStringLiteral("mv"), 13, 1, QStringLiteral("Moti"));
    open(2);
    RescheduleViewController *screen = openScreen();
    ASSERT_TRUE(screen);
    chooseAppointment(screen, QStringLiteral("mv"));
    chooseDay(screen, 14);
    // The list is opened again and left open, so its rows can be counted as they change.
    screen->btn_appointment->click(); // the list stays open
    ASSERT_TRUE(screen->tbl_appointment->isVisible());
    const auto offered = [&] {
        QStringList ids;
        for (const model::AppointmentPtr &a : screen->appointments)
            ids.append(a->appointmentId.value_or(QString()));
        return ids;
    };
    // Rewrites one record with a new status through put, as another desk would.
    const auto withStatus = [&](const QString &id, qint64 status) {
        cloud::Data d = fetch(model::kAppointmentsCollection, id).data();
        d.insert(model::AppointmentKey::appointmentStatus, cloud::Value(status));
        put(model::kAppointmentsCollection, id, d);
    };

    struct Step
    {
        const char *name;
        std::function<void()> elsewhere;
        QStringList offered;
        QStringList shown; // on the appointment button: the chosen visit's name, day and slot
    };
    // Each step changes the store as another desk would, then checks the list and the appointment
    // button. nw on Thursday's third slot is listed between f1 and mv. Moving mv to Saturday 14's
    // last slot keeps it chosen and shows its new day and slot. The Engaged status drops f1, and
    // the CheckedOut status drops mv and clears the choice.
    const std::vector<Step> steps = {
        {"a visit booked",
         [&] { appointment(QStringLiteral("nw"), 12, 2, QStringLiteral("Nila")); },
         {"f1", "nw", "mv"},
         {"Moti", "13/03/2026", kSlots.at(1)}},
        {"the chosen visit moved",
         [&] {
             cloud::Data d = fetch(model::kAppointmentsCollection, QStringLiteral("mv")).data();
             d.insert(model::AppointmentKey::appointmentDate,
                      cloud::Timestamp::fromDateTime(local(14)));
             d.insert(model::AppointmentKey::appointmentTime, kSlots.at(3));
             put(model::kAppointmentsCollection, QStringLiteral("mv"), d);
         },
         {"f1", "nw", "mv"},
         {"Moti", "14/03/2026", kSlots.at(3)}},
        {"a visit taken into a room",
         [&] { withStatus(QStringLiteral("f1"), model::Engaged); },
         {"nw", "mv"},
         {"Moti", "14/03/2026", kSlots.at(3)}},
        {"the chosen visit checked out",
         [&] { withStatus(QStringLiteral("mv"), model::CheckedOut); },
         {"nw"},
         {"Choose appointment"}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.elsewhere();
        EXPECT_TRUE(waitUntil([&] { return offered() == step.offered; }))
            << offered().join(' ').toStdString();
        EXPECT_EQ(screen->tbl_appointment->numberOfRows(0), step.offered.size());
        for (const QString &part : step.shown)
            EXPECT_TRUE(screen->btn_appointment->text().contains(part))
                << screen->btn_appointment->text().toStdString();
        EXPECT_EQ(screen->chosenDate, QDate(2026, 3, 14)) << "the other choices stay";
    }
    // With mv no longer offered, nothing is chosen, and the message says the change came from
    // another desk.
    EXPECT_FALSE(screen->chosenAppointment);
    EXPECT_TRUE(screen->lbl_message->isVisible());
    EXPECT_TRUE(screen->lbl_message->text().contains(QStringLiteral("another desk")));
    // Nothing chosen is moved: Submit asks for an appointment and writes nothing.
    const QMap<QString, cloud::Data> stored = storedAppointments();
    chooseSlot(screen, QStringLiteral("10:00 AM"));
    screen->btn_submit->click();
    EXPECT_TRUE(waitUntil([&] {
        return screen->lbl_message->text() == QStringLiteral("Choose the appointment to move.");
    })) << screen->lbl_message->text().toStdString();
    EXPECT_EQ(storedAppointments(), stored);
    EXPECT_EQ(announced(), 0);
}

INSTANTIATE_TEST_SUITE_P(Transitions, RescheduleScreen, ::testing::Bool(), transitionsName);

// Confirm writes isConfirmed and the status as integers, both 1, and the grid shows the tick once
// the listener returns the record.
TEST_F(CalendarTest, ConfirmWritesIntegersAndShowsTheTick)
{
    appointment(QStringLiteral("c1"), 12, 0, QStringLiteral("Asha"));
    open(1);
    week->confirmAppointment(week->weekAppointments().find(QStringLiteral("c1")));
    ASSERT_TRUE(waitUntil([&] { return shownNames(4, 1) == QStringList({"Asha \u2713"}); }));
    const cloud::Value confirmed = field(QStringLiteral("c1"), model::AppointmentKey::isConfirmed);
    const cloud::Value status =
        field(QStringLiteral("c1"), model::AppointmentKey::appointmentStatus);
    EXPECT_TRUE(confirmed.isInt());
    EXPECT_EQ(confirmed.toInt(), 1);
    EXPECT_TRUE(status.isInt());
    EXPECT_EQ(status.toInt(), 1);
}

TEST_F(CalendarTest, AFailedWriteShowsTheBannerAndKeepsWhatIsStored)
{
    // Another desk deletes the appointment after this one showed it: each write then fails.
    struct Case
    {
        const char *name;
        std::function<void(const model::AppointmentPtr &)> act;
        const char *notSaved; // the write named in the banner
    };
    // Each case leads the banner to name the write that failed. The move into a slot targets
    // Thursday's second slot, cell (4, 2), at 09:30. The move next to a patient goes to the first
    // slot, where stay is, at 09:00.
    const std::vector<Case> cases = {
        {"confirm", [this](const model::AppointmentPtr &gone) { week->confirmAppointment(gone); },
         "Confirm for \u2068Gone Away\u2069."},
        {"reschedule into a slot",
         [this](const model::AppointmentPtr &gone) {
             week->rescheduleAppointment(gone);
             week->weekCollectionView->tapItem(IndexPath::forItem(4, 2));
             platform::AlertController *sure = alert(QStringLiteral("Are you sure"));
             ASSERT_TRUE(sure);
             sure->triggerAction(QStringLiteral("OK"));
         },
         "Reschedule of \u2068Gone Away\u2069 to 12/03/2026 09:30AM - 10:00AM."},
        {"reschedule next to a patient",
         [this](const model::AppointmentPtr &gone) {
             week->rescheduleAppointment(gone);
             cell(4, 1)->name1->click();
             platform::AlertController *sure = alert(QStringLiteral("Are you sure"));
             ASSERT_TRUE(sure);
             sure->triggerAction(QStringLiteral("OK"));
         },
         "Reschedule of \u2068Gone Away\u2069 to 12/03/2026 09:00AM - 09:30AM."},
    };
    appointment(QStringLiteral("stay"), 12, 0, QStringLiteral("Asha"));
    appointment(QStringLiteral("gone"), 13, 3, QStringLiteral("Gone"));
    // A last name is added, so the banner shows first and last name together as one isolated run.
    put(model::kAppointmentsCollection, QStringLiteral("gone"), [&] {
        cloud::Data d = fetch(model::kAppointmentsCollection, QStringLiteral("gone")).data();
        d.insert(model::AppointmentKey::patientLastName, QStringLiteral("Away"));
        return d;
    }());
    open(2);
    // The pointer to gone is kept after the listener drops the record, so every case acts on a
    // record the store no longer has.
    const model::AppointmentPtr gone = week->weekAppointments().find(QStringLiteral("gone"));
    ASSERT_TRUE(gone);
    EXPECT_TRUE(week->storeTrouble()->isHidden());
    bool deleted = false;
    db().collection(model::kAppointmentsCollection)
        .document(QStringLiteral("gone"))
        .deleteDocument([&](const cloud::Error *) { deleted = true; });
    // The wait holds until the delete is answered and the week's list is down to stay alone.
    ASSERT_TRUE(waitUntil([&] { return deleted && week->FirebaseAppointmentArray().size() == 1; }));
    // The banner floats over the grid's foot: the slots stay under the finger.
    const QPoint slotPlace = cell(4, 1)->mapTo(week, QPoint(0, 0));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // failedWrites is read before each case, and each case must raise it by exactly one.
        const int before = week->storeTrouble()->failedWrites();
        c.act(gone);
        ASSERT_TRUE(waitUntil([&] { return week->storeTrouble()->failedWrites() == before + 1; }));
        EXPECT_FALSE(week->storeTrouble()->isHidden());
        EXPECT_TRUE(week->storeTrouble()->notSavedText().contains(QString::fromUtf8(c.notSaved)))
            << week->storeTrouble()->notSavedText().toStdString();
        // Nothing moved or ticked: the grid shows what the store holds.
        EXPECT_FALSE(gone->confirm.value_or(false));
        EXPECT_EQ(gone->appointmentTime, kSlots.at(3));
        EXPECT_EQ(shownNames(4, 1), QStringList({"Asha "}));
        EXPECT_EQ(shownNames(4, 2), QStringList());
        EXPECT_FALSE(fetch(model::kAppointmentsCollection, QStringLiteral("gone")).exists());
        // The banner does not push the grid: the first slot's cell keeps the place it had before
        // any failure.
        EXPECT_EQ(cell(4, 1)->mapTo(week, QPoint(0, 0)), slotPlace);
    }
    // A write that gets through takes away the lines of its kind: a Confirm the Confirm's, a
    // move the moves'.
    week->confirmAppointment(week->weekAppointments().find(QStringLiteral("stay")));
    // Three failed lines are shown, one Confirm and two moves. The successful Confirm removes its
    // one line, leaving 2, and the successful move of stay to the 09:30 slot then removes both
    // move lines and hides the banner.
    EXPECT_TRUE(waitUntil([&] { return week->storeTrouble()->failedWrites() == 2; }));
    EXPECT_FALSE(week->storeTrouble()->isHidden());
    // An empty callback is passed, since this test needs no outcome.
    week->moveAppointment(week->weekAppointments().find(QStringLiteral("stay")), QDate(2026, 3, 12),
                          QStringLiteral("09:30 AM"), {});
    EXPECT_TRUE(waitUntil([&] { return week->storeTrouble()->isHidden(); }));
}

TEST_F(CalendarTest, ADeskStartedWhileTheServerIsDownSaysSo)
{
    // Nothing listens on port 1: the shared store's server is down.
    cloud::CloudApp::reset();
    QString error;
    // CloudApp is reset and configured with a server address where nothing listens, so every read
    // and write the screen makes afterwards fails.
    ASSERT_TRUE(cloud::CloudApp::configure(
        {QStringLiteral("postgresql://velmora@127.0.0.1:1/none"), QString()}, &error))
        << error.toStdString();
    // showWeek is used instead of open(), because the slot rows can never arrive here.
    showWeek();

    platform::StoreTrouble *trouble = week->storeTrouble();
    // The week's listener fails too: the busy overlay goes and the banner says why.
    ASSERT_TRUE(waitUntil(
        [&] { return trouble->isPaused() && !platform::BusyOverlay::isShown(window()); }));
    EXPECT_TRUE(trouble->isVisible());
    EXPECT_TRUE(trouble->pausedText().startsWith(QStringLiteral("Live updates are paused")))
        << trouble->pausedText().toStdString();

    // A write meanwhile: both lines show, one each.
    auto record = std::make_shared<model::FirebaseAppointmentObject>();
    // A record built in memory and never stored, with only an id and a first name, is enough to
    // attempt a Confirm write.
    record->appointmentId = QStringLiteral("x1");
    record->patientFirstName = QStringLiteral("Asha");
    // The capture collects console lines while it exists, so exactly one "Error updating
    // document:" line can be counted for the single write.
    platform::testing::ConsoleCapture console;
    week->confirmAppointment(record);
    ASSERT_TRUE(waitUntil([&] { return trouble->failedWrites() == 1; }));
    const QStringList failed =
        console.lines().filter(QRegularExpression(QStringLiteral("^Error updating document: .")));
    EXPECT_EQ(failed.size(), 1) << console.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(trouble->isPaused());
    // The banner's text holds one line per trouble: the paused listener first, the unsaved write
    // second.
    const QStringList lines = trouble->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << trouble->text().toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Live updates are paused")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Not saved: Confirm for")));
    for (const char *name : {"lbl_storePaused", "lbl_storeNotSaved"}) {
        auto *label = trouble->findChild<QLabel *>(QString::fromLatin1(name));
        ASSERT_TRUE(label) << name;
        EXPECT_TRUE(label->isVisible()) << name;
    }
    // The failed Confirm leaves the in-memory record unconfirmed.
    EXPECT_FALSE(record->confirm.value_or(false));

    // The complaint chooser, opened meanwhile, says so too instead of an empty list.
    auto chooser = platform::Storyboard::main().instantiate<chooseComplaintViewController>(
        QStringLiteral("choosecomplaint"));
    ASSERT_TRUE(chooser);
    chooseComplaintViewController *shown = chooser.get();
    // The chooser is presented without animation. Its own listener fails against the same server,
    // so its banner shows the pause and its region list stays empty.
    week->present(std::move(chooser), false);
    ASSERT_TRUE(waitUntil([&] { return shown->storeTrouble()->isPaused(); }));
    EXPECT_TRUE(shown->storeTrouble()->isVisible());
    EXPECT_TRUE(shown->regionArray.isEmpty());
}

TEST_F(CalendarTest, AWeekReadAFrozenServerSitsOnLiftsTheOverlaySaysSoAndIsReadAgain)
{
    // The shared store's server processes stop with the desk's links up: they stay open and
    // carry nothing. The week's read runs out by the store's own bound on each statement.
    storetest::PgPrivateServer server;
    // Without a private server the test is skipped, unless pgServerRequired says one must be
    // present.
    if (!server.isValid()) {
        if (storetest::pgServerRequired())
            FAIL() << server.error().toStdString();
        GTEST_SKIP() << server.error().toStdString();
    }
    // The store is pointed at the private server, and the slot rows and one appointment are
    // written there, because SetUp wrote its rows to the store configured before.
    cloud::CloudApp::reset();
    QString error;
    ASSERT_TRUE(cloud::CloudApp::configure({server.url(), QString()}, &error))
        << error.toStdString();
    put(QStringLiteral("week_slot"), QStringLiteral("rows"),
        {{QStringLiteral("slot"), cloud::List(kSlots.begin(), kSlots.end())}});
    appointment(QStringLiteral("a1"), 12, 0, QStringLiteral("Asha"));
    // The read link is made (and kept) before the server stops.
    EXPECT_TRUE(fetch(QStringLiteral("week_slot"), QStringLiteral("rows")).exists());
    ASSERT_TRUE(server.control(QStringLiteral("freeze"), &error)) << error.toStdString();
    // The guard thaws the server on every exit from the test, including a failed ASSERT, so it is
    // never left frozen.
    const auto thaw = qScopeGuard([&] { server.control(QStringLiteral("thaw")); });

    showWeek();
    platform::StoreTrouble *trouble = week->storeTrouble();
    // Short retry delays make the read run again soon after the thaw.
    trouble->setRetryDelays(0.2, 0.5);
    // The overlay must first appear while the read hangs, and must leave once the read runs out
    // and the banner says updates are paused; up to 60 seconds is allowed for that bound.
    EXPECT_TRUE(waitUntil([&] { return platform::BusyOverlay::isShown(window()); }));
    ASSERT_TRUE(waitUntil(
        [&] { return trouble->isPaused() && !platform::BusyOverlay::isShown(window()); }, 60000));
    EXPECT_TRUE(trouble->isVisible());
    EXPECT_TRUE(trouble->pausedText().startsWith(QStringLiteral("Live updates are paused")))
        << trouble->pausedText().toStdString();

    // Read again once the server goes on: the week shows, and the banner goes.
    ASSERT_TRUE(server.control(QStringLiteral("thaw"), &error)) << error.toStdString();
    ASSERT_TRUE(waitUntil(
        [&] {
            return week->timeSlotArray.size() == kSlots.size() &&
                   week->FirebaseAppointmentArray().size() == 1 && !trouble->isPaused();
        },
        60000));
    EXPECT_FALSE(platform::BusyOverlay::isShown(window()));
}

TEST_F(CalendarTest, OddStoredTextShowsAsPlainTextOnNamesPopupsAndSlots)
{
    // Each case puts one stored name in its own cell, at cell (day − 8, slot + 1).
    struct Hostile
    {
        const char *name;
        QString text;
        int day, slot;
    };
    const std::vector<Hostile> cases = {
        {"markup", QStringLiteral("<b>Bold</b><img src=x>"), 12, 0},
        {"image markup", QStringLiteral("<img src=\"/dev/zero\">"), 12, 1},
        {"right to left", QStringLiteral("\u0645\u0631\u064A\u0645"), 12, 2},
        {"very long", QString(20000, QLatin1Char('W')), 12, 3},
        {"nul inside", QStringLiteral("Ab") + QChar(0) + QStringLiteral("cd"), 13, 0},
        {"address", QStringLiteral("file:///dev/zero"), 13, 1},
    };
    int n = 0;
    // The ids h0 to h5 follow the order of the cases.
    for (const Hostile &h : cases)
        appointment(QStringLiteral("h%1").arg(n++), h.day, h.slot, h.text);
    open(int(cases.size()));
    // grab() renders the whole screen into an image, so every visible name is painted once before
    // the checks.
    week->grab(); // paints every visible name
    const auto plain = [](const QLabel *label, const QString &contains) {
        ASSERT_TRUE(label);
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        EXPECT_FALSE(label->text().contains(QChar(0)));
        EXPECT_LE(label->text().size(), platform::kMaxStoreTextLength);
        EXPECT_TRUE(label->text().contains(contains)) << label->text().left(80).toStdString();
    };
    for (const Hostile &h : cases) {
        SCOPED_TRACE(h.name);
        // The expected text is the shared display form of the stored name, cut to 200 characters
        // for the cell and to 100 for the popup and the mode label, so the very long name is
        // compared only by its start.
        const QString shown = platform::displayableStoreText(h.text).left(200);
        ContentCollectionViewCell *c = cell(h.day - 8, h.slot + 1);
        ASSERT_TRUE(c);
        EXPECT_TRUE(c->name1->text().contains(shown));

        // Tapping the name presents the popup for that record at once, so it is read without
        // waiting.
        c->name1->click();
        auto *popup = qobject_cast<selectAppointmentVC *>(week->presentedViewController());
        ASSERT_TRUE(popup);
        selectAppointmentDetailTVC *detail = popup->selectAppointmentTVC;
        ASSERT_TRUE(detail);
        plain(detail->lbl_name, shown.left(100));
        // The name is one run and "(M)" stays after it, whatever its direction.
        EXPECT_TRUE(detail->lbl_name->text().startsWith(QChar(0x2068)));
        EXPECT_TRUE(detail->lbl_name->text().endsWith(QStringLiteral("\u2069(M)")));
        plain(detail->lbl_appointment_time, kSlots.at(h.slot));
        popup->dismiss(false);
        platform::testing::drainEvents();

        // The record is found through the name button's accessibility identifier, which holds the
        // appointment id.
        week->rescheduleAppointment(
            week->weekAppointments().find(c->name1->accessibilityIdentifier()));
        plain(week->lbl_mode, shown.left(100));
        EXPECT_TRUE(week->lbl_mode->text().contains(QStringLiteral("\u2069 \u2014 tap a slot")));
        // The mode ends before the next case, so its label shows only that case's name.
        week->setRescheduleSelect(false);
    }

    // A slot row whose text is markup shows the characters.
    QStringList slotTexts = kSlots;
    // A fifth row of markup goes into a second slot document, rows2. The screen takes its rows
    // from it, so timeSlotArray grows to five.
    slotTexts << QStringLiteral("<img src=\"/dev/zero\">");
    put(QStringLiteral("week_slot"), QStringLiteral("rows2"),
        {{QStringLiteral("slot"), cloud::List(slotTexts.begin(), slotTexts.end())}});
    ASSERT_TRUE(waitUntil([&] { return week->timeSlotArray.size() == slotTexts.size(); }));
    week->grab();
    // The header of the last row is item 0 of section 5: with five rows, sections 1 to 5 follow
    // the date header row.
    auto *header = qobject_cast<TimeHeaderCell *>(
        week->weekCollectionView->cellForItem(IndexPath::forItem(0, int(slotTexts.size()))));
    if (header) // the last row may lie below the visible part
        plain(header->timeSlotLabel, slotTexts.constLast());
}

TEST_F(CalendarTest, WeekButtonsLoadTheShownWeek)
{
    // t1 is on this week's Thursday. n1 to n3 fill Tuesday 17's second slot in next week.
    appointment(QStringLiteral("t1"), 12, 0, QStringLiteral("Asha"));
    appointment(QStringLiteral("n1"), 17, 1, QStringLiteral("Next"));
    appointment(QStringLiteral("n2"), 17, 1, QStringLiteral("Next2"));
    appointment(QStringLiteral("n3"), 17, 1, QStringLiteral("Next3"));
    open(1);
    week->weekCollectionView->tapItem(IndexPath::forItem(4, 1));
    ASSERT_TRUE(week->selectedIndex);

    week->btn_next_week->click();
    EXPECT_FALSE(week->selectedIndex) << "the week buttons drop the choice";
    ASSERT_TRUE(waitUntil([&] { return week->FirebaseAppointmentArray().size() == 3; }));
    // After one step forward, the loaded range runs from Monday 16 to Monday 23, both at local
    // midnight, and the label reads week 3.
    EXPECT_EQ(week->loadedRange().start, local(16));
    EXPECT_EQ(week->loadedRange().end, local(23));
    EXPECT_EQ(week->weekNumberLabel->text(), QStringLiteral("Week 3"));
    EXPECT_EQ(header(2), QStringLiteral("(3)"));
    EXPECT_EQ(shownNames(2, 2), QStringList({"Next ", "Next2 ", "Next3 "}));

    // The limit holds on the shown week as well.
    week->rescheduleAppointment(week->weekAppointments().find(QStringLiteral("n1")));
    // n1 is one of the three in the slot it is moved into, and the move is still refused, so the
    // count includes the record being moved.
    week->weekCollectionView->tapItem(IndexPath::forItem(2, 2));
    ASSERT_TRUE(alert(QStringLiteral("Hey!")));
    platform::AlertController::current()->triggerAction(QStringLiteral("OK"));

    week->btn_previous_week->click();
    ASSERT_TRUE(waitUntil([&] { return week->FirebaseAppointmentArray().size() == 1; }));
    // Going back shows this week again, starting on Monday 9.
    EXPECT_EQ(week->selectedDate, local(9));
    EXPECT_EQ(shownNames(4, 1), QStringList({"Asha "}));
}

TEST_F(CalendarTest, WestOfGmtTheWeekStartsOnMondayAndMovesWeekByWeek)
{
    // Zone and clock are set again after the fixture's SetUp, so local() now gives Los Angeles
    // times.
    zone = QTimeZone(QByteArrayLiteral("America/Los_Angeles"));
    platform::Clock::setTimeZoneForTesting(zone);
    platform::Clock::setForTesting(local(11, 7));
    appointment(QStringLiteral("w1"), 9, 0, QStringLiteral("Mon"));
    // w2 on Sunday 8 belongs to the week before, so open(1) counts only w1.
    appointment(QStringLiteral("w2"), 8, 0, QStringLiteral("Sun"));
    open(1);
    EXPECT_EQ(week->selectedDate, local(9));
    EXPECT_EQ(shownNames(1, 1), QStringList({"Mon "}));
    for (int step = 1; step <= 3; ++step) {
        week->btn_next_week->click();
        // Each click moves the shown start by seven days, to 16, 23 and 30 March, each a local
        // Monday.
        EXPECT_EQ(week->selectedDate, local(9 + 7 * step)) << step;
    }
}

TEST_F(CalendarTest, PopupShowsTheAppointmentAndHandsTheContactOver)
{
    // Registers the stub as the "contact" scene, so the popup's call button presents it.
    platform::Storyboard::main().registerScene<ContactStub>(QStringLiteral("contact"));
    appointment(QStringLiteral("c1"), 12, 0, QStringLiteral("Asha"));
    open(1);
    cell(4, 1)->name1->click();
    auto *popup = qobject_cast<selectAppointmentVC *>(week->presentedViewController());
    ASSERT_TRUE(popup);
    // The calendar keeps the record the popup shows as staticAppointmentData, and Reschedule later
    // hands that same pointer to the mode.
    EXPECT_EQ(week->staticAppointmentData, week->weekAppointments().find(QStringLiteral("c1")));
    selectAppointmentDetailTVC *detail = popup->selectAppointmentTVC;
    ASSERT_TRUE(detail);
    // The name is wrapped in isolate marks, with "(M)" after the closing mark.
    EXPECT_EQ(detail->lbl_name->text(), QStringLiteral("\u2068Asha\u2069(M)"));
    EXPECT_EQ(detail->lbl_appointment_time->text(), kSlots.at(0));

    detail->btn_call->click();
    platform::ViewController *contact = popup->presentedViewController();
    ASSERT_TRUE(contact);
    // The contact screen receives the record's number and email as properties, both built from the
    // id by appointment().
    EXPECT_EQ(contact->property("contact_number").toString(), QStringLiteral("98450c1"));
    EXPECT_EQ(contact->property("patient_mail").toString(), QStringLiteral("c1@example.org"));
    contact->dismiss(false);
    platform::testing::drainEvents();

    detail->btn_reschedule->click();
    platform::testing::drainEvents();
    EXPECT_EQ(week->presentedViewController(), nullptr);
    EXPECT_TRUE(week->isRescheduleSelect.value_or(false));
    EXPECT_EQ(week->rescheduleObject, week->staticAppointmentData);
    EXPECT_TRUE(week->lbl_mode->isVisible());
}

namespace {
// Delegate that keeps the last symptom and region handed to it.
class ComplaintReceiver : public chooseComplaintDelegateProtocol
{
public:
    void selectComplaint(const QString &s, const QString &r) override
    {
        symptom = s;
        region = r;
    }
    QString symptom, region;
};
} // namespace

TEST_F(CalendarTest, ComplaintChooserFollowsTheRegionCatalogue)
{
    // Writes a region document with a name, an image and a value for patient_symptoms. That value
    // is a list, or, for r2, an integer.
    const auto region = [&](const QString &id, const QString &name, const cloud::Value &symptoms) {
        put(model::kRegionCollection, id,
            {{QStringLiteral("name"), name},
             {QStringLiteral("image"), QStringLiteral("x")},
             {QStringLiteral("patient_symptoms"), symptoms}});
    };
    region(QStringLiteral("r1"), QStringLiteral("Knee"),
           cloud::List{QStringLiteral("Pain"), QStringLiteral("Swelling")});
    region(QStringLiteral("r2"), QStringLiteral("Back"), cloud::Value(qint64(3)));
    open(0);
    auto chooser = platform::Storyboard::main().instantiate<chooseComplaintViewController>(
        QStringLiteral("choosecomplaint"));
    ASSERT_TRUE(chooser);
    ComplaintReceiver receiver;
    chooser->delegate = &receiver;
    chooseComplaintViewController *shown = chooser.get();
    week->present(std::move(chooser), false);
    ASSERT_TRUE(waitUntil([&] { return shown->regionArray.size() == 2; }));

    region(QStringLiteral("r3"), QStringLiteral("Neck"), cloud::List{QStringLiteral("Stiff")});
    ASSERT_TRUE(waitUntil([&] { return shown->regionArray.size() == 3; }));
    // r1 is renamed and its list emptied. The chooser keeps the first name, since only newly added
    // regions are followed.
    region(QStringLiteral("r1"), QStringLiteral("Renamed"), cloud::List{});
    platform::testing::drainEvents();
    EXPECT_TRUE(shown->regionArray.contains(QStringLiteral("Knee"))) << "changes are ignored";

    const int back = int(shown->regionArray.indexOf(QStringLiteral("Back")));
    shown->regionTableView->tapRow(IndexPath{0, back});
    EXPECT_EQ(shown->symptomForRegion, QStringList({QString()})) << "mistyped list: one empty row";
    const int knee = int(shown->regionArray.indexOf(QStringLiteral("Knee")));
    // Knee's two symptoms are listed. Choosing row 1, Swelling, hands the symptom and its region
    // to the delegate.
    shown->regionTableView->tapRow(IndexPath{0, knee});
    ASSERT_EQ(shown->symptomsTableView->numberOfRows(0), 2);
    shown->symptomsTableView->tapRow(IndexPath{0, 1});
    EXPECT_EQ(receiver.symptom, QStringLiteral("Swelling"));
    EXPECT_EQ(receiver.region, QStringLiteral("Knee"));
}

TEST_F(CalendarTest, TheRegionMarkerSpringsToTheChosenRowWithoutOvershoot)
{
    // Four regions with one symptom each, so the chooser has four rows for the marker to move
    // between.
    for (const char *name : {"Knee", "Back", "Neck", "Hip"})
        put(model::kRegionCollection, QString::fromLatin1(name),
            {{QStringLiteral("name"), QString::fromLatin1(name)},
             {QStringLiteral("patient_symptoms"), cloud::List{QStringLiteral("Pain")}}});
    open(0);
    // Animation is turned on after open(), so the marker's move can be watched.
    setAnimated(true);
    auto chooser = platform::Storyboard::main().instantiate<chooseComplaintViewController>(
        QStringLiteral("choosecomplaint"));
    ASSERT_TRUE(chooser);
    chooseComplaintViewController *shown = chooser.get();
    week->present(std::move(chooser), false);
    ASSERT_TRUE(waitUntil([&] { return shown->regionArray.size() == 4 && shown->isVisible(); }));
    // The top of a row in the coordinates of the marker's parent, the same coordinates
    // selector->y() uses.
    const auto rowTop = [&](int row) {
        const QRect rect = shown->regionTableView->rectForRow(IndexPath{0, row});
        return shown->regionTableView->viewport()
            ->mapTo(shown->selector->parentWidget(), rect.topLeft())
            .y();
    };
    shown->regionTableView->tapRow(IndexPath{0, 0});
    ASSERT_TRUE(waitUntil([&] { return shown->selector->y() == rowTop(0); }));

    shown->regionTableView->tapRow(IndexPath{0, 3});
    const int from = shown->selector->y();
    const int to = rowTop(3);
    ASSERT_LT(from, to);
    EXPECT_EQ(from, rowTop(0)) << "it moves, it does not jump";
    int last = from;
    bool between = false;
    // Polled until the marker reaches row 3 or 3 seconds pass. Each sample must be at or past the
    // one before and never past the row, and at least one sample must fall strictly between start
    // and end.
    ASSERT_TRUE(waitUntil(
        [&] {
            const int y = shown->selector->y();
            EXPECT_GE(y, last) << "a damped spring only goes forward";
            EXPECT_LE(y, to) << "and never past the row";
            between = between || (y > from && y < to);
            last = y;
            return y == to;
        },
        3000));
    EXPECT_TRUE(between) << "seen on its way";
}

TEST_F(CalendarTest, BookingEntryCloseButtonStandsWhereTheAddButtonStands)
{
    // At 09:40 on Wednesday, Thursday's second slot, cell (4, 2), is open to be chosen.
    platform::Clock::setForTesting(local(11, 9, 40));
    for (int width : {1366, 1024}) {
        SCOPED_TRACE(width);
        window()->resize(width, 1024);
        open(0);
        week->weekCollectionView->tapItem(IndexPath::forItem(4, 2));
        ASSERT_TRUE(week->selectedIndex);
        // Global rectangles are compared, because the add button and the entry's close button have
        // different parents.
        const QRect add(week->addBtn->mapToGlobal(QPoint(0, 0)), week->addBtn->size());
        week->addBtn->click();
        AddOptionVC *entry = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            entry = qobject_cast<AddOptionVC *>(week->presentedViewController());
            return entry != nullptr && entry->isVisible();
        }));
        platform::testing::drainEvents();
        const QRect close(entry->btn_close->mapToGlobal(QPoint(0, 0)), entry->btn_close->size());
        EXPECT_EQ(close, add);
        EXPECT_TRUE(entry->btn_close->isVisible());
        // Turned to a cross, and it closes the entry.
        EXPECT_EQ(entry->btn_close->rotation(), -45);
        platform::uitest::tap(entry->btn_close);
        EXPECT_TRUE(waitUntil([&] { return week->presentedViewController() == nullptr; }));
        // The root is cleared, so the next width builds a new screen through open().
        window()->setRootViewController(nullptr);
        platform::testing::drainEvents();
    }
}

TEST_F(CalendarTest, FourInASlotAreAllReachable)
{
    // Four records in Thursday's first slot and one in its third.
    appointment(QStringLiteral("a1"), 12, 0, QStringLiteral("Asha"));
    appointment(QStringLiteral("a2"), 12, 0, QStringLiteral("Bala"));
    appointment(QStringLiteral("a3"), 12, 0, QStringLiteral("Chitra"));
    appointment(QStringLiteral("a4"), 12, 0, QStringLiteral("Dev"));
    appointment(QStringLiteral("b1"), 12, 2, QStringLiteral("Esha"));
    open(5);
    ContentCollectionViewCell *crowded = cell(4, 1);
    ASSERT_TRUE(crowded);
    EXPECT_EQ(shownNames(4, 1).size(), 3);
    ASSERT_TRUE(crowded->moreButton->isVisible());
    // Three names fit in a cell; the fourth is counted on the "+1 more" button.
    EXPECT_EQ(crowded->moreButton->text(), QStringLiteral("+1 more"));
    EXPECT_FALSE(cell(4, 3)->moreButton->isVisible()) << "one name needs no more";
    // The button lies inside the cell, on top.
    EXPECT_TRUE(crowded->rect().contains(crowded->moreButton->geometry()));

    for (const QString &name : {QStringLiteral("Asha"), QStringLiteral("Dev")}) {
        SCOPED_TRACE(name.toStdString());
        // The button opens an action sheet listing a1 to a4 by name, with Cancel last. Each name
        // opens the popup for its own record.
        platform::uitest::tap(crowded->moreButton);
        platform::AlertController *sheet = alert(QStringLiteral("Appointments in this slot"));
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->actionTitles(), QStringList({"Asha", "Bala", "Chitra", "Dev", "Cancel"}));
        sheet->triggerAction(name);
        platform::testing::drainEvents();
        auto *popup = qobject_cast<selectAppointmentVC *>(week->presentedViewController());
        ASSERT_TRUE(popup);
        EXPECT_EQ(popup->appointmentObject->patientFirstName, name);
        popup->dismiss(false);
        platform::testing::drainEvents();
    }

    // Booking still counts all four: rescheduling into the slot is refused.
    auto moving = week->weekAppointments().find(QStringLiteral("b1"));
    ASSERT_TRUE(moving);
    week->setRescheduleSelect(true);
    week->setRescheduleObject(moving);
    week->weekCollectionView->tapItem(IndexPath::forItem(4, 1));
    EXPECT_TRUE(alert(QStringLiteral("Hey!")));
}

TEST_F(CalendarTest, FirstVisitJumpsToTheCurrentSlotOnceTheRowsArrive)
{
    cloud::List hours;
    // Thirteen hourly rows, from 7 AM to 8 PM, in the calendar's text form. For h = 11 the start
    // hour is (11 − 1) % 12 + 1 = 11 and the end is 11 % 12 + 1 = 12; since 12 < 12 is false the
    // end is PM, giving "11:00AM - 12:00PM". For h = 16 the row is "04:00PM - 05:00PM".
    for (int h = 7; h < 20; ++h)
        hours.append(QStringLiteral("%1:00%2 - %3:00%4")
                         .arg((h - 1) % 12 + 1, 2, 10, QChar('0'))
                         .arg(h < 12 ? "AM" : "PM")
                         .arg(h % 12 + 1, 2, 10, QChar('0'))
                         .arg(h + 1 < 12 ? "AM" : "PM"));
    put(QStringLiteral("week_slot"), QStringLiteral("rows"), {{QStringLiteral("slot"), hours}});
    // 16:10 on Wednesday falls in the 04:00PM row, which is row 16 − 7 = 9 and therefore section
    // 10.
    platform::Clock::setForTesting(local(11, 16, 10));
    // The jump must happen when the rows arrive, not when the screen first shows, because at that
    // point the grid has no rows yet.
    platform::TabBarController *bar = showWeek(); // appears before the store has answered
    ASSERT_TRUE(waitUntil([&] { return week->timeSlotArray.size() == hours.size(); }));
    platform::testing::drainEvents();
    // The 04:00PM row is near the top, not below the screen.
    const auto current =
        week->layout()->layoutAttributesForItem(IndexPath::forItem(1, 10)); // 16:00 is row 9
    ASSERT_TRUE(current);
    EXPECT_GT(week->weekCollectionView->contentOffset().y(), 0);
    // The current row must start no further below the top of the visible part than two row heights
    // plus 200 points.
    EXPECT_LE(current->frame.top() - week->weekCollectionView->contentOffset().y(),
              2 * current->frame.height() + 200);

    // Later visits find the grid where it was left, also when the week changed meanwhile.
    struct Case
    {
        const char *name;
        qreal y;
    };
    // 1e6 lies beyond the content, so the view clamps it; `left` keeps the offset the view really
    // took.
    const std::vector<Case> cases = {{"scrolled to the top", 0.0}, {"scrolled to the bottom", 1e6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        week->weekCollectionView->setContentOffset(QPointF(0, c.y));
        const QPointF left = week->weekCollectionView->contentOffset();
        // Leaving the tab, and a new appointment arriving meanwhile, must not move the grid by the
        // time the tab is shown again.
        bar->setSelectedIndex(0);
        put(model::kAppointmentsCollection, QStringLiteral("new-") + c.name,
            {{model::AppointmentKey::appointmentDate, cloud::Timestamp::fromDateTime(local(12))},
             {model::AppointmentKey::appointmentTime, hours.at(3).toString()},
             {model::AppointmentKey::patientFirstName, QStringLiteral("Late")}});
        ASSERT_TRUE(waitUntil([&] {
            for (const model::AppointmentPtr &a : week->FirebaseAppointmentArray())
                if (a->appointmentId == QStringLiteral("new-") + c.name)
                    return true;
            return false;
        }));
        bar->setSelectedIndex(1);
        platform::testing::drainEvents();
        EXPECT_EQ(week->weekCollectionView->contentOffset(), left);
    }
}

TEST_F(CalendarTest, SlotEntriesThatAreNotTextAreLeftOutAndTheDocumentIsNamedOnce)
{
    // The rows of the first document, with a number and a map among them.
    cloud::List slotsWithDamage(kSlots.begin(), kSlots.end());
    // A number is inserted at index 1 and a map appended, so the text rows are the kSlots with
    // non-text entries among them.
    slotsWithDamage.insert(1, cloud::Value(qint64(930)));
    slotsWithDamage.append(cloud::Map{{QStringLiteral("from"), QStringLiteral("12:30PM")}});
    put(QStringLiteral("week_slot"), QStringLiteral("rows"),
        {{QStringLiteral("slot"), slotsWithDamage}});
    appointment(QStringLiteral("a1"), 12, 2, QStringLiteral("Asha"));
    open(1);
    // The non-text entries are dropped and the text rows keep their order. Thursday's third slot
    // is therefore still section 3, and there are four rows plus the header.
    EXPECT_EQ(week->timeSlotArray, kSlots);
    EXPECT_EQ(week->weekCollectionView->numberOfSections(), int(kSlots.size()) + 1);
    EXPECT_EQ(shownNames(12 - 8, 3), QStringList{QStringLiteral("Asha ")});
    platform::StoreTrouble *trouble = week->storeTrouble();
    EXPECT_TRUE(trouble->isVisible());
    // The banner names the damaged document as collection/id.
    EXPECT_EQ(trouble->damagedDocuments(), QStringList{QStringLiteral("week_slot/rows")});

    // A later document whose "slot" is no list at all leaves the rows as they are.
    put(QStringLiteral("week_slot"), QStringLiteral("rows2"),
        {{QStringLiteral("slot"), kSlots.constFirst()}});
    ASSERT_TRUE(waitUntil([&] { return trouble->damagedDocuments().size() == 2; }));
    EXPECT_EQ(week->timeSlotArray, kSlots);
    EXPECT_EQ(trouble->damagedDocuments().constLast(), QStringLiteral("week_slot/rows2"));

    // A sound document replaces the rows; the banner still names each damaged document once.
    const QStringList later = {kSlots.at(0), kSlots.at(1)};
    put(QStringLiteral("week_slot"), QStringLiteral("rows3"),
        {{QStringLiteral("slot"), cloud::List(later.begin(), later.end())}});
    ASSERT_TRUE(waitUntil([&] { return week->timeSlotArray == later; }));
    EXPECT_EQ(trouble->damagedDocuments().size(), 2);
    // "week_slot/rows" is found in both "week_slot/rows" and "week_slot/rows2", so a count of 2
    // means each damaged document is named once and the sound rows3 is not named at all.
    EXPECT_EQ(trouble->text().count(QStringLiteral("week_slot/rows")), 2);
}

TEST_F(CalendarTest, TheAddButtonCoversNoAppointmentWhenOpenedOrScrolledToTheEnd)
{
    // A day of hourly slots, 9 AM to 9 PM, each booked on every day of the week.
    QStringList hours;
    // Twelve hourly rows from 09:00AM to 09:00PM in hh:mmAP form, with one appointment in every
    // row from Monday 9 to Saturday 14: 6 × 12 = 72 records.
    for (int h = 9; h < 21; ++h)
        hours << QTime(h, 0).toString(QStringLiteral("hh:mmAP")) + QStringLiteral(" - ") +
                     QTime(h + 1, 0).toString(QStringLiteral("hh:mmAP"));
    put(QStringLiteral("week_slot"), QStringLiteral("rows"),
        {{QStringLiteral("slot"), cloud::List(hours.begin(), hours.end())}});
    int booked = 0;
    for (int day = 9; day <= 14; ++day)
        for (const QString &slot : hours)
            put(model::kAppointmentsCollection, QStringLiteral("a%1").arg(booked++),
                {{model::AppointmentKey::appointmentDate,
                  cloud::Timestamp::fromDateTime(local(day))},
                 {model::AppointmentKey::appointmentTime, slot},
                 {model::AppointmentKey::patientFirstName, QStringLiteral("Meera")},
                 {model::AppointmentKey::appointmentStatus, cloud::Value(qint64(0))},
                 {model::AppointmentKey::caseCategory, cloud::Value(qint64(0))}});

    // For each desk screen size, the window moves to a screen of that size and a fresh calendar is
    // shown.
    for (const QSize &size : platform::testing::kDeskScreens) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        ASSERT_TRUE(platform::testing::moveToScreen(window(), size));
        window()->resize(size);
        showWeek();
        ASSERT_TRUE(waitUntil([&] {
            return week->timeSlotArray.size() == hours.size() &&
                   week->FirebaseAppointmentArray().size() == booked;
        }));
        platform::testing::drainEvents();

        platform::CollectionView *grid = week->weekCollectionView;
        // For each visible cell that shows a name, only the part inside the grid's viewport is
        // compared with the add button, and at least one named cell must be seen.
        const auto noNameUnderTheButton = [&] {
            const QRect add = week->addBtn->geometry();
            int named = 0;
            for (platform::CollectionViewCell *c : grid->visibleCells()) {
                auto *content = qobject_cast<ContentCollectionViewCell *>(c);
                if (!content || content->name1->isHidden())
                    continue;
                ++named;
                const QRect at(content->mapTo(week, QPoint(0, 0)), content->size());
                const QRect seen = at.intersected(
                    QRect(grid->viewport()->mapTo(week, QPoint(0, 0)), grid->viewport()->size()));
                EXPECT_FALSE(seen.intersects(add)) << content->name1->text().toStdString();
            }
            EXPECT_GT(named, 0);
        };
        // As the calendar opens, and scrolled to the end.
        noNameUnderTheButton();
        // The largest offset, content height minus visible height, brings the last row into view.
        grid->setContentOffset(
            QPointF(0, grid->contentSize().height() - grid->boundsSize().height()));
        platform::testing::drainEvents();
        // Saturday's last slot is in view, and no named cell lies under the button.
        ContentCollectionViewCell *last = cell(6, int(hours.size()));
        ASSERT_NE(last, nullptr);
        EXPECT_TRUE(grid->viewport()->rect().intersects(last->geometry()));
        noNameUnderTheButton();
        window()->setRootViewController(nullptr);
        platform::testing::drainEvents();
    }
}

// A long press that lands on no cell of the week says so on the console; a short press there or a
// long press on a cell does not.
TEST_F(CalendarTest, ALongPressOffEveryCellSaysSo)
{
    open(0);
    QWidget *viewport = week->weekCollectionView->viewport();
    // Four points in from the viewport's bottom-right corner, a spot where neither a cell nor a
    // child widget lies.
    const QPoint off(viewport->width() - 4, viewport->height() - 4);
    ASSERT_FALSE(week->weekCollectionView->indexPathForItemAt(off)) << "a point off the cells";
    ASSERT_EQ(viewport->childAt(off), nullptr);
    const QString line = QStringLiteral("couldn't find index path");
    struct Case
    {
        const char *name;
        QPoint at;
        int heldMs;
        bool told;
    };
    // Thursday's second slot, whose centre is the point used for the press on a cell.
    const QWidget *slotCell = week->weekCollectionView->cellForItem(IndexPath::forItem(4, 2));
    ASSERT_TRUE(slotCell);
    const QPoint onCell = slotCell->geometry().center();
    for (const Case &c : {Case{"long, off the cells", off, 900, true},
                          Case{"short, off the cells", off, 100, false},
                          Case{"long, on a slot", onCell, 900, false}}) {
        SCOPED_TRACE(c.name);
        platform::testing::ConsoleCapture console;
        // The press goes to the widget under the point, or to the viewport when there is none, in
        // that widget's own coordinates.
        QWidget *target = viewport->childAt(c.at) ? viewport->childAt(c.at) : viewport;
        const QPoint local = target->mapFrom(viewport, c.at);
        QTest::mousePress(target, Qt::LeftButton, {}, local);
        // The hold is made by moving the test clock forward between press and release, not by
        // waiting: 900 ms counts as long, 100 ms as short.
        platform::Clock::setForTesting(platform::Clock::now().addMSecs(c.heldMs));
        QTest::mouseRelease(target, Qt::LeftButton, {}, local);
        platform::testing::drainEvents();
        EXPECT_EQ(console.lines().contains(line), c.told)
            << console.lines().join('|').toStdString();
    }
    // The long press on the slot chose it, just as a tap would.
    EXPECT_EQ(week->selectedIndex, IndexPath::forItem(4, 2)) << "the long press on the slot";
}

namespace {

// The calendar's Confirm refused while its popup closes (another desk checked the patient in
// meanwhile), with transitions on as at the desk and at both desk sizes: the refusal is shown
// on top once the popup has gone, and nothing is written.
TEST_F(CalendarTest, ARefusedConfirmFromThePopupIsShownOnTop)
{
    setAnimated(true);
    appointment(QStringLiteral("c1"), 12, 0, QStringLiteral("Asha"));
    open(1);
    for (const QSize &size : platform::testing::kDeskScreens) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(platform::testing::moveToScreen(window(), size));
        window()->resize(size);
        platform::testing::drainEvents();
        // Thursday's first slot holds c1. Tapping its name opens the popup, which offers Confirm
        // while c1 is booked.
        cell(4, 1)->name1->click();
        selectAppointmentVC *popup = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            popup = qobject_cast<selectAppointmentVC *>(week->presentedViewController());
            return popup && popup->isVisible();
        }));
        ASSERT_TRUE(popup->selectAppointmentTVC->btn_confirm->isVisible());
        // Another desk checks the patient in while the popup is open.
        cloud::Data checkedIn = fetch(model::kAppointmentsCollection, QStringLiteral("c1")).data();
        checkedIn.insert(model::AppointmentKey::appointmentStatus, cloud::Value(qint64(2)));
        put(model::kAppointmentsCollection, QStringLiteral("c1"), checkedIn);

        // The click comes from the popup opened before the change, but the store now holds status
        // 2, so the Confirm is refused. The alert already exists at this point, even before it
        // becomes the presented screen.
        QTest::mouseClick(popup->selectAppointmentTVC->btn_confirm, Qt::LeftButton);
        platform::AlertController *refused = platform::testing::shownAlert(window());
        ASSERT_NE(refused, nullptr);
        EXPECT_EQ(refused->alertTitle(), QStringLiteral("Hey!"));
        EXPECT_EQ(refused->message(), model::AppointmentRules::refusalMessage(
                                          model::AppointmentRules::Change::Confirm));
        // Once the popup has gone the alert is all that is presented, and on top.
        ASSERT_TRUE(waitUntil([&] { return week->presentedViewController() == refused; }));
        const QString problem = platform::testing::alertOnTopProblem(window());
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        refused->triggerAction(QStringLiteral("OK"));
        ASSERT_TRUE(waitUntil([&] { return !week->presentedViewController(); }));
        // Nothing was written: the status is still 2, and isConfirmed was never added.
        EXPECT_EQ(field(QStringLiteral("c1"), model::AppointmentKey::appointmentStatus),
                  cloud::Value(qint64(2)));
        EXPECT_TRUE(field(QStringLiteral("c1"), model::AppointmentKey::isConfirmed).isNull());
        // Booked again for the next size.
        checkedIn.insert(model::AppointmentKey::appointmentStatus, cloud::Value(qint64(0)));
        put(model::kAppointmentsCollection, QStringLiteral("c1"), checkedIn);
        // Waits until the desk's own record is booked again, so the popup for the next size offers
        // Confirm.
        ASSERT_TRUE(waitUntil([&] {
            auto r = week->weekAppointments().find(QStringLiteral("c1"));
            return r && r->appointmentStatus == 0;
        }));
    }
}

// "⋯" → an option → the popover closes → the chosen screen, tapped as a receptionist taps,
// with transitions on; a tap outside the popover only closes it.
TEST_F(CalendarTest, TheOptionPopoverLeadsToTheChosenScreen)
{
    setAnimated(true);
    open(0);
    struct Case
    {
        const char *option; // nullptr: a tap outside the popover
        std::function<bool(platform::ViewController *)> isChosen;
    };
    const std::vector<Case> cases = {
        {"Reschedule",
         [](platform::ViewController *vc) {
             return qobject_cast<RescheduleViewController *>(vc) != nullptr;
         }},
        {"Booking Form",
         [](platform::ViewController *vc) {
             return qobject_cast<oldPatientBookingTableViewController *>(vc) != nullptr;
         }},
        {nullptr, [](platform::ViewController *vc) { return vc == nullptr; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option ? c.option : "outside");
        // For each case the popover is opened with a real click on the options button. The
        // QPointer turns null once the popover is destroyed.
        QTest::mouseClick(week->btn_options, Qt::LeftButton);
        QPointer<PopOverOptionsController> popover;
        ASSERT_TRUE(waitUntil([&] {
            popover = qobject_cast<PopOverOptionsController *>(week->presentedViewController());
            return popover && popover->isVisible();
        }));
        platform::testing::drainEvents();
        QWidget *host = popover->parentWidget();
        if (c.option) {
            QPushButton *button = nullptr;
            // The option's button is found by its text among the popover's buttons.
            for (QPushButton *b : popover->findChildren<QPushButton *>()) {
                if (b->text() == QLatin1String(c.option))
                    button = b;
            }
            ASSERT_TRUE(button);
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            // Clicks near the bottom-left corner of the popover's parent, which the case treats as
            // a tap outside the popover.
            QTest::mouseClick(host, Qt::LeftButton, {}, QPoint(8, host->height() - 8));
        }
        // The popover goes first; the chosen screen comes after it.
        ASSERT_TRUE(waitUntil([&] { return popover.isNull(); }));
        ASSERT_TRUE(waitUntil([&] {
            platform::ViewController *shown = week->presentedViewController();
            // For a tap outside, isChosen accepts only the case where no screen is presented.
            return c.isChosen(shown) && (!shown || shown->isVisible());
        }));
        if (platform::ViewController *shown = week->presentedViewController()) {
            EXPECT_FALSE(qobject_cast<PopOverOptionsController *>(shown));
            shown->dismiss(false);
            platform::testing::drainEvents();
        }
        EXPECT_EQ(week->presentedViewController(), nullptr);
    }
}

} // namespace

// Escape closes the Reschedule screen's appointment list, its date picker and its time list,
// as it closes the other panels; the screen itself stays.
TEST_P(RescheduleScreen, EscapeClosesItsListsAndPicker)
{
    appointment(QStringLiteral("mv"), 13, 1, QStringLiteral("Moti"));
    open(1);
    RescheduleViewController *screen = openScreen();
    ASSERT_TRUE(screen);
    const struct
    {
        const char *name;
        QPushButton *opener;
        QWidget *panel;
    } cases[] = {
        {"appointment list", screen->btn_appointment, screen->tbl_appointment},
        {"date picker", screen->btn_date, screen->dateView},
        {"time list", screen->btn_time, screen->tbl_time},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each panel is opened by a real click on its button, and Escape is then sent to the
        // window rather than to the panel.
        QTest::mouseClick(c.opener, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return c.panel->isVisible(); }));
        QTest::keyClick(window()->windowHandle(), Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return c.panel->isHidden(); }));
        EXPECT_EQ(week->presentedViewController(), screen);
    }
}

// Escape closes the appointment popup, as a tap on its backdrop does, and starts nothing.
TEST_P(RescheduleScreen, EscapeClosesTheAppointmentPopup)
{
    appointment(QStringLiteral("c1"), 12, 0, QStringLiteral("Asha"));
    open(1);
    const QMap<QString, cloud::Data> stored = storedAppointments();
    // Opens the popup for c1 by its id.
    week->selectAppointmentId(QStringLiteral("c1"));
    selectAppointmentVC *popup = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        popup = qobject_cast<selectAppointmentVC *>(week->presentedViewController());
        return popup && popup->isVisible();
    }));
    QTest::keyClick(window()->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !week->presentedViewController(); }));
    EXPECT_FALSE(week->isRescheduleSelect.value_or(false));
    EXPECT_EQ(storedAppointments(), stored);
}

// A Confirm refused after the receptionist has gone on to the Reschedule screen: the refusal is
// shown over the screen, which stays with its choices.
TEST_P(RescheduleScreen, ARefusalArrivingUnderTheScreenIsShownOverIt)
{
    appointment(QStringLiteral("c1"), 12, 0, QStringLiteral("Asha"));
    open(1);
    // The copy keeps status 0, while the store is set to status 2 right after.
    auto stale = std::make_shared<model::FirebaseAppointmentObject>(
        *week->weekAppointments().find(QStringLiteral("c1")));
    cloud::Data checkedIn = fetch(model::kAppointmentsCollection, QStringLiteral("c1")).data();
    checkedIn.insert(model::AppointmentKey::appointmentStatus, cloud::Value(qint64(2)));
    put(model::kAppointmentsCollection, QStringLiteral("c1"), checkedIn);

    // The refusal is answered only after the screen below has opened, so the alert is expected to
    // be presented by that screen, on top.
    week->confirmAppointment(stale); // answered after the screen below is open
    RescheduleViewController *screen = openScreen();
    ASSERT_TRUE(screen);
    platform::AlertController *refused = platform::testing::shownAlert(window());
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->message(),
              model::AppointmentRules::refusalMessage(model::AppointmentRules::Change::Confirm));
    EXPECT_EQ(refused->presentingViewController(), screen);
    const QString problem = platform::testing::alertOnTopProblem(window());
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    refused->triggerAction(QStringLiteral("OK"));
    // After OK, the screen is again the calendar's presented screen, with its choices still in
    // place.
    EXPECT_TRUE(waitUntil([&] { return week->presentedViewController() == screen; }));
    EXPECT_TRUE(field(QStringLiteral("c1"), model::AppointmentKey::isConfirmed).isNull());
}
