#pragma once

#include "model/FirebaseAppointmentObject.h"

namespace dayboard {

// What the day board needs of the week calendar (the tab at index 1) to hand it an appointment
// to move. The calendar implements it; the day board finds it with dynamic_cast, so neither
// folder includes the other.
class RescheduleTarget
{
public:
    virtual ~RescheduleTarget() = default;
    virtual void setRescheduleSelect(bool on) = 0;
    virtual void setRescheduleObject(model::AppointmentPtr appointment) = 0;
};

} // namespace dayboard
