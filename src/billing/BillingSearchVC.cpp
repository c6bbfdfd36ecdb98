/*
 * Shows the billing search list and opens the bill detail and billing report screens from it. Each
 * row is a billingSearchTVC card, built from the shared patient card row plus receipt, amount and
 * age columns; configure fills it from one billingSearchPatient. BillingSearchVC is its table's
 * data source and delegate. It loads searchPatientArray from the "billingSearch" resource in
 * viewDidLoad and presents scenes taken from the storyboard by key.
 */
#include "BillingSearchVC.h"

#include "BillingDetailVC.h"
#include "BillingReportsViewController.h"
#include "PatientCard.h"
#include "ScreenChrome.h"

#include "platform/Images.h"
#include "platform/SampleRowsBadge.h"
#include "platform/StoreText.h"
#include "platform/Storyboard.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace billing {

namespace {

const QString kCellId = QStringLiteral("billingpatientsearch");

} // namespace

billingSearchTVC::billingSearchTVC(QWidget *parent) : platform::TableViewCell(parent)
{
    // The card's own border frames each row, so the separator line is turned off.
    setSeparatorVisible(false);
    setSelectedBackgroundColor(QColor());
    const PatientCardRow card = makePatientCardRow(this);
    borderview = card.card;
    img_user = card.picture;
    lbl_patientname = card.name;
    lbl_patientid = card.patientId;
    QHBoxLayout *row = card.row;
    QGridLayout *grid = card.grid;
    lbl_receipt_no = addCardColumn(borderview, grid, 0, tr("Receipt no"), "lbl_receipt_no");
    lbl_amount_paid = addCardColumn(borderview, grid, 1, tr("Amount paid (₹)"), "lbl_amount_paid");
    lbl_patient_age = addCardColumn(borderview, grid, 2, tr("Age"), "lbl_patient_age");
    // Columns 0 and 1 get at least 150 px, and the narrower age column gets 70 px.
    for (int c = 0; c < 3; ++c)
        grid->setColumnMinimumWidth(c, c == 2 ? 70 : 150);
    // Stretch 4 gives the grid most of the row's spare width.
    row->addLayout(grid, 4);
    // Left as the layout gives it: the list does not fill it.
    lbl_payment_mode = plainLabel(borderview, "lbl_payment_mode", "caption");
    row->addWidget(lbl_payment_mode);
    auto *chevron = new QLabel(QStringLiteral("›"), borderview);
    chevron->setStyleSheet(QStringLiteral("font-size: 30px; color: #9AA8B6;"));
    row->addWidget(chevron);
    // Every child of the card lets mouse events through, so a click anywhere on the card reaches
    // the cell and selects the row.
    for (QWidget *w : borderview->findChildren<QWidget *>())
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void billingSearchTVC::configure(const billingSearchPatient &r)
{
    // Missing fields show as empty text, and nameWithSex combines the name with the sex.
    platform::setStoreText(lbl_patientname,
                           nameWithSex(r.name.value_or(QString()), r.sex.value_or(QString())));
    platform::setStoreText(lbl_patientid, r.patientID.value_or(QString()));
    platform::setStoreText(lbl_receipt_no, r.receipt_no.value_or(QString()));
    platform::setStoreText(lbl_amount_paid, r.amount_paid.value_or(QString()));
    platform::setStoreText(lbl_patient_age, r.age.value_or(QString()));
    showNamedImage(img_user, r.imageURL.value_or(QString()), 64);
}

BillingSearchVC::BillingSearchVC(QWidget *parent) : platform::ViewController(parent)
{
    setObjectName(QStringLiteral("BillingSearchVC"));
    setTitle(tr("Billing"));
    setTabBarItem({tr("Billing"), platform::Images::icon(QStringLiteral("tab_billing")), 0});
}

void BillingSearchVC::viewDidLoad()
{
    setStyleSheet(screenStyleSheet());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 12);
    layout->setSpacing(12);
    TitleBar bar = addTitleBar(this, layout, tr("Billing"), false);
    bar.layout->addWidget(new platform::SampleRowsBadge(this));
    auto *report = barButton(this, "btn_billing_report", tr("Billing report"), true);
    bar.layout->addWidget(report);
    connect(report, &QPushButton::clicked, this, &BillingSearchVC::billingReport);

    tbl_search_billing = makeTable(this, "tbl_search_billing");
    makeTransparent(tbl_search_billing);
    tbl_search_billing->registerCell(kCellId, [] { return new billingSearchTVC; });
    layout->addWidget(tbl_search_billing, 1);

    tbl_search_billing->setDelegate(this);
    tbl_search_billing->setDataSource(this);
    // The table is reloaded only when loadInto reports success.
    if (loadInto(QStringLiteral("billingSearch"), searchPatientArray))
        tbl_search_billing->reloadData();
}

int BillingSearchVC::numberOfRows(platform::TableView *, int)
{
    return int(searchPatientArray.size());
}

platform::TableViewCell *BillingSearchVC::cellForRow(platform::TableView *table,
                                                     const platform::IndexPath &path)
{
    // The static_cast relies on the billingSearchTVC factory registered for kCellId.
    auto *cell = static_cast<billingSearchTVC *>(table->dequeueReusableCell(kCellId, path));
    // A row outside searchPatientArray gets the cell back unfilled.
    if (cell && path.row >= 0 && path.row < searchPatientArray.size())
        cell->configure(searchPatientArray.at(path.row));
    return cell;
}

void BillingSearchVC::didSelectRow(platform::TableView *, const platform::IndexPath &)
{
    platform::Storyboard *board = &storyboardOrMain();
    // The selected row is not passed on: every row opens the same detail scene, which is presented
    // only if the storyboard could make it.
    if (auto detail = board->instantiate<BillingDetailVC>(QStringLiteral("BiilingDetailVC")))
        present(std::move(detail), true);
}

void BillingSearchVC::billingReport()
{
    platform::Storyboard *board = &storyboardOrMain();
    // The report scene is fetched the same way, under the key "billingreport" registered in
    // BillingScenes.
    if (auto report =
            board->instantiate<BillingReportsViewController>(QStringLiteral("billingreport")))
        present(std::move(report), true);
}

} // namespace billing
