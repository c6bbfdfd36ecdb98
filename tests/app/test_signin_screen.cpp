/*
 * Drives the sign-in screen and the settings tab through the shared app fixture. showSignIn puts
 * the login controller at the window's root, signIn fills both fields, and a failed attempt leaves
 * an alert that has to be closed before the next try. The two empty ViewController subclasses are
 * registered as storyboard scenes so the settings menu has something to present, and inherits()
 * tells them apart by class name. The settings test changes scenes on the shared main storyboard,
 * so it clears the storyboard and registers the real scenes again when it ends.
 */
#include "AppFixture.h"

#include "app/SettingsVC.h"
#include "app/loginVC.h"
#include "platform/NotificationCenter.h"
#include "platform/Storyboard.h"
#include "shell/Shell.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Stands in for the messaging and billing screens the settings menu opens.
class SendMassSMSVC : public platform::ViewController
{
    Q_OBJECT
};
class DefaultersVC : public platform::ViewController
{
    Q_OBJECT
};

class SignInScreen : public AppFixture
{
protected:
    // This is null whenever the root is anything other than the login controller, for example
    // after a successful sign-in has replaced it.
    loginVC *login() const { return qobject_cast<loginVC *>(window()->rootViewController()); }
};

TEST_F(SignInScreen, OnlyTheExactValueInBothFieldsSignsIn)
{
    // Only the exact value in both fields signs in; a change of case, a stray space or an empty
    // field in either one fails.
    const struct
    {
        const char *name;
        const char *password;
        bool signsIn;
    } cases[] = {
        {"brisk", "brisk", true},   {"Brisk", "brisk", false}, {"brisk", "brisk ", false},
        {"brisk", "", false},       {"", "brisk", false},      {"", "", false},
        {" brisk", "brisk", false},
    };
    for (const auto &c : cases) {
        // Each case starts from a freshly shown sign-in screen, so an earlier success or failure
        // does not carry over.
        showSignIn();
        ASSERT_NE(login(), nullptr);
        const bool signedIn = signIn(QString::fromLatin1(c.name), QString::fromLatin1(c.password));
        EXPECT_EQ(signedIn, c.signsIn) << c.name << "/" << c.password;
        if (c.signsIn) {
            ASSERT_NE(tabBar(), nullptr);
            // A successful sign-in lands on the first tab.
            EXPECT_EQ(tabBar()->selectedIndex(), 0);
            continue;
        }
        platform::AlertController *alert = waitForAlert();
        ASSERT_NE(alert, nullptr) << c.name << "/" << c.password;
        // The alert has no title, the one fixed message and a single OK action.
        EXPECT_EQ(alert->alertTitle(), QString());
        EXPECT_EQ(alert->message(), QStringLiteral("Please enter correct name and password"));
        EXPECT_EQ(alert->actionTitles(), QStringList{QStringLiteral("OK")});
        // The fields keep what was typed.
        EXPECT_EQ(login()->nameTF->text(), QString::fromLatin1(c.name));
        alert->triggerAction(QStringLiteral("OK"));
        // The test waits until the alert is gone, so the next case does not find the old alert
        // when it looks for one.
        waitUntil([this] { return platform::AlertController::current(window()) == nullptr; });
    }
}

TEST_F(SignInScreen, TheConfiguredDefaultHashIsWhatTheScreenChecks)
{
    // The other cases run on a cheap hash; this one goes through the real default's cost.
    AppConfiguration config = Shell::configuration();
    // The configuration is switched back to the real default hash before signing in, so this test
    // pays the full hashing cost.
    config.signInHash = QString::fromLatin1(AppConfiguration::kDefaultSignInHash);
    Shell::setConfiguration(config);
    // A value that differs only in case is rejected by the default hash as well, and the rejection
    // brings up the same alert.
    EXPECT_FALSE(signIn(QStringLiteral("brisk"), QStringLiteral("Brisk")));
    platform::AlertController *alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    alert->triggerAction(QStringLiteral("OK"));
    ASSERT_TRUE(
        waitUntil([this] { return platform::AlertController::current(window()) == nullptr; }));
    // Once the alert is closed, the exact value signs in.
    EXPECT_TRUE(signIn(QStringLiteral("brisk"), QStringLiteral("brisk")));
}

TEST_F(SignInScreen, EyeButtonTogglesTheMask)
{
    showSignIn();
    loginVC *vc = login();
    ASSERT_NE(vc, nullptr);
    EXPECT_EQ(vc->passcodeTF->echoMode(), QLineEdit::Password);
    // Each click flips eyeOpen, and the echo mode follows it: Password when closed and Normal when
    // open.
    vc->eyeBtn->click();
    EXPECT_TRUE(vc->eyeOpen);
    EXPECT_EQ(vc->passcodeTF->echoMode(), QLineEdit::Normal);
    vc->eyeBtn->click();
    EXPECT_FALSE(vc->eyeOpen);
    EXPECT_EQ(vc->passcodeTF->echoMode(), QLineEdit::Password);
}

TEST_F(SignInScreen, KeyboardMovesTheViewUpOnce)
{
    showSignIn();
    loginVC *vc = login();
    ASSERT_NE(vc, nullptr);
    auto &center = platform::NotificationCenter::defaultCenter();
    // The keyboard's starting frame is given as a rectangle 400 high whose top is at y 600 in a
    // 1366x1024 window.
    const QVariantMap info{{platform::kKeyboardFrameBegin, QRect(0, 600, 1366, 400)}};

    center.post(platform::kKeyboardWillShow, nullptr, {}); // no rectangle: ignored
    EXPECT_EQ(vc->contentView()->y(), 0);
    center.post(platform::kKeyboardWillShow, nullptr, info);
    // The first rectangle moves the content up by 200.
    EXPECT_EQ(vc->contentView()->y(), -200);
    center.post(platform::kKeyboardWillShow, nullptr,
                {{platform::kKeyboardFrameBegin, QRect(0, 500, 1366, 500)}});
    // A second, taller keyboard frame leaves the offset at -200: the view is moved only once until
    // the keyboard hides.
    EXPECT_EQ(vc->contentView()->y(), -200);
    center.post(platform::kKeyboardWillHide, nullptr, {});
    // Hiding puts the content back at 0.
    EXPECT_EQ(vc->contentView()->y(), 0);
}

TEST_F(SignInScreen, TapOutsideClosesTheKeyboardAndReachesTheButton)
{
    showSignIn();
    loginVC *vc = login();
    ASSERT_NE(vc, nullptr);
    // The window is activated so that setFocus can really give the field focus.
    window()->activateWindow();
    vc->nameTF->setFocus();
    ASSERT_TRUE(waitUntil([vc] { return vc->nameTF->hasFocus(); }));
    // A real mouse press through QTest, not click(), so the tap travels the event path: it takes
    // focus away from the field and still reaches the eye button.
    QTest::mouseClick(vc->eyeBtn, Qt::LeftButton);
    EXPECT_FALSE(vc->nameTF->hasFocus());
    EXPECT_TRUE(vc->eyeOpen);
}

TEST_F(SignInScreen, SettingsOpensItsScenesAndSignsOut)
{
    auto &board = platform::Storyboard::main();
    board.registerScene<SendMassSMSVC>(QStringLiteral("sendsms"));
    board.registerScene<SendMassSMSVC>(QStringLiteral("sendmasschat"));
    board.registerScene<DefaultersVC>(QStringLiteral("defaulters"));
    // A scene of another class is not opened.
    board.registerScene<DefaultersVC>(QStringLiteral("sendemail"));

    ASSERT_TRUE(signIn());
    tabBar()->setSelectedIndex(int(tabBar()->viewControllers().size()) - 1); // settings is last
    auto *settings = qobject_cast<SettingsVC *>(tabBar()->selectedViewController());
    ASSERT_NE(settings, nullptr);

    const struct
    {
        void (SettingsVC::*action)();
        const char *className;
    } cases[] = {
        {&SettingsVC::sendmassSMS, "SendMassSMSVC"},
        {&SettingsVC::sendmasschat, "SendMassSMSVC"},
        {&SettingsVC::defaulters, "DefaultersVC"},
        {&SettingsVC::sendmassemail, nullptr},
    };
    // Each case calls one settings action through a member pointer and checks what it presented; a
    // null class name means nothing should be presented.
    for (const auto &c : cases) {
        (settings->*c.action)();
        platform::ViewController *shown = settings->presentedViewController();
        if (!c.className) {
            EXPECT_EQ(shown, nullptr);
            continue;
        }
        ASSERT_NE(shown, nullptr) << c.className;
        EXPECT_TRUE(shown->inherits(c.className));
        // Each shown scene is dismissed before the next action, so presentedViewController
        // reflects only the current action.
        shown->dismiss(false);
        platform::testing::drainEvents();
        EXPECT_EQ(settings->presentedViewController(), nullptr);
    }

    // Signing out has to bring the login screen back as the root.
    settings->logout();
    EXPECT_TRUE(waitUntil([this] { return login() != nullptr; }));
    board.clear();
    Shell::registerAllScenes();
}

} // namespace

#include "test_signin_screen.moc"
