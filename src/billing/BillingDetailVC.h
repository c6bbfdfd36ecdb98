#pragma once

// The bill detail (scene "BiilingDetailVC"): the first patient of the demonstration resource
// "billingdetails" with its bills as an accordion. Each bill is one section whose first table
// row is its header; under the one open bill stand a header row, one row per bill line and a
// footer row.

#include "BillingRecords.h"

#include "platform/TableView.h"
#include "platform/ViewController.h"

class QLabel;
class QPushButton;

namespace billing {

// The header of one bill: date, status, receipt number and the open-or-closed indicator.
class BillingDetailHeaderView : public platform::TableViewCell
{
    Q_OBJECT
public:
    explicit BillingDetailHeaderView(QWidget *parent = nullptr);

    QPushButton *btn_select = nullptr;
    QLabel *lbl_date = nullptr;
    QLabel *lbl_status = nullptr;
    QLabel *lbl_receipt_no = nullptr;

    QSize sizeHint() const override;
};

class BillingDetailVC : public platform::ViewController,
                        public platform::TableViewDataSource,
                        public platform::TableViewDelegate
{
    Q_OBJECT
public:
    explicit BillingDetailVC(QWidget *parent = nullptr);

    static constexpr int kHeaderSectionTag = 4800;
    // The view tag of widgets, as the header and its indicator carry it.
    static int tagOf(const QWidget *view);

    QList<bill> billArray;
    int expandedSectionHeaderNumber = -1;

    platform::TableView *tbl_billing_detail = nullptr;
    QLabel *lbl_patient_name = nullptr;
    QLabel *lbl_patient_id = nullptr;
    QLabel *lbl_age = nullptr;

    // Rows under the header of bill s: 0 unless s is open, then its lines plus 2.
    int rowsInSection(int section) const;
    // The header view of bill s while it is on screen; null otherwise.
    BillingDetailHeaderView *headerView(int section) const;

    void sectionHeaderWasTouched(QWidget *headerView);
    void back();

    int numberOfSections(platform::TableView *) override;
    int numberOfRows(platform::TableView *, int section) override;
    platform::TableViewCell *cellForRow(platform::TableView *table,
                                        const platform::IndexPath &path) override;
    int heightForRow(platform::TableView *, const platform::IndexPath &path) override;
    void didSelectRow(platform::TableView *, const platform::IndexPath &path) override;

protected:
    void viewDidLoad() override;

private:
    int lineCount(int section) const;
    QList<platform::IndexPath> sectionRows(int section) const;
    void expandSection(int section, QPushButton *indicator);
    void collapseSection(int section, QPushButton *indicator);
    QPushButton *indicatorWithTag(int tag) const;
};

} // namespace billing
