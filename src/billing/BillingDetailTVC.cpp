/*
 * Builds one bill line cell in the form named at construction. The footer form holds only a shaded
 * treatment label. The header and detail forms hold serial number, treatment and amount labels in
 * a row; serial number and amount have fixed widths of 90 and 170, so treatment takes the rest.
 * Header labels carry titles, bold text and shading, while detail labels start empty for the
 * owning table to fill. The constructor ends by calling awakeFromNib, which frames whichever
 * labels exist.
 */
#include "BillingDetailTVC.h"

#include "GridBorder.h"

#include <QHBoxLayout>

namespace billing {

// Reuse identifiers: the bill detail table registers and dequeues cells under these same strings,
// so each string also picks a layout.
const QString BillingDetailTVC::kHeader = QStringLiteral("billingheader");
const QString BillingDetailTVC::kDetail = QStringLiteral("billingdetail");
const QString BillingDetailTVC::kFooter = QStringLiteral("billingfooter");

namespace {

PaddingLabel *makeLabel(QWidget *parent, const char *name, const QString &text, bool bold)
{
    auto *label = new PaddingLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    // Clicks pass through the label to the cell, so the label never takes the row's selection.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet(bold ? QStringLiteral("color: #1F2D3D; font-size: 16px; font-weight: 600;")
                              : QStringLiteral("color: #1F2D3D; font-size: 16px;"));
    // A long text is cut, not widening its column over the next one.
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    label->setMinimumWidth(1);
    return label;
}

} // namespace

BillingDetailTVC::BillingDetailTVC(const QString &form, QWidget *parent)
    : platform::TableViewCell(parent), m_form(form)
{
    setSeparatorVisible(false);
    setSelectedBackgroundColor(QColor());
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Any form other than kFooter, an unknown string included, gets the three-column layout; only
    // kHeader also fills in the titles.
    if (form == kFooter) {
        // The closing row: one framed strip under the last line.
        lbl_treatment = makeLabel(this, "lbl_treatment", QString(), false);
        lbl_treatment->setStyleSheet(QStringLiteral("background: #F4F7FA;"));
        layout->addWidget(lbl_treatment);
    } else {
        const bool header = form == kHeader;
        lbl_sn = makeLabel(this, "lbl_sn", header ? QStringLiteral("  S.No") : QString(), header);
        lbl_treatment = makeLabel(this, "lbl_treatment",
                                  header ? QStringLiteral("  Treatment") : QString(), header);
        lbl_amount = makeLabel(this, "lbl_amount",
                               header ? QStringLiteral("  Amount (₹)") : QString(), header);
        if (header) {
            for (auto *label : {lbl_sn.data(), lbl_treatment.data(), lbl_amount.data()})
                label->setStyleSheet(label->styleSheet() + QStringLiteral("background: #F4F7FA;"));
        }
        // Fixed widths keep the three columns lined up from row to row; treatment, added with
        // stretch 1, takes what is left.
        lbl_sn->setFixedWidth(90);
        lbl_amount->setFixedWidth(170);
        layout->addWidget(lbl_sn);
        layout->addWidget(lbl_treatment, 1);
        layout->addWidget(lbl_amount);
    }
    // Framing runs after the layout, so it sees exactly the labels this form created.
    awakeFromNib();
}

void BillingDetailTVC::awakeFromNib()
{
    for (PaddingLabel *label : {lbl_amount.data(), lbl_sn.data(), lbl_treatment.data()}) {
        // The footer form leaves lbl_sn and lbl_amount null, so this check skips them.
        if (label)
            addGridBorder(label);
    }
}

} // namespace billing
