/*
 * Fills the receipt's three-row charges table: cellForRow draws row 0 from the header form and
 * rows 1 and 2 from the detail form, and both detail rows show the same amountText, so the
 * consultation line and the total always read alike. registerCells has to run on the table before
 * cells are dequeued, since cellForRow asks for exactly the two forms it registers.
 */
#include "consultationPaymentdataSource.h"

#include "BillingDetailTVC.h"

namespace billing {

QString consultationPaymentdataSource::amountText() const
{
    // value_or shows a missing amount as 0; a typed amount is appended as it stands, with no check
    // that it is a number.
    return QStringLiteral("\u20B9 ") + amount.value_or(QStringLiteral("0"));
}

void consultationPaymentdataSource::registerCells(platform::TableView *table)
{
    table->registerCell(BillingDetailTVC::kHeader,
                        [] { return new BillingDetailTVC(BillingDetailTVC::kHeader); });
    table->registerCell(BillingDetailTVC::kDetail,
                        [] { return new BillingDetailTVC(BillingDetailTVC::kDetail); });
}

platform::TableViewCell *
consultationPaymentdataSource::cellForRow(platform::TableView *tableView,
                                          const platform::IndexPath &indexPath)
{
    const bool header = indexPath.row == 0;
    auto *cell = static_cast<BillingDetailTVC *>(tableView->dequeueReusableCell(
        header ? BillingDetailTVC::kHeader : BillingDetailTVC::kDetail, indexPath));
    // A missing cell, or one lacking any of its three labels, is handed back unfilled instead of
    // being dereferenced.
    if (!cell || !cell->lbl_sn || !cell->lbl_treatment || !cell->lbl_amount)
        return cell;
    PaddingLabel *treatment = cell->lbl_treatment;
    if (header) {
        treatment->setLeftInset(10);
        treatment->setRightInset(0);
        return cell;
    }
    if (indexPath.row == 1) {
        cell->lbl_sn->setText(QStringLiteral("1"));
        treatment->setText(QStringLiteral(" Consultation charges"));
        treatment->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        treatment->setLeftInset(10);
        treatment->setRightInset(0);
    } else {
        cell->lbl_sn->setText(QString());
        treatment->setText(QStringLiteral(" Total Amount "));
        treatment->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        treatment->setLeftInset(0);
        treatment->setRightInset(10);
    }
    cell->lbl_amount->setText(amountText());
    // Keeps the number and the amount off the grid lines.
    cell->lbl_sn->setLeftInset(10);
    cell->lbl_amount->setLeftInset(10);
    return cell;
}

} // namespace billing
