/*
 * Tests of the modal presentation layer, in which screens are presented from one another on a
 * MainWindow and form a chain of presented screens above the root. Each test drives present and
 * dismiss calls, then checks the chain, visibility, completion order, deletion and the lifecycle
 * hooks that RecordingScreen appends to a shared log as "name:event". The fixture gives every test
 * a shown window with a RecordingScreen root and an empty log. Later tests cover dismissals asked
 * for during other transitions, taps on a leaving screen, popovers closed by an outside tap or
 * Escape under a delegate's veto, popover placement arithmetic, and alerts found and answered by
 * title.
 */
#include "support/Recorder.h"

#include "platform/AlertController.h"
#include "platform/MainWindow.h"
#include "platform/NavigationController.h"
#include "platform/PopoverPresentationController.h"
#include "platform/TabBarController.h"
#include "support/TestSupport.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform;
using platform::testing::drainEvents;
using platform::testing::waitUntil;
using platformtest::RecordingScreen;

namespace {

// Declared ahead because ALeavingScreenTakesNoTaps taps through it before its definition further
// down.
void tapWindowAt(QWidget *window, QPoint pos);

// Runs a callback when it has disappeared.
class HookScreen : public ViewController
{
public:
    // Empty unless a test sets it; viewDidDisappear checks it first, so an unset hook does
    // nothing.
    std::function<void()> onDidDisappear;

protected:
    void viewDidDisappear() override
    {
        if (onDidDisappear)
            onDidDisappear();
    }
};

class PresentationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        log = std::make_shared<QStringList>();
        window = std::make_unique<MainWindow>();
        // The window takes ownership of the root; the raw root pointer stays valid only until the
        // window replaces or drops its root.
        auto rootOwned = std::make_unique<RecordingScreen>("root", log);
        root = rootOwned.get();
        window->setRootViewController(std::move(rootOwned));
        window->show();
        // Cleared after show() so the root's own load and appear events never reach a test's
        // expectations.
        log->clear();
    }
    void TearDown() override
    {
        // The window goes first so the screens it owns are torn down, and drainEvents then runs
        // their pending deferred deletions; animations are switched back on so the next test
        // starts with them on whatever this one set.
        window.reset();
        drainEvents();
        setAnimationsEnabled(true);
    }

    // Presents without animation, so the new screen is in the chain when this returns; the
    // returned pointer is owned by the presentation and goes stale once the screen is dismissed
    // and its deferred deletion runs.
    RecordingScreen *presentFrom(ViewController *from, const QString &name,
                                 ModalPresentationStyle style)
    {
        auto vc = std::make_unique<RecordingScreen>(name, log);
        vc->setModalPresentationStyle(style);
        RecordingScreen *raw = vc.get();
        from->present(std::move(vc), false);
        return raw;
    }

    // The chain of presented screens above the root, bottom first.
    QStringList chain() const
    {
        QStringList names;
        // Follows presentedViewController links upward until one is null; the names come from
        // objectName, which RecordingScreen takes from its name argument, as the comparisons in
        // these tests rely on.
        for (ViewController *vc = root->presentedViewController(); vc;
             vc = vc->presentedViewController())
            names << vc->objectName();
        return names;
    }

    std::shared_ptr<QStringList> log;
    std::unique_ptr<MainWindow> window;
    RecordingScreen *root = nullptr;
};

TEST_F(PresentationTest, PresentLoadsAndAppearsOnceAndSetsBothLinks)
{
    bool completed = false;
    auto vc = std::make_unique<RecordingScreen>("a", log);
    RecordingScreen *a = vc.get();
    root->present(std::move(vc), false, [&] { completed = true; });

    EXPECT_TRUE(completed);
    EXPECT_EQ(root->presentedViewController(), a);
    EXPECT_EQ(a->presentingViewController(), root);
    // The new screen loads and begins to appear before the root disappears, and its didAppear
    // comes last; with the default style the root is hidden, so it gets both disappear hooks.
    EXPECT_EQ(*log, QStringList({"a:load", "a:willAppear", "root:willDisappear",
                                 "root:didDisappear", "a:didAppear"}));
    // A presented screen covers the whole window.
    EXPECT_EQ(a->geometry(), window->rect());
}

// Dismissing a screen that presented others closes it and every screen above it, top first;
// dismissing the top screen asks its presenter.
TEST_F(PresentationTest, DismissClosesTheTargetAndEverythingAbove)
{
    struct Case
    {
        const char *caller;    // the screen dismiss() is called on
        QStringList remaining; // presented chain afterwards
        QStringList closed;
    };
    // Each case builds root, a (full screen), b (over current context) and c (full screen);
    // dismissing b closes only c, and dismissing c, which presents nothing, asks its presenter b
    // and so closes c as well.
    const std::vector<Case> cases = {
        {"root", {}, {"c", "b", "a"}},
        {"a", {"a"}, {"c", "b"}},
        {"b", {"a", "b"}, {"c"}},
        {"c", {"a", "b"}, {"c"}}, // the top screen asks its presenter
    };
    // The chain is rebuilt for each case and cleared again by the root's dismiss at the end of the
    // loop.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caller);
        RecordingScreen *a = presentFrom(root, "a", ModalPresentationStyle::FullScreen);
        RecordingScreen *b = presentFrom(a, "b", ModalPresentationStyle::OverCurrentContext);
        RecordingScreen *cc = presentFrom(b, "c", ModalPresentationStyle::FullScreen);
        ASSERT_EQ(chain(), QStringList({"a", "b", "c"}));
        QMap<QString, ViewController *> byName{{"root", root}, {"a", a}, {"b", b}, {"c", cc}};
        // QPointer so that screens deleted by dismissal read as null once drainEvents has run
        // their deferred deletion.
        const QList<QPair<QString, QPointer<ViewController>>> all{{"a", a}, {"b", b}, {"c", cc}};
        log->clear();

        bool completed = false;
        byName[c.caller]->dismiss(false, [&] { completed = true; });

        EXPECT_TRUE(completed);
        EXPECT_EQ(chain(), c.remaining);
        // Only c was seen (it is full screen); the screens under it had already disappeared.
        EXPECT_EQ(log->filter(":didDisappear"), QStringList({"c:didDisappear"}));
        // a was hidden under the full-screen c, so it appears again exactly when it survives the
        // dismissal.
        EXPECT_EQ(log->contains("a:didAppear"), c.remaining.contains("a"));
        drainEvents();
        for (const auto &[name, vc] : all)
            EXPECT_EQ(vc.isNull(), c.closed.contains(name)) << qPrintable(name);
        // Clears whatever chain is left so the next case starts from the root alone.
        root->dismiss(false);
        drainEvents();
    }
}

TEST_F(PresentationTest, DismissedScreenIsDeletedOnlyAfterItsHooks)
{
    RecordingScreen *a = presentFrom(root, "a", ModalPresentationStyle::FullScreen);
    QPointer<ViewController> guard(a);
    a->dismiss(false);
    EXPECT_FALSE(guard.isNull()); // deleteLater: still safe to touch inside the completion
    EXPECT_TRUE(log->contains("a:didDisappear"));
    // The deletion only happens once the event loop runs.
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
}

TEST_F(PresentationTest, OverContextKeepsTheScreenBelowShownAndFullScreenHidesIt)
{
    struct Case
    {
        ModalPresentationStyle style;
        bool belowVisible;
    };
    // Only FullScreen hides the screen below; the other three styles leave it shown and send it no
    // disappear hooks.
    const std::vector<Case> cases = {
        {ModalPresentationStyle::FullScreen, false},
        {ModalPresentationStyle::OverCurrentContext, true},
        {ModalPresentationStyle::OverFullScreen, true},
        {ModalPresentationStyle::Popover, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        log->clear();
        presentFrom(root, "top", c.style);
        EXPECT_EQ(root->isVisible(), c.belowVisible);
        EXPECT_EQ(log->contains("root:didDisappear"), !c.belowVisible);
        root->dismiss(false);
        // Right after a non-animated dismiss the root is visible and already reports itself as
        // appearing; drainEvents lets that settle before the next case.
        EXPECT_TRUE(root->isVisible());
        EXPECT_TRUE(root->isAppearing());
        drainEvents();
    }
}

TEST_F(PresentationTest, DismissingAFullScreenRevealsTheScreensBelowWithTheirHooks)
{
    // b is full screen over a, which is over the root, so both a and the root are hidden until b
    // closes.
    RecordingScreen *a = presentFrom(root, "a", ModalPresentationStyle::OverCurrentContext);
    presentFrom(a, "b", ModalPresentationStyle::FullScreen);
    EXPECT_FALSE(root->isVisible());
    EXPECT_FALSE(a->isVisible());
    log->clear();
    // a presented b, so dismissing on a closes b and leaves a in the chain.
    a->dismiss(false); // closes b only
    EXPECT_TRUE(root->isVisible());
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(log->contains("a:didAppear"));
    EXPECT_TRUE(log->contains("root:didAppear"));
}

// The root already presents a, so a second present from it is refused: the new screen is deleted
// before present returns and its completion never runs.
TEST_F(PresentationTest, PresentingWhilePresentingIsRefusedAndTheNewScreenDeleted)
{
    RecordingScreen *a = presentFrom(root, "a", ModalPresentationStyle::OverCurrentContext);
    auto second = std::make_unique<RecordingScreen>("second", log);
    QPointer<ViewController> guard(second.get());
    bool completed = false;
    root->present(std::move(second), false, [&] { completed = true; });
    EXPECT_TRUE(guard.isNull());
    EXPECT_FALSE(completed);
    EXPECT_EQ(root->presentedViewController(), a);
}

// Builds tab bar, navigation controller and board as the new root, so the board sits inside
// containers rather than directly on the window.
TEST_F(PresentationTest, AScreenInsideContainersPresentsThroughItsRoot)
{
    auto tabs = std::make_unique<TabBarController>();
    TabBarController *tabBar = tabs.get();
    auto board = std::make_unique<RecordingScreen>("board", log);
    RecordingScreen *boardRaw = board.get();
    std::vector<std::unique_ptr<ViewController>> list;
    list.push_back(std::make_unique<NavigationController>(std::move(board)));
    tabBar->setViewControllers(std::move(list));
    window->setRootViewController(std::move(tabs));
    drainEvents();
    // The fixture's old root was replaced and is going away, so the pointer is cleared rather than
    // left dangling.
    root = nullptr;

    auto popup = std::make_unique<RecordingScreen>("popup", log);
    popup->setModalPresentationStyle(ModalPresentationStyle::OverCurrentContext);
    RecordingScreen *popupRaw = popup.get();
    boardRaw->present(std::move(popup), false);

    // The popup is presented by the container root, the tab bar, yet the board still reports it as
    // what it presented.
    EXPECT_EQ(popupRaw->presentingViewController(), tabBar);
    EXPECT_EQ(boardRaw->presentedViewController(), popupRaw);
    EXPECT_EQ(popupRaw->geometry(), window->rect()); // covers the tab bar as well
    boardRaw->dismiss(false);                        // "what is presented over the board"
    EXPECT_EQ(tabBar->presentedViewController(), nullptr);
}

// Replacing the window's root takes away a, and with it b, which a presented; b is checked through
// a QPointer after events run.
TEST_F(PresentationTest, DeletingThePresenterDeletesWhatItPresented)
{
    RecordingScreen *a = presentFrom(root, "a", ModalPresentationStyle::FullScreen);
    QPointer<ViewController> b = presentFrom(a, "b", ModalPresentationStyle::FullScreen);
    window->setRootViewController(std::make_unique<RecordingScreen>("newRoot", log));
    EXPECT_TRUE(waitUntil([&] { return b.isNull(); }));
}

TEST_F(PresentationTest, AnimatedPresentAndDismissCompleteAfterTheTransition)
{
    // Each transition style is run through an animated present and dismiss; the completions only
    // fire once their transitions end, hence the waits.
    for (auto transition :
         {ModalTransitionStyle::CrossDissolve, ModalTransitionStyle::CoverVertical}) {
        auto vc = std::make_unique<RecordingScreen>("a", log);
        vc->setModalTransitionStyle(transition);
        bool presented = false;
        root->present(std::move(vc), true, [&] { presented = true; });
        EXPECT_TRUE(waitUntil([&] { return presented; }));
        bool dismissed = false;
        root->dismiss(true, [&] { dismissed = true; });
        EXPECT_TRUE(waitUntil([&] { return dismissed; }));
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
}

TEST_F(PresentationTest, DismissDuringAnAnimatedPresentFinishesBothInOrder)
{
    QStringList order;
    auto vc = std::make_unique<RecordingScreen>("a", log);
    vc->setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
    // A non-animated dismiss arriving while an animated present is still running first finishes
    // the present, then dismisses, both before dismiss returns, so no wait is needed.
    root->present(std::move(vc), true, [&] { order << "presented"; });
    root->dismiss(false, [&] { order << "dismissed"; });
    EXPECT_EQ(order, QStringList({"presented", "dismissed"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// A screen that closes itself right after closing the one it showed (a receipt's Back, then the
// popup under it closing on the receipt's word): the second request waits for the first to end
// and then closes the screen that asked.
TEST_F(PresentationTest, DismissAskedForDuringAnotherHappensAfterIt)
{
    struct Case
    {
        // Each case sets whether transitions are on and whether each of the two dismissals asks
        // for animation.
        const char *name;
        bool animations;
        bool firstAnimated;
        bool secondAnimated;
    };
    const std::vector<Case> cases = {
        {"both animated", true, true, true},
        {"animated, then at once", true, true, false},
        {"transitions off", false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A global switch; with it off, the first dismiss is done at once even though it asks for
        // animation.
        setAnimationsEnabled(c.animations);
        QPointer<ViewController> a =
            presentFrom(root, "a", ModalPresentationStyle::OverCurrentContext);
        QPointer<ViewController> b = presentFrom(a, "b", ModalPresentationStyle::FullScreen);
        log->clear();

        QStringList order;
        // a presented b, so the first call closes b; the second call arrives while that one may
        // still be running.
        a->dismiss(c.firstAnimated, [&] { order << "b closed"; });
        a->dismiss(c.secondAnimated, [&] { order << "a closed"; });

        EXPECT_TRUE(waitUntil([&] { return order.size() == 2; }));
        EXPECT_EQ(order, QStringList({"b closed", "a closed"}));
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_TRUE(root->isVisible());
        // b disappears first and a only after it, which shows the second dismissal waited for the
        // first.
        EXPECT_EQ(log->filter(":didDisappear"), QStringList({"b:didDisappear", "a:didDisappear"}));
        EXPECT_TRUE(waitUntil([&] { return a.isNull() && b.isNull(); }));
    }
}

// Closing a whole chain while its top screen is still leaving on its own (a booking form's
// chooser closing as the form is saved): the chain closes and nothing is left hidden behind.
TEST_F(PresentationTest, ClosingAChainWhileItsTopIsLeavingClosesIt)
{
    setAnimationsEnabled(true);
    QPointer<ViewController> a = presentFrom(root, "a", ModalPresentationStyle::FullScreen);
    QPointer<ViewController> b = presentFrom(a, "b", ModalPresentationStyle::FullScreen);
    QPointer<ViewController> c = presentFrom(b, "c", ModalPresentationStyle::FullScreen);
    // With animations on, c is still presented and still in the chain while it leaves, as the
    // assert checks.
    b->dismiss(true); // c starts to leave
    ASSERT_EQ(b->presentedViewController(), c.data());

    bool closed = false;
    // Asked while c is still leaving; it has to close a, b and c all the same, and run its
    // completion once they are gone.
    root->dismiss(true, [&] { closed = true; });
    EXPECT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(root->isVisible());
    EXPECT_TRUE(waitUntil([&] { return a.isNull() && b.isNull() && c.isNull(); }));
}

// A screen that asks for a dismissal from its disappear hook (while its own one ends) gets it.
TEST_F(PresentationTest, DismissAskedForFromADisappearHookIsNotLost)
{
    setAnimationsEnabled(true);
    // a stays over current context, so the root stays shown underneath throughout.
    QPointer<ViewController> a = presentFrom(root, "a", ModalPresentationStyle::OverCurrentContext);
    auto bOwned = std::make_unique<HookScreen>();
    QPointer<HookScreen> b = bOwned.get();
    a->present(std::move(bOwned), false);
    bool aClosed = false;
    // Runs inside b's disappearance, while a's own animated dismissal is still finishing, so this
    // second request arrives mid-transition.
    b->onDidDisappear = [&] { a->dismiss(false, [&] { aClosed = true; }); };
    a->dismiss(true);
    EXPECT_TRUE(waitUntil([&] { return aClosed; }));
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// Taps on a screen on its way out go nowhere: a second tap on Back must not close the screen
// under it as well.
TEST_F(PresentationTest, ALeavingScreenTakesNoTaps)
{
    setAnimationsEnabled(true);
    RecordingScreen *a = presentFrom(root, "a", ModalPresentationStyle::OverCurrentContext);
    auto bOwned = std::make_unique<RecordingScreen>("b", log);
    // The button is a child of b, so it goes away with b.
    auto *back = new QPushButton(QStringLiteral("Back"), bOwned.get());
    back->setGeometry(10, 10, 100, 44);
    // The handler holds a QPointer so it never calls dismiss on an a that has already been
    // deleted.
    QPointer<ViewController> presenter = a;
    // a is the context object, so the connection is dropped if a is deleted first.
    QObject::connect(back, &QPushButton::clicked, a, [presenter] {
        if (presenter)
            presenter->dismiss(true);
    });
    QPointer<ViewController> b = bOwned.get();
    a->present(std::move(bOwned), false);

    // The first tap starts b's animated dismissal; b stays alive for the length of the transition.
    QTest::mouseClick(back, Qt::LeftButton);
    ASSERT_FALSE(b.isNull()) << "still on its way out";
    // Taps through the window at the button's spot, reaching whatever widget is there as a real
    // finger would, rather than the button directly.
    tapWindowAt(window.get(), back->mapTo(window.get(), back->rect().center()));
    EXPECT_TRUE(waitUntil([&] { return b.isNull(); }));
    drainEvents();
    // The second tap must not have closed a as well.
    EXPECT_EQ(root->presentedViewController(), a);
}

// Counts how often the popover asks to close and how often it did close; allow decides each
// answer.
class RecordingDelegate : public PopoverPresentationDelegate
{
public:
    bool allow = true;
    int asked = 0;
    int dismissed = 0;
    bool popoverShouldDismiss(ViewController *) override
    {
        ++asked;
        return allow;
    }
    void popoverDidDismiss(ViewController *) override { ++dismissed; }
};

void tapWindowAt(QWidget *window, QPoint pos)
{
    // Finds the deepest child widget at the point and clicks it in that widget's own coordinates;
    // with no widget there the assert fails and the helper returns without clicking.
    QWidget *target = window->childAt(pos);
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(window, pos));
}

TEST_F(PresentationTest, PopoverSitsAtItsSourceAndClosesOnAnOutsideTap)
{
    RecordingDelegate delegate;
    auto vc = std::make_unique<RecordingScreen>("pop", log);
    vc->setModalPresentationStyle(ModalPresentationStyle::Popover);
    // The content size matches the source rect, so centring the popover on the source with no
    // arrows lands it exactly on the source rect.
    vc->setPreferredContentSize(QSize(200, 100));
    PopoverPresentationController *pop = vc->popoverPresentationController();
    pop->setSourceView(root);
    pop->setSourceRect(QRect(40, 160, 200, 100));
    pop->setPermittedArrowDirections({});
    pop->setDelegate(&delegate);
    QPointer<ViewController> popover = vc.get();
    root->present(std::move(vc), false);
    ASSERT_EQ(popover->geometry(), QRect(40, 160, 200, 100));

    // A tap inside the popover does not ask the delegate at all.
    tapWindowAt(window.get(), QPoint(100, 200)); // inside
    EXPECT_EQ(root->presentedViewController(), popover.data());

    delegate.allow = false;
    // An outside tap asks the delegate; with the veto the popover stays.
    tapWindowAt(window.get(), QPoint(800, 600));
    EXPECT_EQ(root->presentedViewController(), popover.data());

    delegate.allow = true;
    tapWindowAt(window.get(), QPoint(800, 600));
    EXPECT_TRUE(waitUntil([&] { return popover.isNull(); }));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // Two asks, from the vetoed tap and the allowed one; the inside tap never asked.
    EXPECT_EQ(delegate.asked, 2);
    EXPECT_EQ(delegate.dismissed, 1);
}

TEST_F(PresentationTest, EscapeClosesAPopoverAsATapOutsideItDoes)
{
    RecordingDelegate delegate;
    auto vc = std::make_unique<RecordingScreen>("pop", log);
    vc->setModalPresentationStyle(ModalPresentationStyle::Popover);
    vc->setPreferredContentSize(QSize(200, 100));
    vc->popoverPresentationController()->setSourceView(root);
    vc->popoverPresentationController()->setDelegate(&delegate);
    // The key click goes to the focused window, so the test waits until the window actually has
    // focus.
    window->activateWindow();
    ASSERT_TRUE(
        waitUntil([&] { return QGuiApplication::focusWindow() == window->windowHandle(); }));
    QPointer<ViewController> popover = vc.get();
    root->present(std::move(vc), true);
    // The present is animated, so the test waits for the popover to become visible before pressing
    // Escape.
    ASSERT_TRUE(waitUntil([&] { return popover->isVisible(); }));
    auto escape = [&] { QTest::keyClick(window->windowHandle(), Qt::Key_Escape); };

    delegate.allow = false;
    escape();
    drainEvents();
    EXPECT_EQ(root->presentedViewController(), popover.data());

    delegate.allow = true;
    escape();
    EXPECT_TRUE(waitUntil([&] { return popover.isNull(); }));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(delegate.asked, 2);
    EXPECT_EQ(delegate.dismissed, 1);
}

TEST(PopoverPlacement, PicksAPermittedSideThatFitsAndStaysInsideTheWindow)
{
    // Window 1366 x 1024 and content 180 x 240 for every case.
    const QSize host(1366, 1024);
    const QSize content(180, 240);
    using A = PopoverArrowDirection;
    struct Case
    {
        const char *name;
        QRect source;
        PopoverArrowDirections arrows;
        QRect expected;
    };
    // Worked through the cases: without arrows the content is centred on the source, x = 100 +
    // (200 - 180) / 2 = 110 and y = 100 + (100 - 240) / 2 = 30; with Up allowed it sits 8 pixels
    // below, y = 100 + 40 + 8 = 148, x = 600 + 30 - 90 = 540; below y 940 it would end at 1188,
    // past 1024, so it goes above at 900 - 8 - 240 = 652; a centred x of -80 is clamped to 10.
    const std::vector<Case> cases = {
        {"centred without arrows", QRect(100, 100, 200, 100), {}, QRect(110, 30, 180, 240)},
        {"below when up is allowed", QRect(600, 100, 60, 40), A::Up | A::Down,
         QRect(540, 148, 180, 240)},
        {"above when below does not fit", QRect(600, 900, 60, 40), A::Up | A::Down,
         QRect(540, 652, 180, 240)},
        {"clamped at the left edge", QRect(0, 100, 20, 40), A::Up, QRect(10, 148, 180, 240)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PopoverPresentationController::placement(c.source, content, c.arrows, host),
                  c.expected);
    }
}

TEST_F(PresentationTest, AlertIsFoundAndAnsweredByTitleHandlerAfterItCloses)
{
    QStringList events;
    auto alert = std::make_unique<AlertController>("Booking", "Please select a slot");
    alert->addAction("Cancel", AlertController::ActionStyle::Cancel, [&] { events << "cancel"; });
    alert->addAction("OK", AlertController::ActionStyle::Default, [&] {
        events << (root->presentedViewController() ? "ok-while-open" : "ok-after-close");
    });
    root->present(std::move(alert), false);

    // current() finds the alert shown in the given window, which is how a caller answers it by
    // title.
    AlertController *shown = AlertController::current(window.get());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->alertTitle(), "Booking");
    EXPECT_EQ(shown->message(), "Please select a slot");
    EXPECT_EQ(shown->actionTitles(), QStringList({"Cancel", "OK"}));
    // The alert is shown over the screen under it, not in its place, so the root stays visible.
    EXPECT_TRUE(root->isVisible()); // over the screen, not instead of it
    EXPECT_FALSE(shown->triggerAction("Nope"));
    // An unknown title is refused; the first known title closes the alert, so any later trigger is
    // refused as well.
    EXPECT_TRUE(shown->triggerAction("OK"));
    EXPECT_FALSE(shown->triggerAction("Cancel")); // already closing
    // The handler runs after the alert has left the chain, so it sees nothing presented over the
    // root.
    EXPECT_EQ(events, QStringList({"ok-after-close"}));
    EXPECT_EQ(AlertController::current(window.get()), nullptr);
}

TEST_F(PresentationTest, TappingAnAlertButtonClosesItThenRunsTheHandler)
{
    int ran = 0;
    // An empty title, so the alert has no title widget at all.
    auto alert = std::make_unique<AlertController>("", "Please enter correct name and password");
    alert->addAction("OK", AlertController::ActionStyle::Default, [&] { ++ran; });
    QPointer<AlertController> shown = alert.get();
    root->present(std::move(alert), false);
    // Action buttons are named by their index, starting at alert_action_0.
    auto *button = shown->findChild<QWidget *>("alert_action_0");
    ASSERT_NE(button, nullptr);
    // At least 44 pixels high, so the button can be hit with a finger.
    EXPECT_GE(button->minimumHeight(), 44);
    EXPECT_EQ(shown->findChild<QWidget *>("alert_title"), nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    // The handler has run once and the alert has been deleted.
    EXPECT_TRUE(waitUntil([&] { return ran == 1 && shown.isNull(); }));
}

} // namespace

// An alert raised while another screen is presented is shown over the top-most one, never
// dropped: over a popup, over a popup on its way out (once it has gone), and when the popup on
// its way out raised it itself. Other screens are still refused (see above).
TEST_F(PresentationTest, AnAlertRaisedUnderAPopupIsShownOverTheTopScreen)
{
    struct Case
    {
        const char *name;
        // Each case sets whether transitions are on, whether the popup was already leaving and who
        // raises the alert.
        bool animated;     // transitions on, as at the desk
        bool popupLeaving; // the popup was asked to close (animated) just before
        bool fromPopup;    // raised by the popup, not by the screen under it
        QStringList chainAfter;
    };
    // A popup that was leaving has gone by the time the alert is shown, so the alert then sits
    // directly over the root.
    const std::vector<Case> cases = {
        {"over a popup", false, false, false, {"popup", "alert"}},
        {"over a popup, animated", true, false, false, {"popup", "alert"}},
        {"under a popup on its way out", true, true, false, {"alert"}},
        {"by a popup on its way out", true, true, true, {"alert"}},
        {"by the popup itself", true, false, true, {"popup", "alert"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setAnimationsEnabled(c.animated);
        auto popupOwned = std::make_unique<RecordingScreen>("popup", log);
        popupOwned->setModalPresentationStyle(ModalPresentationStyle::OverCurrentContext);
        popupOwned->setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
        QPointer<ViewController> popup = popupOwned.get();
        bool shown = false;
        root->present(std::move(popupOwned), c.animated, [&] { shown = true; });
        ASSERT_TRUE(waitUntil([&] { return shown; }));
        // Starts the popup's animated close just before the alert is raised.
        if (c.popupLeaving)
            popup->dismiss(true);

        auto alertOwned = std::make_unique<AlertController>("Hey!", "This visit has begun");
        alertOwned->setObjectName("alert");
        alertOwned->addAction("OK");
        QPointer<AlertController> alert = alertOwned.get();
        // The alert comes from the popup or the root as the case says; the root already has the
        // popup presented, which for a screen other than an alert means a refusal.
        bool alertShown = false;
        (c.fromPopup ? popup.data() : static_cast<ViewController *>(root))
            ->present(std::move(alertOwned), true, [&] { alertShown = true; });

        ASSERT_TRUE(waitUntil([&] { return alertShown; }));
        ASSERT_FALSE(alert.isNull());
        EXPECT_EQ(chain(), c.chainAfter);
        EXPECT_EQ(AlertController::current(window.get()), alert.data());
        const QString problem = platform::testing::alertOnTopProblem(window.get());
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();

        // Answers the alert and clears the chain, so the next case starts from the root alone.
        alert->triggerAction("OK");
        root->dismiss(false);
        drainEvents();
        EXPECT_TRUE(chain().isEmpty());
    }
}
