/*
 * Turns an appointment record into a print job, hands a rendered receipt to the shared printer and
 * reports the outcome. receiptPrintJob derives the job name and the file's base name and folder.
 * printReceipt passes that job with a callback that picks an alert title for each outcome kind.
 * The callback can run after the screen has closed, so the screen is held in a QPointer and the
 * alert falls back to the topmost presented screen.
 */
#include "ReceiptPrint.h"

#include "BillingNames.h"

#include "app/Extension.h"
#include "app/SharedClass.h"
#include "platform/MainWindow.h"
#include "platform/ViewController.h"

#include <QPointer>

namespace billing {

namespace {

// Walks from the key window's root down the chain of presented screens to the last one; returns
// null when there is no key window.
platform::ViewController *topmostScreen()
{
    platform::MainWindow *window = platform::MainWindow::keyWindow();
    platform::ViewController *top = window ? window->rootViewController() : nullptr;
    while (top && top->presentedViewController())
        top = top->presentedViewController();
    return top;
}

} // namespace

platform::PrintJob receiptPrintJob(const model::FirebaseAppointmentObject *record)
{
    platform::PrintJob job;
    // A patient id "P12" names the job "P12"; a null record or an absent or empty id gives
    // kClinicName instead.
    job.jobName = record && record->patientId && !record->patientId->isEmpty() ? *record->patientId
                                                                               : kClinicName;
    QStringList parts;
    if (record) {
        // Names are trimmed and blanks dropped: first name " A " and an empty last name give "A
        // receipt", followed by the date in yyyy-MM-dd when the record has one.
        for (const std::optional<QString> &name :
             {record->patientFirstName, record->patientLastName})
            if (name && !name->trimmed().isEmpty())
                parts.append(name->trimmed());
    }
    parts.append(QObject::tr("receipt"));
    if (record && record->appointmentDate)
        parts.append(record->appointmentDate->toLocalTime().toString(QStringLiteral("yyyy-MM-dd")));
    job.fileBaseName = parts.join(QLatin1Char(' '));
    job.fileFolder = Extension::documentsFolder();
    return job;
}

void printReceipt(platform::ViewController *screen, const QByteArray &pdf,
                  const model::FirebaseAppointmentObject *record)
{
    QPointer<platform::ViewController> guard(screen);
    platform::Printer::shared().print(
        screen, pdf, receiptPrintJob(record), [guard](const platform::PrintOutcome &outcome) {
            QString title;
            QString message = outcome.message;
            switch (outcome.kind) {
            case platform::PrintOutcome::Kind::Cancelled:
                // A cancelled print shows no alert at all.
                return;
            case platform::PrintOutcome::Kind::Printed:
                // Said only when the printer got less than the whole receipt.
                if (message.isEmpty())
                    return;
                title = QObject::tr("Printed in part");
                break;
            case platform::PrintOutcome::Kind::Saved:
                title = QObject::tr("Receipt saved");
                // For a saved file the outcome's message is where it went, so it is wrapped into a
                // full sentence.
                message = QObject::tr("The receipt was saved as %1.").arg(outcome.message);
                break;
            case platform::PrintOutcome::Kind::NotPrinted:
                title = QObject::tr("Not printed");
                break;
            case platform::PrintOutcome::Kind::Waiting:
                title = QObject::tr("Print");
                break;
            }
            SharedClass::sharedInstance().alert(guard ? guard.data() : topmostScreen(), title,
                                                message);
        });
}

} // namespace billing
