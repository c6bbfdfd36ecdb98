/*
 * Shows the fixed demonstration timeline as eight pages picked from a scrollable strip of
 * checkable titles. The constructor copies the data. viewDidLoad builds the header, the title
 * strip with its selector bar, the file grid and the page scroll area, which share one grid cell.
 * selectPage checks the chosen title, regroups the prescription, estimation or exercise data by
 * date where that page needs it, slides the bar under the title and rebuilds the page. reloadPage
 * replaces the whole page widget each time and records the sections it adds, which sections()
 * exposes.
 */
#include "TimeLineViewController.h"

#include "ScreenHeader.h"
#include "TimelineCells.h"

#include "platform/Images.h"
#include "platform/SampleRowsBadge.h"
#include "platform/TouchScroll.h"

#include <QGridLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace clinical {

namespace {

// Groups records by their date text, with an absent date grouped under the empty key. Within a
// group, records keep their input order.
template <class T> QMap<QString, QList<T>> groupByDate(const QList<T> &records)
{
    QMap<QString, QList<T>> groups;
    for (const T &r : records)
        groups[r.date.value_or(QString())].append(r);
    return groups;
}

// Indexed by the Page enum values, so its order must match that enum and its size must be
// kPageCount.
const char *const kTitles[] = {"CASE HISTORY", "PRESCRIPTIONS", "LAB REQUESTS", "ESTIMATION",
                               "EXERCISE",     "BILL HISTORY",  "FILES",        "APPOINTMENTS"};
// Height of each title button. The strip host is 4 px taller so the selector bar fits below the
// buttons.
constexpr int kStripHeight = 50;

} // namespace

TimeLineViewController::TimeLineViewController(QWidget *parent) : platform::ViewController(parent)
{
    setObjectName(QStringLiteral("timeline"));
    setTitle(QStringLiteral("Timeline"));
    const TimelineData data = demoTimeline();
    caseHistoryArray = data.caseHistory;
    prescriptionDatas = data.prescriptions;
    labRequestArray = data.labs;
    estimationDatas = data.estimation;
    exerciseDatas = data.exercises;
    billHistoryArray = data.bills;
    filesArray = data.files;
    appoitmentHistoryArray = data.appointments;
}

void TimeLineViewController::viewDidLoad()
{
    setBackgroundColor(Qt::white);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *header = new ScreenHeader(title(), this);
    btn_back = header->backButton();
    connect(btn_back, &QPushButton::clicked, this, &TimeLineViewController::back);
    header->addTrailing(new platform::SampleRowsBadge(header));
    btn_add = header->addAction(QStringLiteral("+ Add"), QStringLiteral("btn_add"));
    outer->addWidget(header);

    // The title strip and the bar under the chosen title share one parent.
    auto *stripHost = new QWidget(this);
    stripHost->setObjectName(QStringLiteral("stripHost"));
    stripHost->setFixedHeight(kStripHeight + 4);
    // stripHost has no layout, so this scroll area gets its geometry in resizeEvent and the
    // selector bar is placed by setGeometry and move.
    titleCollectionView = new QScrollArea(stripHost);
    platform::enableTouchScroll(titleCollectionView);
    titleCollectionView->setFrameShape(QFrame::NoFrame);
    titleCollectionView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    titleCollectionView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *strip = new QWidget;
    auto *stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(0, 0, 0, 0);
    stripRow->setSpacing(0);
    for (int i = 0; i < kPageCount; ++i) {
        auto *item = new QPushButton(QString::fromLatin1(kTitles[i]), strip);
        item->setObjectName(QStringLiteral("item%1").arg(i));
        item->setFixedSize(200, kStripHeight);
        item->setCheckable(true);
        item->setStyleSheet(QStringLiteral(
            "QPushButton { border: none; background: white; font-size: 16px; font-weight: 600; "
            "color: #6B7A8C; } QPushButton:checked { color: #3688D2; }"));
        // A click toggles the checkable button; selectPage then resets every title so only the
        // chosen one is checked, and clicking the already chosen title leaves it checked.
        connect(item, &QPushButton::clicked, this, [this, i] { selectPage(i); });
        stripRow->addWidget(item);
        titleItems.append(item);
    }
    titleCollectionView->setWidget(strip);
    titleSelector = new QWidget(stripHost);
    titleSelector->setObjectName(QStringLiteral("titleSelector"));
    titleSelector->setAttribute(Qt::WA_StyledBackground);
    titleSelector->setStyleSheet(QStringLiteral("background: #3688D2;"));
    // Starts under the first title, in the 4 px band below the strip. followStrip moves it when a
    // page is chosen, the strip is resized or the strip scrolls.
    titleSelector->setGeometry(0, kStripHeight, 200, 4);
    // Scrolling moves the titles, so the bar is moved with them, without animation, to stay under
    // the chosen title.
    connect(titleCollectionView->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { followStrip(false); });
    outer->addWidget(stripHost);

    auto *body = new QWidget(this);
    auto *bodyLayout = new QGridLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    fileGrid = new QWidget(body);
    fileGrid->setObjectName(QStringLiteral("fileGrid"));
    auto *files = new QGridLayout(fileGrid);
    files->setContentsMargins(40, 30, 40, 30);
    files->setSpacing(24);
    // One fixed-size tile per file in a single row: column i holds file i.
    for (int i = 0; i < filesArray.size(); ++i) {
        auto *item = new QLabel(fileGrid);
        item->setObjectName(QStringLiteral("fileItem"));
        item->setFixedSize(160, 190);
        item->setAlignment(Qt::AlignCenter);
        // A file with no address shows the "report1" image. The name is also stored on the label
        // as a property.
        const QString name = filesArray.at(i).fileUrlString.value_or(QStringLiteral("report1"));
        item->setPixmap(platform::Images::named(name, QSize(152, 190)));
        item->setProperty("imageName", name);
        files->addWidget(item, 0, i, Qt::AlignTop);
        m_fileItems.append(item);
    }
    // The stretch column after the last tile and the stretch in row 1 push the tiles to the top
    // left.
    files->setColumnStretch(filesArray.size(), 1);
    files->setRowStretch(1, 1);
    bodyLayout->addWidget(fileGrid, 0, 0);
    pageTableView = new QScrollArea(body);
    platform::enableTouchScroll(pageTableView);
    pageTableView->setObjectName(QStringLiteral("pageTableView"));
    pageTableView->setWidgetResizable(true);
    pageTableView->setFrameShape(QFrame::NoFrame);
    // Both widgets share grid cell 0,0, so the later-added scroll area covers the file grid;
    // selectPage hides it on the Files page to uncover the grid.
    bodyLayout->addWidget(pageTableView, 0, 0); // above the file grid
    outer->addWidget(body, 1);

    // Page 0 is set up here without selectPage, so no grouping runs and the bar stays at x 0 until
    // followStrip runs from resizeEvent.
    titleItems.first()->setChecked(true);
    reloadPage();
}

void TimeLineViewController::resizeEvent(QResizeEvent *event)
{
    platform::ViewController::resizeEvent(event);
    // The strip exists only after viewDidLoad; before that there is nothing to place.
    if (titleCollectionView) {
        // The strip spans the full width at the top of its host, leaving the band below for the
        // selector bar.
        titleCollectionView->setGeometry(0, 0, width(), kStripHeight);
        followStrip(false);
    }
}

void TimeLineViewController::back()
{
    dismiss(true);
}

void TimeLineViewController::followStrip(bool animated)
{
    // Does nothing while selectedPage has no matching title, for example before the strip is
    // filled.
    if (selectedPage < 0 || selectedPage >= titleItems.size())
        return;
    QPushButton *item = titleItems.at(selectedPage);
    // Maps the title's left edge into stripHost coordinates, so the strip's scroll offset is
    // included. With the strip scrolled 150 px, the third title (x 400 in the strip) lands at x
    // 250.
    const int x = item->mapTo(titleSelector->parentWidget(), QPoint(0, 0)).x();
    const QPoint target(x, kStripHeight);
    // Without animation, or when the platform turns animations off, the bar jumps straight to the
    // target.
    if (!animated || !platform::animationsEnabled()) {
        titleSelector->move(target);
        return;
    }
    // The animation starts from the bar's current position, is a child of the bar and deletes
    // itself when it stops.
    auto *slide = new QPropertyAnimation(titleSelector, "pos", titleSelector);
    slide->setDuration(700);
    slide->setEndValue(target);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void TimeLineViewController::selectPage(int page)
{
    // Out-of-range pages are ignored and leave the current selection unchanged.
    if (page < 0 || page >= kPageCount)
        return;
    for (int i = 0; i < titleItems.size(); ++i)
        titleItems.at(i)->setChecked(i == page);
    selectedPage = page;
    pageTableView->setVisible(page != Files);
    // Grouping has to come before reloadPage, which reads the grouped maps and key lists.
    groupPageData();
    followStrip(true);
    reloadPage();
}

void TimeLineViewController::groupPageData()
{
    // Only these three pages read grouped data, and each is rebuilt from its full list on every
    // selection. The other pages are built straight from their lists.
    switch (selectedPage) {
    case Prescriptions:
        prescriptionArray = groupByDate(prescriptionDatas);
        prescriptionKeys = prescriptionArray->keys(); // QMap keys come in ascending text order
        break;
    case Estimation:
        estimationArray = groupByDate(estimationDatas);
        estimationKeys = estimationArray->keys();
        break;
    case Exercise:
        exerciseArray = groupByDate(exerciseDatas);
        exerciseKeys = exerciseArray->keys();
        break;
    default:
        break;
    }
}

headerTableCell *TimeLineViewController::makeHeader(const QString &date, const QString &receipt)
{
    auto *header = new headerTableCell(m_pageContent);
    // The receipt area shows only on the Bill History page. Other headed pages show the date
    // alone.
    header->receiptNumberStack->setVisible(selectedPage == BillHistory);
    header->receiptNumberLabel->setText(receipt);
    header->showDate(date);
    return header;
}

// A 20 px footer: an optional 1 px hairline at the top, a 4 px grey band at the bottom and stretch
// between them.
QWidget *TimeLineViewController::makeFooter(bool hairline)
{
    auto *footer = new QWidget(m_pageContent);
    footer->setFixedHeight(20);
    auto *column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *line = new QWidget(footer);
    line->setObjectName(QStringLiteral("hairline"));
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    // The margins inset the hairline from the page's left and right edges.
    line->setStyleSheet(
        QStringLiteral("background: #C8C7CC; margin-left: 40px; margin-right: 30px;"));
    line->setVisible(hairline);
    column->addWidget(line);
    column->addStretch();
    auto *band = new QWidget(footer);
    band->setFixedHeight(4);
    band->setAttribute(Qt::WA_StyledBackground);
    band->setStyleSheet(QStringLiteral("background: rgb(241,241,241);"));
    column->addWidget(band);
    return footer;
}

// A fixed signature image, right-aligned with 20 px to spare, that closes each prescription group.
QWidget *TimeLineViewController::signatureRow()
{
    auto *row = new QWidget(m_pageContent);
    row->setFixedHeight(120);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 20, 0);
    layout->addStretch();
    auto *image = new QLabel(row);
    image->setObjectName(QStringLiteral("signature"));
    image->setFixedSize(240, 60);
    image->setAlignment(Qt::AlignCenter);
    image->setPixmap(platform::Images::named(QStringLiteral("temperorySignature"), QSize(240, 60)));
    layout->addWidget(image, 0, Qt::AlignVCenter);
    return row;
}

void TimeLineViewController::reloadPage()
{
    // The list is emptied first so that sections() lists only widgets of the page about to be
    // built.
    m_sections.clear();
    // Built without a parent; setWidget at the end hands it to the scroll area.
    m_pageContent = new QWidget;
    m_pageContent->setObjectName(QStringLiteral("pageContent"));
    m_pageContent->setStyleSheet(QStringLiteral("#pageContent { background: white; }"));
    m_pageLayout = new QVBoxLayout(m_pageContent);
    m_pageLayout->setContentsMargins(0, 10, 0, 10);
    m_pageLayout->setSpacing(0);
    // Pages Prescriptions through BillHistory (1 to 5) get a date header and a footer for each
    // section. Case History, Files and Appointment History list their rows bare.
    const bool headed = selectedPage >= Prescriptions && selectedPage <= BillHistory;

    // Adds one section's widgets to the page layout in the order header, rows, footer, and records
    // the same pointers in m_sections. On unheaded pages, header and footer stay null and hairline
    // stays false.
    auto addSection = [&](const QString &date, const QString &receipt, QList<QWidget *> rows,
                          bool hairline) {
        Section s;
        s.rows = std::move(rows);
        if (headed) {
            s.header = makeHeader(date, receipt);
            m_pageLayout->addWidget(s.header);
        }
        for (QWidget *row : std::as_const(s.rows))
            m_pageLayout->addWidget(row);
        if (headed) {
            s.hairline = hairline;
            s.footer = makeFooter(hairline);
            m_pageLayout->addWidget(s.footer);
        }
        m_sections.append(s);
    };

    switch (selectedPage) {
    case CaseHistory: {
        QList<QWidget *> rows;
        for (const caseHistoryObjet &c : std::as_const(caseHistoryArray)) {
            auto *cell = new caseHistoryCell(m_pageContent);
            cell->show(c);
            rows.append(cell);
        }
        // The whole case history is one unheaded section.
        addSection({}, {}, rows, false);
        break;
    }
    case Prescriptions:
        // One section per date key, in ascending key order. Each holds a column-title row, rows
        // numbered from 1 within the group, then the signature row.
        for (const QString &key : std::as_const(prescriptionKeys)) {
            const QList<prescriptionObject> group = prescriptionArray->value(key);
            QList<QWidget *> rows;
            auto *titles = new prescriptionCell(m_pageContent);
            titles->showColumnTitles();
            rows.append(titles);
            for (int r = 0; r < group.size(); ++r) {
                auto *cell = new prescriptionCell(m_pageContent);
                cell->show(group.at(r), r + 1);
                rows.append(cell);
            }
            rows.append(signatureRow());
            addSection(key, {}, rows, false);
        }
        break;
    case LabRequests:
        // Lab requests are not regrouped: each record is its own section under its own date, with
        // one label row per request text. A record without requests still gets a header and a
        // footer.
        for (const labRequests &lab : std::as_const(labRequestArray)) {
            QList<QWidget *> rows;
            for (const QString &request : lab.labRequestArray.value_or(QStringList())) {
                auto *cell = new QLabel(request, m_pageContent);
                cell->setObjectName(QStringLiteral("labCell"));
                cell->setMinimumHeight(48);
                cell->setContentsMargins(40, 0, 30, 0);
                cell->setStyleSheet(
                    QStringLiteral("font-family: 'SFProDisplay-Regular', sans-serif; font-size: "
                                   "16px; color: rgba(0,0,0,204);"));
                rows.append(cell);
            }
            addSection(lab.date.value_or(QString()), {}, rows, false);
        }
        break;
    case Estimation:
        for (const QString &key : std::as_const(estimationKeys)) {
            const QList<timelineTreatmentObject> group = estimationArray->value(key);
            QList<QWidget *> rows;
            auto *titles = new EstimationCell(m_pageContent);
            titles->showColumnTitles();
            rows.append(titles);
            for (int r = 0; r < group.size(); ++r) {
                auto *cell = new EstimationCell(m_pageContent);
                cell->show(group.at(r), r + 1);
                rows.append(cell);
            }
            auto *total = new EstimationCell(m_pageContent);
            total->showTotal(group);
            rows.append(total);
            // Estimation sections end with a total row over the whole group and show the hairline
            // in their footer.
            addSection(key, {}, rows, true);
        }
        break;
    case Exercise:
        for (const QString &key : std::as_const(exerciseKeys)) {
            QList<QWidget *> rows;
            for (const timelineExerciseObject &e : exerciseArray->value(key)) {
                auto *cell = new TimelineExerciseCell(m_pageContent);
                cell->show(e);
                rows.append(cell);
            }
            addSection(key, {}, rows, false);
        }
        break;
    case BillHistory:
        // Each bill is one section whose header also shows its receipt number. Its rows are column
        // titles, the numbered treatment lines, then received and balance rows built from the
        // bill's payment type and amounts.
        for (const timeLineBillHistoryObject &bill : std::as_const(billHistoryArray)) {
            const QList<timelineTreatmentObject> lines =
                bill.treatments.value_or(QList<timelineTreatmentObject>());
            QList<QWidget *> rows;
            auto *titles = new BillHistoryCell(m_pageContent);
            titles->showColumnTitles();
            rows.append(titles);
            for (int r = 0; r < lines.size(); ++r) {
                auto *cell = new BillHistoryCell(m_pageContent);
                cell->show(lines.at(r), r + 1);
                rows.append(cell);
            }
            auto *received = new BillHistoryCell(m_pageContent);
            received->showPayment(QStringLiteral("receivedCell"), bill.paymentType,
                                  bill.paidAmount);
            rows.append(received);
            auto *balance = new BillHistoryCell(m_pageContent);
            balance->showPayment(QStringLiteral("balanceCell"), bill.paymentType,
                                 bill.balanceAmount);
            rows.append(balance);
            addSection(bill.date.value_or(QString()), bill.receiptNumber.value_or(QString()), rows,
                       true);
        }
        break;
    // Files adds no rows. The hidden scroll area gets an empty page, and the file grid shows
    // instead.
    case Files:
        break;
    case AppointmentHistory: {
        QList<QWidget *> rows;
        for (const appointmentHistoryObject &a : std::as_const(appoitmentHistoryArray)) {
            auto *cell = new TimelineAppointmentHistoryCell(m_pageContent);
            cell->show(a);
            rows.append(cell);
        }
        addSection({}, {}, rows, false);
        break;
    }
    default:
        break;
    }
    // The stretch keeps short pages at the top of the scroll area.
    m_pageLayout->addStretch();
    pageTableView->setWidget(m_pageContent); // deletes the previous page
    // Bill History, Files and Appointment History (pages 5 to 7) show the Add button; earlier
    // pages hide it.
    btn_add->setVisible(selectedPage >= BillHistory);
}

} // namespace clinical
