// Renders the week calendar with the demonstration data to a PNG when VELMORA_RENDER_DIR is
// set, for looking at it; otherwise checks only that the demonstration week fills the grid.

#include "AppFixture.h"

#include "calendar/CalendarScenes.h"
#include "calendar/ContentCollectionViewCell.h"
#include "calendar/WeekViewController.h"

#include "platform/Clock.h"
#include "platform/Storyboard.h"

using namespace calendar;

// Shows the week tab with the demonstration data, scrolls to the current slot and counts visible
// content cells whose first name label is shown.
TEST_F(AppFixture, DemonstrationWeekFillsTheGrid)
{
    // Fixing the clock to Wednesday 11 March at 10:40 fixes both the demonstration week and the
    // slot scrolled to.
    platform::Clock::setForTesting(QDateTime(QDate(2026, 3, 11), QTime(10, 40)));
    seedDemo();
    registerCalendarScenes(platform::Storyboard::main());
    auto tabs = std::make_unique<platform::TabBarController>();
    std::vector<std::unique_ptr<platform::ViewController>> screens;
    screens.push_back(std::make_unique<platform::ViewController>());
    auto calendar = std::make_unique<WeekViewController>();
    WeekViewController *week = calendar.get();
    screens.push_back(std::move(calendar));
    tabs->setViewControllers(std::move(screens));
    platform::TabBarController *bar = tabs.get();
    window()->setRootViewController(std::move(tabs));
    bar->setSelectedIndex(1);
    // The slots and appointments arrive after the tab is shown, so the test waits. If they never
    // arrive, it stops here instead of counting an empty grid.
    ASSERT_TRUE(waitUntil([&] {
        return !week->timeSlotArray.isEmpty() && !week->FirebaseAppointmentArray().isEmpty();
    }));
    week->scrollToCurrentSlot();
    platform::testing::drainEvents();
    int names = 0;
    for (platform::CollectionViewCell *cell : week->weekCollectionView->visibleCells()) {
        if (auto *content = qobject_cast<ContentCollectionViewCell *>(cell))
            names += !content->name1->isHidden();
    }
    EXPECT_GT(names, 0);
    const QString dir = qEnvironmentVariable("VELMORA_RENDER_DIR");
    // The PNG is written only when the directory variable is set, so ordinary runs leave no files.
    if (!dir.isEmpty())
        window()->grab().save(dir + QStringLiteral("/week.png"));
}
