#pragma once

// The lines the patient information sheet builds from an appointment record.

#include "model/FirebaseAppointmentObject.h"

#include <QList>
#include <QString>

#include <optional>

namespace clinical {

// "A( 3 Weeks ) ,B( 1 Day) ": each complaint with its duration, plural from two units on. A
// duration that is not a whole number ("2-3", "1.5") counts as singular and shows as typed.
QString complaintText(const std::optional<QList<model::symptoms>> &complaints);

// The area when the address is stored empty; otherwise the address (an absent one: empty).
QString addressOrArea(const std::optional<QString> &address, const std::optional<QString> &area);

// "First Last (F) 34": gender initial "M" and age 26 when absent.
QString patientNameLine(const model::FirebaseAppointmentObject &record);

} // namespace clinical
