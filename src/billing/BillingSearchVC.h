#pragma once

// The billing search list (a tab of the main tab bar): every patient of the demonstration
// resource "billingSearch" as a card; a row opens the bill detail, a button the billing report.

#include "BillingRecords.h"

#include "platform/TableView.h"
#include "platform/ViewController.h"

class QFrame;
class QLabel;

namespace billing {

class billingSearchTVC : public platform::TableViewCell
{
    Q_OBJECT
public:
    explicit billingSearchTVC(QWidget *parent = nullptr);

    QFrame *borderview = nullptr;
    QLabel *lbl_payment_mode = nullptr;
    QLabel *lbl_amount_paid = nullptr;
    QLabel *lbl_receipt_no = nullptr;
    QLabel *lbl_patient_age = nullptr;
    QLabel *lbl_patientid = nullptr;
    QLabel *lbl_patientname = nullptr;
    QLabel *img_user = nullptr;

    void configure(const billingSearchPatient &record);
};

class BillingSearchVC : public platform::ViewController,
                        public platform::TableViewDataSource,
                        public platform::TableViewDelegate
{
    Q_OBJECT
public:
    explicit BillingSearchVC(QWidget *parent = nullptr);

    QList<billingSearchPatient> searchPatientArray;
    platform::TableView *tbl_search_billing = nullptr;

    void billingReport();

    int numberOfRows(platform::TableView *, int) override;
    platform::TableViewCell *cellForRow(platform::TableView *table,
                                        const platform::IndexPath &path) override;
    int heightForRow(platform::TableView *, const platform::IndexPath &) override { return 112; }
    void didSelectRow(platform::TableView *, const platform::IndexPath &) override;

protected:
    void viewDidLoad() override;
};

} // namespace billing
