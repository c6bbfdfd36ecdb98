#pragma once

// The payment type popup (scene "payment1"): Consultation, View Summary or Therapy on the first
// page; for Consultation the second page takes the amount and opens the consultation payment.
// It closes itself when the payment screen reports "consult_payment_back".

#include "model/FirebaseAppointmentObject.h"
#include "platform/ViewController.h"

#include <QString>

#include <optional>

class QFrame;
class QLineEdit;
class QPushButton;

namespace dayboard {

class paymentPopup1ViewController : public platform::ViewController
{
    Q_OBJECT
public:
    explicit paymentPopup1ViewController(QWidget *parent = nullptr);

    model::AppointmentPtr appointmentObject;
    // "Consultation", "View Summary" or "Therapy"; "Consultation" once loaded.
    std::optional<QString> select;

    QPushButton *btn_consultant = nullptr;
    QPushButton *btn_view_summary = nullptr;
    QPushButton *btn_therapy = nullptr;
    QFrame *view_popup1 = nullptr;
    QFrame *view_popup2 = nullptr;
    QLineEdit *txt_amount = nullptr;

    void consultation();
    void view_summary();
    void therapy();
    void submit();
    void popup2_submit();
    void popup2_back();
    void cancel();

    // A whole number in base 10 with an optional sign, nothing else, within 64 bits.
    static std::optional<qint64> parseAmount(const QString &text);

    // Where the popup's content sits: 0 normally, negative while moved up for the keyboard.
    int rootOriginY() const { return m_originY; }

protected:
    void viewDidLoad() override;

private:
    void keyboardWillShow(const QVariantMap &userInfo);
    void keyboardWillHide();
    void setOriginY(int y);

    class PopupCard *m_card = nullptr;
    int m_originY = 0;
};

} // namespace dayboard
