#pragma once

// What one screen hands to another that it opens by scene identifier or finds in the tab bar
// ("patientSelected", "consentform", "casesheet", "showconsultation", "consultationpayment",
// "contact", the week calendar). The receiving screen implements the interfaces it needs; the
// opener finds them with dynamic_cast. Declared here, below the screens, so that no screen
// folder includes another's; a screen that implements none is opened with nothing handed over.

#include "model/FirebaseAppointmentObject.h"

#include <QString>

#include <optional>

class QObject;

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

// What the day board needs of the week calendar (the tab at index 1) to hand it an appointment
// to move.
class RescheduleTarget
{
public:
    virtual ~RescheduleTarget() = default;
    virtual void setRescheduleSelect(bool on) = 0;
    virtual void setRescheduleObject(model::AppointmentPtr appointment) = 0;
};

// Hands `appointment` to `screen` when it takes one.
void handAppointment(QObject *screen, const model::AppointmentPtr &appointment);
