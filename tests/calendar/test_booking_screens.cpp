// The reschedule screen and the existing-patient booking form: hour list, slot grid and its
// highlight, the date panels, the complaint rows and what submit does.

#include "AppFixture.h"

#include "app/complaintdataSource.h"
#include "app/previsitTableViewCell.h"
#include "calendar/CalendarScenes.h"
#include "calendar/RescheduleViewController.h"
#include "calendar/oldPatientBookingTableViewController.h"
#include "calendar/timeSlotCollectionViewCell.h"

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Storyboard.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace calendar;
using platform::IndexPath;

namespace {

// Fixture for the two booking screens. It fixes the clock, registers the calendar scenes and
// installs a bare root screen, so each test can present a screen modally on top of it.
class BookingScreensTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // Today becomes Thursday 5 March 2026 at 08:00. The picker minimum, the past-day check and
        // the Sunday check below all follow from this date.
        platform::Clock::setForTesting(QDateTime(QDate(2026, 3, 5), QTime(8, 0)));
        // The scenes must be registered here, because show() looks each screen up by its scene
        // name.
        registerCalendarScenes(platform::Storyboard::main());
        auto screen = std::make_unique<platform::ViewController>();
        root = screen.get();
        window()->setRootViewController(std::move(screen));
    }
    // Instantiates the scene and presents it over root without animation. The root then owns the
    // screen and the raw pointer stays valid for the test. Draining events lets the screen's setup
    // and first layout finish before the test touches it.
    template <class T> T *show(const QString &scene)
    {
        auto screen = platform::Storyboard::main().instantiate<T>(scene);
        T *raw = screen.get();
        root->present(std::move(screen), false);
        platform::testing::drainEvents();
        return raw;
    }
    platform::ViewController *root = nullptr;
};

// Returns null when the item has no cell yet or its cell is of another class, since qobject_cast
// yields null on a mismatch.
timeSlotCollectionViewCell *slotCell(platform::CollectionView *grid, int item)
{
    return qobject_cast<timeSlotCollectionViewCell *>(
        grid->cellForItem(IndexPath::forItem(item, 0)));
}

} // namespace

TEST_F(BookingScreensTest, RescheduleScreenPicksHourSlotAndDateAndSaysWhatIsMissing)
{
    auto *screen = show<RescheduleViewController>(QStringLiteral("reschedule"));
    ASSERT_TRUE(screen);
    // The hour list must have at least two rows, because the test taps rows 0 and 1.
    ASSERT_FALSE(screen->array.isEmpty()) << "the \"slot\" resource";
    EXPECT_TRUE(screen->tbl_time->isHidden());
    EXPECT_TRUE(screen->slotCollectionView->isHidden());

    // chooseTime toggles the hour list: the first call opens it and the second closes it.
    screen->chooseTime();
    screen->chooseTime();
    EXPECT_TRUE(screen->tbl_time->isHidden()) << "twice closes the list";
    screen->chooseTime();
    screen->tbl_time->tapRow(IndexPath{0, 0});
    EXPECT_TRUE(screen->tbl_time->isHidden());
    // The hour's time is optional, so a missing time is expected to leave the button with empty
    // text.
    EXPECT_EQ(screen->btn_time->text(), screen->array.at(0)->time.value_or(QString()));
    ASSERT_FALSE(screen->slotArray.isEmpty());
    // The slot grid has to lay out its cells before item 2 can be tapped.
    platform::testing::drainEvents();
    screen->slotCollectionView->tapItem(IndexPath::forItem(2, 0));
    timeSlotCollectionViewCell *chosen = slotCell(screen->slotCollectionView, 2);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->background(), QColor(0x01, 0x85, 0xF9));
    EXPECT_EQ(chosen->textColor(), QColor(Qt::white));
    EXPECT_TRUE(screen->slotArray.at(2)->selected.value_or(false));
    // Using value_or(true) means a neighbour with no selected flag fails this check, rather than
    // passing as unselected.
    EXPECT_FALSE(screen->slotArray.at(1)->selected.value_or(true));
    EXPECT_EQ(slotCell(screen->slotCollectionView, 1)->borderWidth(), 1);

    // Another hour clears the highlight.
    screen->chooseTime();
    // Choosing a different hour rebuilds the slots, so the earlier selection must not carry over.
    screen->tbl_time->tapRow(IndexPath{0, 1});
    EXPECT_FALSE(screen->selectedIntdex);

    screen->chooseDate();
    EXPECT_TRUE(screen->slotCollectionView->isHidden());
    EXPECT_EQ(screen->datePicker->minimumDate(), QDate(2026, 3, 5));
    // The button shows the date as dd/MM/yyyy, so 9 March 2026 becomes "09/03/2026".
    screen->datePicker->setSelectedDate(QDate(2026, 3, 9));
    screen->selectDate();
    EXPECT_EQ(screen->btn_date->text(), QStringLiteral("09/03/2026"));
    EXPECT_TRUE(screen->slotCollectionView->isHidden()) << "Done does not bring the grid back";

    int posted = 0;
    // The owner object ties the observer's lifetime to this test, and the lambda counts each
    // "reschedulesuccess" post.
    QObject owner;
    platform::NotificationCenter::defaultCenter().addObserver(
        &owner, QStringLiteral("reschedulesuccess"),
        [&](const platform::Notification &) { ++posted; });
    // Nothing is announced that did not happen: the screen says what is still to choose.
    screen->btn_submit->click();
    // No appointment was picked, so submit must post nothing and only explain what is missing.
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(screen->lbl_message->text(),
              QStringLiteral("Choose the appointment to move and a time slot."));
    EXPECT_EQ(root->presentedViewController(), screen) << "submit leaves the screen open";
}

TEST_F(BookingScreensTest, BookingFormRowsComplaintsAndDurations)
{
    auto *form = show<oldPatientBookingTableViewController>(QStringLiteral("oldpatientbooking"));
    ASSERT_TRUE(form);
    // Rows 3 and 4 stay collapsed at height 0 until the new-complaints button is pressed.
    EXPECT_EQ(form->formRowHeight(3), 0);
    EXPECT_EQ(form->formRowHeight(4), 0);
    form->btn_new_complaints->click();
    EXPECT_EQ(form->formRowHeight(3), 280);
    EXPECT_EQ(form->formRowHeight(4), -1);
    form->addcomplaint();
    // Each added complaint grows row 3 by 150, so 280 becomes 430.
    EXPECT_EQ(form->formRowHeight(3), 430);
    form->addcomplaint();
    form->complaintArray.at(2)->symptom = QStringLiteral("third");
    // The data source edits the same record objects the form holds, so a duration typed through it
    // shows up in form->complaintArray.
    form->complaintDataSource->textFieldDidEndEditing(1, QStringLiteral("4"));
    EXPECT_EQ(form->complaintArray.at(1)->duration, QStringLiteral("4")) << "shared records";

    // Removing the second row (close button tag 1) leaves rows 0 and 2.
    QPushButton close;
    // The close button's "tag" property names the row that removecomplaint removes.
    close.setProperty("tag", 1);
    form->removecomplaint(&close);
    ASSERT_EQ(form->complaintArray.size(), 2);
    EXPECT_EQ(form->complaintArray.at(1)->symptom, QStringLiteral("third"));

    platform::testing::drainEvents();
    auto *row1 = qobject_cast<previsitTableViewCell *>(
        form->tbl_complaint->cellForRowAtIndexPath(IndexPath{0, 1}));
    ASSERT_TRUE(row1);
    EXPECT_FALSE(row1->btn_close->isHidden());
    row1->btn_month->click();
    EXPECT_EQ(form->complaintArray.at(1)->type, QStringLiteral("Month"));
    // The cell is fetched again so the check reads the cell shown after the unit change.
    row1 = qobject_cast<previsitTableViewCell *>(
        form->tbl_complaint->cellForRowAtIndexPath(IndexPath{0, 1}));
    EXPECT_EQ(row1->activeUnit(), QStringLiteral("Month"));
    auto *row0 = qobject_cast<previsitTableViewCell *>(
        form->tbl_complaint->cellForRowAtIndexPath(IndexPath{0, 0}));
    ASSERT_TRUE(row0);
    EXPECT_TRUE(row0->btn_close->isHidden());

    form->selectedIndex = IndexPath{0, 1};
    // selectComplaint writes only to the row at selectedIndex. Row 0 therefore keeps its empty
    // symptom.
    form->selectComplaint(QStringLiteral("Pain"), QStringLiteral("Knee"));
    EXPECT_EQ(form->complaintArray.at(1)->symptom, QStringLiteral("Pain"));
    EXPECT_EQ(form->complaintArray.at(0)->symptom, QString());

    form->dob_picker_view->setSelectedDate(QDate(1990, 3, 5));
    form->selectdobDone();
    EXPECT_EQ(form->btn_dob->text(), QStringLiteral("05/03/1990"));
    // The birth-date picker cannot go past today, 5 March 2026.
    EXPECT_EQ(form->dob_picker_view->maximumDate(), QDate(2026, 3, 5));

    // The visit's day: from today on, Monday to Saturday, the days the calendar shows.
    EXPECT_FALSE(form->datePickerView->isOffered(QDate(2026, 3, 8))); // Sunday
    EXPECT_TRUE(form->datePickerView->isOffered(QDate(2026, 3, 7)));
    EXPECT_FALSE(form->datePickerView->isOffered(QDate(2026, 3, 4))); // past
    form->choosedate();
    form->datePickerView->setSelectedDate(QDate(2026, 3, 8));
    form->selectDateDone();
    // Sunday 8 March is not offered, so Done lands on Monday 9 March.
    EXPECT_EQ(form->btn_choose_date->text(), QStringLiteral("09/03/2026"));
}
