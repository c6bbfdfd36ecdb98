/*
 * Tests a recycling table view that asks a data source for cells and a delegate for swipe actions.
 * Board plays both parts over a vector of row statuses, and RowCell is the one registered cell
 * type. TableViewTest::build makes a fresh 400 by 600 table over a new Board with a 50 pixel row
 * estimate. The tests drive the table through its own calls and through synthetic mouse, wheel,
 * touch and context-menu input. They check which rows it asks for, where cells sit, and which
 * swipe handlers run, and how often.
 */
#include "platform/TableView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

using platform::ContextualAction;
using platform::IndexPath;
using platform::SwipeActionsConfiguration;
using platform::TableView;
using platform::TableViewCell;
using Edge = platform::TableView::Edge;

namespace {

// A reusable cell whose preferred height comes from its height field, which Board sets per row.
// The automatic-height test shows the table taking row heights from this hint. The button lets a
// drag begin on a control inside the row.
class RowCell : public TableViewCell
{
public:
    RowCell()
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 4, 8, 4);
        label = new QLabel(this);
        button = new QPushButton(QStringLiteral("Notes"), this);
        layout->addWidget(label);
        layout->addWidget(button);
    }
    QSize sizeHint() const override { return {300, height}; }
    QLabel *label;
    QPushButton *button;
    int height = 50;
};

// A screen-like owner: one record per row, swipe actions chosen from the record's status when
// the delegate is asked, each handler bound to the record it was offered for.
struct Board : platform::TableViewDataSource, platform::TableViewDelegate
{
    explicit Board(int rows) : status(rows, 0) {}

    int numberOfRows(TableView *, int) override { return int(status.size()); }
    TableViewCell *cellForRow(TableView *table, const IndexPath &p) override
    {
        // Every cell the table requests is counted, so tests can tell how many rows were asked
        // for.
        ++cellRequests;
        // "row" cells come from the RowCell factory registered in build, which makes this cast
        // hold.
        auto *cell = static_cast<RowCell *>(table->dequeueReusableCell("row", p));
        cell->label->setText(QStringLiteral("row %1").arg(p.row));
        // heights repeats cyclically. With {40, 90, 60}, row 4 gets heights[4 % 3] = 90; with no
        // heights, every row is 50.
        cell->height = heights.empty() ? 50 : heights[p.row % heights.size()];
        return cell;
    }
    void didSelectRow(TableView *, const IndexPath &p) override { selected.append(p.row); }

    // Builds an action whose handler logs "title@row" and the source widget. With report it calls
    // done(false); otherwise it never calls done. Both ways of ending a handler are therefore
    // exercised.
    ContextualAction action(const QString &title, int row, bool report)
    {
        ContextualAction a(ContextualAction::Style::Normal, title,
                           [this, title, row, report](ContextualAction &, QWidget *source,
                                                      std::function<void(bool)> done) {
                               ran.append(QStringLiteral("%1@%2").arg(title).arg(row));
                               sources.append(source);
                               if (report)
                                   done(false);
                           });
        a.setBackgroundColor(QColor(49, 127, 67));
        return a;
    }
    SwipeActionsConfiguration trailingSwipeActions(TableView *, const IndexPath &p) override
    {
        ++trailingAsked;
        SwipeActionsConfiguration config;
        config.performsFirstActionWithFullSwipe = fullSwipe;
        // On the trailing edge, status 0 offers Confirm and No Show, status 1 offers Check In, and
        // any other status offers nothing. The actions are built afresh on each call, so a changed
        // status shows on the next swipe.
        switch (status[p.row]) {
        case 0:
            config.actions = {action("Confirm", p.row, true), action("No Show", p.row, true)};
            break;
        case 1:
            config.actions = {action("Check In", p.row, false)};
            break;
        default:
            break;
        }
        return config;
    }
    SwipeActionsConfiguration leadingSwipeActions(TableView *, const IndexPath &p) override
    {
        ++leadingAsked;
        SwipeActionsConfiguration config;
        config.performsFirstActionWithFullSwipe = fullSwipe;
        // The leading edge offers Reschedule for every status except 2.
        if (status[p.row] != 2)
            config.actions = {action("Reschedule", p.row, false)};
        return config;
    }

    std::vector<int> status;
    std::vector<int> heights;
    bool fullSwipe = false;
    int cellRequests = 0;
    int trailingAsked = 0;
    int leadingAsked = 0;
    QStringList ran;
    QList<QWidget *> sources;
    QList<int> selected;
};

QStringList titles(const SwipeActionsConfiguration &config)
{
    QStringList out;
    for (const ContextualAction &a : config.actions)
        out << a.title();
    return out;
}

QStringList buttonTitles(const QList<QAbstractButton *> &buttons)
{
    QStringList out;
    for (QAbstractButton *b : buttons)
        out << b->text();
    return out;
}

class TableViewTest : public ::testing::Test
{
protected:
    void build(int rows)
    {
        // The table holds raw pointers to the Board as delegate and data source. It is destroyed
        // first so it never points at a freed Board.
        table.reset();
        board = std::make_unique<Board>(rows);
        table = std::make_unique<TableView>();
        table->resize(400, 600);
        table->registerCell("row", [] { return new RowCell; });
        table->setEstimatedRowHeight(50);
        table->setDelegate(board.get());
        table->setDataSource(board.get());
        table->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(table.get()));
    }
    int cellWidgets() const
    {
        // findChildren counts every TableViewCell under the viewport, shown or not.
        return int(table->viewport()->findChildren<TableViewCell *>().size());
    }
    RowCell *rowCell(int row) const
    {
        // Null when the row has no cell at present.
        return static_cast<RowCell *>(table->cellForRowAtIndexPath(IndexPath{0, row}));
    }
    // A horizontal drag along a fixed screen path, as the mouse would make it, though the row
    // slides under the pointer.
    void dragFrom(QWidget *target, int dx)
    {
        // The start is fixed in global coordinates, and each step is mapped back into the target.
        // The pointer thus follows a fixed screen path while the row moves: ten steps of dx / 10
        // with 2 pixels of downward drift. For example, dx = -150 moves 15 pixels left per step.
        const QPoint start = target->mapToGlobal(target->rect().center());
        QTest::mousePress(target, Qt::LeftButton, {}, target->mapFromGlobal(start));
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(target, target->mapFromGlobal(start + QPoint(dx * step / 10, 2)));
        QTest::mouseRelease(target, Qt::LeftButton, {},
                            target->mapFromGlobal(start + QPoint(dx, 2)));
    }
    void drag(int row, int dx) { dragFrom(rowCell(row)->label, dx); }

    std::unique_ptr<Board> board;
    std::unique_ptr<TableView> table;
};

TEST_F(TableViewTest, KeepsAFlatNumberOfCellWidgetsWhileScrollingThroughAllRows)
{
    struct Case
    {
        int rows;
        int pagesPerStep;
    };
    // A 600 pixel viewport of 50 pixel rows shows at most 13 rows; the second case jumps 53 pages
    // at a time through 100000 rows. Cell widgets may never exceed 2 × 13 + 2 = 28. The data
    // source may be asked at most 52 times beyond the row count, which proves cells are reused,
    // not kept.
    for (const Case c : {Case{2000, 1}, Case{100000, 53}}) {
        SCOPED_TRACE(c.rows);
        build(c.rows);
        const int perPage = 600 / 50 + 1;
        int most = 0;
        QScrollBar *bar = table->verticalScrollBar();
        for (int value = 0;; value += bar->pageStep() * c.pagesPerStep) {
            bar->setValue(value);
            most = std::max(most, cellWidgets());
            // Every visible cell shows its own row, not a recycled one's.
            for (TableViewCell *cell : table->visibleCells()) {
                ASSERT_EQ(static_cast<RowCell *>(cell)->label->text(),
                          QStringLiteral("row %1").arg(cell->indexPath().row));
                ASSERT_TRUE(cell->isVisible());
            }
            // setValue clamps at the maximum, so the pass that reaches it shows the last rows, and
            // the loop stops only after checking that pass.
            if (value >= bar->maximum())
                break;
        }
        EXPECT_LE(most, 2 * perPage + 2);
        EXPECT_EQ(table->indexPathsForVisibleRows().last().row, c.rows - 1);
        EXPECT_LE(board->cellRequests, c.rows + 4 * perPage);
    }
}

// Rows that come to need the scroll bar are laid out at the width the bar leaves them at once,
// not full width first and again on a later turn of the event loop.
TEST_F(TableViewTest, RowsThatBringTheScrollBarAreLaidOutAtTheirWidthAtOnce)
{
    // 3 rows fit without a scroll bar and 200 rows need one. reloadData must lay out each visible
    // cell at the viewport's width before it returns, with no events processed in between.
    for (int rows : {3, 200}) {
        SCOPED_TRACE(rows);
        build(0);
        board->status.assign(size_t(rows), 0);
        table->reloadData();
        EXPECT_EQ(table->verticalScrollBar()->isVisibleTo(table.get()), rows == 200);
        ASSERT_FALSE(table->visibleCells().isEmpty());
        for (TableViewCell *cell : table->visibleCells())
            EXPECT_EQ(cell->width(), table->viewport()->width());
    }
}

// A fade paints the window through QWidget::render, which lays out hidden widgets with their
// updates off for the moment: rows made then must still be drawn once the table shows.
TEST_F(TableViewTest, RowsMadeWhileAFadePaintsTheHiddenTableAreDrawnWhenItShows)
{
    // grab renders the window while the table is hidden but already sized, so rows are made with
    // updates off. After show, every label must have its updates back on.
    board = std::make_unique<Board>(12);
    QWidget window;
    window.resize(500, 700);
    auto *hidden = new TableView(&window);
    hidden->registerCell("row", [] { return new RowCell; });
    hidden->setDelegate(board.get());
    hidden->setDataSource(board.get());
    hidden->hide();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    hidden->setGeometry(0, 0, 400, 650);
    window.grab();
    hidden->show();
    ASSERT_EQ(hidden->visibleCells().size(), 12);
    for (TableViewCell *cell : hidden->visibleCells()) {
        SCOPED_TRACE(cell->indexPath().row);
        EXPECT_TRUE(static_cast<RowCell *>(cell)->label->updatesEnabled());
    }
}

TEST_F(TableViewTest, WheelScrollsAndRowsMapToPoints)
{
    build(200);
    // An angle delta of -600 is five wheel notches downward. indexPathForRow then maps a viewport
    // point: at y 10 the row is (value + 10) / 50, so a value of 150 gives row 3. A point 5 pixels
    // past the 10000 pixel content end hits no row.
    QWheelEvent wheel(QPointF(100, 100), table->viewport()->mapToGlobal(QPointF(100, 100)),
                      QPoint(), QPoint(0, -120 * 5), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(table->viewport(), &wheel);
    const int value = table->verticalScrollBar()->value();
    EXPECT_GT(value, 0);
    const auto hit = table->indexPathForRow(QPoint(10, 10));
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->row, (value + 10) / 50);
    EXPECT_FALSE(table->indexPathForRow(QPoint(10, 50 * 200 + 5 - value)).has_value());
}

TEST_F(TableViewTest, AutomaticHeightsComeFromTheCellsAndScrollToRowReachesThem)
{
    // The 144 estimate is only a guess, and each row's real height comes from its cell. Rows 0 to
    // 3 are 40, 90, 60 and 40, and row 2 starts at 40 + 90 = 130. Scrolling row 250 to the top
    // makes its cell, places it at 0 and gives it heights[250 % 3] = 90.
    table.reset();
    board = std::make_unique<Board>(300);
    board->heights = {40, 90, 60};
    table = std::make_unique<TableView>();
    table->resize(400, 600);
    table->registerCell("row", [] { return new RowCell; });
    table->setEstimatedRowHeight(144);
    table->setDataSource(board.get());
    table->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(table.get()));
    for (int row : {0, 1, 2, 3})
        EXPECT_EQ(table->rectForRow(IndexPath{0, row}).height(), board->heights[row % 3]) << row;
    EXPECT_EQ(table->rectForRow(IndexPath{0, 2}).top(), 130);

    table->scrollToRow(IndexPath{0, 250}, TableView::ScrollPosition::Top);
    ASSERT_NE(table->cellForRowAtIndexPath(IndexPath{0, 250}), nullptr);
    EXPECT_EQ(table->rectForRow(IndexPath{0, 250}).top(), 0);
    EXPECT_EQ(table->rectForRow(IndexPath{0, 250}).height(), 90);
}

TEST_F(TableViewTest, ReloadRowsAsksOnlyForThoseRows)
{
    build(50);
    const int before = board->cellRequests;
    // Row 400 is out of range and row 3 is on screen, so exactly one cell is asked for. After
    // shrinking to 2 rows, the spare cells go to the reuse pool, and no more than a page of cells
    // remains.
    table->reloadRows({IndexPath{0, 3}, IndexPath{0, 400}});
    EXPECT_EQ(board->cellRequests, before + 1);
    board->status.resize(2);
    table->reloadData();
    EXPECT_EQ(table->visibleCells().size(), 2);
    EXPECT_LE(cellWidgets(), 600 / 50 + 1) << "the others wait in the reuse pool";
}

TEST_F(TableViewTest, SwipeActionsAreAskedForWhenTheSwipeStarts)
{
    build(10);
    // Showing rows does not ask for swipe actions, but swipeActions asks the delegate each time.
    // openSwipe returns false and opens nothing when the edge has no actions.
    EXPECT_EQ(board->trailingAsked, 0) << "showing rows must not build their actions";
    EXPECT_EQ(titles(table->swipeActions(IndexPath{0, 1}, Edge::Trailing)),
              QStringList({"Confirm", "No Show"}));

    // The record changes between two swipes: the second offers what the record now allows.
    board->status[1] = 1;
    EXPECT_EQ(titles(table->swipeActions(IndexPath{0, 1}, Edge::Trailing)),
              QStringList({"Check In"}));
    board->status[1] = 2;
    EXPECT_TRUE(table->swipeActions(IndexPath{0, 1}, Edge::Leading).isEmpty());
    EXPECT_FALSE(table->openSwipe(IndexPath{0, 1}, Edge::Trailing)) << "nothing to offer";
    EXPECT_FALSE(table->isSwipeOpen());
}

TEST_F(TableViewTest, TriggerRunsTheChosenHandlerOnceAndClosesTheDrawer)
{
    // triggerSwipeAction looks the title up among the actions offered now, matching case exactly,
    // so "no show" fails. It runs the matching handler once and leaves no drawer open whether or
    // not it found one.
    build(10);
    struct Case
    {
        int status;
        Edge edge;
        QString title;
        bool found;
    };
    const Case cases[] = {
        {0, Edge::Trailing, "No Show", true},   {1, Edge::Trailing, "Check In", true},
        {0, Edge::Leading, "Reschedule", true}, {1, Edge::Trailing, "Confirm", false},
        {2, Edge::Trailing, "Check In", false}, {0, Edge::Trailing, "no show", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        board->ran.clear();
        board->status[4] = c.status;
        EXPECT_EQ(table->triggerSwipeAction(IndexPath{0, 4}, c.edge, c.title), c.found);
        EXPECT_EQ(board->ran,
                  c.found ? QStringList{QStringLiteral("%1@4").arg(c.title)} : QStringList());
        EXPECT_FALSE(table->isSwipeOpen());
        EXPECT_TRUE(table->visibleSwipeButtons().isEmpty());
    }
}

TEST_F(TableViewTest, OpenSwipeShowsButtonsOutermostFirstAndATapElsewhereClosesIt)
{
    build(10);
    ASSERT_TRUE(table->openSwipe(IndexPath{0, 2}, Edge::Trailing));
    const QList<QAbstractButton *> buttons = table->visibleSwipeButtons();
    EXPECT_EQ(buttonTitles(buttons), QStringList({"Confirm", "No Show"}));
    ASSERT_EQ(buttons.size(), 2);
    // Confirm sits at the right edge, No Show inside it, the row slid left to show both.
    EXPECT_GT(buttons[0]->x(), buttons[1]->x());
    EXPECT_EQ(rowCell(2)->x(), -(buttons[0]->width() + buttons[1]->width()));
    EXPECT_GE(buttons[0]->height(), 44) << "touch-sized";

    // The first tap on another row only closes the drawer, neither selecting nor running an
    // action. The second tap selects row 5.
    QTest::mouseClick(rowCell(5)->label, Qt::LeftButton);
    EXPECT_FALSE(table->isSwipeOpen());
    EXPECT_EQ(rowCell(2)->x(), 0);
    EXPECT_TRUE(board->selected.isEmpty()) << "the tap only closes the drawer";
    EXPECT_TRUE(board->ran.isEmpty());

    QTest::mouseClick(rowCell(5)->label, Qt::LeftButton);
    EXPECT_EQ(board->selected, QList<int>{5});

    // reloadData closes an open drawer, as the screens rely on after an action.
    ASSERT_TRUE(table->openSwipe(IndexPath{0, 2}, Edge::Leading));
    table->reloadData();
    EXPECT_FALSE(table->isSwipeOpen());
}

TEST_F(TableViewTest, MouseDragRevealsTheEdgeItMovesAwayFrom)
{
    // A drag to the left uncovers the trailing actions and a drag to the right the leading one.
    // The delegate is asked once per swipe even though the drag sends ten moves.
    build(10);
    drag(3, -150);
    ASSERT_TRUE(table->isSwipeOpen());
    EXPECT_EQ(table->swipedRow(), IndexPath({0, 3}));
    EXPECT_EQ(buttonTitles(table->visibleSwipeButtons()), QStringList({"Confirm", "No Show"}));
    EXPECT_LT(rowCell(3)->x(), 0);
    EXPECT_EQ(board->trailingAsked, 1);
    EXPECT_TRUE(board->selected.isEmpty()) << "a drag is not a tap";

    // Tapping a revealed button runs that action for the swiped row and closes the drawer.
    QTest::mouseClick(table->visibleSwipeButtons().at(1), Qt::LeftButton);
    // The inner button, index 1, ran No Show for the swiped row 3, with its button as the source.
    EXPECT_EQ(board->ran, QStringList{"No Show@3"});
    EXPECT_EQ(board->sources.size(), 1);
    EXPECT_FALSE(table->isSwipeOpen());

    drag(6, 150);
    ASSERT_TRUE(table->isSwipeOpen());
    EXPECT_EQ(buttonTitles(table->visibleSwipeButtons()), QStringList({"Reschedule"}));
    EXPECT_GT(rowCell(6)->x(), 0);

    // A drag that starts on a row's own button still swipes, and the button does not fire.
    table->closeSwipe();
    int notesClicks = 0;
    QObject::connect(rowCell(1)->button, &QPushButton::clicked, [&] { ++notesClicks; });
    // The drag begins on the row's Notes button, which must not report a click.
    dragFrom(rowCell(1)->button, -150);
    EXPECT_TRUE(table->isSwipeOpen());
    EXPECT_EQ(notesClicks, 0);
}

TEST_F(TableViewTest, TouchSwipesAndTapsLikeTheMouse)
{
    build(10);
    // static, so one touch device is created per process and reused if the test runs again.
    static QPointingDevice *finger = QTest::createTouchDevice();
    QWidget *window = table->window();
    // Touch points are in window coordinates, 150 pixels into row 3's label. The swipe moves 15
    // pixels left per step, to 150 in all.
    const QPoint start = window->mapFromGlobal(rowCell(3)->label->mapToGlobal(QPoint(150, 10)));
    QTest::touchEvent(window, finger).press(0, start, window);
    for (int step = 1; step <= 10; ++step)
        QTest::touchEvent(window, finger).move(0, start - QPoint(15 * step, 0), window);
    QTest::touchEvent(window, finger).release(0, start - QPoint(150, 0), window);
    ASSERT_TRUE(table->isSwipeOpen());
    EXPECT_EQ(table->swipedRow(), IndexPath({0, 3}));

    // This first tap only closes the drawer. The next, delivered as a double click, must still
    // select row 3 exactly once.
    QTest::touchEvent(window, finger).press(0, start, window);
    QTest::touchEvent(window, finger).release(0, start, window);
    EXPECT_FALSE(table->isSwipeOpen());
    // Quickly after the last tap: Qt makes it a double click.
    QTest::touchEvent(window, finger).press(0, start, window);
    QTest::touchEvent(window, finger).release(0, start, window);
    EXPECT_EQ(board->selected, QList<int>{3});
}

TEST_F(TableViewTest, ShortDragSnapsBackAndFullSwipeFiresOnlyWhenAllowed)
{
    build(10);
    // A 20 pixel drag is too short to open, and the row slides back to 0. The 390 pixel drags
    // cross almost all of the 400 pixel row. With performsFirstActionWithFullSwipe off, such a
    // drag only opens the drawer. With it on, it runs the first trailing action, Confirm, and
    // closes the drawer.
    drag(2, -20);
    EXPECT_FALSE(table->isSwipeOpen());
    EXPECT_EQ(rowCell(2)->x(), 0);

    // Off (as the day board sets it): a drag across the whole row only opens the drawer.
    drag(2, -390);
    EXPECT_TRUE(table->isSwipeOpen());
    EXPECT_TRUE(board->ran.isEmpty());
    table->closeSwipe();

    board->fullSwipe = true;
    drag(2, -390);
    EXPECT_EQ(board->ran, QStringList{"Confirm@2"});
    EXPECT_FALSE(table->isSwipeOpen());
}

TEST_F(TableViewTest, RightClickAndLongPressListTheSameActions)
{
    build(10);
    RowCell *cell = rowCell(2);
    const QPoint local = cell->rect().center();
    // The context menu lists the leading actions before the trailing ones; separators are skipped
    // when reading it. Its last action, No Show, runs for row 2.
    QContextMenuEvent event(QContextMenuEvent::Mouse, local, cell->mapToGlobal(local));
    QApplication::sendEvent(cell, &event);
    QMenu *menu = table->actionMenu();
    ASSERT_NE(menu, nullptr);
    QStringList listed;
    for (QAction *a : menu->actions()) {
        if (!a->isSeparator())
            listed << a->text();
    }
    EXPECT_EQ(listed, QStringList({"Reschedule", "Confirm", "No Show"}));
    menu->actions().constLast()->trigger();
    EXPECT_EQ(board->ran, QStringList{"No Show@2"});
    menu->close();

    // Long press: hold still past the press-and-hold interval.
    board->ran.clear();
    board->status[7] = 1;
    QWidget *label = rowCell(7)->label;
    // Holding the press still until the menu shows makes a long press, and the release after it
    // must not select. Row 7, with status 1, offers Reschedule and Check In.
    QTest::mousePress(label, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return table->actionMenu() && table->actionMenu()->isVisible(); }, 5000));
    QTest::mouseRelease(label, Qt::LeftButton);
    EXPECT_TRUE(board->selected.isEmpty()) << "a long press is not a tap";
    QStringList offered;
    for (QAction *a : table->actionMenu()->actions()) {
        if (!a->isSeparator())
            offered << a->text();
    }
    EXPECT_EQ(offered, QStringList({"Reschedule", "Check In"}));
    table->actionMenu()->actions().constLast()->trigger();
    EXPECT_EQ(board->ran, QStringList{"Check In@7"});
}

TEST_F(TableViewTest, AHandlerThatReloadsOrDestroysTheTableIsSafe)
{
    build(10);
    // This handler reloads the table from inside the action and calls done twice, and the table
    // must cope with both.
    ContextualAction reload(ContextualAction::Style::Destructive, "Reload",
                            [this](ContextualAction &, QWidget *, std::function<void(bool)> done) {
                                table->reloadData();
                                done(true);
                                done(true);
                            });
    struct Local : Board
    {
        using Board::Board;
        ContextualAction extra;
        SwipeActionsConfiguration trailingSwipeActions(TableView *, const IndexPath &) override
        {
            // Local offers only the extra action, on the trailing edge of every row.
            return {{extra}, false};
        }
    };
    auto local = std::make_unique<Local>(10);
    local->extra = reload;
    table->setDelegate(local.get());
    EXPECT_TRUE(table->triggerSwipeAction(IndexPath{0, 1}, Edge::Trailing, "Reload"));
    EXPECT_FALSE(table->isSwipeOpen());

    // The screen closes itself from the handler; the completion comes later.
    std::function<void(bool)> later;
    // This handler destroys the table and keeps the completion. triggerSwipeAction still returns
    // true with its table gone, and calling the kept completion afterwards must not touch the
    // destroyed table.
    local->extra =
        ContextualAction(ContextualAction::Style::Normal, "Close",
                         [&](ContextualAction &, QWidget *, std::function<void(bool)> d) {
                             later = d;
                             table.reset();
                         });
    EXPECT_TRUE(table->triggerSwipeAction(IndexPath{0, 1}, Edge::Trailing, "Close"));
    EXPECT_EQ(table, nullptr);
    ASSERT_TRUE(later);
    later(false);
}

} // namespace

namespace {

TEST_F(TableViewTest, RowChangesAskOnlyForTheRowsThatChanged)
{
    // Each case first changes the Board: deleted rows by their old positions, then inserted rows
    // by their new ones. It then announces the same changes between beginUpdates and endUpdates.
    // Deleting row 2 brings row 12 on screen (1 request), and inserting row 0 asks for it (1).
    // Deleting row 30 off screen asks nothing. Deleting 1, inserting 4 and reloading 7 asks for
    // rows 4 and 7 (2).
    build(40); // 12 rows on screen
    struct Case
    {
        const char *what;
        QList<int> deleted;  // rows as they were
        QList<int> inserted; // rows as they are now
        QList<int> reloaded; // rows as they are now
        int requests;        // rows the table asks its data source for
        int followRow;       // a row whose cell moves with it ...
        int followTo;        // ... to here
    };
    const std::vector<Case> cases = {
        {"delete on screen", {2}, {}, {}, 1, 3, 2}, // the row below the screen comes in
        {"insert on screen", {}, {0}, {}, 1, 0, 1},
        {"delete below the screen", {30}, {}, {}, 0, 5, 5},
        {"delete, insert and reload", {1}, {4}, {7}, 2, 9, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        build(40);
        table->selectRow(IndexPath{0, 10});
        // This cell must be the same widget after the update, now at its new row. For example, row
        // 3 becomes row 2 after deleting 2.
        TableViewCell *followed = rowCell(c.followRow);
        ASSERT_NE(followed, nullptr);
        board->cellRequests = 0;
        for (int row : c.deleted)
            board->status.erase(board->status.begin() + row);
        for (int row : c.inserted)
            board->status.insert(board->status.begin() + row, 0);
        table->beginUpdates();
        QList<IndexPath> paths;
        for (int row : c.deleted)
            paths.append(IndexPath{0, row});
        table->deleteRows(paths);
        paths.clear();
        for (int row : c.inserted)
            paths.append(IndexPath{0, row});
        table->insertRows(paths);
        paths.clear();
        for (int row : c.reloaded)
            paths.append(IndexPath{0, row});
        table->reloadRows(paths);
        table->endUpdates();

        EXPECT_EQ(table->numberOfRows(0), int(board->status.size()));
        EXPECT_EQ(board->cellRequests, c.requests);
        EXPECT_EQ(rowCell(c.followTo), followed);
        // The selection stays with its row.
        int selected = 10;
        // The selected row is recomputed from 10. Each deleted row above it moves it up one, and
        // each inserted row at or above it moves it down one. Deleting 1 and inserting 4 gives 10,
        // then 9, then 10.
        for (int row : c.deleted)
            selected -= row < 10 ? 1 : 0;
        for (int row : c.inserted)
            selected += row <= selected ? 1 : 0;
        EXPECT_TRUE(rowCell(selected)->isSelected());
        // Every row on screen is where its offset says.
        for (int row = 0; row < 12; ++row)
            EXPECT_EQ(rowCell(row)->y(), row * 50) << row;
    }
}

TEST_F(TableViewTest, RowChangesThatDoNotAddUpReloadEverything)
{
    build(10);
    board->status.resize(13);
    // The Board grew by three rows but only one insertion is announced. The table finds that the
    // counts do not add up and reloads everything. It then reports 13 rows, and row 11, which is
    // on screen, has a cell.
    table->insertRows({IndexPath{0, 0}}); // two rows short
    EXPECT_EQ(table->numberOfRows(0), 13);
    EXPECT_NE(rowCell(11), nullptr);
}

} // namespace
