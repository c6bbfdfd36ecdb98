// The whole booking chain in the real main window: a free slot of the week calendar, the
// booking entry, the mobile-number popup or the patient search, the form with the calendar's
// complaint chooser, and the new appointment on the calendar and the day board.

#include "AppFixture.h"

#include "app/previsitTableViewCell.h"
#include "calendar/AddButton.h"
#include "calendar/AddOptionVC.h"
#include "calendar/ContentCollectionViewCell.h"
#include "calendar/NameButton.h"
#include "calendar/WeekViewController.h"
#include "calendar/chooseComplaintViewController.h"
#include "dayboard/homeVC.h"
#include "model/AppointmentFields.h"
#include "model/PatientFields.h"
#include "patients/oldPatientSearchViewController.h"
#include "patients/patientRegistrationTableViewController.h"
#include "patients/patientRegistrerOTPViewController.h"
#include "platform/Clock.h"
#include "platform/NavigationController.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTextEdit>

using namespace patients;
using platform::IndexPath;

namespace {

// Two half-hour slots stored as the week_slot document; SetUp waits until the calendar has loaded
// exactly these before any test runs.
const QStringList kSlots = {QStringLiteral("09:00AM - 09:30AM"),
                            QStringLiteral("09:30AM - 10:00AM")};

// Parameterized on a bool, so every test runs once with screen transitions animated and once
// without.
class BookingChainTest : public AppFixture, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        setAnimated(GetParam());
        // The time zone and clock are pinned so the calendar's week, the day board's today and the
        // slot dates are the same on every run.
        zone = QTimeZone(QByteArrayLiteral("Asia/Kolkata"));
        platform::Clock::setTimeZoneForTesting(zone);
        // Wednesday 11 March 2026, 07:00: Wednesday's slots are still to come.
        platform::Clock::setForTesting(QDateTime(QDate(2026, 3, 11), QTime(7, 0), zone));
        // Seeds the store before sign-in with the slot list and one region, Knee, whose symptoms
        // Pain and Swelling the complaint chooser shows.
        put(QStringLiteral("week_slot"), QStringLiteral("rows"),
            {{QStringLiteral("slot"), cloud::List(kSlots.begin(), kSlots.end())}});
        put(model::kRegionCollection, QStringLiteral("r1"),
            {{QStringLiteral("name"), QStringLiteral("Knee")},
             {QStringLiteral("image"), QString()},
             {QStringLiteral("patient_symptoms"),
              cloud::List{QStringLiteral("Pain"), QStringLiteral("Swelling")}}});
        ASSERT_TRUE(signIn());
        // Tab 1 holds the week calendar; tab 0 holds the day board inside a navigation controller,
        // as board() reads it.
        tabBar()->setSelectedIndex(1);
        week = qobject_cast<calendar::WeekViewController *>(tabBar()->viewControllers()[1]);
        ASSERT_TRUE(week);
        // Waits for the slot list so the item paths the tests use refer to loaded rows.
        ASSERT_TRUE(waitUntil([&] { return week->timeSlotArray.size() == kSlots.size(); }));
    }

    // Returns null if tab 0 is not a navigation controller or its first controller is not the day
    // board.
    dayboard::homeVC *board() const
    {
        auto *nav = qobject_cast<platform::NavigationController *>(tabBar()->viewControllers()[0]);
        return nav ? qobject_cast<dayboard::homeVC *>(nav->viewControllers().value(0)) : nullptr;
    }

    // Waits for a controller of type T presented over under. Returns null when the wait ends
    // without one, so callers check the result with ASSERT_TRUE.
    template <class T> T *top(platform::ViewController *under)
    {
        T *found = nullptr;
        waitUntil([&] {
            found = qobject_cast<T *>(under->presentedViewController());
            return found != nullptr;
        });
        return found;
    }

    // The cell is selected before the add button is pressed; the form's date and time, checked in
    // the test, show the booking goes to that cell. The entry screen is presented by the tab bar,
    // not by the calendar.
    calendar::AddOptionVC *bookingEntry(const IndexPath &slot)
    {
        week->weekCollectionView->tapItem(slot);
        week->addBtn->click();
        return top<calendar::AddOptionVC>(tabBar());
    }

    // Fills the form's first complaint through the calendar's chooser, and the severity.
    void complaintAndSeverity(patientRegistrationTableViewController *form)
    {
        // Row 0 is the form's first complaint. Its cell is looked up again after each change so
        // the next step acts on the cell the table shows at that point.
        auto *cell = qobject_cast<previsitTableViewCell *>(
            form->tbl_complaint->cellForRowAtIndexPath(IndexPath{0, 0}));
        ASSERT_TRUE(cell);
        cell->btn_complaint->click();
        auto *chooser = top<calendar::chooseComplaintViewController>(form);
        ASSERT_TRUE(chooser);
        // The region list loads asynchronously; with one region seeded, row 0 is Knee.
        ASSERT_TRUE(waitUntil([&] { return chooser->regionArray.size() == 1; }));
        chooser->regionTableView->tapRow(IndexPath{0, 0});
        // Symptom row 1 is the second seeded symptom, Swelling, which the check below confirms
        // reached the form.
        chooser->symptomsTableView->tapRow(IndexPath{0, 1});
        platform::testing::drainEvents();
        ASSERT_EQ(form->complaintArray.at(0)->symptom, QStringLiteral("Swelling"));
        cell = qobject_cast<previsitTableViewCell *>(
            form->tbl_complaint->cellForRowAtIndexPath(IndexPath{0, 0}));
        cell->btn_week->click();
        cell = qobject_cast<previsitTableViewCell *>(
            form->tbl_complaint->cellForRowAtIndexPath(IndexPath{0, 0}));
        cell->txt_duration->setText(QStringLiteral("3"));
        // QLineEdit::setText does not emit editingFinished, so it is emitted by hand for the form
        // to take the duration.
        emit cell->txt_duration->editingFinished();
        form->slider->setValue(6);
        platform::testing::drainEvents();
    }

    // Lists the texts of the cell's visible name buttons, at most three. A cell that is not on
    // screen gives an empty list.
    QStringList namesIn(const IndexPath &slot)
    {
        auto *c = qobject_cast<calendar::ContentCollectionViewCell *>(
            week->weekCollectionView->cellForItem(slot));
        QStringList out;
        if (c) {
            for (calendar::NameButton *b : {c->name1, c->name2, c->name3})
                if (!b->isHidden())
                    out.append(b->text());
        }
        return out;
    }

    QTimeZone zone;
    calendar::WeekViewController *week = nullptr;
};

TEST_P(BookingChainTest, NewPatientThenTheSamePatientFoundBySearch)
{
    // Item 3, row 1 is 11 March 2026 at the first slot, as the form's date and time below confirm.
    const IndexPath wednesdayNine = IndexPath::forItem(3, 1);
    calendar::AddOptionVC *entry = bookingEntry(wednesdayNine);
    ASSERT_TRUE(entry);
    entry->btn_new_patient->click();
    auto *mobile = top<patientRegistrerOTPViewController>(entry);
    ASSERT_TRUE(mobile);
    EXPECT_TRUE(mobile->view_popup2->isHidden()) << "the code popup is never shown";
    mobile->txt_mobile->setText(QStringLiteral("98450"));
    mobile->btn_submit->click();
    // A five-digit number is refused with an alert, and the screen stays open for another try.
    platform::AlertController *alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), QStringLiteral("Please enter valid mobile number"));
    alert->triggerAction(QStringLiteral("OK"));
    platform::testing::drainEvents();
    mobile->txt_mobile->setText(QStringLiteral("9845012345"));
    mobile->btn_submit->click();
    // A valid number opens the form over the mobile screen, carrying the slot's date, time and the
    // number.
    auto *form = top<patientRegistrationTableViewController>(mobile);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->selectDate, QStringLiteral("11/03/2026"));
    EXPECT_EQ(form->selectTime, kSlots.at(0));
    EXPECT_EQ(form->txt_mobilenumber->text(), QStringLiteral("9845012345"));

    complaintAndSeverity(form);
    form->txt_first_name->setText(QStringLiteral("Meera"));
    form->txt_last_name->setText(QStringLiteral("Iyer"));
    form->txt_email->setText(QStringLiteral("meera@example.org"));
    form->txt_area->setText(QStringLiteral("Hebbal"));
    form->txt_address->setPlainText(QStringLiteral("4 Main Road"));
    form->female();
    // The date of birth is chosen in a picker and only taken when Done is pressed.
    form->btn_dob->click();
    form->dob_picker_view->setSelectedDate(QDate(1985, 6, 1));
    form->btn_dob_done->click();
    form->btn_submit->click();

    // The three screens close together, back to the calendar, which shows the booking at once.
    ASSERT_TRUE(waitUntil([&] { return tabBar()->presentedViewController() == nullptr; }));
    // The calendar cell must show the new patient's name without the screen being reopened.
    ASSERT_TRUE(waitUntil([&] { return namesIn(wednesdayNine).size() == 1; }));
    EXPECT_TRUE(namesIn(wednesdayNine).at(0).contains(QStringLiteral("Meera")));
    ASSERT_TRUE(board());
    ASSERT_TRUE(waitUntil([&] {
        // The booking is for the pinned today, so the day board's list must contain it as well.
        for (const model::AppointmentPtr &a : board()->FirebaseAppointmentArray)
            if (a->patientFirstName == QStringLiteral("Meera"))
                return true;
        return false;
    })) << "today's booking reaches the day board";

    // The same patient, found by part of the number, booked into the next slot.
    const IndexPath wednesdayNineThirty = IndexPath::forItem(3, 2);
    entry = bookingEntry(wednesdayNineThirty);
    ASSERT_TRUE(entry);
    entry->btn_existing_patient->click();
    auto *search = top<oldPatientSearchViewController>(entry);
    ASSERT_TRUE(search);
    ASSERT_TRUE(waitUntil([&] { return search->patientArray.size() == 1; }));
    // Digits from the middle of the earlier number match this one patient; the list must hold
    // exactly one row before row 0 is tapped.
    search->searchview->setText(QStringLiteral("50123"));
    ASSERT_EQ(search->searchArray.size(), 1);
    search->tbl_search_patient->tapRow(IndexPath{0, 0});
    form = top<patientRegistrationTableViewController>(search);
    ASSERT_TRUE(form);
    // The gender comes from the stored record, and the first name is locked for an existing
    // patient.
    EXPECT_EQ(form->gender, QStringLiteral("Female"));
    EXPECT_FALSE(form->txt_first_name->isEnabled());
    complaintAndSeverity(form);
    form->btn_submit->click();
    ASSERT_TRUE(waitUntil([&] { return tabBar()->presentedViewController() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return namesIn(wednesdayNineThirty).size() == 1; }));

    // One patient, two appointments for it.
    QList<cloud::DocumentSnapshot> bookings;
    bool done = false;
    // Reads the appointments straight from the store. Both bookings must carry one patient id, so
    // the search reused the record instead of creating a second patient. The complaint holds the
    // region name Knee, not the symptom.
    db().collection(model::kAppointmentsCollection)
        .getDocuments([&](const cloud::QuerySnapshot *s, const cloud::Error *) {
            bookings = s ? s->documents() : QList<cloud::DocumentSnapshot>();
            done = true;
        });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(bookings.size(), 2);
    EXPECT_EQ(bookings.at(0).get(model::AppointmentKey::patientId).toString(),
              bookings.at(1).get(model::AppointmentKey::patientId).toString());
    EXPECT_EQ(bookings.at(0).get(model::AppointmentKey::complaint).toString(),
              QStringLiteral("Knee"));
}

// The two runs are named from their parameter by transitionsName.
INSTANTIATE_TEST_SUITE_P(Transitions, BookingChainTest, ::testing::Bool(), transitionsName);

} // namespace
