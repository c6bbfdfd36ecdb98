// The row cells of a patient's record that no screen shows yet: a table can register and show
// each, every outlet carries its name, and a label filled with store text shows the characters.

#include "clinical/DataCellInPreVisitCheckList.h"
#include "clinical/noDataCellInPreVisitCheckList.h"
#include "clinical/patientDetailTVCell.h"
#include "clinical/patientInfobackTVC.h"
#include "platform/TableView.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <functional>

using namespace clinical;

namespace {

// Checks four row cells of the record inside a table. `Rows` gives every section two rows and
// dequeues each one from the single identifier a case registers. The cell the table returns must
// be of the case's class, have a nonzero row height, and keep each named label in plain-text
// format after markup is set. A standalone patient detail cell is then checked for its button, its
// time backdrop and its picture outlet.
class Rows : public platform::TableViewDataSource
{
public:
    int numberOfRows(platform::TableView *, int) override { return 2; }
    platform::TableViewCell *cellForRow(platform::TableView *table,
                                        const platform::IndexPath &path) override
    {
        // Every row comes from the factory registered under "cell" for the current case.
        return table->dequeueReusableCell(QStringLiteral("cell"), path);
    }
};

TEST(RecordCells, ShowInATableWithTheirOutletsAsPlainText)
{
    struct Case
    {
        const char *name;
        // `make` is the factory registered with the table, and `labels` are the object names of
        // the labels each cell must have.
        std::function<platform::TableViewCell *()> make;
        QStringList labels;
    };
    const std::vector<Case> cases = {
        {"patientDetailTVCell",
         [] { return new patientDetailTVCell; },
         {"patientName", "complaint", "patientId", "age", "mobileNumber", "email", "address",
          "symptoms", "timing"}},
        {"DataCellInPreVisitCheckList",
         [] { return new DataCellInPreVisitCheckList; },
         {"durationOfTheIssue", "serverity", "patientDescription"}},
        {"noDataCellInPreVisitCheckList", [] { return new noDataCellInPreVisitCheckList; }, {}},
        {"patientInfobackTVC", [] { return new patientInfobackTVC; }, {}},
    };
    const QString markup = QStringLiteral("<img src=\"/dev/zero\"><b>x</b>");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::TableView table;
        table.registerCell(QStringLiteral("cell"), c.make);
        Rows rows;
        table.setDataSource(&rows);
        // The table is sized, shown and reloaded, then events are drained, so the rows are laid
        // out before they are read.
        table.resize(900, 600);
        table.show();
        table.reloadData();
        platform::testing::drainEvents();
        platform::TableViewCell *cell = table.cellForRowAtIndexPath(platform::IndexPath{0, 1});
        ASSERT_NE(cell, nullptr);
        // The class name must include the namespace, so each cell is of its own class and not a
        // generic one.
        EXPECT_EQ(QString::fromLatin1(cell->metaObject()->className()),
                  QStringLiteral("clinical::") + c.name);
        // A row of zero height would be registered but never seen.
        EXPECT_GT(table.rectForRow(platform::IndexPath{0, 1}).height(), 0);
        for (const QString &name : c.labels) {
            auto *label = cell->findChild<QLabel *>(name);
            ASSERT_NE(label, nullptr) << name.toStdString();
            label->setText(markup); // as a careless filler would
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << name.toStdString();
        }
    }
    // The outlets of the detail cell that are not labels, looked up by object name.
    patientDetailTVCell detail;
    EXPECT_NE(detail.findChild<QPushButton *>(QStringLiteral("btn_msg_preferance")), nullptr);
    EXPECT_NE(detail.findChild<QWidget *>(QStringLiteral("timingBackgroundView")), nullptr);
    EXPECT_NE(detail.findChild<QLabel *>(QStringLiteral("patientProfilePic")), nullptr);
}

} // namespace
