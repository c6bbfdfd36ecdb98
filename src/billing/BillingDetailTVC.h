#pragma once

// The bill line cell: serial number, treatment and amount in three framed columns. It has three
// row forms ("billingheader" with the column titles, "billingdetail" for one bill line and
// "billingfooter" closing the bill); a form may leave a label unconnected (null). The owning
// table fills texts, alignments and insets.

#include "app/PaddingLabel.h"
#include "platform/TableViewCell.h"

#include <QPointer>

namespace billing {

class BillingDetailTVC : public platform::TableViewCell
{
    Q_OBJECT
public:
    static const QString kHeader; // "billingheader"
    static const QString kDetail; // "billingdetail"
    static const QString kFooter; // "billingfooter"

    // `form` is one of the three reuse identifiers; the cell lays out that form and awakes.
    explicit BillingDetailTVC(const QString &form, QWidget *parent = nullptr);

    const QString &form() const { return m_form; }

    QPointer<PaddingLabel> lbl_sn;
    QPointer<PaddingLabel> lbl_treatment;
    QPointer<PaddingLabel> lbl_amount;

    // Frames each connected label, amount first, then serial number and treatment.
    void awakeFromNib();

private:
    QString m_form;
};

} // namespace billing
