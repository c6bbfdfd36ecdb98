// The billing report on the real window: its rows, the date panel's limits and titles, and the
// CSV and PDF exports with what the receptionist is told.

#include "support/BillingFixture.h"

#include "billing/BillingReportTableViewCell.h"
#include "billing/BillingReportsViewController.h"

#include "app/Extension.h"
#include "model/DemoResource.h"
#include "platform/Clock.h"
#include "platform/DatePanel.h"
#include "platform/SampleRowsBadge.h"

#include <QBuffer>
#include <QCalendarWidget>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMap>
#include <QPdfDocument>
#include <QPushButton>

using billing::BillingReportsViewController;

namespace {

// Two stored rows. The first has a name that contains a comma and an amount with a currency sign
// and a thousands separator. The second has no "name" key at all. The tests use them to check that
// a comma inside a field is quoted in the CSV and that a missing field becomes an empty cell, not
// an error.
const QByteArray kRows = R"([
 {"sn":"1","date":"01/12/2026","name":"Rao, K. Srinivas","mobile_no":"9876543210","amount_paid":"₹1,200","payment_method":"Cash"},
 {"sn":"2","date":"02/12/2026","mobile_no":"9820012345","amount_paid":"₹500","payment_method":"UPI"}
])";

} // namespace

// Each test starts with the clock fixed, so every value the screen takes from "now" can be
// predicted: the date panel's limits and the millisecond stamp in the CSV file name.
class BillingReport : public BillingFixture
{
protected:
    void SetUp() override
    {
        BillingFixture::SetUp();
        // 14/12/2026 at 10:30, in the clock's own zone. DatePanelLimitsAndTitles expects this day
        // as the panel's upper limit and counts the ten-year lower limit, 14/12/2016, back from
        // it.
        platform::Clock::setForTesting(
            QDateTime(QDate(2026, 12, 14), QTime(10, 30), platform::Clock::timeZone()));
    }
    BillingReportsViewController *openReport()
    {
        // Opens the screen registered under "billingreport" through the fixture. Every caller
        // checks the result against nullptr before using it.
        return open<BillingReportsViewController>(QStringLiteral("billingreport"));
    }
    platform::AlertController *answerAlert()
    {
        platform::AlertController *alert = waitForAlert();
        return alert;
    }
};

// Each stored field must reach its cell exactly as stored, with the comma and currency sign
// intact, and a row without a name must still be shown.
TEST_F(BillingReport, ShowsEveryRowAsStored)
{
    writeResource(QStringLiteral("billDetail"), kRows);
    BillingReportsViewController *report = openReport();
    ASSERT_NE(report, nullptr);
    // Both rows are kept, even though the second one has no name.
    ASSERT_EQ(report->billingReportArray.size(), 2);
    auto *first = qobject_cast<billing::BillingReportTableViewCell *>(
        report->tbl_billing_report->cellForRowAtIndexPath({0, 0}));
    auto *second = qobject_cast<billing::BillingReportTableViewCell *>(
        report->tbl_billing_report->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->lbl_name->text(), QStringLiteral("Rao, K. Srinivas"));
    EXPECT_EQ(first->lbl_amount_paid->text(), QString::fromUtf8("₹1,200"));
    EXPECT_EQ(first->lbl_pay_method->text(), QStringLiteral("Cash"));
    // The missing "name" key shows as an empty label.
    EXPECT_EQ(second->lbl_name->text(), QString());
    EXPECT_EQ(second->lbl_mbl_no->text(), QStringLiteral("9820012345"));
    // A clean load writes nothing to the console; the next test counts console lines to detect a
    // reported load error.
    EXPECT_TRUE(consoleLines().isEmpty());
}

// Each case must leave the table empty. Only the two malformed resources should log exactly one
// line starting with the resource name; a missing file logs nothing.
TEST_F(BillingReport, BrokenOrMissingResourceLeavesAnEmptyTable)
{
    const struct
    {
        const char *what;
        const char *json; // null: no resource
        int lines;        // console lines written
    } cases[] = {
        {"missing", nullptr, 0},
        {"a number where text is expected", R"([{"sn":"1"},{"sn":2}])", 1},
        {"not JSON", "[{", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Cases share one fixture, so any file left by the previous case is removed first; the
        // "missing" case then truly has no resource.
        QFile::remove(model::demoResourcePath(QStringLiteral("billDetail")));
        if (c.json)
            writeResource(QStringLiteral("billDetail"), c.json);
        // Cleared before opening, so that only this load's lines are counted.
        consoleLines().clear();
        BillingReportsViewController *report = openReport();
        ASSERT_NE(report, nullptr);
        EXPECT_TRUE(report->billingReportArray.isEmpty());
        EXPECT_EQ(report->tbl_billing_report->numberOfRows(0), 0);
        int lines = 0;
        // Only lines that begin with "billDetail" count, so other console output does not change
        // the tally. For example, "not JSON" must give 1.
        for (const QString &line : consoleLines())
            lines += line.startsWith(QStringLiteral("billDetail"));
        EXPECT_EQ(lines, c.lines) << consoleLines().join(u'|').toStdString();
        // The screen is closed and events are drained, so the next case opens a fresh controller.
        report->dismiss(false);
        platform::testing::drainEvents();
    }
}

TEST_F(BillingReport, DatePanelLimitsAndTitles)
{
    writeResource(QStringLiteral("billDetail"), kRows);
    BillingReportsViewController *report = openReport();
    ASSERT_NE(report, nullptr);
    const QDate loaded(2026, 12, 14);
    // Before any tap the panel is hidden, and its upper limit is already the day the screen
    // loaded.
    EXPECT_FALSE(report->DateView->isVisible());
    EXPECT_EQ(report->DateView->maximumDate(), loaded);

    // Start date: back at most ten years from the tap, up to the day the screen loaded.
    platform::Clock::advanceForTesting(3600);
    // The tap comes an hour after the load, still on 14/12. The expected lower limit is ten years
    // back, 14/12/2016, and the upper limit stays at the load day.
    platform::uitest::tap(report->btn_start_date);
    EXPECT_TRUE(report->DateView->isVisible());
    EXPECT_EQ(report->DateView->minimumDate(), QDate(2016, 12, 14));
    EXPECT_EQ(report->DateView->maximumDate(), loaded);
    // A selected date reaches the start title, as dd/MM/yyyy, only when Done is tapped.
    report->datePickerView->setSelectedDate(QDate(2026, 11, 3));
    platform::uitest::tap(report->btn_done);
    EXPECT_FALSE(report->DateView->isVisible());
    EXPECT_EQ(report->btn_start_date->text(), QStringLiteral("03/11/2026"));
    // Kept so that the Cancel check below compares against whatever the end title was at load.
    const QString endTitle = report->btn_end_date->text();

    // End date: not before the start date; Cancel changes nothing.
    platform::uitest::tap(report->btn_end_date);
    // The end picker's minimum follows the start date just chosen.
    EXPECT_EQ(report->DateView->minimumDate(), QDate(2026, 11, 3));
    report->datePickerView->setSelectedDate(QDate(2026, 10, 1)); // clamped by the picker
    // 01/10 lies before the minimum of 03/11, so the picker's date stays at 03/11.
    EXPECT_EQ(report->DateView->date(), QDate(2026, 11, 3));
    report->datePickerView->setSelectedDate(QDate(2026, 12, 1));
    // Cancel with a new date selected: both titles stay as they were, and enddate is still unset.
    platform::uitest::tap(report->btn_cancel);
    EXPECT_FALSE(report->DateView->isVisible());
    EXPECT_EQ(report->btn_end_date->text(), endTitle);
    EXPECT_EQ(report->btn_start_date->text(), QStringLiteral("03/11/2026"));
    EXPECT_FALSE(report->enddate.has_value());

    // Done after the end button changes only the end title.
    platform::uitest::tap(report->btn_end_date);
    // Done right after reopening takes the picker's last selection, 01/12/2026, for both the end
    // title and enddate.
    platform::uitest::tap(report->btn_done);
    EXPECT_EQ(report->btn_end_date->text(), QStringLiteral("01/12/2026"));
    EXPECT_EQ(report->btn_start_date->text(), QStringLiteral("03/11/2026"));
    EXPECT_EQ(report->enddate, QDate(2026, 12, 1));
}

TEST_F(BillingReport, CsvExportHoldsEveryRowAndSaysWhereItWent)
{
    writeResource(QStringLiteral("billDetail"), kRows);
    BillingReportsViewController *report = openReport();
    ASSERT_NE(report, nullptr);
    // Dates picked select nothing.
    platform::uitest::tap(report->btn_start_date);
    // Today is picked as the start. Both rows, dated 1 and 2 December, must still be exported.
    report->datePickerView->setSelectedDate(QDate(2026, 12, 14));
    platform::uitest::tap(report->btn_done);

    // Found by object name, because the test reaches no direct member for this button.
    platform::uitest::tap(report->findChild<QPushButton *>(QStringLiteral("btn_export_csv")));
    // The expected file name uses the fixed clock's milliseconds, which assumes the clock has not
    // moved since the export.
    const qint64 ms = platform::Clock::now().toMSecsSinceEpoch();
    const QString path =
        QDir(Extension::documentsFolder()).filePath(QStringLiteral("VLX_%1.csv").arg(ms));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    // The expected CSV has one header row, quotes around fields that contain a comma, an empty
    // field between two commas for the missing name, and a newline after every row.
    EXPECT_EQ(file.readAll(),
              QByteArray("SN,DATE,NAME,MOBILE NO,AMOUNT PAID,PAYMENT METHOD\n"
                         "1,01/12/2026,\"Rao, K. Srinivas\",9876543210,\"\xE2\x82\xB9"
                         "1,200\",Cash\n"
                         "2,02/12/2026,,9820012345,\xE2\x82\xB9"
                         "500,UPI\n"));
    platform::AlertController *alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    // The alert must name the file written and mention that the rows are sample rows.
    EXPECT_TRUE(alert->message().contains(QFileInfo(path).fileName()));
    EXPECT_TRUE(alert->message().contains(QStringLiteral("sample rows")))
        << alert->message().toStdString();
    alert->triggerAction(QStringLiteral("OK"));
    platform::testing::drainEvents();
}

TEST_F(BillingReport, ExportFailuresAreShown)
{
    writeResource(QStringLiteral("billDetail"), kRows);
    // The documents folder cannot exist: a file stands in its place.
    QTemporaryDir dir;
    // An ordinary file is made, and the documents folder is then set to a path beneath it. No
    // directory can be created there, so both exports must fail.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Extension::setDocumentsFolderForTesting(blocker.fileName() + QStringLiteral("/Documents"));
    BillingReportsViewController *report = openReport();
    ASSERT_NE(report, nullptr);

    // A failed export returns an empty path and shows "Export failed". Each alert is dismissed
    // before the next export, so waitForAlert sees the new one.
    EXPECT_TRUE(report->exportCSV().isEmpty());
    platform::AlertController *alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), QStringLiteral("Export failed"));
    alert->triggerAction(QStringLiteral("OK"));
    platform::testing::drainEvents();

    EXPECT_TRUE(report->exportPDF().isEmpty());
    alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), QStringLiteral("Export failed"));
    alert->triggerAction(QStringLiteral("OK"));
    platform::testing::drainEvents();
}

TEST_F(BillingReport, RepeatedPdfExportsKeepEveryEarlierOne)
{
    writeResource(QStringLiteral("billDetail"), kRows);
    BillingReportsViewController *report = openReport();
    ASSERT_NE(report, nullptr);
    const QDir documents(Extension::documentsFolder());
    // Keeps each export's bytes under its path, so the last loop can prove that later exports left
    // earlier files byte for byte unchanged.
    QMap<QString, QByteArray> written;
    // The first export takes viewPdf.pdf; each later one adds " (n)", with n starting at 2.
    for (const QString &name : {QStringLiteral("viewPdf.pdf"), QStringLiteral("viewPdf (2).pdf"),
                                QStringLiteral("viewPdf (3).pdf")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = report->exportPDF();
        EXPECT_EQ(path, documents.filePath(name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        written.insert(path, file.readAll());
        EXPECT_TRUE(written.value(path).startsWith("%PDF-"));
        // The file says what its rows are, as the screen does.
        QByteArray bytes = written.value(path);
        // QPdfDocument reads from a QIODevice, so the bytes are wrapped in a read-only QBuffer.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument pdf;
        pdf.load(&buffer);
        ASSERT_EQ(pdf.pageCount(), 1);
        // The single page must carry the sample-rows badge text.
        EXPECT_TRUE(pdf.getAllText(0).text().contains(platform::SampleRowsBadge::kText))
            << pdf.getAllText(0).text().toStdString();
        platform::AlertController *alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        // The alert names the file this export went to.
        EXPECT_TRUE(alert->message().contains(name)) << alert->message().toStdString();
        alert->triggerAction(QStringLiteral("OK"));
        platform::testing::drainEvents();
    }
    // Exactly three files: no export overwrote another or left an extra file.
    EXPECT_EQ(documents.entryList(QDir::Files).size(), 3);
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        QFile file(it.key());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), it.value()) << it.key().toStdString();
    }
}
