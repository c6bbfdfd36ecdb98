// The new-patient mobile-number popup: the length limits, the number check and the hand-off,
// cancel, and the move out of the keyboard's way.

#include "AppFixture.h"

#include "patients/patientRegistrationTableViewController.h"
#include "patients/patientRegistrerOTPViewController.h"
#include "platform/Storyboard.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace patients;

namespace {

class MobileScreenTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // A bare root controller gives the popup something to be presented from and returned to.
        auto root = std::make_unique<platform::ViewController>();
        base = root.get();
        window()->setRootViewController(std::move(root));
        auto screen = platform::Storyboard::main().instantiate<patientRegistrerOTPViewController>(
            QStringLiteral("patientmobile"));
        ASSERT_TRUE(screen);
        // The date and time reach the screen as Qt properties; the form opened from it must
        // receive them unchanged.
        screen->setProperty("selectDate", QStringLiteral("12/03/2026"));
        screen->setProperty("selectTime", QStringLiteral("10:00AM - 10:30AM"));
        mobile = screen.get();
        base->present(std::move(screen), false);
        platform::testing::drainEvents();
    }

    platform::ViewController *base = nullptr;
    patientRegistrerOTPViewController *mobile = nullptr;
};

TEST_F(MobileScreenTest, NumberCheckLimitsAndHandOff)
{
    EXPECT_TRUE(mobile->view_popup2->isHidden());
    mobile->txt_mobile->setFocus();
    // Typing eleven digits leaves ten, so the field refuses input past ten characters; the code
    // field likewise stops at four.
    QTest::keyClicks(mobile->txt_mobile, QStringLiteral("98450123456"));
    EXPECT_EQ(mobile->txt_mobile->text(), QStringLiteral("9845012345")) << "an 11th is refused";
    mobile->txt_otp->setFocus();
    QTest::keyClicks(mobile->txt_otp, QStringLiteral("12345"));
    EXPECT_EQ(mobile->txt_otp->text(), QStringLiteral("1234"));

    // Each refused number gets the same alert, keeps the typed text and opens nothing. The cases
    // are a leading 5, nine digits, and a space inside the number.
    for (const QString &refused : {QStringLiteral("5845012345"), QStringLiteral("984501234"),
                                   QStringLiteral("98450 1234")}) {
        mobile->txt_mobile->setText(refused);
        mobile->btn_submit->click();
        platform::AlertController *alert = waitForAlert();
        ASSERT_TRUE(alert) << refused.toStdString();
        EXPECT_EQ(alert->message(), QStringLiteral("Please enter valid mobile number"));
        alert->triggerAction(QStringLiteral("OK"));
        platform::testing::drainEvents();
        EXPECT_EQ(mobile->txt_mobile->text(), refused);
        EXPECT_FALSE(mobile->presentedViewController());
    }

    // A leading 6 is accepted as well as a leading 9. The form opens for a new patient with the
    // number, date and time.
    mobile->txt_mobile->setText(QStringLiteral("6845012345"));
    mobile->btn_submit->click();
    auto *form =
        qobject_cast<patientRegistrationTableViewController *>(mobile->presentedViewController());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->oldPatient, false);
    EXPECT_EQ(form->mobilenumber, QStringLiteral("6845012345"));
    EXPECT_EQ(form->selectDate, QStringLiteral("12/03/2026"));
    EXPECT_EQ(form->selectTime, QStringLiteral("10:00AM - 10:30AM"));
}

TEST_F(MobileScreenTest, TheCodePopupHandsOffUncheckedAndCancelsBackToTheNumber)
{
    // Nothing in the screen shows the code popup; its actions still do what they say.
    mobile->view_popup1->hide();
    mobile->view_popup2->show();
    mobile->btn_popup2_cancel->click();
    EXPECT_TRUE(mobile->view_popup2->isHidden());
    EXPECT_FALSE(mobile->view_popup1->isHidden());
    EXPECT_FALSE(mobile->presentedViewController());

    // An invalid number passes without the alert: the form's own checks apply then.
    mobile->txt_mobile->setText(QStringLiteral("123"));
    mobile->view_popup2->show();
    // Submitting from the code popup skips the number check: no alert appears within 200 ms, and
    // the form opens with "123".
    mobile->btn_popup2_submit->click();
    EXPECT_FALSE(waitForAlert(200));
    auto *form =
        qobject_cast<patientRegistrationTableViewController *>(mobile->presentedViewController());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->mobilenumber, QStringLiteral("123"));
    EXPECT_EQ(form->oldPatient, false);
}

TEST_F(MobileScreenTest, KeyboardMovesTheScreenUpOnceAndCancelBooksNothing)
{
    const int top = mobile->y();
    ASSERT_EQ(top, 0);
    // With this keyboard frame the screen moves up by 200. A repeated show must not add another
    // 200, and the hide puts the screen back at 0.
    mobile->keyboardWillShow(QRect(0, 600, 1366, 400));
    EXPECT_EQ(mobile->y(), -200);
    mobile->keyboardWillShow(QRect(0, 600, 1366, 400));
    EXPECT_EQ(mobile->y(), -200) << "a second show without a hide moves nothing";
    mobile->keyboardWillHide(QRect(0, 600, 1366, 400));
    EXPECT_EQ(mobile->y(), 0);

    // The QPointer turns null when the screen object is deleted, which shows that cancel both
    // dismisses and destroys it.
    QPointer<patientRegistrerOTPViewController> screen(mobile);
    mobile->btn_cancel->click();
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    EXPECT_FALSE(base->presentedViewController());
}

} // namespace
