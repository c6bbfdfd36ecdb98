/*
 * Tests for the platform services: delivery order, ownership and re-entrancy in the notification
 * center, main-queue scheduling with Dispatch, the counted busy overlay, the orientation lock, the
 * test clock and loading the stylesheet. Every notification test goes through the one default
 * center and uses its own notification names. Each test unregisters its owners or destroys them,
 * so no observer is left behind for a later test. The clock and orientation tests reset their
 * global state, so each case starts from a known point.
 */
#include "platform/BusyOverlay.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/MainWindow.h"
#include "platform/NotificationCenter.h"
#include "platform/OrientationLock.h"
#include "platform/Style.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform;
using platform::testing::drainEvents;
using platform::testing::waitUntil;

namespace {

TEST(NotificationCenterTest, DeliversInRegistrationOrderOnlyToThatName)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    QObject owner;
    QStringList seen;
    // Only observers of the posted name run, in the order they were added: the "room1" observer
    // was added between the two "allocate" ones and does not appear in the expected list.
    center.addObserver(&owner, "allocate", [&](const Notification &n) {
        seen << "first:" + n.userInfo.value("appointmentId").toString();
    });
    center.addObserver(&owner, "room1", [&](const Notification &) { seen << "room1"; });
    center.addObserver(&owner, "allocate",
                       [&](const Notification &n) { seen << "second:" + n.name; });
    // The sender is null; the appointment id travels in userInfo and the first observer reads it
    // from there.
    center.post("allocate", nullptr, {{"appointmentId", "A1"}});
    EXPECT_EQ(seen, QStringList({"first:A1", "second:allocate"}));
    // Removing by owner drops all three registrations at once, so the next post adds nothing and
    // the list stays at two entries.
    center.removeObserver(&owner);
    center.post("allocate");
    EXPECT_EQ(seen.size(), 2);
}

TEST(NotificationCenterTest, AnObserverWhoseOwnerIsGoneIsNeverCalled)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    int calls = 0;
    auto owner = std::make_unique<QObject>();
    center.addObserver(owner.get(), "submitnotes", [&](const Notification &) { ++calls; });
    // The owner goes before any post, so the center must notice this itself: the observer is never
    // called and the count for the name drops to zero.
    owner.reset();
    center.post("submitnotes");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(center.observerCount("submitnotes"), 0);
}

TEST(NotificationCenterTest, AnOwnerDestroyedDuringDeliveryIsNotCalledAfterwards)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    auto victim = std::make_unique<QObject>();
    QObject killer;
    int victimCalls = 0;
    // The killer's observer is added first, so it runs first in the same delivery and destroys the
    // victim's owner while the victim's observer is still waiting its turn.
    center.addObserver(&killer, "reschedulesuccess", [&](const Notification &) { victim.reset(); });
    center.addObserver(victim.get(), "reschedulesuccess",
                       [&](const Notification &) { ++victimCalls; });
    center.post("reschedulesuccess");
    EXPECT_EQ(victimCalls, 0);
    // The victim's owner is already gone, so only the killer needs removing.
    center.removeObserver(&killer);
}

TEST(NotificationCenterTest, AnObserverAddedDuringDeliveryWaitsForTheNextPost)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    QObject owner;
    int late = 0;
    center.addObserver(&owner, "room2", [&](const Notification &) {
        // The guard means only one extra observer is ever added. First post: the count is 1, the
        // new one is added but not called, so late stays 0. Second post: the count is 2, nothing
        // is added, and late becomes 1.
        if (center.observerCount("room2") == 1)
            center.addObserver(&owner, "room2", [&](const Notification &) { ++late; });
    });
    center.post("room2");
    EXPECT_EQ(late, 0);
    center.post("room2");
    EXPECT_EQ(late, 1);
    center.removeObserver(&owner);
}

TEST(NotificationCenterTest, TextInputFocusPostsKeyboardNotices)
{
    MainWindow window;
    window.show();
    auto *field = new QLineEdit(&window);
    auto *button = new QPushButton(&window);
    button->setFocusPolicy(Qt::StrongFocus);
    field->show();
    button->show();
    // Activation can arrive later than the call, so the test waits for it before any focus change
    // is expected to post anything.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));

    // Focus starts on the button before the observers exist, so this first focus change is not
    // recorded.
    button->setFocus();
    QObject owner;
    QList<QPair<QString, QRect>> seen;
    for (const QString &name : {kKeyboardWillShow, kKeyboardWillHide}) {
        NotificationCenter::defaultCenter().addObserver(&owner, name, [&](const Notification &n) {
            seen.append({n.name, n.userInfo.value(kKeyboardFrameBegin).toRect()});
        });
    }
    // Both notices must be posted during the focus changes themselves: the size is checked right
    // away, with no event loop run.
    field->setFocus();
    button->setFocus();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].first, kKeyboardWillShow);
    EXPECT_EQ(seen[1].first, kKeyboardWillHide);
    const QRect frame = seen[0].second;
    // QRect::bottom is top + height - 1, so the frame ends on the window's last row, spans its
    // full width and is taller than 300.
    EXPECT_EQ(frame.bottom(), window.height() - 1);
    EXPECT_EQ(frame.width(), window.width());
    EXPECT_GT(frame.height(), 300);
}

TEST(DispatchTest, MainAsyncAlwaysRunsLaterInOrder)
{
    QStringList order;
    // mainAsync queues the call even when it is made on the main thread, so "now" is appended
    // first.
    Dispatch::mainAsync([&] { order << "a"; });
    Dispatch::mainAsync([&] { order << "b"; });
    order << "now";
    EXPECT_TRUE(waitUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, QStringList({"now", "a", "b"}));
}

TEST(DispatchTest, MainAfterRunsUnlessCancelledOrItsContextIsGone)
{
    int ran = 0;
    int cancelledRan = 0;
    int orphanRan = 0;
    // The kept item has the longest delay, so once it has run the shorter ones would have been due
    // too; the drain then flushes anything still queued.
    DispatchWorkItem kept = Dispatch::mainAfter(0.05, [&] { ++ran; });
    DispatchWorkItem cancelled = Dispatch::mainAfter(0.01, [&] { ++cancelledRan; });
    auto context = std::make_unique<QObject>();
    DispatchWorkItem orphan = Dispatch::mainAfter(
        0.01, [&] { ++orphanRan; }, context.get());
    cancelled.cancel();
    // Destroying the context before its delay is up drops the orphan item, which never reports
    // that it has run.
    context.reset();
    EXPECT_TRUE(waitUntil([&] { return kept.hasRun(); }));
    drainEvents();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(cancelledRan, 0);
    EXPECT_EQ(orphanRan, 0);
    EXPECT_TRUE(cancelled.isCancelled());
    EXPECT_FALSE(orphan.hasRun());
    kept.cancel(); // after the fact: nothing happens
    EXPECT_EQ(ran, 1);
}

TEST(DispatchTest, GroupNotifiesOnceEveryEnterIsMatched)
{
    DispatchGroup group;
    int notified = 0;
    group.enter();
    group.enter();
    // The group still has two entries open here, so the notify waits for the second leave and then
    // runs from the main queue.
    group.notify([&] { ++notified; });
    group.leave();
    drainEvents();
    EXPECT_EQ(notified, 0);
    group.leave();
    EXPECT_EQ(notified, 0); // on the main queue, later
    EXPECT_TRUE(waitUntil([&] { return notified == 1; }));

    group.leave(); // unmatched: ignored, count stays at zero
    EXPECT_EQ(group.pending(), 0);
    group.notify([&] { ++notified; }); // empty group: runs soon
    EXPECT_TRUE(waitUntil([&] { return notified == 2; }));
}

class OverlayTest : public ::testing::Test
{
protected:
    // The window is shown so that geometry and childAt reflect real placement.
    void SetUp() override { window.show(); }
    MainWindow window;
};

TEST_F(OverlayTest, StaysWhileAnyTokenLives)
{
    // Each show adds one hold on the window's single overlay; holds() counts them.
    BusyOverlay::Token mine = BusyOverlay::show(&window);
    {
        BusyOverlay::Token theirs = BusyOverlay::show(&window);
        EXPECT_EQ(BusyOverlay::of(&window)->holds(), 2);
        theirs.release();
        theirs.release(); // twice: still one hold gone
        EXPECT_TRUE(BusyOverlay::isShown(&window));
    }
    EXPECT_TRUE(BusyOverlay::isShown(&window));
    // Moving a token moves its hold: the source no longer holds anything, and only releasing the
    // moved token hides the overlay.
    BusyOverlay::Token moved = std::move(mine);
    EXPECT_FALSE(mine.isHeld());
    EXPECT_TRUE(BusyOverlay::isShown(&window));
    moved.release();
    EXPECT_FALSE(BusyOverlay::isShown(&window));
}

TEST_F(OverlayTest, CoversTheWindowTakesTouchesAndReleasesLater)
{
    auto *button = new QPushButton("under", &window);
    button->setGeometry(100, 100, 200, 60);
    button->show();
    BusyOverlay::Token token = BusyOverlay::show(&window);
    BusyOverlay *overlay = BusyOverlay::of(&window);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->geometry(), window.rect());
    // That point lies inside the button, so the overlay is stacked above it and takes the input
    // there.
    EXPECT_EQ(window.childAt(150, 120), overlay);
    window.resize(1024, 1366);
    EXPECT_EQ(overlay->geometry(), window.rect());

    // releaseLater defers the release to the event loop.
    token.releaseLater();
    EXPECT_TRUE(BusyOverlay::isShown(&window)); // not yet
    EXPECT_TRUE(waitUntil([&] { return !BusyOverlay::isShown(&window); }));
    EXPECT_EQ(window.childAt(150, 120), button);
}

TEST_F(OverlayTest, ReleasedOverlayIsHiddenStillAndComesBackOverTheWindow)
{
    BusyOverlay::Token first = BusyOverlay::show(&window);
    // The overlay object outlives its last token; the next show reuses it instead of making a new
    // one.
    BusyOverlay *overlay = BusyOverlay::of(&window);
    first.release();
    EXPECT_FALSE(BusyOverlay::isShown(&window));
    EXPECT_FALSE(overlay->isVisible());
    auto *later = new QPushButton("added later", &window);
    later->setGeometry(10, 10, 100, 40);
    later->show();
    window.resize(900, 700);
    BusyOverlay::Token second = BusyOverlay::show(&window);
    EXPECT_EQ(BusyOverlay::of(&window), overlay);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), window.rect());
    EXPECT_EQ(window.childAt(20, 20), overlay); // above what was added while it was hidden
    second.release();
    EXPECT_EQ(window.childAt(20, 20), later);
}

TEST(OrientationLockTest, PortraitLockTurnsTheInterfaceAndLandscapeTurnsItBack)
{
    MainWindow window;
    window.makeKeyWindow();
    OrientationLock::reset();
    // After reset the supported value is 24 and the window has its landscape size.
    EXPECT_EQ(OrientationLock::supportedOrientations(), 24);
    EXPECT_EQ(window.size(), QSize(1366, 1024));

    struct Case
    {
        int mask;
        InterfaceOrientation rotateTo;
        int supported;
        InterfaceOrientation current;
    };
    const std::vector<Case> cases = {
        {OrientationMaskPortrait, InterfaceOrientation::Portrait, 2,
         InterfaceOrientation::Portrait},
        {OrientationMaskLandscape, InterfaceOrientation::LandscapeLeft, 24,
         InterfaceOrientation::LandscapeLeft},
        // A rotation the mask forbids is not done; the current one is still allowed.
        {OrientationMaskLandscape, InterfaceOrientation::Portrait, 24,
         InterfaceOrientation::LandscapeLeft},
        // Current orientation no longer allowed: turn to the first allowed one.
        {OrientationMaskPortrait, InterfaceOrientation::LandscapeLeft, 2,
         InterfaceOrientation::Portrait},
    };
    // Each case starts from the orientation the previous case left, so the last two cases depend
    // on this order.
    for (const Case &c : cases) {
        OrientationLock::setLocked(c.mask, c.rotateTo);
        EXPECT_EQ(OrientationLock::supportedOrientations(), c.supported);
        EXPECT_EQ(OrientationLock::currentOrientation(), c.current);
        // The window never turns: it would outgrow its screen.
        EXPECT_EQ(window.size(), QSize(1366, 1024));
    }
    // Reset turns the interface from Portrait, set by the last case, back to LandscapeLeft.
    OrientationLock::reset();
    EXPECT_EQ(OrientationLock::currentOrientation(), InterfaceOrientation::LandscapeLeft);
}

class ClockTest : public ::testing::Test
{
protected:
    // Resetting in TearDown keeps a fixed time or zone from leaking into later tests when an
    // assertion stops a test early.
    void TearDown() override { Clock::reset(); }
};

TEST_F(ClockTest, FixedTimeAndZoneGiveTheNextLocalMidnight)
{
    struct Case
    {
        const char *zone;
        QDateTime moment;   // UTC
        QDateTime expected; // UTC
    };
    const std::vector<Case> cases = {
        {"UTC", QDateTime(QDate(2024, 3, 5), QTime(23, 59, 59), Qt::UTC),
         QDateTime(QDate(2024, 3, 6), QTime(0, 0), Qt::UTC)},
        // 23:30 UTC is already tomorrow in Berlin.
        {"Europe/Berlin", QDateTime(QDate(2024, 3, 5), QTime(23, 30), Qt::UTC),
         QDateTime(QDate(2024, 3, 6), QTime(23, 0), Qt::UTC)},
        // The day after a spring-forward change at 02:00 is a normal day.
        {"Europe/Berlin", QDateTime(QDate(2024, 3, 31), QTime(12, 0), Qt::UTC),
         QDateTime(QDate(2024, 3, 31), QTime(22, 0), Qt::UTC)},
        // Santiago skipped midnight (00:00 -> 01:00) on 2022-09-11.
        {"America/Santiago", QDateTime(QDate(2022, 9, 10), QTime(12, 0), Qt::UTC),
         QDateTime(QDate(2022, 9, 11), QTime(4, 0), Qt::UTC)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        Clock::setTimeZoneForTesting(QTimeZone(c.zone));
        Clock::setForTesting(c.moment);
        EXPECT_EQ(Clock::now(), c.moment);
        EXPECT_EQ(Clock::now().timeZone(), QTimeZone(c.zone));
        // Berlin case: at UTC+1, 23:30 UTC is 00:30 local on the next day, so the next local
        // midnight is 23:00 UTC a day later. Santiago case: local midnight does not exist that
        // day, so the answer is 01:00 local at UTC-3, which is 04:00 UTC.
        EXPECT_EQ(Clock::nextLocalMidnight().toUTC(), c.expected);
    }
    // Advancing moves the fixed clock on from the last case's moment.
    Clock::advanceForTesting(60);
    EXPECT_EQ(Clock::now(), cases.back().moment.addSecs(60));
    Clock::reset();
    EXPECT_EQ(Clock::timeZone(), QTimeZone::systemTimeZone());
    // After reset the clock follows real time again, within a 5-second tolerance.
    EXPECT_LE(qAbs(Clock::now().secsTo(QDateTime::currentDateTime())), 5);
}

TEST(StyleTest, TheStylesheetLoadsFromTheResources)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(applyStyle(*app));
    EXPECT_TRUE(app->styleSheet().contains("3688D2", Qt::CaseInsensitive));
    // Clearing the stylesheet keeps it from affecting later tests in the same process.
    app->setStyleSheet(QString());
}

} // namespace
