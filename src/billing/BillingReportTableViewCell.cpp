/*
 * Builds one billing report row of six framed labels (serial number, date, name, mobile number,
 * amount paid and payment method) and fills them from a billingDetail. A missing field is shown as
 * empty text.
 */
#include "BillingReportTableViewCell.h"

#include "BillingRecords.h"
#include "GridBorder.h"
#include "ScreenChrome.h"

#include "platform/StoreText.h"

#include <QHBoxLayout>
#include <QLabel>

namespace billing {

// Pixel widths per column. The 0 for the name column means no fixed width and a stretch of 1, so
// name takes whatever room the other five leave.
const int BillingReportTableViewCell::kColumnWidths[6] = {70, 140, 0, 170, 150, 180};

BillingReportTableViewCell::BillingReportTableViewCell(QWidget *parent)
    : platform::TableViewCell(parent)
{
    setSeparatorVisible(false);
    setSelectedBackgroundColor(QColor());
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Pointers to the member fields, so the loop can create each label and store it in its own
    // member.
    QLabel **labels[6] = {&lbl_sn,     &lbl_date,        &lbl_name,
                          &lbl_mbl_no, &lbl_amount_paid, &lbl_pay_method};
    const char *names[6] = {"lbl_sn",     "lbl_date",        "lbl_name",
                            "lbl_mbl_no", "lbl_amount_paid", "lbl_pay_method"};
    for (int i = 0; i < 6; ++i) {
        QLabel *label = plainLabel(this, names[i], "cell");
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A long text is cut, not widening its column over the next one.
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        label->setMinimumWidth(1);
        // Only columns with a nonzero width get a fixed width; the name column keeps its minimum
        // of 1.
        if (kColumnWidths[i] > 0)
            label->setFixedWidth(kColumnWidths[i]);
        layout->addWidget(label, kColumnWidths[i] > 0 ? 0 : 1);
        *labels[i] = label;
    }
    // awakeFromNib
    for (QLabel *label : {lbl_sn, lbl_date, lbl_name, lbl_mbl_no, lbl_amount_paid, lbl_pay_method})
        addGridBorder(label);
}

// All six texts are overwritten, so a reused cell keeps nothing from its previous row.
void BillingReportTableViewCell::configure(const billingDetail &row)
{
    platform::setStoreText(lbl_sn, row.sn.value_or(QString()));
    platform::setStoreText(lbl_date, row.date.value_or(QString()));
    platform::setStoreText(lbl_name, row.name.value_or(QString()));
    platform::setStoreText(lbl_mbl_no, row.mobile_no.value_or(QString()));
    platform::setStoreText(lbl_amount_paid, row.amount_paid.value_or(QString()));
    platform::setStoreText(lbl_pay_method, row.payment_method.value_or(QString()));
}

} // namespace billing
