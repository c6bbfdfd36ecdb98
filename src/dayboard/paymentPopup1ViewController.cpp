/*
 * Runs a two-page payment popup on a 520-wide card: page one picks Consultation, View Summary or
 * Therapy, and page two takes an amount. The three choice slots keep the button highlight and the
 * shared select string in step, and submit and popup2_submit branch on that string. View Summary
 * opens the "viewsummary" scene straight from page one; the other two switch to page two, where
 * only Consultation goes on to the "consultationpayment" scene with the appointment and the typed
 * amount. Keyboard notifications shift the card up while the keyboard shows, tracked in m_originY.
 */
#include "paymentPopup1ViewController.h"

#include "AppointmentHandoff.h"
#include "DayboardNotifications.h"
#include "PopupCard.h"

#include "app/KeyboardDismiss.h"
#include "app/SharedClass.h"
#include "platform/EscapeCloses.h"
#include "platform/NotificationCenter.h"
#include "platform/Storyboard.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace dayboard {

namespace {
// The values select holds; every branch compares against these, not against the translated button
// labels.
const QString kConsultation = QStringLiteral("Consultation");
const QString kViewSummary = QStringLiteral("View Summary");
const QString kTherapy = QStringLiteral("Therapy");
} // namespace

paymentPopup1ViewController::paymentPopup1ViewController(QWidget *parent)
    : platform::ViewController(parent)
{
}

void paymentPopup1ViewController::viewDidLoad()
{
    // Set to match the Consultation button highlighted below, so a Continue without any tap takes
    // the Consultation path.
    select = kConsultation;
    m_card = new PopupCard(this, 520);

    view_popup1 = new QFrame(m_card);
    view_popup1->setObjectName(QStringLiteral("view_popup1"));
    auto *page1 = new QVBoxLayout(view_popup1);
    page1->setContentsMargins(0, 0, 0, 0);
    page1->setSpacing(12);
    page1->addWidget(PopupCard::makeTitle(tr("Payment type"), view_popup1));
    btn_consultant = PopupCard::makeChoiceButton(tr("Consultation"),
                                                 QStringLiteral("btn_consultant"), view_popup1);
    btn_view_summary = PopupCard::makeChoiceButton(tr("View Summary"),
                                                   QStringLiteral("btn_view_summary"), view_popup1);
    btn_therapy =
        PopupCard::makeChoiceButton(tr("Therapy"), QStringLiteral("btn_therapy"), view_popup1);
    PopupCard::setChoiceSelected(btn_consultant, true);
    page1->addWidget(btn_consultant);
    page1->addWidget(btn_view_summary);
    page1->addWidget(btn_therapy);
    auto *actions1 = new QHBoxLayout;
    actions1->setSpacing(12);
    QPushButton *cancel1 =
        PopupCard::makeSecondaryButton(tr("Cancel"), QStringLiteral("btn_cancel"), view_popup1);
    QPushButton *submit1 =
        PopupCard::makePrimaryButton(tr("Continue"), QStringLiteral("btn_submit"), view_popup1);
    actions1->addWidget(cancel1);
    actions1->addWidget(submit1);
    page1->addLayout(actions1);
    m_card->body()->addWidget(view_popup1);

    // The second page sits in the same card body and starts hidden; submit and popup2_back swap
    // which page is visible.
    view_popup2 = new QFrame(m_card);
    view_popup2->setObjectName(QStringLiteral("view_popup2"));
    auto *page2 = new QVBoxLayout(view_popup2);
    page2->setContentsMargins(0, 0, 0, 0);
    page2->setSpacing(12);
    page2->addWidget(PopupCard::makeTitle(tr("Amount"), view_popup2));
    txt_amount = new QLineEdit(view_popup2);
    txt_amount->setObjectName(QStringLiteral("txt_amount"));
    txt_amount->setPlaceholderText(tr("Amount in whole rupees"));
    txt_amount->setMinimumHeight(52);
    txt_amount->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #c9d4df;"
                                             " border-radius: 10px; padding: 0 14px; }"
                                             "QLineEdit:focus { border: 2px solid #3688D2; }"));
    page2->addWidget(txt_amount);
    auto *actions2 = new QHBoxLayout;
    actions2->setSpacing(12);
    QPushButton *back2 =
        PopupCard::makeSecondaryButton(tr("Back"), QStringLiteral("btn_popup2_back"), view_popup2);
    QPushButton *cancel2 = PopupCard::makeSecondaryButton(
        tr("Cancel"), QStringLiteral("btn_popup2_cancel"), view_popup2);
    QPushButton *submit2 =
        PopupCard::makePrimaryButton(tr("Pay"), QStringLiteral("btn_popup2_submit"), view_popup2);
    actions2->addWidget(back2);
    actions2->addWidget(cancel2);
    actions2->addWidget(submit2);
    page2->addLayout(actions2);
    m_card->body()->addWidget(view_popup2);
    view_popup2->hide();

    connect(btn_consultant, &QPushButton::clicked, this,
            &paymentPopup1ViewController::consultation);
    connect(btn_view_summary, &QPushButton::clicked, this,
            &paymentPopup1ViewController::view_summary);
    connect(btn_therapy, &QPushButton::clicked, this, &paymentPopup1ViewController::therapy);
    connect(submit1, &QPushButton::clicked, this, &paymentPopup1ViewController::submit);
    connect(cancel1, &QPushButton::clicked, this, &paymentPopup1ViewController::cancel);
    connect(submit2, &QPushButton::clicked, this, &paymentPopup1ViewController::popup2_submit);
    connect(back2, &QPushButton::clicked, this, &paymentPopup1ViewController::popup2_back);
    connect(cancel2, &QPushButton::clicked, this, &paymentPopup1ViewController::cancel);
    // Escape goes through cancel, as both Cancel buttons do; Return in the amount field acts as
    // Pay.
    platform::closeOnEscape(this, [this] { cancel(); });
    connect(txt_amount, &QLineEdit::returnPressed, this,
            &paymentPopup1ViewController::popup2_submit);

    auto &center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, platform::kKeyboardWillShow,
                       [this](const platform::Notification &n) { keyboardWillShow(n.userInfo); });
    center.addObserver(this, platform::kKeyboardWillHide,
                       [this](const platform::Notification &) { keyboardWillHide(); });
    // When this notification is posted, the popup calls dismiss(false) on itself, without
    // animation.
    center.addObserver(this, kConsultPaymentBackNotification,
                       [this](const platform::Notification &) { dismiss(false); });
}

// Each choice slot clears the other two highlights before setting its own, so exactly one button
// reads as chosen, and stores the matching constant in select.
void paymentPopup1ViewController::consultation()
{
    PopupCard::setChoiceSelected(btn_consultant, true);
    PopupCard::setChoiceSelected(btn_view_summary, false);
    PopupCard::setChoiceSelected(btn_therapy, false);
    select = kConsultation;
}

void paymentPopup1ViewController::view_summary()
{
    PopupCard::setChoiceSelected(btn_consultant, false);
    PopupCard::setChoiceSelected(btn_view_summary, true);
    PopupCard::setChoiceSelected(btn_therapy, false);
    select = kViewSummary;
}

void paymentPopup1ViewController::therapy()
{
    PopupCard::setChoiceSelected(btn_consultant, false);
    PopupCard::setChoiceSelected(btn_view_summary, false);
    PopupCard::setChoiceSelected(btn_therapy, true);
    select = kTherapy;
}

// View Summary never reaches page two: it presents the "viewsummary" scene, if the storyboard
// makes one, and returns with page one still showing. Consultation and Therapy both move to the
// amount page.
void paymentPopup1ViewController::submit()
{
    if (select == kViewSummary) {
        platform::Storyboard &board = storyboardOrMain();
        if (auto summary = board.instantiateViewController(QStringLiteral("viewsummary")))
            present(std::move(summary), true);
        return;
    }
    view_popup1->hide();
    view_popup2->show();
    // The amount is typed at once.
    txt_amount->setFocus(Qt::OtherFocusReason);
}

// Accepts only an optional sign followed by at least one digit, with no spaces, then converts in
// base 10. "+250" gives 250 and "-3" gives -3; "12.5" and " 7" fail the pattern. A digit string
// too large for qint64 passes the pattern, but toLongLong reports failure, so it also gives
// nullopt.
std::optional<qint64> paymentPopup1ViewController::parseAmount(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

void paymentPopup1ViewController::popup2_submit()
{
    const QString typed = txt_amount->text();
    // An empty field parses as "0", which then fails the check below and raises the same alert as
    // bad input.
    const std::optional<qint64> amount = parseAmount(typed.isEmpty() ? QStringLiteral("0") : typed);
    // This check comes after parsing but before validation, so for Therapy even invalid text
    // raises no alert.
    if (select != kConsultation)
        return; // no therapy payment screen exists; the page just stays
    // Zero, negatives and unparseable text all land here; for example, "-5" parses to -5 and fails
    // the test for less than 1.
    if (!amount || *amount < 1) {
        SharedClass::sharedInstance().alert(this, QStringLiteral("Consultation"),
                                            QStringLiteral("Enter the valid amount"));
        return;
    }
    platform::Storyboard &board = storyboardOrMain();
    std::unique_ptr<platform::ViewController> payment =
        board.instantiateViewController(QStringLiteral("consultationpayment"));
    if (!payment)
        return;
    // The payment screen gets the raw typed text, not the parsed value, so "+250" arrives with its
    // sign; it gets the text only if it implements AmountHandoff.
    handAppointment(payment.get(), appointmentObject);
    if (auto *receiver = dynamic_cast<AmountHandoff *>(payment.get()))
        receiver->setAmount(typed);
    present(std::move(payment), true);
}

// Returns to page one without clearing the amount or changing select, so a second Continue shows
// the earlier text.
void paymentPopup1ViewController::popup2_back()
{
    KeyboardDismiss::dismissKeyboard(this);
    view_popup2->hide();
    view_popup1->show();
}

// The presenter is asked to close the popup, animated; with no presenter, nothing happens.
void paymentPopup1ViewController::cancel()
{
    if (ViewController *presenter = presentingViewController())
        presenter->dismiss(true);
}

// Moves the card up by half the keyboard's starting frame height: a 300-high keyboard sets
// m_originY to -150 and the card offset to 150. The m_originY guard keeps repeated show
// notifications from stacking shifts, and a userInfo without a rect leaves the card in place.
void paymentPopup1ViewController::keyboardWillShow(const QVariantMap &userInfo)
{
    const QVariant frame = userInfo.value(platform::kKeyboardFrameBegin);
    if (!frame.canConvert<QRect>() || m_originY != 0)
        return;
    setOriginY(-frame.toRect().height() / 2);
}

void paymentPopup1ViewController::keyboardWillHide()
{
    if (m_originY != 0)
        setOriginY(0);
}

// m_card is null until viewDidLoad, so an earlier call only records the value.
void paymentPopup1ViewController::setOriginY(int y)
{
    m_originY = y;
    if (m_card)
        m_card->setVerticalOffset(-y);
}

} // namespace dayboard
