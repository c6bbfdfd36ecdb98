// Day board figures (1366x1024 window, Asia/Kolkata, 2,000 appointments of one day):
//   first snapshot   board created in the desk's window and its listener's first snapshot read
//                    from a real SQLite store and shown, vs the bare read of the same day from
//                    the store (medians; the process's first, cold board beside them)
//   one modified     one modified appointment applied, filtered again and shown, vs the same
//                    change followed by a full reload of every row
//   scroll           the table scrolled from top to bottom; "cells" counts the row widgets that
//                    exist afterwards (flat as the day grows: only visible rows live)
//   photo rows       40 rows whose patients have 12-MP photos (4000x3000 JPEG) served over http
//                    from a local server thread: board made until every row shows its photo and
//                    the loop is idle; "peak_rss_mb" is the process's peak resident memory
//                    during that time (reset before each run), "rss_mb" what it holds after;
//                    /0 baseline JPEGs, /1 progressive ones (whose decoding holds every
//                    coefficient of the full picture, whatever size it is decoded at)
//   beside trickling 20 photos asked for from a host that trickles them (a byte every 100 ms),
//                    then one it serves at once: from asking for that one until it is shown
// Goals: first snapshot within 2x of the bare read, one modified under 2 ms median, cells flat;
// photo rows shown in under 1 s with the process under 300 MB, whatever the JPEG encoding; the
// photo beside trickling ones shown within 3 s.

#include "cloud/SqliteSettings.h"
#include "dayboard/DayboardScenes.h"
#include "dayboard/homeTVCell.h"
#include "dayboard/homeVC.h"

#include "cloud/CloudApp.h"
#include "model/AppointmentFields.h"
#include "platform/Clock.h"
#include "platform/ImageLoader.h"
#include "platform/MainWindow.h"
#include "platform/Storyboard.h"
#include "platform/Style.h"
#include "shell/Allocator.h"
#include "support/TestSupport.h"

#include "ProcessMemory.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace dayboard;
namespace K = model::AppointmentKey;

namespace {

constexpr int kDay = 2000;
const QTimeZone kZone(QByteArrayLiteral("Asia/Kolkata"));
const QDateTime kNow(QDate(2026, 3, 3), QTime(10, 0), kZone);

cloud::Data appointmentData(int i, qint64 status)
{
    const QDateTime at = QDateTime(kNow.date(), QTime(8, 0), kZone).addSecs(i * 20);
    return {{K::patientFirstName, QStringLiteral("Patient")},
            {K::patientLastName, QString::number(i)},
            {K::patientGender, i % 2 ? QStringLiteral("Female") : QStringLiteral("Male")},
            {K::patientAge, qint64(20 + i % 60)},
            {K::patientArea, QStringLiteral("Indiranagar")},
            {K::patientViewableId, QStringLiteral("KD-%1").arg(i, 6, 10, QLatin1Char('0'))},
            {K::complaint, QStringLiteral("Knee,Back")},
            {K::appointmentTime, at.toString(QStringLiteral("hh:mmAP"))},
            {K::appointmentDate, cloud::Timestamp::fromDateTime(at)},
            {K::appointmentStatus, status},
            {K::room, QStringLiteral("-")}};
}

QString idOf(int i)
{
    return QStringLiteral("appt%1").arg(i, 6, 10, QLatin1Char('0'));
}

// A store in a temporary folder holding `count` appointments of the day.
struct Store
{
    QTemporaryDir dir;
    explicit Store(int count)
    {
        QString error;
        cloud::CloudApp::configure({QStringLiteral("sqlite:") + dir.filePath("s.sqlite"), {}},
                                   &error);
        auto appointments =
            cloud::Firestore::firestore().collection(model::kAppointmentsCollection);
        int pending = count;
        for (int i = 0; i < count; ++i)
            appointments.document(idOf(i)).setData(appointmentData(i, i % 6),
                                                   [&](const cloud::Error *) { --pending; });
        platform::testing::waitUntil([&] { return pending == 0; }, 120000);
    }
    ~Store() { cloud::CloudApp::reset(); }
};

struct Board
{
    std::unique_ptr<platform::MainWindow> window = std::make_unique<platform::MainWindow>();
    homeVC *board = nullptr;
    Board()
    {
        window->resize(1366, 1024);
        auto vc = std::make_unique<homeVC>();
        board = vc.get();
        window->setRootViewController(std::move(vc));
        window->show();
    }
    bool loaded(int rows) const
    {
        return board->isLoaded() && board->homeTableView->numberOfRows(0) == rows &&
               !board->homeTableView->visibleCells().isEmpty();
    }
};

cloud::QuerySnapshot addedSnapshot(int count)
{
    QList<cloud::DocumentChange> changes;
    for (int i = 0; i < count; ++i)
        changes.append({cloud::DocumentChangeType::Added,
                        cloud::DocumentSnapshot(idOf(i), appointmentData(i, i % 6))});
    return cloud::QuerySnapshot({}, changes);
}

void setUpClock()
{
    platform::setAnimationsEnabled(false);
    platform::Clock::setTimeZoneForTesting(kZone);
    platform::Clock::setForTesting(kNow);
}

// The bare read of the day from the store, as the board's listener asks for it.
void readDay()
{
    const DayRange range = dayRangeOf(kNow, kZone);
    bool done = false;
    cloud::Firestore::firestore()
        .collection(model::kAppointmentsCollection)
        .whereFieldGreaterOrEqual(K::appointmentDate, cloud::Timestamp::fromDateTime(range.start))
        .whereFieldLess(K::appointmentDate, cloud::Timestamp::fromDateTime(range.end))
        .getDocuments([&](const cloud::QuerySnapshot *, const cloud::Error *) { done = true; });
    platform::testing::waitUntil([&] { return done; }, 30000);
}

double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The desk's window is up before the board is made, as it is when the desk starts; each board
// is made in it, so the window's own first paint (its backing store) is not the board's. Each
// shown board is measured beside a bare read of the same day taken just before it (not timed),
// so a busy machine moves both: "bare_read_ms" and "x_bare_read" give the baseline and the
// ratio of the medians (goal: at most 2); "first_*" is the first board of the process, with
// every cache (fonts, icons, style rules) still cold, beside the process's first bare read.
void BM_FirstSnapshot(benchmark::State &state)
{
    setUpClock();
    Store store(kDay);
    platform::MainWindow window;
    window.resize(1366, 1024);
    window.setRootViewController(std::make_unique<platform::ViewController>());
    window.show();
    platform::testing::drainEvents();
    std::vector<double> shown, bare;
    QElapsedTimer clock;
    for (auto _ : state) {
        state.PauseTiming();
        clock.start();
        readDay();
        bare.push_back(clock.nsecsElapsed() / 1e6);
        state.ResumeTiming();
        clock.start();
        auto vc = std::make_unique<homeVC>();
        homeVC *board = vc.get();
        window.setRootViewController(std::move(vc));
        // Events as they come, no polling pause: the wait is part of what is measured.
        QTimer giveUp;
        giveUp.setSingleShot(true);
        giveUp.start(30000);
        while (giveUp.isActive() &&
               !(board->isLoaded() && board->homeTableView->numberOfRows(0) == kDay &&
                 !board->homeTableView->visibleCells().isEmpty()))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Shown: everything the rows set off (layouts, paints) is done and the loop is idle.
        for (int pass = 0; pass < 100 && QAbstractEventDispatcher::instance()->processEvents(
                                             QEventLoop::AllEvents);
             ++pass) {
        }
        shown.push_back(clock.nsecsElapsed() / 1e6);
        state.PauseTiming();
        window.setRootViewController(std::make_unique<platform::ViewController>());
        platform::testing::drainEvents();
        state.ResumeTiming();
    }
    if (shown.empty())
        return;
    state.counters["shown_ms"] = medianOf(shown);
    state.counters["bare_read_ms"] = medianOf(bare);
    state.counters["x_bare_read"] = medianOf(shown) / std::max(medianOf(bare), 1e-9);
    state.counters["first_shown_ms"] = shown.front();
    state.counters["first_bare_read_ms"] = bare.front();
}

void BM_FirstSnapshot_BaselineStoreRead(benchmark::State &state)
{
    setUpClock();
    Store store(kDay);
    for (auto _ : state)
        readDay();
}

// The board fed straight from snapshots, so only its own work is measured.
void oneModified(benchmark::State &state, bool fullReload)
{
    setUpClock();
    cloud::CloudApp::reset(); // no store: the listener fails quietly, snapshots come from here
    Board b;
    platform::testing::waitUntil([&] { return b.board->isViewLoaded(); });
    b.board->applySnapshot(addedSnapshot(kDay));
    platform::testing::drainEvents();
    int i = 0;
    for (auto _ : state) {
        const int row = (i * 7) % 6; // one of the visible rows, status cycling
        cloud::QuerySnapshot snapshot(
            {}, {{cloud::DocumentChangeType::Modified,
                  cloud::DocumentSnapshot(idOf(row), appointmentData(row, (i + row) % 5))}});
        b.board->applySnapshot(snapshot);
        if (fullReload)
            b.board->homeTableView->reloadData();
        // Paints what the change invalidated, as the event loop would.
        QCoreApplication::processEvents();
        ++i;
    }
}

void BM_OneModified(benchmark::State &state)
{
    oneModified(state, false);
}

void BM_OneModified_BaselineFullReload(benchmark::State &state)
{
    oneModified(state, true);
}

void BM_ScrollAllRows(benchmark::State &state)
{
    setUpClock();
    cloud::CloudApp::reset();
    const int rows = int(state.range(0));
    Board b;
    platform::testing::waitUntil([&] { return b.board->isViewLoaded(); });
    b.board->applySnapshot(addedSnapshot(rows));
    platform::testing::drainEvents();
    QScrollBar *bar = b.board->homeTableView->verticalScrollBar();
    for (auto _ : state) {
        for (int v = 0; v <= bar->maximum(); v += 400) {
            bar->setValue(v);
            b.board->homeTableView->viewport()->repaint();
        }
        bar->setValue(0);
    }
    state.counters["rows"] = rows;
    state.counters["cells"] = b.board->homeTableView->cellWidgetCount();
}

// A 12-MP photo: a gradient with noise, so it compresses like a real one (a few MB).
QByteArray twelveMegapixelJpeg(bool progressive)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator noise(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(noise.bounded(20));
            line[x] = qRgb((x / 16 + n) & 255, (y / 12 + n) & 255, ((x + y) / 28 + n) & 255);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// Serves `body` for every GET, keeping connections open, on a thread of its own as a real host
// would be.
class PhotoServer : public QThread
{
public:
    explicit PhotoServer(QByteArray body) : m_body(std::move(body))
    {
        start();
        m_ready.acquire();
    }
    ~PhotoServer() override
    {
        quit();
        wait();
    }
    quint16 port() const { return m_port; }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        m_port = server.serverPort();
        connect(&server, &QTcpServer::newConnection, &server, [&server, this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                auto pending = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [socket, pending, this] {
                    pending->append(socket->readAll());
                    for (qsizetype end; (end = pending->indexOf("\r\n\r\n")) >= 0;) {
                        pending->remove(0, end + 4);
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n"
                                      "Content-Length: " +
                                      QByteArray::number(m_body.size()) + "\r\n\r\n");
                        socket->write(m_body);
                    }
                });
            }
        });
        m_ready.release();
        exec();
    }

private:
    QByteArray m_body;
    quint16 m_port = 0;
    QSemaphore m_ready;
};

void BM_PhotoRows(benchmark::State &state)
{
    constexpr int kRows = 40;
    setUpClock();
    const QByteArray photo = twelveMegapixelJpeg(state.range(0) != 0);
    PhotoServer server(photo);
    QTemporaryDir dir;
    QString error;
    cloud::CloudApp::configure({QStringLiteral("sqlite:") + dir.filePath("s.sqlite"), {}}, &error);
    std::vector<double> shown, peak;
    int generation = 0;
    platform::MainWindow window;
    // Tall enough that every row is on screen and asks for its photo.
    window.resize(1366, kRows * homeTVCell::kRowHeight + 600);
    window.setRootViewController(std::make_unique<platform::ViewController>());
    window.show();
    platform::testing::drainEvents();
    platform::ImageLoader &loader = platform::ImageLoader::shared();
    for (auto _ : state) {
        state.PauseTiming();
        // New addresses each run: nothing comes from the cache.
        ++generation;
        auto appointments =
            cloud::Firestore::firestore().collection(model::kAppointmentsCollection);
        int pending = kRows;
        for (int i = 0; i < kRows; ++i) {
            cloud::Data data = appointmentData(i, 0);
            data.insert(K::patientImage, QStringLiteral("http://127.0.0.1:%1/%2/p%3.jpg")
                                             .arg(server.port())
                                             .arg(generation)
                                             .arg(i));
            appointments.document(idOf(i)).setData(data, [&](const cloud::Error *) { --pending; });
        }
        platform::testing::waitUntil([&] { return pending == 0; }, 30000);
        loader.clearCache();
        platform::testing::drainEvents();
        int loaded = 0, failed = 0;
        const QMetaObject::Connection counting =
            QObject::connect(&loader, &platform::ImageLoader::loadFinished,
                             [&](const QUrl &, bool ok) { ++(ok ? loaded : failed); });
        resetPeakMemory();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        auto vc = std::make_unique<homeVC>();
        window.setRootViewController(std::move(vc));
        QTimer giveUp;
        giveUp.setSingleShot(true);
        giveUp.start(60000);
        while (giveUp.isActive() && loaded + failed < kRows)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        for (int pass = 0; pass < 100 && QAbstractEventDispatcher::instance()->processEvents(
                                             QEventLoop::AllEvents);
             ++pass) {
        }
        shown.push_back(clock.nsecsElapsed() / 1e6);
        peak.push_back(memoryMb("VmHWM:"));
        state.PauseTiming();
        QObject::disconnect(counting);
        if (failed > 0 || loaded < kRows)
            state.SkipWithError("not every photo was shown");
        window.setRootViewController(std::make_unique<platform::ViewController>());
        platform::testing::drainEvents();
        state.ResumeTiming();
    }
    state.counters["shown_ms"] = medianOf(shown);
    state.counters["peak_rss_mb"] = peak.empty() ? 0 : *std::max_element(peak.begin(), peak.end());
    state.counters["rss_mb"] = memoryMb("VmRSS:");
    state.counters["photo_mb"] = photo.size() / 1048576.0;
    cloud::CloudApp::reset();
}

// Trickles every GET (headers, then a byte every 100 ms of a 100000-byte body) but /fast.jpg,
// which it serves at once, on a thread of its own.
class TricklingServer : public QThread
{
public:
    explicit TricklingServer(QByteArray fast) : m_fast(std::move(fast))
    {
        start();
        m_ready.acquire();
    }
    ~TricklingServer() override
    {
        quit();
        wait();
    }
    quint16 port() const { return m_port; }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        m_port = server.serverPort();
        connect(&server, &QTcpServer::newConnection, &server, [&server, this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                auto pending = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [socket, pending, this] {
                    pending->append(socket->readAll());
                    for (qsizetype end; (end = pending->indexOf("\r\n\r\n")) >= 0;) {
                        const bool fast = pending->left(end).contains(" /fast.jpg ");
                        pending->remove(0, end + 4);
                        const QByteArray length = QByteArray::number(fast ? m_fast.size() : 100000);
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n"
                                      "Content-Length: " +
                                      length + "\r\n\r\n");
                        if (fast) {
                            socket->write(m_fast);
                            continue;
                        }
                        auto *drip = new QTimer(socket);
                        connect(drip, &QTimer::timeout, socket, [socket] { socket->write("x"); });
                        drip->start(100);
                    }
                });
            }
        });
        m_ready.release();
        exec();
    }

private:
    QByteArray m_fast;
    quint16 m_port = 0;
    QSemaphore m_ready;
};

// The loader's own limits, as the desk runs with them.
void BM_PhotoBesideTricklingOnes(benchmark::State &state)
{
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray fast;
    QBuffer buffer(&fast);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    TricklingServer server(fast);
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());
    std::vector<double> shown;
    int generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++generation;
        auto loader = std::make_unique<platform::ImageLoader>();
        std::vector<std::unique_ptr<QLabel>> slow;
        for (int i = 0; i < 20; ++i) {
            slow.push_back(std::make_unique<QLabel>());
            slow.back()->resize(60, 60);
            loader->setImage(slow.back().get(),
                             base + QStringLiteral("%1/slow%2.jpg").arg(generation).arg(i),
                             QPixmap());
        }
        QLabel photo;
        photo.resize(60, 60);
        bool done = false, ok = false;
        QObject::connect(loader.get(), &platform::ImageLoader::loadFinished,
                         [&](const QUrl &url, bool loaded) {
                             if (url.path() == QLatin1String("/fast.jpg")) {
                                 done = true;
                                 ok = loaded;
                             }
                         });
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        loader->setImage(&photo, base + QStringLiteral("fast.jpg"), QPixmap());
        QTimer giveUp;
        giveUp.setSingleShot(true);
        giveUp.start(60000);
        while (giveUp.isActive() && !done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        shown.push_back(clock.nsecsElapsed() / 1e6);
        state.PauseTiming();
        if (!ok)
            state.SkipWithError("the photo was not shown");
        loader.reset();
        platform::testing::drainEvents();
        state.ResumeTiming();
    }
    state.counters["shown_ms"] = medianOf(shown);
    state.counters["worst_ms"] = shown.empty() ? 0 : *std::max_element(shown.begin(), shown.end());
}

} // namespace

BENCHMARK(BM_FirstSnapshot)->Unit(benchmark::kMillisecond)->Iterations(21);
BENCHMARK(BM_FirstSnapshot_BaselineStoreRead)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OneModified)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_OneModified_BaselineFullReload)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_PhotoRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PhotoBesideTricklingOnes)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScrollAllRows)->Arg(200)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    cloud::configureSqlite();
    // The photo rows' window is as tall as its forty rows: a screen with room for it.
    // As the desk starts.
    Allocator::tuneForPictures();
    platform::testing::useOffscreenScreens({QSize(1366, 8192)});
    QApplication app(argc, argv);
    // The desk's own style sheet, palette and font: every widget is polished under them.
    platform::applyStyle(app);
    registerDayboardScenes(platform::Storyboard::main());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
