// Shared-store figures on a private PostgreSQL server on loopback (tests/pg/pg-server), each
// against a baseline measured in the same run:
//   bare NOTIFY     a NOTIFY sent on one connection until a LISTEN connection (its own thread,
//                   poll on the socket) has it: the floor of any live update
//   commit→snapshot a write committed by desk A until desk B's listener has the snapshot, with
//                   8 desks listening to the day (goal: median within 2× bare NOTIFY + 2 ms,
//                   99th percentile under 25 ms)
//   status updates  8 desks each sending status updates at once, while all 8 listen to the day;
//                   the final documents are then checked on every desk (goal: 2,000 a second,
//                   nothing lost)
//   import          `admin import` of appointments (JSON lines parsed, encoded, indexed, logged,
//                   one transaction) into a store whose day is indexed, beside a bare binary
//                   COPY of the same encoded rows into a plain table (goal: 20,000 a second)
//   resume          an immediate shutdown and restart of the server: from the moment it
//                   accepts connections again until a desk's listener has its resume snapshot
//                   (goal: under 300 ms); only on the bench's own server
//   after an outage every server process killed (a crash: no goodbye, the port refuses) for
//                   45 s, or a fast stop of 75 s, then the server started again; another desk
//                   saves the moment it accepts: from then until the listening desk's list shows
//                   the save (goal: under 1 s); only on the bench's own server
//   slow COMMIT     a save whose COMMIT the server takes 12 s over, or never answers (its
//                   server process stopped while committing, so the link stays up and silent):
//                   from the save sent until its answer (goal: within the documented 9 s)
//   saves behind it three saves made right after such a save, each from the moment it was made
//                   until its own answer, the slowest (goal: within 9 s)
//   closing         a desk closing (as at SIGTERM) with such a save and three behind it: from
//                   the close until the store is shut (goal: the README's busy timeout and 2 s
//                   more, 7 s, then the abandoned waits: about 10 s)
// VELMORA_BENCH_PG: use this server instead of starting one (it must be empty or the bench's).

#include "cloud/Backend.h"
#include "cloud/CloudApp.h"
#include "cloud/PostgresBackend.h"
#include "cloud/SqliteSettings.h"
#include "cloud/Transfer.h"
#include "cloud/ValueCodec.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>

using namespace cloud;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDesks = 8;

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Results
{
    std::vector<double> bare;     // ms
    std::vector<double> snapshot; // ms, desk B
    std::vector<double> allDesks; // ms, the last of the 8 desks
    std::vector<double> issued;   // ms, desk B, from before the write was sent
    double updatesPerSecond = 0;
    int updates = 0;
    int desksComplete = -1;
    int imported = 0;
    double importPerSecond = 0;   // documents a second, through the import
    double bareCopyPerSecond = 0; // the same rows by a bare COPY
    std::vector<double> resume;   // ms, server accepting -> listener's resume snapshot
    bool resumeSkipped = false;
    std::map<std::pair<QString, int>, double> outage; // (how, away ms) -> ms, accepting -> listed
    std::map<int, std::pair<double, QString>> slowCommit; // stop (ms) -> answer (ms), what
    std::map<int, double> behindSlowest;                  // stop (ms) -> slowest answer (ms)
    std::map<int, double> closing;                        // stop (ms) -> close (ms)
};
Results &results()
{
    static Results r;
    return r;
}

// The server: a private one started with the test harness, or VELMORA_BENCH_PG.
class Server
{
public:
    static Server &instance()
    {
        static Server s;
        return s;
    }
    const QString &url() const { return m_url; }
    const QString &state() const { return m_state; }
    // Runs pg-server on the bench's own server ("halt", "resume"); false on a given server.
    bool control(const QStringList &arguments)
    {
        if (m_state.isEmpty())
            return false;
        QStringList all = arguments;
        all.insert(1, m_state);
        return QProcess::execute(QStringLiteral(VELMORA_PG_SERVER), all) == 0;
    }
    void stop()
    {
        if (!m_state.isEmpty())
            QProcess::execute(QStringLiteral(VELMORA_PG_SERVER), {"stop", m_state});
        m_state.clear();
    }

private:
    Server()
    {
        m_url = qEnvironmentVariable("VELMORA_BENCH_PG");
        if (!m_url.isEmpty())
            return;
        m_dir.setAutoRemove(true);
        m_state = m_dir.path();
        if (QProcess::execute(QStringLiteral(VELMORA_PG_SERVER), {"start", m_state}) != 0) {
            std::fprintf(stderr, "bench: the PostgreSQL server did not start\n");
            std::exit(1);
        }
        QFile f(m_state + QStringLiteral("/url"));
        f.open(QIODevice::ReadOnly);
        m_url = QString::fromUtf8(f.readAll()).trimmed();
    }
    ~Server() { stop(); }
    QTemporaryDir m_dir;
    QString m_state;
    QString m_url;
};

Timestamp benchDay(int hour)
{
    return Timestamp::fromDateTime(
        QDateTime(QDate(2026, 3, 2), QTime(0, 0), Qt::UTC).addSecs(qint64(hour) * 3600));
}

std::shared_ptr<Backend> openBackend()
{
    QString error;
    auto backend = PostgresBackend::open(Server::instance().url(), &error);
    if (!backend) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(error));
        std::exit(1);
    }
    return std::shared_ptr<Backend>(std::move(backend));
}

// Runs the event loop until `done` holds; the callbacks that make it hold call wake().
QEventLoop *currentLoop = nullptr;
void wake()
{
    if (currentLoop)
        currentLoop->quit();
}
bool spinUntil(const std::function<bool()> &done, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(std::min<qint64>(deadline.remainingTime(), 50), &loop,
                           &QEventLoop::quit);
        currentLoop = &loop;
        if (!done())
            loop.exec();
        currentLoop = nullptr;
    }
    return true;
}

// A desk: one client of its own (worker and LISTEN connections) with a listener on the day.
struct Desk
{
    std::unique_ptr<Firestore> db;
    ListenerRegistration listener;
    QHash<QString, std::int64_t> status; // the listener's view
    bool ready = false;
    Clock::time_point lastSnapshot;

    Desk()
    {
        db = std::make_unique<Firestore>(openBackend());
        listener =
            db->collection("appointments")
                .whereFieldGreaterOrEqual("appointment_date", benchDay(0))
                .whereFieldLess("appointment_date", benchDay(24))
                .addSnapshotListener([this](const QuerySnapshot *s, const Error *e) {
                    if (e) {
                        std::fprintf(stderr, "bench: listener: %s\n", qPrintable(e->message));
                        return;
                    }
                    lastSnapshot = Clock::now();
                    for (const DocumentChange &c : s->documentChanges()) {
                        if (c.type == DocumentChangeType::Removed)
                            status.remove(c.document.documentID());
                        else
                            status.insert(c.document.documentID(),
                                          c.document.get("appointment_status").toInt());
                    }
                    ready = true;
                    wake();
                });
    }
};

std::vector<std::unique_ptr<Desk>> &desks()
{
    static std::vector<std::unique_ptr<Desk>> d;
    if (d.empty()) {
        for (int i = 0; i < kDesks; ++i)
            d.push_back(std::make_unique<Desk>());
        spinUntil([&] {
            return std::all_of(d.begin(), d.end(), [](const auto &x) { return x->ready; });
        });
    }
    return d;
}

PGconn *rawConnection()
{
    PGconn *c = PQconnectdb(Server::instance().url().toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK) {
        std::fprintf(stderr, "bench: %s\n", PQerrorMessage(c));
        std::exit(1);
    }
    return c;
}

void BM_BareNotify(benchmark::State &state)
{
    PGconn *listen = rawConnection();
    PGconn *send = rawConnection();
    PQclear(PQexec(listen, "LISTEN velmora_bench"));
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> received{0};
    std::atomic<int> count{0};
    std::thread listener([&] {
        pollfd p{PQsocket(listen), POLLIN, 0};
        while (!stop) {
            if (::poll(&p, 1, 50) <= 0)
                continue;
            PQconsumeInput(listen);
            while (PGnotify *n = PQnotifies(listen)) {
                received = Clock::now().time_since_epoch().count();
                ++count;
                PQfreemem(n);
            }
        }
    });
    for (auto _ : state) {
        const int before = count;
        // From the moment it is sent: the listener often has it before the sender's own
        // answer is back.
        const auto sent = Clock::now();
        PQclear(PQexec(send, "NOTIFY velmora_bench, 'x'"));
        while (count == before)
            std::this_thread::yield();
        const double latency = ms(Clock::time_point(Clock::duration(received.load())) - sent);
        results().bare.push_back(latency);
        state.SetIterationTime(latency / 1000);
    }
    stop = true;
    listener.join();
    PQfinish(listen);
    PQfinish(send);
}

void BM_CommitToSnapshot(benchmark::State &state)
{
    auto &all = desks();
    Desk &b = *all[1];
    // Desk A's write goes through the store's own write path, run here so that the moment of
    // commit is known.
    auto writer = openBackend();
    int value = 0;
    Error error;
    writer->commit({{Mutation::Kind::Set,
                     "appointments",
                     "latency",
                     {{"appointment_date", benchDay(9)}, {"appointment_status", 0}}}},
                   &error);
    spinUntil([&] {
        return std::all_of(all.begin(), all.end(),
                           [](const auto &d) { return d->status.contains("latency"); });
    });
    for (auto _ : state) {
        ++value;
        const auto issued = Clock::now();
        if (!writer->commit({{Mutation::Kind::Update,
                              "appointments",
                              "latency",
                              {{"appointment_status", value}}}},
                            &error)) {
            state.SkipWithError(qPrintable(error.message));
            break;
        }
        const auto committed = Clock::now();
        if (!spinUntil([&] { return b.status.value("latency") == value; })) {
            state.SkipWithError("desk B never saw the write");
            break;
        }
        const double latency = ms(b.lastSnapshot - committed);
        results().snapshot.push_back(latency);
        results().issued.push_back(ms(b.lastSnapshot - issued));
        state.SetIterationTime(latency / 1000);
        spinUntil([&] {
            return std::all_of(all.begin(), all.end(),
                               [&](const auto &d) { return d->status.value("latency") == value; });
        });
        Clock::time_point last = committed;
        for (const auto &d : all)
            last = std::max(last, d->lastSnapshot);
        results().allDesks.push_back(ms(last - committed));
    }
}

void BM_StatusUpdates(benchmark::State &state)
{
    constexpr int kDocsPerDesk = 25;
    const int perDesk = int(state.range(0));
    auto &all = desks();
    // Each desk's own rows of the day, so the final value of every row is known.
    for (int d = 0; d < kDesks; ++d)
        for (int i = 0; i < kDocsPerDesk; ++i)
            all[d]
                ->db->collection("appointments")
                .document(QStringLiteral("desk%1_%2").arg(d).arg(i))
                .setData({{"appointment_date", benchDay(10 + i % 8)}, {"appointment_status", 0}});
    spinUntil([&] {
        return std::all_of(all.begin(), all.end(), [&](const auto &d) {
            return d->status.size() >= kDesks * kDocsPerDesk;
        });
    });
    for (auto _ : state) {
        int left = kDesks * perDesk, failed = 0;
        QElapsedTimer clock;
        clock.start();
        for (int n = 1; n <= perDesk; ++n)
            for (int d = 0; d < kDesks; ++d)
                all[d]
                    ->db->collection("appointments")
                    .document(QStringLiteral("desk%1_%2").arg(d).arg(n % kDocsPerDesk))
                    .updateData({{"appointment_status", n}}, [&](const Error *e) {
                        failed += e ? 1 : 0;
                        if (--left == 0)
                            wake();
                    });
        spinUntil([&] { return left == 0; }, 120000);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        results().updates = kDesks * perDesk - failed;
        results().updatesPerSecond = double(kDesks * perDesk - failed) / seconds;

        // Nothing lost: every desk ends with every row at its last value.
        auto finalValue = [&](int i) {
            int last = 0;
            for (int n = 1; n <= perDesk; ++n)
                if (n % kDocsPerDesk == i)
                    last = n;
            return last;
        };
        auto complete = [&](const Desk &desk) {
            for (int d = 0; d < kDesks; ++d)
                for (int i = 0; i < kDocsPerDesk; ++i)
                    if (desk.status.value(QStringLiteral("desk%1_%2").arg(d).arg(i)) !=
                        finalValue(i))
                        return false;
            return true;
        };
        spinUntil(
            [&] {
                return std::all_of(all.begin(), all.end(),
                                   [&](const auto &d) { return complete(*d); });
            },
            20000);
        results().desksComplete =
            int(std::count_if(all.begin(), all.end(), [&](const auto &d) { return complete(*d); }));
    }
    state.counters["updates_per_s"] = results().updatesPerSecond;
}

// A database of its own on the bench's server, so the desks' listeners do not see the import.
QString freshDatabase(const QString &name)
{
    PGconn *admin = rawConnection();
    const QByteArray drop = "DROP DATABASE IF EXISTS " + name.toUtf8() + " WITH (FORCE)";
    const QByteArray create = "CREATE DATABASE " + name.toUtf8();
    PQclear(PQexec(admin, drop.constData()));
    PQclear(PQexec(admin, create.constData()));
    PQfinish(admin);
    QUrl url(Server::instance().url());
    url.setPath(QLatin1Char('/') + name);
    return url.toString();
}

Data importedDocument(int i)
{
    return {{"appointment_date", benchDay(8 + i % 10)},
            {"appointment_status", i % 5},
            {"patient_name", QStringLiteral("Patient %1").arg(i)},
            {"patient_phone", QStringLiteral("+1 555 01%1").arg(i % 100, 2, 10, QLatin1Char('0'))},
            {"due_amount", 40.0 + i % 7},
            {"is_flagged", i % 11 == 0}};
}

void appendBigEndian(QByteArray &out, auto value)
{
    char b[sizeof value];
    qToBigEndian(value, b);
    out.append(b, sizeof value);
}

void BM_Import(benchmark::State &state)
{
    const int n = int(state.range(0));
    QByteArray text;
    text.reserve(qsizetype(n) * 260);
    for (int i = 0; i < n; ++i) {
        text += exportLine(QStringLiteral("appointments"), QStringLiteral("imp%1").arg(i),
                           importedDocument(i));
        text += '\n';
    }
    // The baseline's rows: the same collection, identifier and stored bytes, in binary COPY form.
    QByteArray rows("PGCOPY\n\xff\r\n\0", 11);
    appendBigEndian(rows, std::int32_t(0));
    appendBigEndian(rows, std::int32_t(0));
    for (int i = 0; i < n; ++i) {
        appendBigEndian(rows, std::int16_t(3));
        for (const QByteArray &field :
             {QByteArray("appointments"), QStringLiteral("imp%1").arg(i).toUtf8(),
              encodeData(importedDocument(i))}) {
            appendBigEndian(rows, std::int32_t(field.size()));
            rows += field;
        }
    }
    appendBigEndian(rows, std::int16_t(-1));

    for (auto _ : state) {
        const QString url = freshDatabase(QStringLiteral("bench_import"));
        QString error;
        auto backend = PostgresBackend::open(url, &error);
        Error e;
        // A store in use: its day is indexed, so the import writes index keys too.
        if (!backend || !backend->connect(&e) ||
            !backend->ensureIndex("appointments", "appointment_date", &e)) {
            state.SkipWithError("bench: no import database");
            return;
        }
        QBuffer in;
        in.setData(text);
        in.open(QIODevice::ReadOnly);
        std::int64_t count = 0;
        QElapsedTimer clock;
        clock.start();
        if (!importJsonLines(*backend, in, &count, &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        const double importSeconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(importSeconds);
        results().imported = int(count);
        results().importPerSecond = double(count) / importSeconds;

        PGconn *bare = PQconnectdb(url.toUtf8().constData());
        PQclear(PQexec(bare, "CREATE TABLE bare(collection text, id text, data bytea)"));
        clock.restart();
        PGresult *r = PQexec(bare, "COPY bare FROM STDIN (FORMAT binary)");
        PQclear(r);
        for (qsizetype at = 0; at < rows.size(); at += 1 << 20)
            PQputCopyData(bare, rows.constData() + at,
                          int(std::min<qsizetype>(1 << 20, rows.size() - at)));
        PQputCopyEnd(bare, nullptr);
        while (PGresult *done = PQgetResult(bare))
            PQclear(done);
        results().bareCopyPerSecond = double(n) / (double(clock.nsecsElapsed()) / 1e9);
        PQfinish(bare);
        backend.reset();
        freshDatabase(QStringLiteral("bench_import"));
    }
    state.counters["docs_per_s"] = results().importPerSecond;
}

void BM_Resume(benchmark::State &state)
{
    Firestore db(openBackend());
    int errors = 0, snapshots = 0;
    Clock::time_point lastSnapshot;
    ListenerRegistration listener =
        db.collection("appointments")
            .addSnapshotListener([&](const QuerySnapshot *s, const Error *) {
                if (s) {
                    ++snapshots;
                    lastSnapshot = Clock::now();
                } else {
                    ++errors;
                }
                wake();
            });
    spinUntil([&] { return snapshots > 0; });
    for (auto _ : state) {
        const int errorsBefore = errors;
        if (!Server::instance().control({"halt", "immediate"})) {
            results().resumeSkipped = true;
            state.SkipWithError("resume: only on the bench's own server");
            return;
        }
        spinUntil([&] { return errors > errorsBefore; });
        // The moment the server accepts again, found by a probe that keeps trying.
        std::atomic<bool> stop{false};
        std::atomic<std::int64_t> accepted{0};
        std::thread probe([&] {
            const QByteArray conninfo = Server::instance().url().toUtf8();
            while (!stop) {
                PGconn *c = PQconnectdb(conninfo.constData());
                if (PQstatus(c) == CONNECTION_OK) {
                    accepted = Clock::now().time_since_epoch().count();
                    PQfinish(c);
                    return;
                }
                PQfinish(c);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        const int snapshotsBefore = snapshots;
        QProcess resume;
        resume.start(QStringLiteral(VELMORA_PG_SERVER), {"resume", Server::instance().state()});
        const bool resumed = spinUntil([&] { return snapshots > snapshotsBefore; }, 30000);
        resume.waitForFinished(60000);
        stop = true;
        probe.join();
        if (!resumed || accepted == 0) {
            state.SkipWithError("resume: the listener did not resume");
            return;
        }
        const double latency =
            ms(lastSnapshot - Clock::time_point(Clock::duration(accepted.load())));
        results().resume.push_back(latency);
        state.SetIterationTime(std::max(latency, 0.0) / 1000);
    }
}

void warmUp(Firestore &db);

// The moment the server accepts connections again, found by a thread that keeps trying; the event
// loop is woken then.
class AcceptProbe
{
public:
    AcceptProbe()
    {
        m_thread = std::thread([this] {
            const QByteArray conninfo = Server::instance().url().toUtf8();
            while (!m_stop) {
                PGconn *c = PQconnectdb(conninfo.constData());
                const bool ok = PQstatus(c) == CONNECTION_OK;
                PQfinish(c);
                if (ok) {
                    m_accepted = Clock::now().time_since_epoch().count();
                    QMetaObject::invokeMethod(
                        qApp, [] { wake(); }, Qt::QueuedConnection);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~AcceptProbe()
    {
        m_stop = true;
        m_thread.join();
    }
    bool accepted() const { return m_accepted != 0; }
    Clock::time_point at() const { return Clock::time_point(Clock::duration(m_accepted.load())); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<std::int64_t> m_accepted{0};
    std::thread m_thread;
};

// Desk A lists the appointments while the server goes away for state.range(1) ms: crashed (every
// process killed, state.range(0) 0) or stopped fast (1). Desk B saves the moment the server
// accepts again; from then until A's list shows that save.
void BM_ResumeAfterOutage(benchmark::State &state)
{
    const bool crash = state.range(0) == 0;
    const int awayMs = int(state.range(1));
    const QString how = crash ? QStringLiteral("crashed") : QStringLiteral("stopped");
    Firestore a(openBackend()), b(openBackend());
    int errors = 0, snapshots = 0;
    QHash<QString, Clock::time_point> listed;
    ListenerRegistration listener =
        a.collection("appointments")
            .addSnapshotListener([&](const QuerySnapshot *s, const Error *) {
                if (!s) {
                    ++errors;
                } else {
                    ++snapshots;
                    for (const DocumentChange &c : s->documentChanges())
                        listed.insert(c.document.documentID(), Clock::now());
                }
                wake();
            });
    spinUntil([&] { return snapshots > 0; });
    // B has saved before, so its links are up when the server goes, as at a desk in use.
    warmUp(b);
    int n = 0;
    for (auto _ : state) {
        const int errorsBefore = errors;
        const auto went = Clock::now();
        if (!Server::instance().control({crash ? "crash" : "halt"})) {
            state.SkipWithError("outage: only on the bench's own server");
            return;
        }
        spinUntil([&] { return errors > errorsBefore; });
        spinUntil([&] { return ms(Clock::now() - went) >= awayMs; }, awayMs + 1000);
        AcceptProbe probe;
        QProcess resume;
        resume.start(QStringLiteral(VELMORA_PG_SERVER), {"resume", Server::instance().state()});
        if (!spinUntil([&] { return probe.accepted(); }, 60000)) {
            state.SkipWithError("outage: the server did not start again");
            return;
        }
        const QString id = QStringLiteral("%1%2_%3").arg(how).arg(awayMs).arg(++n);
        bool saved = false;
        const QDeadlineTimer saving(20000);
        while (!saved && !saving.hasExpired()) {
            bool answered = false;
            b.collection("appointments")
                .document(id)
                .setData({{"appointment_date", benchDay(9)}, {"appointment_status", 1}},
                         [&](const Error *e) {
                             answered = true;
                             saved = !e;
                             wake();
                         });
            spinUntil([&] { return answered; });
        }
        const bool shown = saved && spinUntil([&] { return listed.contains(id); }, 30000);
        resume.waitForFinished(60000);
        if (!shown) {
            state.SkipWithError(saved ? "outage: desk A never listed the save"
                                      : "outage: desk B could not save");
            return;
        }
        const double latency = ms(listed.value(id) - probe.at());
        results().outage[{how, awayMs}] = latency;
        state.SetIterationTime(std::max(latency, 0.0) / 1000);
    }
}

// A deferred trigger on the change log that sleeps a moment at the COMMIT of a save of an id
// slow...: its server process is stopped there.
void slowCommitTrigger(PGconn *admin)
{
    PQclear(PQexec(admin, "CREATE OR REPLACE FUNCTION bench_slow_commit() RETURNS trigger"
                          " LANGUAGE plpgsql AS $$ BEGIN IF NEW.id LIKE 'slow%' THEN"
                          " PERFORM pg_sleep(0.5); END IF; RETURN NULL; END $$;"
                          "DROP TRIGGER IF EXISTS bench_slow_commit ON changes;"
                          "CREATE CONSTRAINT TRIGGER bench_slow_commit AFTER INSERT ON changes"
                          " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW"
                          " EXECUTE FUNCTION bench_slow_commit()"));
}

// One save, waited for: the first write creates the tables the trigger goes on.
void warmUp(Firestore &db)
{
    bool warmed = false;
    db.collection("appointments")
        .document("warm")
        .setData({{"appointment_status", 0}}, [&](const Error *) {
            warmed = true;
            wake();
        });
    spinUntil([&] { return warmed; });
}

// The server process whose COMMIT the slow-commit trigger holds, once seen; 0 when the save
// was answered first (or nothing was seen in time).
int sleepingCommit(PGconn *admin, const std::function<bool()> &answered)
{
    int pid = 0;
    spinUntil([&] {
        PGresult *r = PQexec(admin, "SELECT pid FROM pg_stat_activity"
                                    " WHERE wait_event='PgSleep' AND query='COMMIT'");
        pid = PQntuples(r) > 0 ? QByteArray(PQgetvalue(r, 0, 0)).toInt() : 0;
        PQclear(r);
        return pid != 0 || answered();
    });
    return pid;
}

// The desk's COMMIT reaches a deferred trigger that sleeps a moment; that server process is
// stopped there for state.range(0) ms, then let go.
void BM_SlowCommit(benchmark::State &state)
{
    Firestore db(openBackend());
    warmUp(db);
    PGconn *admin = rawConnection();
    slowCommitTrigger(admin);
    const int stopMs = int(state.range(0));
    int n = 0;
    for (auto _ : state) {
        const QString id = QStringLiteral("slow%1_%2").arg(stopMs).arg(++n);
        std::optional<std::optional<Error>> answer;
        const auto sent = Clock::now();
        db.collection("appointments")
            .document(id)
            .setData({{"appointment_date", benchDay(9)}, {"appointment_status", 1}},
                     [&](const Error *e) {
                         answer = e ? std::optional<Error>(*e) : std::nullopt;
                         wake();
                     });
        const int pid = sleepingCommit(admin, [&] { return answer.has_value(); });
        if (pid == 0) {
            state.SkipWithError("slow commit: the COMMIT was not seen");
            break;
        }
        ::kill(pid, SIGSTOP);
        spinUntil([&] { return answer.has_value() || ms(Clock::now() - sent) >= stopMs; },
                  stopMs + 60000);
        ::kill(pid, SIGCONT);
        spinUntil([&] { return answer.has_value(); }, 60000);
        const double took = ms(Clock::now() - sent);
        state.SetIterationTime(took / 1000);
        results().slowCommit[stopMs] = {took, !answer ? QStringLiteral("no answer")
                                              : *answer
                                                  ? QStringLiteral("failed: ") + (*answer)->message
                                                  : QStringLiteral("saved")};
    }
    PQclear(PQexec(admin, "DROP TRIGGER IF EXISTS bench_slow_commit ON changes"));
    PQfinish(admin);
}

// Makes a save whose COMMIT stops in the server (the trigger of BM_SlowCommit on ids slow...)
// and `behind` saves right after it; returns the stopped server process (0 when not seen).
int holdCommitWithSavesBehind(Firestore &db, PGconn *admin, const QString &prefix, int behind,
                              std::vector<Clock::time_point> *made,
                              std::vector<std::optional<Clock::time_point>> *answered)
{
    made->assign(std::size_t(behind + 1), Clock::now());
    answered->assign(std::size_t(behind + 1), std::nullopt);
    for (int i = 0; i <= behind; ++i) {
        const QString id = i == 0 ? QStringLiteral("slow") + prefix : prefix + QString::number(i);
        (*made)[std::size_t(i)] = Clock::now();
        db.collection("appointments")
            .document(id)
            .setData({{"appointment_date", benchDay(9)}, {"appointment_status", i}},
                     [answered, i](const Error *) {
                         (*answered)[std::size_t(i)] = Clock::now();
                         wake();
                     });
    }
    const int pid = sleepingCommit(admin, [&] { return (*answered)[0].has_value(); });
    if (pid != 0)
        ::kill(pid, SIGSTOP);
    return pid;
}

void BM_SavesBehindSlowCommit(benchmark::State &state)
{
    Firestore db(openBackend());
    PGconn *admin = rawConnection();
    warmUp(db);
    slowCommitTrigger(admin);
    const int stopMs = int(state.range(0));
    for (auto _ : state) {
        std::vector<Clock::time_point> made;
        std::vector<std::optional<Clock::time_point>> answered;
        const int pid = holdCommitWithSavesBehind(
            db, admin, QStringLiteral("behind%1_").arg(stopMs), 3, &made, &answered);
        if (pid == 0) {
            state.SkipWithError("saves behind: the COMMIT was not seen");
            break;
        }
        auto all = [&] {
            return std::all_of(answered.begin(), answered.end(),
                               [](const auto &a) { return a.has_value(); });
        };
        spinUntil([&] { return all() || ms(Clock::now() - made[0]) >= stopMs; }, stopMs + 60000);
        ::kill(pid, SIGCONT);
        spinUntil(all, 60000);
        double slowest = 0;
        for (std::size_t i = 0; i < made.size(); ++i)
            slowest = std::max(slowest, answered[i] ? ms(*answered[i] - made[i]) : 1e9);
        state.SetIterationTime(slowest / 1000);
        results().behindSlowest[stopMs] = slowest;
    }
    PQclear(PQexec(admin, "DROP TRIGGER IF EXISTS bench_slow_commit ON changes"));
    PQfinish(admin);
}

void BM_CloseWithSlowCommit(benchmark::State &state)
{
    const int stopMs = int(state.range(0));
    PGconn *admin = rawConnection();
    for (auto _ : state) {
        QString error;
        if (!CloudApp::configure({Server::instance().url(), {}}, &error)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        Firestore &db = Firestore::firestore();
        warmUp(db);
        slowCommitTrigger(admin);
        std::vector<Clock::time_point> made;
        std::vector<std::optional<Clock::time_point>> answered;
        const int pid = holdCommitWithSavesBehind(db, admin, QStringLiteral("close%1_").arg(stopMs),
                                                  3, &made, &answered);
        if (pid == 0) {
            state.SkipWithError("closing: the COMMIT was not seen");
            CloudApp::reset();
            break;
        }
        std::thread release([pid, stopMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(stopMs));
            ::kill(pid, SIGCONT);
        });
        const auto closing = Clock::now();
        CloudApp::shutDown();
        const double took = ms(Clock::now() - closing);
        release.join();
        state.SetIterationTime(took / 1000);
        results().closing[stopMs] = took;
        PQclear(PQexec(admin, "DROP TRIGGER IF EXISTS bench_slow_commit ON changes"));
    }
    PQfinish(admin);
}

} // namespace

BENCHMARK(BM_BareNotify)->Iterations(500)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommitToSnapshot)->Iterations(500)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatusUpdates)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Import)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resume)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResumeAfterOutage)
    ->Args({0, 45000})
    ->Args({1, 75000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlowCommit)
    ->Arg(12000)
    ->Arg(45000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavesBehindSlowCommit)
    ->Arg(12000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloseWithSlowCommit)
    ->Arg(12000)
    ->Arg(45000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    cloud::configureSqlite();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::printf("shared store benchmark: PostgreSQL on loopback, %d desks listening\n", kDesks);
    Server::instance();
    benchmark::RunSpecifiedBenchmarks();

    const Results &r = results();
    const double bare = percentile(r.bare, 0.5);
    const double median = percentile(r.snapshot, 0.5), p99 = percentile(r.snapshot, 0.99);
    const double limit = 2 * bare + 2;
    std::printf("\n%-44s %10s %10s  %s\n", "figure", "value", "baseline", "goal");
    std::printf("%-44s %10.3f %10s  %s\n", "bare NOTIFY sent -> received, median (ms)", bare, "-",
                "the baseline");
    std::printf("%-44s %10.3f %10.3f  <= 2 x baseline + 2 ms = %.3f: %s\n",
                "commit -> desk B snapshot, median (ms)", median, bare, limit,
                median <= limit ? "met" : "MISSED");
    std::printf("%-44s %10.3f %10.3f  < 25 ms: %s\n", "commit -> desk B snapshot, p99 (ms)", p99,
                percentile(r.bare, 0.99), p99 < 25 ? "met" : "MISSED");
    std::printf("%-44s %10.3f %10s  (information)\n", "commit -> all 8 desks, median (ms)",
                percentile(r.allDesks, 0.5), "-");
    std::printf("%-44s %10.3f %10s  (information)\n", "write sent -> desk B snapshot, median (ms)",
                percentile(r.issued, 0.5), "-");
    std::printf("%-44s %10.0f %10s  >= 2000: %s\n", "status updates per second, 8 desks",
                r.updatesPerSecond, "-", r.updatesPerSecond >= 2000 ? "met" : "MISSED");
    std::printf("%-44s %10d %10s  all %d desks: %s\n", "desks ending with every update",
                r.desksComplete, "-", kDesks,
                r.desksComplete == kDesks ? "met (nothing lost)" : "MISSED");
    std::printf("%-44s %10.0f %10.0f  >= 20000 (baseline: bare COPY of the same rows): %s\n",
                "import, documents per second", r.importPerSecond, r.bareCopyPerSecond,
                r.importPerSecond >= 20000 ? "met" : "MISSED");
    if (r.resumeSkipped || r.resume.empty())
        std::printf("%-44s %10s %10s  (needs the bench's own server)\n",
                    "server accepting -> listener resumed (ms)", "-", "-");
    else
        std::printf("%-44s %10.1f %10s  < 300 ms, slowest of %zu: %.1f: %s\n",
                    "server accepting -> listener resumed (ms)", percentile(r.resume, 0.5), "-",
                    r.resume.size(), percentile(r.resume, 1.0),
                    percentile(r.resume, 1.0) < 300 ? "met" : "MISSED");
    for (const auto &[key, latency] : r.outage)
        std::printf("%-44s %10.1f %10s  < 1000 ms: %s\n",
                    qPrintable(QStringLiteral("server %1 %2 s: accepting -> save listed (ms)")
                                   .arg(key.first)
                                   .arg(key.second / 1000)),
                    latency, "-", latency < 1000 ? "met" : "MISSED");
    for (const auto &[stopMs, answer] : r.slowCommit)
        std::printf(
            "%-44s %10.1f %10s  <= 9000: %s (%s)\n",
            qPrintable(
                QStringLiteral("save's answer, COMMIT stopped %1 s (ms)").arg(stopMs / 1000)),
            answer.first, "-", answer.first <= 9000 ? "met" : "MISSED",
            qPrintable(answer.second.left(110)));
    for (const auto &[stopMs, slowest] : r.behindSlowest)
        std::printf("%-44s %10.1f %10s  <= 9000: %s\n",
                    qPrintable(QStringLiteral("3 saves behind it, slowest answer (ms)")), slowest,
                    "-", slowest <= 9000 ? "met" : "MISSED");
    for (const auto &[stopMs, took] : r.closing)
        std::printf(
            "%-44s %10.1f %10s  <= 10000: %s\n",
            qPrintable(QStringLiteral("desk closing, COMMIT stopped %1 s (ms)").arg(stopMs / 1000)),
            took, "-", took <= 10000 ? "met" : "MISSED");
    benchmark::Shutdown();
    desks().clear();
    Server::instance().stop();
    return 0;
}
