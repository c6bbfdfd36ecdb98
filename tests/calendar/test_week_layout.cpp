// The week grid's layout: frames, one-point spacing, pinned header row and time column, content
// size, and when frames are rebuilt.

#include "calendar/CustomCollectionViewLayout.h"

#include "platform/CollectionView.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace calendar;
using platform::IndexPath;

namespace {

// Data source for the layout tests: sections are the grid's rows and items its columns, and both
// counts are public so a test can change them before calling reloadData; each cell comes from the
// reuse queue under the "cell" identifier that SetUp registers.
class Source : public platform::CollectionViewDataSource
{
public:
    int sections = 13;
    int items = 7;
    int numberOfSections(platform::CollectionView *) override { return sections; }
    int numberOfItems(platform::CollectionView *, int) override { return items; }
    platform::CollectionViewCell *cellForItem(platform::CollectionView *cv,
                                              const IndexPath &p) override
    {
        return cv->dequeueReusableCell(QStringLiteral("cell"), p);
    }
};

class LayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Scroll bars and frame are turned off so the bounds are exactly the 1024×600 the widget
        // is resized to, which the last assertion of SetUp checks and every expected frame below
        // relies on.
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setFrameShape(QFrame::NoFrame);
        view.resize(1024, 600);
        auto owned = std::make_unique<CustomCollectionViewLayout>();
        layout = owned.get();
        layout->numberOfColumns = 7;
        // The view takes ownership of the layout; `layout` only borrows it, which holds because
        // the view lives as long as the fixture.
        view.setCollectionViewLayout(std::move(owned));
        view.registerCell(QStringLiteral("cell"), [] { return new platform::CollectionViewCell; });
        view.setDataSource(&source);
        view.show();
        view.reloadData();
        platform::testing::drainEvents();
        ASSERT_EQ(view.boundsSize(), QSizeF(1024, 600));
    }

    QRectF frame(int item, int section) const
    {
        // Dereferences the optional at once, so callers ask only for items inside the current
        // counts; out-of-range paths are tested through layoutAttributesForItem itself.
        return layout->layoutAttributesForItem(IndexPath::forItem(item, section))->frame;
    }

    Source source;
    platform::CollectionView view;
    CustomCollectionViewLayout *layout = nullptr;
};

} // namespace

TEST_F(LayoutTest, FramesAndContentSize)
{
    // Worked numbers: 144.2857 × 7 = 1010. The expected xs agree with x = floor(i × 145.2857), one
    // point of spacing per column: item 3 is at floor(435.86) = 435 and item 4 at floor(581.14) =
    // 581, so item 3 is 146 wide. Rows are 100 high plus one point, so section 2 starts at 2 × 101
    // = 202, and 13 rows give 13 × 100 + 12 = 1312.
    EXPECT_NEAR(layout->itemsSize().at(0).width(), 144.2857, 0.001);
    EXPECT_DOUBLE_EQ(layout->itemsSize().at(0).height(), 100);
    EXPECT_EQ(layout->collectionViewContentSize(), QSizeF(1017, 1312));
    const qreal xs[] = {0, 145, 290, 435, 581, 726, 871};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(frame(i, 3).x(), xs[i]) << i;
    EXPECT_EQ(frame(3, 3).width(), 146);
    EXPECT_EQ(frame(1, 2).y(), 202);
    // Only items 0 to 6 exist with seven per section, so item 7 gets no attributes at all.
    EXPECT_EQ(view.collectionViewLayout()->layoutAttributesForItem(IndexPath::forItem(7, 1)),
              std::nullopt);
}

TEST_F(LayoutTest, PinnedRowAndColumnFollowTheScroll)
{
    // Nine columns make the content wider than the view, so it scrolls both ways.
    source.items = 9;
    // Items keep their width of 144.2857 with nine columns (item 3 of row 5 still sits at x = 435,
    // and row 5 at y = 5 × 101 = 505), so the content is wider than the 1024-point view, and 14
    // rows make it taller than the view.
    layout->numberOfColumns = 9;
    source.sections = 14;
    view.reloadData();
    view.setContentOffset(QPointF(120, 340));
    platform::testing::drainEvents();
    ASSERT_EQ(view.contentOffset(), QPointF(120, 340));
    // Row 0 is pinned to the top of the visible area and item 0 of each row to its left edge, both
    // following the offset of (120, 340).
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(frame(i, 0).y(), 340) << i;
    for (int s = 0; s < 14; ++s)
        EXPECT_EQ(frame(0, s).x(), 120) << s;
    EXPECT_EQ(frame(0, 0).topLeft(), QPointF(120, 340));
    EXPECT_EQ(frame(3, 5).topLeft(), QPointF(435, 505)) << "plain cells stay";

    const auto z = [&](int item, int section) {
        return layout->layoutAttributesForItem(IndexPath::forItem(item, section))->zIndex;
    };
    // The corner cell (1024) is drawn above both pinned strips (1023), and plain cells (0) pass
    // beneath them while scrolling.
    EXPECT_EQ(z(0, 0), 1024);
    EXPECT_EQ(z(4, 0), 1023);
    EXPECT_EQ(z(0, 6), 1023);
    EXPECT_EQ(z(2, 6), 0);

    // The visible rectangle holds the pinned cells as well as the scrolled ones.
    const QList<platform::LayoutAttributes> visible =
        layout->layoutAttributesForElements(QRectF(QPointF(120, 340), QSizeF(1024, 600)));
    const auto has = [&](int item, int section) {
        return std::any_of(visible.begin(), visible.end(),
                           [&](const platform::LayoutAttributes &a) {
                               return a.indexPath == IndexPath::forItem(item, section);
                           });
    };
    // Row 1 spans y 101 to 201, above the rectangle's top at 340, so it is left out; item 0 of row
    // 9 is included because it belongs to the pinned column.
    EXPECT_TRUE(has(0, 0));
    EXPECT_TRUE(has(3, 0));
    EXPECT_TRUE(has(0, 9));
    EXPECT_FALSE(has(3, 1)) << "scrolled out of view";
    EXPECT_TRUE(view.cellForItem(IndexPath::forItem(0, 0)) != nullptr);
    EXPECT_EQ(view.cellForItem(IndexPath::forItem(3, 1)), nullptr) << "virtualized";
}

TEST_F(LayoutTest, RebuiltOnlyWhenTheRowCountChanges)
{
    // A reload with the same row count keeps the attributes already built, one list per row. A new
    // count rebuilds them: 5 rows give a height of 5 × 100 + 4 = 504, and the width stays 1017.
    view.setContentOffset(QPointF(0, 0));
    const QRectF before = frame(2, 4);
    view.reloadData();
    EXPECT_EQ(frame(2, 4), before);
    EXPECT_EQ(layout->itemAttributes().size(), 13);

    source.sections = 5;
    view.reloadData();
    EXPECT_EQ(layout->itemAttributes().size(), 5);
    EXPECT_EQ(layout->collectionViewContentSize(), QSizeF(1017, 504));
}

TEST(LayoutEdge, NoColumnsGivesEmptyRowsAndNoContent)
{
    // numberOfColumns is never set here. The layout still builds one empty list per section and
    // reports a zero content size, even though the view is never shown.
    Source source;
    platform::CollectionView view;
    view.resize(400, 300);
    auto owned = std::make_unique<CustomCollectionViewLayout>();
    CustomCollectionViewLayout *layout = owned.get();
    view.setCollectionViewLayout(std::move(owned));
    view.registerCell(QStringLiteral("cell"), [] { return new platform::CollectionViewCell; });
    view.setDataSource(&source);
    view.reloadData();
    ASSERT_EQ(layout->itemAttributes().size(), 13);
    EXPECT_TRUE(layout->itemAttributes().first().isEmpty());
    EXPECT_EQ(layout->collectionViewContentSize(), QSizeF(0, 0));
}
