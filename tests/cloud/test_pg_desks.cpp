// Several desks as separate processes on one PostgreSQL server: each desk is a
// velmora-desk-driver process that listens to one day and runs writes it is given.

#include "support/PgTestServer.h"
#include "support/StoreSuite.h"

#include "cloud/PostgresBackend.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>

#include <libpq-fe.h>

#include <csignal>

using namespace cloud;
using namespace storetest;

namespace {

// One desk process: its output lines, and commands sent to it.
class DeskProcess
{
public:
    explicit DeskProcess(const QString &store)
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
        });
        m_process.start(QStringLiteral(VELMORA_DESK_DRIVER), {store});
    }
    ~DeskProcess()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
    bool waitReady()
    {
        return waitFor([&] { return m_lines.contains("ready"); }, 15000);
    }
    // Sends a command; its number.
    int send(const QString &command)
    {
        m_process.write(command.toUtf8() + '\n');
        return ++m_sent;
    }
    // The answer to command `n` ("ok n ..." or "fail n ..."), or empty after `ms`.
    QString answer(int n, int ms = 30000)
    {
        const QString ok = QStringLiteral("ok %1").arg(n), fail = QStringLiteral("fail %1").arg(n);
        QString found;
        waitFor(
            [&] {
                for (const QString &l : std::as_const(m_lines))
                    if (l == ok || l.startsWith(ok + ' ') || l.startsWith(fail + ' '))
                        found = l;
                return !found.isEmpty();
            },
            ms);
        return found;
    }
    QString run(const QString &command) { return answer(send(command)); }
    QStringList lines(const QString &prefix) const
    {
        QStringList out;
        for (const QString &l : m_lines)
            if (l.startsWith(prefix))
                out.append(l.mid(prefix.size()));
        return out;
    }
    QString stderrText() { return QString::fromUtf8(m_process.readAllStandardError()); }
    qint64 pid() const { return m_process.processId(); }
    // Stopped by a signal (state T in /proc).
    bool stopped() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid()));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        return text.mid(text.lastIndexOf(')') + 2).startsWith('T');
    }

private:
    QProcess m_process;
    QStringList m_lines;
    int m_sent = 0;
};

class PgDesks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString why;
        const QString server = pgTestServerUrl(&why);
        if (server.isEmpty()) {
            if (pgServerRequired())
                FAIL() << why.toStdString();
            GTEST_SKIP() << why.toStdString();
        }
        m_database = std::make_unique<PgTestDatabase>(server);
        ASSERT_TRUE(m_database->isValid())
            << "the PostgreSQL test server does not answer: " << m_database->error().toStdString();
    }
    QString store() const { return m_database->url(); }

    std::unique_ptr<PgTestDatabase> m_database;
};

TEST_F(PgDesks, DeskBSeesExactlyTheChangesOfDeskAInOrder)
{
    DeskProcess a(store()), b(store());
    ASSERT_TRUE(a.waitReady() && b.waitReady()) << a.stderrText().toStdString();
    struct Step
    {
        const char *command;
        const char *seen;
    };
    const std::vector<Step> steps = {
        {"set x 0", "+x 0"}, {"update x 1", "~x 1"}, {"set y 5", "+y 5"}, {"update x 2", "~x 2"},
        {"delete x", "-x"},  {"update y 6", "~y 6"}, {"set x 7", "+x 7"},
    };
    QStringList expected;
    for (const Step &step : steps) {
        EXPECT_TRUE(a.run(step.command).startsWith("ok")) << step.command;
        expected.append(step.seen);
        ASSERT_TRUE(waitFor([&] { return b.lines("change ").size() >= expected.size(); }))
            << step.command;
    }
    // A burst without waiting in between: every change arrives, none twice, none out of order.
    int last = 0;
    for (int i = 1; i <= 50; ++i)
        last = a.send(QStringLiteral("update y %1").arg(100 + i));
    EXPECT_TRUE(a.answer(last).startsWith("ok"));
    ASSERT_TRUE(waitFor([&] { return b.lines("change ").last() == "~y 150"; }));
    const QStringList seen = b.lines("change ");
    EXPECT_EQ(seen.mid(0, expected.size()), expected);
    int previous = 0;
    for (const QString &line : seen.mid(expected.size())) {
        ASSERT_TRUE(line.startsWith("~y ")) << line.toStdString();
        const int value = line.mid(3).toInt();
        EXPECT_GT(value, previous) << "out of order or twice: " << line.toStdString();
        previous = value;
    }
    EXPECT_TRUE(b.lines("error ").isEmpty());
}

TEST_F(PgDesks, ADeskStoppedInsideASaveHoldsTheOtherDesksOnlyForMoments)
{
    // Desk A stops (a laptop put to sleep) inside a save, its document written and locked, its
    // change-log entry and COMMIT not sent. It stays stopped until B has been answered: B's
    // saves must not wait for A to come back.
    DeskProcess a(store()), b(store());
    ASSERT_TRUE(a.waitReady() && b.waitReady()) << a.stderrText().toStdString();
    ASSERT_TRUE(b.run("set before 1").startsWith("ok"));
    const int held = a.send("hold h 2");
    ASSERT_TRUE(waitFor([&] { return a.stopped(); }, 15000));

    const int during = b.send("set during 3"), after = b.send("update during 4");
    const QString answered = b.answer(during, 20000);
    ::kill(pid_t(a.pid()), SIGCONT);
    ASSERT_TRUE(answered.startsWith("ok"))
        << "B waited for the stopped desk: " << answered.toStdString();
    EXPECT_TRUE(b.answer(after).startsWith("ok"));

    // Once running again, A's save is answered as the server decided, and the desks agree.
    const QString mine = a.answer(held, 45000);
    ASSERT_FALSE(mine.isEmpty());
    const bool saved = mine.startsWith("ok");
    PGconn *conn = PQconnectdb(store().toUtf8().constData());
    PGresult *r = PQexec(conn, "SELECT count(*)::text FROM documents WHERE id='h'");
    EXPECT_EQ(QByteArray(PQgetvalue(r, 0, 0)), saved ? "1" : "0") << mine.toStdString();
    PQclear(r);
    PQfinish(conn);
    EXPECT_TRUE(saved || mine.contains("not saved") || mine.contains("in time"))
        << mine.toStdString();
    const QString expected = saved ? "before=1,during=4,h=2" : "before=1,during=4";
    for (DeskProcess *d : {&a, &b})
        EXPECT_TRUE(
            waitFor([&] { return d->answer(d->send("dump")).section(' ', 2) == expected; }, 15000));
}

TEST_F(PgDesks, ADeskStoppedInsideASaveNeverOverwritesTheSameDocumentSavedMeanwhile)
{
    // Both desks write the same document. Desk A stops with the document written and locked, its
    // change-log entry and COMMIT not sent; the server ends A's session, and B's save of the
    // document goes through.
    // However long A stays stopped, once running again it must not put its older value back.
    struct Case
    {
        const char *name;
        int stoppedAfterB; // ms A stays stopped once B was told saved
    };
    const Case cases[] = {
        {"A resumes as soon as B was told", 0},
        {"A resumes past its save's bound", 10000},
    };
    DeskProcess a(store()), b(store());
    ASSERT_TRUE(a.waitReady() && b.waitReady()) << a.stderrText().toStdString();
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("a%1").arg(++n);
        ASSERT_TRUE(b.run(QStringLiteral("set %1 1").arg(id)).startsWith("ok"));
        const int held = a.send(QStringLiteral("hold %1 100").arg(id));
        ASSERT_TRUE(waitFor([&] { return a.stopped(); }, 15000));
        const QString told = b.run(QStringLiteral("set %1 201").arg(id));
        if (c.stoppedAfterB > 0) {
            QDeadlineTimer stopped(c.stoppedAfterB);
            waitFor([&] { return stopped.hasExpired(); }, c.stoppedAfterB + 1000);
        }
        ::kill(pid_t(a.pid()), SIGCONT);
        ASSERT_TRUE(told.startsWith("ok"))
            << "B waited for the stopped desk: " << told.toStdString();

        const QString mine = a.answer(held, 45000);
        ASSERT_FALSE(mine.isEmpty());
        EXPECT_TRUE(mine.startsWith("fail") && mine.contains("not saved")) << mine.toStdString();
        PGconn *conn = PQconnectdb(store().toUtf8().constData());
        PGresult *r = PQexec(
            conn,
            ("SELECT count(*)::text FROM changes WHERE id='" + id.toUtf8() + "'").constData());
        // B's two saves, and nothing of A's.
        EXPECT_EQ(QByteArray(PQgetvalue(r, 0, 0)), "2");
        PQclear(r);
        PQfinish(conn);
        const QString expected = id + "=201";
        for (DeskProcess *d : {&a, &b})
            EXPECT_TRUE(waitFor(
                [&] {
                    return d->answer(d->send("dump")).section(' ', 2).split(',').contains(expected);
                },
                15000))
                << "a desk shows another value than the one saved last";
    }
}

TEST_F(PgDesks, EveryChangeArrivesOnceAcrossAServerRestart)
{
    PgPrivateServer server;
    ASSERT_TRUE(server.isValid()) << server.error().toStdString();
    DeskProcess b(server.url());
    ASSERT_TRUE(b.waitReady()) << b.stderrText().toStdString();
    DeskProcess c(server.url()); // the third client, writing throughout
    ASSERT_TRUE(c.waitReady());
    constexpr int kAdds = 300;
    const int adds = c.send(QStringLiteral("adds d %1").arg(kAdds));
    ASSERT_TRUE(waitFor([&] { return b.lines("change +d").size() >= 60; }, 15000));
    QString error;
    ASSERT_TRUE(server.control("restart", &error)) << error.toStdString();
    ASSERT_TRUE(waitFor([&] { return b.lines("change +d").size() >= 150; }, 30000));
    ASSERT_TRUE(server.control("restart", &error)) << error.toStdString();
    EXPECT_TRUE(c.answer(adds, 60000).startsWith("ok"));
    ASSERT_TRUE(waitFor([&] { return b.lines("change +d").size() >= kAdds; }, 30000))
        << b.lines("change +d").size();

    const QStringList added = b.lines("change +d");
    QSet<QString> distinct;
    for (const QString &line : added)
        distinct.insert(line.section(' ', 0, 0));
    EXPECT_EQ(added.size(), kAdds) << "a change arrived twice";
    EXPECT_EQ(distinct.size(), kAdds);
    EXPECT_TRUE(b.lines("change ~").isEmpty() && b.lines("change -").isEmpty());
    // Each outage is told at most once, and the listener went on by itself.
    EXPECT_LE(b.lines("error ").size(), 2);
}

TEST_F(PgDesks, AOneDocumentReadFromAFrozenServerIsAnsweredAndReadsResumeAfter)
{
    // The server's processes stopped: its links stay up and carry nothing, and TCP's own
    // timeouts never fire. The read is given up by the desk's own bound on each statement.
    PgPrivateServer server;
    ASSERT_TRUE(server.isValid()) << server.error().toStdString();
    DeskProcess desk(server.url());
    ASSERT_TRUE(desk.waitReady()) << desk.stderrText().toStdString();
    ASSERT_TRUE(desk.run("set x 4").startsWith("ok"));
    EXPECT_EQ(desk.run("get x"), "ok 2 4");
    EXPECT_EQ(desk.run("get none"), "ok 3 -");
    QString error;
    ASSERT_TRUE(server.control("freeze", &error)) << error.toStdString();
    const auto thaw = qScopeGuard([&] { server.control("thaw"); });
    const QString frozen = desk.answer(desk.send("get x"), 60000);
    EXPECT_TRUE(frozen.startsWith(QStringLiteral("fail 4 %1 ").arg(int(Error::Code::Unavailable))))
        << frozen.toStdString();
    EXPECT_TRUE(frozen.contains("did not answer in time")) << frozen.toStdString();
    ASSERT_TRUE(server.control("thaw", &error)) << error.toStdString();
    // Asked again after the pause that follows a failure.
    QString after;
    ASSERT_TRUE(waitFor(
        [&] {
            after = desk.run("get x");
            return after.startsWith("ok");
        },
        30000))
        << after.toStdString();
    EXPECT_TRUE(after.endsWith(" 4")) << after.toStdString();
}

TEST_F(PgDesks, AServerCrashKeepsEveryWriteReportedSavedExactlyOnce)
{
    // A server that flushes to disk but leaves synchronous commits to its clients (its own
    // default is off): the desks ask for them. SIGKILL of the whole server mid-stream loses
    // what was in its memory; a write reported saved must not be among it, and a commit cut
    // off by the crash is reported as the restarted server decides.
    PgPrivateServer server(true);
    ASSERT_TRUE(server.isValid()) << server.error().toStdString();
    constexpr int kWriters = 2, kAdds = 150;
    std::vector<std::unique_ptr<DeskProcess>> desks;
    for (int i = 0; i <= kWriters; ++i) // the last one only listens
        desks.push_back(std::make_unique<DeskProcess>(server.url()));
    for (auto &d : desks)
        ASSERT_TRUE(d->waitReady()) << d->stderrText().toStdString();
    std::vector<int> runs;
    for (int i = 0; i < kWriters; ++i)
        runs.push_back(desks[i]->send(QStringLiteral("adds c%1_ %2").arg(i).arg(kAdds)));
    DeskProcess &watcher = *desks.back();
    ASSERT_TRUE(waitFor([&] { return watcher.lines("change +").size() >= 60; }, 30000));
    QString error;
    ASSERT_TRUE(server.control("kill", &error)) << error.toStdString();
    ASSERT_TRUE(server.control("resume", &error)) << error.toStdString();
    // Every write is retried until it is reported saved.
    for (int i = 0; i < kWriters; ++i)
        ASSERT_TRUE(desks[i]->answer(runs[i], 90000).startsWith("ok")) << "writer " << i;

    // The truth after the crash holds every write, and each desk ends with exactly it, each
    // write arriving once: a write wrongly reported failed would be written twice (a change),
    // one lost after being reported saved would be missing.
    QString why;
    auto backend = std::shared_ptr<Backend>(PostgresBackend::open(server.url(), &why));
    ASSERT_TRUE(backend) << why.toStdString();
    Firestore db(backend);
    QStringList truth;
    bool read = false;
    db.collection("appointments").getDocuments([&](const QuerySnapshot *s, const Error *e) {
        EXPECT_FALSE(e) << (e ? e->message.toStdString() : "");
        if (s)
            for (const DocumentSnapshot &d : s->documents())
                truth.append(d.documentID());
        read = true;
    });
    ASSERT_TRUE(waitFor([&] { return read; }, 15000));
    QStringList expected;
    for (int i = 0; i < kWriters; ++i)
        for (int n = 0; n < kAdds; ++n)
            expected.append(QStringLiteral("c%1_%2").arg(i).arg(n));
    std::sort(expected.begin(), expected.end());
    truth.sort();
    EXPECT_EQ(truth.join(',').toStdString(), expected.join(',').toStdString());
    for (std::size_t i = 0; i < desks.size(); ++i) {
        ASSERT_TRUE(
            waitFor([&] { return desks[i]->lines("change +").size() >= expected.size(); }, 30000))
            << "desk " << i << " saw " << desks[i]->lines("change +").size();
        QStringList added;
        for (const QString &line : desks[i]->lines("change +"))
            added.append(line.section(' ', 0, 0));
        added.sort();
        EXPECT_EQ(added.join(',').toStdString(), expected.join(',').toStdString()) << "desk " << i;
        EXPECT_TRUE(desks[i]->lines("change ~").isEmpty()) << "desk " << i;
        EXPECT_TRUE(desks[i]->lines("change -").isEmpty()) << "desk " << i;
    }
}

TEST_F(PgDesks, EightDesksWritingAtOnceEndWithTheSameDocuments)
{
    constexpr int kDesks = 8, kDocs = 16, kUpdates = 100;
    // Started together on a fresh database: they also race to create the schema.
    std::vector<std::unique_ptr<DeskProcess>> desks;
    for (int i = 0; i < kDesks; ++i)
        desks.push_back(std::make_unique<DeskProcess>(store()));
    for (auto &d : desks)
        ASSERT_TRUE(d->waitReady()) << d->stderrText().toStdString();
    for (int i = 0; i < kDocs; ++i)
        ASSERT_TRUE(desks[0]->run(QStringLiteral("set s%1 0").arg(i)).startsWith("ok"));

    std::vector<int> bursts;
    for (int i = 0; i < kDesks; ++i)
        bursts.push_back(
            desks[i]->send(QStringLiteral("burst s %1 %2 %3").arg(kDocs).arg(kUpdates).arg(i + 1)));
    for (int i = 0; i < kDesks; ++i)
        EXPECT_EQ(desks[i]->answer(bursts[i], 60000), QStringLiteral("ok %1 0").arg(bursts[i]));

    // The truth, read by a client of this process.
    QString error;
    auto backend = std::shared_ptr<Backend>(PostgresBackend::open(store(), &error));
    ASSERT_TRUE(backend) << error.toStdString();
    Firestore db(backend);
    QString truth;
    db.collection("appointments").getDocuments([&](const QuerySnapshot *s, const Error *) {
        QStringList parts;
        for (const DocumentSnapshot &d : s->documents())
            parts.append(d.documentID() + '=' +
                         QString::number(d.get("appointment_status").toInt()));
        truth = parts.join(',');
    });
    ASSERT_TRUE(waitFor([&] { return !truth.isEmpty(); }));
    EXPECT_EQ(truth.count('='), kDocs);

    for (int i = 0; i < kDesks; ++i) {
        QString view;
        const bool same = waitFor(
            [&] {
                const int n = desks[i]->send("dump");
                view = desks[i]->answer(n).section(' ', 2);
                return view == truth;
            },
            15000);
        EXPECT_TRUE(same) << "desk " << i << ": " << view.toStdString() << " vs "
                          << truth.toStdString();
        EXPECT_TRUE(desks[i]->lines("error ").isEmpty());
    }
}

TEST_F(PgDesks, EightDesksAddingAtOnceEachSeeEveryAddOnce)
{
    // Many writers committing at once is where a change log numbered out of commit order would
    // lose entries: every desk must end with every add, each exactly once.
    constexpr int kDesks = 8, kAdds = 60;
    std::vector<std::unique_ptr<DeskProcess>> desks;
    for (int i = 0; i < kDesks; ++i)
        desks.push_back(std::make_unique<DeskProcess>(store()));
    for (auto &d : desks)
        ASSERT_TRUE(d->waitReady()) << d->stderrText().toStdString();
    std::vector<int> runs;
    for (int i = 0; i < kDesks; ++i)
        runs.push_back(desks[i]->send(QStringLiteral("adds k%1_ %2").arg(i).arg(kAdds)));
    for (int i = 0; i < kDesks; ++i)
        EXPECT_TRUE(desks[i]->answer(runs[i], 60000).startsWith("ok"));
    for (int i = 0; i < kDesks; ++i) {
        ASSERT_TRUE(
            waitFor([&] { return desks[i]->lines("change +").size() >= kDesks * kAdds; }, 20000))
            << "desk " << i << " saw " << desks[i]->lines("change +").size();
        const QStringList added = desks[i]->lines("change +");
        QSet<QString> distinct;
        for (const QString &line : added)
            distinct.insert(line.section(' ', 0, 0));
        EXPECT_EQ(added.size(), kDesks * kAdds) << "desk " << i;
        EXPECT_EQ(distinct.size(), kDesks * kAdds) << "desk " << i;
    }
}

} // namespace
