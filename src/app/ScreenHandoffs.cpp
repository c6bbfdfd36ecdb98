/*
 * A null screen, or one that does not implement AppointmentHandoff, is left alone.
 */
#include "ScreenHandoffs.h"

#include <QObject>

void handAppointment(QObject *screen, const model::AppointmentPtr &appointment)
{
    if (auto *receiver = dynamic_cast<AppointmentHandoff *>(screen))
        receiver->setAppointmentObject(appointment);
}
