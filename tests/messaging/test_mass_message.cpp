// The mass-message screen: reached from the settings menu under three scenes, its date panel's
// limits and titles, and a Send that does nothing.

#include "AppFixture.h"

#include "app/SettingsVC.h"
#include "messaging/SendMassSMSVC.h"
#include "shell/Shell.h"

#include "platform/Clock.h"
#include "platform/DatePanel.h"
#include "platform/Storyboard.h"
#include "platform/TabBarController.h"

#include <QCalendarWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using messaging::SendMassSMSVC;

namespace {

// The moment of loading. Its date, 5 March 2026, is the latest any picker allows. The start picker
// allows back to 5 March 2016.
const QDateTime kLoaded(QDate(2026, 3, 5), QTime(9, 30));

class MassMessageTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        platform::Clock::setForTesting(kLoaded);
    }
    void TearDown() override
    {
        platform::Clock::reset();
        AppFixture::TearDown();
    }
    // Shows the scene as the window's root and drains events, so the dates set on loading exist
    // before the test reads them.
    SendMassSMSVC *open(const QString &scene)
    {
        auto screen = platform::Storyboard::main().instantiate<SendMassSMSVC>(scene);
        SendMassSMSVC *raw = screen.get();
        window()->setRootViewController(std::move(screen));
        platform::testing::drainEvents();
        return raw;
    }
    // Choosing a date only commits it through Done; Cancel leaves it as before.
    static void pick(SendMassSMSVC *screen, const QDate &date)
    {
        screen->datePickerView->setSelectedDate(date);
        screen->btn_done->click();
    }
};

} // namespace

// Each of the three settings entries must present the mass-message screen with its own channel.
// back() must then dismiss it again.
TEST_F(MassMessageTest, SettingsMenuOpensEachScene)
{
    window()->setRootViewController(Shell::makeMainTabBar());
    platform::testing::drainEvents();
    ASSERT_TRUE(tabBar());
    const struct
    {
        void (SettingsVC::*entry)();
        SendMassSMSVC::Channel channel;
    } cases[] = {{&SettingsVC::sendmassSMS, SendMassSMSVC::Channel::TextMessage},
                 {&SettingsVC::sendmasschat, SendMassSMSVC::Channel::Chat},
                 {&SettingsVC::sendmassemail, SendMassSMSVC::Channel::Email}};
    for (const auto &c : cases) {
        SettingsVC *settings = nullptr;
        // The settings tab is looked up again on each pass through the tab bar's controllers.
        for (platform::ViewController *tab : tabBar()->viewControllers())
            if (auto *s = qobject_cast<SettingsVC *>(tab))
                settings = s;
        ASSERT_TRUE(settings);
        (settings->*c.entry)();
        platform::testing::drainEvents();
        auto *shown = qobject_cast<SendMassSMSVC *>(tabBar()->presentedViewController());
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->channel(), c.channel);
        shown->back();
        // Dismissal is polled for, since the presented controller is not cleared at once.
        EXPECT_TRUE(waitUntil([this] { return tabBar()->presentedViewController() == nullptr; }));
    }
}

// The start date is set on loading and the end date is not. Until a start is picked, the end
// picker's minimum is the loading date.
TEST_F(MassMessageTest, DatePanelLimitsAndTitles)
{
    SendMassSMSVC *screen = open(QStringLiteral("sendsms"));
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->DateView->isHidden());
    EXPECT_EQ(screen->DateView->maximumDate(), kLoaded.date());
    ASSERT_TRUE(screen->startdate.has_value());
    EXPECT_FALSE(screen->enddate.has_value());

    // Before a start date is chosen, the end picker starts at the moment of loading.
    screen->end_date();
    EXPECT_TRUE(screen->DateView->isVisible());
    EXPECT_EQ(screen->DateView->minimumDate(), kLoaded.date());
    screen->btn_cancel->click();
    EXPECT_TRUE(screen->DateView->isHidden());
    EXPECT_FALSE(screen->enddate.has_value());

    screen->start_date();
    EXPECT_EQ(screen->DateView->minimumDate(), kLoaded.date().addYears(-10));
    pick(screen, QDate(2026, 1, 7));
    // Buttons show dd/MM/yyyy: 7 January becomes "07/01/2026".
    EXPECT_EQ(screen->btn_start_date->text(), QStringLiteral("07/01/2026"));

    screen->end_date();
    // Once a start is picked, it becomes the end picker's minimum.
    EXPECT_EQ(screen->DateView->minimumDate(), QDate(2026, 1, 7));
    pick(screen, QDate(2026, 2, 1));
    EXPECT_EQ(screen->btn_end_date->text(), QStringLiteral("01/02/2026"));

    // A later start date checks nothing against the end date.
    screen->start_date();
    pick(screen, QDate(2026, 3, 1));
    EXPECT_EQ(screen->btn_end_date->text(), QStringLiteral("01/02/2026"));
    EXPECT_EQ(screen->enddate->date(), QDate(2026, 2, 1));

    // Cancel after moving the picker changes nothing.
    screen->start_date();
    screen->datePickerView->setSelectedDate(QDate(2025, 6, 6));
    screen->btn_cancel->click();
    // The start stays at the earlier pick of 1 March, not the 6 June 2025 left in the picker.
    EXPECT_EQ(screen->btn_start_date->text(), QStringLiteral("01/03/2026"));
    EXPECT_EQ(screen->startdate->date(), QDate(2026, 3, 1));
}

TEST_F(MassMessageTest, SendChangesNothing)
{
    SendMassSMSVC *screen = open(QStringLiteral("sendemail"));
    screen->txt_message->setPlainText(QStringLiteral("Clinic closed on Friday"));
    const QString start = screen->btn_start_date->text();
    screen->findChild<QPushButton *>(QStringLiteral("btn_send"))->click();
    platform::testing::drainEvents();
    EXPECT_EQ(screen->txt_message->toPlainText(), QStringLiteral("Clinic closed on Friday"));
    EXPECT_EQ(screen->btn_start_date->text(), start);
    // Nothing is cleared, and no alert appears within the short wait.
    EXPECT_EQ(waitForAlert(100), nullptr);
}

// Escape closes the date picker as Cancel does, from the first key after it opens, even when
// the message box had the keyboard; the screen stays.
TEST_F(MassMessageTest, EscapeClosesTheDatePickerAsCancelDoes)
{
    SendMassSMSVC *screen = open(QStringLiteral("sendsms"));
    ASSERT_TRUE(screen);
    window()->activateWindow();
    // For each opener, focus goes to the message box first, then the click opens the picker. A
    // date is moved, and Escape is sent to the window itself. The opener's text must stay, and the
    // screen must remain root.
    for (QPushButton *opener : {screen->btn_start_date, screen->btn_end_date}) {
        SCOPED_TRACE(opener->objectName().toStdString());
        screen->txt_message->setFocus();
        const QString before = opener->text();
        QTest::mouseClick(opener, Qt::LeftButton);
        ASSERT_TRUE(screen->DateView->isVisible());
        screen->datePickerView->setSelectedDate(QDate(2026, 2, 2));
        QTest::keyClick(window()->windowHandle(), Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return screen->DateView->isHidden(); }));
        EXPECT_EQ(opener->text(), before);
        EXPECT_EQ(window()->rootViewController(), screen);
    }
}
