// Picture memory on the day board (1366x1024 window, the desk's own loader limits):
//   endless replies  a board of 8 rows whose photos come from 8 hosts (127.0.0.1-8) that each
//                    answer with a chunked reply that never ends, 64 KiB chunks as fast as they
//                    are taken: from making the board until every photo has given up. "peak_mb"
//                    is the process's peak resident memory over that time (reset before each
//                    run), "before_mb" what it held just before, "growth_mb" the difference
//                    (largest of the runs). /0 as the desk runs; /1 without the budget the
//                    replies being read share (each may then hold its whole cap at once); /2 the
//                    same rows without photos: what making the board takes by itself.
// Goal: the board stays under 350 MB in the desk, which holds about 199 MB alone with its board:
// the photos' growth (/0 less /2) under 150 MB as the desk runs.

#include "dayboard/DayboardScenes.h"
#include "dayboard/homeVC.h"

#include "cloud/CloudApp.h"
#include "model/AppointmentFields.h"
#include "platform/Clock.h"
#include "platform/ImageLoader.h"
#include "platform/MainWindow.h"
#include "platform/Storyboard.h"
#include "platform/Style.h"
#include "shell/Allocator.h"
#include "support/ImageLoaderTesting.h"
#include "support/TestSupport.h"

#include "ProcessMemory.h"

#include <QApplication>
#include <QFile>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace K = model::AppointmentKey;

namespace {

constexpr int kRows = 8;
const QTimeZone kZone(QByteArrayLiteral("Asia/Kolkata"));
const QDateTime kNow(QDate(2026, 3, 3), QTime(10, 0), kZone);

// Hosts 127.0.0.1 to 127.0.0.kRows, each answering every GET with chunks that never end, on a
// thread of their own as real hosts are. Each connection is written to only as the network
// takes its bytes, so the server itself holds little.
class EndlessHosts : public QThread
{
public:
    EndlessHosts()
    {
        start();
        m_ready.acquire();
    }
    ~EndlessHosts() override
    {
        quit();
        wait();
    }
    QString address(int host, const QString &path) const
    {
        return QStringLiteral("http://127.0.0.%1:%2/%3").arg(host + 1).arg(m_ports[host]).arg(path);
    }

protected:
    void run() override
    {
        std::vector<std::unique_ptr<QTcpServer>> servers;
        for (int i = 0; i < kRows; ++i) {
            auto server = std::make_unique<QTcpServer>();
            server->listen(QHostAddress(QStringLiteral("127.0.0.%1").arg(i + 1)));
            m_ports[i] = server->serverPort();
            QTcpServer *s = server.get();
            connect(s, &QTcpServer::newConnection, s, [s] {
                while (QTcpSocket *socket = s->nextPendingConnection())
                    serve(socket);
            });
            servers.push_back(std::move(server));
        }
        m_ready.release();
        exec();
    }

private:
    static void serve(QTcpSocket *socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            if (!socket->readAll().contains("\r\n\r\n") || socket->property("answered").toBool())
                return;
            socket->setProperty("answered", true);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n");
            constexpr qint64 kChunk = 64 * 1024;
            const QByteArray chunk =
                QByteArray::number(kChunk, 16) + "\r\n" + QByteArray(kChunk, 'j') + "\r\n";
            auto more = [socket, chunk] {
                while (socket->state() == QAbstractSocket::ConnectedState &&
                       socket->bytesToWrite() < 4 * kChunk)
                    socket->write(chunk);
            };
            connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
        });
    }

    quint16 m_ports[kRows] = {};
    QSemaphore m_ready;
};

cloud::Data appointmentData(int i, const QString &photo)
{
    const QDateTime at = QDateTime(kNow.date(), QTime(9, 0), kZone).addSecs(i * 900);
    return {{K::patientFirstName, QStringLiteral("Patient")},
            {K::patientLastName, QString::number(i)},
            {K::patientGender, QStringLiteral("Female")},
            {K::patientAge, qint64(30 + i)},
            {K::patientArea, QStringLiteral("Indiranagar")},
            {K::patientViewableId, QStringLiteral("KD-%1").arg(i, 6, 10, QLatin1Char('0'))},
            {K::complaint, QStringLiteral("Knee")},
            {K::appointmentTime, at.toString(QStringLiteral("hh:mmAP"))},
            {K::appointmentDate, cloud::Timestamp::fromDateTime(at)},
            {K::appointmentStatus, qint64(0)},
            {K::room, QStringLiteral("-")},
            {K::patientImage, photo}};
}

double g_deskGrowthMb = -1;
double g_boardGrowthMb = -1;

void BM_EndlessReplies(benchmark::State &state)
{
    const int mode = int(state.range(0));
    const bool shared = mode != 1;
    platform::setAnimationsEnabled(false);
    platform::Clock::setTimeZoneForTesting(kZone);
    platform::Clock::setForTesting(kNow);
    EndlessHosts hosts;
    QTemporaryDir dir;
    QString error;
    cloud::CloudApp::configure({QStringLiteral("sqlite:") + dir.filePath("s.sqlite"), {}}, &error);
    platform::ImageLoader &loader = platform::ImageLoader::shared();
    // Without a shared budget: more than every reply's cap together.
    platform::ImageLoaderTesting::setDownloadBudget(loader, shared ? 0 : qint64(1) << 40);
    platform::MainWindow window;
    window.resize(1366, 1024);
    window.setRootViewController(std::make_unique<platform::ViewController>());
    window.show();
    platform::testing::drainEvents();
    std::vector<double> peak, before, growth;
    int generation = 0;
    int failed = 0, total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // New addresses each run: nothing is remembered as failed.
        ++generation;
        auto appointments =
            cloud::Firestore::firestore().collection(model::kAppointmentsCollection);
        int pending = kRows;
        for (int i = 0; i < kRows; ++i) {
            const QString photo =
                mode == 2 ? QString()
                          : hosts.address(i, QStringLiteral("%1/p%2.jpg").arg(generation).arg(i));
            appointments.document(QStringLiteral("appt%1").arg(i))
                .setData(appointmentData(i, photo), [&](const cloud::Error *) { --pending; });
        }
        const int expected = mode == 2 ? 0 : kRows;
        platform::testing::waitUntil([&] { return pending == 0; }, 30000);
        platform::testing::drainEvents();
        int ended = 0;
        const QMetaObject::Connection counting = QObject::connect(
            &loader, &platform::ImageLoader::loadFinished, [&](const QUrl &, bool ok) {
                ++ended;
                ++total;
                failed += ok ? 0 : 1;
            });
        before.push_back(memoryMb("VmRSS:"));
        resetPeakMemory();
        state.ResumeTiming();
        window.setRootViewController(std::make_unique<dayboard::homeVC>());
        QTimer giveUp;
        giveUp.setSingleShot(true);
        giveUp.start(120000);
        while (giveUp.isActive() && ended < expected)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        peak.push_back(memoryMb("VmHWM:"));
        growth.push_back(peak.back() - before.back());
        state.PauseTiming();
        QObject::disconnect(counting);
        if (ended < expected)
            state.SkipWithError("not every photo gave up");
        window.setRootViewController(std::make_unique<platform::ViewController>());
        platform::testing::drainEvents();
        state.ResumeTiming();
    }
    state.counters["peak_mb"] = peak.empty() ? 0 : *std::max_element(peak.begin(), peak.end());
    state.counters["before_mb"] = before.empty() ? 0 : before.front();
    const double worst = growth.empty() ? 0 : *std::max_element(growth.begin(), growth.end());
    state.counters["growth_mb"] = worst;
    state.counters["failed"] = failed;
    state.counters["asked"] = total;
    if (mode == 0)
        g_deskGrowthMb = worst;
    if (mode == 2)
        g_boardGrowthMb = worst;
    platform::ImageLoaderTesting::setDownloadBudget(loader, 0);
    cloud::CloudApp::reset();
}

} // namespace

BENCHMARK(BM_EndlessReplies)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    // As the desk starts.
    Allocator::tuneForPictures();
    platform::testing::useOffscreenScreens({QSize(1366, 1024)});
    QApplication app(argc, argv);
    platform::applyStyle(app);
    dayboard::registerDayboardScenes(platform::Storyboard::main());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_deskGrowthMb >= 0 && g_boardGrowthMb >= 0) {
        const double photos = g_deskGrowthMb - g_boardGrowthMb;
        std::printf("\n%-48s %8.1f  < 150 MB (350 MB beside the desk's 199 MB): %s\n",
                    "eight endless replies: the photos' growth (MB)", photos,
                    photos < 150 ? "met" : "MISSED");
    }
    return 0;
}
