// The timeline on its demonstration data: section order (dates sorted as text, day first), row
// counts and totals of each page, the cells' forms, and the add button and file grid by page.

#include "support/RecordFixture.h"

#include "clinical/TimeLineViewController.h"
#include "clinical/TimelineCells.h"

#include <QDate>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QTest>

using clinical::TimeLineViewController;

namespace {

// Gives each section of the shown page as "day/month and year", joining the header's two labels
// with a slash, or "-" when the section has no header, so a page's sections compare as one list.
QStringList sectionDates(const TimeLineViewController *t)
{
    QStringList dates;
    for (const auto &s : t->sections())
        dates.append(s.header
                         ? s.header->dateLabel->text() + "/" + s.header->monthAndYearLabel->text()
                         : QStringLiteral("-"));
    return dates;
}

// Gives one count per section, in order: how many row widgets the page gave that section.
QList<int> rowCounts(const TimeLineViewController *t)
{
    QList<int> counts;
    for (const auto &s : t->sections())
        counts.append(s.rows.size());
    return counts;
}

} // namespace

class Timeline : public RecordFixture
{
protected:
    TimeLineViewController *openTimeline()
    {
        return qobject_cast<TimeLineViewController *>(open("timeline", nullptr));
    }
};

TEST(TimelineData, SameDataEveryTimeAndBillsAddUp)
{
    // Two calls must build equal data, so the counts and totals checked elsewhere hold on every
    // run.
    EXPECT_EQ(clinical::demoTimeline(), clinical::demoTimeline());
    for (const auto &bill : clinical::demoTimeline().bills) {
        float sum = 0;
        // Each bill's treatment amounts, summed as float, must equal its paid amount exactly; the
        // receipt number names a failing bill.
        for (const auto &t : *bill.treatments)
            sum += *t.amount;
        EXPECT_EQ(sum, float(*bill.paidAmount)) << bill.receiptNumber->toStdString();
    }
    struct Case
    {
        std::optional<float> amount;
        QString text;
    };
    // Amount text always keeps one decimal, and a missing amount reads as zero: 3440.0f gives
    // "3440.0" and std::nullopt gives "0.0".
    for (const Case &c : QList<Case>{{420.0f, "420.0"},
                                     {3440.0f, "3440.0"},
                                     {0.1f, "0.1"},
                                     {std::nullopt, "0.0"},
                                     {12.5f, "12.5"}})
        EXPECT_EQ(clinical::treatmentAmountText(c.amount), c.text);
}

TEST_F(Timeline, PagesSectionsAndRows)
{
    auto *t = openTimeline();
    ASSERT_NE(t, nullptr);
    const QLocale locale;
    // Builds the expected header text in the running locale, so the test holds in any language. In
    // an English locale, "19/04/2019" gives "19/April 2019".
    auto monthYear = [&](const char *ddMMyyyy) {
        const QDate d = QDate::fromString(ddMMyyyy, "dd/MM/yyyy");
        return locale.toString(d, "dd") + "/" + locale.toString(d, "MMMM yyyy");
    };
    struct Case
    {
        int page;
        QStringList sections; // "-" for a section without a header
        QList<int> rows;
        bool addShown;
    };
    // Pages are visited out of order, and pages 1 and 0 come again at the end. Each check
    // therefore also proves that the previous page's sections were replaced, not added to.
    const QList<Case> cases = {
        {0, {"-"}, {3}, false},
        {1,
         {monthYear("01/01/2019"), monthYear("03/04/2019"), monthYear("05/05/2019"),
          monthYear("19/04/2019")},
         {5, 5, 5, 5},
         false},
        {2, {monthYear("19/04/2019"), monthYear("23/07/2019")}, {4, 3}, false},
        {3, {monthYear("05/05/2019"), monthYear("19/04/2019")}, {4, 4}, false},
        {4, {monthYear("05/05/2019"), monthYear("19/04/2019")}, {2, 2}, false},
        {5,
         {monthYear("19/04/2019"), monthYear("20/08/2019"), monthYear("13/08/2019")},
         {5, 5, 5},
         true},
        {6, {}, {}, true},
        {7, {"-"}, {4}, true},
        {1, // chosen again: the same four sections, not eight
         {monthYear("01/01/2019"), monthYear("03/04/2019"), monthYear("05/05/2019"),
          monthYear("19/04/2019")},
         {5, 5, 5, 5},
         false},
        {0, {"-"}, {3}, false},
    };
    EXPECT_EQ(t->selectedPage, 0);
    for (const Case &c : cases) {
        t->titleItems.at(c.page)->click();
        // Lets the events queued by the click run before the page is read.
        platform::testing::drainEvents();
        EXPECT_EQ(t->selectedPage, c.page);
        EXPECT_EQ(sectionDates(t), c.sections) << "page " << c.page;
        EXPECT_EQ(rowCounts(t), c.rows) << "page " << c.page;
        // isVisibleTo(t) judges visibility relative to the controller, so it works although the
        // window is never shown.
        EXPECT_EQ(t->btn_add->isVisibleTo(t), c.addShown) << "page " << c.page;
        EXPECT_EQ(t->pageTableView->isVisibleTo(t), c.page != 6) << "page " << c.page;
        // Footers appear only on pages 1 to 5, hairlines only on pages 3 and 5, and a header's
        // receipt number only on page 5.
        for (const auto &s : t->sections()) {
            EXPECT_EQ(s.footer != nullptr, c.page >= 1 && c.page <= 5);
            EXPECT_EQ(s.hairline, c.page == 3 || c.page == 5) << "page " << c.page;
            if (s.header) {
                EXPECT_EQ(s.header->receiptNumberStack->isVisibleTo(t), c.page == 5);
            }
        }
    }
}

TEST_F(Timeline, CellForms)
{
    auto *t = openTimeline();
    // Case history: only "Back Pain" offers its progress note.
    QList<bool> progress;
    for (QWidget *row : t->sections().at(0).rows)
        progress.append(
            static_cast<clinical::caseHistoryCell *>(row)->viewProgressButton->isVisibleTo(row));
    EXPECT_EQ(progress, (QList<bool>{false, true, false}));

    t->selectPage(TimeLineViewController::Prescriptions);
    // Row 0 is the title row, marked by its titleRow property and holding the column headings.
    // Drug rows follow, so rows.at(2) is the second drug, with serial "2" and a name indented by
    // five spaces.
    auto *titles = static_cast<clinical::prescriptionCell *>(t->sections().at(0).rows.at(0));
    EXPECT_EQ(titles->drugNameLabel->text(), "DRUG NAME");
    EXPECT_TRUE(titles->property("titleRow").toBool());
    auto *second = static_cast<clinical::prescriptionCell *>(t->sections().at(0).rows.at(2));
    EXPECT_EQ(second->serialNumberLabel->text(), "2");
    EXPECT_EQ(second->drugNameLabel->text(), "     T. Tayo 60k");
    EXPECT_EQ(second->afterNoonLabel->text(), "0");
    EXPECT_FALSE(second->property("titleRow").toBool());

    t->selectPage(TimeLineViewController::Estimation);
    struct Total
    {
        int section;
        QStringList amounts;
    };
    // Each estimation section opens with the "AMOUNT" heading, lists its amounts and ends with the
    // total after "Rs.": 420.0 + 4020.0 = 4440.0, and 420.0 + 3020.0 = 3440.0.
    for (const Total &c : QList<Total>{{0, {"AMOUNT", "420.0", "4020.0", "Rs.4440.0"}},
                                       {1, {"AMOUNT", "420.0", "3020.0", "Rs.3440.0"}}}) {
        QStringList amounts;
        for (QWidget *row : t->sections().at(c.section).rows)
            amounts.append(static_cast<clinical::EstimationCell *>(row)->amountLabel->text());
        EXPECT_EQ(amounts, c.amounts);
    }

    t->selectPage(TimeLineViewController::Exercise);
    auto *bridge = static_cast<clinical::TimelineExerciseCell *>(t->sections().at(0).rows.at(0));
    EXPECT_EQ(bridge->exerciseNameLabel->text(), "Bridge");
    EXPECT_FALSE(bridge->thumbnailImageView->pixmap().isNull());

    t->selectPage(TimeLineViewController::BillHistory);
    const auto &bill = t->sections().at(0);
    EXPECT_EQ(bill.header->receiptNumberLabel->text(), "223421");
    // Rows 3 and 4 of the first bill are the payment line and the balance line. Both amounts use
    // the locale's currency format, and the payment line has no serial number.
    auto *received = static_cast<clinical::BillHistoryCell *>(bill.rows.at(3));
    auto *balance = static_cast<clinical::BillHistoryCell *>(bill.rows.at(4));
    EXPECT_EQ(received->treatmentNameLabel->text(), "Amount received with thanks by Card payment");
    EXPECT_EQ(received->amountLabel->text(), QLocale().toCurrencyString(qint64(5500)));
    EXPECT_EQ(received->serialNumberLabel->text(), "");
    EXPECT_EQ(balance->treatmentNameLabel->text(), "Balance Amount");
    EXPECT_EQ(balance->amountLabel->text(), QLocale().toCurrencyString(qint64(0)));
    clinical::BillHistoryCell odd;
    // A standalone cell given "surprise" as its first argument still titles itself as the balance
    // line.
    odd.showPayment("surprise", "Cash", 10);
    EXPECT_EQ(odd.treatmentNameLabel->text(), "Balance Amount");

    t->selectPage(TimeLineViewController::Files);
    QStringList files;
    for (QLabel *item : t->fileItems()) {
        files.append(item->property("imageName").toString());
        EXPECT_FALSE(item->pixmap().isNull());
    }
    EXPECT_EQ(files, (QStringList{"report0", "report1", "report2"}));
    EXPECT_TRUE(t->fileItems().first()->isVisibleTo(t));

    t->selectPage(TimeLineViewController::AppointmentHistory);
    QStringList titlesOfVisits;
    for (QWidget *row : t->sections().at(0).rows)
        titlesOfVisits.append(static_cast<clinical::TimelineAppointmentHistoryCell *>(row)
                                  ->complaintTitleLabel->text());
    EXPECT_EQ(titlesOfVisits, (QStringList{"COMPLAINT", "DIAGNOSIS", "COMPLAINT", "DIAGNOSIS"}));
}

TEST_F(Timeline, TheBarFollowsTheChosenTitle)
{
    auto *t = openTimeline();
    t->selectPage(3);
    platform::testing::drainEvents();
    auto barX = [&] { return t->titleSelector->x(); };
    auto titleX = [&] {
        // mapTo needs the bar's parent to be an ancestor of the title. It gives the title's left
        // edge in the same frame that barX reads.
        return t->titleItems.at(3)->mapTo(t->titleSelector->parentWidget(), QPoint()).x();
    };
    EXPECT_EQ(barX(), titleX());
    // Scrolling the strip by 150 pixels moves the titles, so the bar must follow a scroll as well
    // as a choice.
    t->titleCollectionView->horizontalScrollBar()->setValue(150);
    platform::testing::drainEvents();
    EXPECT_EQ(barX(), titleX()) << "the bar stays under the title while the strip scrolls";
}

TEST_F(Timeline, ADragAcrossTheTitlesReachesTheLastOne)
{
    auto *t = openTimeline();
    platform::testing::drainEvents();
    QScrollArea *strip = t->titleCollectionView;
    QPushButton *last = t->titleItems.last();
    const auto shown = [&] {
        // True only when the last title lies wholly inside the strip's viewport.
        const QRect at(last->mapTo(strip->viewport(), QPoint()), last->size());
        return strip->viewport()->rect().contains(at);
    };
    ASSERT_FALSE(shown()) << "eight titles are wider than the window";
    // A finger drag from right to left, starting on a title.
    QWidget *start = t->titleItems.at(5);
    const QPoint from(100, 25);
    QTest::mousePress(start, Qt::LeftButton, {}, from);
    // Ten moves of 40 pixels each, 5 ms apart, carry the finger 400 pixels left in time steps, as
    // a real drag would.
    for (int step = 1; step <= 10; ++step) {
        QTest::qWait(5);
        QTest::mouseMove(start, from - QPoint(40 * step, 0));
    }
    QTest::mouseRelease(start, Qt::LeftButton, {}, from - QPoint(400, 0));
    // The strip may keep moving after the release, so the test waits until the scroller is at rest
    // before it looks.
    EXPECT_TRUE(waitUntil(
        [&] { return QScroller::scroller(strip->viewport())->state() == QScroller::Inactive; }));
    EXPECT_TRUE(shown());
    EXPECT_EQ(t->selectedPage, 0) << "a drag chooses no title";
    QTest::mouseClick(last, Qt::LeftButton, {}, QPoint(100, 25));
    platform::testing::drainEvents();
    // Clicking after a drag still chooses a title; the last title maps to the last page index.
    EXPECT_EQ(t->selectedPage, t->titleItems.size() - 1);
    EXPECT_EQ(last->text(), "APPOINTMENTS");
}
