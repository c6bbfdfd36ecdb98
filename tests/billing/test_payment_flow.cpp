// The whole road from the day board, on the real shell: Payment on an unpaid appointment opens
// the payment type popup, "Consultation" and an amount open the receipt, Pay stores it, and the
// next Payment opens the stored receipt in the viewer.

#include "support/PaymentFixture.h"

#include "dayboard/DayAppointments.h"
#include "dayboard/homeVC.h"
#include "dayboard/paymentPopup1ViewController.h"
#include "messaging/contactPersonViewController.h"
#include "model/AppointmentFields.h"
#include "platform/Clock.h"
#include "platform/NavigationController.h"

#include <QLineEdit>
#include <QPushButton>

namespace K = model::AppointmentKey;

namespace {

class PaymentFlow : public PaymentFixture
{
protected:
    dayboard::homeVC *board()
    {
        auto *nav =
            qobject_cast<platform::NavigationController *>(tabBar()->viewControllers().at(0));
        return nav ? qobject_cast<dayboard::homeVC *>(nav->viewControllers().constFirst())
                   : nullptr;
    }
    int rowOf(const QString &id)
    {
        return dayboard::indexOfId(board()->FirebaseAppointmentArray, id);
    }
    bool swipePayment(const QString &id)
    {
        return board()->homeTableView->triggerSwipeAction(platform::IndexPath{0, rowOf(id)},
                                                          platform::SwipeEdge::Leading,
                                                          QStringLiteral("Payment"));
    }
};

TEST_F(PaymentFlow, FromTheDayBoardToAStoredReceiptAndBack)
{
    put(model::kAppointmentsCollection, "p",
        {{K::patientFirstName, "Asha"},
         {K::patientNumber, "+91 98450 12345"},
         {K::appointmentDate, cloud::Timestamp::fromDateTime(platform::Clock::now())},
         {K::appointmentStatus, 4}});
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(waitUntil([&] { return board() && rowOf("p") >= 0; }));

    ASSERT_TRUE(swipePayment("p"));
    auto *popup =
        qobject_cast<dayboard::paymentPopup1ViewController *>(tabBar()->presentedViewController());
    ASSERT_TRUE(popup);
    popup->submit();
    popup->txt_amount->setText(QStringLiteral("0500"));
    popup->popup2_submit();
    auto *receipt = qobject_cast<billing::consultationPaymentTableViewController *>(
        popup->presentedViewController());
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->btn_pay->text(), QStringLiteral("Pay Rs.0500"));
    receipt->btn_cash->click();
    receipt->btn_pay->click();
    EXPECT_EQ(answerAlert().value(0), QStringLiteral("Success"));

    // Back closes the receipt and the popup.
    receipt->btn_back->click();
    platform::testing::drainEvents();
    EXPECT_FALSE(tabBar()->presentedViewController());

    // The listener brings the stored payment back; Payment now opens the viewer.
    ASSERT_TRUE(waitUntil([&] {
        const int row = rowOf("p");
        return row >= 0 && !board()->FirebaseAppointmentArray.at(row)->consultation.isEmpty();
    }));
    ASSERT_TRUE(swipePayment("p"));
    auto *viewer = qobject_cast<billing::showConsultationTableViewController *>(
        board()->navigationController()->topViewController());
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(waitUntil([&] { return !viewer->pdf().isEmpty(); }));
    viewer->btn_back->click();
    platform::testing::drainEvents();
    EXPECT_EQ(board()->navigationController()->topViewController(), board());
}

} // namespace
