/*
 * Runs the app delegate and the shared helper against the fixture's window. Orientation locks
 * change the reported orientation mask and the interface size but never the window's own size. A
 * persistent container whose folder cannot be made still lets termination return with its changes
 * kept. An alert is queued and then shown with a single OK, and each loading-overlay token can
 * only release its own hold.
 */
#include "AppFixture.h"

#include "app/AppDelegate.h"
#include "app/SharedClass.h"
#include "platform/BusyOverlay.h"
#include "platform/OrientationLock.h"

#include <QFile>

namespace {

using platform::InterfaceOrientation;
using platform::OrientationLock;

class AppShell : public AppFixture
{
};

TEST_F(AppShell, OrientationLockTurnsTheInterfaceAndBackButNeverTheWindow)
{
    AppDelegate delegate;
    // 24 is what the delegate reports unlocked and again under the landscape mask; under the
    // portrait mask it reports 2.
    EXPECT_EQ(delegate.supportedInterfaceOrientations(), 24);
    const QSize window = this->window()->size();

    AppDelegate::lockOrientation(platform::OrientationMaskPortrait, InterfaceOrientation::Portrait);
    EXPECT_EQ(delegate.supportedInterfaceOrientations(), 2);
    EXPECT_EQ(OrientationLock::currentOrientation(), InterfaceOrientation::Portrait);
    platform::testing::drainEvents();
    EXPECT_EQ(this->window()->size(), window);
    // With portrait locked, the interface is laid out in the window's size transposed; with
    // landscape it is the window's size as it stands.
    EXPECT_EQ(OrientationLock::interfaceSize(window), window.transposed());

    AppDelegate::lockOrientation(platform::OrientationMaskLandscape,
                                 InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(delegate.supportedInterfaceOrientations(), 24);
    EXPECT_EQ(OrientationLock::currentOrientation(), InterfaceOrientation::LandscapeLeft);
    platform::testing::drainEvents();
    EXPECT_EQ(this->window()->size(), window);
    EXPECT_EQ(OrientationLock::interfaceSize(window), window);
}

TEST_F(AppShell, WithoutADelegateOnlyTheRotationIsAskedFor)
{
    ASSERT_EQ(AppDelegate::shared(), nullptr);
    AppDelegate::lockOrientation(platform::OrientationMaskPortrait,
                                 InterfaceOrientation::LandscapeRight);
    // With no delegate, the portrait mask passed in has no effect: the supported mask stays at 24
    // and only the rotation is requested.
    EXPECT_EQ(OrientationLock::supportedOrientations(), 24);
}

TEST_F(AppShell, AContainerThatCannotLoadDoesNotStopTheProcess)
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("file"));
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // A plain file named "file" sits where the container's parent folder should be, so
    // "file/container" can never be created.
    AppDelegate::setDataFolderForTesting(blocker + QStringLiteral("/container"));
    {
        AppDelegate delegate;
        EXPECT_EQ(delegate.persistentContainer().name(), QStringLiteral("VelmoraDesk"));
        delegate.persistentContainer().markChanged();
        delegate.applicationWillTerminate(); // logs, returns
        // The change is still pending, because the save could not happen.
        EXPECT_TRUE(delegate.persistentContainer().hasChanges());
    }
    AppDelegate::setDataFolderForTesting(dir.filePath(QStringLiteral("ok")));
    {
        AppDelegate delegate;
        delegate.applicationWillTerminate(); // nothing to save
        EXPECT_FALSE(delegate.persistentContainer().hasChanges());
    }
    // Clears the testing folder so later tests do not inherit it.
    AppDelegate::setDataFolderForTesting({});
}

TEST_F(AppShell, AlertIsShownLaterWithOneOk)
{
    showSignIn();
    auto *vc = window()->rootViewController();
    SharedClass::sharedInstance().alert(vc, QString(), QStringLiteral("Saved"));
    EXPECT_EQ(platform::AlertController::current(window()), nullptr); // queued, not yet shown
    platform::AlertController *alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), QStringLiteral("Saved"));
    EXPECT_EQ(alert->actionTitles(), QStringList{QStringLiteral("OK")});
}

TEST_F(AppShell, OneScreensOverlayCannotBeTakenDownByAnother)
{
    showSignIn();
    auto &shared = SharedClass::sharedInstance();
    // Two tokens on one overlay; it comes down only once every token has been released, and
    // releasing the same token again counts for nothing.
    platform::BusyOverlay::Token mine = shared.makeLoadingView();
    platform::BusyOverlay::Token theirs = shared.makeLoadingView();
    EXPECT_TRUE(platform::BusyOverlay::isShown(window()));

    shared.hideLoadingView(theirs);
    EXPECT_TRUE(platform::BusyOverlay::isShown(window())); // removal is deferred
    platform::testing::drainEvents();
    EXPECT_TRUE(platform::BusyOverlay::isShown(window())); // mine still holds it
    shared.hideLoadingView(theirs);                        // a second hide changes nothing
    platform::testing::drainEvents();
    EXPECT_TRUE(platform::BusyOverlay::isShown(window()));

    shared.hideLoadingView(mine);
    // Polled with waitUntil because the removal happens later on the event loop.
    EXPECT_TRUE(waitUntil([this] { return !platform::BusyOverlay::isShown(window()); }));
}

} // namespace
