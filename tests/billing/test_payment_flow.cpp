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
#include "platform/PdfPageView.h"

#include <QBuffer>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

namespace K = model::AppointmentKey;

namespace {

class PaymentFlow : public PaymentFixture, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        PaymentFixture::SetUp();
        setAnimated(GetParam());
    }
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
    // A screen presented over `under`, once there and done arriving.
    template <class T> T *presentedOver(platform::ViewController *under)
    {
        T *found = nullptr;
        waitUntil([&] {
            found = qobject_cast<T *>(under->presentedViewController());
            return found && found->isAppearing() && found->isVisible();
        });
        return found;
    }
    void putUnpaid(const QString &id, const QString &name, const QDateTime &at)
    {
        put(model::kAppointmentsCollection, id,
            {{K::patientFirstName, name},
             {K::patientNumber, "+91 98450 12345"},
             {K::appointmentDate, cloud::Timestamp::fromDateTime(at)},
             {K::appointmentStatus, 4}});
    }
    // Payment on `id`, Consultation, the amount, Pay on the popup: the receipt.
    billing::consultationPaymentTableViewController *openReceipt(const QString &id,
                                                                 const QString &amount)
    {
        if (!swipePayment(id))
            return nullptr;
        auto *popup = presentedOver<dayboard::paymentPopup1ViewController>(tabBar());
        if (!popup)
            return nullptr;
        popup->findChild<QPushButton *>(QStringLiteral("btn_submit"))->click();
        popup->txt_amount->setText(amount);
        popup->findChild<QPushButton *>(QStringLiteral("btn_popup2_submit"))->click();
        return presentedOver<billing::consultationPaymentTableViewController>(popup);
    }
};

TEST_P(PaymentFlow, FromTheDayBoardToAStoredReceiptAndBack)
{
    putUnpaid("p", "Asha", platform::Clock::now());
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(waitUntil([&] { return board() && rowOf("p") >= 0; }));

    auto *receipt = openReceipt("p", QStringLiteral("0500"));
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->btn_pay->text(), QStringLiteral("Pay Rs.0500"));
    receipt->btn_cash->click();
    receipt->btn_pay->click();
    EXPECT_EQ(answerAlert().value(0), QStringLiteral("Success"));

    // Back closes the receipt and the popup.
    receipt->btn_back->click();
    EXPECT_TRUE(waitUntil([&] { return !tabBar()->presentedViewController(); }));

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
    // The receipt shown is the proof of the payment just made.
    ASSERT_EQ(viewer->webview->pages().size(), 1);
    QByteArray bytes = viewer->pdf();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    const QString shown = document.getAllText(0).text();
    EXPECT_TRUE(shown.contains(QStringLiteral("Paid"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Pay Rs."))) << shown.toStdString();
    viewer->btn_back->click();
    EXPECT_TRUE(
        waitUntil([&] { return board()->navigationController()->topViewController() == board(); }));
}

// Back on the receipt, paid or not, ends on the day board where it was: the popup goes with
// the receipt (no Pay left to open a second one) and the list keeps its scroll position.
TEST_P(PaymentFlow, BackOnTheReceiptReturnsToTheBoardAsItWas)
{
    for (int i = 0; i < 14; ++i)
        putUnpaid(QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0')),
                  QStringLiteral("Patient %1").arg(i),
                  QDateTime(platform::Clock::now().date(), QTime(8, 0)).addSecs(i * 1800));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(
        waitUntil([&] { return board() && board()->FirebaseAppointmentArray.size() == 14; }));
    QScrollBar *bar = board()->homeTableView->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 400; }));

    struct Case
    {
        const char *name;
        const char *id;
        bool pay;
    };
    const std::vector<Case> cases = {{"without paying", "a07", false},
                                     {"after paying", "a08", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        board()->homeTableView->scrollToRow(platform::IndexPath{0, rowOf(c.id)},
                                            platform::TableView::ScrollPosition::Middle);
        platform::testing::drainEvents();
        const int scrolled = bar->value();
        ASSERT_GT(scrolled, 0);

        QPointer<billing::consultationPaymentTableViewController> receipt =
            openReceipt(c.id, QStringLiteral("700"));
        ASSERT_TRUE(receipt);
        QPointer<platform::ViewController> popup = receipt->presentingViewController();
        if (c.pay) {
            receipt->btn_card->click();
            receipt->btn_pay->click();
            EXPECT_EQ(answerAlert().value(0), QStringLiteral("Success"));
            ASSERT_TRUE(waitUntil([&] {
                return !board()->FirebaseAppointmentArray.at(rowOf(c.id))->consultation.isEmpty();
            }));
        }
        QTest::mouseClick(receipt->btn_back, Qt::LeftButton);

        EXPECT_TRUE(waitUntil([&] { return receipt.isNull() && popup.isNull(); }));
        EXPECT_EQ(tabBar()->presentedViewController(), nullptr);
        EXPECT_TRUE(board()->isVisible());
        platform::testing::drainEvents();
        EXPECT_EQ(bar->value(), scrolled);
    }
}

INSTANTIATE_TEST_SUITE_P(Transitions, PaymentFlow, ::testing::Bool(), transitionsName);

} // namespace
