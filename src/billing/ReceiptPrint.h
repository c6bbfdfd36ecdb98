#pragma once

// Printing a consultation receipt from either receipt screen, and telling the receptionist what
// became of it.

#include "model/FirebaseAppointmentObject.h"
#include "platform/Printing.h"

#include <QByteArray>

namespace platform {
class ViewController;
}

namespace billing {

// The job of a receipt of `record`: named by the patient's id (the clinic's name without one);
// a print to file is offered as the patient's name and the appointment's date in the documents
// folder.
platform::PrintJob receiptPrintJob(const model::FirebaseAppointmentObject *record);

// Prints `pdf` through the shared printer. A refusal, a stop or the saved file's place is shown
// in an alert over `screen`, or over the topmost screen when `screen` closed before the printer
// answered.
void printReceipt(platform::ViewController *screen, const QByteArray &pdf,
                  const model::FirebaseAppointmentObject *record);

} // namespace billing
