#pragma once

// The billing report (scene "billingreport"): every row of the demonstration resource
// "billDetail" in six columns, a start and an end date (shown, selecting nothing), and exports of
// the rows as CSV and of the report area as a one-page PDF into the documents folder.

#include "BillingRecords.h"

#include "platform/TableView.h"
#include "platform/ViewController.h"

#include <QDate>
#include <QList>

#include <optional>

class QLabel;
class QPushButton;
class QCalendarWidget;

namespace platform {
class DatePanel;
}

namespace billing {

class BillingReportsViewController : public platform::ViewController,
                                     public platform::TableViewDataSource,
                                     public platform::TableViewDelegate
{
    Q_OBJECT
public:
    explicit BillingReportsViewController(QWidget *parent = nullptr);

    QPushButton *btn_done = nullptr;
    QPushButton *btn_cancel = nullptr;
    QCalendarWidget *datePickerView = nullptr;
    platform::DatePanel *DateView = nullptr;
    QWidget *billView = nullptr;
    QPushButton *btn_start_date = nullptr;
    QPushButton *btn_end_date = nullptr;
    platform::TableView *tbl_billing_report = nullptr;
    QLabel *lbl_pay_method = nullptr;
    QLabel *lbl_amount_paid = nullptr;
    QLabel *lbl_mbl_no = nullptr;
    QLabel *lbl_name = nullptr;
    QLabel *lbl_date = nullptr;
    QLabel *lbl_sn = nullptr;

    std::optional<bool> startDate;
    QList<billingDetail> billingReportArray;
    std::optional<QDate> startdate;
    std::optional<QDate> enddate;

    // Actions.
    void startdateTapped();
    void enddateTapped();
    void selectDone();
    void selectCancel();
    void back();
    // Each tells the receptionist the outcome and returns the file written (empty on failure).
    QString exportCSV();
    QString exportPDF();

    int numberOfRows(platform::TableView *, int) override;
    platform::TableViewCell *cellForRow(platform::TableView *table,
                                        const platform::IndexPath &path) override;
    int heightForRow(platform::TableView *, const platform::IndexPath &) override { return 48; }

protected:
    void viewDidLoad() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeDatePanel();
    QDate m_loadedDay; // the picker's latest selectable day
};

} // namespace billing
