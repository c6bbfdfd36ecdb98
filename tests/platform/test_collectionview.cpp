/*
 * Tests CollectionView against a week-grid layout whose first row and first column stay pinned,
 * fed by a data source that records what it is asked for. The fixture builds a 400x300 view with
 * its scroll bars off and registers one cell kind. It hands the layout over as an owned pointer,
 * keeping a raw one to read its counter, and shows the window before each test. Tests then scroll,
 * reload, tap and long-press, and check which cell widgets exist, where they sit and what the
 * delegate heard. Long presses are timed on platform::Clock, which the tests set and then reset.
 */
#include "platform/Clock.h"
#include "platform/CollectionView.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using platform::CollectionView;
using platform::CollectionViewCell;
using platform::IndexPath;
using platform::LayoutAttributes;

namespace {

// A week-grid-like layout: equal cells one pixel apart, the first row and first column pinned
// to the visible edges, the corner above both.
class PinnedGridLayout : public platform::CollectionViewLayout
{
public:
    // Cells are 100x50 with a one-pixel gap, so the stride is 101 across and 51 down. Item i of
    // section s starts at (101*i, 51*s), which makes sections rows and items columns.
    static constexpr QSizeF cell{100, 50};

    void prepare() override
    {
        ++prepares;
        // The offset is read before the loop because pinned cells are placed at the current scroll
        // position. For that reason the layout must be prepared again on every bounds change.
        const QPointF offset = contentOffset();
        attributes.clear();
        for (int s = 0; s < numberOfSections(); ++s) {
            for (int i = 0; i < numberOfItems(s); ++i) {
                LayoutAttributes a;
                a.indexPath = IndexPath::forItem(i, s);
                a.frame = QRectF(QPointF(i * (cell.width() + 1), s * (cell.height() + 1)), cell);
                // Section 0 is the header row. Its cells are moved to the top of what is visible
                // and raised above ordinary cells.
                if (s == 0) {
                    a.frame.moveTop(offset.y());
                    a.zIndex = 1023;
                }
                // Item 0 of each section is the pinned column. The corner (0,0) is in both, and
                // its 1024 puts it one above the rest of the pinned row and column, so it draws
                // over both when they cross.
                if (i == 0) {
                    a.frame.moveLeft(offset.x());
                    a.zIndex = s == 0 ? 1024 : 1023;
                }
                attributes.append(a);
            }
        }
    }
    QSizeF collectionViewContentSize() const override
    {
        // Columns come from section 0's item count, and with no sections the size is zero instead
        // of asking for items of a missing section. With 50 items and 200 sections the content is
        // 5050 x 10200.
        const int columns = numberOfSections() ? numberOfItems(0) : 0;
        return {columns * (cell.width() + 1), numberOfSections() * (cell.height() + 1)};
    }
    // A linear scan over the frames from prepare(). Because those frames already carry the pinned
    // positions, rect queries find the pinned cells where they are drawn.
    QList<LayoutAttributes> layoutAttributesForElements(const QRectF &rect) const override
    {
        QList<LayoutAttributes> out;
        for (const LayoutAttributes &a : attributes) {
            if (a.frame.intersects(rect))
                out.append(a);
        }
        return out;
    }
    std::optional<LayoutAttributes> layoutAttributesForItem(const IndexPath &p) const override
    {
        for (const LayoutAttributes &a : attributes) {
            if (a.indexPath == p)
                return a;
        }
        return std::nullopt;
    }
    // Returning true for every bounds change makes each scroll rerun prepare(), so the pinned
    // cells follow the offset.
    bool shouldInvalidateLayoutForBoundsChange(const QRectF &) const override { return true; }

    QList<LayoutAttributes> attributes;
    // Counts prepare() calls, so a test can see the layout was prepared again after a scroll.
    int prepares = 0;
};

class GridCell : public CollectionViewCell
{
public:
    GridCell() : label(new QLabel(this)) {}
    QLabel *label;
};

// Serves as both data source and delegate. It records each cell request, selection, long press and
// scroll, so tests can check exactly what the view asked for and reported.
struct Week : platform::CollectionViewDataSource, platform::CollectionViewDelegate
{
    int numberOfSections(CollectionView *) override { return sections; }
    int numberOfItems(CollectionView *, int) override { return items; }
    CollectionViewCell *cellForItem(CollectionView *view, const IndexPath &p) override
    {
        requests.append(p);
        // The cast holds because the fixture registers only GridCell under "cell". The label is
        // set to "section,item" so tests can check that a reused cell was refilled for its new
        // index path.
        auto *cell = static_cast<GridCell *>(view->dequeueReusableCell("cell", p));
        cell->label->setText(QStringLiteral("%1,%2").arg(p.section).arg(p.item()));
        return cell;
    }
    void didSelectItem(CollectionView *, const IndexPath &p) override { selected.append(p); }
    void didLongPressItem(CollectionView *, const IndexPath &p) override { held.append(p); }
    void didScroll(CollectionView *) override { ++scrolls; }

    int sections = 200;
    int items = 50;
    QList<IndexPath> requests, selected, held;
    int scrolls = 0;
};

class CollectionViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto owned = std::make_unique<PinnedGridLayout>();
        // The view takes ownership of the layout when it is moved in below. The raw pointer is
        // kept only to read prepares.
        layout = owned.get();
        view.resize(400, 300);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.registerCell("cell", [] { return new GridCell; });
        view.setCollectionViewLayout(std::move(owned));
        view.setDataSource(&week);
        view.setDelegate(&week);
        view.show();
        // Tests begin only once the window is actually exposed, so the viewport has a real size
        // when cells are laid out.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Counts every CollectionViewCell under the viewport, whether or not visibleCells() reports
    // it. A view that kept stale cells would therefore show up in this count.
    int cellWidgets() { return int(view.viewport()->findChildren<CollectionViewCell *>().size()); }

    Week week;
    CollectionView view;
    PinnedGridLayout *layout = nullptr;
};

TEST_F(CollectionViewTest, OnlyCellsInViewExistWhileScrollingBothWays)
{
    // 400x300 shows at most 5 columns by 7 rows of 101x51 cells.
    const int inView = 5 * 7;
    // The content is 50 columns of 101 by 200 rows of 51, which is 5050 x 10200.
    EXPECT_EQ(view.contentSize(), QSizeF(50 * 101, 200 * 51));
    EXPECT_LE(cellWidgets(), inView);
    int most = 0;
    // The offsets cover both axes, a jump deep into the grid, a small move back and one far past
    // the end that the view must clamp.
    for (const QPointF offset : {QPointF(0, 2000), QPointF(1500, 2000), QPointF(4000, 9000),
                                 QPointF(20, 35), QPointF(99999, 99999)}) {
        view.setContentOffset(offset);
        most = std::max(most, cellWidgets());
        for (CollectionViewCell *cell : view.visibleCells()) {
            // Every visible cell must carry the label for its own index path. This shows that
            // dequeued cells were configured again for where they now sit.
            const IndexPath p = cell->indexPath();
            ASSERT_EQ(static_cast<GridCell *>(cell)->label->text(),
                      QStringLiteral("%1,%2").arg(p.section).arg(p.item()));
        }
    }
    // Up to twice the visible count is allowed, so cells may linger for reuse, but their number
    // must not grow with the distance scrolled.
    EXPECT_LE(most, 2 * inView);
    // Clamped to the content: the last cell shows at the bottom-right.
    EXPECT_EQ(view.contentOffset(), QPointF(50 * 101 - 400, 200 * 51 - 300));
    // Item 49 of section 199 is the bottom-right cell, which exists only if the offset was clamped
    // to the content's end.
    EXPECT_NE(view.cellForItem(IndexPath::forItem(49, 199)), nullptr);
    // Five offsets were set, so the delegate must have heard at least five scrolls.
    EXPECT_GE(week.scrolls, 5);
}

TEST_F(CollectionViewTest, PinnedRowAndColumnFollowTheOffsetAndStayOnTop)
{
    // The offset (730, 1234) lies off the 101 x 51 cell grid, so the pinned cells line up with the
    // edges only if the layout moved them.
    view.setContentOffset(QPointF(730, 1234));
    EXPECT_GT(layout->prepares, 1) << "a layout that asks is prepared again on scroll";

    CollectionViewCell *corner = view.cellForItem(IndexPath::forItem(0, 0));
    ASSERT_NE(corner, nullptr);
    // The corner is pinned on both axes, so it sits at the viewport's origin whatever the offset.
    EXPECT_EQ(corner->geometry().topLeft(), QPoint(0, 0));
    for (CollectionViewCell *cell : view.visibleCells()) {
        const IndexPath p = cell->indexPath();
        if (p.section == 0) {
            EXPECT_EQ(cell->y(), 0) << p.item();
        }
        if (p.item() == 0) {
            EXPECT_EQ(cell->x(), 0) << p.section;
        }
    }
    // What a finger at the corner or on the header row touches is the pinned cell on top.
    struct Case
    {
        QPoint point;
        IndexPath expected;
    };
    // IndexPath{section, item} is the reverse of forItem(item, section). At x=150 the header
    // column is (730+150)/101 = 880/101 = 8. At y=150 the pinned-column row is (1234+150)/51 =
    // 1384/51 = 27.
    for (const Case &c : {Case{{5, 5}, IndexPath::forItem(0, 0)},
                          Case{{150, 10}, IndexPath{0, int((730 + 150) / 101)}},
                          Case{{10, 150}, IndexPath{int((1234 + 150) / 51), 0}}}) {
        EXPECT_EQ(view.indexPathForItemAt(c.point), c.expected);
        QWidget *hit = view.viewport()->childAt(c.point);
        // childAt can return the label inside a cell, so the walk climbs to the enclosing cell.
        // This checks that the topmost widget at the point belongs to the pinned cell the layout's
        // zIndex puts on top.
        while (hit && !qobject_cast<CollectionViewCell *>(hit))
            hit = hit->parentWidget();
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(static_cast<CollectionViewCell *>(hit)->indexPath(), c.expected);
    }
}

TEST_F(CollectionViewTest, ReloadItemsRefreshesOnlyThoseCells)
{
    week.requests.clear();
    // At offset zero, item 2 of section 3 sits at (202, 153), on screen. Item 40 of section 150 is
    // far outside the 400x300 viewport.
    const IndexPath target = IndexPath::forItem(2, 3);
    CollectionViewCell *before = view.cellForItem(target);
    ASSERT_NE(before, nullptr);
    view.reloadItems({target, IndexPath::forItem(40, 150)});
    // Only the visible target is asked for again. The off-screen path creates no cell and makes no
    // request.
    EXPECT_EQ(week.requests, QList<IndexPath>{target});
    EXPECT_NE(view.cellForItem(target), nullptr);
    EXPECT_EQ(view.cellForItem(IndexPath::forItem(40, 150)), nullptr);

    // A reload with fewer rows drops the cells beyond them.
    week.sections = 2;
    view.reloadData();
    for (CollectionViewCell *cell : view.visibleCells())
        EXPECT_LT(cell->indexPath().section, 2);
    // Two rows remain. Columns start at x = 0, 101, 202, 303 and 404, so only the first four cross
    // the 400-wide view: 2 x 4 = 8 cells.
    EXPECT_EQ(view.visibleCells().size(), 2 * 4);
}

TEST_F(CollectionViewTest, TapsAndLongPressesReachTheDelegate)
{
    // Section 120 is off screen at offset zero. The tap both reports the selection and scrolls the
    // cell into view, as the next check requires.
    EXPECT_TRUE(view.tapItem(IndexPath::forItem(3, 120)));
    EXPECT_EQ(week.selected, QList<IndexPath>{IndexPath::forItem(3, 120)});
    EXPECT_NE(view.cellForItem(IndexPath::forItem(3, 120)), nullptr) << "scrolled into view";
    EXPECT_TRUE(view.longPressItem(IndexPath::forItem(1, 1)));
    EXPECT_EQ(week.held, QList<IndexPath>{IndexPath::forItem(1, 1)});
    // Item 50 is one past the last column and section 200 one past the last row, so both taps
    // return false.
    EXPECT_FALSE(view.tapItem(IndexPath::forItem(50, 1)));
    EXPECT_FALSE(view.tapItem(IndexPath::forItem(0, 200)));

    week.selected.clear();
    week.held.clear();
    view.setContentOffset(QPointF(0, 0));
    CollectionViewCell *cell = view.cellForItem(IndexPath::forItem(2, 2));
    ASSERT_NE(cell, nullptr);
    // A click on the label inside the cell still selects it, so clicks on a cell's child widgets
    // reach the view.
    QTest::mouseClick(static_cast<GridCell *>(cell)->label, Qt::LeftButton);
    EXPECT_EQ(week.selected, QList<IndexPath>{IndexPath::forItem(2, 2)});

    // The clock is set before the press and moved 600 ms on before the release. The view measures
    // the hold on this clock, so the test needs no real waiting.
    const QDateTime t0(QDate(2026, 3, 3), QTime(10, 0));
    platform::Clock::setForTesting(t0);
    QTest::mousePress(cell, Qt::LeftButton);
    platform::Clock::setForTesting(t0.addMSecs(600));
    QTest::mouseRelease(cell, Qt::LeftButton);
    EXPECT_EQ(week.held, QList<IndexPath>{IndexPath::forItem(2, 2)});
    EXPECT_EQ(week.selected.size(), 1) << "a long press is not also a tap";
    // Resetting the clock keeps later tests on real time.
    platform::Clock::reset();
}

// A press is told apart when it ends, by how long it was held on the injected clock.
TEST_F(CollectionViewTest, LongPressIsAHoldOfHalfASecondEnded)
{
    // At offset zero, item 2 of section 2 is at (202, 102) and stays on screen for every case.
    view.setContentOffset(QPointF(0, 0));
    struct Case
    {
        int heldMs;
        bool releasedInside;
        int taps, longPresses;
    };
    // The boundary is 500 ms: 499 is a tap and 500 a long press, with no upper bound. A release at
    // (-50,-50) relative to the cell falls outside it and counts as neither, however long the
    // hold.
    const std::vector<Case> cases = {
        {0, true, 1, 0},   {499, true, 1, 0},  {500, true, 0, 1},  {650, true, 0, 1},
        {799, true, 0, 1}, {5000, true, 0, 1}, {650, false, 0, 0}, {100, false, 0, 0},
    };
    const QDateTime t0(QDate(2026, 3, 3), QTime(10, 0));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.heldMs);
        week.selected.clear();
        week.held.clear();
        CollectionViewCell *cell = view.cellForItem(IndexPath::forItem(2, 2));
        ASSERT_NE(cell, nullptr);
        platform::Clock::setForTesting(t0);
        QTest::mousePress(cell, Qt::LeftButton, {}, QPoint(5, 5));
        // Nothing is reported while the finger is down.
        platform::Clock::setForTesting(t0.addMSecs(c.heldMs));
        // Processing events here lets any timer in the view fire while the clock says the finger
        // is still down. That is how the test checks that nothing is reported before the release.
        QCoreApplication::processEvents();
        EXPECT_TRUE(week.held.isEmpty());
        QTest::mouseRelease(cell, Qt::LeftButton, {},
                            c.releasedInside ? QPoint(5, 5) : QPoint(-50, -50));
        EXPECT_EQ(week.selected.size(), c.taps);
        EXPECT_EQ(week.held.size(), c.longPresses);
    }
    platform::Clock::reset();
}

} // namespace
