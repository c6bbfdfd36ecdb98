// The bill line cell: each row form frames exactly the labels it connects, once, also when a
// table reuses the cell for other rows.

#include "billing/BillingDetailTVC.h"
#include "billing/GridBorder.h"
#include "platform/TableView.h"

#include <gtest/gtest.h>

using billing::BillingDetailTVC;
using billing::gridBorderCount;

namespace {

// For each row form, which of the three labels the cell creates. The others stay null.
struct FormCase
{
    QString form;
    bool sn, treatment, amount; // connected in this form
};

class LinesSource : public platform::TableViewDataSource
{
public:
    // 200 rows against a 300-high table makes scrolling dequeue and reuse cells.
    int rows = 200;
    int numberOfRows(platform::TableView *, int) override { return rows; }
    platform::TableViewCell *cellForRow(platform::TableView *table,
                                        const platform::IndexPath &path) override
    {
        // The cast holds because kDetail is registered with a factory making BillingDetailTVC
        // before this source is set.
        auto *cell = static_cast<BillingDetailTVC *>(
            table->dequeueReusableCell(BillingDetailTVC::kDetail, path));
        // Only the serial text changes per row, so any extra border could come only from reuse.
        cell->lbl_sn->setText(QString::number(path.row));
        return cell;
    }
};

} // namespace

TEST(BillLineCell, EachFormFramesExactlyItsConnectedLabelsOnce)
{
    const std::vector<FormCase> cases = {
        {BillingDetailTVC::kHeader, true, true, true},
        {BillingDetailTVC::kDetail, true, true, true},
        {BillingDetailTVC::kFooter, false, true, false},
    };
    for (const FormCase &c : cases) {
        SCOPED_TRACE(c.form.toStdString());
        BillingDetailTVC cell(c.form);
        // A form that does not connect a label leaves that pointer null. The footer keeps only the
        // treatment label.
        EXPECT_EQ(!cell.lbl_sn.isNull(), c.sn);
        EXPECT_EQ(!cell.lbl_treatment.isNull(), c.treatment);
        EXPECT_EQ(!cell.lbl_amount.isNull(), c.amount);
        // The counts below are taken after the constructor's setup and this second call.
        cell.awakeFromNib(); // awaking again adds nothing
        EXPECT_EQ(gridBorderCount(cell.lbl_sn), c.sn ? 1 : 0);
        EXPECT_EQ(gridBorderCount(cell.lbl_treatment), c.treatment ? 1 : 0);
        EXPECT_EQ(gridBorderCount(cell.lbl_amount), c.amount ? 1 : 0);
        // The border goes on the labels, not on the cell itself.
        EXPECT_EQ(gridBorderCount(&cell), 0);
    }
}

TEST(BillLineCell, ReusedCellsKeepOneBorderPerLabel)
{
    platform::TableView table;
    table.resize(600, 300);
    table.registerCell(BillingDetailTVC::kDetail,
                       [] { return new BillingDetailTVC(BillingDetailTVC::kDetail); });
    table.setRowHeight(45);
    LinesSource source;
    table.setDataSource(&source);
    table.show();
    table.reloadData();
    // Jumping down to the last row and back to the top makes cells leave and re-enter view several
    // times.
    for (int row : {50, 120, 199, 0})
        table.scrollToRow({0, row}, platform::TableView::ScrollPosition::Top);
    const auto cells = table.visibleCells();
    ASSERT_FALSE(cells.isEmpty());
    // 300 divided by 45 rows is about seven visible rows, so fewer than 40 widgets for 200 rows
    // shows cells are reused rather than made per row.
    EXPECT_LT(table.cellWidgetCount(), 40);
    for (auto *visible : cells) {
        auto *cell = static_cast<BillingDetailTVC *>(visible);
        EXPECT_EQ(gridBorderCount(cell->lbl_sn), 1);
        EXPECT_EQ(gridBorderCount(cell->lbl_treatment), 1);
        EXPECT_EQ(gridBorderCount(cell->lbl_amount), 1);
    }
}
