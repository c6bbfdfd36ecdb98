#pragma once

// A real store in a temporary folder, the main window with a blank screen to present from, the
// recording printer, and helpers for the payment screens.

#include "support/AppFixture.h"

#include "billing/consultationPaymentTableViewController.h"
#include "billing/showConsultationTableViewController.h"
#include "model/FirebaseAppointmentObject.h"
#include "platform/Printing.h"

#include <QByteArray>
#include <QDateTime>

class PaymentFixture : public AppFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A stored appointment "p" (first name Asha, age 34, patient P1) and its record as read.
    model::AppointmentPtr storedAppointment(const cloud::Data &extra = {});
    platform::ViewController *root() const { return m_root; }

    billing::consultationPaymentTableViewController *showReceipt(const model::AppointmentPtr &r,
                                                                 const QString &amount);
    billing::showConsultationTableViewController *showViewer(const model::AppointmentPtr &r);
    // Uploads `bytes` as `path` and returns its download address.
    QString storeObject(const QString &path, const QByteArray &bytes, const QString &type);
    // The object's bytes by its download address; empty when it does not resolve.
    QByteArray objectAt(const QString &address);
    // Every object file under the store's objects folder whose name starts with `prefix`.
    QStringList objectFiles(const QString &prefix) const;
    // Answers the alert shown now with "OK" and returns its title and message; empty if none.
    QStringList answerAlert();

    platform::RecordingPrinter *printer = nullptr;
    const QDateTime appointmentDate{QDate(2026, 3, 3), QTime(9, 30)};

private:
    platform::ViewController *m_root = nullptr;
};
