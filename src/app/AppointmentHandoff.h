#pragma once

// What the day board and its popups hand to the screens of other subsystems that they open by
// scene identifier ("patientSelected", "consentform", "casesheet", "showconsultation",
// "consultationpayment", "contact"). Those screens implement the interfaces they need; the day
// board finds them with dynamic_cast, so no folder includes another's screens. A screen that
// implements none is opened with nothing handed over.

#include "model/FirebaseAppointmentObject.h"

#include <QString>

#include <optional>

namespace dayboard {

// patientData / appointmentObject of the receiving screen: the shared record itself.
class AppointmentHandoff
{
public:
    virtual ~AppointmentHandoff() = default;
    virtual void setAppointmentObject(model::AppointmentPtr appointment) = 0;
};

// The consultation payment's amount, exactly as typed.
class AmountHandoff
{
public:
    virtual ~AmountHandoff() = default;
    virtual void setAmount(const QString &amount) = 0;
};

// The contact screen's contact_number and patient_mail.
class ContactHandoff
{
public:
    virtual ~ContactHandoff() = default;
    virtual void setContact(const std::optional<QString> &number,
                            const std::optional<QString> &mail) = 0;
};

// Hands `appointment` to `screen` when it takes one.
void handAppointment(QObject *screen, const model::AppointmentPtr &appointment);

} // namespace dayboard
