// An embedded store that another program keeps locked (an import, a backup): opening it says
// that it is only busy, and a closing desk finishes or names every write still waiting for it.

#include "cloud/SqliteBackend.h"
#include "cloud/StoreEngine.h"
#include "support/StoreLock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace cloud;
using testing_support::StoreLock;

namespace {

class StoreLocks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(SqliteBackend::open(m_store, &error)) << error.toStdString();
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    std::shared_ptr<StoreEngine> engine(int busyTimeoutMs)
    {
        QString error;
        std::shared_ptr<Backend> backend =
            SqliteBackend::open(m_store, &error, SqliteOpenOptions{true, busyTimeoutMs});
        EXPECT_TRUE(backend) << error.toStdString();
        return StoreEngine::create(backend);
    }
    static Mutation set(const QString &id)
    {
        return Mutation{Mutation::Kind::Set, "visits", id, {{"room", Value(QStringLiteral("2"))}}};
    }
    QStringList stored()
    {
        QString error;
        auto backend = SqliteBackend::open(m_store, &error);
        EXPECT_TRUE(backend) << error.toStdString();
        QStringList ids;
        Error e;
        if (backend) {
            EXPECT_TRUE(backend->scan(
                "visits",
                [&](const QString &id, const Data &) {
                    ids.append(id);
                    return true;
                },
                &e));
        }
        return ids;
    }
    static bool waitUntil(const std::function<bool()> &done)
    {
        for (QDeadlineTimer deadline(10000); !done();) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    QTemporaryDir m_dir;
    const QString m_store = path("store.sqlite");
};

TEST_F(StoreLocks, OpeningALockedStoreSaysItIsOnlyBusy)
{
    const struct
    {
        const char *name;
        StoreLock::Kind kind;
    } cases[] = {
        {"a write transaction", StoreLock::Kind::Write},
        {"an exclusive lock", StoreLock::Kind::Exclusive},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StoreLock lock(m_store, c.kind);
        ASSERT_TRUE(lock.held());
        QString error;
        bool busy = false;
        EXPECT_FALSE(
            SqliteBackend::open(m_store, &error, SqliteOpenOptions{true, 5000, 50}, &busy));
        EXPECT_TRUE(busy);
        EXPECT_TRUE(error.contains("locked")) << error.toStdString();
        lock.release();
        auto backend =
            SqliteBackend::open(m_store, &error, SqliteOpenOptions{true, 5000, 50}, &busy);
        EXPECT_TRUE(backend) << error.toStdString();
        EXPECT_FALSE(busy);
    }
}

TEST_F(StoreLocks, ABrokenStoreIsNotBusy)
{
    QFile text(path("notes.sqlite"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a database at all, but long enough to have a header of one");
    text.close();
    ASSERT_TRUE(QDir().mkpath(path("folder.sqlite")));
    for (const char *name : {"notes.sqlite", "folder.sqlite"}) {
        SCOPED_TRACE(name);
        QString error;
        bool busy = true;
        EXPECT_FALSE(SqliteBackend::open(path(name), &error, {}, &busy));
        EXPECT_FALSE(busy) << error.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST_F(StoreLocks, AWriteBehindALockIsSavedWhenTheLockGoesInTime)
{
    auto store = engine(10000);
    StoreLock lock(m_store, StoreLock::Kind::Write);
    ASSERT_TRUE(lock.held());
    store->commit({set("v1")}, {}, nullptr);
    QThread::msleep(100); // the write now waits for the lock
    lock.release();
    EXPECT_TRUE(store->finishWrites(15000).isEmpty());
    store.reset();
    EXPECT_EQ(stored(), QStringList{"v1"});
}

TEST_F(StoreLocks, WritesStillBehindALockAtTheEndAreNamedInTheOrderIssued)
{
    // A lock held far longer than the closing desk waits: its wait is given up, not sat out.
    auto store = engine(600000);
    StoreLock lock(m_store, StoreLock::Kind::Write);
    ASSERT_TRUE(lock.held());
    int completions = 0;
    for (const char *id : {"v1", "v2", "v3"})
        store->commit(
            {set(id)}, [&](const Error *) { ++completions; }, nullptr);
    store->commit({set("v4"), set("v5")}, {}, nullptr);
    const QList<UnsavedWrite> lost = store->finishWrites(300);
    ASSERT_EQ(lost.size(), 4);
    const QStringList documents = {"visits/v1", "visits/v2", "visits/v3", "visits/v4, visits/v5"};
    for (qsizetype i = 0; i < lost.size(); ++i) {
        EXPECT_EQ(lost[i].documents, documents[i]);
        // Each failed, the first on the lock; none was left running.
        EXPECT_FALSE(lost[i].reason.isEmpty());
        EXPECT_FALSE(lost[i].reason.contains("did not answer")) << lost[i].reason.toStdString();
    }
    EXPECT_TRUE(lost[0].reason.contains("locked")) << lost[0].reason.toStdString();
    // A write still running now would be saved once the lock goes: none may be.
    lock.release();
    store.reset();
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(completions, 0); // nobody is left to hear of them but the log
}

// A failure counts as told only when a completion took it in while the desk was open, whether the
// store answered it or it was refused at once (a bad name).
TEST_F(StoreLocks, AFailureIsNamedAtTheEndUnlessAScreenTookItInWhileOpen)
{
    enum class Follower { Completion, None, ContextGone };
    const struct
    {
        const char *name;
        Follower follower;
        bool closedFirst; // the window closed before the failure came back
        bool delivered;   // the failure came back before the end
        bool named;
    } cases[] = {
        {"completion ran while open", Follower::Completion, false, true, false},
        {"completion still queued", Follower::Completion, false, false, true},
        {"no completion", Follower::None, false, true, true},
        {"its context gone", Follower::ContextGone, false, true, true},
        {"completion ran once the window closed", Follower::Completion, true, true, true},
    };
    for (const auto &c : cases)
        for (const bool refused : {false, true}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(refused ? "refused at once" : "answered by the store");
            auto store = engine(5000);
            bool failed = false;
            auto context = std::make_unique<QObject>();
            store->commit({set("saved")}, {}, nullptr);
            if (c.closedFirst)
                store->deskClosed();
            Completion completion;
            if (c.follower != Follower::None)
                completion = [&](const Error *error) { failed = error != nullptr; };
            const Mutation missing{Mutation::Kind::Update,
                                   "visits",
                                   "missing\nline",
                                   {{"room", Value(QStringLiteral("3"))}}};
            QObject *gone = c.follower == Follower::ContextGone ? context.get() : nullptr;
            if (refused)
                store->refuse({missing}, Error{Error::Code::InvalidArgument, "Invalid name."},
                              completion, gone);
            else
                store->commit({missing}, completion, gone);
            if (c.follower == Follower::ContextGone)
                context.reset();
            if (c.delivered) {
                // Answers come back in the order issued: this one's last.
                bool after = false;
                store->commit(
                    {set("after")}, [&](const Error *) { after = true; }, nullptr);
                ASSERT_TRUE(waitUntil([&] { return after; }));
            }
            const QList<UnsavedWrite> lost = store->finishWrites(5000);
            EXPECT_EQ(failed, c.follower == Follower::Completion && c.delivered);
            if (!c.named) {
                EXPECT_TRUE(lost.isEmpty());
                continue;
            }
            ASSERT_EQ(lost.size(), 1);
            // One line each, whatever the identifier holds.
            EXPECT_EQ(lost[0].documents, QStringLiteral("visits/missing\uFFFDline"));
            EXPECT_FALSE(lost[0].reason.isEmpty());
            EXPECT_FALSE(lost[0].reason.contains('\n'));
            EXPECT_FALSE(lost[0].maybeSaved);
        }
}

} // namespace
