#pragma once

// The hand-over interfaces live in app/ScreenHandoffs.h, below the screens; the day board keeps
// its own names for them.

#include "app/ScreenHandoffs.h"

namespace dayboard {

using ::AmountHandoff;
using ::AppointmentHandoff;
using ::ContactHandoff;
using ::handAppointment;

} // namespace dayboard
