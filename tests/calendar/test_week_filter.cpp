// The category filter of the week calendar, reached the ways a receptionist reaches it, with
// real taps on the real buttons of the signed-in desk.

#include "AppFixture.h"

#include "calendar/WeekViewController.h"
#include "calendar/filterTVC.h"
#include "dayboard/homeVC.h"
#include "platform/NavigationController.h"
#include "platform/TableView.h"

#include <QGraphicsOpacityEffect>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QToolButton>

namespace {

// Notes which of the widgets it watches receive a paint event.
class PaintWatch : public QObject
{
public:
    QSet<QObject *> painted;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted.insert(watched);
        return false;
    }
};

class WeekFilter : public AppFixture, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        setAnimated(GetParam());
        ASSERT_TRUE(signIn());
    }

    calendar::WeekViewController *week() const
    {
        return qobject_cast<calendar::WeekViewController *>(tabBar()->viewControllers().value(1));
    }
    dayboard::homeVC *board() const
    {
        auto *nav = qobject_cast<platform::NavigationController *>(tabBar()->viewControllers()[0]);
        return nav ? qobject_cast<dayboard::homeVC *>(nav->viewControllers().value(0)) : nullptr;
    }
    static void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton); }

    // Through the date-view chooser: "Day view" on the board, then "Week view".
    void viaChooser()
    {
        ASSERT_TRUE(board());
        click(board()->dropdownBtnForCalender);
        QPushButton *weekView = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            platform::ViewController *shown = tabBar()->presentedViewController();
            weekView = shown ? shown->findChild<QPushButton *>("btn_preference_2") : nullptr;
            return weekView && weekView->isVisible();
        }));
        // A person taps once the chooser has faded in; the fade has painted the window by then.
        ASSERT_TRUE(waitUntil([&] { return !fading(); }));
        click(weekView);
        ASSERT_TRUE(waitUntil([&] { return !tabBar()->presentedViewController(); }));
    }
    void viaTab() { click(tabBar()->tabButton(1)); }
    bool fading() const { return !window()->findChildren<QGraphicsOpacityEffect *>().isEmpty(); }

    // Opens the filter with its button (twice: closed and opened again shows the same).
    void expectEveryRowShown()
    {
        ASSERT_EQ(tabBar()->selectedIndex(), 1);
        calendar::WeekViewController *calendar = week();
        ASSERT_TRUE(calendar);
        platform::testing::drainEvents();
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "first opened" : "opened again");
            click(calendar->btn_filter);
            ASSERT_TRUE(waitUntil([&] { return calendar->filterTableView->isVisible(); }));
            platform::testing::drainEvents();
            const int rows = calendar->filterTableView->numberOfRows(0);
            EXPECT_EQ(rows, 12);
            EXPECT_EQ(paintedRows(), rows);
            EXPECT_GE(calendar->filterTableView->viewport()->height(), rows * 48);
            click(calendar->btn_filter);
            ASSERT_TRUE(calendar->filterTableView->isHidden());
        }
    }

    // The rows of the filter that take part when the table is painted, inside its viewport.
    int paintedRows() const
    {
        platform::TableView *table = week()->filterTableView;
        const QRect area = table->viewport()->rect();
        const QList<platform::TableViewCell *> cells = table->visibleCells();
        PaintWatch watch;
        for (platform::TableViewCell *cell : cells)
            cell->installEventFilter(&watch);
        table->viewport()->repaint();
        int painted = 0;
        for (platform::TableViewCell *cell : cells) {
            cell->removeEventFilter(&watch);
            if (watch.painted.contains(cell) && area.contains(cell->geometry()))
                ++painted;
        }
        return painted;
    }
};

// The first visit to the calendar in a session decides how the filter is laid out, so each
// way in starts a session of its own.
TEST_P(WeekFilter, EveryCategoryRowShowsAfterTheDateViewChooser)
{
    viaChooser();
    expectEveryRowShown();
}

TEST_P(WeekFilter, EveryCategoryRowShowsAfterTheTab)
{
    viaTab();
    expectEveryRowShown();
}

INSTANTIATE_TEST_SUITE_P(Transitions, WeekFilter, ::testing::Bool(), transitionsName);

} // namespace
