/*
 * Tests DecodeBudget, which estimates from an encoded image's header how many bytes a decode will
 * hold, and admits decodes in the order asked while their sizes fit a capacity. The estimate tests
 * encode synthetic pictures in several formats and compare the results with the sizes of the luma
 * coefficients and of the 32-bit pixels. The admission tests run each request on a Holder thread
 * that blocks in admit() and keeps its bytes until released. Meanwhile the test polls waiting()
 * and inUse() to see who is in line and how much is held.
 */
#include "platform/DecodeBudget.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QImage>
#include <QImageWriter>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

using platform::DecodeBudget;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// The pixels vary with x and y rather than being one flat colour. progressive switches the writer
// to progressive scans for formats that have them.
QByteArray encoded(int width, int height, const char *format, bool progressive = false)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x & 255, y & 255, (x * y) & 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

TEST(DecodeBudget, EstimatesWhatADecodeHoldsFromTheHeader)
{
    constexpr int w = 2000, h = 1500;
    const QByteArray baseline = encoded(w, h, "jpeg");
    const QByteArray progressive = encoded(w, h, "jpeg", true);
    const QByteArray png = encoded(w, h, "png");
    // The luma coefficients alone of the whole picture: 64 two-byte values per 8x8 block.
    constexpr qint64 lumaCoefficients = qint64(w) * h * 2;
    constexpr qint64 fullPicture = qint64(w) * h * 4;
    const QSize row(60, 60);

    // A baseline JPEG decodes at an eighth and is scaled: a few rows and a small picture.
    EXPECT_LT(DecodeBudget::estimate(baseline, row), lumaCoefficients / 2);
    // At its own size it is the whole picture.
    EXPECT_GE(DecodeBudget::estimate(baseline, QSize()), fullPicture);
    // A progressive one holds every coefficient until its last scan, whatever the size asked.
    EXPECT_GE(DecodeBudget::estimate(progressive, row), lumaCoefficients);
    EXPECT_GE(DecodeBudget::estimate(progressive, QSize()), lumaCoefficients + fullPicture);
    // A PNG is decoded whole before it is scaled.
    EXPECT_GE(DecodeBudget::estimate(png, row), fullPicture);

    // Empty bytes and bytes that are no picture both give -1.
    EXPECT_EQ(DecodeBudget::estimate(QByteArray(), row), -1);
    EXPECT_EQ(DecodeBudget::estimate("not a picture at all", row), -1);
}

TEST(DecodeBudget, AHeaderCutAnywhereIsReadNoFurtherThanItsEnd)
{
    const QByteArray progressive = encoded(64, 48, "jpeg", true);
    // The whole file's estimate must be positive, or the cut-header checks below would prove
    // nothing.
    const qint64 whole = DecodeBudget::estimate(progressive, QSize(8, 8));
    ASSERT_GT(whole, 0);
    // Stepping by 7 from zero cuts the header at many different places, including before and
    // inside each marker.
    for (qsizetype n = 0; n < progressive.size(); n += 7) {
        // A copy of exactly n bytes, so that reading past them is seen by the sanitizers.
        const QByteArray cut(progressive.constData(), n);
        const qint64 estimate = DecodeBudget::estimate(cut, QSize(8, 8));
        // Every prefix gives either -1 or a positive estimate, never zero or any other negative
        // value.
        EXPECT_TRUE(estimate == -1 || estimate > 0) << n;
    }
}

// A thread that asks the budget for `bytes` and holds them until released.
struct Holder
{
    std::atomic<bool> admitted{false};
    std::atomic<bool> refused{false};
    std::atomic<bool> cancel{false};
    std::atomic<bool> release{false};
    std::unique_ptr<QThread> thread;

    Holder(DecodeBudget &budget, qint64 bytes)
    {
        // The thread blocks in admit() until it is admitted or cancel is set, and a refusal ends
        // it at once. Once admitted, it waits for release, with a 20 s limit so a failed test
        // cannot hang. The tests expect the bytes back when the lambda returns and the admission
        // goes out of scope.
        thread.reset(QThread::create([this, &budget, bytes] {
            const DecodeBudget::Admission admission = budget.admit(bytes, &cancel);
            if (!admission) {
                refused = true;
                return;
            }
            admitted = true;
            QDeadlineTimer safety(20000);
            while (!release && !safety.hasExpired())
                QThread::msleep(2);
        }));
        thread->start();
    }
    // Setting both release and cancel ends the thread whether it was admitted or still waiting, so
    // the wait returns.
    ~Holder()
    {
        release = true;
        cancel = true;
        thread->wait();
    }
};

// Polls the flag for up to 10 s and returns its final value.
bool eventually(const std::atomic<bool> &flag)
{
    QDeadlineTimer guard(10000);
    while (!flag && !guard.hasExpired())
        QThread::msleep(2);
    return flag;
}

// Until `count` decodes wait in line: one that fits never waits.
bool inLine(const DecodeBudget &budget, int count)
{
    // The same polling, on the number of decodes waiting.
    QDeadlineTimer guard(10000);
    while (budget.waiting() != count && !guard.hasExpired())
        QThread::msleep(2);
    return budget.waiting() == count;
}

TEST(DecodeBudget, AdmitsWhatFitsInTheOrderAsked)
{
    // With a 100 MiB budget, two 40 MiB decodes fit together, putting 80 MiB in use.
    DecodeBudget budget(100 * kMiB);
    Holder a(budget, 40 * kMiB);
    ASSERT_TRUE(eventually(a.admitted));
    Holder b(budget, 40 * kMiB);
    ASSERT_TRUE(eventually(b.admitted)) << "both fit";
    EXPECT_EQ(budget.inUse(), 80 * kMiB);

    // 80 + 50 = 130 MiB would pass 100, so the large one waits.
    Holder large(budget, 50 * kMiB);
    ASSERT_TRUE(inLine(budget, 1)) << "does not fit beside the two";
    // Would fit, but asked after the large one: it is not overtaken.
    Holder small(budget, 5 * kMiB);
    ASSERT_TRUE(inLine(budget, 2));
    EXPECT_FALSE(large.admitted);
    EXPECT_FALSE(small.admitted);

    a.release = true;
    // When a's 40 MiB leaves, 40 + 50 + 5 = 95 MiB fits, so both waiting decodes enter, the large
    // one first.
    ASSERT_TRUE(eventually(large.admitted));
    ASSERT_TRUE(eventually(small.admitted)) << "fits beside b and the large one";
    EXPECT_EQ(budget.inUse(), 95 * kMiB);

    b.release = true;
    large.release = true;
    small.release = true;
    b.thread->wait();
    large.thread->wait();
    small.thread->wait();
    EXPECT_EQ(budget.inUse(), 0);
}

TEST(DecodeBudget, MoreThanTheWholeBudgetGoesInOnlyAlone)
{
    // 50 MiB is more than the 10 MiB budget itself. It waits until nothing else is in use and then
    // enters alone, and even 1 MiB asked after it waits until it leaves.
    DecodeBudget budget(10 * kMiB);
    Holder small(budget, 1 * kMiB);
    ASSERT_TRUE(eventually(small.admitted));
    Holder huge(budget, 50 * kMiB);
    ASSERT_TRUE(inLine(budget, 1));
    small.release = true;
    ASSERT_TRUE(eventually(huge.admitted));
    Holder after(budget, 1 * kMiB);
    ASSERT_TRUE(inLine(budget, 1));
    EXPECT_FALSE(after.admitted);
    huge.release = true;
    EXPECT_TRUE(eventually(after.admitted));
}

TEST(DecodeBudget, AWaitingDecodeThatIsCancelledLeavesTheLine)
{
    DecodeBudget budget(10 * kMiB);
    Holder first(budget, 8 * kMiB);
    ASSERT_TRUE(eventually(first.admitted));
    Holder cancelled(budget, 8 * kMiB);
    ASSERT_TRUE(inLine(budget, 1));
    Holder next(budget, 2 * kMiB);
    ASSERT_TRUE(inLine(budget, 2)) << "fits, but behind the one that waits";
    // Cancelling the head of the line refuses it, and the 2 MiB request behind it enters: 8 + 2 =
    // 10 MiB, exactly the budget.
    cancelled.cancel = true;
    ASSERT_TRUE(eventually(cancelled.refused));
    EXPECT_TRUE(eventually(next.admitted)) << "the line moved on";
    EXPECT_FALSE(cancelled.admitted);
}

TEST(DecodeBudget, ACapacityChangeAppliesToTheDecodesWaiting)
{
    DecodeBudget budget(10 * kMiB);
    Holder first(budget, 8 * kMiB);
    ASSERT_TRUE(eventually(first.admitted));
    Holder waiting(budget, 8 * kMiB);
    ASSERT_TRUE(inLine(budget, 1));
    // Raising the capacity to 20 MiB lets the waiting 8 MiB in beside the first, for 16 MiB.
    budget.setCapacity(20 * kMiB);
    ASSERT_TRUE(eventually(waiting.admitted));

    // Lowering the capacity to 4 MiB while 16 MiB is in use holds back even 1 MiB until both
    // holders have left.
    budget.setCapacity(4 * kMiB);
    Holder held(budget, 1 * kMiB);
    ASSERT_TRUE(inLine(budget, 1)) << "16 MiB in use under a 4 MiB budget";
    first.release = true;
    waiting.release = true;
    EXPECT_TRUE(eventually(held.admitted));
}

} // namespace
