/*
 * Builds the table rows shown on the timeline's pages and fills them from timeline records. Every
 * row kind except headerTableCell derives from TimelineRow, whose constructor makes one horizontal
 * layout that subclasses append stretch-weighted labels to through addColumn. Its
 * setTitleBackground switches between the grey column-title look and the white data look. A row
 * that can hold column titles gets them from showColumnTitles and its data from show. Each of
 * those sets the background and the alignment it changes, so one widget can serve either role.
 * Dates written as "dd/MM/yyyy" text are split by dateParts into day, weekday and month-year
 * strings for the header and appointment rows.
 */
#include "TimelineCells.h"

#include "platform/Images.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace clinical {

namespace {

// Window colour for column-title rows; data rows use white.
const QColor kTitleGrey(242, 242, 242);

// The three display strings cut from one date; when default-constructed, all three are empty.
struct DateParts
{
    QString day, weekday, monthYear;
};

// Parses strictly as two-digit day, two-digit month and four-digit year, then formats each part in
// the default locale; for "19/04/2019" an English locale gives "19", "Friday" and "April 2019".
// Any text that fails to parse, including an empty one, yields three empty strings, so the labels
// clear.
DateParts dateParts(const QString &text)
{
    const QDate date = QDate::fromString(text, QStringLiteral("dd/MM/yyyy"));
    if (!date.isValid())
        return {};
    const QLocale locale;
    return {locale.toString(date, QStringLiteral("dd")),
            locale.toString(date, QStringLiteral("dddd")),
            locale.toString(date, QStringLiteral("MMMM yyyy"))};
}

// A missing dose count reads as zero, so a dose column is never blank: nullopt gives "0", and 2
// gives "2".
QString dose(std::optional<qint64> count)
{
    return QString::number(count.value_or(0));
}

} // namespace

TimelineRow::TimelineRow(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    // titleBackgroundView points at the row itself rather than at a separate child.
    titleBackgroundView = this;
    setMinimumHeight(52);
    // Every subclass appends its columns to this layout in left-to-right order, so construction
    // order is column order.
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(40, 6, 30, 6);
    m_row->setSpacing(10);
    // Makes a fresh row start on the white data background before any fill.
    setTitleBackground(false);
}

// Creates a word-wrapped label as the next column. Stretch sets its share of spare width: in
// prescriptionCell the stretches 1,5,1,1,1,1,2,2 sum to 14, so the drug name gets about 5 of 14
// shares. The given horizontal alignment is always combined with vertical centring.
QLabel *TimelineRow::addColumn(const QString &name, int stretch, Qt::Alignment align)
{
    auto *label = new QLabel(this);
    label->setObjectName(name);
    label->setAlignment(align | Qt::AlignVCenter);
    // The transparent background lets the row's grey or white palette show through each label.
    label->setStyleSheet(
        QStringLiteral("font-size: 17px; color: #1F2D3D; background: transparent;"));
    label->setWordWrap(true);
    m_row->addWidget(label, stretch);
    return label;
}

void TimelineRow::setTitleBackground(bool title)
{
    // Recolours the palette's Window role and turns on auto-fill so the row paints it: true gives
    // kTitleGrey, false gives white. The state is also stored as the dynamic property titleRow.
    QPalette p = palette();
    p.setColor(QPalette::Window, title ? kTitleGrey : QColor(Qt::white));
    setPalette(p);
    setAutoFillBackground(true);
    setProperty("titleRow", title);
}

// Lays out, left to right, the large day number, a stacked weekday and month-year pair, a stretch
// that pushes the rest right, and the receipt group.
headerTableCell::headerTableCell(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(70);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(40, 8, 30, 8);
    dateLabel = new QLabel(this);
    dateLabel->setObjectName(QStringLiteral("dateLabel"));
    dateLabel->setStyleSheet(QStringLiteral("font-size: 34px; font-weight: 700; color: #3688D2;"));
    row->addWidget(dateLabel);
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    dayLabel = new QLabel(this);
    dayLabel->setObjectName(QStringLiteral("dayLabel"));
    dayLabel->setStyleSheet(QStringLiteral("font-size: 15px; color: #6B7A8C;"));
    monthAndYearLabel = new QLabel(this);
    monthAndYearLabel->setObjectName(QStringLiteral("monthAndYearLabel"));
    monthAndYearLabel->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 600;"));
    column->addWidget(dayLabel);
    column->addWidget(monthAndYearLabel);
    row->addLayout(column);
    row->addStretch();
    // The receipt caption and number live in one container, so hiding receiptNumberStack removes
    // both together.
    receiptNumberStack = new QWidget(this);
    auto *stack = new QHBoxLayout(receiptNumberStack);
    stack->setContentsMargins(0, 0, 0, 0);
    auto *receiptTitle = new QLabel(QStringLiteral("Receipt No:"), receiptNumberStack);
    receiptTitle->setStyleSheet(QStringLiteral("font-size: 15px; color: #6B7A8C;"));
    stack->addWidget(receiptTitle);
    receiptNumberLabel = new QLabel(receiptNumberStack);
    receiptNumberLabel->setObjectName(QStringLiteral("receiptNumberLabel"));
    receiptNumberLabel->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 600;"));
    stack->addWidget(receiptNumberLabel);
    row->addWidget(receiptNumberStack);
}

// An unparsable date blanks all three date labels; the receipt number is left untouched.
void headerTableCell::showDate(const QString &date)
{
    const DateParts parts = dateParts(date);
    dateLabel->setText(parts.day);
    dayLabel->setText(parts.weekday);
    monthAndYearLabel->setText(parts.monthYear);
}

// Complaint and date columns share width 3:2, with the View Progress button last at a fixed
// minimum size.
caseHistoryCell::caseHistoryCell(QWidget *parent) : TimelineRow(parent)
{
    setMinimumHeight(70);
    complaintLabel = addColumn(QStringLiteral("complaintLabel"), 3, Qt::AlignLeft);
    dateLabel = addColumn(QStringLiteral("dateLabel"), 2, Qt::AlignLeft);
    viewProgressButton = new QPushButton(QStringLiteral("View Progress"), this);
    viewProgressButton->setObjectName(QStringLiteral("viewProgressButton"));
    viewProgressButton->setMinimumSize(150, 40);
    viewProgressButton->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid rgb(0,145,255); border-radius: 6px; "
                       "color: rgb(0,145,255); background: white; font-size: 16px; }"));
    QSizePolicy keep = viewProgressButton->sizePolicy();
    keep.setRetainSizeWhenHidden(true); // the dates stay in one column
    viewProgressButton->setSizePolicy(keep);
    m_row->addWidget(viewProgressButton);
}

void caseHistoryCell::show(const caseHistoryObjet &c)
{
    // A missing complaint or date becomes empty text. The button shows only for an explicit true;
    // a missing flag counts as false.
    complaintLabel->setText(c.complaint.value_or(QString()));
    dateLabel->setText(c.date.value_or(QString()));
    viewProgressButton->setVisible(c.isProgressNoteAvailable.value_or(false));
}

prescriptionCell::prescriptionCell(QWidget *parent) : TimelineRow(parent)
{
    // Eight columns in the order the titles in showColumnTitles expect: serial, drug, four dose
    // times, food timing, course.
    serialNumberLabel = addColumn(QStringLiteral("serialNumberLabel"), 1);
    drugNameLabel = addColumn(QStringLiteral("drugNameLabel"), 5);
    morningLabel = addColumn(QStringLiteral("morningLabel"), 1);
    afterNoonLabel = addColumn(QStringLiteral("afterNoonLabel"), 1);
    eveningLabel = addColumn(QStringLiteral("eveningLabel"), 1);
    nightLabel = addColumn(QStringLiteral("nightLabel"), 1);
    takingTypeLabel = addColumn(QStringLiteral("takingTypeLabel"), 2);
    courseLabel = addColumn(QStringLiteral("courseLabel"), 2);
}

void prescriptionCell::showColumnTitles()
{
    // Turns this row into the column-title row, with a grey background and a centred drug-name
    // heading. The two arrays are paired by index and both have eight entries, which the fixed
    // loop bound relies on.
    setTitleBackground(true);
    drugNameLabel->setAlignment(Qt::AlignCenter);
    const QStringList titles = {"S.NO", "DRUG NAME", "M", "A", "E", "N", "FOOD", "COURSE"};
    QLabel *labels[] = {serialNumberLabel, drugNameLabel, morningLabel,    afterNoonLabel,
                        eveningLabel,      nightLabel,    takingTypeLabel, courseLabel};
    for (int i = 0; i < 8; ++i)
        labels[i]->setText(titles.at(i));
}

void prescriptionCell::show(const prescriptionObject &p, int row)
{
    // Undoes everything showColumnTitles changed (background and drug-name alignment) before
    // filling, so a reused title row becomes a normal data row. row is shown as given in the
    // serial column; the caller picks its base.
    setTitleBackground(false);
    serialNumberLabel->setText(QString::number(row));
    // The five leading spaces indent the left-aligned drug name away from the serial column.
    drugNameLabel->setText(QStringLiteral("     ") + p.drugName.value_or(QString()));
    drugNameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    morningLabel->setText(dose(p.morningCount));
    afterNoonLabel->setText(dose(p.afterNoonCount));
    eveningLabel->setText(dose(p.eveningCount));
    nightLabel->setText(dose(p.nightCount));
    takingTypeLabel->setText(p.takingType.value_or(QString()));
    courseLabel->setText(p.course.value_or(QString()));
}

EstimationCell::EstimationCell(QWidget *parent) : TimelineRow(parent)
{
    // Serial, treatment name and amount columns at stretches 1, 6 and 2.
    serialNumberLabel = addColumn(QStringLiteral("serialNumberLabel"), 1);
    treatmentNameLabel = addColumn(QStringLiteral("treatmentNameLabel"), 6);
    amountLabel = addColumn(QStringLiteral("amountLabel"), 2);
}

void EstimationCell::showColumnTitles()
{
    setTitleBackground(true);
    serialNumberLabel->setText(QStringLiteral("S.NO"));
    treatmentNameLabel->setAlignment(Qt::AlignCenter);
    treatmentNameLabel->setText(QStringLiteral("TREATMENT NAME"));
    amountLabel->setText(QStringLiteral("AMOUNT"));
}

void EstimationCell::show(const timelineTreatmentObject &t, int row)
{
    // Resets the background and, below, the name alignment that showColumnTitles centred. Nine
    // leading spaces indent the name. A missing amount prints as "0.0" through
    // treatmentAmountText.
    setTitleBackground(false);
    serialNumberLabel->setText(QString::number(row));
    treatmentNameLabel->setText(QString(9, QLatin1Char(' ')) + t.treatmentName.value_or(QString()));
    treatmentNameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    amountLabel->setText(treatmentAmountText(t.amount));
}

void EstimationCell::showTotal(const QList<timelineTreatmentObject> &treatments)
{
    setTitleBackground(false);
    // Adds every treatment's amount, counting missing ones as zero, and writes the sum after
    // "Rs.". For the demo estimation list, 420 + 3020 + 420 + 4020 gives "Rs.7880.0", and an empty
    // list gives "Rs.0.0". The serial column carries the TOTAL caption and the name column is
    // blanked.
    float sum = 0;
    for (const timelineTreatmentObject &t : treatments)
        sum += t.amount.value_or(0.0f);
    serialNumberLabel->setText(QStringLiteral("TOTAL"));
    treatmentNameLabel->setText(QString());
    amountLabel->setText(QStringLiteral("Rs.") + treatmentAmountText(sum));
}

TimelineExerciseCell::TimelineExerciseCell(QWidget *parent) : TimelineRow(parent)
{
    // The fixed 72×72 thumbnail comes before the name, sets, reps and time columns; a minimum
    // height of 90 fits it inside the row's 6-pixel top and bottom margins.
    setMinimumHeight(90);
    thumbnailImageView = new QLabel(this);
    thumbnailImageView->setObjectName(QStringLiteral("thumbnailImageView"));
    thumbnailImageView->setFixedSize(72, 72);
    m_row->addWidget(thumbnailImageView);
    exerciseNameLabel = addColumn(QStringLiteral("exerciseNameLabel"), 4, Qt::AlignLeft);
    setsLabel = addColumn(QStringLiteral("setsLabel"), 1);
    repsLabel = addColumn(QStringLiteral("repsLabel"), 1);
    timeLabel = addColumn(QStringLiteral("timeLabel"), 2);
}

void TimelineExerciseCell::show(const timelineExerciseObject &e)
{
    const QString image = e.thumbnailImage.value_or(QString());
    // An empty or missing image name sets a null pixmap, which clears any picture a reused row
    // showed before. Otherwise the named image is requested at the thumbnail's own 72×72 size.
    thumbnailImageView->setPixmap(image.isEmpty() ? QPixmap()
                                                  : platform::Images::named(image, QSize(72, 72)));
    exerciseNameLabel->setText(e.exerciseName.value_or(QString()));
    setsLabel->setText(e.sets.value_or(QString()));
    repsLabel->setText(e.reps.value_or(QString()));
    timeLabel->setText(e.time.value_or(QString()));
}

BillHistoryCell::BillHistoryCell(QWidget *parent) : TimelineRow(parent)
{
    // Same three columns and stretches as EstimationCell.
    serialNumberLabel = addColumn(QStringLiteral("serialNumberLabel"), 1);
    treatmentNameLabel = addColumn(QStringLiteral("treatmentNameLabel"), 6);
    amountLabel = addColumn(QStringLiteral("amountLabel"), 2);
}

void BillHistoryCell::showColumnTitles()
{
    setTitleBackground(true);
    serialNumberLabel->setText(QStringLiteral("S.NO"));
    treatmentNameLabel->setAlignment(Qt::AlignCenter);
    treatmentNameLabel->setText(QStringLiteral("TREATMENT NAME"));
    amountLabel->setText(QStringLiteral("AMOUNT"));
}

void BillHistoryCell::show(const timelineTreatmentObject &t, int row)
{
    // Resets the background and name alignment like EstimationCell::show, but the treatment name
    // is not indented here.
    setTitleBackground(false);
    serialNumberLabel->setText(QString::number(row));
    treatmentNameLabel->setText(t.treatmentName.value_or(QString()));
    treatmentNameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    amountLabel->setText(treatmentAmountText(t.amount));
}

void BillHistoryCell::showPayment(const QString &kind, const std::optional<QString> &paymentType,
                                  std::optional<qint64> amount)
{
    // Turns the row into a summary line. The serial column is emptied and the caption is
    // right-aligned so it ends next to the amount.
    setTitleBackground(false);
    serialNumberLabel->setText(QString());
    treatmentNameLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Only kind "receivedCell" gives the received-with-thanks text, with the payment type inserted
    // (empty if missing); any other kind gives "Balance Amount".
    if (kind == QLatin1String("receivedCell"))
        treatmentNameLabel->setText(QStringLiteral("Amount received with thanks by ") +
                                    paymentType.value_or(QString()) + QStringLiteral(" payment"));
    else
        treatmentNameLabel->setText(QStringLiteral("Balance Amount"));
    // A missing amount is formatted as 0 in the default locale's currency format.
    amountLabel->setText(QLocale().toCurrencyString(amount.value_or(0)));
}

TimelineAppointmentHistoryCell::TimelineAppointmentHistoryCell(QWidget *parent)
    : TimelineRow(parent)
{
    setMinimumHeight(90);
    // Columns: large day number, stacked weekday and month-year, stacked complaint caption and
    // text, booked time and status, at stretches 1, 2, 3, 3 and 2.
    dateLabel = addColumn(QStringLiteral("dateLabel"), 1);
    // This replaces the whole style sheet that addColumn set, so the transparent background is
    // repeated here.
    dateLabel->setStyleSheet(QStringLiteral(
        "font-size: 30px; font-weight: 700; color: #3688D2; background: transparent;"));
    auto *when = new QVBoxLayout;
    dayLabel = new QLabel(this);
    monthAndYearLabel = new QLabel(this);
    when->addWidget(dayLabel);
    when->addWidget(monthAndYearLabel);
    m_row->addLayout(when, 2);
    auto *what = new QVBoxLayout;
    complaintTitleLabel = new QLabel(this);
    complaintTitleLabel->setObjectName(QStringLiteral("complaintTitleLabel"));
    complaintTitleLabel->setStyleSheet(QStringLiteral("font-size: 13px; color: #6B7A8C;"));
    complaintLabel = new QLabel(this);
    what->addWidget(complaintTitleLabel);
    what->addWidget(complaintLabel);
    m_row->addLayout(what, 3);
    bookedTimeLabel = addColumn(QStringLiteral("bookedTimeLabel"), 3);
    statusLabel = addColumn(QStringLiteral("statusLabel"), 2);
}

void TimelineAppointmentHistoryCell::show(const appointmentHistoryObject &a)
{
    // A missing or unparsable appointment date blanks the three date labels. For the demo record
    // dated "20/08/2019", an English locale shows "20" and "August 2019".
    const DateParts parts = dateParts(a.appointmentDate.value_or(QString()));
    dateLabel->setText(parts.day);
    dayLabel->setText(parts.weekday);
    monthAndYearLabel->setText(parts.monthYear);
    // The caption reads COMPLAINT only when isFirstVisit is true; false or missing gives
    // DIAGNOSIS.
    complaintTitleLabel->setText(a.isFirstVisit.value_or(false) ? QStringLiteral("COMPLAINT")
                                                                : QStringLiteral("DIAGNOSIS"));
    complaintLabel->setText(a.complaint.value_or(QString()));
    bookedTimeLabel->setText(a.bookedTime.value_or(QString()));
    statusLabel->setText(a.status.value_or(QString()));
}

} // namespace clinical
