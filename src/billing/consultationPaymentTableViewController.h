#pragma once

// The consultation payment receipt (scene "consultationpayment"): the patient's first name, the
// date, the age, a receipt number drawn anew on each load, the charges table and cash or card.
// Pay renders the receipt (rows 1 to 4) into a one-page PDF of its page's size, uploads exactly
// those bytes and writes the payment into the appointment, but only while the store holds no
// payment for it: a payment made meanwhile at another desk is kept, and its receipt is shown
// instead. Only a stored payment keeps its receipt, as "pdfName.pdf" in the documents folder
// ("pdfName (2).pdf"... when an earlier receipt has that name, which stays as it was) and in
// the object storage; a payment that is not stored leaves neither. Print sends the same PDF to a
// printer. The interface is portrait while the receipt shows: the window keeps its size and the
// receipt stands on a portrait page inside it, scrolling where the window is too short.

#include "consultationPaymentdataSource.h"

#include "app/ScreenHandoffs.h"
#include "cloud/Storage.h"
#include "model/FirebaseAppointmentObject.h"
#include "platform/BusyOverlay.h"
#include "platform/PendingNewFile.h"
#include "platform/ViewController.h"

#include <QByteArray>
#include <QPointer>

#include <optional>

class QLabel;
class QPushButton;
class QFrame;

namespace cloud {
class Firestore;
struct Error;
} // namespace cloud

namespace platform {
class OrientedPage;
class StoreTrouble;
class TableView;
} // namespace platform

namespace billing {

class ReceiptNameLabel;

class consultationPaymentTableViewController : public platform::ViewController,
                                               public AppointmentHandoff,
                                               public AmountHandoff
{
    Q_OBJECT
public:
    explicit consultationPaymentTableViewController(QWidget *parent = nullptr);
    ~consultationPaymentTableViewController() override;

    void setAppointmentObject(model::AppointmentPtr appointment) override
    {
        appointmentObject = std::move(appointment);
    }
    void setAmount(const QString &typed) override { amount = typed; }

    platform::TableView *tbl_payment = nullptr;
    QPushButton *btn_pay = nullptr;
    QPushButton *btn_print = nullptr;
    QPushButton *btn_back = nullptr;
    QLabel *lbl_receipt_no = nullptr;
    QLabel *lbl_age = nullptr;
    QLabel *lbl_date = nullptr;
    ReceiptNameLabel *lbl_patient_name = nullptr;
    QPushButton *btn_card = nullptr;
    QPushButton *btn_cash = nullptr;
    QFrame *header_cell = nullptr;
    QFrame *content_cell = nullptr;
    QFrame *patient_cell = nullptr;
    QFrame *footer_cell = nullptr;
    platform::StoreTrouble *storeTrouble = nullptr;

    cloud::Firestore *db = nullptr;
    consultationPaymentdataSource consultationPaymentDataSource;
    model::AppointmentPtr appointmentObject;
    std::optional<QString> amount;
    QString paymode;
    QByteArray pdfData;

    void cash();
    void card();
    void pay();
    void print();
    void back();

    // Six digits, each drawn on its own from the system's generator.
    static QString randomString(int length);
    // Renders rows 1 to 4 onto one PDF page of the receipt page's size into pdfData. `asPaid`
    // draws the pay button as it reads once paid: the copy kept as proof of a payment.
    void generatePdf(bool asPaid = false);
    // The portrait page rows 1 to 4 stand on (the window turned); nullptr before loading.
    QWidget *receiptPage() const;
    // Height of a row of the receipt, by index (row 0 is the title bar).
    static int heightForRow(int row);
    // The static rows, top to bottom.
    QList<QWidget *> rows() const;

    bool isPaying() const { return m_busy.isHeld(); }

    // The name the receipt's local copy is offered in the documents folder.
    static QString receiptPath();
    // The local copy the last Pay or Print wrote; empty before the first.
    const QString &receiptFile() const { return m_receiptFile; }

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;

private:
    void selectPaymode(const QString &mode);
    void showPaid();
    void renderReceipt();
    bool writeReceiptFile(QString *error);
    bool prepareReceiptFile(QString *error);
    void keepReceiptFile();
    void uploadPdf(const QByteArray &pdf);
    void saveConsultation(const QString &url, const cloud::StorageReference &object);
    void paymentFailed(const QString &what, const cloud::Error &error);
    void alreadyPaid();
    void finishBusy();
    // The receipt of a payment the store did not take: neither file nor object is left.
    void dropReceipt(const std::optional<cloud::StorageReference> &object = std::nullopt);

    QWidget *m_titleBar = nullptr;
    platform::OrientedPage *m_page = nullptr;
    platform::BusyOverlay::Token m_busy;
    QString m_receiptFile;
    // The paid receipt, written whole but without its name until the payment is stored.
    platform::PendingNewFile m_pendingReceipt;
};

} // namespace billing
