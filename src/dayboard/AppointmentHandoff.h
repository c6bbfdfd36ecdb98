#pragma once

// What the day board and its popups hand to the screens of other subsystems that they open by
// scene identifier ("patientSelected", "consentform", "casesheet", "showconsultation",
// "consultationpayment", "contact"). Those screens implement the interfaces they need; the day
// board finds them with dynamic_cast, so no folder includes another's screens. A screen that
// implements none is opened with nothing handed over.

#include "model/FirebaseAppointmentObject.h"

#include <QString>

#include <optional>

#include "app/AppointmentHandoff.h"

namespace dayboard {

// Hands `appointment` to `screen` when it takes one.
void handAppointment(QObject *screen, const model::AppointmentPtr &appointment);

} // namespace dayboard
