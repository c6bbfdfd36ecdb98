/*
 * Tests the container view controllers (navigation stack, tab bar and main-window root) and the
 * storyboard. RecordingScreen's shared log is used to check the order of life-cycle hooks across
 * all the screens involved. Each ContainerTest starts with an empty log and a shown MainWindow,
 * and teardown destroys the window, drains events so deferred deletions run, and turns animations
 * back on. The storyboard tests register two scene classes, then check instantiation by id and
 * type and the dispatch of segues.
 */
#include "support/Recorder.h"

#include "platform/MainWindow.h"
#include "platform/NavigationController.h"
#include "platform/Storyboard.h"
#include "platform/TabBarController.h"
#include "support/TestSupport.h"

#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace platform;
using platform::testing::drainEvents;
using platform::testing::waitUntil;
using platformtest::OtherScreen;
using platformtest::RecordingScreen;

namespace {

class ContainerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One log is shared by every screen a test makes, so entries from several screens
        // interleave in the order the hooks ran.
        log = std::make_shared<QStringList>();
        window = std::make_unique<MainWindow>();
        window->show();
    }
    void TearDown() override
    {
        // The window goes first and events are then drained, so screens deleted later are gone
        // before the next test starts. Animations are switched back on for the next test.
        window.reset();
        drainEvents();
        setAnimationsEnabled(true);
    }
    std::unique_ptr<RecordingScreen> screen(const QString &name)
    {
        return std::make_unique<RecordingScreen>(name, log);
    }

    std::shared_ptr<QStringList> log;
    std::unique_ptr<MainWindow> window;
};

TEST_F(ContainerTest, PushAndPopCallTheLifeCycleOfBothScreens)
{
    auto navOwned = std::make_unique<NavigationController>(screen("home"));
    NavigationController *nav = navOwned.get();
    window->setRootViewController(std::move(navOwned));
    // Setting a root on a shown window loads it and runs its appear hooks before returning. A
    // stack with one screen starts with its navigation bar hidden.
    EXPECT_EQ(*log, QStringList({"home:load", "home:willAppear", "home:didAppear"}));
    EXPECT_TRUE(nav->isNavigationBarHidden());

    log->clear();
    auto detail = screen("detail");
    RecordingScreen *detailRaw = detail.get();
    nav->pushViewController(std::move(detail), true);
    EXPECT_EQ(nav->topViewController(), detailRaw);
    EXPECT_EQ(detailRaw->navigationController(), nav);
    // An animated push finishes its hooks later, so the test waits for the last one before
    // comparing the full order.
    EXPECT_TRUE(waitUntil([&] { return log->contains("detail:didAppear"); }));
    // The new screen loads first. Then both will-hooks run, old before new, then both did-hooks in
    // the same order.
    EXPECT_EQ(*log, QStringList({"detail:load", "home:willDisappear", "detail:willAppear",
                                 "home:didDisappear", "detail:didAppear"}));

    log->clear();
    // The QPointer becomes null when the popped screen is deleted. This shows that the stack
    // deletes what it pops instead of handing it back.
    QPointer<ViewController> popped(detailRaw);
    EXPECT_TRUE(nav->popViewController(true));
    EXPECT_TRUE(waitUntil([&] { return popped.isNull(); }));
    EXPECT_EQ(*log, QStringList({"detail:willDisappear", "home:willAppear", "detail:didDisappear",
                                 "home:didAppear"}));
    // Popping the root is refused and returns false, leaving one screen.
    EXPECT_FALSE(nav->popViewController(false)); // the root stays
    EXPECT_EQ(nav->viewControllers().size(), 1);
}

TEST_F(ContainerTest, PushOnAHiddenStackLoadsLazilyAndCallsNoHooks)
{
    // This stack is never attached to a window. Pushing onto it loads nothing and calls no hooks
    // until its own view is loaded.
    NavigationController nav(screen("home"));
    nav.pushViewController(screen("detail"), true);
    EXPECT_TRUE(log->isEmpty());
    nav.loadViewIfNeeded();
    // Loading the stack loads only its top screen, and home stays unloaded.
    EXPECT_EQ(*log, QStringList({"detail:load"})); // only the top is needed
}

TEST_F(ContainerTest, PopToRootDeletesEveryScreenAboveIt)
{
    auto navOwned = std::make_unique<NavigationController>(screen("home"));
    NavigationController *nav = navOwned.get();
    window->setRootViewController(std::move(navOwned));
    // The screens are released to raw pointers so the stack takes them through its raw-pointer
    // push. The QPointers watch for their deletion.
    QPointer<ViewController> a = screen("a").release();
    QPointer<ViewController> b = screen("b").release();
    nav->pushViewController(a.data(), false);
    nav->pushViewController(b.data(), false);
    nav->popToRootViewController(false);
    EXPECT_EQ(nav->viewControllers().size(), 1);
    EXPECT_TRUE(waitUntil([&] { return a.isNull() && b.isNull(); }));
    // After the pop the root is appearing again.
    EXPECT_TRUE(nav->topViewController()->isAppearing());
}

TEST_F(ContainerTest, TabsLoadWhenFirstSelectedAndSwitchWithHooks)
{
    auto tabsOwned = std::make_unique<TabBarController>();
    TabBarController *tabs = tabsOwned.get();
    std::vector<std::unique_ptr<ViewController>> list;
    list.push_back(screen("day"));
    list.push_back(screen("week"));
    list.push_back(screen("more"));
    list[1]->setTitle("Week");
    tabs->setViewControllers(std::move(list));
    window->setRootViewController(std::move(tabsOwned));
    // Only the first tab loads when the tab controller is shown. The others load on their first
    // selection.
    EXPECT_EQ(*log, QStringList({"day:load", "day:willAppear", "day:didAppear"}));
    EXPECT_EQ(tabs->tabButton(1)->text(), "Week");
    // Each tab button is at least 44 pixels high.
    EXPECT_GE(tabs->tabButton(1)->minimumHeight(), 44);

    log->clear();
    // The switch loads week first, then runs the will-hooks (day, then week) and the did-hooks in
    // the same order.
    tabs->setSelectedIndex(1);
    EXPECT_EQ(*log, QStringList({"week:load", "day:willDisappear", "week:willAppear",
                                 "day:didDisappear", "week:didAppear"}));
    EXPECT_EQ(tabs->selectedViewController()->objectName(), "week");
    EXPECT_EQ(tabs->selectedViewController()->tabBarController(), tabs);

    log->clear();
    // Reselecting the current tab and out-of-range indexes, too high or negative, are all ignored:
    // no hooks run and the selection stays at 1.
    tabs->setSelectedIndex(1); // already selected
    tabs->setSelectedIndex(7); // no such tab
    tabs->setSelectedIndex(-1);
    EXPECT_TRUE(log->isEmpty());
    EXPECT_EQ(tabs->selectedIndex(), 1);

    QTest::mouseClick(tabs->tabButton(0), Qt::LeftButton);
    EXPECT_EQ(tabs->selectedIndex(), 0);
    EXPECT_EQ(*log, QStringList({"week:willDisappear", "day:willAppear", "week:didDisappear",
                                 "day:didAppear"}));
    // The third tab was never selected, so it was never loaded.
    EXPECT_FALSE(log->contains("more:load"));
}

TEST_F(ContainerTest, SetRootReplacesAndDeletesTheOldRoot)
{
    window->setRootViewController(screen("first"));
    QPointer<ViewController> first = window->rootViewController();
    log->clear();
    window->setRootViewController(screen("second"));
    // The old root goes fully off screen before the new one loads. The old root is then deleted
    // later, which is why the test waits on the QPointer.
    EXPECT_EQ(*log, QStringList({"first:willDisappear", "first:didDisappear", "second:load",
                                 "second:willAppear", "second:didAppear"}));
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); }));
    // The root fills the window, and the window is expected to be 1366x1024.
    EXPECT_EQ(window->rootViewController()->geometry(), window->rect());
    EXPECT_EQ(window->size(), QSize(1366, 1024));
}

class StoryboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Scenes are registered by class. RecordingScreenDefault gives RecordingScreen a
        // constructor without arguments and passes a null log, so its scenes record nothing.
        board.registerScene<RecordingScreenDefault>("recording");
        board.registerScene<OtherScreen>("other");
    }
    struct RecordingScreenDefault : RecordingScreen
    {
        RecordingScreenDefault() : RecordingScreen("scene", nullptr) {}
    };
    Storyboard board{"Test"};
};

TEST_F(StoryboardTest, InstantiateGivesNothingForAnUnknownIdOrAnotherClass)
{
    struct Case
    {
        const char *id;
        bool expected;
    };
    // Instantiation succeeds only for a registered id whose class is the type asked for. "other"
    // is an OtherScreen, not a RecordingScreen, so it gives null, as do unknown and empty ids.
    for (const Case &c :
         std::vector<Case>{{"recording", true}, {"other", false}, {"nope", false}, {"", false}}) {
        SCOPED_TRACE(c.id);
        std::unique_ptr<RecordingScreen> vc = board.instantiate<RecordingScreen>(c.id);
        EXPECT_EQ(vc != nullptr, c.expected);
        if (vc) {
            EXPECT_EQ(vc->storyboard(), &board);
            EXPECT_FALSE(vc->isViewLoaded()); // properties can still be set
        }
    }
    // The same "other" scene is returned when asked for as its base ViewController.
    EXPECT_NE(board.instantiate<ViewController>("other"), nullptr);
}

TEST_F(StoryboardTest, PerformSegueRunsTheRegisteredHandlerFromTheScreensStoryboard)
{
    ViewController *seenSource = nullptr;
    QObject *seenSender = nullptr;
    board.registerSegue("loggedIn", [&](ViewController *source, QObject *sender) {
        seenSource = source;
        seenSender = sender;
    });
    auto vc = board.instantiate<ViewController>("other");
    QObject sender;
    // The screen finds the handler through the storyboard that made it, and the handler receives
    // that screen and the sender.
    EXPECT_TRUE(vc->performSegue("loggedIn", &sender));
    EXPECT_EQ(seenSource, vc.get());
    EXPECT_EQ(seenSender, &sender);
    EXPECT_FALSE(vc->performSegue("unknown", nullptr)); // must not stop the app
    // main() and named("Main") return the same storyboard object.
    EXPECT_EQ(&Storyboard::main(), &Storyboard::named("Main"));
}

} // namespace
