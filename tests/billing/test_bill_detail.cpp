// The bill detail accordion: row counts while bills open, close and switch; the indicator images
// and tags; the bill line texts.

#include "support/BillingFixture.h"

#include "billing/BillingDetailTVC.h"
#include "billing/BillingDetailVC.h"

#include <QLabel>
#include <QPushButton>

using billing::BillingDetailVC;

namespace {

// Bills: 0 has 3 lines, 1 has an empty list, 2 has no "billdetails", 3 has 1 line.
const QByteArray kPatients = R"([
 {"patientname":"Priya Iyer","patientid":"VEL1043","sex":"F","age":"34","bill":[
  {"date":"04/12/2026","status":"Paid","receipt_no":"VLX-1","billdetails":[
    {"sn":"1","treatment":"Consultation","amount":"₹500"},
    {"sn":"2","treatment":"Ultrasound"},
    {"sn":" ","treatment":"Total Amount","amount":"₹500"}]},
  {"date":"21/11/2026","status":"Paid","receipt_no":"VLX-2","billdetails":[]},
  {"date":"09/11/2026","status":"Cancelled","receipt_no":"VLX-3"},
  {"date":"01/11/2026","receipt_no":"VLX-4","billdetails":[{"treatment":"TENS","amount":"₹300"}]}]},
 {"patientname":"Someone Else","bill":[{"billdetails":[{"sn":"1"}]}]}
])";

} // namespace

// Opens the bill detail scene over the fixture's root with kPatients written as its resource.
class BillDetail : public BillingFixture
{
protected:
    BillingDetailVC *openDetail()
    {
        // The resource is written before the scene is instantiated, so the scene loads the test's
        // data.
        writeResource(QStringLiteral("billingdetails"), kPatients);
        // The scene identifier is used as spelled. open gives null when the scene is unknown or is
        // not a BillingDetailVC.
        BillingDetailVC *vc = open<BillingDetailVC>(QStringLiteral("BiilingDetailVC"));
        // The size is set before events are drained, so the table lays out at 1366 by 1024.
        if (vc)
            vc->resize(1366, 1024);
        platform::testing::drainEvents();
        return vc;
    }
    static void tapHeader(BillingDetailVC *vc, int section)
    {
        // The header row is scrolled into view before it is tapped.
        vc->tbl_billing_detail->scrollToRow({section, 0});
        vc->tbl_billing_detail->tapRow({section, 0});
    }
};

// Only the first patient's fields appear. The second entry in the resource is not shown.
TEST_F(BillDetail, ShowsTheFirstPatientWithEveryBillClosed)
{
    BillingDetailVC *vc = openDetail();
    ASSERT_NE(vc, nullptr);
    // The name sits between two marker characters, and the sex in parentheses follows outside
    // them.
    EXPECT_EQ(vc->lbl_patient_name->text(), QChar(0x2068) + QStringLiteral("Priya Iyer") +
                                                QChar(0x2069) + QStringLiteral(" (F)"));
    EXPECT_EQ(vc->lbl_patient_id->text(), QStringLiteral("VEL1043"));
    EXPECT_EQ(vc->lbl_age->text(), QStringLiteral("34"));
    ASSERT_EQ(vc->billArray.size(), 4);
    // -1 means no bill is open.
    EXPECT_EQ(vc->expandedSectionHeaderNumber, -1);
    auto *header = vc->headerView(3);
    ASSERT_NE(header, nullptr);
    // A header view's tag is its section index. Its select button carries a separate tag, 4803 for
    // section 3.
    EXPECT_EQ(BillingDetailVC::tagOf(header), 3);
    EXPECT_EQ(BillingDetailVC::tagOf(header->btn_select), 4803);
    // Bill 3 has no "status" key, so its label is empty.
    EXPECT_EQ(header->lbl_status->text(), QString());
}

TEST_F(BillDetail, AccordionRowCountsAndSwitching)
{
    BillingDetailVC *vc = openDetail();
    ASSERT_NE(vc, nullptr);
    const struct
    {
        int tap;               // header tapped
        int open;              // open bill afterwards
        std::vector<int> rows; // rows under each header afterwards
    } steps[] = {
        {0, 0, {5, 0, 0, 0}},                        // 3 lines + header row + footer row
        {0, -1, {0, 0, 0, 0}},                       // tapping the open bill closes it
        {3, 3, {0, 0, 0, 3}},  {0, 0, {5, 0, 0, 0}}, // switching closes the open bill first
        {1, -1, {0, 0, 0, 0}}, // a bill with no lines closes the open one and opens nothing
        {2, -1, {0, 0, 0, 0}}, // neither does one without "billdetails"
        {3, 3, {0, 0, 0, 3}},  {3, -1, {0, 0, 0, 0}},
    };
    int i = 0;
    for (const auto &step : steps) {
        SCOPED_TRACE(i++);
        tapHeader(vc, step.tap);
        // Worked case: tapping 0 while 3 is open first closes 3, then opens 0 with its 3 lines
        // plus a header row and a footer row, giving 5.
        EXPECT_EQ(vc->expandedSectionHeaderNumber, step.open);
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(vc->rowsInSection(s), step.rows[s]) << "section " << s;
            // The table counts one row more than rowsInSection, because each section's row 0 is
            // the bill header itself.
            EXPECT_EQ(vc->tbl_billing_detail->numberOfRows(s), 1 + step.rows[s]);
        }
        for (int s = 0; s < 4; ++s) {
            // Each section is scrolled into view so its header view exists before its image is
            // read.
            vc->tbl_billing_detail->scrollToRow({s, 0});
            auto *header = vc->headerView(s);
            ASSERT_NE(header, nullptr);
            EXPECT_EQ(header->btn_select->property("imageName").toString(),
                      s == step.open ? QStringLiteral("active") : QStringLiteral("inactive"))
                << "section " << s;
        }
    }
}

TEST_F(BillDetail, OpenBillRowsAndLineTexts)
{
    BillingDetailVC *vc = openDetail();
    ASSERT_NE(vc, nullptr);
    // Opens bill 0, whose three lines give a header row, three detail rows and a footer row.
    tapHeader(vc, 0);
    platform::TableView *table = vc->tbl_billing_detail;
    const struct
    {
        int row; // under the header
        QString form;
        QString sn, treatment, amount;
        Qt::Alignment align;
    } rows[] = {
        {0, billing::BillingDetailTVC::kHeader, {}, {}, {}, {}},
        {1, billing::BillingDetailTVC::kDetail, QStringLiteral("  1"),
         QStringLiteral("  Consultation"), QString::fromUtf8("  ₹500"), Qt::AlignLeft},
        {2, billing::BillingDetailTVC::kDetail, QStringLiteral("  2"),
         QStringLiteral("  Ultrasound"), QStringLiteral("   "), Qt::AlignLeft},
        {3, billing::BillingDetailTVC::kDetail, QStringLiteral("   "),
         QStringLiteral("Total Amount  "), QString::fromUtf8("  ₹500"), Qt::AlignRight},
        {4, billing::BillingDetailTVC::kFooter, {}, {}, {}, {}},
    };
    // Texts are padded with two spaces, and an absent value shows as one space, so a missing
    // amount reads "   ". A serial of " " marks a total: its treatment gets the spaces after it
    // and is right-aligned.
    for (const auto &r : rows) {
        SCOPED_TRACE(r.row);
        // Table row 0 of a section is the bill header, so the row r under it is table row r plus
        // 1.
        table->scrollToRow({0, r.row + 1});
        auto *cell =
            qobject_cast<billing::BillingDetailTVC *>(table->cellForRowAtIndexPath({0, r.row + 1}));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->form(), r.form);
        // Header, detail and footer rows share the same 45-point height.
        EXPECT_EQ(table->rectForRow({0, r.row + 1}).height(), 45);
        if (r.form != billing::BillingDetailTVC::kDetail)
            continue;
        EXPECT_EQ(cell->lbl_sn->text(), r.sn);
        EXPECT_EQ(cell->lbl_treatment->text(), r.treatment);
        EXPECT_EQ(cell->lbl_amount->text(), r.amount);
        EXPECT_EQ(cell->lbl_treatment->alignment() & Qt::AlignHorizontal_Mask, r.align);
    }
    // A line without a serial number counts as " ": one space, treatment on the right.
    tapHeader(vc, 3);
    // Bill 3 has one line, which sits at table row 2, after the bill header and the line header.
    table->scrollToRow({3, 2});
    auto *line = qobject_cast<billing::BillingDetailTVC *>(table->cellForRowAtIndexPath({3, 2}));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->lbl_sn->text(), QStringLiteral("   "));
    EXPECT_EQ(line->lbl_treatment->text(), QStringLiteral("TENS  "));
    EXPECT_EQ(line->lbl_treatment->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
}
