/*
 * Tests DownloadBudget, a byte count per holder under a capacity. A holder may raise its count
 * only while the total stays within capacity, except the first holder in line, which may always
 * grow, and lowering a count is never refused. A table of hold and leave steps is replayed against
 * a budget of 100, checking the grant, the holder's count and the total after each step, then the
 * peak reached.
 */
#include "platform/DownloadBudget.h"

#include <gtest/gtest.h>

using platform::DownloadBudget;

namespace {

TEST(DownloadBudget, HoldersWaitPastItsCapacityButTheFirstInLineAlwaysGoesOn)
{
    enum class Step { Hold, Leave };
    const struct
    {
        const char *name;
        Step step;
        quint64 holder;
        qint64 bytes;
        bool granted;
        qint64 inUse;
    } steps[] = {
        {"the first joins and fits", Step::Hold, 1, 60, true, 60},
        {"a second fits beside it", Step::Hold, 2, 30, true, 90},
        {"the second would pass the capacity: it waits", Step::Hold, 2, 50, false, 90},
        {"a newcomer holding nothing yet", Step::Hold, 3, 0, true, 90},
        {"the newcomer would pass it: it waits", Step::Hold, 3, 20, false, 90},
        {"exactly the capacity fits", Step::Hold, 3, 10, true, 100},
        {"the first in line goes on past it", Step::Hold, 1, 150, true, 190},
        {"holding less is never refused", Step::Hold, 2, 5, true, 165},
        {"nor is holding the same", Step::Hold, 2, 5, true, 165},
        {"the first leaves: its bytes come back", Step::Leave, 1, 0, true, 15},
        {"the second is now first and goes on", Step::Hold, 2, 500, true, 510},
        {"the third still waits behind it", Step::Hold, 3, 11, false, 510},
        {"a holder it never knew leaves: nothing changes", Step::Leave, 9, 0, true, 510},
        {"the second leaves", Step::Leave, 2, 0, true, 10},
        {"the third is first", Step::Hold, 3, 400, true, 400},
        {"a negative size holds nothing", Step::Hold, 3, -5, true, 0},
        {"the last leaves", Step::Leave, 3, 0, true, 0},
    };
    // Tracing the table: 60 + 30 = 90, and holder 2 asking 50 would make 120, so it is refused.
    // Holder 3 joins at 0, is refused 20 (110), then takes 10 for exactly 100. Holder 1, first in
    // line, grows to 150 for a total of 190.
    DownloadBudget budget(100);
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        if (s.step == Step::Hold) {
            const qint64 before = budget.held(s.holder);
            EXPECT_EQ(budget.hold(s.holder, s.bytes), s.granted);
            // A refused hold leaves the holder's count as it was. A granted hold sets it to the
            // new size, with negative sizes counted as zero.
            EXPECT_EQ(budget.held(s.holder), s.granted ? qMax<qint64>(0, s.bytes) : before);
        } else {
            budget.leave(s.holder);
            EXPECT_EQ(budget.held(s.holder), 0);
        }
        EXPECT_EQ(budget.inUse(), s.inUse);
    }
    // The peak is the highest total seen: 510, when holder 2, by then first, held 500 beside
    // holder 3's 10.
    EXPECT_EQ(budget.peak(), 510);
}

TEST(DownloadBudget, ALowerCapacityHoldsNewBytesBackUntilEnoughLeave)
{
    DownloadBudget budget(100);
    // Holders are put in line explicitly here, 1 before 2.
    budget.join(1);
    budget.join(2);
    ASSERT_TRUE(budget.hold(1, 40));
    ASSERT_TRUE(budget.hold(2, 40));
    budget.setCapacity(50);
    // 40 + 40 = 80 is already over the lowered 50, so holder 2 cannot grow but may keep its 40.
    // Once holder 1 leaves, holder 2 is first and may take 50.
    EXPECT_FALSE(budget.hold(2, 41)) << "already past the lowered capacity";
    EXPECT_TRUE(budget.hold(2, 40)) << "what it holds stays";
    budget.leave(1);
    EXPECT_TRUE(budget.hold(2, 50));
    EXPECT_EQ(budget.capacity(), 50);
}

} // namespace
