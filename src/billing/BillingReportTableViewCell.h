#pragma once

// One row of the billing report: six framed columns.

#include "platform/TableViewCell.h"

class QLabel;

namespace billing {

struct billingDetail;

class BillingReportTableViewCell : public platform::TableViewCell
{
    Q_OBJECT
public:
    explicit BillingReportTableViewCell(QWidget *parent = nullptr);

    QLabel *lbl_pay_method = nullptr;
    QLabel *lbl_amount_paid = nullptr;
    QLabel *lbl_mbl_no = nullptr;
    QLabel *lbl_name = nullptr;
    QLabel *lbl_date = nullptr;
    QLabel *lbl_sn = nullptr;

    void configure(const billingDetail &row);

    // The column widths shared with the report's headings (0: stretches).
    static const int kColumnWidths[6];
};

} // namespace billing
