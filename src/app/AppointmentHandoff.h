#pragma once

// What the day board and its popups hand to the screens of other subsystems that they open by
// scene identifier; declared here, below every screen, so that the receiving screens need not
// include the day board. The names stay in the day board's namespace, where callers know them.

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

} // namespace dayboard
