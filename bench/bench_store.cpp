// Store figures, each against a hand-written baseline measured in the same run:
//   day query      one day (~200 documents) of a large appointments collection, through the
//                  client API, vs an indexed SQLite read of the same rows (decoded alike)
//   update→snap    a local updateData until its listener's snapshot arrives, vs a hand-written
//                  SQLite update of the same row
//   other process  a write by a second process until a listener here has it, vs a tight
//                  PRAGMA data_version poll seeing the same commit
//   import         JSON Lines import into a new store and into an existing one, vs hand-written
//                  inserts of the same rows
//   listener RSS   memory of a listener holding 10,000 documents above the process's baseline
//   saved write    one committed write on a small store of its own, until SQLite returns, vs a
//                  hand-written update committed with synchronous=NORMAL and with FULL
//   reopen         opening that store again, its WAL kept by the close, vs a plain connection
//                  whose close checkpointed and deleted its WAL
//
// The collection size is VELMORA_BENCH_DOCS (default 200000); its goals are set for
// VELMORA_BENCH_DOCS=1000000.

#include "cloud/CloudApp.h"
#include "cloud/SqliteBackend.h"
#include "cloud/SqliteSettings.h"
#include "cloud/StoreEngine.h"
#include "cloud/Transfer.h"
#include "cloud/ValueCodec.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>

using namespace cloud;

namespace {

constexpr int kPerDay = 200;
const std::int64_t kDayMicros = 86400LL * 1000000;
const std::int64_t kStart = 1767225600LL * 1000000; // 2026-01-01 UTC

struct Figure
{
    double value = 0;
    double baseline = 0;
    const char *unit = "";
    const char *goal = "";
};
std::map<std::string, Figure> &figures()
{
    static std::map<std::string, Figure> f;
    return f;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int documentCount()
{
    const int n = qEnvironmentVariableIntValue("VELMORA_BENCH_DOCS");
    return n > 0 ? n : 200000;
}

Data appointment(int i)
{
    static const char *first[] = {"Asha", "Ravi", "Meera", "Karan", "Divya", "Arjun"};
    static const char *slotTexts[] = {"09:00AM - 10:00AM", "10:00AM - 11:00AM", "11:00AM - 12:00PM",
                                      "04:00PM - 05:00PM", "05:00PM - 06:00PM"};
    const std::int64_t day = i / kPerDay;
    return Data{
        {"appointment_date", Value(Timestamp(kStart + day * kDayMicros))},
        {"appointment_time", slotTexts[i % 5]},
        {"appointment_status", i % 6},
        {"appointment_information", "Follow-up after the second session"},
        {"booking_date", Value(Timestamp(kStart + day * kDayMicros - 3 * kDayMicros))},
        {"case_category", i % 3},
        {"complaint", "Knee,Lower Back"},
        {"clinical_report", List{""}},
        {"is_confirmed", i % 2},
        {"patient_first_name", first[i % 6]},
        {"patient_last_name", "Rao"},
        {"patient_number", QStringLiteral("98450%1").arg(i % 100000, 5, 10, QLatin1Char('0'))},
        {"patient_email", "patient@example.com"},
        {"patient_age", 20 + i % 60},
        {"patient_gender", i % 2 ? "Female" : "Male"},
        {"patient_id", QStringLiteral("P%1").arg(i)},
        {"patient_viewable_id", QStringLiteral("OST-%1").arg(i)},
        {"room", "-"},
        {"severity", 1},
    };
}

QString idFor(int i)
{
    return QStringLiteral("appt%1").arg(i, 8, 10, QLatin1Char('0'));
}

// Waits in an event loop, as the application's main thread does, until `done` holds; the
// callbacks that make it hold call wake().
QEventLoop *currentLoop = nullptr;
void wake()
{
    if (currentLoop)
        currentLoop->quit();
}
bool spinUntil(const std::function<bool()> &done, int ms = 10000)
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

// Rounds of the import and its baseline.
constexpr int kImportRounds = 5;

// One store shared by the benchmarks, built on first use.
struct World
{
    QTemporaryDir dir;
    QString path;
    std::shared_ptr<SqliteBackend> backend;
    std::unique_ptr<Firestore> db;
    sqlite3 *raw = nullptr;
    int n = 0;
    double importSeconds = 0, existingImportSeconds = 0, baselineImportSeconds = 0;

    static std::unique_ptr<World> &instance()
    {
        static std::unique_ptr<World> w;
        return w;
    }
    static World &get()
    {
        if (!instance())
            instance() = std::make_unique<World>();
        return *instance();
    }

    // Imports the file into a store at `storePath`, left open in *store; the seconds taken. The
    // store is new, or with `existing` made first and closed, holding a patient, as a clinic's
    // store is there before its import (its opening then reads the file before anything else).
    double importInto(const QString &storePath, const QString &jsonl, bool existing,
                      std::unique_ptr<SqliteBackend> *store)
    {
        QString error;
        if (existing) {
            auto made = SqliteBackend::open(storePath, &error);
            Error e;
            if (!made ||
                !made->commit({{Mutation::Kind::Set, "patients", "p1", {{"name", "Asha"}}}}, &e))
                qFatal("bench: %s%s", qPrintable(error), qPrintable(e.message));
        }
        *store = SqliteBackend::open(storePath, &error);
        if (!*store)
            qFatal("bench: %s", qPrintable(error));
        Error e;
        // The day board's index exists once the application has run; the import keeps it.
        (*store)->ensureIndex("appointments", "appointment_date", &e);
        QFile in(jsonl);
        in.open(QIODevice::ReadOnly);
        std::int64_t count = 0;
        QElapsedTimer t;
        t.start();
        // importJsonLines' two phases, told apart: reading and checking, then writing.
        ImportSpool spool;
        if (!spool.read(in, &error))
            qFatal("bench: import: %s", qPrintable(error));
        const double readSeconds = t.nsecsElapsed() / 1e9;
        if (!spool.commit(**store, &count, &error))
            qFatal("bench: import: %s", qPrintable(error));
        const double seconds = t.nsecsElapsed() / 1e9;
        std::printf("import%s: read and checked in %.2f s, written in %.2f s\n",
                    existing ? " into an existing store" : "", readSeconds, seconds - readSeconds);
        return seconds;
    }

    // Baseline: a hand-written table of the same rows with a native index on the date, filled
    // with plain prepared inserts from the same file (parsed alike), in a new file at `plainPath`
    // set up as the store's, left open in *plain; the seconds taken.
    static double bareInsertInto(const QString &plainPath, const QString &jsonl, sqlite3 **plain)
    {
        sqlite3 *raw = nullptr;
        sqlite3_open(plainPath.toUtf8().constData(), &raw);
        *plain = raw;
        sqlite3_busy_timeout(raw, 5000);
        sqlite3_exec(raw,
                     "PRAGMA page_size=16384; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                     "CREATE TABLE plain(id TEXT PRIMARY KEY, day INTEGER NOT NULL, data BLOB)"
                     " WITHOUT ROWID; CREATE INDEX plain_day ON plain(day, id)",
                     nullptr, nullptr, nullptr);
        QFile in(jsonl);
        in.open(QIODevice::ReadOnly);
        QElapsedTimer t;
        t.start();
        sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *ins = nullptr;
        sqlite3_prepare_v2(raw, "INSERT INTO plain(id, day, data) VALUES(?1, ?2, ?3)", -1, &ins,
                           nullptr);
        const QList<QByteArray> dayField{"appointment_date"};
        while (!in.atEnd()) {
            // Read as the import reads: straight into the stored form where the line allows.
            const QByteArray text = in.readLine();
            Mutation m;
            QString why;
            QByteArray blob;
            if (!readImportLineEncoded(text, &m.collection, &m.id, &blob)) {
                if (!parseImportLine(text, &m, &why))
                    continue;
                blob = encodeData(m.data);
            }
            Data day;
            decodeFields(blob, dayField, &day, &why);
            const QByteArray id = m.id.toUtf8();
            sqlite3_bind_text(ins, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(ins, 2, day.value("appointment_date").toTimestamp().micros());
            sqlite3_bind_blob(ins, 3, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
        return t.nsecsElapsed() / 1e9;
    }

    World()
    {
        n = documentCount();
        path = dir.filePath("bench.sqlite");
        if (qEnvironmentVariableIsSet("VELMORA_BENCH_KEEP")) {
            dir.setAutoRemove(false);
            std::printf("store kept at %s\n", qPrintable(path));
        }
        const QString jsonl = dir.filePath("appointments.jsonl");
        {
            QFile out(jsonl);
            out.open(QIODevice::WriteOnly);
            for (int i = 0; i < n; ++i) {
                QByteArray line = exportLine("appointments", idFor(i), appointment(i));
                line.append('\n');
                out.write(line);
            }
        }
        // The import (into a new store and into an existing one) and its bare baseline, in
        // rounds that take turns at going first, each figure the median of its rounds: a shared
        // machine's speed can drift by a third within seconds, and a single pair would measure
        // the drift as often as the store. The first round's files are the ones the other
        // benchmarks use.
        std::vector<double> imports, existingImports, bares;
        std::unique_ptr<SqliteBackend> b;
        for (int round = 0; round < kImportRounds; ++round) {
            const QString suffix = round ? QStringLiteral("-%1").arg(round) : QString();
            const QString storePath = dir.filePath("bench" + suffix + ".sqlite");
            const QString existingPath = dir.filePath("existing" + suffix + ".sqlite");
            const QString plainPath = dir.filePath("plain" + suffix + ".sqlite");
            std::unique_ptr<SqliteBackend> store, existing;
            sqlite3 *plain = nullptr;
            for (int turn = 0; turn < 3; ++turn) {
                switch ((round + turn) % 3) {
                case 0:
                    imports.push_back(importInto(storePath, jsonl, false, &store));
                    break;
                case 1:
                    existingImports.push_back(importInto(existingPath, jsonl, true, &existing));
                    break;
                default:
                    bares.push_back(bareInsertInto(plainPath, jsonl, &plain));
                    break;
                }
            }
            std::printf("import round %d: %.0f documents/s, into an existing store %.0f, the bare "
                        "insert %.0f\n",
                        round + 1, n / imports.back(), n / existingImports.back(),
                        n / bares.back());
            existing.reset();
            for (const char *end : {"", "-wal", "-shm"})
                QFile::remove(existingPath + QLatin1String(end));
            QDir(existingPath + QStringLiteral(".objects")).removeRecursively();
            if (round == 0) {
                b = std::move(store);
                raw = plain;
                continue;
            }
            store.reset();
            sqlite3_close(plain);
            for (const QString &file : {storePath, plainPath})
                for (const char *end : {"", "-wal", "-shm"})
                    QFile::remove(file + QLatin1String(end));
            QDir(storePath + QStringLiteral(".objects")).removeRecursively();
        }
        importSeconds = median(imports);
        existingImportSeconds = median(existingImports);
        baselineImportSeconds = median(bares);
        QFile::remove(jsonl);

        backend = std::move(b);
        db = std::make_unique<Firestore>(backend);
        figures()["import (documents/s)"] = {n / importSeconds, n / baselineImportSeconds, "docs/s",
                                             ">= 0.85 x the bare insert"};
        figures()["import into an existing store (documents/s)"] = {
            n / existingImportSeconds, n / baselineImportSeconds, "docs/s",
            ">= 0.85 x the bare insert"};
    }
    ~World() { sqlite3_close(raw); }

    Query day(int d) const
    {
        return db->collection("appointments")
            .whereFieldGreaterOrEqual("appointment_date", Timestamp(kStart + d * kDayMicros))
            .whereFieldLess("appointment_date", Timestamp(kStart + (d + 1) * kDayMicros));
    }
    int middleDay() const { return n / kPerDay / 2; }
};

void BM_Import(benchmark::State &state)
{
    World &w = World::get();
    for (auto _ : state)
        state.SetIterationTime(w.importSeconds);
    state.counters["docs_per_s"] = w.n / w.importSeconds;
    state.counters["baseline_docs_per_s"] = w.n / w.baselineImportSeconds;
}

void BM_DayQuery(benchmark::State &state)
{
    World &w = World::get();
    std::vector<double> store, base;
    sqlite3_stmt *q = nullptr;
    sqlite3_prepare_v2(w.raw,
                       "SELECT id, data FROM plain WHERE day >= ?1 AND day < ?2"
                       " ORDER BY day, id",
                       -1, &q, nullptr);
    int d = w.middleDay(), rows = 0;
    for (auto _ : state) {
        d = (d + 7) % (w.n / kPerDay);
        QElapsedTimer t;
        t.start();
        bool done = false;
        w.day(d).getDocuments([&](const QuerySnapshot *s, const Error *) {
            rows = s ? int(s->documents().size()) : -1;
            done = true;
            wake();
        });
        spinUntil([&] { return done; });
        store.push_back(t.nsecsElapsed() / 1e6);
        state.SetIterationTime(store.back() / 1e3);

        t.restart();
        QList<DocumentSnapshot> docs;
        sqlite3_bind_int64(q, 1, kStart + d * kDayMicros);
        sqlite3_bind_int64(q, 2, kStart + (d + 1) * kDayMicros);
        while (sqlite3_step(q) == SQLITE_ROW) {
            Data data;
            decodeData(static_cast<const char *>(sqlite3_column_blob(q, 1)),
                       sqlite3_column_bytes(q, 1), &data, nullptr);
            docs.append(DocumentSnapshot(
                QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, 0))),
                data));
        }
        sqlite3_reset(q);
        base.push_back(t.nsecsElapsed() / 1e6);
        if (docs.size() != rows)
            state.SkipWithError("store and baseline read different rows");
    }
    sqlite3_finalize(q);
    state.counters["rows"] = rows;
    state.counters["median_ms"] = median(store);
    state.counters["baseline_median_ms"] = median(base);
    figures()["one-day query, median"] = {median(store), median(base), "ms",
                                          "< 2 ms and <= 1.5x baseline"};
}

void BM_UpdateUntilSnapshot(benchmark::State &state)
{
    World &w = World::get();
    const int d = w.middleDay();
    int snapshots = 0;
    ListenerRegistration reg =
        w.day(d).addSnapshotListener([&](const QuerySnapshot *, const Error *) {
            ++snapshots;
            wake();
        });
    spinUntil([&] { return snapshots > 0; });
    auto ref = w.db->collection("appointments").document(idFor(d * kPerDay + 10));
    sqlite3_stmt *u = nullptr;
    sqlite3_prepare_v2(w.raw, "UPDATE plain SET data=?1 WHERE id=?2", -1, &u, nullptr);
    const QByteArray blob = encodeData(appointment(d * kPerDay + 10));
    const QByteArray id = idFor(d * kPerDay + 10).toUtf8();
    std::vector<double> store, base;
    std::int64_t i = 0;
    for (auto _ : state) {
        const int before = snapshots;
        QElapsedTimer t;
        t.start();
        ref.updateData({{"appointment_status", Value(++i % 6)}, {"room", QString::number(i)}});
        spinUntil([&] { return snapshots > before; });
        store.push_back(t.nsecsElapsed() / 1e6);
        state.SetIterationTime(store.back() / 1e3);

        t.restart();
        sqlite3_exec(w.raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_blob(u, 1, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(u, 2, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_step(u);
        sqlite3_reset(u);
        sqlite3_exec(w.raw, "COMMIT", nullptr, nullptr, nullptr);
        base.push_back(t.nsecsElapsed() / 1e6);
    }
    sqlite3_finalize(u);
    reg.remove();
    state.counters["median_ms"] = median(store);
    state.counters["baseline_median_ms"] = median(base);
    figures()["local update until snapshot, median"] = {median(store), median(base), "ms",
                                                        "< 1 ms"};
}

void BM_OtherProcessUntilListener(benchmark::State &state)
{
    World &w = World::get();
    const int d = w.middleDay();
    std::int64_t lastSeen = -1;
    QElapsedTimer clock;
    clock.start();
    double seenAt = 0;
    ListenerRegistration reg =
        w.day(d).addSnapshotListener([&](const QuerySnapshot *s, const Error *) {
            if (!s)
                return;
            for (const DocumentChange &c : s->documentChanges())
                if (c.document.documentID() == idFor(d * kPerDay + 20)) {
                    lastSeen = c.document.get("severity").toInt();
                    seenAt = clock.nsecsElapsed() / 1e6;
                    wake();
                }
        });
    spinUntil([&] { return lastSeen != -1 || !reg.isActive(); }, 2000);

    // The second process: one write per line it reads on its input.
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {"--child-writer", w.path, idFor(d * kPerDay + 20)});
    child.waitForStarted();
    std::int64_t rawVersion = 0;
    sqlite3 *storeFile = nullptr;
    sqlite3_open(w.path.toUtf8().constData(), &storeFile);
    sqlite3_stmt *dv = nullptr;
    sqlite3_prepare_v2(storeFile, "PRAGMA data_version", -1, &dv, nullptr);
    auto version = [&] {
        sqlite3_step(dv);
        const std::int64_t v = sqlite3_column_int64(dv, 0);
        sqlite3_reset(dv);
        return v;
    };
    rawVersion = version();
    std::vector<double> store, base;
    std::int64_t i = 1000;
    for (auto _ : state) {
        ++i;
        const double sent = clock.nsecsElapsed() / 1e6;
        child.write(QByteArray::number(i) + '\n');
        child.waitForBytesWritten();
        // Baseline: the same commit seen by a tight data_version poll.
        double baseSeen = 0;
        while (baseSeen == 0 && clock.nsecsElapsed() / 1e6 - sent < 5000) {
            const std::int64_t v = version();
            if (v != rawVersion) {
                rawVersion = v;
                baseSeen = clock.nsecsElapsed() / 1e6;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 0);
            QThread::usleep(200);
        }
        spinUntil([&] { return lastSeen == i; }, 5000);
        store.push_back(seenAt - sent);
        base.push_back(baseSeen - sent);
        state.SetIterationTime(store.back() / 1e3);
    }
    child.closeWriteChannel();
    child.waitForFinished(5000);
    sqlite3_finalize(dv);
    sqlite3_close(storeFile);
    reg.remove();
    state.counters["median_ms"] = median(store);
    state.counters["baseline_median_ms"] = median(base);
    figures()["other process write until listener, median"] = {median(store), median(base), "ms",
                                                               "< 150 ms"};
}

long rssKb()
{
    QFile f("/proc/self/status");
    f.open(QIODevice::ReadOnly);
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

void BM_ListenerMemory(benchmark::State &state)
{
    World &w = World::get();
    const int days = 10000 / kPerDay;
    const int from = std::max(0, w.middleDay() - days / 2);
    auto query =
        w.db->collection("appointments")
            .whereFieldGreaterOrEqual("appointment_date", Timestamp(kStart + from * kDayMicros))
            .whereFieldLess("appointment_date", Timestamp(kStart + (from + days) * kDayMicros));
    double deltaMb = 0, rawMb = 0;
    int held = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const long before = rssKb();
        int count = 0;
        bool done = false;
        ListenerRegistration reg =
            query.addSnapshotListener([&](const QuerySnapshot *s, const Error *) {
                count = s ? int(s->documents().size()) : -1;
                done = true;
                wake();
            });
        spinUntil([&] { return done; }, 30000);
        // Let the worker finish its part before measuring.
        QThread::msleep(50);
        QCoreApplication::processEvents();
        deltaMb = (rssKb() - before) / 1024.0;
        held = count;
        reg.remove();
        spinUntil([] { return false; }, 100);
    }
    // Baseline: the stored bytes of the same documents.
    sqlite3_stmt *q = nullptr;
    sqlite3_prepare_v2(w.raw, "SELECT sum(length(data)) FROM plain WHERE day >= ?1 AND day < ?2",
                       -1, &q, nullptr);
    sqlite3_bind_int64(q, 1, kStart + from * kDayMicros);
    sqlite3_bind_int64(q, 2, kStart + (from + days) * kDayMicros);
    sqlite3_step(q);
    rawMb = sqlite3_column_int64(q, 0) / 1048576.0;
    sqlite3_finalize(q);
    state.counters["documents"] = held;
    state.counters["rss_above_baseline_mb"] = deltaMb;
    figures()["listener holding 10,000 documents"] = {deltaMb, rawMb, "MB above baseline RSS",
                                                      "< 30 MB (baseline: stored bytes)"};
}

// What it costs that a write reported saved survives a power failure: the store's commit, and
// the same row updated by hand with each synchronous level, on a file of its own.
void BM_SavedWrite(benchmark::State &state)
{
    QTemporaryDir dir;
    QString error;
    auto backend = SqliteBackend::open(dir.filePath("saved.sqlite"), &error);
    if (!backend)
        qFatal("bench: %s", qPrintable(error));
    sqlite3 *raw = nullptr;
    sqlite3_open(dir.filePath("plain.sqlite").toUtf8().constData(), &raw);
    sqlite3_exec(raw,
                 "PRAGMA journal_mode=WAL; CREATE TABLE plain(id TEXT PRIMARY KEY, data BLOB)"
                 " WITHOUT ROWID",
                 nullptr, nullptr, nullptr);
    const QByteArray blob = encodeData(appointment(1));
    sqlite3_stmt *u = nullptr;
    sqlite3_prepare_v2(raw, "INSERT OR REPLACE INTO plain(id, data) VALUES('a', ?1)", -1, &u,
                       nullptr);
    auto rawWrite = [&] {
        QElapsedTimer t;
        t.start();
        sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_blob(u, 1, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
        sqlite3_step(u);
        sqlite3_reset(u);
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
        return t.nsecsElapsed() / 1e6;
    };
    std::vector<double> store, normal, full;
    std::int64_t i = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        Error e;
        Data data = appointment(1);
        data.insert("severity", Value(++i));
        if (!backend->commit({{Mutation::Kind::Set, "appointments", idFor(1), data}}, &e))
            state.SkipWithError("the store's write failed");
        store.push_back(t.nsecsElapsed() / 1e6);
        state.SetIterationTime(store.back() / 1e3);
        sqlite3_exec(raw, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        normal.push_back(rawWrite());
        sqlite3_exec(raw, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        full.push_back(rawWrite());
    }
    sqlite3_finalize(u);
    sqlite3_close(raw);

    // The store's close leaves its WAL for the next opener to read back; a plain connection's
    // close checkpoints it into the file and deletes it.
    backend.reset();
    const QString file = dir.filePath("saved.sqlite");
    const double walKb = QFileInfo(file + "-wal").size() / 1024.0;
    std::vector<double> reopen, plainReopen;
    for (int k = 0; k < 20; ++k) {
        QElapsedTimer t;
        t.start();
        auto again = SqliteBackend::open(file, &error);
        std::optional<Data> doc;
        Error e;
        if (!again || !again->get("appointments", idFor(1), &doc, &e))
            qFatal("bench: reopen: %s", qPrintable(error));
        again.reset();
        reopen.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        sqlite3 *plain = nullptr;
        sqlite3_open(dir.filePath("plain.sqlite").toUtf8().constData(), &plain);
        sqlite3_exec(plain, "SELECT data FROM plain WHERE id='a'", nullptr, nullptr, nullptr);
        sqlite3_close(plain);
        plainReopen.push_back(t.nsecsElapsed() / 1e6);
    }
    state.counters["wal_kb_kept"] = walKb;
    figures()["reopen after 300 writes, WAL kept, median"] = {median(reopen), median(plainReopen),
                                                              "ms", "report"};
    state.counters["median_ms"] = median(store);
    state.counters["normal_median_ms"] = median(normal);
    state.counters["full_median_ms"] = median(full);
    figures()["saved write vs by hand, NORMAL, median"] = {median(store), median(normal), "ms",
                                                           "report"};
    figures()["saved write vs by hand, FULL, median"] = {median(store), median(full), "ms",
                                                         "report"};
}

int childWriter(const QStringList &args)
{
    QString error;
    if (!CloudApp::configure({"sqlite:" + args[2], {}}, &error))
        return 1;
    auto ref = Firestore::firestore().collection("appointments").document(args[3]);
    QFile in;
    in.open(stdin, QIODevice::ReadOnly);
    while (true) {
        const QByteArray line = in.readLine();
        if (line.isEmpty())
            break;
        bool done = false;
        ref.updateData({{"severity", Value(line.trimmed().toLongLong())}}, [&](const Error *) {
            done = true;
            wake();
        });
        spinUntil([&] { return done; });
    }
    CloudApp::reset();
    return 0;
}

} // namespace

BENCHMARK(BM_Import)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_DayQuery)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateUntilSnapshot)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OtherProcessUntilListener)
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavedWrite)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListenerMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The import is compared with a bare insert that runs under the same settings.
    if (!cloud::configureSqlite().isEmpty())
        return 1;
    QCoreApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--child-writer")
        return childWriter(app.arguments());
    benchmark::Initialize(&argc, argv);
    std::printf("store benchmark: %d appointments (VELMORA_BENCH_DOCS)\n", documentCount());
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%-45s %14s %14s  %s\n", "figure", "store", "baseline", "goal");
    for (const auto &[name, f] : figures())
        std::printf("%-45s %14.3f %14.3f  %s  (%s)\n", name.c_str(), f.value, f.baseline, f.unit,
                    f.goal);
    benchmark::Shutdown();
    World::instance().reset();
    return 0;
}
