// A print server that takes the connection and then says nothing: asking for a queue gives up
// within its time-outs, and the words say only what is known (no error number CUPS never set).

#include "platform/PrintQueue.h"
#include "platform/PrintTracker.h"
#include "support/TestSupport.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace platform;

namespace {

class SilentServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_silent.listen(QHostAddress::LocalHost));
        m_before = qgetenv("CUPS_SERVER");
        qputenv("CUPS_SERVER",
                QByteArray("127.0.0.1:") + QByteArray::number(m_silent.serverPort()));
    }
    void TearDown() override
    {
        if (m_before.isNull())
            qunsetenv("CUPS_SERVER");
        else
            qputenv("CUPS_SERVER", m_before);
    }

    // What the desk says of a queue in this state, once its tracker has followed it.
    static std::optional<PrintOutcome> outcomeOf(const PrintQueue &queue, const QueueStatus &status)
    {
        PrintTracker tracker(queue.name(), {}, {}, {200, 20000, 300});
        std::optional<PrintOutcome> outcome;
        QObject::connect(&tracker, &PrintTracker::finished,
                         [&](const PrintOutcome &o) { outcome = o; });
        tracker.follow(status, 0, {});
        platform::testing::waitUntil([&] { return outcome.has_value(); }, 30000);
        return outcome;
    }

    // Runs `work` on a thread of its own: CUPS reads the server's address once per thread.
    template <class F> void onFreshThread(F work)
    {
        std::unique_ptr<QThread> thread(QThread::create(std::move(work)));
        thread->start();
        ASSERT_TRUE(thread->wait(60000));
    }

    QTcpServer m_silent; // takes connections in the kernel's backlog; never reads or answers
    QByteArray m_before;
};

TEST_F(SilentServer, ItsSilenceIsToldWithoutAnInventedReason)
{
    const PrintQueue queue(QStringLiteral("velmora-q"), 300);
    QueueStatus status;
    onFreshThread([&] { status = queue.status(); });
    EXPECT_FALSE(status.reached);
    EXPECT_FALSE(status.error.contains(QStringLiteral("Success"))) << status.error.toStdString();

    const std::optional<PrintOutcome> outcome = outcomeOf(queue, status);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->kind, PrintOutcome::Kind::NotPrinted);
    EXPECT_EQ(outcome->message,
              QStringLiteral("The print server did not answer. The receipt was not printed."));
}

TEST_F(SilentServer, AServerNobodyListensAtIsToldInOneSentence)
{
    const quint16 port = m_silent.serverPort();
    m_silent.close(); // connections to the port are now refused
    qputenv("CUPS_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(port));
    const PrintQueue queue(QStringLiteral("velmora-q"), 300);
    QueueStatus status;
    onFreshThread([&] { status = queue.status(); });
    ASSERT_FALSE(status.reached);

    const std::optional<PrintOutcome> outcome = outcomeOf(queue, status);
    ASSERT_TRUE(outcome.has_value());
    // One sentence: the reason in brackets is not a sentence of its own.
    EXPECT_TRUE(outcome->message.startsWith(
        QStringLiteral("The print server did not answer (no connection to 127.0.0.1")))
        << outcome->message.toStdString();
    EXPECT_TRUE(outcome->message.endsWith(QStringLiteral("). The receipt was not printed.")))
        << outcome->message.toStdString();
}

} // namespace
