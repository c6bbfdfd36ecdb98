/*
 * Shows the first patient of the "billingdetails" resource and lists that patient's bills as an
 * accordion. Each bill is a table section whose row 0 is a BillingDetailHeaderView. At most one
 * section, the one in expandedSectionHeaderNumber, also has a column header row, one row per bill
 * line and a footer row. Selecting row 0 goes through didSelectRow to sectionHeaderWasTouched,
 * which reads the section from the header's tag and opens, closes or swaps sections. expandSection
 * and collapseSection change the open number before inserting or deleting rows, so the counts the
 * table reads match the change.
 */
#include "BillingDetailVC.h"

#include "BillingDetailTVC.h"
#include "PatientCard.h"
#include "ScreenChrome.h"

#include "platform/Images.h"
#include "platform/SampleRowsBadge.h"
#include "platform/StoreText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace billing {

namespace {

// Reuse identifier for bill header rows, kept apart from the three BillingDetailTVC forms.
const QString kHeaderId = QStringLiteral("BillingDetailHeaderView");
// Dynamic property holding a view's integer tag; tagOf reads it back.
constexpr const char *kTag = "tag";

void setTag(QWidget *view, int tag)
{
    view->setProperty(kTag, tag);
}

// Switches the icon between "active" (open) and "inactive" and records the name in imageName. A
// null button is ignored, since indicatorWithTag returns null for a header that is off screen.
void showIndicator(QPushButton *button, bool open)
{
    if (!button)
        return;
    const QString name = open ? QStringLiteral("active") : QStringLiteral("inactive");
    button->setIcon(platform::Images::icon(name));
    button->setProperty("imageName", name);
}

// A missing field becomes a single space; cellForRow compares against that space to find lines
// without a serial number.
QString orBlank(const Text &text)
{
    return text.value_or(QStringLiteral(" "));
}

} // namespace

BillingDetailHeaderView::BillingDetailHeaderView(QWidget *parent) : platform::TableViewCell(parent)
{
    setSeparatorVisible(false);
    setSelectedBackgroundColor(QColor());
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 6, 0, 6);
    auto *card = makeCard(this, "headerCard");
    outer->addWidget(card);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(20);
    // Adds a caption above an empty value label as one stretched column of the card, and returns
    // the value label for the caller to keep.
    auto column = [&](const QString &caption, const char *name) {
        auto *box = new QVBoxLayout;
        box->setSpacing(2);
        auto *title = plainLabel(card, "caption", "caption");
        title->setText(caption);
        QLabel *value = plainLabel(card, name, "value");
        box->addWidget(title);
        box->addWidget(value);
        row->addLayout(box, 1);
        return value;
    };
    lbl_date = column(tr("Date"), "lbl_date");
    lbl_status = column(tr("Status"), "lbl_status");
    lbl_receipt_no = column(tr("Receipt no"), "lbl_receipt_no");
    btn_select = new QPushButton(card);
    btn_select->setObjectName(QStringLiteral("btn_select"));
    btn_select->setIconSize(QSize(28, 28));
    btn_select->setFixedSize(48, 48);
    btn_select->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    row->addWidget(btn_select);
    // A tap anywhere on the header, the indicator included, reaches the screen.
    for (QWidget *w : card->findChildren<QWidget *>())
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize BillingDetailHeaderView::sizeHint() const
{
    return QSize(600, 88);
}

BillingDetailVC::BillingDetailVC(QWidget *parent) : platform::ViewController(parent)
{
    setObjectName(QStringLiteral("BillingDetailVC"));
    setTitle(tr("Bill detail"));
}

// A null view, or one whose tag property is missing or not an integer, gives -1, which every
// caller treats as out of range. A header tagged 2 gives 2; its button, tagged 4802, gives 4802.
int BillingDetailVC::tagOf(const QWidget *view)
{
    bool ok = false;
    const int tag = view ? view->property(kTag).toInt(&ok) : 0;
    return ok ? tag : -1;
}

void BillingDetailVC::viewDidLoad()
{
    setStyleSheet(screenStyleSheet());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(16);
    TitleBar bar = addTitleBar(this, layout, tr("Bill detail"), true);
    bar.layout->addWidget(new platform::SampleRowsBadge(this));
    // The back button leads to back(), which closes the screen only when it was presented.
    connect(bar.back, &QPushButton::clicked, this, &BillingDetailVC::back);

    auto *patient = new QFrame(this);
    patient->setObjectName(QStringLiteral("patientCard"));
    patient->setProperty("card", true);
    auto *info = new QHBoxLayout(patient);
    info->setContentsMargins(20, 14, 20, 14);
    info->setSpacing(32);
    lbl_patient_name = plainLabel(patient, "lbl_patient_name", "name");
    lbl_patient_id = plainLabel(patient, "lbl_patient_id", "value");
    lbl_age = plainLabel(patient, "lbl_age", "value");
    auto captioned = [&](const QString &caption, QLabel *value) {
        auto *box = new QVBoxLayout;
        box->setSpacing(2);
        auto *title = plainLabel(patient, "caption", "caption");
        title->setText(caption);
        box->addWidget(title);
        box->addWidget(value);
        return box;
    };
    info->addLayout(captioned(tr("Patient"), lbl_patient_name), 3);
    info->addLayout(captioned(tr("Patient ID"), lbl_patient_id), 2);
    info->addLayout(captioned(tr("Age"), lbl_age), 1);
    layout->addWidget(patient);

    tbl_billing_detail = makeTable(this, "tbl_billing_detail");
    makeTransparent(tbl_billing_detail);
    layout->addWidget(tbl_billing_detail, 1);

    // 1. and 2.
    tbl_billing_detail->setDelegate(this);
    tbl_billing_detail->setDataSource(this);
    tbl_billing_detail->setEstimatedRowHeight(100);
    // The header and all three line forms are registered before any data loads, since reloadData
    // may dequeue any of them.
    tbl_billing_detail->registerCell(kHeaderId, [] { return new BillingDetailHeaderView; });
    for (const QString &form :
         {BillingDetailTVC::kHeader, BillingDetailTVC::kDetail, BillingDetailTVC::kFooter})
        tbl_billing_detail->registerCell(form, [form] { return new BillingDetailTVC(form); });

    // 3. to 7.
    QList<billingPatient> patients;
    // A missing, failing or empty resource leaves billArray empty and the patient labels blank, so
    // the table has no sections.
    if (!loadInto(QStringLiteral("billingdetails"), patients) || patients.isEmpty())
        return;
    const billingPatient &first = patients.first();
    platform::setStoreText(lbl_patient_name, nameWithSex(first.patientname.value_or(QString()),
                                                         first.sex.value_or(QString())));
    platform::setStoreText(lbl_patient_id, first.patientid.value_or(QString()));
    platform::setStoreText(lbl_age, first.age.value_or(QString()));
    // Only the first patient's bills are shown; a patient without a "bill" key gives an empty
    // list.
    billArray = first.bill.value_or(QList<bill>());
    tbl_billing_detail->reloadData();
}

// The number of bill lines in a section; 0 for an out-of-range section or a bill without
// billdetails.
int BillingDetailVC::lineCount(int section) const
{
    if (section < 0 || section >= billArray.size())
        return 0;
    return int(billArray.at(section).billdetails.value_or(QList<billdetails>()).size());
}

int BillingDetailVC::rowsInSection(int section) const
{
    // With section 1 open and holding 3 lines, section 1 gets 5 rows (column header, 3 lines,
    // footer) and every other section gets 0. The section >= 0 test keeps the closed value -1 from
    // ever matching.
    return section == expandedSectionHeaderNumber && section >= 0 ? lineCount(section) + 2 : 0;
}

int BillingDetailVC::numberOfSections(platform::TableView *)
{
    return int(billArray.size());
}

int BillingDetailVC::numberOfRows(platform::TableView *, int section)
{
    return 1 + rowsInSection(section); // the header, then the open bill's rows
}

int BillingDetailVC::heightForRow(platform::TableView *, const platform::IndexPath &path)
{
    // Bill headers size themselves; every other row, column header and footer included, is 45
    // high.
    return path.row == 0 ? platform::TableView::AutomaticDimension : 45;
}

platform::TableViewCell *BillingDetailVC::cellForRow(platform::TableView *table,
                                                     const platform::IndexPath &path)
{
    const int s = path.section;
    if (s < 0 || s >= billArray.size())
        return nullptr;
    const bill &b = billArray.at(s);
    if (path.row == 0) {
        // The cast holds because kHeaderId is registered to BillingDetailHeaderView in
        // viewDidLoad.
        auto *header =
            static_cast<BillingDetailHeaderView *>(table->dequeueReusableCell(kHeaderId, path));
        platform::setStoreText(header->lbl_date, b.date.value_or(QString()));
        platform::setStoreText(header->lbl_status, b.status.value_or(QString()));
        platform::setStoreText(header->lbl_receipt_no, b.receipt_no.value_or(QString()));
        // The indicator is set on every call, so a reused header never keeps the icon of its
        // previous section.
        showIndicator(header->btn_select, s == expandedSectionHeaderNumber);
        // The button gets kHeaderSectionTag plus the section (4800 + 2 = 4802 for section 2),
        // while the header gets the bare section.
        setTag(header->btn_select, kHeaderSectionTag + s);
        setTag(header, s);
        return header;
    }
    // r counts rows under the bill header: 0 is the column header, 1 to n the lines, n + 1 the
    // footer. With n = 3, table row 5 gives r = 4, the footer.
    const int r = path.row - 1;
    const int n = lineCount(s);
    if (r == 0)
        return table->dequeueReusableCell(BillingDetailTVC::kHeader, path);
    if (r == n + 1)
        return table->dequeueReusableCell(BillingDetailTVC::kFooter, path);
    auto *cell = static_cast<BillingDetailTVC *>(
        table->dequeueReusableCell(BillingDetailTVC::kDetail, path));
    // value() returns a line with every field empty when r - 1 is out of range.
    const billdetails line = b.billdetails.value_or(QList<billdetails>()).value(r - 1);
    const QString sn = orBlank(line.sn);
    platform::setStoreText(cell->lbl_sn, QStringLiteral("  ") + sn);
    platform::setStoreText(cell->lbl_amount, QStringLiteral("  ") + orBlank(line.amount));
    // A line without sn gets its treatment right-aligned against the amount column, padded on the
    // right instead. Alignment is set in both branches because cells are reused.
    if (sn == QLatin1String(" ")) {
        cell->lbl_treatment->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        platform::setStoreText(cell->lbl_treatment, orBlank(line.treatment) + QStringLiteral("  "));
    } else {
        cell->lbl_treatment->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        platform::setStoreText(cell->lbl_treatment, QStringLiteral("  ") + orBlank(line.treatment));
    }
    return cell;
}

void BillingDetailVC::didSelectRow(platform::TableView *table, const platform::IndexPath &path)
{
    // Only bill headers open or close a section; tapping any other row just clears the selection.
    if (path.row == 0)
        sectionHeaderWasTouched(table->cellForRowAtIndexPath(path));
    table->deselectRow(path);
}

BillingDetailHeaderView *BillingDetailVC::headerView(int section) const
{
    if (!tbl_billing_detail)
        return nullptr;
    return qobject_cast<BillingDetailHeaderView *>(
        tbl_billing_detail->cellForRowAtIndexPath({section, 0}));
}

QPushButton *BillingDetailVC::indicatorWithTag(int tag) const
{
    // Searches the visible btn_select buttons under this screen, so it finds an indicator only
    // while its header is shown and returns null otherwise.
    for (QPushButton *button : findChildren<QPushButton *>(QStringLiteral("btn_select"))) {
        if (tagOf(button) == tag && button->isVisibleTo(this))
            return button;
    }
    return nullptr;
}

// Index paths of the rows below the header, 1 to lines + 2; for 3 lines, rows 1 to 5 of the
// section.
QList<platform::IndexPath> BillingDetailVC::sectionRows(int section) const
{
    QList<platform::IndexPath> rows;
    for (int r = 0; r < lineCount(section) + 2; ++r)
        rows.append({section, r + 1});
    return rows;
}

void BillingDetailVC::sectionHeaderWasTouched(QWidget *header)
{
    // The header's tag is its section; a header without a tag gives -1 and is ignored.
    const int s = tagOf(header);
    if (s < 0 || s >= billArray.size())
        return;
    QPushButton *indicator = indicatorWithTag(kHeaderSectionTag + s);
    // Three cases: nothing open, so open s; s itself open, so close it; another bill open, so
    // close that one and then open s.
    if (expandedSectionHeaderNumber == -1) {
        expandSection(s, indicator);
    } else if (expandedSectionHeaderNumber == s) {
        collapseSection(s, indicator);
    } else {
        // Only one bill may be open at a time, so the open one is closed before s opens.
        const int t = expandedSectionHeaderNumber;
        collapseSection(t, indicatorWithTag(kHeaderSectionTag + t));
        // The close reloaded the rows: look the indicator up again.
        expandSection(s, indicatorWithTag(kHeaderSectionTag + s));
    }
}

void BillingDetailVC::expandSection(int section, QPushButton *indicator)
{
    // A bill with no lines never opens: the open number goes back to -1 and its indicator stays
    // closed.
    if (lineCount(section) == 0) {
        expandedSectionHeaderNumber = -1;
        return;
    }
    // Set before insertRows, so numberOfRows already counts the new rows when the table asks.
    expandedSectionHeaderNumber = section;
    showIndicator(indicator, true);
    tbl_billing_detail->insertRows(sectionRows(section));
}

void BillingDetailVC::collapseSection(int section, QPushButton *indicator)
{
    // Cleared before deleteRows, so numberOfRows already leaves out the removed rows. A bill with
    // no lines never had rows inserted, so nothing is deleted for it.
    expandedSectionHeaderNumber = -1;
    if (lineCount(section) == 0)
        return;
    showIndicator(indicator, false);
    tbl_billing_detail->deleteRows(sectionRows(section));
}

void BillingDetailVC::back()
{
    // When the screen was not presented, back does nothing.
    if (presentingViewController())
        dismiss(true);
}

} // namespace billing
