/*
 * Collects and checks a 10-digit mobile number for a new patient in a dimmed popup that floats
 * over the current screen, then opens the registration form from the "patientregister" storyboard
 * entry with that number, the chosen slot and oldPatient set to false. The presenter must set
 * selectDate and selectTime before the view loads, since viewDidLoad copies them into the slot
 * label only once. A second popup, with a 4-character field, starts hidden; its Continue goes
 * straight to the same hand-off, and its Cancel swaps the first popup back in. The whole view
 * shifts up by half the on-screen keyboard's height while the keyboard shows, and back down when
 * it hides.
 */
#include "patientRegistrerOTPViewController.h"

#include "RegistrationChecks.h"
#include "patientRegistrationTableViewController.h"

#include "platform/AlertController.h"
#include "platform/Storyboard.h"

#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

namespace patients {

namespace {

// Refuses an edit whole (a paste included) when the text would grow past `limit` characters.
class LengthLimit : public QValidator
{
public:
    LengthLimit(int limit, QObject *parent) : QValidator(parent), m_limit(limit) {}
    State validate(QString &input, int &) const override
    {
        // Any text within the limit is Acceptable, the empty text included, so the length alone
        // never blocks Return; the number itself is checked in popup1_submit.
        return input.size() <= m_limit ? Acceptable : Invalid;
    }

private:
    int m_limit;
};

} // namespace

patientRegistrerOTPViewController::patientRegistrerOTPViewController(QWidget *parent)
    : platform::ViewController(parent)
{
    // The popup floats over the booking entry and the calendar, dimmed.
    setModalPresentationStyle(platform::ModalPresentationStyle::OverCurrentContext);
    setModalTransitionStyle(platform::ModalTransitionStyle::CrossDissolve);
}

void patientRegistrerOTPViewController::viewDidLoad()
{
    setObjectName(QStringLiteral("patientmobile"));
    // An alpha of 153 out of 255 dims what lies underneath to about 60 percent.
    setBackgroundColor(QColor(0, 0, 0, 153));
    auto *outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);

    auto makePopup = [this](const QString &name) {
        auto *popup = new QWidget(this);
        popup->setObjectName(name);
        // A plain QWidget paints no style-sheet background without this attribute.
        popup->setAttribute(Qt::WA_StyledBackground, true);
        // The selector names the popup's own object, so the border and rounding stay off its child
        // labels, fields and buttons.
        popup->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid #B0B8C1;"
                                            " border-radius: 16px; }")
                                 .arg(name));
        popup->setFixedWidth(560);
        auto *shadow = new QGraphicsDropShadowEffect(popup);
        shadow->setBlurRadius(30);
        shadow->setOffset(0, 6);
        shadow->setColor(QColor(0, 0, 0, 90));
        popup->setGraphicsEffect(shadow);
        return popup;
    };
    const QString fieldStyle = QStringLiteral(
        "QLineEdit { background: white; border: 1px solid #8E8E93; border-radius: 12px;"
        " font-size: 22px; min-height: 60px; padding-left: 16px; }");
    const QString primary = QStringLiteral(
        "QPushButton { background: #3688D2; color: white; border: none; border-radius: 12px;"
        " font-size: 19px; font-weight: 700; min-height: 56px; }");
    const QString secondary = QStringLiteral(
        "QPushButton { background: white; color: #3688D2; border: 1px solid #3688D2;"
        " border-radius: 12px; font-size: 19px; font-weight: 600; min-height: 56px; }");

    view_popup1 = makePopup(QStringLiteral("view_popup1"));
    auto *c1 = new QVBoxLayout(view_popup1);
    c1->setContentsMargins(36, 30, 36, 32);
    c1->setSpacing(16);
    auto *heading = new QLabel(QStringLiteral("New Patient"), view_popup1);
    heading->setStyleSheet(QStringLiteral("color: #1F2D3D; font-size: 26px; font-weight: 700;"));
    auto *hint = new QLabel(QStringLiteral("Enter the patient's mobile number"), view_popup1);
    hint->setStyleSheet(QStringLiteral("color: #5A6B7D; font-size: 17px;"));
    auto *slot = new QLabel(view_popup1);
    // Plain text keeps the date and time strings from being read as rich-text markup.
    slot->setTextFormat(Qt::PlainText);
    slot->setText(selectDate.value_or(QString()) + QStringLiteral("   ") +
                  selectTime.value_or(QString()));
    slot->setStyleSheet(QStringLiteral("color: #3688D2; font-size: 18px; font-weight: 600;"));
    txt_mobile = new QLineEdit(view_popup1);
    txt_mobile->setObjectName(QStringLiteral("txt_mobile"));
    txt_mobile->setPlaceholderText(QStringLiteral("10-digit mobile number"));
    // This is only a hint to the keyboard and does not stop other characters; isValidMobileNumber
    // rejects them on submit.
    txt_mobile->setInputMethodHints(Qt::ImhDigitsOnly);
    txt_mobile->setValidator(new LengthLimit(10, txt_mobile));
    txt_mobile->setStyleSheet(fieldStyle);
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), view_popup1);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    btn_cancel->setStyleSheet(secondary);
    btn_submit = new QPushButton(QStringLiteral("Continue"), view_popup1);
    btn_submit->setObjectName(QStringLiteral("btn_submit"));
    btn_submit->setStyleSheet(primary);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    buttons->addWidget(btn_cancel);
    buttons->addWidget(btn_submit);
    c1->addWidget(heading);
    c1->addWidget(slot);
    c1->addWidget(hint);
    c1->addWidget(txt_mobile);
    c1->addSpacing(6);
    c1->addLayout(buttons);
    outer->addWidget(view_popup1, 0, Qt::AlignCenter);

    view_popup2 = makePopup(QStringLiteral("view_popup2"));
    auto *c2 = new QVBoxLayout(view_popup2);
    c2->setContentsMargins(36, 30, 36, 32);
    txt_otp = new QLineEdit(view_popup2);
    txt_otp->setObjectName(QStringLiteral("txt_otp"));
    txt_otp->setValidator(new LengthLimit(4, txt_otp));
    txt_otp->setStyleSheet(fieldStyle);
    c2->addWidget(txt_otp);
    btn_popup2_cancel = new QPushButton(QStringLiteral("Cancel"), view_popup2);
    btn_popup2_cancel->setObjectName(QStringLiteral("btn_popup2_cancel"));
    btn_popup2_cancel->setStyleSheet(secondary);
    btn_popup2_submit = new QPushButton(QStringLiteral("Continue"), view_popup2);
    btn_popup2_submit->setObjectName(QStringLiteral("btn_popup2_submit"));
    btn_popup2_submit->setStyleSheet(primary);
    auto *buttons2 = new QHBoxLayout;
    buttons2->setSpacing(16);
    buttons2->addWidget(btn_popup2_cancel);
    buttons2->addWidget(btn_popup2_submit);
    c2->addSpacing(6);
    c2->addLayout(buttons2);
    outer->addWidget(view_popup2, 0, Qt::AlignCenter);
    view_popup2->hide();
    connect(btn_popup2_submit, &QPushButton::clicked, this,
            &patientRegistrerOTPViewController::popup2_submit);
    connect(btn_popup2_cancel, &QPushButton::clicked, this,
            &patientRegistrerOTPViewController::popup2_cancel);

    connect(btn_submit, &QPushButton::clicked, this,
            &patientRegistrerOTPViewController::popup1_submit);
    connect(txt_mobile, &QLineEdit::returnPressed, this,
            &patientRegistrerOTPViewController::popup1_submit);
    connect(btn_cancel, &QPushButton::clicked, this,
            &patientRegistrerOTPViewController::popup1_cancel);
    // The touch screen's keyboard, where the platform has one.
    QInputMethod *keyboard = QGuiApplication::inputMethod();
    // While the keyboard hides, its rectangle can no longer be relied on, so the hide path uses
    // the rectangle stored at show time.
    connect(keyboard, &QInputMethod::visibleChanged, this, [this, keyboard] {
        if (keyboard->isVisible())
            keyboardWillShow(keyboard->keyboardRectangle().toRect());
        else
            keyboardWillHide(m_keyboard);
    });
    txt_mobile->setFocus();
}

void patientRegistrerOTPViewController::keyboardWillShow(const QRect &keyboard)
{
    if (!keyboard.isValid())
        return;
    m_keyboard = keyboard;
    // Moving only from y 0 keeps repeated show events from pushing the view further up; with a
    // 400-pixel keyboard the view sits at y -200.
    if (y() == 0)
        move(x(), -keyboard.height() / 2);
}

void patientRegistrerOTPViewController::keyboardWillHide(const QRect &keyboard)
{
    if (!keyboard.isValid())
        return;
    // This adds back the same half height, so y -200 returns to 0; if the keyboard never showed,
    // the stored rectangle is invalid and nothing moves.
    if (y() != 0)
        move(x(), y() + keyboard.height() / 2);
}

void patientRegistrerOTPViewController::popup1_submit()
{
    // On an invalid number an alert opens, no hand-off happens and the popup stays open for
    // another try.
    if (!isValidMobileNumber(txt_mobile->text())) {
        auto box = std::make_unique<platform::AlertController>(
            QString(), QStringLiteral("Please enter valid mobile number"));
        box->addAction(QStringLiteral("OK"));
        present(std::move(box), true);
        return;
    }
    handOff();
}

void patientRegistrerOTPViewController::popup1_cancel()
{
    // The presenter dismisses this popup; when nothing presented it, Cancel does nothing.
    if (ViewController *presenter = presentingViewController())
        presenter->dismiss(true);
}

void patientRegistrerOTPViewController::popup2_submit()
{
    // The OTP field's text is not read here; it goes straight to the same hand-off as the first
    // popup.
    handOff();
}

void patientRegistrerOTPViewController::popup2_cancel()
{
    view_popup2->hide();
    view_popup1->show();
}

void patientRegistrerOTPViewController::handOff()
{
    platform::Storyboard &board = storyboardOrMain();
    // The form is built from its storyboard identifier; if none is built, Continue silently does
    // nothing.
    auto form = board.instantiate<patientRegistrationTableViewController>(
        QStringLiteral("patientregister"));
    if (!form)
        return;
    // These fields must be set before present, since the form reads them when its view loads.
    form->selectDate = selectDate;
    form->selectTime = selectTime;
    form->oldPatient = false;
    // The number comes from the first popup's field even when this runs from the second popup.
    form->mobilenumber = txt_mobile->text();
    // The form is presented over this popup, which stays beneath it.
    present(std::move(form), true);
}

} // namespace patients
