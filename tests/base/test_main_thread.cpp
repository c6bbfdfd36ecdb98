// Delivery on the main thread to a caller whose context may have ended meanwhile.

#include "base/MainThread.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace base;

namespace {

// Context::None passes a null guard. DestroyedBeforeDelivery resets the context object after
// deliverOnMain has been issued but before the event loop has run, so the work must be dropped.
enum class Context { None, Alive, DestroyedBeforeDelivery };
// DestroyedBeforeDelivery resets the receiver in the same window between issuing and processing,
// so the work must be dropped.
enum class Receiver { Alive, DestroyedBeforeDelivery };

struct Case
{
    const char *name;
    Context context;
    // When true, the call is made from a std::thread that is joined before any check, so the work
    // is queued from a thread other than the main one.
    bool fromWorker;
    Receiver receiver;
    bool runs;
};

const Case kCases[] = {
    {"NoContext", Context::None, false, Receiver::Alive, true},
    {"NoContextFromWorker", Context::None, true, Receiver::Alive, true},
    {"ContextAlive", Context::Alive, false, Receiver::Alive, true},
    {"ContextAliveFromWorker", Context::Alive, true, Receiver::Alive, true},
    {"ContextGone", Context::DestroyedBeforeDelivery, false, Receiver::Alive, false},
    {"ContextGoneFromWorker", Context::DestroyedBeforeDelivery, true, Receiver::Alive, false},
    {"ReceiverGone", Context::None, false, Receiver::DestroyedBeforeDelivery, false},
    {"ReceiverGoneFromWorker", Context::Alive, true, Receiver::DestroyedBeforeDelivery, false},
};

class DeliverOnMain : public ::testing::TestWithParam<Case>
{
};

TEST_P(DeliverOnMain, RunsOnTheMainThreadOnlyWhileTheCallerIsThere)
{
    const Case &c = GetParam();
    auto receiver = std::make_unique<QObject>();
    auto context = std::make_unique<QObject>();
    // With no context the guard gets a null pointer, so only the receiver's lifetime decides
    // whether the work runs.
    QObject *const given = c.context == Context::None ? nullptr : context.get();

    bool ran = false;
    QThread *ranOn = nullptr;
    bool marked = false;
    // The marker is posted to the application object after deliverOnMain returns. Seeing it set is
    // taken to mean the delivery's queued turn has passed, whether or not it ran.
    auto issue = [&] {
        deliverOnMain(receiver.get(), ContextGuard(given), [&] {
            ran = true;
            ranOn = QThread::currentThread();
        });
        // Queued behind the delivery: once it has run, the delivery had its turn.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { marked = true; }, Qt::QueuedConnection);
    };
    if (c.fromWorker)
        std::thread(issue).join();
    else
        issue();

    // Never at once, not even from the main thread.
    EXPECT_FALSE(ran);
    // Both resets happen on the main thread before waitUntil spins the event loop, so nothing
    // queued has run yet.
    if (c.context == Context::DestroyedBeforeDelivery)
        context.reset();
    if (c.receiver == Receiver::DestroyedBeforeDelivery)
        receiver.reset();

    // The wait is on the marker rather than on ran, so cases where ran must stay false still
    // finish. The limit is 60000 ms.
    ASSERT_TRUE(platform::testing::waitUntil([&] { return marked; }, 60000));
    EXPECT_EQ(ran, c.runs);
    if (c.runs) {
        // The application object's thread is the main thread, so this pins where the work ran.
        EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
    }
}

// Each case reports under its own name field, for example ContextGoneFromWorker.
INSTANTIATE_TEST_SUITE_P(Cases, DeliverOnMain, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
