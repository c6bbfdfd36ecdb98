#pragma once

// The small interfaces between the week calendar and the screens it opens.

#include "app/PageChooser.h"
#include "model/FirebaseAppointmentObject.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QString>

#include <functional>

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

// What the reschedule screen asks of the calendar that opened it.
class rescheduleScreenDelegate
{
public:
    virtual ~rescheduleScreenDelegate() = default;
    // The appointments the screen offers to move, and the one it starts with (may be null).
    virtual QList<model::AppointmentPtr> movableAppointments() const = 0;
    virtual model::AppointmentPtr appointmentToMove() const = 0;
    // The calendar's slot row that a chosen time is stored as; empty when no row holds it.
    virtual QString slotRowFor(const QString &slotTime) const = 0;
    // Whether that time's row on that day has ended (the calendar's own future test).
    virtual bool slotHasPassed(const QDate &day, const QString &slotTime) const = 0;
    // Why that move cannot be made (for the receptionist), or empty when it can. The slot's room
    // and the visit's status are checked against the store when the move is written.
    virtual QString moveProblem(const model::AppointmentPtr &appointment, const QDate &day,
                                const QString &slotTime) const = 0;
    struct MoveOutcome
    {
        bool saved = false;
        QString refusal; // the store holds what refuses the move; nothing was written
    };
    // Writes the move; `done` runs once the store has answered.
    virtual void moveAppointment(const model::AppointmentPtr &appointment, const QDate &day,
                                 const QString &slotTime,
                                 std::function<void(MoveOutcome)> done) = 0;
};

// The complaint chooser's answer.
class chooseComplaintDelegateProtocol
{
public:
    virtual ~chooseComplaintDelegateProtocol() = default;
    virtual void selectComplaint(const QString &symptom, const QString &region) = 0;
};

} // namespace calendar
