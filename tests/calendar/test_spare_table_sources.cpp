// The two spare table sources declared beside the existing-patient booking form, in a real
// table: how many rows, how high, and what each row shows, also in a cell that showed another
// row before.

#include "app/ViewTag.h"
#include "app/previsitTableViewCell.h"
#include "calendar/complaintdataSource1.h"
#include "calendar/preferrredTimeTableViewCell.h"
#include "calendar/referdataSource1.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace calendar;
using platform::IndexPath;

namespace {

model::SlotTimePtr hour(std::optional<QString> time)
{
    auto row = std::make_shared<model::slotTime>();
    row->time = std::move(time);
    return row;
}

model::SelectcomplaintPtr complaint(std::optional<QString> symptom, std::optional<QString> type,
                                    const QString &duration = {})
{
    auto row = std::make_shared<model::Selectcomplaint>();
    row->symptom = std::move(symptom);
    row->type = std::move(type);
    row->duration = duration;
    return row;
}

// Shows the table large enough for every row to have its cell.
void showAll(platform::TableView &table)
{
    table.resize(700, 1400);
    table.show();
    table.reloadData();
    platform::testing::drainEvents();
}

template <class Cell> Cell *cellAt(const platform::TableView &table, int row)
{
    return qobject_cast<Cell *>(table.cellForRowAtIndexPath(IndexPath{0, row}));
}

TEST(SpareTableSources, HourRowsShowTheirTimeAndNothingWhenItIsAbsent)
{
    platform::TableView table;
    table.registerCell(QStringLiteral("preferredtime"),
                       [] { return new preferrredTimeTableViewCell; });
    referdataSource1 source;
    table.setDataSource(&source);
    showAll(table);
    EXPECT_EQ(table.numberOfRows(0), 0) << "starts empty";

    source.referralsArray = {hour(QStringLiteral("09:00 AM")), hour(QStringLiteral("10:00 AM"))};
    showAll(table);
    ASSERT_EQ(table.numberOfRows(0), 2);
    EXPECT_EQ(cellAt<preferrredTimeTableViewCell>(table, 1)->lbl_time->text(), "10:00 AM");

    // The owner replaces the list: a row without a time shows no text, not the last one's.
    source.referralsArray = {hour(std::nullopt), hour(QStringLiteral("11:00 AM")),
                             hour(QStringLiteral("12:00 PM"))};
    showAll(table);
    ASSERT_EQ(table.numberOfRows(0), 3);
    const QStringList expected = {"", "11:00 AM", "12:00 PM"};
    for (int r = 0; r < 3; ++r) {
        auto *cell = cellAt<preferrredTimeTableViewCell>(table, r);
        ASSERT_NE(cell, nullptr) << r;
        EXPECT_EQ(cell->lbl_time->text(), expected.at(r)) << r;
    }
}

QStringList unitImages(const previsitTableViewCell *cell)
{
    QStringList images;
    for (const QPushButton *b : {cell->btn_day, cell->btn_week, cell->btn_month, cell->btn_year})
        images.append(b->property("imageName").toString());
    return images;
}

TEST(SpareTableSources, ComplaintRowsHeightsControlsAndUnits)
{
    platform::TableView table;
    table.registerCell(QStringLiteral("complaint"), [] { return new previsitTableViewCell; });
    complaintdataSource1 source;
    table.setDataSource(&source);
    table.setDelegate(&source);

    struct Row
    {
        std::optional<QString> symptom, type;
        QString title;
        QStringList units; // day, week, month, year
    };
    const QString on = QStringLiteral("active"), off = QStringLiteral("inactive");
    const std::vector<Row> rows = {
        {"Neck pain", "Year", "Neck pain", {off, off, off, on}},
        {"Back & hip", "Week", "Back && hip", {off, on, off, off}},
        {std::nullopt, "Month", "", {off, off, on, off}},
        {"<b>Knee</b>", "Day", "<b>Knee</b>", {on, off, off, off}},
        {"Wrist", "day", "Wrist", {off, off, off, off}},
        {"Ankle", std::nullopt, "Ankle", {off, off, off, off}},
    };
    for (const Row &row : rows)
        source.complaintArray.append(complaint(row.symptom, row.type, QStringLiteral("3")));
    showAll(table);
    ASSERT_EQ(table.numberOfRows(0), int(rows.size()));

    for (int r = 0; r < int(rows.size()); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(table.rectForRow(IndexPath{0, r}).height(), r == 0 ? 255 : 150);
        auto *cell = cellAt<previsitTableViewCell>(table, r);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(viewTag(cell->btn_complaint), r);
        EXPECT_EQ(viewTag(cell->btn_close), r);
        // Only the first row carries the severity, and it cannot be removed.
        EXPECT_EQ(cell->btn_close->isHidden(), r == 0);
        EXPECT_EQ(cell->view_severity->isHidden(), r != 0);
        EXPECT_EQ(cell->btn_complaint->text(), rows.at(r).title);
        EXPECT_EQ(unitImages(cell), rows.at(r).units);
    }

    // The duration field is the cell's own: not filled from the record, and what is typed
    // there is not recorded.
    auto *second = cellAt<previsitTableViewCell>(table, 1);
    EXPECT_EQ(second->txt_duration->text(), QString());
    second->txt_duration->setText(QStringLiteral("12"));
    emit second->txt_duration->editingFinished();
    EXPECT_EQ(source.complaintArray.at(1)->duration, QStringLiteral("3"));

    // Rows removed by the owner: the cells follow the list that is left.
    source.complaintArray.removeAt(0);
    showAll(table);
    ASSERT_EQ(table.numberOfRows(0), int(rows.size()) - 1);
    auto *first = cellAt<previsitTableViewCell>(table, 0);
    EXPECT_TRUE(first->btn_close->isHidden());
    EXPECT_FALSE(first->view_severity->isHidden());
    EXPECT_EQ(first->btn_complaint->text(), "Back && hip");
    EXPECT_EQ(table.rectForRow(IndexPath{0, 0}).height(), 255);
}

} // namespace
