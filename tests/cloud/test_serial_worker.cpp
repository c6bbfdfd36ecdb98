// The store's worker thread: tasks in the order posted, with the worker's timers, every task
// posted run before it stops, and a stop that never waits for good, whoever lets go of it last.

#include "cloud/SerialWorker.h"

#include "support/TestSupport.h"

#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

using cloud::SerialWorker;
using platform::testing::waitUntil;

namespace {

TEST(SerialWorker, RunsEveryTaskPostedInOrderBeforeItStops)
{
    std::vector<int> ran; // worker thread only, until the worker is gone
    {
        SerialWorker worker(QStringLiteral("test-worker"));
        for (int i = 0; i < 2000; ++i)
            worker.post([&ran, i] { ran.push_back(i); });
        // A task posted by a task before the stop is still run.
        worker.post([&] { worker.post([&ran] { ran.push_back(-1); }); });
    }
    ASSERT_EQ(ran.size(), 2001u);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(ran[size_t(i)], i);
    EXPECT_EQ(ran.back(), -1);
}

TEST(SerialWorker, TimersMadeOnTheWorkerFireThere)
{
    std::unique_ptr<QTimer> timer; // made, fired and dropped on the worker
    std::atomic<bool> fired{false}, onWorker{false};
    SerialWorker worker(QStringLiteral("test-worker"));
    worker.post([&] {
        timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, [&] {
            onWorker = worker.isCurrentThread();
            fired = true;
        });
        timer->start(30);
    });
    EXPECT_TRUE(waitUntil([&] { return fired.load(); }, 30000));
    EXPECT_TRUE(onWorker);
    worker.post([&] { timer.reset(); });
}

// The last owner of a store can be a task's closure, let go of on the worker itself: what was
// queued behind it still runs, while the owner is whole (its tasks use it), and nothing hangs.
TEST(SerialWorker, LetGoOfOnItsOwnThreadItRunsWhatIsQueuedAndStops)
{
    struct Owner
    {
        ~Owner()
        {
            worker.reset();
            *gone = true;
        }
        std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);
        std::unique_ptr<SerialWorker> worker =
            std::make_unique<SerialWorker>(QStringLiteral("test-worker"));
    };
    auto owner = std::make_shared<Owner>();
    SerialWorker *worker = owner->worker.get();
    const auto gone = owner->gone;
    QSemaphore posted;
    std::atomic<bool> ran{false}, ranWhileOwned{false};
    worker->post([owner = std::move(owner), &posted]() mutable {
        posted.acquire();
        owner.reset();
    });
    worker->post([&, gone] {
        ranWhileOwned = !*gone;
        ran = true;
    });
    posted.release();
    EXPECT_TRUE(waitUntil([&] { return gone->load(); }, 30000));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(ranWhileOwned);
}

TEST(SerialWorker, AStopWaitsForATaskThatNeverEndsOnlyWithinItsBound)
{
    QSemaphore release;
    std::atomic<bool> started{false}, queuedRan{false};
    std::atomic<int> running{0};
    SerialWorker::setProcessEnding(true);
    {
        SerialWorker worker(QStringLiteral("test-worker"), std::chrono::milliseconds(200));
        worker.post([&] {
            ++running;
            started = true;
            release.acquire();
            --running;
        });
        worker.post([&] { queuedRan = true; });
        ASSERT_TRUE(waitUntil([&] { return started.load(); }, 30000));
    }
    SerialWorker::setProcessEnding(false);
    // The worker was left to its task, and what was queued behind it is dropped.
    EXPECT_EQ(running, 1);
    release.release();
    EXPECT_TRUE(waitUntil([&] { return running == 0; }, 30000));
    EXPECT_FALSE(queuedRan);
}

} // namespace
