#pragma once

// The contact screen (scene "contact"): hands the patient's number to a phone call, a text
// message or the click-to-chat link, and the address to an e-mail, through the desktop's own
// handlers. A hand-off without a usable number or address does nothing; one that no program
// takes says so in an alert.

#include "app/ScreenHandoffs.h"
#include "platform/ViewController.h"

#include <optional>

class QAbstractButton;
class QPushButton;

namespace messaging {

class contactPersonViewController : public platform::ViewController, public ContactHandoff
{
    Q_OBJECT
    // The calendar hands these over as properties.
    Q_PROPERTY(QString contact_number READ contactNumberText WRITE setContactNumber)
    Q_PROPERTY(QString patient_mail READ patientMailText WRITE setPatientMail)
public:
    explicit contactPersonViewController(QString chatHost = {}, QWidget *parent = nullptr);

    void setContact(const std::optional<QString> &number,
                    const std::optional<QString> &mail) override
    {
        contact_number = number;
        patient_mail = mail;
    }

    std::optional<QString> contact_number;
    std::optional<QString> patient_mail;

    QPushButton *btn_phone = nullptr;   // tag 1
    QPushButton *btn_message = nullptr; // tag 2
    QPushButton *btn_chat = nullptr;    // tag 3
    QPushButton *btn_mail = nullptr;    // tag 5
    QPushButton *btn_cancel = nullptr;

    void cancel();
    void call(QAbstractButton *sender);
    // What call() does for a button with that tag.
    void callTag(int tag);

    QString chatHost() const { return m_chatHost; }

protected:
    void viewDidLoad() override;

private:
    QString contactNumberText() const { return contact_number.value_or(QString()); }
    void setContactNumber(const QString &n) { contact_number = n; }
    QString patientMailText() const { return patient_mail.value_or(QString()); }
    void setPatientMail(const QString &m) { patient_mail = m; }

    QString m_chatHost;
};

} // namespace messaging
