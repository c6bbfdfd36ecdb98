/*
 * Builds the billing report screen and drives its date panel and its exports. viewDidLoad lays out
 * a title bar with CSV and PDF buttons, a row of start and end date buttons, and a white report
 * area holding a sample badge, six column headings and the table. The headings take their widths
 * from BillingReportTableViewCell::kColumnWidths, so they line up with each row's columns. One
 * DatePanel serves both date buttons: the tapped button sets startDate, and selectDone uses that
 * flag to pick which date and which button text receive the chosen day. The controller is its own
 * table data source and serves billingReportArray, which is filled from the "billDetail" resource
 * at load.
 */
#include "BillingReportsViewController.h"

#include "BillingCsv.h"
#include "BillingReportTableViewCell.h"
#include "GridBorder.h"
#include "ScreenChrome.h"

#include "app/Extension.h"
#include "app/SharedClass.h"
#include "platform/Clock.h"
#include "platform/DatePanel.h"
#include "platform/Images.h"
#include "platform/SampleRowsBadge.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace billing {

namespace {

const QString kCellId = QStringLiteral("BillingReport");

// Builds one of the two date buttons: at least 220 by 52, rounded and white, with a 20 px down
// arrow, and it never takes keyboard focus.
QPushButton *dateButton(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(platform::Images::icon(QStringLiteral("down_arrow")));
    button->setIconSize(QSize(20, 20));
    button->setLayoutDirection(Qt::RightToLeft); // the image sits at the right end
    button->setMinimumSize(220, 52);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { border-radius: 10px; border: 1px solid rgba(0,0,0,77); background: white;"
        " color: #1F2A37; font-size: 17px; text-align: left; padding: 0 12px; }"));
    return button;
}

} // namespace

BillingReportsViewController::BillingReportsViewController(QWidget *parent)
    : platform::ViewController(parent)
{
    setObjectName(QStringLiteral("BillingReportsViewController"));
    setTitle(tr("Billing report"));
}

void BillingReportsViewController::viewDidLoad()
{
    setStyleSheet(screenStyleSheet());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(16);

    TitleBar bar = addTitleBar(this, layout, tr("Billing report"), true);
    connect(bar.back, &QPushButton::clicked, this, &BillingReportsViewController::back);
    auto *csv = barButton(this, "btn_export_csv", tr("Export CSV"));
    auto *pdf = barButton(this, "btn_export_pdf", tr("Export PDF"), true);
    bar.layout->addWidget(csv);
    bar.layout->addWidget(pdf);
    connect(csv, &QPushButton::clicked, this, [this] { exportCSV(); });
    connect(pdf, &QPushButton::clicked, this, [this] { exportPDF(); });

    auto *dates = new QHBoxLayout;
    dates->setSpacing(12);
    auto *from = plainLabel(this, "lbl_from", "caption");
    from->setText(tr("From"));
    auto *to = plainLabel(this, "lbl_to", "caption");
    to->setText(tr("To"));
    btn_start_date = dateButton(this, "btn_start_date", tr("Start date"));
    btn_end_date = dateButton(this, "btn_end_date", tr("End date"));
    dates->addWidget(from);
    dates->addWidget(btn_start_date);
    dates->addSpacing(16);
    dates->addWidget(to);
    dates->addWidget(btn_end_date);
    dates->addStretch(1);
    layout->addLayout(dates);
    connect(btn_start_date, &QPushButton::clicked, this,
            &BillingReportsViewController::startdateTapped);
    connect(btn_end_date, &QPushButton::clicked, this,
            &BillingReportsViewController::enddateTapped);

    // The report area, exported as PDF.
    billView = new QWidget(this);
    billView->setObjectName(QStringLiteral("billView"));
    billView->setAttribute(Qt::WA_StyledBackground);
    billView->setStyleSheet(QStringLiteral("QWidget#billView { background: white; }"));
    auto *report = new QVBoxLayout(billView);
    report->setContentsMargins(0, 0, 0, 0);
    report->setSpacing(0);
    // Inside the exported area: a PDF of the report says so too.
    auto *sample = new QHBoxLayout;
    sample->setContentsMargins(0, 0, 0, 8);
    sample->addStretch(1);
    sample->addWidget(new platform::SampleRowsBadge(billView));
    report->addLayout(sample);
    auto *headings = new QHBoxLayout;
    headings->setSpacing(0);
    QLabel **titles[6] = {&lbl_sn,     &lbl_date,        &lbl_name,
                          &lbl_mbl_no, &lbl_amount_paid, &lbl_pay_method};
    const char *names[6] = {"lbl_sn",     "lbl_date",        "lbl_name",
                            "lbl_mbl_no", "lbl_amount_paid", "lbl_pay_method"};
    const QString texts[6] = {tr("SN"),        tr("Date"),        tr("Name"),
                              tr("Mobile no"), tr("Amount paid"), tr("Payment method")};
    // Fills the six heading members through pointers to them, in column order. A width above 0
    // from kColumnWidths fixes the label at that width with stretch 0, while 0 gives stretch 1, so
    // that column takes the leftover space.
    for (int i = 0; i < 6; ++i) {
        QLabel *label = plainLabel(billView, names[i], "heading");
        label->setText(texts[i]);
        label->setMinimumHeight(48);
        const int width = BillingReportTableViewCell::kColumnWidths[i];
        if (width > 0)
            label->setFixedWidth(width);
        headings->addWidget(label, width > 0 ? 0 : 1);
        *titles[i] = label;
    }
    report->addLayout(headings);
    tbl_billing_report = new platform::TableView(billView);
    tbl_billing_report->setObjectName(QStringLiteral("tbl_billing_report"));
    tbl_billing_report->setFrameShape(QFrame::NoFrame);
    // Every dequeue for kCellId gets a BillingReportTableViewCell from this factory, and
    // cellForRow's static_cast relies on that.
    tbl_billing_report->registerCell(kCellId, [] { return new BillingReportTableViewCell; });
    // The headings stand over the columns: the scroll bar keeps its place beside the rows.
    tbl_billing_report->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Added after the six headings, so the gap equals the scroll bar's width and sits past the
    // last heading, where the bar stands beside the rows.
    headings->addSpacing(tbl_billing_report->verticalScrollBar()->sizeHint().width());
    report->addWidget(tbl_billing_report, 1);
    layout->addWidget(billView, 1);

    DateView = new platform::DatePanel(this);
    DateView->hide();
    // These copy the panel's own pointers; in this file the panel's done and cancelled signals,
    // not these buttons, drive selectDone and selectCancel.
    btn_done = DateView->btn_done;
    btn_cancel = DateView->btn_cancel;
    datePickerView = DateView->datePickerView;

    // 1. The panel starts hidden; its latest date is the moment the screen loaded.
    const QDateTime now = platform::Clock::now();
    // The day is stored only once. The maximum set here is not moved later, so a screen left open
    // past midnight still caps the pickers at the day it loaded, while startdateTapped's ten-year
    // minimum follows the clock.
    m_loadedDay = now.date();
    DateView->setMaximumDate(m_loadedDay);
    // 2.
    connect(DateView, &platform::DatePanel::done, this, &BillingReportsViewController::selectDone);
    connect(DateView, &platform::DatePanel::cancelled, this,
            &BillingReportsViewController::selectCancel);
    // 3.
    tbl_billing_report->setDataSource(this);
    // The data source is set before the first reloadData, so the table asks numberOfRows, which is
    // 0 while billingReportArray is still empty.
    tbl_billing_report->setDelegate(this);
    tbl_billing_report->reloadData();
    // 4.
    for (QLabel *label : {lbl_sn, lbl_date, lbl_name, lbl_mbl_no, lbl_amount_paid, lbl_pay_method})
        addGridBorder(label);
    // 5.
    startdate = m_loadedDay;
    // 7.
    if (loadInto(QStringLiteral("billDetail"), billingReportArray))
        tbl_billing_report->reloadData();
}

void BillingReportsViewController::resizeEvent(QResizeEvent *event)
{
    platform::ViewController::resizeEvent(event);
    placeDatePanel();
}

void BillingReportsViewController::placeDatePanel()
{
    // Returns early when called before viewDidLoad has made the panel and the button, which
    // resizeEvent can do.
    if (!DateView || !btn_start_date)
        return;
    // Both pickers open at the same place: 8 px below the start date button's bottom-left corner,
    // mapped into this widget's coordinates.
    const QPoint below = btn_start_date->mapTo(this, QPoint(0, btn_start_date->height() + 8));
    const QSize size(480, 440);
    // The 480 by 440 panel is clipped to the controller's rect, so in a short window it shrinks
    // instead of hanging past the bottom edge; for example, with 300 px left below the button it
    // gets a height of 300.
    DateView->setGeometry(QRect(below, size).intersected(rect()));
    DateView->raise();
}

void BillingReportsViewController::startdateTapped()
{
    // The start picker reaches back ten years from today's clock and forward only to the load day.
    DateView->setMinimumDate(platform::Clock::now().date().addYears(-10));
    placeDatePanel();
    DateView->show();
    DateView->raise();
    // Marks which date the next Done fills; it stays set until another date button is tapped.
    startDate = true;
}

void BillingReportsViewController::enddateTapped()
{
    // The end picker starts at the chosen start date, so the range cannot run backwards. Before
    // any start is picked, startdate holds the load day, which is also the maximum, so only that
    // day can be chosen.
    DateView->setMinimumDate(startdate.value_or(QDate()));
    placeDatePanel();
    DateView->show();
    DateView->raise();
    startDate = false;
}

void BillingReportsViewController::selectDone()
{
    DateView->hide();
    // An invalid calendar date falls back to today by the clock.
    const QDate picked =
        DateView->date().isValid() ? DateView->date() : platform::Clock::now().date();
    // Two-digit day and month and a four-digit year, separated by slashes.
    const QString text = picked.toString(QStringLiteral("dd/MM/yyyy"));
    // An empty startDate counts as false and sends the pick to the end date.
    if (startDate.value_or(false)) {
        // Only the stored dates and the button texts change; the table is neither reloaded nor
        // filtered by them.
        startdate = picked;
        btn_start_date->setText(text);
    } else {
        enddate = picked;
        btn_end_date->setText(text);
    }
}

void BillingReportsViewController::selectCancel()
{
    // Cancel hides the panel and leaves both dates and startDate as they were.
    DateView->hide();
}

void BillingReportsViewController::back()
{
    // Dismisses only when this screen was presented; shown as a root screen, the back button does
    // nothing.
    if (presentingViewController())
        dismiss(true);
}

QString BillingReportsViewController::exportCSV()
{
    // The current time in milliseconds is passed to exportBillingCsv together with the rows and
    // the documents folder.
    const qint64 ms = platform::Clock::now().toMSecsSinceEpoch();
    const CsvExport result = exportBillingCsv(billingReportArray, Extension::documentsFolder(), ms);
    // On success the alert names the file and gives its full path with native separators; on
    // failure it shows result.error, which is also logged.
    if (result.ok()) {
        qInfo().noquote() << "DATOS GUARDADOS";
        SharedClass::sharedInstance().alert(
            this, tr("Report exported"),
            tr("The report's sample rows were saved as %1 in the documents folder:\n%2")
                .arg(QFileInfo(result.path).fileName(), QDir::toNativeSeparators(result.path)));
    } else {
        qWarning().noquote() << "Failed to create file";
        qWarning().noquote() << result.error;
        SharedClass::sharedInstance().alert(
            this, tr("Export failed"), tr("The report could not be saved.\n%1").arg(result.error));
    }
    // result.path is returned from both branches.
    return result.path;
}

QString BillingReportsViewController::exportPDF()
{
    QString error;
    // billView, the white report area, is what gets exported, so the sample badge and the headings
    // are in it but the title bar and date buttons are not. An empty path marks failure, and error
    // then holds the reason.
    const QString path = Extension::exportAsPdf(billView, &error);
    qInfo().noquote() << path;
    if (!path.isEmpty())
        SharedClass::sharedInstance().alert(
            this, tr("Report exported"),
            tr("The report's sample rows were saved as %1 in the documents folder:\n%2")
                .arg(QFileInfo(path).fileName(), QDir::toNativeSeparators(path)));
    else
        SharedClass::sharedInstance().alert(
            this, tr("Export failed"),
            tr("The PDF could not be written to the documents folder.\n%1").arg(error));
    return path;
}

int BillingReportsViewController::numberOfRows(platform::TableView *, int)
{
    // The section argument is ignored: all rows sit in one section.
    return int(billingReportArray.size());
}

platform::TableViewCell *BillingReportsViewController::cellForRow(platform::TableView *table,
                                                                  const platform::IndexPath &path)
{
    // The static_cast relies on the factory registered for kCellId in viewDidLoad.
    auto *cell =
        static_cast<BillingReportTableViewCell *>(table->dequeueReusableCell(kCellId, path));
    // A row outside billingReportArray, such as row 5 of a five-row list, gets the cell back
    // without being configured.
    if (cell && path.row >= 0 && path.row < billingReportArray.size())
        cell->configure(billingReportArray.at(path.row));
    return cell;
}

} // namespace billing
