/*
 * Signs in through the app fixture and drives the two main tabs through their public calls: a day
 * board inside a navigation controller at index 0 and a week calendar at index 1. One test moves
 * between the tabs with the view-type chooser that each tab presents. The other hands the calendar
 * a record to reschedule and checks that booking from the board turns that mode off.
 */
#include "AppFixture.h"

#include "calendar/WeekViewController.h"
#include "dayboard/RescheduleTarget.h"
#include "dayboard/homeVC.h"
#include "platform/NavigationController.h"

#include <QPushButton>

namespace {

// The two tabs reach each other through the date-view type chooser and the day board's
// reschedule hand-off, which the shell wires across the two folders.
class MainTabs : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_TRUE(signIn());
    }

    dayboard::homeVC *board() const
    {
        // The day board is the root of the first tab's navigation stack. On an empty stack,
        // value(0) yields null instead of failing.
        auto *nav = qobject_cast<platform::NavigationController *>(tabBar()->viewControllers()[0]);
        return nav ? qobject_cast<dayboard::homeVC *>(nav->viewControllers().value(0)) : nullptr;
    }
    calendar::WeekViewController *week() const
    {
        return qobject_cast<calendar::WeekViewController *>(tabBar()->viewControllers()[1]);
    }
    // Finds a chooser option by its tag-numbered object name inside whatever the tab bar presents,
    // or returns null when nothing is presented.
    QPushButton *chooserButton(int tag) const
    {
        platform::ViewController *shown = tabBar()->presentedViewController();
        return shown ? shown->findChild<QPushButton *>(QStringLiteral("btn_preference_%1").arg(tag))
                     : nullptr;
    }
};

TEST_F(MainTabs, DayBoardAndCalendarSwitchThroughTheChooser)
{
    ASSERT_NE(board(), nullptr);
    ASSERT_NE(week(), nullptr);
    EXPECT_EQ(tabBar()->selectedIndex(), 0);

    board()->selectviewType();
    QPushButton *toWeek = chooserButton(2);
    ASSERT_NE(toWeek, nullptr);
    week()->isRescheduleSelect = true;
    toWeek->click();
    EXPECT_EQ(tabBar()->selectedIndex(), 1);
    // The chooser closes after the switch, so waiting until no controller is presented shows that
    // it was dismissed.
    EXPECT_TRUE(waitUntil([this] { return tabBar()->presentedViewController() == nullptr; }));

    week()->selectviewType();
    QPushButton *toDay = chooserButton(1);
    ASSERT_NE(toDay, nullptr) << "the calendar shows the day board's chooser";
    toDay->click();
    EXPECT_EQ(tabBar()->selectedIndex(), 0);
}

TEST_F(MainTabs, TheDayBoardPutsTheCalendarIntoRescheduleMode)
{
    ASSERT_NE(board(), nullptr);
    auto record = std::make_shared<model::FirebaseAppointmentObject>();
    record->appointmentId = QStringLiteral("a1");
    // Reaches the calendar through the reschedule interface that the board hands records to, not
    // through its concrete type.
    auto *target = dynamic_cast<dayboard::RescheduleTarget *>(week());
    ASSERT_NE(target, nullptr);
    target->setRescheduleObject(record);
    target->setRescheduleSelect(true);
    EXPECT_EQ(week()->isRescheduleSelect, std::optional<bool>(true));

    board()->add_patient(); // the add button books, out of reschedule mode
    EXPECT_EQ(tabBar()->selectedIndex(), 1);
    EXPECT_EQ(week()->isRescheduleSelect, std::optional<bool>(false));
}

} // namespace
