// The main window on screens of the sizes the desk supports: it opens as large as its screen
// allows, never grows past it, follows a move to a smaller screen, and keeps its size when a
// screen turns the interface to portrait; the page of such a screen is the window turned.

#include "platform/MainWindow.h"
#include "platform/OrientationLock.h"
#include "platform/OrientedPage.h"
#include "platform/TouchScroll.h"
#include "support/TestSupport.h"

#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace platform;
using platform::testing::drainEvents;
using platform::testing::kDeskScreens;
using platform::testing::screenOfSize;

namespace {

// Fixture for each test. SetUp stops early if any desk screen size has no matching screen, and
// TearDown resets the orientation lock so a portrait lock set by one test cannot leak into the
// next.
class WindowOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const QSize &size : kDeskScreens)
            ASSERT_NE(screenOfSize(size), nullptr) << size.width() << "x" << size.height();
    }
    void TearDown() override { OrientationLock::reset(); }

    // A window opened on the screen of `size` the way the desk opens its own.
    static std::unique_ptr<MainWindow> openOn(const QSize &size)
    {
        auto window = std::make_unique<MainWindow>();
        window->setScreen(screenOfSize(size));
        window->move(screenOfSize(size)->geometry().topLeft());
        // The desk asks for 1366x1024, and the window is expected to bound that to its screen.
        window->resize(1366, 1024);
        window->show();
        drainEvents();
        return window;
    }

    // Compares the frame geometry, decorations included, against the available geometry, which
    // leaves out areas the system reserves.
    static void expectInside(const MainWindow &window, const QSize &screen)
    {
        const QRect area = screenOfSize(screen)->availableGeometry();
        EXPECT_TRUE(area.contains(window.frameGeometry()))
            << window.frameGeometry().x() << "," << window.frameGeometry().y() << " "
            << window.frameGeometry().width() << "x" << window.frameGeometry().height();
    }
};

TEST_F(WindowOnScreen, OpensAsLargeAsTheScreenAllowsAndNeverGrowsPastIt)
{
    for (const QSize &screen : kDeskScreens) {
        SCOPED_TRACE(std::to_string(screen.width()) + "x" + std::to_string(screen.height()));
        std::unique_ptr<MainWindow> window = openOn(screen);
        // boundedTo takes the smaller value for each dimension. For example, 1366x1024 on a
        // 1024x1366 screen gives 1024x1024.
        EXPECT_EQ(window->size(), QSize(1366, 1024).boundedTo(screen));
        expectInside(*window, screen);

        window->resize(3000, 2000);
        drainEvents();
        // An oversized request is clamped to the screen size rather than refused.
        EXPECT_EQ(window->size(), screen);
        window->setGeometry(QRect(window->geometry().topLeft(), QSize(800, 600)));
        drainEvents();
        // Shrinking below the screen is kept as asked, so the limit is only an upper bound.
        EXPECT_EQ(window->size(), QSize(800, 600)) << "smaller is the receptionist's choice";
    }
}

TEST_F(WindowOnScreen, AMoveToASmallerScreenShrinksItOntoThatScreen)
{
    // The first listed desk screen is taken to be the larger one.
    const QSize large = kDeskScreens.at(0), small = kDeskScreens.at(1);
    std::unique_ptr<MainWindow> window = openOn(large);
    ASSERT_EQ(window->size(), large);

    // Half off the small screen's right edge, as a drag across would leave it.
    const QRect target = screenOfSize(small)->geometry();
    window->move(target.x() + target.width() / 2, target.y());
    drainEvents();
    // Asserted first, because the size check below only means something once the window belongs to
    // the smaller screen.
    ASSERT_EQ(window->screen(), screenOfSize(small));
    EXPECT_EQ(window->size(), small);
    expectInside(*window, small);

    // Back on the large screen it may grow again.
    window->move(screenOfSize(large)->geometry().topLeft());
    drainEvents();
    // Asking for 1366x1024 again after moving back shows the limit follows the current screen, not
    // the smallest one seen.
    window->resize(1366, 1024);
    drainEvents();
    EXPECT_EQ(window->size(), large);
}

TEST_F(WindowOnScreen, TurningToPortraitKeepsTheWindowAndLaysAPortraitPageInIt)
{
    for (const QSize &screen : kDeskScreens) {
        SCOPED_TRACE(std::to_string(screen.width()) + "x" + std::to_string(screen.height()));
        std::unique_ptr<MainWindow> window = openOn(screen);
        // The root controller parents the OrientedPage, and the layouts and content hang off its
        // page, so handing `root` to the window owns the whole tree.
        auto root = std::make_unique<ViewController>();
        auto *area = new OrientedPage(root.get());
        auto *column = new QVBoxLayout(area->page());
        auto *content = new QWidget(area->page());
        // Minimum height gives the page real content to lay out and scroll.
        content->setMinimumHeight(200);
        column->addWidget(content);
        (new QVBoxLayout(root.get()))->addWidget(area);
        window->setRootViewController(std::move(root));
        drainEvents();
        const QSize before = window->size();
        EXPECT_EQ(area->page()->size(), before) << "landscape: the page is the window";

        // Locks to portrait only, which turns the interface but must not resize the window.
        OrientationLock::setLocked(OrientationMaskPortrait, InterfaceOrientation::Portrait);
        drainEvents();
        EXPECT_EQ(window->size(), before);
        // The page takes the transposed size, for example 1366x1024 becomes 1024x1366, and it is
        // viewed through the scroll area.
        EXPECT_EQ(area->page()->size(), before.transposed());
        expectInside(*window, screen);
        // Centred, and the page's foot is reached by scrolling.
        const QRect onView(area->page()->mapTo(area->viewport(), QPoint(0, 0)),
                           area->page()->size());
        // The left margin and the right margin may differ by at most one pixel. right() is
        // inclusive, hence the -1.
        EXPECT_LE(std::abs(onView.left() - (area->viewport()->width() - onView.right() - 1)), 1);
        // The scroll range must equal exactly how far the page runs past the bottom of the
        // viewport.
        EXPECT_EQ(area->verticalScrollBar()->maximum(),
                  area->page()->height() - area->viewport()->height());
        EXPECT_TRUE(platform::hasTouchScroll(area));

        // Returning to a landscape lock must restore the page to the window's own size.
        OrientationLock::setLocked(OrientationMaskLandscape, InterfaceOrientation::LandscapeLeft);
        drainEvents();
        EXPECT_EQ(window->size(), before);
        EXPECT_EQ(area->page()->size(), before);
    }
}

TEST_F(WindowOnScreen, TheInterfaceSizeIsTheWindowTurnedOnlyWhenItsShapeDisagrees)
{
    struct Case
    {
        InterfaceOrientation orientation;
        QSize window;
        QSize page;
    };
    // Portrait turns a landscape window and leaves portrait and square windows alone. Landscape
    // turns a portrait window and leaves a landscape one alone.
    const Case cases[] = {
        {InterfaceOrientation::Portrait, {1366, 1024}, {1024, 1366}},
        {InterfaceOrientation::Portrait, {1024, 768}, {768, 1024}},
        {InterfaceOrientation::Portrait, {1024, 1366}, {1024, 1366}},
        {InterfaceOrientation::Portrait, {900, 900}, {900, 900}},
        {InterfaceOrientation::LandscapeLeft, {1024, 768}, {1024, 768}},
        {InterfaceOrientation::LandscapeRight, {768, 1024}, {1024, 768}},
    };
    for (const Case &c : cases) {
        // The mask allows every orientation, so the chosen orientation alone decides
        // interfaceSize.
        OrientationLock::setLocked(OrientationMaskAll, c.orientation);
        EXPECT_EQ(OrientationLock::interfaceSize(c.window), c.page)
            << c.window.width() << "x" << c.window.height();
    }
}

} // namespace
