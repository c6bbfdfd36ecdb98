// Patient record figures (1366x1024 window):
//   sheet         the information sheet created, loaded and painted once with five stored
//                 photos in the object storage (decoded off the main thread), vs no photos
//   canvas        one pen segment painted on the signature canvas, at the step of a 240 Hz pen
//                 (about 2 px), vs one finger (erasing) segment
//   timeline      a switch to each of the eight pages and its paint, vs choosing page 0 again
//   pick          an 11000 x 11000 PNG (a few hundred KB) picked onto the pre-visit photo strip,
//                 until its tile shows it: the longest the main thread went without turning its
//                 event loop (stall_ms) and the peak resident memory above what it was before
//                 (peak_MB), vs the same photo checked by decoding it whole on the main thread
// Goals: sheet under 50 ms to first paint; a segment under 1 ms median; a switch under 16 ms;
// a pick stalls the main thread under 50 ms and holds under 64 MB more.

#include "app/ClinicalPhotoStrip.h"
#include "app/ImageOptionView.h"
#include "app/ScreenHandoffs.h"
#include "clinical/CanvasView.h"
#include "clinical/TimeLineViewController.h"
#include "clinical/patientInfoTVC.h"
#include "cloud/CloudApp.h"
#include "cloud/SqliteSettings.h"
#include "cloud/Storage.h"
#include "platform/ImagePicker.h"
#include "platform/MainWindow.h"
#include "platform/WebEngineSetup.h"
#include "shell/Shell.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

struct Store
{
    QTemporaryDir dir;
    Store()
    {
        QString error;
        cloud::CloudApp::configure({QStringLiteral("sqlite:") + dir.filePath("s.sqlite"), {}},
                                   &error);
    }
    ~Store() { cloud::CloudApp::reset(); }
};

QStringList storedPhotos(int count)
{
    QStringList addresses;
    for (int i = 0; i < count; ++i) {
        QImage image(1600, 1200, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 60, 120, 220));
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 50);
        const auto ref = cloud::Storage::storage().reference().child(
            QStringLiteral("clinical_report/b%1.jpg").arg(i));
        bool done = false;
        ref.putData(jpeg, "image/jpeg", [&](const cloud::StorageMetadata *, const cloud::Error *) {
            ref.downloadURL([&](const QUrl *url, const cloud::Error *) {
                if (url)
                    addresses.append(url->toString());
                done = true;
            });
        });
        platform::testing::waitUntil([&] { return done; }, 10000);
    }
    return addresses;
}

void openSheet(benchmark::State &state, int photos)
{
    platform::setAnimationsEnabled(false);
    Store store;
    auto record = std::make_shared<model::FirebaseAppointmentObject>();
    record->patientFirstName = "Asha";
    record->patientLastName = "Rao";
    record->appointmentInformation = "Knee pain since a fall";
    record->patientSymptoms = QList<model::symptoms>{{"Knee", "3", "Week"}};
    record->clinicalReports = storedPhotos(photos);
    for (auto _ : state) {
        platform::MainWindow window;
        window.resize(1366, 1024);
        window.show();
        auto sheet = std::make_unique<clinical::patientInfoTVC>();
        clinical::patientInfoTVC *shown = sheet.get();
        sheet->setAppointmentObject(record);
        window.setRootViewController(std::move(sheet));
        shown->repaint();
        benchmark::DoNotOptimize(shown);
        state.PauseTiming();
        platform::testing::drainEvents();
        window.setRootViewController(nullptr);
        platform::testing::drainEvents();
        state.ResumeTiming();
    }
}

void BM_SheetFivePhotos(benchmark::State &state)
{
    openSheet(state, 5);
}

void BM_Sheet_BaselineNoPhotos(benchmark::State &state)
{
    openSheet(state, 0);
}

void canvasSegment(benchmark::State &state, clinical::CanvasView::Tool tool)
{
    clinical::CanvasView canvas;
    canvas.resize(1200, 300);
    canvas.show();
    canvas.beginStroke({10, 150});
    qreal x = 10;
    for (auto _ : state) {
        x += 2;
        if (x > 1190) {
            x = 10;
            canvas.beginStroke({x, 150});
        }
        canvas.moveStroke({x, qreal(150 + int(x) % 40)}, tool, 30);
    }
}

void BM_CanvasPenSegment(benchmark::State &state)
{
    canvasSegment(state, clinical::CanvasView::Tool::Pen);
}

void BM_CanvasSegment_BaselineFinger(benchmark::State &state)
{
    canvasSegment(state, clinical::CanvasView::Tool::Finger);
}

void timelineSwitch(benchmark::State &state, bool allPages)
{
    platform::setAnimationsEnabled(false);
    platform::MainWindow window;
    window.resize(1366, 1024);
    window.show();
    auto vc = std::make_unique<clinical::TimeLineViewController>();
    clinical::TimeLineViewController *t = vc.get();
    window.setRootViewController(std::move(vc));
    platform::testing::drainEvents();
    int page = 0;
    for (auto _ : state) {
        page = allPages ? (page + 1) % clinical::TimeLineViewController::kPageCount : 0;
        t->selectPage(page);
        t->repaint();
    }
}

void BM_TimelineSwitch(benchmark::State &state)
{
    timelineSwitch(state, true);
}

void BM_TimelineSwitch_BaselinePage0(benchmark::State &state)
{
    timelineSwitch(state, false);
}

// Resident memory now and at its peak since the last reset (kB), from /proc.
qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

const QString &largePng()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("large.png"));
        QImage image(11000, 11000, QImage::Format_RGB32);
        image.fill(QColor(240, 240, 235));
        image.save(p, "PNG"); // about 400 KB
        return p;
    }();
    return path;
}

// Runs `pick` while the event loop turns every millisecond; the longest gap between turns.
double longestStall(const std::function<void()> &pick, const std::function<bool()> &done)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start(1);
    clock.start();
    pick();
    platform::testing::waitUntil(done, 120000);
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return double(longest) / 1e6;
}

void pickLarge(benchmark::State &state, bool onMainThread)
{
    platform::setAnimationsEnabled(false);
    Store store;
    const QString path = largePng();
    for (auto _ : state) {
        platform::MainWindow window;
        window.resize(1366, 1024);
        window.show();
        auto root = std::make_unique<platform::ViewController>();
        platform::ViewController *screen = root.get();
        window.setRootViewController(std::move(root));
        auto *strip = new ClinicalPhotoStrip(screen, screen);
        platform::testing::drainEvents();
        resetPeak();
        const qint64 before = statusKb("VmRSS:");
        double stall = 0;
        if (onMainThread) {
            // The check as it was: the whole picture decoded where the tap was handled.
            bool decoded = false;
            stall = longestStall(
                [&] {
                    QImageReader reader(path);
                    reader.setAllocationLimit(512);
                    decoded = !reader.read().isNull();
                },
                [&] { return decoded; });
        } else {
            stall = longestStall(
                [&] {
                    platform::ImagePicker::setNextImageFileForTesting(path);
                    strip->btn_add_report->click();
                    strip->customView->btn_gallery->click();
                },
                [&] { return !strip->isChecking() && strip->cells().size() == 1; });
        }
        state.counters["stall_ms"] = stall;
        state.counters["peak_MB"] = double(statusKb("VmHWM:") - before) / 1024.0;
        window.setRootViewController(nullptr);
        platform::testing::drainEvents();
    }
}

void BM_PickLargePhoto(benchmark::State &state)
{
    pickLarge(state, false);
}

void BM_PickLargePhoto_BaselineDecodedOnMainThread(benchmark::State &state)
{
    pickLarge(state, true);
}

} // namespace

BENCHMARK(BM_PickLargePhoto)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PickLargePhoto_BaselineDecodedOnMainThread)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_SheetFivePhotos)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Sheet_BaselineNoPhotos)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CanvasPenSegment)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_CanvasSegment_BaselineFinger)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_TimelineSwitch)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_TimelineSwitch_BaselinePage0)->Unit(benchmark::kMillisecond)->Iterations(40);

int main(int argc, char **argv)
{
    cloud::configureSqlite();
    platform::testing::useOffscreenScreens();
    platform::prepareWebEngine();
    QApplication app(argc, argv);
    Shell::registerAllScenes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
