#pragma once

// The small interfaces between the week calendar and the screens it opens.

#include "app/PageChooser.h"
#include "model/FirebaseAppointmentObject.h"

#include <QColor>
#include <QString>

class QAbstractButton;

namespace calendar {

// Colour and tick of a shown name, asked by the patient cells while they are filled.
class setButtonColorDelegate
{
public:
    virtual ~setButtonColorDelegate() = default;
    struct ButtonColor
    {
        QColor color;
        QString tick; // "✓" for a confirmed appointment, else empty
    };
    virtual ButtonColor setButtonColor(const QString &appointmentId) = 0;
};

// The option popover's choice: the identifier of a segue of the calendar.
class optionSelectionDelegate
{
public:
    virtual ~optionSelectionDelegate() = default;
    virtual void optionSelected(const QString &identifier) = 0;
};

// What the appointment popup asks of the calendar.
class rescheduleDelegateProtocol
{
public:
    virtual ~rescheduleDelegateProtocol() = default;
    virtual void rescheduleAppointment(const model::AppointmentPtr &appointment) = 0;
    virtual void confirmAppointment(const model::AppointmentPtr &appointment) = 0;
};

// The complaint chooser's answer.
class chooseComplaintDelegateProtocol
{
public:
    virtual ~chooseComplaintDelegateProtocol() = default;
    virtual void selectComplaint(const QString &symptom, const QString &region) = 0;
};

} // namespace calendar
