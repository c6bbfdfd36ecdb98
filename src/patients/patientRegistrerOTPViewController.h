#pragma once

// The new-patient branch of booking: a popup over the dimmed calendar asks for the mobile
// number; a valid one opens the registration form for a new patient.

#include "platform/ViewController.h"

#include <QRect>

#include <optional>

class QLineEdit;
class QPushButton;

namespace patients {

class patientRegistrerOTPViewController : public platform::ViewController
{
    Q_OBJECT
    Q_PROPERTY(QString selectDate READ selectDateText WRITE setSelectDateText)
    Q_PROPERTY(QString selectTime READ selectTimeText WRITE setSelectTimeText)
public:
    explicit patientRegistrerOTPViewController(QWidget *parent = nullptr);

    QLineEdit *txt_mobile = nullptr;
    QLineEdit *txt_otp = nullptr;
    QWidget *view_popup1 = nullptr;
    // A one-time-code popup that nothing shows: no code is sent or checked anywhere.
    QWidget *view_popup2 = nullptr;
    QPushButton *btn_submit = nullptr;
    QPushButton *btn_cancel = nullptr;
    QPushButton *btn_popup2_submit = nullptr;
    QPushButton *btn_popup2_cancel = nullptr;

    std::optional<QString> selectDate;
    std::optional<QString> selectTime;

    void popup1_submit();
    void popup1_cancel();
    // The code popup's own actions: a hand-off without the number check, and back to the
    // mobile-number popup.
    void popup2_submit();
    void popup2_cancel();
    // The on-screen keyboard's frame: the screen moves up by half its height while it shows.
    void keyboardWillShow(const QRect &keyboard);
    void keyboardWillHide(const QRect &keyboard);

    QString selectDateText() const { return selectDate.value_or(QString()); }
    void setSelectDateText(const QString &text) { selectDate = text; }
    QString selectTimeText() const { return selectTime.value_or(QString()); }
    void setSelectTimeText(const QString &text) { selectTime = text; }

protected:
    void viewDidLoad() override;

private:
    void handOff();

    QRect m_keyboard;
};

} // namespace patients
