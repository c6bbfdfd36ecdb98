// Patient record figures (1366x1024 window):
//   sheet         the information sheet created, loaded and painted once with five stored
//                 photos in the object storage (decoded off the main thread), vs no photos
//   canvas        one pen segment painted on the signature canvas, at the step of a 240 Hz pen
//                 (about 2 px), vs one finger (erasing) segment
//   timeline      a switch to each of the eight pages and its paint, vs choosing page 0 again
// Goals: sheet under 50 ms to first paint; a segment under 1 ms median; a switch under 16 ms.

#include "app/ScreenHandoffs.h"
#include "clinical/CanvasView.h"
#include "clinical/TimeLineViewController.h"
#include "clinical/patientInfoTVC.h"
#include "cloud/CloudApp.h"
#include "cloud/Storage.h"
#include "platform/MainWindow.h"
#include "platform/WebEngineSetup.h"
#include "shell/Shell.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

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

} // namespace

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
    platform::testing::useOffscreenScreens();
    platform::prepareWebEngine();
    QApplication app(argc, argv);
    Shell::registerAllScenes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
